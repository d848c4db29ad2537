#pragma once
// The datacenter values a tester's run reads, as the station tests and the
// station engine benchmark's device plans set them: no handler, no logger,
// no EEPROM write or dump, no shielding box; and a published script.

#include <cstdint>
#include <map>
#include <string>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"

namespace zv_test {

inline void publish_test_run_settings()
{
    namespace b = zvbttool::benchrun;
    zvbttool::dc_set_size(b::DEVICE_ID, 0x12345678);
    zvbttool::dc_set_size(b::SIZE_RF_FREQ_CH_PRIMARY, 2441);
    zvbttool::dc_set_bool(b::BOOL_ENABLE_AUTO_HANDLER, false);
    zvbttool::dc_set_size(b::EEPROM_DUT_MAX_SIZE, 65536);
    zvbttool::dc_set_bool(b::EEPROM_HAS_WRITE, false);
    zvbttool::dc_set_bool(b::BOOL_ENABLE_LOGGER, false);
    zvbttool::dc_set_bool(b::BOOL_EEPROM_ENABLE_DUMP, false);
    zvbttool::dc_set_string(b::STRI_ATUO_HANDLER_TYPE, "MANUAL");
    zvbttool::dc_set_string(b::STRI_SBOX_TYPE, "NONE_SBOX");
}

// A script of the items (number and parameter text) for device 12345678 on
// the RF model (none when empty).
inline void publish_test_script(const std::map<std::uint32_t, std::string>& items, const std::string& rf_model = "2003")
{
    zvbttool::benchrun::msf_content script;
    if (!rf_model.empty())
        script.header["RFINDEVICE"] = rf_model;
    script.header["DUT"] = "12345678";
    script.items = items;
    zvbttool::benchrun::publish_msf_to_dc(script);
}

}  // namespace zv_test
