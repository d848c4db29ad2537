/*
 * Sends back the bytes a loopback client writes. The constructor listens and fills in port before
 * it starts the thread, so a client can connect once it returns. The destructor wakes the thread
 * through an eventfd and joins it before closing the descriptors it polls.
 */
#pragma once
// A bare line echo on 127.0.0.1, the TCP floor the GPIB links are held
// against (gpib_floor.h, the engine's instrument plans).

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/thread/thread.hpp>

namespace zvbench {

// A bare line echo on 127.0.0.1: one client, one thread on poll().
class echo_server {
public:
    echo_server()
    {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd, 1);
        // Port 0 in the bind let the kernel choose a free port; getsockname reads it back.
        socklen_t n = sizeof a;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        wake = ::eventfd(0, EFD_CLOEXEC);
        thread = boost::thread([this] { run(); });
    }
    ~echo_server()
    {
        const std::uint64_t one = 1;
        // The poll has no timeout, so without this write the join could wait forever.
        [[maybe_unused]] const ssize_t r = ::write(wake, &one, sizeof one);
        thread.join();
        ::close(listen_fd);
        ::close(wake);
    }
    std::uint16_t port = 0;

private:
    void run()
    {
        int client = -1;
        char buffer[16384];
        for (;;) {
            pollfd p[3] = {{wake, POLLIN, 0}, {listen_fd, POLLIN, 0}, {client, POLLIN, 0}};
            ::poll(p, client >= 0 ? 3 : 2, -1);
            if (p[0].revents) {
                break;
            }
            if (p[1].revents & POLLIN) {
                client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                // Without this, Nagle's algorithm could hold a small reply until earlier data is
                // acknowledged.
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // p[2] was filled in before this accept, so poll again.
                continue;
            }
            if (client >= 0 && p[2].revents) {
                const ssize_t r = ::recv(client, buffer, sizeof buffer, 0);
                // 0 means the client closed; -1 lets the loop go on and accept another.
                if (r <= 0) {
                    ::close(client);
                    client = -1;
                    continue;
                }
                ::send(client, buffer, static_cast<std::size_t>(r), MSG_NOSIGNAL);
            }
        }
        if (client >= 0) {
            ::close(client);
        }
    }

    int listen_fd = -1;
    int wake = -1;
    boost::thread thread;
};

}  // namespace zvbench
