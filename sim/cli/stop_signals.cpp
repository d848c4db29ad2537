#include "sim/cli/stop_signals.h"

#include <pthread.h>

namespace zvsim::cli {

stop_signals::stop_signals()
{
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void stop_signals::wait() const
{
    int signal = 0;
    ::sigwait(&set, &signal);
}

}  // namespace zvsim::cli
