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
            // The bytes asked for, all of them, or none.
            zv_fuzz::require(link->readEEPROM(0x0100, 200, out, 1000) == 0 ? out.size() == 200 : out.empty());
            break;
        case 1:
            zv_fuzz::require(link->readXMem(0xA446, 8, out) == 0 ? out.size() == 8 : out.empty());
            break;
        case 2: {
            // A record of one of the known lengths, or nothing.
            const int status = link->readIcVersion(out);
            zv_fuzz::require(status == 0 ? out.size() == 16 || out.size() == 17 || out.size() == 19 || out.size() == 21
                                         : out.empty());
            break;
        }
        case 3:
            // A register is read only from a reply that succeeded.
            zv_fuzz::require(link->readRf(0x0040, value) == 0 || value == 0);
            break;
        case 4:
            // The check reads the block back itself; the device is the input,
            // so the outcome is its answer and leaves nothing more to check.
            (void)link->writeEEPROMCheck(0x0000, static_cast<std::uint32_t>(block.size()), block.data(), true, 1000);
            break;
        case 5:
            // A reply that succeeded carries at least the two register bytes.
            zv_fuzz::require(link->pmu_spiReadBytes(0x05, out) != 0 || out.size() >= 2);
            break;
        }
    }
    return 0;
}
