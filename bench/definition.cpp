// The script editor's definition work at scale: ReadIni of a definition of
// 600 items of 12 parameters each, with every check; then CheckMPItem and
// SaveMsf of all of them; then a definition of 100,000 items of one
// parameter each: its section names read and checked for repeats (by index,
// not by a search of the list for each section), and the whole ReadIni,
// which grows linearly with the sections (its figure per section is printed).
// Goals on the CI machine: ReadIni at most 300 ms, CheckMPItem + SaveMsf at
// most 200 ms, the 100,000 section names under 1 s. Each step runs 9 times
// (those of the large file 3); the median and the slowest wall-clock time are
// printed with the processor time of the median run (the wall clock counts
// the machine's load).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "bench/scribbet_definition.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "zvbttool/formats/msf_script.h"

namespace {

using namespace zvbttool::scribbet;
using scribbet_bench::cpu_ms;
namespace fs = std::filesystem;

constexpr int item_count = 600;
constexpr int param_count = 12;
constexpr int runs = 9;
constexpr double read_goal_ms = 300;
constexpr double save_goal_ms = 200;
constexpr int many_sections = 100000;
constexpr int many_runs = 3;
constexpr double many_goal_ms = 1000;


struct figure {
    double median = 0;
    double slowest = 0;
    double cpu = 0;
};

// Items of the least a read accepts: one parameter in one group.
std::string lean_definition_text(int item_count)
{
    std::string text = "[SETTING]\r\nVERSION=1\r\nSOLUTION_ID=0771A015\r\nRFINDEVICE=ZVKM WENDMARK\r\n"
                       "METERDEVICE=MULTIMETER\r\n\r\n";
    for (int i = 0; i < item_count; ++i)
        text += "[" + std::to_string(10000 + i) + "]\r\nPARAM1_MSFNAME=NAME\r\nPARAM1_UITYPE=EditBox\r\n"
                "PARAM1_VALUETYPE=Int\r\nPARAM1_DEFAULT=5\r\nGROUP1_MEMBER=PARAM1\r\n";
    return text;
}

template <class Step>
figure measure(Step step, int count = runs)
{
    std::vector<std::pair<double, double>> times;
    for (int r = 0; r < count; ++r) {
        const double cpu0 = cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        if (!step())
            return {-1, -1, -1};
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        times.emplace_back(wall, cpu_ms() - cpu0);
    }
    std::sort(times.begin(), times.end());
    return {times[count / 2].first, times.back().first, times[count / 2].second};
}

}  // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / ("bench_definition_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "BENCH.ini";
    std::ofstream(file, std::ios::binary) << scribbet_bench::definition_text(item_count, param_count, true);

    param_handle root;
    std::wstring error;
    const figure read = measure([&] {
        item_name_map names;
        item_name_map optional_items;
        item_name_map selected_items;
        root.reset();
        return CIniFile::ReadIni(file.wstring(), root, names, optional_items, selected_items, error);
    });
    if (read.median < 0) {
        std::fprintf(stderr, "ReadIni failed\n");
        return 1;
    }
    const fs::path script = folder / "BENCH.msf";
    const figure save = measure([&] {
        script_line_map item_lines;
        script_line_map kind_blocks;
        text_list patch;
        text_list raw;
        text_list test_data;
        return CIniFile::CheckMPItem(root, item_lines, kind_blocks, patch, raw, test_data, error, false)
               && item_lines.size() == item_count
               && CIniFile::SaveMsf(L"BENCH", script.wstring(), root, item_lines, kind_blocks, patch, raw, test_data,
                                    error);
    });
    if (save.median < 0) {
        std::fprintf(stderr, "CheckMPItem/SaveMsf failed\n");
        return 1;
    }
    // 100,000 sections: their names found and checked for repeats (the step
    // that searched the list for each section), then the whole read.
    const fs::path large = folder / "LARGE.ini";
    std::ofstream(large, std::ios::binary) << lean_definition_text(many_sections);
    std::size_t large_items = 0;
    const figure sections = measure(
        [&] {
            item_name_map names;
            text_list section_names;
            const bool read = CIniFile::read_ini_test_names(large.wstring(), names, section_names, error);
            large_items = names.size();
            return read;
        },
        many_runs);
    std::vector<param_handle> large_trees;   // freed after the runs: the editor keeps the tree it read
    const figure many = measure(
        [&] {
            item_name_map names;
            item_name_map optional_items;
            item_name_map selected_items;
            param_handle tree;
            const bool read = CIniFile::ReadIni(large.wstring(), tree, names, optional_items, selected_items, error);
            large_items = std::min(large_items, names.size());
            large_trees.push_back(std::move(tree));
            return read;
        },
        many_runs);
    large_trees.clear();
    if (sections.median < 0 || many.median < 0 || large_items != many_sections) {
        std::fprintf(stderr, "ReadIni of %d sections failed\n", many_sections);
        return 1;
    }
    zvbttool::msf_item_map items;
    zvbttool::msf_header_map header;
    zvbttool::msf_extdata_map blocks;
    std::wstring message;
    const bool proved = zvbttool::load_msf_script(script.wstring(), items, message, header, blocks)
                        && items.size() == item_count;
    std::printf("ReadIni %d items x %d parameters: median %.1f ms, slowest %.1f ms, cpu %.1f ms (goal %.0f ms)\n",
                item_count, param_count, read.median, read.slowest, read.cpu, read_goal_ms);
    std::printf("CheckMPItem + SaveMsf of all: median %.1f ms, slowest %.1f ms, cpu %.1f ms (goal %.0f ms)\n",
                save.median, save.slowest, save.cpu, save_goal_ms);
    std::printf("Section names of %d sections: median %.1f ms, slowest %.1f ms, cpu %.1f ms (goal %.0f ms)\n",
                many_sections, sections.median, sections.slowest, sections.cpu, many_goal_ms);
    std::printf("ReadIni %d sections of one parameter: median %.1f ms, slowest %.1f ms, cpu %.1f ms (%.1f us a section)\n",
                many_sections, many.median, many.slowest, many.cpu, many.cpu * 1000 / many_sections);
    std::printf("script read back: %s\n", proved ? "yes" : "NO");
    fs::remove_all(folder);
    return proved ? 0 : 1;
}
