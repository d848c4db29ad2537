#pragma once
// Serves an instrument_core on a TCP socket at 127.0.0.1 (a port the system
// chooses): one client at a time, one thread on poll() that reads the host's
// bytes, hands them to the core and sends each delivery when it is due.
// A new client replaces a closed one; what the old one left unread is gone.

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/thread/thread.hpp>

#include "sim/rfinst/instrument_core.h"

namespace zvsim::rfinst {

class tcp_server {
public:
    explicit tcp_server(instrument_core& core);
    ~tcp_server();
    tcp_server(const tcp_server&) = delete;
    tcp_server& operator=(const tcp_server&) = delete;

    std::uint16_t port() const noexcept { return listen_port; }
    // "127.0.0.1:<port>", the value of a [GPIB<board>] key.
    std::string address() const;
    // Clients accepted so far.
    int connections() const noexcept { return accepted; }
    // Reply bytes handed to the host's connection so far (on the loopback
    // they are in the host's receive buffer once counted).
    std::size_t bytes_sent() const noexcept { return sent_bytes; }

    void stop();

private:
    void run();

    instrument_core& core;
    int listen_fd = -1;
    int wake_fd = -1;
    std::uint16_t listen_port = 0;
    std::atomic<int> accepted{0};
    std::atomic<std::size_t> sent_bytes{0};
    boost::thread thread;
};

}  // namespace zvsim::rfinst
