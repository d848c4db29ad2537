#pragma once
// A packet transport behind the USB driver seam: a usb_backend that serves
// one device index. By default I/O control 0x220004 hands an HCI command to
// the core and 0x220008 returns the next delivery (pending until there is
// one); further codes can be served with their own handlers (a boot loader's
// request code, for example).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "sim/vdut/device_core.h"
#include "zvbttool/platform/usb_driver.h"

namespace zvsim::vdut {

inline constexpr std::uint32_t usb_ioctl_hci_command = 0x220004;
inline constexpr std::uint32_t usb_ioctl_hci_event = 0x220008;

class usb_link : public zvbttool::platform::usb_backend, public output_port {
public:
    // Serves the core on the index (registers the backend); pacing optional.
    // Create it with new into a counted handle; the registry holds a second
    // reference until shutdown().
    usb_link(device_core& core, unsigned index, std::uint32_t bytes_per_second = 0);
    ~usb_link() override;

    // Stops serving for good: removes the registration, fails every request
    // from now on and forgets the core. The owner calls it before the core goes.
    void shutdown();

    unsigned index() const noexcept { return device_index; }

    // Answers one I/O control code: input bytes in, the reply bytes (or an errno value) out.
    struct reply {
        int error = 0;
        byte_vector output;
    };
    using ioctl_handler = std::function<reply(const byte_vector& input)>;
    void set_ioctl_handler(std::uint32_t code, ioctl_handler handler);
    // Makes a code a packet input: its bytes go to the core as a packet of that indicator.
    void set_packet_code(std::uint32_t code, std::uint8_t indicator);
    // Makes a code the read of the core's deliveries.
    void set_read_code(std::uint32_t code);

    void set_line_rate(std::uint32_t bytes_per_second);

    // The device disappears: pending and later requests fail with ENODEV, opens are refused.
    void vanish();
    bool vanished() const;
    // The device is back (empty queue, registered again).
    void reopen();

    // Opens of the device so far.
    unsigned open_count() const;
    // Reads of the deliveries waiting for bytes, and all of them so far.
    std::size_t waiting_reads() const;
    std::uint64_t read_count() const;

    // usb_backend
    int open_device() override;
    void close_device() override;
    void submit(const zvbttool::handle<zvbttool::platform::usb_request>& request) override;
    void cancel(const zvbttool::handle<zvbttool::platform::usb_request>& request) override;

    // output_port
    void deliver(delivery d) override;

private:
    struct impl;
    std::unique_ptr<impl> p;
    const unsigned device_index;
};

}  // namespace zvsim::vdut
