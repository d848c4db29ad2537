/*
 * Watches a device path for closes and, after one, lets a handler test whether the port's lock is
 * gone. The constructor records the device's identity, sets up an inotify and an event descriptor
 * and starts a thread in run(). That thread sleeps until a close arrives, then calls the handler
 * repeatedly, passing port_free() as the test, until it returns true or the tries run out. The
 * destructor signals the event descriptor and joins the thread.
 */
#include "sim/pty/host_close_watch.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zvsim {

namespace {

constexpr const char* lock_table = "/proc/locks";

}  // namespace

host_close_watch::host_close_watch(const std::filesystem::path& device, close_handler on_closed)
    : on_closed_(std::move(on_closed))
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "host_close_watch " + device.string());
    // Without this table port_free() would find no lock and report the port free.
    if (!std::ifstream(lock_table))
        throw std::system_error(errno, std::generic_category(), std::string("host_close_watch ") + lock_table);
    device_fs_ = st.st_dev;
    device_inode_ = st.st_ino;
    notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (notify_fd_ < 0 || stop_fd_ < 0
        || ::inotify_add_watch(notify_fd_, device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        // close() may overwrite errno, so it is kept first.
        const int error = errno;
        for (const int fd : {notify_fd_, stop_fd_})
            if (fd >= 0)
                ::close(fd);
        throw std::system_error(error, std::generic_category(), "host_close_watch " + device.string());
    }
    thread_ = boost::thread([this] { run(); });
}

host_close_watch::~host_close_watch()
{
    const std::uint64_t one = 1;
    // run() never reads this event, so it stays readable for whichever of its two polls comes
    // next.
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(notify_fd_);
    ::close(stop_fd_);
}

bool host_close_watch::port_free() const
{
    // A line a lock: "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF"; a
    // waiter's line carries "->" after the number and holds nothing.
    std::ifstream table(lock_table);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind;
        if (kind != "FLOCK")
            continue;
        fields >> mode >> access >> pid >> file;
        unsigned major_number = 0;
        unsigned minor_number = 0;
        unsigned long long inode = 0;
        // Device numbers are hexadecimal and the inode decimal: 00:1a:3 is major 0, minor 26,
        // inode 3.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) == 3
            && major_number == major(device_fs_) && minor_number == minor(device_fs_) && inode == device_inode_)
            return false;
    }
    return true;
}

void host_close_watch::run()
{
    const std::function<bool()> free = [this] { return port_free(); };
    for (;;) {
        pollfd p[2] = {{notify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if ((p[1].revents & POLLIN) != 0)
            return;
        alignas(inotify_event) char buffer[4096];
        // After an interrupted poll nothing may be queued: the non-blocking read then gives -1,
        // the loop below is skipped and the thread polls again.
        const ssize_t n = ::read(notify_fd_, buffer, sizeof buffer);
        bool closed = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            closed = closed || (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
        }
        if (!closed)
            continue;
        // A lock that stays taken for a while belongs to a host in session.
        for (int attempt = 0; attempt < 200 && !on_closed_(free); ++attempt) {
            // Doubles as the pause between tries: 1 ms each, so 200 tries span about 200 ms plus
            // handler time before the watch waits for another close.
            pollfd stop{stop_fd_, POLLIN, 0};
            if (::poll(&stop, 1, 1) > 0)
                return;
        }
    }
}

}  // namespace zvsim
