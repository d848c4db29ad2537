#pragma once
// A lock a program holds on a file or a folder for its whole life, so that a
// second instance of it on the same one is refused rather than run beside the
// first: an exclusive flock taken without waiting, on a read-only descriptor
// closed on exec. A read-only descriptor is all flock needs, so a file this
// user may only read (another user's, or mode 0444) and a folder lock as
// well as a file of its own. The kernel frees the lock when the descriptor
// closes, at any end of the process (a SIGKILL too), and a program started
// from the holder does not inherit it. The lock belongs to the open file, so
// a second take in the same process, on a descriptor of its own, is refused
// as one from another process is.

#include <filesystem>

#include <sys/types.h>

namespace zvbttool::platform {

// What the file system tells one file or folder apart by: its device and
// inode, whatever names lead to it.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

class instance_lock {
public:
    instance_lock() = default;
    ~instance_lock();
    instance_lock(instance_lock&& other) noexcept;
    instance_lock& operator=(instance_lock&& other) noexcept;
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // Takes the lock on what stands at path, a file or a folder, reached
    // through any links on the way; nothing is made. 0 once held; EWOULDBLOCK
    // while another descriptor holds it; else the errno of the step that
    // failed (ENOENT when nothing stands there). A lock held before is given
    // back first.
    [[nodiscard]] int take(const std::filesystem::path& path);

    [[nodiscard]] bool held() const noexcept { return fd >= 0; }

    // What the lock is held on, as it stands now whatever has become of the
    // path it was taken by: 0, else the errno (EBADF when none is held).
    [[nodiscard]] int held_identity(file_identity& identity) const;

    // A descriptor of its own (closed on exec) of the folder the lock is
    // held on, as it stands now whatever has become of its path: one that
    // shares no lock, so closing it never gives the lock back and the lock's
    // end is not held up by it. -1 with errno set (EBADF when none is held,
    // ENOTDIR when the lock is held on a file).
    [[nodiscard]] int open_held_folder() const;

private:
    void release() noexcept;

    int fd = -1;
};

}  // namespace zvbttool::platform
