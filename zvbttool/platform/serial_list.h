#pragma once
// The serial devices of the machine: entries of <sysfs>/class/tty that have a
// `device` link, as /dev/<name>. The sysfs root is injectable for tests.

#include <filesystem>
#include <string>
#include <vector>

namespace zvbttool::platform {

std::vector<std::string> serial_device_paths(const std::filesystem::path& sysfs_root = "/sys");

}  // namespace zvbttool::platform
