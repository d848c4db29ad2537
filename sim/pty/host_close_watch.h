#pragma once
// Tells a simulated device when the host closed its serial port, as a device
// whose cable is pulled would notice the power go: the watch counts the opens
// and closes of the device path (inotify) and calls on_closed on its own
// thread each time the last host that had the port open closes it. A host
// whose open failed (another program holds the port) opens and closes
// without ending the other's session. The device's own descriptor, opened
// before the watch starts, does not count.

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

    std::function<void()> on_closed_;
    int notify_fd_ = -1;
    int stop_fd_ = -1;
    boost::thread thread_;
};

}  // namespace zvsim
