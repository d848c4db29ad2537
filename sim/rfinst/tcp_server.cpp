/*
 * Puts an instrument_core behind a TCP port on the loopback interface, with one thread that polls
 * a wake event, the listening socket and a single client. Received bytes go to the core, and the
 * deliveries it returns wait in a queue with absolute due times until the loop sends them. A new
 * connection replaces the current one and discards its queue and partial input. stop() signals the
 * wake event and joins the thread, which has to happen before the descriptors are closed.
 */
#include "sim/rfinst/tcp_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvsim::rfinst {

namespace {

using steady = std::chrono::steady_clock;

struct due_bytes {
    steady::time_point due;
    std::string bytes;
    bool close = false;
};

// send may take only part of the bytes, so it repeats until all are gone. MSG_NOSIGNAL turns a
// vanished peer into an error return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

tcp_server::tcp_server(instrument_core& c) : core(c)
{
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int one = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below finds out which.
    address.sin_port = 0;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd, 4) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(listen_fd);
        throw std::runtime_error(std::string("bind/listen: ") + std::strerror(code));
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    listen_port = ntohs(address.sin_port);
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Started last: run() uses both descriptors from its first pass.
    thread = boost::thread([this] { run(); });
}

tcp_server::~tcp_server()
{
    stop();
    ::close(listen_fd);
    ::close(wake_fd);
}

std::string tcp_server::address() const
{
    return "127.0.0.1:" + std::to_string(listen_port);
}

void tcp_server::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!thread.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    // Raises the event counter, which makes wake_fd readable and ends a poll that has no timeout.
    [[maybe_unused]] const ssize_t r = ::write(wake_fd, &one, sizeof one);
    thread.join();
}

void tcp_server::run()
{
    int client = -1;
    std::deque<due_bytes> out;
    char buffer[16384];
    for (;;) {
        pollfd p[3] = {{wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}, {client, POLLIN, 0}};
        int timeout = -1;
        if (!out.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(out.front().due - steady::now());
            // The cast cuts off fractions, so 1 is added to avoid waking early: 2.7 ms left waits
            // 3. With less than a whole millisecond left the loop polls without waiting.
            timeout = left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
        }
        const int n = ::poll(p, client >= 0 ? 3 : 2, timeout);
        if (n < 0 && errno != EINTR) {
            break;
        }
        // Looked at before the other descriptors, so a stop wins over replies still queued, which
        // are not sent.
        if (p[0].revents != 0) {
            break;
        }
        if (p[1].revents & POLLIN) {
            const int fresh = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fresh >= 0) {
                if (client >= 0) {
                    ::close(client);
                }
                client = fresh;
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Replies meant for the old client must not reach the new one.
                out.clear();
                core.reset_input();
                ++accepted;
                // p[2] still describes the old client, so poll again before reading.
                continue;
            }
        }
        if (client >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = ::recv(client, buffer, sizeof buffer, 0);
            // 0 means the peer closed; hang-ups and errors from poll also end up here through
            // recv.
            if (r <= 0) {
                if (r < 0 && errno == EINTR) {
                    continue;
                }
                ::close(client);
                client = -1;
                out.clear();
                core.reset_input();
                continue;
            }
            auto now = steady::now();
            // New replies line up behind queued ones, which keeps due times in order and the front
            // the earliest. If a reply is due in 400 ms, an undelayed one arriving now also waits
            // 400 ms.
            steady::time_point last = out.empty() ? now : std::max(now, out.back().due);
            for (const auto& d : core.receive(std::string(buffer, static_cast<std::size_t>(r)))) {
                // Delays add up: deliveries of 0 and 50 ms leave now and 50 ms from now.
                last += std::chrono::milliseconds(d.delay_ms);
                out.push_back({last, d.bytes, d.close});
            }
        }
        while (client >= 0 && !out.empty() && out.front().due <= steady::now()) {
            const due_bytes d = out.front();
            out.pop_front();
            // A close delivery ends the connection without sending its bytes, and whatever was
            // queued behind it is dropped.
            if (d.close || !send_all(client, d.bytes)) {
                ::close(client);
                client = -1;
                out.clear();
                core.reset_input();
                continue;
            }
            sent_bytes += d.bytes.size();
        }
    }
    if (client >= 0) {
        ::close(client);
    }
}

}  // namespace zvsim::rfinst
