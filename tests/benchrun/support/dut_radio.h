#pragma once
// The radio of a virtual DUT as the instruments around it hear it: its
// carrier's offset follows the crystal field of RF register 0x14 and its
// power the low byte of register 0x0B; whether it sends a carrier (RF test
// mode 2) or packets (0xBA23 = 0x81 on the channel of 0xBC22, with the sync
// word at 0xB810..0xB813). Read under the chip's lock.

#include <cstdint>
#include <optional>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/controller.h"

namespace zv_test {

struct dut_radio_law {
    double centre_field = 16.0;   // the field at which the crystal is on frequency
    double hz_per_step = 3000.0;  // offset per field step, falling as the field rises
    std::uint16_t field_mask = 0x1F;
    double p0_dbm = -30.0;        // power at trim byte 0
    double db_per_step = 0.5;

    double offset_hz(std::uint16_t crystal) const { return hz_per_step * (centre_field - (crystal & field_mask)); }
    double power_dbm(std::uint16_t txpower) const { return p0_dbm + db_per_step * (txpower & 0xFF); }
};

// What the DUT sends right now.
struct dut_emission {
    bool carrier = false;           // RF test mode 2
    int carrier_channel = 0;        // its channel (MHz - 2402)
    bool packets = false;           // the golden-unit transmission
    int packet_mhz = 0;             // its channel
    std::uint32_t sync_word = 0;    // the sync word it took
    std::uint16_t crystal = 0;      // RF 0x14
    std::uint16_t txpower = 0;      // RF 0x0B
};

inline dut_emission dut_emits(zvsim::vdut::controller& dut)
{
    boost::lock_guard<boost::recursive_mutex> guard(dut.mutex());
    const zvsim::vdut::chip_state& s = dut.chip();
    dut_emission e;
    e.carrier = s.rf_test.size() >= 2 && s.rf_test[0] == 2;
    e.carrier_channel = e.carrier ? s.rf_test[1] : 0;
    e.packets = s.xmem[0xBA23] == 0x81;
    // The channel register holds MHz + 30 cut to 8 bits (0x80 for 2402).
    e.packet_mhz = static_cast<int>(s.xmem[0xBC22]) + 2402 - 0x80;
    e.sync_word = (static_cast<std::uint32_t>(s.xmem[0xB813]) << 24) | (static_cast<std::uint32_t>(s.xmem[0xB812]) << 16) |
                  (static_cast<std::uint32_t>(s.xmem[0xB811]) << 8) | s.xmem[0xB810];
    const auto reg = [&s](std::uint16_t r) {
        const auto it = s.rf_registers.find(r);
        return it == s.rf_registers.end() ? std::uint16_t{0} : it->second;
    };
    e.crystal = reg(0x14);
    e.txpower = reg(0x0B);
    return e;
}

}  // namespace zv_test
