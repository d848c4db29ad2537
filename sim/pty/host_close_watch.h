#pragma once
// Tells a simulated device when the host closed its serial port, as a device
// whose cable is pulled would notice the power go: the watch sees the closes
// of the device path (inotify) and calls on_closed on its own thread when,
// after a close, no host holds the port's exclusive lock (the lock every
// host's serial port takes for its session). A host whose open failed
// (another program holds the port) closes without ending the other's
// session. Counting opens and closes instead would miss an open: the kernel
// merges two identical events still queued. The device's own descriptors,
// opened before the watch starts, are no events.

#include <filesystem>
#include <functional>

#include <boost/thread/thread.hpp>

namespace zvsim {

class host_close_watch {
public:
    host_close_watch(const std::filesystem::path& device, std::function<void()> on_closed);
    ~host_close_watch();
    host_close_watch(const host_close_watch&) = delete;
    host_close_watch& operator=(const host_close_watch&) = delete;

private:
    void run();
    // Whether the port's exclusive lock can be taken (and is given back at once).
    bool port_free() const;

    std::function<void()> on_closed_;
    int lock_fd_ = -1;
    int notify_fd_ = -1;
    int stop_fd_ = -1;
    boost::thread thread_;
};

}  // namespace zvsim
