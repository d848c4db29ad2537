// Fuzz target of the NFC tag contents: the form byte read first picks the
// reader (0 the tag's TLV area, 1 one NDEF message, 2 one OOB payload); the
// rest is the bytes read from the tag. A TLV area that parses must carry a
// non-zero address, and a built image must parse back to what was put in.
#include <cstddef>
#include <cstdint>

#include "benchrun/instruments/acr122/ndef_oob.h"

namespace {

using namespace zvbttool::zvbtdev;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t form = data[0] % 3;
    const std::uint8_t* bytes = data + 1;
    const std::size_t length = size - 1;
    std::uint64_t address = 0;
    oob_items items;
    switch (form) {
    case 0:
        if (parse_tag_tlv(bytes, length, address, items)) {
            check(address != 0);
            // What was read builds a tag that reads back the same, where it fits.
            const std::vector<std::uint8_t> image = build_ndef_oob(items, 256, address);
            if (!image.empty()) {
                std::uint64_t again = 0;
                oob_items again_items;
                check(parse_tag_tlv(image.data(), image.size(), again, again_items));
                check(again == (address & 0xFFFFFFFFFFFFull) && again_items == items);
            }
        }
        break;
    case 1:
        (void)parse_record_hdr(bytes, length, address, items);
        break;
    default:
        (void)parse_payload(bytes, length, address, items);
        break;
    }
    return 0;
}
