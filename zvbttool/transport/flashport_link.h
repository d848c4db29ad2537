#pragma once
// The open device of a flash port: a serial port, or a USB flash-port device.
// Private to the flashport implementation files.

#include <memory>

#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/usb_driver.h"
#include "zvbttool/transport/flashport.h"

namespace zvbttool::zvbtdev {

struct flashport::link {
    platform::serial_port serial;
    platform::usb_device usb;
};

// While it lives, a close() only asks the blocked operation to abandon; the
// link is released once the operation has returned.
struct flashport::wait_scope {
    explicit wait_scope(flashport& p) : port(p)
    {
        port.waiting_ = true;
        port.quit_seen_ = false;
        port.hook_failure_ = nullptr;
    }
    ~wait_scope() { port.waiting_ = false; }
    wait_scope(const wait_scope&) = delete;
    wait_scope& operator=(const wait_scope&) = delete;

    flashport& port;
};

}  // namespace zvbttool::zvbtdev
