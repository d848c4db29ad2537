#pragma once
// Ctrl-C, SIGTERM and SIGHUP as a request to close a desktop program the way
// its close box does: the first of them is handed to the program through a
// pipe it watches (the window thread reads it, see zvbttool/ui/close_signals.h),
// so running work can end and write its records; a second one ends the
// process at once by that signal's default action, for an operator who does
// not want to wait.
//
// The handlers only write the signal number into the pipe and count, which
// is safe in a signal handler on any thread.

namespace zvbttool::platform {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (once a process; a
// later call answers the same descriptor). The read end of the pipe, which
// yields one byte, the signal number, per first signal; -1 with errno when
// the pipe or a handler cannot be set up.
[[nodiscard]] int install_close_signals();

// Reads the pending signal number from the descriptor (0 when none).
[[nodiscard]] int take_close_signal(int fd);

}  // namespace zvbttool::platform
