// USB I/O of the flash port: finding the device and its flash-port I/O control.

#include <cerrno>

#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_link.h"
#include "zvbttool/util/exception.h"

namespace zvbttool::zvbtdev {

void flashport::openUSB() { ZV_THROW_CODE(ENOENT); }

void flashport::close_usb() {}

byte_vector flashport::ioctlUSB(const byte_vector&) { ZV_THROW_CODE(EBADF); }

}  // namespace zvbttool::zvbtdev
