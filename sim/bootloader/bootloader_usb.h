#pragma once
// The simulated boot loader behind the USB driver seam: serves one device
// index with the flash-port I/O control (0x22000C). Requests are answered in
// order on the backend's own thread, so a late answer stays pending while the
// host's wait runs, and the host may abandon it.

#include <memory>

#include "sim/bootloader/bootloader_core.h"
#include "zvbttool/platform/usb_driver.h"

namespace zvsim {

inline constexpr std::uint32_t usb_ioctl_flashport = 0x22000C;

class bootloader_usb {
public:
    // Registers the backend on the index; the destructor withdraws it.
    explicit bootloader_usb(bootloader_config config = {}, unsigned index = 0);
    ~bootloader_usb();
    bootloader_usb(const bootloader_usb&) = delete;
    bootloader_usb& operator=(const bootloader_usb&) = delete;

    bootloader_core& core() noexcept { return *core_; }
    unsigned index() const noexcept { return index_; }
    // Requests the backend's thread is done with: answered, failed, or
    // dropped as abandoned by the host (a late answer let go counts once it has gone).
    std::size_t served() const noexcept;

private:
    class backend;

    std::shared_ptr<bootloader_core> core_;
    unsigned index_;
    zvbttool::handle<backend> backend_;
};

}  // namespace zvsim
