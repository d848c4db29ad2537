// Fuzz target of the station's own file's reader: a file reads only as the
// very bytes the station writes for the values read, and what the station
// writes reads back as those values. The first byte picks the form: 0 the
// bytes as they are, else the bytes closed with the checksum line made for
// them, so the lines' own checks are reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "benchrun/core/own_values_file.h"
#include "fuzz_input.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/sha256.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zvbttool::benchrun;
    zv_fuzz::input in(data, size);
    const bool closed = in.byte() != 0;
    const zvbttool::byte_vector rest = in.take(in.remaining());
    std::string bytes(rest.begin(), rest.end());
    if (closed) {
        std::string sum;
        for (const std::uint8_t byte : zvbttool::sha256_of(bytes))
            sum += zvbttool::format_string("%02X", byte);
        bytes += "SHA256=" + sum + "\n";
    }
    const std::filesystem::path file = "/station/Benchrun2.ini.given";
    const own_values_file_reading reading = parse_own_values_file(file, bytes);
    zv_fuzz::require(reading.found);
    if (reading.unreadable.empty())
        zv_fuzz::require(own_values_file_text(reading.values) == bytes);
    else
        zv_fuzz::require(reading.values == own_values_kept{});
    const own_values_file_reading again = parse_own_values_file(file, own_values_file_text(reading.values));
    zv_fuzz::require(again.unreadable.empty() && again.values == reading.values);
    return 0;
}
