#include "zvbttool/util/system.h"

#include <algorithm>

#include "zvbttool/platform/module.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

template <class String>
String file_name_of(const String& path)
{
    // Texts written on other stations use '\'; both separate here.
    typename String::size_type last = String::npos;
    for (typename String::size_type i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\')
            last = i;
    if (last == String::npos)
        return path;
    return path.substr(last + 1);
}

}  // namespace

std::string path_file_name(const std::string& path) { return file_name_of(path); }

std::wstring path_file_name_w(const std::wstring& path) { return file_name_of(path); }

std::string get_module_version()
{
    return platform::module_version_text();
}

std::string get_module_file_name()
{
    const std::string path = platform::executable_path();
    if (path.empty())
        return {};
    return path_file_name(path);
}

std::vector<std::wstring> list_serial_ports(const std::filesystem::path& sysfs_root)
{
    std::vector<std::wstring> ports;
    for (const auto& path : platform::serial_device_paths(sysfs_root))
        ports.push_back(to_wide(path));
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace zvbttool
