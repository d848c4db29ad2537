// Fuzz target of the station's Intel HEX reader: the input, split into lines
// at CR and LF, becomes a script block read in each of the three variants.
// The digest the flash and application-code variants check is computed from
// the lines, so the records behind it are reached too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/apply/station_intel_hex.h"
#include "benchrun/core/env_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace br = zvbttool::benchrun;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n' || data[i] == '\r') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<char>(data[i]);
    }
    const std::uint32_t sum = br::lines_digest_sum(lines);

    br::msf_content script;
    script.ext_data["HEX"] = lines;
    for (const br::hex_variant variant :
         {br::hex_variant::flash, br::hex_variant::application_code, br::hex_variant::application_ui}) {
        br::hex_image image;
        if (!br::read_intel_hex(script, "HEX", variant, sum, image))
            continue;
        for (const auto& bank : image.banks) {
            if (bank.size() % 4 != 0 || bank.size() > br::station_bank_size)
                __builtin_trap();
        }
    }
    return 0;
}
