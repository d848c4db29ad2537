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

}  // namespace zvbttool::zvbtdev
