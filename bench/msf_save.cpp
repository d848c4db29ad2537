// Saving an MP script: CIniFile::SaveMsf of 400 item lines and 2 MB of
// extension-data block text, check line and atomic replacement included.
// Goal: at most 200 ms on the CI machine. The script is saved 15 times into a
// scratch folder; the median and the slowest save are printed, and the saved
// script is read back once by the library's reader to prove it. The processor
// time of a save is printed too (the wall clock counts the machine's load).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/scribbet_definition.h"
#include "scribbet/info_param.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "zvbttool/formats/msf_script.h"

namespace {

using namespace zvbttool::scribbet;
using scribbet_bench::cpu_ms;

constexpr int item_count = 400;
// Counts the characters of the hexadecimal rows alone, 2,097,152 in all; the EXTDATA and
// EXTDATAEND lines around them come on top.
constexpr std::size_t block_text_chars = 2u << 20;
// An odd count, so index 7 of the 15 sorted times is the true middle value.
constexpr int runs = 15;


param_handle definition_tree()
{
    param_handle root = CInfoParamBox::Create(L"ROOT");
    param_handle setting = CInfoParamBox::Create(std::wstring(kw::SETTING));
    setting->AddItem(L"DUT__P_VALUE", std::wstring(L"0771A015"));
    for (const wchar_t* key : {L"RFINDEVICE__P_VALUE", L"METERDEVICE__P_VALUE", L"SUPPLYDEVICE__P_VALUE",
                               L"I-METERDEVICE__P_VALUE"})
        setting->AddItem(key, std::int32_t{-1});
    root->AddChild(setting);
    return root;
}

// Block lines of 16 bytes in hexadecimal, in blocks of 256 lines.
text_list block_lines(const wchar_t* prefix, std::size_t chars, int& next_id)
{
    // next_id is the caller's counter and runs on from call to call, so no two blocks share a
    // number even across prefixes.
    text_list lines;
    std::size_t written = 0;
    // A row is 16 times 3, or 48 characters, and a full block 12,288. For a quarter of 524,288
    // characters that gives 42 full blocks and a last one of 171 rows, which overshoots the target
    // by 16 characters.
    while (written < chars) {
        wchar_t id[16];
        std::swprintf(id, std::size(id), L"%ls%06X", prefix, next_id++);
        lines.push_back(std::wstring(L"EXTDATA ") + id);
        for (int row = 0; row < 256 && written < chars; ++row) {
            std::wstring line;
            for (int b = 0; b < 16; ++b) {
                // Two digits, the space and the terminator fill these four places exactly, so a
                // longer format needs a larger buffer.
                wchar_t byte[4];
                std::swprintf(byte, std::size(byte), L"%02X ", (row * 16 + b) & 0xFF);
                line += byte;
            }
            // The length has to be added before the move on the next line, which may leave the
            // string empty.
            written += line.size();
            lines.push_back(std::move(line));
        }
        // Written for a block cut short by the character target too, so every opened block is
        // closed.
        lines.push_back(std::wstring(L"EXTDATAEND ") + id);
    }
    return lines;
}

}  // namespace

int main()
{
    script_line_map items;
    for (int i = 0; i < item_count; ++i) {
        wchar_t key[16];
        // Padding to five digits makes text order equal number order: 00995 sorts before 01000.
        // The numbers run from 100 to 2095 without repeats, which the item count check after
        // reading back relies on.
        std::swprintf(key, std::size(key), L"%05d", 100 + i * 5);
        std::wstring line = L"ITEM " + std::to_wstring(100 + i * 5) + L" ";
        for (int p = 0; p < 8; ++p)
            line += L"PARAM_" + std::to_wstring(p) + L" \"" + std::to_wstring(i * 8 + p) + L"\" ";
        items[key] = {L";Test item " + std::to_wstring(i), line};
    }
    int next_id = 0;
    const std::size_t quarter = block_text_chars / 4;
    script_line_map kinds;
    // This kind travels in the map, while the other three are separate arguments of SaveMsf. Those
    // three share one type, so the compiler would not notice if they were swapped in the call.
    kinds[L"FLASHDATA"] = block_lines(L"FD", quarter, next_id);
    const text_list test_data = block_lines(L"TD", quarter, next_id);
    const text_list raw = block_lines(L"RW", quarter, next_id);
    const text_list patch = block_lines(L"PD", quarter, next_id);
    const param_handle tree = definition_tree();

    const auto folder = std::filesystem::temp_directory_path() / ("bench_msf_save_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Every run saves to this same path, so from the second save on an existing script is
    // replaced.
    const std::wstring path = (folder / "bench.msf").wstring();

    std::vector<double> ms;
    std::vector<double> cpu;
    for (int run = 0; run < runs; ++run) {
        std::wstring error;
        // The processor clock is read outside the wall clock's span, so its figure also holds the
        // clock reads and the storing of the wall time.
        const double cpu_start = cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = CIniFile::SaveMsf(L"bench", path, tree, items, kinds, patch, raw, test_data, error);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "SaveMsf failed: %ls\n", error.c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        cpu.push_back(cpu_ms() - cpu_start);
    }

    zvbttool::msf_item_map read_items;
    zvbttool::msf_header_map header;
    zvbttool::msf_extdata_map blocks;
    std::wstring message;
    const bool loaded = zvbttool::load_msf_script(path, read_items, message, header, blocks);
    // The size has to be read before the folder goes, and the folder goes before the check, so a
    // script that does not read back leaves nothing behind.
    const auto file_size = std::filesystem::file_size(folder / "bench.msf");
    std::filesystem::remove_all(folder);
    if (!loaded || read_items.size() != static_cast<std::size_t>(item_count)) {
        std::fprintf(stderr, "the saved script does not read back: %ls\n", message.c_str());
        return 1;
    }

    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("SaveMsf: %d items, %zu block characters, %ju bytes written, %zu blocks\n", item_count,
                block_text_chars, static_cast<std::uintmax_t>(file_size), blocks.size());
    std::printf("SaveMsf median %.1f ms, slowest %.1f ms over %d saves (goal <= 200 ms)\n", ms[ms.size() / 2],
                ms.back(), runs);
    std::printf("SaveMsf processor time median %.1f ms\n", cpu[cpu.size() / 2]);
    return 0;
}
