#include "zvbttool/platform/serial_list.h"

#include <system_error>

namespace zvbttool::platform {

std::vector<std::string> serial_device_paths(const std::filesystem::path& sysfs_root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    fs::directory_iterator it(sysfs_root / "class" / "tty", ec);
    if (ec)
        return paths;
    for (const auto& entry : it) {
        std::error_code link_ec;
        // Virtual terminals have no device link; real and USB serial ports do.
        if (!fs::exists(entry.path() / "device", link_ec))
            continue;
        paths.push_back((fs::path("/dev") / entry.path().filename()).string());
    }
    return paths;
}

bool is_serial_port_name(std::string_view name)
{
    if (name.empty() || name == "USB")
        return false;
    const auto slash = name.find('/');
    return slash == std::string_view::npos || slash == 0;
}

}  // namespace zvbttool::platform
