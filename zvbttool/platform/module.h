#pragma once
// The running program: its path (/proc/self/exe) and its version (the CMake
// project version, four numbers).

#include <array>
#include <string>

namespace zvbttool::platform {

// Full path of the running executable; empty when it cannot be read.
std::string executable_path();

// The four numbers of the suite's version.
std::array<int, 4> module_version() noexcept;

}  // namespace zvbttool::platform
