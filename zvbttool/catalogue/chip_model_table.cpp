// The answers every chip model builds from its constants.

#include "zvbttool/catalogue/chip_model_table.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

// The version text is appended to a std::string, so it must not be null. For key 0x06108A1C the
// first line ends in "ZV4502S_001_MHS" and the last in "0106".
std::vector<std::string> model_rom_info_text(const std::string& project, const std::string& application,
                                             const std::string& rom_name, const char* rom_version_text)
{
    if (project.empty()) {
        get_trace_printer()("Undefine device name APP name");
        return {};
    }
    std::vector<std::string> lines;
    // Rows such as ZV4304S_001A have an empty application; the shorter format keeps a trailing
    // underscore off the name.
    if (!application.empty())
        lines.push_back(format_string("Project Name      : %s_%s", project.c_str(), application.c_str()));
    else
        lines.push_back(format_string("Project Name      : %s", project.c_str()));
    lines.push_back("ROM Information   : " + rom_name);
    lines.push_back(std::string("ROM Version       : ") + rom_version_text);
    return lines;
}

int model_app_class_number(std::uint32_t app_class_mask)
{
    // The whole value is compared, no bit is tested: 0x1000 gives 4, while two class bits
    // together, such as 0x11, give 0.
    switch (app_class_mask) {
    case 0x1:
        return 1;
    case 0x10:
        return 2;
    case 0x100:
        return 3;
    case 0x1000:
        return 4;
    case 0x10000:
        return 5;
    case 0x100000:
        return 6;
    default:
        return 0;
    }
}

}  // namespace zvbttool::zvbtdev
