#pragma once
// A lock a program holds on a file for its whole life, so that a second
// instance of it on the same file is refused rather than run beside the
// first: an exclusive flock taken without waiting, on a descriptor closed on
// exec. The kernel frees it when the descriptor closes, at any end of the
// process (a SIGKILL too), and a program started from the holder does not
// inherit it. The lock belongs to the open file, so a second take in the same
// process, on a descriptor of its own, is refused as one from another
// process is.

#include <filesystem>

namespace zvbttool::platform {

class instance_lock {
public:
    instance_lock() = default;
    ~instance_lock();
    instance_lock(instance_lock&& other) noexcept;
    instance_lock& operator=(instance_lock&& other) noexcept;
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // Takes the lock on file, making the file and its folder when they are
    // missing (the file stays empty and stays after the holder's end). 0 once
    // held; EWOULDBLOCK while another descriptor holds it; else the errno of
    // the step that failed. A lock held before is given back first.
    [[nodiscard]] int take(const std::filesystem::path& file);

    [[nodiscard]] bool held() const noexcept { return fd >= 0; }

private:
    void release() noexcept;

    int fd = -1;
};

}  // namespace zvbttool::platform
