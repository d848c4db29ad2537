#pragma once
// A serial port with a blocking read of a short reply: its user writes a
// command and reads the answer in pieces of at most 11 bytes, each read
// waiting up to 200 ms for the reply to arrive. The shielding box and the
// UART link of the audio application-mode item use it.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "zvbttool/transport/combase.h"

namespace zvbttool {

class comsync_type : public combase_type {
public:
    // Most bytes one read returns; a read waits while fewer have arrived.
    static constexpr std::size_t read_max = 11;
    // How long a read waits for read_max bytes (ms, on tick_ms64).
    static constexpr std::uint64_t read_wait_ms = 200;

    ~comsync_type() override;

    // Copies up to read_max bytes from the front of the receive buffer into
    // out (room for read_max bytes) and removes them; waits up to
    // read_wait_ms while fewer than read_max have arrived. 0 when the port is
    // closed or nothing arrived.
    virtual std::size_t read(std::uint8_t* out);

    // The reader thread's notification: signals the data event.
    void post_notify() override;
    void on_receive();

    // Bytes received that no read has taken yet.
    std::size_t buffered() const;

private:
    friend handle<comsync_type> make_comsync_type(const std::wstring& port_name, std::uint32_t baud);
    comsync_type(const std::wstring& port_name, std::uint32_t baud);

    // Waits up to ms for the data event; true when it was signalled (and resets it).
    bool wait_data(std::uint64_t ms);

    // The data event: auto-reset, set by the reader thread.
    boost::mutex event_lock;
    boost::condition_variable event_set;
    bool signalled = false;
};

// A closed port on the name and rate.
handle<comsync_type> make_comsync_type(const std::wstring& port_name, std::uint32_t baud);

}  // namespace zvbttool
