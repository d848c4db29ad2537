/*
 * Links a signal handler to a reader through a non-blocking pipe and one count shared by the three
 * signals. The pipe is made before any handler is registered, because the handler writes to it.
 */
#include "zvbttool/platform/close_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zvbttool::platform {

namespace {

constexpr int close_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP};

int pipe_ends[2] = {-1, -1};
std::atomic<int> signals_seen{0};

extern "C" void on_close_signal(int number)
{
    const int saved_errno = errno;
    // The count is not kept per signal: SIGTERM after SIGINT is already the second request.
    if (signals_seen.fetch_add(1) > 0) {
        // The second request: end now, as the signal's default would have.
        std::signal(number, SIG_DFL);
        // A signal is blocked while its own handler runs, so without the unblocking the raise
        // would only stay pending.
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, number);
        ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
        std::raise(number);
        _exit(128 + number);
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe cannot happen for one byte; nothing else is safe to do here.
    (void)!::write(pipe_ends[1], &byte, 1);
    // The interrupted code may be about to read errno.
    errno = saved_errno;
}

int install()
{
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : close_signal_numbers) {
        if (::sigaction(number, &action, nullptr) != 0)
            return -1;
    }
    return pipe_ends[0];
}

}  // namespace

int install_close_signals()
{
    static std::once_flag once;
    static int result = -1;
    // Kept so that later calls report the first failure's errno.
    static int error = 0;
    std::call_once(once, [] {
        result = install();
        error = result < 0 ? errno : 0;
    });
    if (result < 0)
        errno = error;
    return result;
}

int take_close_signal(int fd)
{
    unsigned char byte = 0;
    // An empty pipe fails the read at once instead of waiting, which gives 0.
    return ::read(fd, &byte, 1) == 1 ? byte : 0;
}

}  // namespace zvbttool::platform
