// Fuzz target of the HCI link's commands over the USB driver seam: a backend
// registered in-process answers every event read from the input, so the
// link's event parsing and each command's reply checks see arbitrary events
// without a device or a time-out.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "zvbttool/transport/devbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zvbttool::zvbtdev::devbase_type;
    zv_fuzz::input in(data, size);
    zv_fuzz::usb_device_scope device(in);
    const zvbttool::handle<devbase_type> link(new devbase_type(L"USB", 0));
    // A failed exchange closes the link; it is opened again for the next command.
    for (int round = 0; round < 64 && !in.empty(); ++round) {
        if (!link->open())
            return 0;
        zv_fuzz::byte_vector out;
        std::uint16_t value = 0;
        const zv_fuzz::byte_vector block(16, 0x5A);
        switch (round % 6) {
        case 0:
            link->readEEPROM(0x0100, 200, out, 1000);
            break;
        case 1:
            link->readXMem(0xA446, 8, out);
            break;
        case 2:
            link->readIcVersion(out);
            break;
        case 3:
            link->readRf(0x0040, value);
            break;
        case 4:
            link->writeEEPROMCheck(0x0000, static_cast<std::uint32_t>(block.size()), block.data(), true, 1000);
            break;
        case 5:
            link->pmu_spiReadBytes(0x05, out);
            break;
        }
    }
    return 0;
}
