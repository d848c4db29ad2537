#pragma once
// The flash programmer's program once Qt is up: the main window on its jobs,
// the hand-over of Ctrl-C, SIGTERM and SIGHUP to it, and the event loop.
// main() runs it as it stands; a test runs the same in a child process, with
// jobs of its own, setting the window up through `shown` and noting what ran
// when a signal came through `signalled`.

#include <functional>

#include "burnix/ui/main_model.h"

namespace burnix {

class CBurnixDlg;

struct programmer_main_hooks {
    // Starts the window's jobs (empty: the programmer's own).
    job_factory jobs;
    // After the window is shown, before the event loop; false ends the program with 1.
    std::function<bool(CBurnixDlg&)> shown;
    // On a close signal, before the window starts closing.
    std::function<void(CBurnixDlg&)> signalled;
};

// Needs the QApplication; the event loop's exit code.
int run_programmer(const programmer_main_hooks& hooks = {});

}  // namespace burnix
