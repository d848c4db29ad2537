// The image builder's container generation without a window: generate_bin
// for a plain device with 64 KB of EEPROM and 8 merged EEPROM text files
// (4 KB of settings each), writing the container and its text file. Prints
// the median and the fastest of 15 generations; goal: at most 150 ms
// (median).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "romsmith/generate.h"
#include "romsmith/msgcenter.h"
#include "romsmith/msgcenter_values.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/formats/e2p_text.h"

#include "step_timing.h"

namespace {

using namespace zvbttool;
using namespace zvbttool::romsmith;

constexpr std::uint32_t device_key = 0x05B08A18;  // plain, 64 KB
constexpr std::size_t image_size = 0x10000;
// The files fill 0x1000 to 0x8FFF, 4 KB each. More or larger files must still end within
// image_size.
constexpr std::size_t file_count = 8;
constexpr std::size_t file_bytes = 0x1000;
constexpr int runs = 15;

// The salt tells the sources apart: at cell 0x1000 the default image (salt 999) holds 0x4A and
// file 0 holds 0x00.
std::uint8_t pattern(std::size_t i, std::size_t salt) { return static_cast<std::uint8_t>((i * 131 + salt * 17) >> 3); }

}  // namespace

int main()
{
    // A writable array, because mkdtemp replaces the X characters in place with the unique name.
    char folder_template[] = "/tmp/bench_romsmith_XXXXXX";
    if (::mkdtemp(folder_template) == nullptr) {
        std::perror("bench_romsmith_generate: mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(folder_template);

    bin_image image;
    image.format = 4;
    image.header.device_key = device_key;
    image.header.version = 0x01000000;
    image.header.company = "Company";
    image.header.project = "Project";
    image.header.data.resize(image_size);
    for (std::size_t i = 0; i < image_size; ++i)
        image.header.data[i] = pattern(i, 999);
    // Copied only after the data is filled, so both headers start with the same bytes.
    image.base_header = image.header;

    std::vector<std::string> list;
    for (std::size_t k = 0; k < file_count; ++k) {
        e2p_image text;
        text.name = "custom_" + std::to_string(k) + ".txt";
        // The description lines come from the same device key as the image, so the text files and
        // the image name one device.
        text.lines = zvbtdev::device_rom_info_text(device_key);
        text.lines.push_back("Brief : bench");
        byte_vector run(file_bytes);
        for (std::size_t i = 0; i < run.size(); ++i)
            run[i] = pattern(i, k);
        // File k starts at 0x1000 + k * 0x1000, so the ranges touch but never overlap, and no cell
        // depends on the order of the files.
        text.cells = e2p_image::flatten({{static_cast<int>(0x1000 + k * file_bytes), run}});
        const auto path = (folder / text.name).string();
        if (!e2pfile::dump_e2p_text(text, to_wide(path))) {
            std::fprintf(stderr, "bench_romsmith_generate: cannot write %s\n", path.c_str());
            return 1;
        }
        list.push_back(path);
    }

    // generate_bin is passed only the context; its inputs are handed over through these keys. They
    // stay the same for all runs and are set once, ahead of the measurement.
    msgcenter_set_size(msgcenter_keys::device_key, static_cast<int>(device_key));
    msgcenter_set_size(msgcenter_keys::merge_type, merge_type_bin);
    msgcenter_set(msgcenter_keys::default_image, make_image_value(image));
    msgcenter_set(msgcenter_keys::merge_list, make_string_list_value(list));
    msgcenter_set_string(msgcenter_keys::company_name, "Line Company");
    msgcenter_set_string(msgcenter_keys::project_name, "Line Project");

    merge_context ctx;
    std::wstring error;
    // Counts the calls, so each generation writes to a new name (out_0.bin, out_1.bin and so on)
    // and never over an earlier container.
    int run = 0;
    zv_bench::figures figures;
    const bool ok = zv_bench::measure(runs, [&] {
        msgcenter_set_string(msgcenter_keys::output_path, (folder / ("out_" + std::to_string(run++) + ".bin")).string());
        // Kept outside the lambda so the text of a failed generation is still there for the
        // message below; an empty text means success.
        error = generate_bin(ctx).error;
        return error.empty();
    }, figures);
    // The folder is removed before the result is looked at, so success and failure both clean up.
    // With the error code a failed removal neither throws nor changes the outcome.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok) {
        std::fprintf(stderr, "bench_romsmith_generate: the generation failed: %s\n", to_multibyte(error).c_str());
        return 1;
    }
    std::printf("container generation of a 64 KB device with 8 merged text files (container and text file "
                "written): median %.2f ms, fastest %.2f ms (goal <= 150 ms)\n",
                figures.median_ms, figures.fastest_ms);
    // The exit status carries the goal as well: a median of exactly 150 ms passes, and a slower
    // one returns 1 after its figures are printed.
    return figures.median_ms <= 150.0 ? 0 : 1;
}
