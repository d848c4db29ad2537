#include "zvbttool/platform/module.h"

#include <system_error>
#include <filesystem>

namespace zvbttool::platform {

std::string executable_path()
{
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return path.string();
}

std::array<int, 4> module_version() noexcept
{
    return {ZV_VERSION_MAJOR, ZV_VERSION_MINOR, ZV_VERSION_PATCH, ZV_VERSION_TWEAK};
}

}  // namespace zvbttool::platform
