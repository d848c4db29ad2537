#pragma once
// Power-level TX power calibration (items 2680 and 2681): each enabled power
// level PL0 to PL5 in turn is trimmed into its own power window by a binary
// search on the DUT's per-level trim (a higher step gives more power), at
// most 31 measurements a level; measured with the RF instrument (2680,
// kw6303 line) or the model 2.5 board's LE golden unit (2681).

#include <cstdint>
#include <string>

namespace zvbttool::benchrun {

// One power level to calibrate.
struct rf_level_record {
    int level = 0;      // 0 to 5
    double min = 0.0;   // PL<n>_MIN, dBm
    double max = 0.0;   // PL<n>_MAX
    std::string power_key;
    std::string step_key;
};

inline constexpr int power_levels = 6;
inline constexpr int level_cal_rounds = 31;

// A level's column: "<item><(level + 1) * 10 + offset>:PL<level><name>",
// e.g. 2680, level 0, offset 2, "TxPower" gives "268012:PL0TxPower".
std::string level_column(std::uint32_t item, int level, int offset, const char* name);

}  // namespace zvbttool::benchrun
