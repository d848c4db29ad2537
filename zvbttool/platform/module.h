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

// The version text of the running program ("%d.%d.%d.%d" of module_version)
// from the installed source; tests install another source to fix the text
// that records and logs carry, malformed texts included.
using version_text_source = std::string (*)();
std::string module_version_text();

// The built-in source: module_version() as "%d.%d.%d.%d".
std::string system_module_version_text();

// Installs another source (nullptr restores the built-in one); returns the previous.
version_text_source set_module_version_source(version_text_source source) noexcept;

}  // namespace zvbttool::platform
