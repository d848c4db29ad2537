// EEPROM image files: the image builder's round trip of a 64 KB image
// container carrying 8 EEPROM text files of 65536 cells and 8 patch files of
// 4 KB (assemble, write through the atomic file write, read back and decode),
// and the reading of a 64 KB EEPROM text file (4096 rows). Prints the median
// and the fastest of 15 runs of each; goals: container round trip at most
// 25 ms, text file at most 15 ms (medians).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "zvbttool/formats/bin_writer.h"
#include "zvbttool/formats/e2p_readers.h"
#include "zvbttool/formats/e2p_text.h"

#include "step_timing.h"

namespace {

using namespace zvbttool;

constexpr std::size_t image_size = 65536;
// An odd count, so that one run is the middle one.
constexpr int runs = 15;

// Repeatable filler bytes: the same index and salt give the same byte in every run. With salt 0,
// index 1 gives 131 >> 3 = 16 and index 2 gives 262 >> 3 = 32; salt 1 turns index 1 into 148 >> 3
// = 18. The cast keeps the low eight bits, so index 16 gives 262 and ends as 6.
std::uint8_t pattern(std::size_t i, std::size_t salt) { return static_cast<std::uint8_t>((i * 131 + salt * 17) >> 3); }

// Builds the container's content in memory, before any timing. Salt 0 fills the image, 1 to 8 the
// text files and 9 to 16 the patches, so each part has its own pattern.
bin_image builder_image()
{
    bin_image image;
    image.header.device_key = 0x0771A015;
    image.header.version = 0x01020304;
    image.header.company = "ZVKM";
    image.header.project = "bench_headset";
    image.header.data.resize(image_size);
    for (std::size_t i = 0; i < image_size; ++i)
        image.header.data[i] = pattern(i, 0);
    image.v4_word = image_size;
    // Copied only after the header is filled, so both headers carry the same key, version and
    // names; the next line then replaces just the copied data with 0xFF bytes of the same length.
    image.base_header = image.header;
    image.base_header.data.assign(image_size, 0xFF);
    for (std::size_t f = 0; f < 8; ++f) {
        e2p_image text;
        text.name = "custom_" + std::to_string(f) + ".txt";
        text.lines = {"Project Name      : bench_headset", "ROM Version       : 0200"};
        text.cells.resize(image_size);
        // Cells 0, 5, 10 and so on are marked as holding no data, so the files mix empty and
        // filled cells.
        for (std::size_t i = 0; i < image_size; ++i)
            text.cells[i] = (i % 5 == 0) ? e2p_image::no_data : pattern(i, f + 1);
        image.txt_files.push_back(std::move(text));
    }
    for (std::size_t f = 0; f < 8; ++f) {
        ipf_patch patch;
        patch.device = 0x0771A015;
        patch.version = 0x00010002;
        patch.brief = "bench patch " + std::to_string(f);
        patch.name = "patch_" + std::to_string(f) + ".ipf";
        byte_vector run(4096);
        for (std::size_t i = 0; i < run.size(); ++i)
            run[i] = pattern(i, f + 9);
        // The third argument steps by the run's length, from 0 for the first patch to 28672 for
        // the eighth. The run is moved, not copied, which is fine as each pass makes a new one.
        patch.entries.emplace_back(e2p_record::kind_data, "run", static_cast<std::uint32_t>(f * 4096), std::move(run), 0);
        image.ipf_files.push_back(std::move(patch));
    }
    return image;
}

}  // namespace

int main()
{
    // The process id in the name keeps two benchmarks running at once out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("bench_e2p_files." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::wstring container_path = to_wide((folder / "image.bin").string());
    const std::wstring text_path = to_wide((folder / "image.txt").string());

    const bin_image image = builder_image();
    zv_bench::figures container;
    std::size_t container_size = 0;
    const bool container_ok = zv_bench::measure(runs,
        [&] {
            std::uint32_t checksum = 0;
            if (!e2pfile::save_bin(image, container_path, checksum))
                return false;
            bin_image back;
            // A run counts only if the file loads, its checksum equals the one the save reported
            // and both lists come back with 8 entries. The cell and patch contents are not
            // compared.
            if (!e2pfile::load_bin(container_path, back) || back.header.checksum != checksum ||
                back.txt_files.size() != 8 || back.ipf_files.size() != 8)
                return false;
            container_size = std::filesystem::file_size(folder / "image.bin");
            return true;
        },
        container);

    // A copy, since the image is const. Its cells already number 65536, so the resize changes
    // nothing and only states the size the read expects.
    e2p_image text = image.txt_files[0];
    text.cells.resize(image_size);
    const bool dumped = e2pfile::dump_e2p_text(text, text_path);
    zv_bench::figures text_file;
    // The text file is written once, outside the measured step, so only reading is timed. If that
    // write failed, the measurement is skipped and text_ok stays false.
    const bool text_ok = dumped && zv_bench::measure(runs,
                                       [&] {
                                           e2p_image back;
                                           return e2pfile::load_txt(text_path, back) &&
                                                  back.cells.size() == image_size;
                                       },
                                       text_file);
    // Taken before the folder is removed; file_size would throw on a missing file, so a failed
    // dump gives 0 instead.
    const auto text_size = dumped ? std::filesystem::file_size(folder / "image.txt") : 0;
    // Comes before the failure check so that both exits below leave no folder behind.
    std::filesystem::remove_all(folder);

    if (!container_ok || !text_ok) {
        std::fprintf(stderr, "bench_e2p_files: a %s step failed\n", container_ok ? "text file" : "container");
        return 1;
    }
    std::printf("container round trip (%zu bytes: 64 KB image, 8 text files of 65536 cells, 8 patches of 4 KB): "
                "median %.2f ms, fastest %.2f ms (goal <= 25 ms)\n",
                container_size, container.median_ms, container.fastest_ms);
    std::printf("EEPROM text file read (%ju bytes, 4096 rows): median %.2f ms, fastest %.2f ms (goal <= 15 ms)\n",
                static_cast<std::uintmax_t>(text_size), text_file.median_ms, text_file.fastest_ms);
    // Only the medians decide the exit code, and a median exactly on its goal still passes.
    return container.median_ms <= 25.0 && text_file.median_ms <= 15.0 ? 0 : 1;
}
