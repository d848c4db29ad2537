#pragma once
// The station's program once Qt is up: the main window, the hand-over of
// Ctrl-C, SIGTERM and SIGHUP to it, and the event loop. main() runs it as it
// stands; a test runs the same in a child process, setting the window up
// through `shown` and noting what ran when a signal came through `signalled`.

#include <functional>
#include <string>

namespace zvbttool::benchrun {

class benchrunDlg;

struct station_main_hooks {
    // After the window is shown, before the event loop; false ends the program with 1.
    std::function<bool(benchrunDlg&)> shown;
    // On a close signal, before the window starts closing.
    std::function<void(benchrunDlg&)> signalled;
};

// Needs the QApplication. Holds the settings folder's lock for the whole run
// (benchrun/core/station_settings_lock.h); when another station holds it, or
// it cannot be locked, says so on stderr and gives ui::no_display_exit_code
// (2) before any window. A station that could not reach its settings file
// (its folder cannot be made, or a link there leads nowhere) starts without
// it, says so in a box once its window shows, and refuses every save. From a close signal on no box waits for a click (the
// start box included): each says its text on stderr instead. Otherwise the
// event loop's exit code.
int run_station(const station_main_hooks& hooks = {});

// Each line of the text on the terminal (stderr) after the program's name,
// as the station says what it cannot show in a window, or may not be seen there.
void print_station_lines(const std::string& text);

}  // namespace zvbttool::benchrun
