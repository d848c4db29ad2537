#pragma once
// A descriptor owned by one object: closed when it goes, moved but never
// copied, so no path through a reader or a writer leaves one open.

#include <unistd.h>

namespace zvbttool::platform {

class file_descriptor {
public:
    file_descriptor() noexcept = default;
    explicit file_descriptor(int fd) noexcept : fd(fd) {}
    ~file_descriptor() { reset(); }
    file_descriptor(file_descriptor&& other) noexcept : fd(other.release()) {}
    file_descriptor& operator=(file_descriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return fd; }
    [[nodiscard]] bool valid() const noexcept { return fd >= 0; }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept
    {
        const int held = fd;
        fd = -1;
        return held;
    }
    void reset(int replacement = -1) noexcept
    {
        if (fd >= 0)
            ::close(fd);
        fd = replacement;
    }

private:
    int fd = -1;
};

}  // namespace zvbttool::platform
