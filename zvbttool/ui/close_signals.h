#pragma once
// Ctrl-C, SIGTERM and SIGHUP delivered to a window's thread: the first one
// calls the handler there (a program closes as its close box does, without
// asking); a second one ends the process at once (platform/close_signals.h).

#include <functional>

class QObject;

namespace zvbttool::ui {

// Calls handler(signal number) on owner's thread for the first close signal
// while owner lives. false when the signals cannot be watched (the program
// then keeps the system's default: the signal ends it).
[[nodiscard]] bool on_close_signal(QObject* owner, std::function<void(int signal)> handler);

}  // namespace zvbttool::ui
