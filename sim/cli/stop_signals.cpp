/*
 * Takes the stop signals as values returned from a call instead of through a handler: the
 * constructor blocks them, so one that arrives stays pending until wait() or wait_for() collects
 * it from the same set.
 */
#include "sim/cli/stop_signals.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>

namespace zvsim::cli {

stop_signals::stop_signals()
{
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int stop_signals::wait() const
{
    int signal = 0;
    ::sigwait(&set, &signal);
    return signal;
}

int stop_signals::wait_for(std::chrono::milliseconds limit) const
{
    // The end is fixed once, so a wait cut short by another signal's handler goes on with only the
    // time left.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        timespec wait{};
        // 1500 ms left give tv_sec 1 and tv_nsec 500000000.
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
        const int signal = ::sigtimedwait(&set, nullptr, &wait);
        if (signal > 0)
            return signal;
        if (errno != EINTR)
            return 0;   // EAGAIN: the time is up
    }
}

}  // namespace zvsim::cli
