#pragma once
// The two-site rig (site_rig.h) set up for radio runs: a build whose EEPROM
// layout places the radio items (3005 at 0x35, 3006 at 0x202) with a stated
// identity; each DUT's stored crystal trim 0x0010 and level 4 TX power byte
// 16, its TX power register above the crystal trim's power gate; both sites
// attached with their devices and the MT8852B published, no cable loss (the
// fixtures' laws give the powers at the instruments).

#include <cstdint>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/support/site_rig.h"

namespace zv_test {

inline constexpr std::uint32_t radio_key = 0x02908A03;

inline zvsim::vdut::chip_identity radio_identity()
{
    return zvsim::vdut::chip_identity{radio_key, "radio_test", 0x2010, 0, 0x0100, 21};
}

// The DUTs' stored trims; then the sites and instruments. False when a site or instrument did not come up.
inline bool start_radio_station(station_rig& rig)
{
    namespace br = zvbttool::benchrun;
    for (auto& dut : rig.duts) {
        boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
        auto& chip = dut->hci().chip();
        chip.eeprom[0x0202] = 0x00;   // crystal trim (item 3006) 0x0010
        chip.eeprom[0x0203] = 0x10;
        chip.eeprom[0x0035] = 16;     // TX power level 4 (item 3005)
        chip.rf_registers[0x0B] = 0x0010;   // a carrier above the power gate
    }
    if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments())
        return false;
    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 0.0);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 0.0);
    return true;
}

}  // namespace zv_test
