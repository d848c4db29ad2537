// Loading a handler bin map file (.hbin) of about 100 MB: the time of
// read_hbin_file for each shape of file the window thread may be handed,
// and the answer it gave. The shapes: valid rows over a station's 1000 items
// with a correct checksum (loads), rows that each name another item (the
// size differs), the rows in UTF-16 LE, one line without an end, and one
// line of commas. Reports the median of the runs per shape: the wall time
// and the processor time of the process, in seconds (on a busy machine the
// second says more).
//   bench_benchrun_hbin_load [RUNS] [MEGABYTES]     defaults 3 and 100

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchrun/apply/handler_bin_form.h"
#include "zvbttool/base/strings.h"

namespace br = zvbttool::benchrun;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t station_items = 1000;

struct shape {
    const char* name;
    std::string bytes;
};

// Rows "item,bin" ended by CR up to the size, then the checksum line.
std::string rows(std::size_t size, bool distinct_items)
{
    std::vector<std::string> lines;
    std::string bytes;
    for (std::uint32_t n = 0; bytes.size() < size; ++n) {
        const std::uint32_t item = distinct_items ? n : n % station_items;
        lines.push_back(zvbttool::format_string("%04u,%u", item, n % 24 + 1));
        bytes += lines.back() + "\r";
    }
    return bytes + zvbttool::format_string("CHECKSUM %u\n", br::hbin_checksum(lines));
}

std::string utf16le(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (const char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t size = (argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 100) << 20;

    std::map<std::uint32_t, int> station;
    for (std::uint32_t item = 0; item < station_items; ++item)
        station[item] = 1;

    const fs::path folder = fs::temp_directory_path() / ("bench_hbin_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "map.hbin";

    std::vector<shape> shapes;
    shapes.push_back({"rows", rows(size, false)});
    shapes.push_back({"distinct items", rows(size, true)});
    shapes.push_back({"rows in UTF-16 LE", utf16le(rows(size / 2, false))});
    shapes.push_back({"one line", std::string(size, '7')});
    shapes.push_back({"one line of commas", std::string(size, ',')});

    std::printf("%-22s %8s %8s %8s  %s\n", "file", "MB", "wall s", "cpu s", "answer");
    for (shape& s : shapes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << s.bytes;
        const double megabytes = static_cast<double>(s.bytes.size()) / (1 << 20);
        s.bytes = {};
        std::vector<double> times;
        std::vector<double> cpu;
        std::string answer;
        for (int run = 0; run < runs; ++run) {
            const auto start = clock_type::now();
            const std::clock_t cpu_start = std::clock();
            const br::hbin_load loaded = br::read_hbin_file(file, "HT3000", station);
            cpu.push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
            times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
            answer = loaded.error.empty() ? "loaded " + std::to_string(loaded.bins.size()) + " items" : loaded.error;
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%-22s %8.1f %8.2f %8.2f  %s\n", s.name, megabytes, times[times.size() / 2], cpu[cpu.size() / 2],
                    answer.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}
