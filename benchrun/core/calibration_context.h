#pragma once
// The working record of a site's calibration and trim algorithms: the site's
// DUT, test board and RF meter handles they drive, the error an algorithm
// leaves for its item, and the values one algorithm hands to a later one in
// the same run. One per tester; used only on its site thread.

#include <cstdint>
#include <string>

#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::benchrun {

class calibration_context {
public:
    struct trim_average {
        std::uint32_t count = 0;
        std::uint32_t sum = 0;
    };
    struct error_record {
        bool failed = false;
        int category = 0;   // 11 EEPROM read failed, 10 EEPROM write failed, 0 otherwise
        int code = 0;
        std::string text;
    };
    struct version_record {
        std::uint16_t version = 0;
        bool known = false;
    };
    struct txpower_record {
        int valid = 0;
        double rssi = 0.0;
        std::uint8_t trim_value = 0;
    };
    struct battery_sar_record {
        bool slope_valid = false;
        double sar_slope = 0.0;
        int sar_high = 0;
        int sar_low = 0;
        double volt_high = 4.2;
        double volt_low = 3.0;
        int spread_high = 0;
        int spread_low = 0;
        int max_high = 0;
        int min_high = 0;
        int max_low = 0;
        int min_low = 0;
        bool slope_quartered = false;   // sar_slope is a quarter of the measured one
    };
    struct ldo1v8_record {
        bool valid = false;
        double voltage = 0.0;
    };

    calibration_context() { reset(); }

    // Restores the pre-read, version, battery SAR and LDO 1.8 V records; the
    // trim averages, the error and the handles stay.
    void reset();

    // Adds a passing trim's value to a slot of the running averages (0..4 TX
    // power levels, 5 crystal frequency). A sum that has reached 0xFFFFFC17
    // is halved with its count instead, so it never overflows; the value is
    // then not added. Slots outside 0..5 are ignored.
    void update_trim_average(int slot, std::uint32_t value);

    // Stores the three handles (any may be empty), releasing the previous ones.
    void set_devices(handle<zvbtdev::dutbase_type> dut_handle, handle<zvbtdev::test_board_type> board_handle,
                     handle<zvbtdev::CRfIn> rf_handle);

    trim_average trim_averages[6];   // 0..4 TX power levels, 5 crystal frequency
    error_record last_error;
    version_record device_version;
    txpower_record txpower_preread;
    battery_sar_record battery_sar;
    ldo1v8_record ldo1v8_result;
    handle<zvbtdev::dutbase_type> dut;
    handle<zvbtdev::test_board_type> board;
    handle<zvbtdev::CRfIn> rf_meter;
};

// The nominal supply of a board power type (1: 4.2 V ... 5: 1.1 V), 0.0 for others.
double pmu_voltage_of_type(int power_type);

// The DUTs the board powers at 1.5 V for PMU work.
bool is_special_device_id(std::uint32_t device_key);

}  // namespace zvbttool::benchrun
