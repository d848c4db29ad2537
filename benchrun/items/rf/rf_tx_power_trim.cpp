/*
 * Measures TX power over a set of power-control codes once, then uses that single curve to find a
 * code for each of five target powers. The curve must first pass a floor check at one code and a
 * check for falling power; only then are targets looked up. Each code found is written to the
 * DUT's EEPROM before the next target is tried, so a failure part way leaves the earlier levels
 * written. The copy step e2p2XMem comes last, whether the loop finished or stopped early.
 */
#include "benchrun/items/rf/rf_tx_power_trim.h"

#include <vector>

#include "benchrun/core/result_columns.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "benchrun/items/rf/rf_sweeps.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"

namespace zvbttool::benchrun {

namespace {

// The strings double as keys: the set_result_value calls below repeat them, and the PWR_ ones are
// built at run time, so a renamed or renumbered column has to change in both places.
constexpr column_row trim_columns[] = {
    {kind_integer, "218000:ITEM NO"},
    {kind_integer, "218010:PARAM_FREQ"},
    {kind_real, "218011:PARAM_L0"},
    {kind_real, "218012:PARAM_L1"},
    {kind_real, "218013:PARAM_L2"},
    {kind_real, "218014:PARAM_BDRMAX"},
    {kind_real, "218015:PARAM_EDRMAX"},
    {kind_integer, "218016:PARAM_MAX_VGA"},
    {kind_real, "218017:LIMIT_LOW_THRESHOLD"},
    {kind_integer, "218021:RES_L0_VAG"},
    {kind_real, "218022:RES_L0_POWER"},
    {kind_integer, "218023:RES_L1_VAG"},
    {kind_real, "218024:RES_L1_POWER"},
    {kind_integer, "218025:RES_L2_VAG"},
    {kind_real, "218026:RES_L2_POWER"},
    {kind_integer, "218027:RES_BDRMAX_VGA"},
    {kind_real, "218028:RES_BDRMAX_POWER"},
    {kind_integer, "218029:RES_EDRMAX_VGA"},
    {kind_real, "218030:RES_EDRMAX_POWER"},
    {kind_real, "218071:PWR_0x00"},
    {kind_real, "218072:PWR_0x08"},
    {kind_real, "218073:PWR_0x10"},
    {kind_real, "218074:PWR_0x18"},
    {kind_real, "218075:PWR_0x20"},
    {kind_real, "218076:PWR_0x28"},
    {kind_real, "218077:PWR_0x30"},
    {kind_real, "218078:PWR_0x38"},
    {kind_real, "218079:PWR_0x40"},
    {kind_real, "218080:PWR_0x50"},
    {kind_real, "218081:PWR_0x60"},
    {kind_real, "218082:PWR_0x7F"},
    {kind_integer, "218099:TIME"},
    {kind_end, ""},
};

// The targets in order: {parameter, its column, code column, power column,
// summary text}; the row's index is the level write_vga_eeprom takes.
struct trim_target {
    // The name looked up in the item parameters, which differs from the column name: PARAM_BDR_L0
    // is reported under PARAM_L0.
    const char* key;
    const char* column;
    const char* code_column;
    const char* power_column;
    // Used as a run-time format string, so it must take an int and then a double. The quote marks
    // pair up across rows: the first three rows form one quoted group and the last two another.
    const char* summary;
};
// Row order ties three things together: the targets array, the level passed to write_vga_eeprom
// and the order in the summary. The loops over it count to a literal 5.
constexpr trim_target trim_targets[] = {
    {"PARAM_BDR_L0", "218011:PARAM_L0", "218021:RES_L0_VAG", "218022:RES_L0_POWER", "'L0 VGA:%d PWR:%.4f, "},
    {"PARAM_BDR_L1", "218012:PARAM_L1", "218023:RES_L1_VAG", "218024:RES_L1_POWER", "L1 VGA:%d PWR:%.4f, "},
    {"PARAM_BDR_L2", "218013:PARAM_L2", "218025:RES_L2_VAG", "218026:RES_L2_POWER", "L2 VGA:%d PWR:%.4f' "},
    {"PARAM_BDR_MAX", "218014:PARAM_BDRMAX", "218027:RES_BDRMAX_VGA", "218028:RES_BDRMAX_POWER",
     "'BDRMAX VGA:%d PWR:%.4f "},
    {"PARAM_EDR_MAX", "218015:PARAM_EDRMAX", "218029:RES_EDRMAX_VGA", "218030:RES_EDRMAX_POWER",
     "EDRMAX VGA:%d PWR:%.4f' "},
};

// EEPROM items per level; level 4 is written to both.
constexpr int level_items[][2] = {{3001, 0}, {3002, 0}, {3003, 0}, {3005, 0}, {3004, 3007}};

constexpr double allowed_fall_db = 0.3;
constexpr std::uint8_t low_power_code = 0x10;
// Stored in last_status when an item has no address, since no EEPROM call has been made that could
// supply a status.
constexpr std::int32_t eeprom_status = 3;

constexpr int code_low_power = 50;
constexpr int code_falling_curve = 52;
constexpr int code_unreachable = 0;
constexpr int code_copy = 1;

}  // namespace

// Each point is compared with its direct neighbour, not with the highest power so far, so small
// falls can add up: 5.0, 4.8, 4.6 passes, while 5.0, 4.6 fails because 4.9 is below 5.0. An empty
// curve passes.
bool power_curve_rising(const power_curve& curve)
{
    // A start value far below real powers lets the first point through without a special case.
    double previous = -99.0;
    for (const auto& [code, power] : curve) {
        (void)code;
        if (power + allowed_fall_db < previous)
            return false;
        previous = power;
    }
    return true;
}

// Walks the curve in ascending code order and stops at the first point at or above the target,
// keeping the point just before it as the lower end of the line. Both outputs are zeroed first, so
// after a false return they read 0 and 0.0, which the item still reports.
bool vga_for_power(const power_curve& curve, std::uint32_t highest_code, double target, std::uint32_t& code,
                   double& power)
{
    code = 0;
    power = 0.0;
    std::uint32_t lower_code = 0;
    double lower_power = 0.0;
    bool reached = false;
    std::uint32_t upper_code = 0;
    double upper_power = 0.0;
    for (const auto& [point, measured] : curve) {
        if (measured < target) {
            lower_code = point;
            lower_power = measured;
            continue;
        }
        upper_code = point;
        upper_power = measured;
        reached = true;
        break;
    }
    if (!reached)
        return false;
    // The first point already reaches the target: nothing to interpolate.
    if (upper_code == lower_code) {
        if (upper_code > highest_code)
            return false;
        code = upper_code;
        power = upper_power;
        return true;
    }
    // The lower power is below the target and the upper one is not, and map keys ascend, so the
    // slope is positive and the division is never by zero.
    const double slope = (upper_power - lower_power) / (static_cast<double>(upper_code) - lower_code);
    const double estimate = lower_code + (target - lower_power) / slope;
    // With 2.0 dBm at code 16, 4.0 dBm at code 24 and a target of 3.0, the slope is 0.25 and the
    // estimate 20, giving code 21 and a power of 3.25. One is added even when the estimate is a
    // whole number, so the limit is tested on the raised code.
    const auto result = static_cast<std::uint32_t>(static_cast<long long>(estimate) + 1);
    if (result > highest_code)
        return false;
    code = result;
    power = (static_cast<double>(result) - lower_code) * slope + lower_power;
    return true;
}

// Resolves all addresses before writing, so a level with two items is not left half written
// because the second has no address. A failed second write still leaves the first in place. The
// group's dut is used without a null check, so the caller must have one.
bool write_vga_eeprom(rf_type& group, int level, std::uint8_t code)
{
    if (level < 0 || level > 4)
        return false;
    std::vector<std::uint16_t> addresses;
    for (const int id : level_items[level]) {
        // Zero pads the rows of levels that have a single item.
        if (id == 0)
            continue;
        const zvbtdev::item_location where = group.dut->eeprom_item_location(id);
        if (!where.has_address()) {
            group.last_status = eeprom_status;
            return false;
        }
        addresses.push_back(where.address);
    }
    for (const std::uint16_t address : addresses)
        if (!group.note(group.dut->writeEEPROMCheck(address, 1, &code, true, eeprom_timeout_ms)))
            return false;
    return true;
}

errline_type rf_type::item_rf_tx_power_trim(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t frequency = 0;
    double targets[5] = {};
    std::uint32_t max_vga = 0;
    double low_threshold = 0.0;
    std::uint32_t algorithm = 0;
    // Each value goes to its result column as soon as it parses, so when a later parameter is
    // missing the earlier ones are already reported.
    const auto read_params = [&] {
        if (!p.decimal("PARAM_FREQ", frequency))
            return false;
        set_result_value("218010:PARAM_FREQ", format_string("%d", static_cast<int>(frequency)));
        for (std::size_t i = 0; i < 5; ++i) {
            if (!p.number(trim_targets[i].key, targets[i]))
                return false;
            set_result_value(trim_targets[i].column, format_string("%.2f", targets[i]));
        }
        if (!p.decimal("PARAM_MAX_VGA", max_vga))
            return false;
        set_result_value("218016:PARAM_MAX_VGA", format_string("%d", static_cast<int>(max_vga)));
        if (!p.number("LIMIT_LOW_THRESHOLD", low_threshold))
            return false;
        set_result_value("218017:LIMIT_LOW_THRESHOLD", format_string("%.2f", low_threshold));
        return p.decimal("ALGORITHM", algorithm);
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_tx_power_trim", trim_columns}, item, incoming, read_params))
        return *early;
    if (!rf)
        return instrument_point_failure(item);

    const item_clock clock;
    power_curve curve;
    const bool swept = measure_pch_power(*this, frequency, std::vector<std::uint8_t>(pch_codes.begin(), pch_codes.end()), curve);
    // One reading of the clock for the column and the message alike.
    const int swept_ms = clock.elapsed_ms();
    set_result_value("218099:TIME", format_string("%d", swept_ms));
    // Column numbers follow the position in the curve, not the code: the first point gets 218071,
    // the next 218072. The swept codes must therefore match the PWR_ rows of trim_columns in
    // number and order.
    int column = 218071;
    for (const auto& [code, power] : curve)
        set_result_value(format_string("%d:PWR_0x%02X", column++, static_cast<unsigned>(code)), format_string("%.2f", power));
    if (!swept)
        return failure(item);

    // Indexing a map inserts 0.0 for a missing key, which would pass for a measured 0 dBm, so the
    // sweep has to include this code.
    const double low_power = curve[low_power_code];
    if (low_power < low_threshold) {
        output_msg(format_string("'LimitPWR: %.4f' 'time:%d msec'", low_power, swept_ms));
        return errline_type(item, code_low_power, std::string());
    }
    if (!power_curve_rising(curve))
        return errline_type(item, code_falling_curve, std::string());

    // Minus one stands for no failure, because 0 is already taken by code_unreachable.
    int code = -1;
    std::string summary;
    for (int level = 0; level < 5; ++level) {
        const trim_target& target = trim_targets[level];
        std::uint32_t vga = 0;
        double power = 0.0;
        const bool found = vga_for_power(curve, max_vga, targets[level], vga, power);
        // Reported before the result is checked, so a target that cannot be reached shows as 0 and
        // 0.00 in the columns and the summary.
        set_result_value(target.code_column, format_string("%d", static_cast<int>(vga)));
        set_result_value(target.power_column, format_string("%.2f", power));
        summary += format_string(target.summary, static_cast<int>(vga), power);
        if (!found) {
            code = code_unreachable;
            break;
        }
        if (!write_vga_eeprom(*this, level, static_cast<std::uint8_t>(vga))) {
            code = code_eeprom;
            break;
        }
    }
    // Runs after a break as well, so levels written before the failure are included. A failure
    // here replaces the code set in the loop.
    if (!note(dut->e2p2XMem()))
        code = code_copy;
    const int elapsed = clock.elapsed_ms();
    // Sets TIME again, now covering the EEPROM work too; the early returns above leave the sweep
    // time in place.
    set_result_value("218099:TIME", format_string("%d", elapsed));
    output_msg(summary + format_string("'time:%d msec'", elapsed));
    if (code < 0)
        return errline_type();
    return errline_type(item, code, std::string());
}

}  // namespace zvbttool::benchrun
