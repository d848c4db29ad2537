#pragma once
// Paths, the running program and the machine's serial ports.

#include <filesystem>
#include <string>
#include <vector>

#include "zvbttool/platform/serial_list.h"

namespace zvbttool {

// The text after the last separator ('/' or '\'); the whole text when there is
// none; empty when the path ends with a separator.
std::string path_file_name(const std::string& path);
std::wstring path_file_name_w(const std::wstring& path);

// The running program's version as "%d.%d.%d.%d" (platform::module_version_text,
// which tests can replace).
std::string get_module_version();

// The file name (without folder) of the running program; empty when unknown.
std::string get_module_file_name();

// The serial port device paths under the roots, sorted by ordinal comparison;
// without roots those installed (platform/serial_list.h: /sys and /dev unless
// a test or the environment put others).
std::vector<std::wstring> list_serial_ports(const platform::usb_serial_roots& roots);
std::vector<std::wstring> list_serial_ports();

}  // namespace zvbttool
