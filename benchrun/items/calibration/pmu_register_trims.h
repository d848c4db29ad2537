#pragma once
// The PMU register trims: a bit field of one PMU register, reached over the
// DUT's PMU SPI commands, is stepped while the test board measures the output
// it sets. pmu_trim is one primitive step (START, ADJ, FINISH) of one PMU
// mode; pmu_trim_mode trims one output to a target; buck_straddle_trim
// brackets a reference between two buck steps in PWM and then PFM mode and
// stores one of them. All run on the site's tester thread with the site's
// calibration_context and leave their fault code in its last_error.
//
// Every decision by ROM id takes the low 16 bits of the key of the DUT in the
// context, on every call: no id is kept between DUTs or sites.

#include <cstdint>

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

// The PMU modes (shared with the items).
enum pmu_mode : int {
    pmu_ldo_1v8 = 0,
    pmu_pmu_1v8 = 1,
    pmu_boost_2v8 = 2,
    pmu_ldo_3v3 = 3,
    pmu_buck_pwm = 4,
    pmu_buck_pfm = 5,
    pmu_no_mode = 6,
};

// pmu_trim's operations.
enum pmu_operation : int { pmu_op_start = 0, pmu_op_finish = 1, pmu_op_adj = 2 };

// pmu_trim's statuses besides 0 and the device statuses.
inline constexpr int pmu_clamped_high = 1;     // ADJ: field held at its largest value
inline constexpr int pmu_clamped_low = 2;      // ADJ: field held at its smallest value
inline constexpr int pmu_write_not_kept = 7;   // ADJ: the read-back differs
inline constexpr int pmu_read_failed = 8;      // ADJ: a register read failed (never a clamp)
inline constexpr int pmu_no_rom_id = 30;

// The trim of one output.
struct pmu_trim_result {
    double voltage = 0.0;   // volts
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
};

// One pass of the straddle trim, in the record's order.
struct straddle_pass {
    int value = 0;
    int eep = 0;
    double high = -1.0;        // volts
    double low = -1.0;
    double s = -1.0;           // the chosen point
    double reference = -1.0;
};
struct straddle_result {
    straddle_pass pwm;
    straddle_pass pfm;
};

// The mode's name in traces ("LDO_1V8" ... "BUCK_PFM"), "" past the table.
const char* pmu_mode_name(int mode);

// ROM id lists.
bool pmu_list_a(std::uint16_t rom);
bool pmu_list_b(std::uint16_t rom);
bool pmu_merge_list(std::uint16_t rom);
bool pmu_sensor_rom(std::uint16_t rom);

// One primitive step; see pmu_operation. ADJ moves the field by step (a
// reversed mode the other way), clamps it and answers 1 or 2 for a clamp.
int pmu_trim(calibration_context& ctx, int operation, int mode, int step, std::uint8_t& value, std::uint16_t& eep);

// Trims the mode's output: with target_upper set it ends on the first setting
// at or above target (mV), clear on the first below it. Stores the EEPROM
// value through pmuWrieep_hid.
bool pmu_trim_mode(calibration_context& ctx, int mode, int target, int upper, bool target_upper,
                   pmu_trim_result& result);

// The buck PWM then PFM straddle trim around the LDO 1.8 V result.
bool buck_straddle_trim(calibration_context& ctx, unsigned algorithm, int pwm_offset, int pfm_offset,
                        int positive_limit, int negative_limit, straddle_result& result);

// Whether every EEPROM item the mode's trim stores (pmuWrieep_hid) has a
// location on the DUT; false (code 3, traced) when one has none. A trim item
// asks once, before its first DUT or board command, so a DUT that cannot
// keep the result is neither trimmed nor retried. True without a ROM id,
// which fails the trim on its own.
bool pmu_trim_items_located(calibration_context& ctx, int mode);

// Stores a trim's EEPROM value in the mode's EEPROM item; 0 stored.
int pmuWrieep_hid(calibration_context& ctx, int mode, std::uint16_t eep);
// Powers the DUT from the mode's board supply: 1 done or nothing to do, 0 refused.
int pmuPwrCtr_hid(calibration_context& ctx, int mode);
bool read_device_version(calibration_context& ctx);
bool shutdownsensor(calibration_context& ctx);

}  // namespace zvbttool::benchrun
