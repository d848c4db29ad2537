/*
 * Finds the running executable through procfs and formats the build-time version numbers; the
 * version text goes through a replaceable function pointer held in an atomic.
 */
#include "zvbttool/platform/module.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "zvbttool/base/strings.h"

namespace zvbttool::platform {

std::string executable_path()
{
    std::error_code ec;
    // The error_code overload turns a failed link read into an empty result.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return path.string();
}

std::array<int, 4> module_version() noexcept
{
    return {ZV_VERSION_MAJOR, ZV_VERSION_MINOR, ZV_VERSION_PATCH, ZV_VERSION_TWEAK};
}

namespace {
std::atomic<version_text_source> current_version_source{&system_module_version_text};
}

std::string system_module_version_text()
{
    const auto v = module_version();
    return format_string("%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

std::string module_version_text() { return current_version_source.load(std::memory_order_acquire)(); }

version_text_source set_module_version_source(version_text_source source) noexcept
{
    // Null is swapped for the built-in source, so module_version_text can call the pointer without
    // a check.
    return current_version_source.exchange(source != nullptr ? source : &system_module_version_text,
                                           std::memory_order_acq_rel);
}

}  // namespace zvbttool::platform
