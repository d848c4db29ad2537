#pragma once
// How a simulator program (sim/bin) serves until Ctrl-C or SIGTERM: the
// object blocks both signals in the thread that makes it, before the
// simulator starts its threads (they inherit the mask, so no other thread
// takes them), and wait() returns once one of them came, however early.

#include <chrono>

#include <signal.h>

namespace zvsim::cli {

class stop_signals {
public:
    stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    // Blocks until SIGINT or SIGTERM arrives (at once when one is pending);
    // the signal's number.
    int wait() const;
    // As wait, for at most the time: the signal's number, 0 when none came.
    int wait_for(std::chrono::milliseconds limit) const;

private:
    sigset_t set{};
};

}  // namespace zvsim::cli
