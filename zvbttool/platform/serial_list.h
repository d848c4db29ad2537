#pragma once
// The serial devices of the machine: entries of <sysfs>/class/tty that have a
// `device` link, as /dev/<name>. The sysfs root is injectable for tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zvbttool::platform {

std::vector<std::string> serial_device_paths(const std::filesystem::path& sysfs_root = "/sys");

// Whether a port name names a serial port (where the design asks for a COM
// port name): a device path, or a bare device name such as ttyUSB0 or com3
// (meaning /dev/<name>). "USB", the maker's USB driver, and the empty name
// are not; neither is a relative path with folders.
bool is_serial_port_name(std::string_view name);

}  // namespace zvbttool::platform
