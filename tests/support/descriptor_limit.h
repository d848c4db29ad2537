#pragma once
// Leaves this process few descriptors for one scope, as a descriptor leak
// does: RLIMIT_NOFILE set to the lowest descriptor free when the object is
// made plus spare, so that many more opens succeed and the next fails with
// EMFILE. The limit comes back when the object goes.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zv_test {

class descriptor_limit {
public:
    explicit descriptor_limit(rlim_t spare)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit few = saved;
        few.rlim_cur = lowest_free() + spare;
        setrlimit(RLIMIT_NOFILE, &few);
    }
    ~descriptor_limit() { setrlimit(RLIMIT_NOFILE, &saved); }
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;

private:
    static rlim_t lowest_free()
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        ::close(fd);
        return static_cast<rlim_t>(fd);
    }

    rlimit saved{};
};

}  // namespace zv_test
