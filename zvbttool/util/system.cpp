/*
 * Cuts paths down to file names and passes on what the platform layer reports about the running
 * program and the serial ports. Both list_serial_ports forms widen and sort through the same
 * helper, so equal device lists come back in equal order.
 */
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
    // When the path ends with a separator, last + 1 equals the size, which substr accepts and
    // answers with empty text.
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

namespace {

std::vector<std::wstring> sorted_wide(const std::vector<std::string>& paths)
{
    std::vector<std::wstring> ports;
    for (const auto& path : paths)
        ports.push_back(to_wide(path));
    // Compares characters, not port numbers: a name ending in 10 comes before the same name ending
    // in 2.
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace

std::vector<std::wstring> list_serial_ports(const platform::usb_serial_roots& roots)
{
    return sorted_wide(platform::serial_device_paths(roots));
}

std::vector<std::wstring> list_serial_ports() { return sorted_wide(platform::serial_device_paths()); }

}  // namespace zvbttool
