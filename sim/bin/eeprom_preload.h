#pragma once
// A programmed part's EEPROM for a virtual DUT, laid out by the item
// locations of the DUT object's chip model: a byte pattern, the calibration
// flags byte (item 1001), the first device name NUL-padded over its fixed
// area (item 1002, 16 or 30 bytes), the multi-speaker option byte 0x8B and,
// with a region set, the checksum items (30010 the set, 30009 the checksum
// of the image with the set's regions blanked), and any more items' bytes.
// The station's checksum makes it: a rig program and the tests use it, the
// simulator library does not.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/eeprom_checksum.h"
#include "sim/vdut/controller.h"
#include "zvbttool/dut/dutbase.h"

namespace zvsim {

struct eeprom_preload {
    std::size_t size = 1024;
    std::uint8_t calibration = 0x00;
    std::string name{};                // empty: the name area keeps the pattern
    std::uint8_t option = 0x00;        // byte 0x8B
    std::uint16_t region_set = 0;      // 0: the checksum items keep the pattern
    std::map<int, std::vector<std::uint8_t>> items{};   // more items' bytes, at their locations
};

inline std::vector<std::uint8_t> preload_image(zvbttool::zvbtdev::dutbase_type& model, const eeprom_preload& p)
{
    std::vector<std::uint8_t> image(p.size);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const auto put = [&](int item, const std::vector<std::uint8_t>& bytes) {
        const auto at = model.eeprom_item_location(item);
        if (at.has_address() && at.address + bytes.size() <= image.size())
            std::copy(bytes.begin(), bytes.end(), image.begin() + at.address);
    };
    put(1001, {p.calibration});
    if (!p.name.empty()) {
        std::vector<std::uint8_t> area(model.eeprom_item_location(1002).length, 0);
        std::copy_n(p.name.begin(), std::min(p.name.size(), area.size()), area.begin());
        put(1002, area);
    }
    if (image.size() > 0x8B)
        image[0x8B] = p.option;
    for (const auto& [item, bytes] : p.items)
        put(item, bytes);
    if (p.region_set != 0) {
        put(30010, {static_cast<std::uint8_t>(p.region_set >> 8), static_cast<std::uint8_t>(p.region_set)});
        std::uint16_t sum = 0;
        int code = 0;
        if (zvbttool::benchrun::eeprom_image_checksum(image, p.region_set, sum, code))
            put(30009, {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)});
    }
    return image;
}

// Puts the image into the chip's EEPROM from address 0.
inline void preload_eeprom(zvsim::vdut::controller& chip, const std::vector<std::uint8_t>& image)
{
    boost::lock_guard<boost::recursive_mutex> guard(chip.mutex());
    std::copy(image.begin(), image.end(), chip.chip().eeprom.begin());
}

}  // namespace zvsim
