#pragma once
// Limits the size of files this process writes (RLIMIT_FSIZE) for one scope,
// with SIGXFSZ ignored so a write past the limit fails with EFBIG instead of
// ending the process; both are restored when the object goes.

#include <csignal>

#include <sys/resource.h>

namespace zv_test {

class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

}  // namespace zv_test
