#pragma once
// What every program's main checks before it makes its QApplication: Qt ends
// a program that finds no display with an abort and a core dump, which tells
// an operator nothing. The programs say plainly what they need and exit 2.

#include <functional>
#include <optional>
#include <string>

namespace zvbttool::ui {

// Reads an environment variable; nullptr when it is not set.
using environment_reader = std::function<const char*(const char* name)>;

// True when Qt can find a display: QT_QPA_PLATFORM names a platform (e.g.
// "offscreen" for scripted runs), or DISPLAY or WAYLAND_DISPLAY is set.
bool display_available(const environment_reader& read_environment);

// The message a program prints when it has no display.
std::string missing_display_text(const std::string& program);

// The exit status of a program started without a display.
inline constexpr int no_display_exit_code = 2;

// What every main checks first: "--help" or "-h" prints the usage text and
// gives 0; no display prints missing_display_text to stderr and gives
// no_display_exit_code; then the serial lists' roots are read from the
// environment once (platform/serial_list.h: ZV_SYSFS_ROOT, ZV_DEV_ROOT), and
// a variable naming no folder prints one line with the variable and the path
// and gives no_display_exit_code too, before any window; otherwise nothing,
// and the program starts.
std::optional<int> program_start_exit(int argc, char** argv, const std::string& program, const char* usage);

}  // namespace zvbttool::ui
