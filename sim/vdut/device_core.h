#pragma once
// The transport-agnostic side of a simulated device: bytes in, deliveries out.
// The HCI controller implements it, so can any other byte-protocol simulator;
// pty_link and usb_link carry any device_core.

#include <cstddef>
#include <cstdint>

#include "sim/vdut/wire.h"

namespace zvsim::vdut {

// Where a device sends its output: implemented by the transports. Deliveries
// go out in the order they were handed over. May be called from any thread.
class output_port {
public:
    virtual ~output_port() = default;
    virtual void deliver(delivery d) = 0;
};

class device_core {
public:
    virtual ~device_core() = default;

    // The transport that carries the device's output (null detaches).
    virtual void attach(output_port* port) = 0;

    // Bytes the host wrote on a stream link (in order; packets may be split or joined).
    virtual void receive_stream(const std::uint8_t* data, std::size_t size) = 0;

    // One whole packet from a packet link (the USB driver): its kind as an H4
    // indicator, and its bytes without indicator.
    virtual void receive_packet(std::uint8_t indicator, const std::uint8_t* data, std::size_t size) = 0;

    // The host closed its end of the link and may open it again.
    virtual void host_closed() {}
};

}  // namespace zvsim::vdut
