#pragma once
// A pid that names no process: a child that has ended and been reaped, for
// the temporaries of a writer that is gone.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv_test {

inline pid_t ended_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace zv_test
