// Fuzz target of the flash port's requests over the USB driver seam: a
// backend registered in-process answers every request from the input, so the
// answer checks of each request see arbitrary bytes without a device or a
// time-out.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/util/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zvbttool::zvbtdev::flashport;
    zv_fuzz::input in(data, size);
    zv_fuzz::usb_device_scope device(in);
    zvbttool::handle<flashport> port;
    try {
        port = flashport::create(L"USB", 0, 0);
    } catch (const zvbttool::exception&) {
        return 0;
    }
    zv_fuzz::byte_vector buffer(300);
    const zv_fuzz::byte_vector block(2048, 0x11);
    for (int round = 0; round < 32 && !in.empty() && port->is_open(); ++round) {
        try {
            switch (round % 7) {
            case 0:
                port->connect();
                break;
            case 1:
                port->getFlashId();
                break;
            case 2:
                port->readMemory(0x44, buffer.data(), 256, 0x1000);
                break;
            case 3:
                port->getChecksum(2, {});
                break;
            case 4:
                port->writeMemory(0x74, 0x0010, block.data(), 64);
                break;
            case 5:
                port->simple_request(3);
                break;
            case 6:
                port->writeFlashBlocks({}, block.data(), static_cast<std::uint32_t>(block.size()), 0, 100);
                break;
            }
        } catch (const zvbttool::exception&) {
            // Every refused answer is raised to the caller.
        }
    }
    return 0;
}
