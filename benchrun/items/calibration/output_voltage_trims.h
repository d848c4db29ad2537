#pragma once
// The output voltage trims: one DUT supply output brought to a target that
// the test board measures, each by its own means of stepping it: the DUT's
// output power calibration command (output_voltage_trim, and in PWM or PFM
// form output_voltage_trim_kw6108), the LDO31_CTRL step in XMemory
// (ldo31_codec_trim) and the VDD_IO code in XMemory (vdd_io_trim). Voltages
// are in units of 0.1 mV (volts x 10000, truncated) except in vdd_io_trim.
// All run on the site's tester thread and leave their fault in last_error.

#include "benchrun/core/calibration_context.h"

namespace zvbttool::benchrun {

// The DUT's output power calibration step types of the plain and PWM trims
// (up and start, down, finish) and of the PFM trim.
inline constexpr std::uint8_t output_step_up = 1;
inline constexpr std::uint8_t output_step_down = 2;
inline constexpr std::uint8_t output_step_finish = 0;
inline constexpr std::uint8_t pfm_step_up = 9;
inline constexpr std::uint8_t pfm_step_down = 10;
inline constexpr std::uint8_t pfm_step_finish = 0x40;

// The command type that steps the output on the DUT in hand: the ROM ids
// 0x8005 and 0x800C step their output setting with 17 (up) and 18 (down);
// every other type and DUT as given.
std::uint8_t output_step_type(std::uint16_t rom, std::uint8_t type);

bool output_voltage_trim(calibration_context& ctx, int target, int& trim_value, int& voltage);
bool output_voltage_trim_kw6108(calibration_context& ctx, int target, bool pwm, bool receive, int& trim_value,
                                int& voltage);
bool ldo31_codec_trim(calibration_context& ctx, bool range_3v1, int settle_mode, int target, int& initial_value,
                      int& trimmed_voltage, int& initial_voltage, int& final_value);
bool vdd_io_trim(calibration_context& ctx, double target, int& trim_code, double& voltage);

}  // namespace zvbttool::benchrun
