#pragma once
// Tells a simulated device when the host closed its serial port, as a device
// whose cable is pulled would notice the power go: the watch sees the closes
// of the device path (inotify) and, after a close, offers on_closed a test of
// whether any host still holds the port's exclusive lock (the lock every
// host's serial port takes for its session). A host whose open failed
// (another program holds the port) closes without ending the other's
// session. Counting opens and closes instead would miss an open: the kernel
// merges two identical events still queued.
//
// The test only looks at the system's lock table; it never takes the lock, so
// a host opening the port at that moment is never refused. A device runs the
// test under the lock that orders the bytes it is fed: while the port is
// free no new host has begun to write, so a restart made then never cuts
// into the next host's first request.

#include <filesystem>
#include <functional>

#include <boost/thread/thread.hpp>
#include <sys/types.h>

namespace zvsim {

class host_close_watch {
public:
    // Runs on the watch's thread; returns whether it found the port free and
    // acted. While it finds the port held the watch asks again for a while:
    // the kernel tells a close before it drops the closing file's lock.
    using close_handler = std::function<bool(const std::function<bool()>& port_free)>;

    host_close_watch(const std::filesystem::path& device, close_handler on_closed);
    ~host_close_watch();
    host_close_watch(const host_close_watch&) = delete;
    host_close_watch& operator=(const host_close_watch&) = delete;

private:
    void run();
    // Whether no host holds the port's exclusive lock, read from /proc/locks.
    bool port_free() const;

    close_handler on_closed_;
    dev_t device_fs_ = 0;
    ino_t device_inode_ = 0;
    int notify_fd_ = -1;
    int stop_fd_ = -1;
    boost::thread thread_;
};

}  // namespace zvsim
