#include "zvbttool/ui/program_start.h"

namespace zvbttool::ui {
namespace {

bool is_set(const environment_reader& read_environment, const char* name)
{
    const char* value = read_environment(name);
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

}  // namespace zvbttool::ui
