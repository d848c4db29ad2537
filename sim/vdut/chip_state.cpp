/*
 * Sets the power-on contents of a simulated chip and lays out its IC version record, by default 17
 * bytes long: 14 of name, two of version control and one extra.
 */
#include "sim/vdut/chip_state.h"

#include <algorithm>
#include <cstring>

namespace zvsim::vdut {

chip_state::chip_state()
    : eeprom(0x10000, 0xFF), xmem(0x10000, 0x00), ic_version(make_ic_version("ZV8710", 0x0102, {0x01}))
{
}

std::uint32_t chip_state::gpio_levels() const
{
    return fixture_levels(*this);
}

byte_vector make_ic_version(const char* body_name, std::uint16_t version_control, const byte_vector& extra)
{
    byte_vector record(14, 0x00);
    // A name of 14 characters or more fills the field with no terminating zero, and the rest is
    // cut.
    const std::size_t n = std::min<std::size_t>(std::strlen(body_name), 14);
    std::memcpy(record.data(), body_name, n);
    record.push_back(static_cast<std::uint8_t>(version_control >> 8));
    record.push_back(static_cast<std::uint8_t>(version_control & 0xFF));
    record.insert(record.end(), extra.begin(), extra.end());
    return record;
}

}  // namespace zvsim::vdut
