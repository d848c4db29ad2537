/*
 * Decides, before any window exists, whether a program goes on or ends: the first check that stops
 * it prints its text and supplies the exit status.
 */
#include "zvbttool/ui/program_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zvbttool/platform/serial_list.h"

namespace zvbttool::ui {
namespace {

bool is_set(const environment_reader& read_environment, const char* name)
{
    const char* value = read_environment(name);
    // An empty value counts as not set, so DISPLAY="" alone gives no display.
    return value != nullptr && *value != '\0';
}

}  // namespace

bool display_available(const environment_reader& read_environment)
{
    return is_set(read_environment, "QT_QPA_PLATFORM") || is_set(read_environment, "DISPLAY") ||
           is_set(read_environment, "WAYLAND_DISPLAY");
}

std::string missing_display_text(const std::string& program)
{
    return program + ": no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n" + program +
           " is a desktop program: start it in a graphical session, or set QT_QPA_PLATFORM=offscreen for a "
           "scripted run without a screen.\n";
}

std::optional<int> program_start_exit(int argc, char** argv, const std::string& program, const char* usage)
{
    // Asked before the display check, so the usage text also prints without a screen; only the
    // first argument counts.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!display_available(std::getenv)) {
        std::fputs(missing_display_text(program).c_str(), stderr);
        return no_display_exit_code;
    }
    if (const std::string refused = platform::install_serial_roots_from_environment(std::getenv);
        !refused.empty()) {
        // The text passes through %s, so a percent sign in a path prints unchanged.
        std::fprintf(stderr, "%s: %s\n", program.c_str(), refused.c_str());
        return no_display_exit_code;
    }
    // Distinct from 0, which ends the program successfully after the usage text.
    return std::nullopt;
}

}  // namespace zvbttool::ui
