#pragma once
// A virtual DUT: one simulated chip (controller and chip state) served on a
// pseudo-terminal or on a USB driver index. Tests and the vdut program use it;
// extensions reach the controller to add handlers, hooks and faults.

#include <cstdint>
#include <memory>
#include <string>

#include "sim/vdut/controller.h"
#include "sim/vdut/pty_link.h"
#include "sim/vdut/usb_link.h"

namespace zvsim::vdut {

class virtual_dut {
public:
    // A chip on a fresh pseudo-terminal.
    static std::unique_ptr<virtual_dut> on_pty(pty_options options = {});
    // A chip on a USB driver index.
    static std::unique_ptr<virtual_dut> on_usb(unsigned index, std::uint32_t bytes_per_second = 0);

    ~virtual_dut();
    virtual_dut(const virtual_dut&) = delete;
    virtual_dut& operator=(const virtual_dut&) = delete;

    controller& hci() noexcept { return *core; }
    // Null when the chip is not on that transport.
    pty_link* pty() noexcept { return serial.get(); }
    usb_link* usb() noexcept { return usb_dev.get(); }

    // The port name a host opens: the slave path, or "USB".
    std::wstring port_name() const;

private:
    virtual_dut();
    std::unique_ptr<controller> core;
    std::unique_ptr<pty_link> serial;
    zvbttool::handle<usb_link> usb_dev;
};

}  // namespace zvsim::vdut
