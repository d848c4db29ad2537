// The LAN form of the GPIB seam: one TCP connection per opened descriptor.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "zvbttool/platform/gpib.h"

namespace zvbttool::platform {

namespace {

// Carries GPIB-style calls over TCP sockets. ibdev asks a directory for the target of a board and
// primary address, connects, and files the connection in a table under a new descriptor. Calls by
// descriptor and the addressed Send and Receive look it up there, then work on the socket under
// its own mutex. A failed connect still yields a descriptor, with no socket behind it; nothing
// here reconnects it, so a new ibdev is needed. Failures come back in the returned status.
constexpr long lan_receive_limit = 16384;

gpib_status ok(long count = 0)
{
    return {gpib_cmpl, 0, count};
}

// For gpib_edvr, callers pass the errno of the failed socket call as count, so there it is not a
// number of bytes.
gpib_status error(int iberr, long count = 0)
{
    return {gpib_err, iberr, count};
}

using steady = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); -1 without a deadline.
int poll_ms_left(bool limited, steady::time_point deadline)
{
    if (!limited) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - steady::now()).count();
    if (left <= 0) {
        return 0;
    }
    // Rounds up so that a remainder under a millisecond still waits: 1500 us gives 2 ms, and 1 us
    // gives 1, not 0. The cap keeps a long wait within int.
    return static_cast<int>(std::min<long long>((left + 999) / 1000, 1 << 30));
}

// Splits "host:port" at its last colon; false when either part is missing.
bool split_host_port(const std::string& text, std::string& host, std::string& port)
{
    // The last colon is used because an IPv6 host holds colons itself; "lab:7000" gives host "lab"
    // and port "7000".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // getaddrinfo takes an IPv6 host without its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return true;
}

// A non-blocking connected socket, or -1 (errno set) when the peer cannot be
// reached within the time.
int connect_within(const std::string& target, std::uint64_t timeout_us)
{
    std::string host, port;
    if (!split_host_port(target, host, port)) {
        errno = EINVAL;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        errno = EHOSTUNREACH;
        return -1;
    }
    // Frees the address list on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(found, &::freeaddrinfo);
    const bool limited = timeout_us != 0;
    // One deadline covers all addresses tried, not one each. The name lookup above is already done
    // and does not count against it.
    const auto deadline = steady::now() + std::chrono::microseconds(timeout_us);
    int last_error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking, so connect returns at once and the poll below sets how long to wait.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            do {
                // The time left is worked out anew after each interrupting signal, so signals
                // cannot stretch the wait.
                r = ::poll(&p, 1, poll_ms_left(limited, deadline));
            } while (r < 0 && errno == EINTR);
            if (r == 1) {
                // Writable only means the attempt has ended. SO_ERROR tells whether it succeeded,
                // and its value becomes the errno kept for the caller.
                int so_error = 0;
                socklen_t len = sizeof so_error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
                r = so_error == 0 ? 0 : -1;
                errno = so_error;
            } else {
                errno = r == 0 ? ETIMEDOUT : errno;
                r = -1;
            }
        }
        if (r == 0) {
            // From here the socket blocks, each call bounded by the time-out,
            // so a reply costs one recv.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // A timeval needs its microseconds below one million: 2500000 us becomes 2 s and
            // 500000 us. All zero means no limit, which agrees with the unlimited poll above.
            timeval limit{};
            limit.tv_sec = static_cast<time_t>(timeout_us / 1000000);
            limit.tv_usec = static_cast<suseconds_t>(timeout_us % 1000000);
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            return fd;
        }
        // Saved before close, which may overwrite errno.
        last_error = errno;
        ::close(fd);
    }
    errno = last_error;
    return -1;
}

struct lan_connection {
    int board = 0;
    int primary = 0;
    int secondary = 0;
    std::uint64_t timeout_us = 0;
    // -1 means no socket: the connect failed or drop() ran. Once the connection is in the table,
    // use it only with io held.
    int fd = -1;
    std::mutex io;   // one call on the socket at a time

    ~lan_connection()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // True while the peer has not closed the connection.
    bool stands()
    {
        if (fd < 0) {
            return false;
        }
        // Peeking leaves the byte for the next Receive, and MSG_DONTWAIT keeps a quiet peer from
        // blocking the check. EAGAIN means open with nothing to read; 0 means the peer closed.
        char byte = 0;
        const ssize_t r = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

    void drop()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

class lan_gpib_library final : public gpib_library {
public:
    // A divisor of 0 is taken as 1, since ibdev divides by it.
    lan_gpib_library(gpib_lan_directory lookup, std::uint32_t divisor)
        : directory(std::move(lookup)), timeout_divisor(divisor == 0 ? 1 : divisor)
    {
    }

    gpib_status ibdev(int board, int primary, int secondary, int timeout_code, int, int,
                      int& descriptor) override
    {
        descriptor = -1;
        const std::string target = directory ? directory(board, primary) : std::string();
        if (target.empty()) {
            return error(gpib_earg);
        }
        auto c = std::make_shared<lan_connection>();
        c->board = board;
        c->primary = primary;
        c->secondary = secondary;
        // The time-out is fixed here for the connect and for later sends and receives; 3000000 us
        // with a divisor of 10 gives 300000 us.
        c->timeout_us = gpib_timeout_us(timeout_code) / timeout_divisor;
        // A peer that refuses or stays silent is no listener: ibln tells.
        c->fd = connect_within(target, c->timeout_us);
        // Taken only after the connect, so a slow peer does not hold up calls on other
        // descriptors.
        std::lock_guard<std::mutex> hold(table_lock);
        descriptor = next_descriptor++;
        connections[descriptor] = std::move(c);
        return ok();
    }

    gpib_status ibclr(int descriptor) override
    {
        auto c = find(descriptor);
        if (!c) {
            return error(gpib_earg);
        }
        std::lock_guard<std::mutex> hold(c->io);
        // Discards input that has already arrived, so the next Receive does not return a stale
        // reply. Nothing is sent to the peer.
        char drain[4096];
        while (c->fd >= 0) {
            const ssize_t r = ::recv(c->fd, drain, sizeof drain, MSG_DONTWAIT);
            if (r > 0) {
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r == 0) {
                c->drop();
            }
            break;
        }
        return ok();
    }

    gpib_status ibln(int descriptor, int, int, short& listener) override
    {
        auto c = find(descriptor);
        if (!c) {
            return error(gpib_earg);
        }
        std::lock_guard<std::mutex> hold(c->io);
        listener = c->stands() ? 1 : 0;
        return ok();
    }

    gpib_status ibonl(int descriptor, int online) override
    {
        // The shared pointer keeps the connection alive after it leaves the table. The table lock
        // is released before io is taken, so waiting for a running call does not block other
        // lookups.
        std::shared_ptr<lan_connection> c;
        {
            std::lock_guard<std::mutex> hold(table_lock);
            auto it = connections.find(descriptor);
            if (it == connections.end()) {
                return error(gpib_earg);
            }
            c = it->second;
            if (online == 0) {
                connections.erase(it);
            }
        }
        if (online == 0) {
            std::lock_guard<std::mutex> hold(c->io);
            // Calls that found the connection earlier and now wait for io will see fd at -1 and
            // return gpib_enol.
            c->drop();
        }
        return ok();
    }

    gpib_status ibwait(int descriptor, int) override
    {
        // Waits for nothing; it only checks that the descriptor is known.
        return find(descriptor) ? ok() : error(gpib_earg);
    }

    gpib_status Send(int board, std::uint16_t address, const void* bytes, long count, int) override
    {
        auto c = find(board, address);
        if (!c || count < 0) {
            return error(gpib_earg);
        }
        std::lock_guard<std::mutex> hold(c->io);
        if (c->fd < 0) {
            return error(gpib_enol);
        }
        std::string line(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
        // The line feed ends the message on the stream. It is left out of the returned count: 4
        // bytes put 5 on the wire and report 4.
        line.push_back('\n');
        std::size_t sent = 0;
        while (sent < line.size()) {
            // May take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into EPIPE instead of a SIGPIPE that could end the process.
            const ssize_t r = ::send(c->fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A time-out keeps the connection open, while other errors drop it.
                return {gpib_err | gpib_timo, gpib_eabo, static_cast<long>(std::min(sent, line.size() - 1))};
            }
            const int code = r < 0 ? errno : EPIPE;
            c->drop();
            return error(gpib_edvr, code);
        }
        return ok(count);
    }

    gpib_status Receive(int board, std::uint16_t address, void* buffer, long count, int) override
    {
        auto c = find(board, address);
        if (!c || count < 0) {
            return error(gpib_earg);
        }
        std::lock_guard<std::mutex> hold(c->io);
        if (c->fd < 0) {
            return error(gpib_enol);
        }
        // Limits one call to lan_receive_limit bytes, even when the caller's buffer is larger.
        const long limit = std::min(count, lan_receive_limit);
        for (;;) {
            const ssize_t r = ::recv(c->fd, buffer, static_cast<std::size_t>(limit), 0);
            if (r > 0) {
                // The first recv that brings data ends the call, with END set whatever its length;
                // no line feed is looked for or removed.
                return {gpib_cmpl | gpib_end, 0, static_cast<long>(r)};
            }
            if (r == 0) {
                c->drop();
                return error(gpib_edvr, ECONNRESET);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return {gpib_err | gpib_timo, gpib_eabo, 0};
            }
            const int code = errno;
            c->drop();
            return error(gpib_edvr, code);
        }
    }

private:
    std::shared_ptr<lan_connection> find(int descriptor)
    {
        std::lock_guard<std::mutex> hold(table_lock);
        auto it = connections.find(descriptor);
        return it == connections.end() ? nullptr : it->second;
    }

    // The most recent descriptor of the board at the 488.2 address.
    std::shared_ptr<lan_connection> find(int board, std::uint16_t address)
    {
        std::lock_guard<std::mutex> hold(table_lock);
        // Descriptors only grow, so walking the map backwards meets the newest first.
        for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
            const auto& c = it->second;
            // The low byte is the primary address and the high byte the secondary: 0x6014 matches
            // primary 20 and secondary 96.
            if (c->board == board && (address & 0xFF) == c->primary && (address >> 8) == c->secondary) {
                return c;
            }
        }
        return nullptr;
    }

    const gpib_lan_directory directory;
    const std::uint32_t timeout_divisor;
    // Guards connections and next_descriptor. No method holds it together with a connection's io,
    // so the two cannot deadlock.
    std::mutex table_lock;
    std::map<int, std::shared_ptr<lan_connection>> connections;
    int next_descriptor = gpib_lan_descriptor_base;
};

}  // namespace

std::unique_ptr<gpib_library> make_lan_gpib_library(gpib_lan_directory directory, std::uint32_t timeout_divisor)
{
    return std::make_unique<lan_gpib_library>(std::move(directory), timeout_divisor);
}

}  // namespace zvbttool::platform
