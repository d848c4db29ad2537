#include "sim/pty/host_close_watch.h"

#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace zvsim {

host_close_watch::host_close_watch(const std::filesystem::path& device, std::function<void()> on_closed)
    : on_closed_(std::move(on_closed))
{
    // Opened before the watch, so its own open is not an event.
    lock_fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (lock_fd_ < 0 || notify_fd_ < 0 || stop_fd_ < 0
        || ::inotify_add_watch(notify_fd_, device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        const int error = errno;
        for (const int fd : {lock_fd_, notify_fd_, stop_fd_})
            if (fd >= 0)
                ::close(fd);
        throw std::system_error(error, std::generic_category(), "host_close_watch " + device.string());
    }
    thread_ = boost::thread([this] { run(); });
}

host_close_watch::~host_close_watch()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(notify_fd_);
    ::close(stop_fd_);
    ::close(lock_fd_);
}

bool host_close_watch::port_free() const
{
    // The kernel tells the close before it drops the closing file's lock:
    // a lock that stays taken for a while belongs to a host still in session.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            ::flock(lock_fd_, LOCK_UN);
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

void host_close_watch::run()
{
    for (;;) {
        pollfd p[2] = {{notify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if ((p[1].revents & POLLIN) != 0)
            return;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(notify_fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && port_free())
                on_closed_();
        }
    }
}

}  // namespace zvsim
