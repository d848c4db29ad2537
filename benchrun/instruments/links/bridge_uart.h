#pragma once
// Joins two serial ports, each an hciproxy_type, and copies every complete
// HCI packet that arrives on one to the other: the MT8852 script test
// connects the tester's serial HCI port with the DUT's port through it.
//
// Threads: each direction is forwarded on the reader thread of its source
// port. forward() takes its target under the bridge's lock and writes
// outside it; with no target (the other port not open yet, or the bridge
// closed meanwhile) the bytes are dropped. A failed write closes the bridge
// from that reader thread: the ports are stopped without waiting for either
// reader (each may be waiting for the other) and kept until the next close()
// or the destructor on the owner's thread joins their readers and releases
// them. Both directions failing at once close it once.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "benchrun/instruments/links/hciproxy.h"
#include "zvbttool/base/refcount.h"

namespace zvbttool::benchrun {

class bridge_uart : public refcount {
public:
    // Time-out of one forwarded write (ms).
    static constexpr std::int64_t forward_timeout_ms = 1000;

    ~bridge_uart() override;

    // Opens both ports (serial port names) and joins them; true when both are
    // open. A name that is not a serial port fails before any open.
    virtual bool open(const std::string& first, const std::string& second);
    // Closes and drops both ports. From the owner's thread it returns once no
    // forward runs any more.
    virtual void close();
    // Drops both handles without closing them (only from the owner's thread
    // while no forward runs).
    virtual void release_ports();

    // Copies bytes received on port `index` (0 first, 1 second) to the other port.
    void forward(int index, const byte_vector& bytes);

    // Both ports are held (open, or stopped by a failed forward not yet seen).
    bool joined() const;

private:
    friend handle<bridge_uart> make_bridge_uart();
    bridge_uart();

    handle<hciproxy_type> open_port(const std::string& name, int index);

    mutable boost::mutex lock;
    handle<hciproxy_type> first_port;
    handle<hciproxy_type> second_port;
    // Ports stopped by a failed forward, released by the next close on the owner's thread.
    std::vector<handle<hciproxy_type>> retired;
};

handle<bridge_uart> make_bridge_uart();

}  // namespace zvbttool::benchrun
