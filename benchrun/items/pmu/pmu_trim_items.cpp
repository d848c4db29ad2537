// The tester-registered PMU trim items and their frame.

#include "benchrun/items/pmu/pmu_trim_items.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "benchrun/items/calibration/output_voltage_trims.h"
#include "benchrun/items/calibration/pmu_register_trims.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Trims the PMU's LDO, boost and buck outputs and checks each against a window from the
// parameters. Two shared routines serve six items, picking title, columns and mode by item number;
// items 1150 and 1250 have their own functions because they trim PWM and PFM in one go. All of
// them fill a frame with read, measure and report steps that share locals by reference, and pass
// it to run_pmu_item. Helpers for SAR items and for turning error codes into rules stand beside
// them. The constant is an extra lower bound for item 1030 in millivolts.
constexpr int boost_floor_mv = 2750;
// Decides whether item 1250 files its PWM figures under the UP or the DOWN columns; also published
// as MIDVOLTAGE.
constexpr int middle_mv = 1870;

// ---- column tables ------------------------------------------------------------------

constexpr column_row creldo_columns[] = {
    {kind_integer, "105000:ITEM NO"},
    {kind_real, "105005:MAX"},
    {kind_real, "105010:TRIMVOLTAGE"},
    {kind_real, "105015:MIN"},
    {kind_integer, "105020:TRIMVALUE"},
    {kind_integer, "105099:TIME"},
    {kind_end, ""},
};
// A column number is the item number times 100 plus a small offset: 1100 and offset 5 give 110005.
// Items 1050 and 1100 must keep the same offsets and names, because trim_pmu_output builds the
// keys for both.
constexpr column_row buck_columns[] = {
    {kind_integer, "110000:ITEM NO"},
    {kind_real, "110005:MAX"},
    {kind_real, "110010:TRIMVOLTAGE"},
    {kind_real, "110015:MIN"},
    {kind_integer, "110020:TRIMVALUE"},
    {kind_integer, "110099:TIME"},
    {kind_end, ""},
};
// The four tables from here to item 1300 share the offsets 3 to 7 and 99. trim_pmu_ldo fills them
// by offset and name, so a change in one table has to be made in all four and in that routine.
constexpr column_row pmuldo_columns[] = {
    {kind_integer, "102500:ITEM NO"},
    {kind_real, "102503:MAX"},
    {kind_real, "102504:TRIMVOLTAGE"},
    {kind_real, "102505:MIN"},
    {kind_integer, "102506:TRIMVALUE"},
    {kind_hex8, "102507:EEPVALUE"},
    {kind_integer, "102599:TIME"},
    {kind_end, ""},
};
constexpr column_row boost_columns[] = {
    {kind_integer, "103000:ITEM NO"},
    {kind_real, "103003:MAX"},
    {kind_real, "103004:TRIMVOLTAGE"},
    {kind_real, "103005:MIN"},
    {kind_integer, "103006:TRIMVALUE"},
    {kind_hex8, "103007:EEPVALUE"},
    {kind_integer, "103099:TIME"},
    {kind_end, ""},
};
constexpr column_row coreldo_columns[] = {
    {kind_integer, "120000:ITEM NO"},
    {kind_real, "120003:MAX"},
    {kind_real, "120004:TRIMVOLTAGE"},
    {kind_real, "120005:MIN"},
    {kind_integer, "120006:TRIMVALUE"},
    {kind_hex8, "120007:EEPVALUE"},
    {kind_integer, "120099:TIME"},
    {kind_end, ""},
};
constexpr column_row hvldo_columns[] = {
    {kind_integer, "130000:ITEM NO"},
    {kind_real, "130003:MAX"},
    {kind_real, "130004:TRIMVOLTAGE"},
    {kind_real, "130005:MIN"},
    {kind_integer, "130006:TRIMVALUE"},
    {kind_hex8, "130007:EEPVALUE"},
    {kind_integer, "130099:TIME"},
    {kind_end, ""},
};
// The PWM figures take offsets 5 to 20 and the PFM figures 25 to 40. The limits named HV in the
// parameters appear as PWM here, those named LV as PFM.
constexpr column_row kw6108_columns[] = {
    {kind_integer, "115000:ITEM NO"},
    {kind_real, "115005:PWMMAX"},
    {kind_real, "115010:PWMTRIMVOL"},
    {kind_real, "115015:PWMMIN"},
    {kind_integer, "115020:PWMTRIMVALUE"},
    {kind_real, "115025:PFMMAX"},
    {kind_real, "115030:PFMTRIMVOL"},
    {kind_real, "115035:PFMMIN"},
    {kind_integer, "115040:PFMTRIMVALUE"},
    {kind_integer, "115099:TIME"},
    {kind_end, ""},
};
// Used when ALGORITHM is 0: one window and one voltage for each of PWM and PFM.
constexpr column_row kw6105_layout_a[] = {
    {kind_integer, "125000:ITEM NO"},
    {kind_integer, "125005:ALGORITHM"},
    {kind_real, "125010:MAX"},
    {kind_real, "125015:PWMVOLTAGE"},
    {kind_real, "125020:PFMVOLTAGE"},
    {kind_real, "125025:MIN"},
    {kind_integer, "125030:PWMVALUE"},
    {kind_hex8, "125035:PWMEEP"},
    {kind_integer, "125040:PFMVALUE"},
    {kind_hex8, "125045:PFMEEP"},
    {kind_integer, "125099:TIME"},
    {kind_end, ""},
};
// Used for any other ALGORITHM. It reuses numbers of the first layout under new names, 125010
// being MAX there and PWMREFVOLTAGE here, so only one of the two may be declared for a run.
constexpr column_row kw6105_layout_b[] = {
    {kind_integer, "125000:ITEM NO"},
    {kind_integer, "125005:ALGORITHM"},
    {kind_real, "125010:PWMREFVOLTAGE"},
    {kind_real, "125015:PWMUPHVOLTAGE"},
    {kind_real, "125020:PWMUPLVOLTAGE"},
    {kind_integer, "125025:MIDVOLTAGE"},
    {kind_real, "125030:PWMDOWNHVOLTAGE"},
    {kind_real, "125035:PWMDOWNLVOLTAGE"},
    {kind_real, "125040:PWMSVOLTAGE"},
    {kind_integer, "125045:PWMVALUE"},
    {kind_hex8, "125050:PWMEEP"},
    {kind_real, "125055:PFMREFVOLTAGE"},
    {kind_real, "125060:PFMHVOLTAGE"},
    {kind_real, "125065:PFMLVOLTAGE"},
    {kind_real, "125070:PFMSVOLTAGE"},
    {kind_integer, "125075:PFMVALUE"},
    {kind_hex8, "125080:PFMEEP"},
    {kind_integer, "125099:TIME"},
    {kind_end, ""},
};

// The items of the two shared routines: item, title, columns.
struct item_row {
    // The key find_item searches for. The title holds a %d for the site, and the columns point to
    // a table that ends with a kind_end row.
    std::uint32_t item;
    const char* title;
    const column_row* columns;
};
// Items 1150 and 1250 are absent, as their own functions set title and columns.
constexpr item_row trim_item_rows[] = {
    {1025, "[site%d][INFO] pmu pmuldo(1025)", pmuldo_columns},
    {1030, "[site%d][INFO] item_pmu_boost (1030)", boost_columns},
    {1050, "[site%d][INFO] item_pmu_creldo(1050)", creldo_columns},
    {1100, "[site%d][INFO] item_pmu_buck(1100)", buck_columns},
    {1200, "[site%d][INFO] pmu coreldo for kw6105(1200)", coreldo_columns},
    {1300, "[site%d][INFO] pmu hvldo(1300)", hvldo_columns},
};

// Item number to PMU mode, searched in this order.
struct mode_of_item {
    std::uint32_t item;
    int mode;
};
// Items 1050 and 1100 have no entry and so get pmu_no_mode; their routine does not work by mode.
constexpr mode_of_item item_modes[] = {
    {1025, pmu_pmu_1v8},
    {1200, pmu_ldo_1v8},
    {1300, pmu_ldo_3v3},
    {1030, pmu_boost_2v8},
};

// ROM ids whose LDO trims aim at MAX and end below it.
constexpr std::uint16_t max_target_roms[] = {0xA00F, 0xA010, 0xA012, 0xA013, 0xA014, 0xA01B, 0xA01D, 0xA01F, 0xA021};

// Returns null for an item outside the table. Both callers still build a frame then and let its
// read step refuse the item.
const item_row* find_item(std::uint32_t item)
{
    for (const item_row& row : trim_item_rows)
        if (row.item == item)
            return &row;
    return nullptr;
}


// Cuts toward zero, so 1.8759 V at scale 1000 gives 1875. The product must fit an int; for
// parameters read_volts makes sure of that when it is called with the same scale.
int scaled(double volts, double scale) { return static_cast<int>(volts * scale); }

// Both bounds belong to the window; if low is above high nothing passes.
bool within(int value, int low, int high) { return value >= low && value <= high; }

// The unsigned counterpart of within; a negative reading converted for it turns into a very large
// number.
bool inside(std::uint32_t value, std::uint32_t low, std::uint32_t high) { return value >= low && value <= high; }

// The slope as the limits read it: cut toward zero to a whole number and
// compared as an unsigned number, both bounds included. A negative slope,
// one beyond 32 bits or no number at all is outside any window.
bool slope_inside(double slope, std::uint32_t low, std::uint32_t high)
{
    // Two to the power of 32, the first value that no longer fits. It is tested before the cast,
    // since converting a double outside the target's range is undefined in C++.
    constexpr double beyond_32_bits = 4294967296.0;
    if (!std::isfinite(slope) || slope < 0.0 || slope >= beyond_32_bits)
        return false;
    // The cut widens the top of the window slightly: with limits 10 and 12, a slope of 12.9 is
    // read as 12 and passes, while 13.0 fails.
    return inside(static_cast<std::uint32_t>(slope), low, high);
}

}  // namespace

// Reads the limits of a SAR item and publishes them through the given setter, so it needs no
// tester. It returns false before setting a single column if a required parameter is missing. The
// caller should give limits usable starting values, because the three optional ones may not be
// supplied.
bool read_sar_item_limits(item_params& params, std::uint32_t item, const column_setter& set, std::uint32_t& retry,
                          sar_item_limits& limits)
{
    const zvparser& v = params.values();
    std::uint32_t algorithm = 0;
    // Each limit goes by one of two names, and the older or newer spelling may be mixed freely
    // within a parameter text.
    if (!read_either(v, "MIN42", "MINHV", limits.min_hv) || !read_either(v, "MAX42", "MAXHV", limits.max_hv) ||
        !read_either(v, "MIN30", "MINLV", limits.min_lv) || !read_either(v, "MAX30", "MAXLV", limits.max_lv) ||
        !params.decimal("AVETIMES", limits.readings) || !params.decimal("RETRY", retry) ||
        !params.decimal("ALGORITHM", algorithm))
        return false;
    (void)v.get_ulong("SLOPEMAX", limits.slope_max, 10);
    (void)v.get_ulong("SLOPEMIN", limits.slope_min, 10);
    (void)v.get_ulong("SARDELTA", limits.spread, 10);
    // Formats the limits as unsigned, the type in which they are later compared.
    const auto decimal = [](std::uint32_t value) { return format_string("%u", static_cast<unsigned>(value)); };
    set(numbered_column_key(item, 3, "MAXHV"), decimal(limits.max_hv));
    set(numbered_column_key(item, 8, "MINHV"), decimal(limits.min_hv));
    set(numbered_column_key(item, 13, "MAXLV"), decimal(limits.max_lv));
    set(numbered_column_key(item, 18, "MINLV"), decimal(limits.min_lv));
    set(numbered_column_key(item, 23, "SARDELTA"), decimal(limits.spread));
    set(numbered_column_key(item, 24, "SLOPEMAX"), decimal(limits.slope_max));
    set(numbered_column_key(item, 26, "SLOPEMIN"), decimal(limits.slope_min));
    return true;
}

// Publishes a SAR item's figures first and judges afterwards, so a failing DUT still shows what
// was measured. The verdict runs from the failed measurement through the two SAR windows to the
// slope, and the first that applies is returned.
errline_type report_sar_item(std::uint32_t item, const column_setter& set,
                             const std::function<void(const std::string&)>& post, const sar_item_limits& limits,
                             const battery_sar_outputs& out, bool succeeded, int failure_code, int elapsed_ms)
{
    const auto number = [](int value) { return format_string("%d", value); };
    set(numbered_column_key(item, 4, "TRIMHV"), number(out.sar_high));
    set(numbered_column_key(item, 5, "HMAX"), number(out.max_high));
    set(numbered_column_key(item, 6, "HMIN"), number(out.min_high));
    set(numbered_column_key(item, 7, "DELTAHV"), number(out.spread_high));
    set(numbered_column_key(item, 14, "TRIMLV"), number(out.sar_low));
    set(numbered_column_key(item, 15, "LMAX"), number(out.max_low));
    set(numbered_column_key(item, 16, "LMIN"), number(out.min_low));
    set(numbered_column_key(item, 17, "DELTALV"), number(out.spread_low));
    set(numbered_column_key(item, 25, "SLOPERES"), format_string("%.4f", out.slope));
    set(numbered_column_key(item, 99, "TIME"), number(elapsed_ms));
    post(format_string("'Max:%d (M:%d,m:%d,D:%d), Min:%d (M:%d,m:%d,D:%d)' 'Slope:%.4f, time:%d msec'", out.sar_high,
                       out.max_high, out.min_high, out.spread_high, out.sar_low, out.max_low, out.min_low,
                       out.spread_low, out.slope, elapsed_ms));
    // Uses the code passed in and not the tester's last error, which keeps this function
    // independent of the calibration state.
    if (!succeeded)
        return errline_type(item, absolute_rule(failure_code), "");
    // A negative SAR value becomes huge when cast, -1 turning into 4294967295, so it fails against
    // any ordinary upper limit without a test of its own.
    if (!inside(static_cast<std::uint32_t>(out.sar_high), limits.min_hv, limits.max_hv) ||
        !inside(static_cast<std::uint32_t>(out.sar_low), limits.min_lv, limits.max_lv))
        return errline_type(item, 0, "");
    // Rule 51 sets a bad slope apart from a bad SAR value, which gives 0. It is seen only when
    // both SAR values are within their limits.
    if (!slope_inside(out.slope, limits.slope_min, limits.slope_max))
        return errline_type(item, 51, "");
    return errline_type();
}

// ---- the frame -------------------------------------------------------------------------

bool read_volts(item_params& params, const char* key, double& out, double scale)
{
    // Parsed into a local first, so the caller's variable changes only when the value is accepted.
    double value = 0.0;
    if (!params.number(key, value))
        return false;
    // Bounds the scaled value, not the volts, so the scale must be the one used for the later
    // conversion. 300000 is refused at scale 10000, where it makes 3000000000, but accepted at
    // scale 1000.
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // The finite test is needed on its own: a value that is not a number would compare false with
    // the limit and slip through.
    if (!std::isfinite(value) || std::fabs(value * scale) > limit)
        return false;
    out = value;
    return true;
}

bool read_either(const zvparser& values, const char* first, const char* second, std::uint32_t& out)
{
    // The first name wins when both are present; the second is tried only if the first cannot be
    // read.
    return values.get_ulong(first, out, 10) || values.get_ulong(second, out, 10);
}

// Calibration errors may be negative while rules are given as positive numbers: -7 and 7 both
// become rule 7.
int absolute_rule(int code) { return std::abs(code); }

// The coarser mapping, used by items 1050, 1100 and 1150. The sign matters here: 2 gives rule 0
// but -2 gives rule 2. Codes not listed fall together into rule 1, so -7 gives 1 where
// absolute_rule would give 7.
int mapped_rule(int code)
{
    if (code == 0 || code == 1 || code == 2)
        return 0;
    if (code == 99)
        return 99;
    if (code == -2)
        return 2;
    return 1;
}

// Gives pmu_no_mode for an item without an entry, which trim_pmu_ldo treats as a reason to refuse
// the item.
int pmu_item_trim_mode(std::uint32_t item)
{
    for (const mode_of_item& row : item_modes)
        if (row.item == item)
            return row.mode;
    return pmu_no_mode;
}

// ---- items 1050 and 1100 ------------------------------------------------------------------

errline_type trim_pmu_output(tester& owner, std::uint32_t item, const std::string& text,
                             const errline_type& incoming)
{
    // May be null for an item not in the table, so each use before the read step tests it.
    const item_row* row = find_item(item);
    double max = 0.0;
    double min = 0.0;
    int trim_value = 0;
    // In tenths of a millivolt, like the limits after scaling.
    int voltage = 0;
    // Tells a trim that worked but ended outside the window from a trim that failed; the two are
    // reported differently.
    bool window_failed = false;
    pmu_item_frame frame;
    frame.title = row != nullptr ? row->title : "[site%d][INFO] trim_pmu_output";
    frame.columns = row != nullptr ? row->columns : nullptr;
    frame.read = [&](item_params& p) {
        std::uint32_t algorithm = 0;
        // The unknown item is tested first, so nothing is parsed or published for it.
        if (row == nullptr || !read_volts(p, "MAX", max, 10000.0) || !read_volts(p, "MIN", min, 10000.0) ||
            !p.decimal("RETRY", frame.retry) || !p.decimal("ALGORITHM", algorithm))
            return false;
        owner.set_result_value(numbered_column_key(item, 5, "MAX"), format_string("%.4f", max));
        owner.set_result_value(numbered_column_key(item, 15, "MIN"), format_string("%.4f", min));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(owner);
        // The limits are converted here and not when the frame is built, because they are still
        // 0.0 until read has run.
        const int low = scaled(min, 10000.0);
        const int high = scaled(max, 10000.0);
        return run_tries(&owner, retry, [&] {
            if (!output_voltage_trim(ctx, low, trim_value, voltage))
                return false;
            // A window miss still returns true, so it is not repeated; only a failed trim asks for
            // another try. The trim aims at the lower limit and does not know the upper one.
            window_failed = !within(voltage, low, high);
            return true;
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        owner.set_result_value(numbered_column_key(item, 10, "TRIMVOLTAGE"), format_string("%.4f", voltage / 10000.0));
        owner.set_result_value(numbered_column_key(item, 20, "TRIMVALUE"), format_string("%d", trim_value));
        owner.set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        owner.output_msg(format_string("'trim vol:%.4f, eep val:%d, time:%d msec'", voltage / 10000.0, trim_value,
                                       elapsed));
        // Checked together with success, because after a failed trim the flag could stem from
        // nothing measured in that try.
        if (succeeded && window_failed)
            return errline_type(item, 0, "buck_trim : limit");
        if (succeeded)
            return errline_type();
        return errline_type(item, mapped_rule(owner.calibration.last_error.code), "");
    };
    return run_pmu_item(owner, item, text, incoming, frame);
}

// ---- items 1025, 1030, 1200, 1300 ---------------------------------------------------------

errline_type trim_pmu_ldo(tester& owner, std::uint32_t item, const errline_type& incoming)
{
    const item_row* row = find_item(item);
    // Looked up once and captured, so read can refuse an item without a mode before measure uses
    // it.
    const int mode = pmu_item_trim_mode(item);
    double max = 0.0;
    double min = 0.0;
    pmu_trim_result result;
    pmu_item_frame frame;
    frame.title = row != nullptr ? row->title : "[site%d][INFO] trim_pmu_ldo";
    frame.columns = row != nullptr ? row->columns : nullptr;
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        // Millivolt scale, matching the conversions in measure and report. The table checks stand
        // at the end of the condition, so an unknown item is refused even when its parameters are
        // complete.
        if (!read_volts(p, "MIN", min, 1000.0) || !read_volts(p, "MAX", max, 1000.0) ||
            !p.decimal("RETRY", frame.retry) || mode == pmu_no_mode || row == nullptr)
            return false;
        owner.set_result_value(numbered_column_key(item, 3, "MAX"), format_string("%.4f", max));
        owner.set_result_value(numbered_column_key(item, 5, "MIN"), format_string("%.4f", min));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(owner);
        // Falls back to 0 without a DUT. That is only traced: 0 is not in the list of ROM ids, so
        // the trim then aims at MIN.
        const std::uint16_t rom = ctx.dut ? ctx.dut->rom_id() : 0;
        if (rom == 0)
            get_trace_printer()("[ERROR] Get FW Version Failed");
        const int hi = scaled(max, 1000.0);
        const int lo = scaled(min, 1000.0);
        const bool aim_max = std::find(std::begin(max_target_roms), std::end(max_target_roms), rom) !=
                             std::end(max_target_roms);
        // Tested once, ahead of the tries. If it fails the measurement ends here and no trim is
        // attempted.
        if (!pmu_trim_items_located(ctx, mode))
            return false;
        // The target and the last flag change together. With MIN 1.75 and MAX 1.875 V, ROM 0xA010
        // passes 1875, 1875 and false, while a ROM outside the list passes 1750, 1875 and true.
        return run_tries(&owner, retry,
                         [&] { return pmu_trim_mode(ctx, mode, aim_max ? hi : lo, hi, !aim_max, result); });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        owner.set_result_value(numbered_column_key(item, 4, "TRIMVOLTAGE"), format_string("%.4f", result.voltage));
        owner.set_result_value(numbered_column_key(item, 6, "TRIMVALUE"), format_string("%d", result.value));
        owner.set_result_value(numbered_column_key(item, 7, "EEPVALUE"), format_string("%02X", result.eep));
        owner.set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        owner.output_msg(format_string("'trim vol:%.2f, eep val:%d' ", result.voltage, result.eep) +
                         format_string("'MAX vol:%.2f, MIN vol:%.2f' ", max, min) +
                         format_string("'time:%d msec'", elapsed));
        // The trace keeps the signed error code, while the returned rule has lost its sign.
        if (!succeeded) {
            const int code = owner.calibration.last_error.code;
            get_trace_printer()("[ERROR] trim pmu(id:%04d) failed (errcode:%d)", static_cast<int>(item), code);
            return errline_type(item, absolute_rule(code), "");
        }
        const int hi = scaled(max, 1000.0);
        const int lo = scaled(min, 1000.0);
        const int v = scaled(result.voltage, 1000.0);
        // Compared in whole millivolts with both limits allowed, on the same scale the trim was
        // given.
        if (v > hi || v < lo) {
            get_trace_printer()("[ERROR] HiLimit:%d / current:%d / LoLimit:%d", hi, v, lo);
            return errline_type(item, 0, "");
        }
        // The boost must also clear a fixed floor, whatever MIN says: with MIN at 2.5 V, a result
        // of 2.625 V is inside the window but fails, as 2625 is below 2750.
        if (item == 1030 && v < boost_floor_mv) {
            get_trace_printer()("[ERROR] PMU_BOOST voltage too low : %d", v);
            return errline_type(item, 0, "");
        }
        return errline_type();
    };
    return run_pmu_item(owner, item, "", incoming, frame);
}

// ---- item 1150 -------------------------------------------------------------------------------

errline_type tester::item_pmu_buck_kw6108(std::uint32_t item, const std::string& params,
                                          const errline_type& incoming)
{
    double max_hv = 0.0;
    double min_hv = 0.0;
    double max_lv = 0.0;
    double min_lv = 0.0;
    // The values and voltages start at 0 and are cleared for each try, so what report shows
    // belongs to the latest one.
    int pwm_value = 0;
    int pwm_voltage = 0;
    int pfm_value = 0;
    int pfm_voltage = 0;
    // Two flags, because report judges each pass by its own and the combined answer could not say
    // which one failed.
    bool pwm_ok = false;
    bool pfm_ok = false;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_buck_kw6108(1150)";
    frame.columns = kw6108_columns;
    frame.read = [&](item_params& p) {
        // Reads one limit and publishes it under the given name and offset. The calls are chained
        // with &&, so the first bad limit stops the rest and the columns show how far it came.
        const auto limit = [&](const char* key, double& out, const char* name, int number) {
            if (!read_volts(p, key, out, 10000.0))
                return false;
            set_result_value(numbered_column_key(item, number, name), format_string("%.4f", out));
            return true;
        };
        std::uint32_t algorithm = 0;
        return limit("MAXHV", max_hv, "PWMMAX", 5) && limit("MINHV", min_hv, "PWMMIN", 15) &&
               limit("MAXLV", max_lv, "PFMMAX", 25) && limit("MINLV", min_lv, "PFMMIN", 35) &&
               p.decimal("RETRY", frame.retry) && p.decimal("ALGORITHM", algorithm);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        // The result is stored and not returned at once, so the PFM pass runs even after a failed
        // PWM pass and its figures are reported too.
        pwm_ok = run_tries(this, retry, [&] {
            pwm_value = 0;
            pwm_voltage = 0;
            // Aims at the lower PWM limit; the upper one is checked in report. The two flags are
            // true for PWM and false for PFM, and have to be switched together with the output
            // variables.
            return output_voltage_trim_kw6108(ctx, scaled(min_hv, 10000.0), true, true, pwm_value, pwm_voltage);
        });
        // Gets the full number of tries again, whatever the PWM pass used up.
        pfm_ok = run_tries(this, retry, [&] {
            pfm_value = 0;
            pfm_voltage = 0;
            return output_voltage_trim_kw6108(ctx, scaled(min_lv, 10000.0), false, false, pfm_value, pfm_voltage);
        });
        return pwm_ok && pfm_ok;
    };
    frame.report = [&](bool, int elapsed) {
        set_result_value("115010:PWMTRIMVOL", format_string("%.4f", pwm_voltage / 10000.0));
        set_result_value("115030:PFMTRIMVOL", format_string("%.4f", pfm_voltage / 10000.0));
        set_result_value("115020:PWMTRIMVALUE", format_string("%d", pwm_value));
        set_result_value("115040:PFMTRIMVALUE", format_string("%d", pfm_value));
        set_result_value("115099:TIME", format_string("%d", elapsed));
        output_msg(format_string("'[PWM] max:%.4fV, trim vol:%.4fV, min:%.4fV, eep val:%d'", max_hv,
                                 pwm_voltage / 10000.0, min_hv, pwm_value) +
                   format_string(" '[PFM] max:%.4fV, trim vol:%.4fV, min:%.4fV, eep val:%d'", max_lv,
                                 pfm_voltage / 10000.0, min_lv, pfm_value) +
                   format_string(" 'time:%d msec'", elapsed));
        // Each window is judged when its own pass worked, even if the other failed. A PWM voltage
        // out of its window therefore gives rule 0 although the PFM trim may have failed as well.
        if (pwm_ok && !within(pwm_voltage, scaled(min_hv, 10000.0), scaled(max_hv, 10000.0)))
            return errline_type(item, 0, "item_pmu_buck_kw6108 : pwm limit");
        if (pfm_ok && !within(pfm_voltage, scaled(min_lv, 10000.0), scaled(max_lv, 10000.0)))
            return errline_type(item, 0, "item_pmu_buck_kw6108 : pfm limit");
        if (pwm_ok && pfm_ok)
            return errline_type();
        // Reached only when at least one pass failed and no completed pass missed its window.
        return errline_type(item, mapped_rule(calibration.last_error.code), "");
    };
    return run_pmu_item(*this, item, params, incoming, frame);
}

// ---- item 1250 -------------------------------------------------------------------------------

void declare_buck_kw6105_columns(tester& owner, std::uint32_t item, std::uint32_t algorithm)
{
    // The layout depends on a parameter, so this is called from the read step once ALGORITHM is
    // known. The columns are declared before the two values are set, as the names exist only in
    // the chosen layout.
    owner.declare_result_columns(algorithm == 0 ? kw6105_layout_a : kw6105_layout_b);
    owner.set_result_value("125000:ITEM NO", format_string("%u", static_cast<unsigned>(item)));
    owner.set_result_value("125005:ALGORITHM", format_string("%u", static_cast<unsigned>(algorithm)));
}

errline_type tester::item_pmu_buck_kw6105(std::uint32_t item, const std::string& params,
                                          const errline_type& incoming)
{
    (void)params;
    // Starts at 1, so the second layout applies unless parsing puts another value here.
    std::uint32_t algorithm = 1;
    double min = 0.0;
    double max = 0.0;
    pmu_trim_result pwm;
    pmu_trim_result pfm;
    // Filled only when ALGORITHM is not 0, while pwm and pfm above are filled only when it is.
    straddle_result straddle;
    // Set by the last try alone; tells a missed window from an error in the trim.
    bool window_failed = false;
    pmu_item_frame frame;
    frame.title = "[site%d][INFO] item_pmu_buck_kw6105(1250)";
    frame.text_by_number = true;
    frame.read = [&](item_params& p) {
        // The answer is kept and tested after the columns are declared, so an item without
        // ALGORITHM still gets a layout and its item number.
        const bool have_algorithm = p.decimal("ALGORITHM", algorithm);
        declare_buck_kw6105_columns(*this, item, algorithm);
        if (!have_algorithm)
            return false;
        // Only this algorithm takes a window from the parameters. For the others MIN and MAX may
        // be missing, and min and max stay 0.0 unused.
        if (algorithm == 0) {
            std::uint32_t positive = 0;
            std::uint32_t negative = 0;
            double pwm_offset = 0.0;
            double pfm_offset = 0.0;
            if (!read_volts(p, "MIN", min, 1000.0))
                return false;
            set_result_value("125025:MIN", format_string("%.4f", min));
            if (!read_volts(p, "MAX", max, 1000.0))
                return false;
            set_result_value("125010:MAX", format_string("%.4f", max));
            // All four must be present and readable, but they stay local to this step and do not
            // influence the trim.
            if (!p.decimal("POSLIM", positive) || !p.decimal("NEGLIM", negative) ||
                !p.number("PWMOFFSET", pwm_offset) || !p.number("PFMOFFSET", pfm_offset))
                return false;
        }
        return p.decimal("RETRY", frame.retry);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        const int lo = scaled(min, 1000.0);
        const int hi = scaled(max, 1000.0);
        // Both modes are tested before the first try, so a PWM trim is not started when the PFM
        // one could not follow.
        if (!pmu_trim_items_located(ctx, pmu_buck_pwm) || !pmu_trim_items_located(ctx, pmu_buck_pfm))
            return false;
        return run_tries(this, retry, [&] {
            // Cleared in each try; otherwise a window miss in the first and an error in the second
            // would be reported as a window miss.
            window_failed = false;
            // The straddle trim replaces both passes and the window check, so window_failed stays
            // false for it.
            if (algorithm != 0)
                return buck_straddle_trim(ctx, algorithm, 0, 50, 30, 40, straddle);
            (void)pmu_trim_mode(ctx, pmu_buck_pwm, lo, hi, true, pwm);
            // The PWM figures are published inside the try, before the PFM pass starts, so they
            // are in the results even if that pass fails. A later try overwrites them.
            set_result_value("125015:PWMVOLTAGE", format_string("%.4f", pwm.voltage));
            set_result_value("125030:PWMVALUE", format_string("%d", pwm.value));
            set_result_value("125035:PWMEEP", format_string("%X", pwm.eep));
            const bool pfm_done = pmu_trim_mode(ctx, pmu_buck_pfm, lo, hi, true, pfm);
            set_result_value("125020:PFMVOLTAGE", format_string("%.4f", pfm.voltage));
            set_result_value("125040:PFMVALUE", format_string("%d", pfm.value));
            set_result_value("125045:PFMEEP", format_string("%X", pfm.eep));
            if (!pfm_done)
                return false;
            const int pwm_mv = scaled(pwm.voltage, 1000.0);
            const int pfm_mv = scaled(pfm.voltage, 1000.0);
            // Both voltages must lie in the one window, limits included. The PWM pass is judged
            // here by its voltage, since its return value was set aside.
            if (within(pwm_mv, lo, hi) && within(pfm_mv, lo, hi))
                return true;
            get_trace_printer()("[ERROR] Hi_Limit:%d / pfm:%d / pwm:%d / Lo_Limit:%d", hi, pfm_mv, pwm_mv, lo);
            // Returning false asks for another try after a missed window, unlike trim_pmu_output,
            // which accepts the miss and only reports it. The flag then preserves the reason for
            // report.
            window_failed = true;
            return false;
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        if (algorithm != 0) {
            // Strictly above the middle: 1.875 V gives 1875 and uses the UP columns, while exactly
            // 1870 mV uses the DOWN ones.
            const bool above = scaled(straddle.pwm.reference, 1000.0) > middle_mv;
            const auto volts = [](double v) { return format_string("%.4f", v); };
            set_result_value("125010:PWMREFVOLTAGE", volts(straddle.pwm.reference));
            // The side not used gets 0.0, so that all four columns hold a value whichever way the
            // reference lies.
            set_result_value("125015:PWMUPHVOLTAGE", volts(above ? straddle.pwm.high : 0.0));
            set_result_value("125020:PWMUPLVOLTAGE", volts(above ? straddle.pwm.low : 0.0));
            set_result_value("125025:MIDVOLTAGE", format_string("%d", middle_mv));
            set_result_value("125030:PWMDOWNHVOLTAGE", volts(above ? 0.0 : straddle.pwm.high));
            set_result_value("125035:PWMDOWNLVOLTAGE", volts(above ? 0.0 : straddle.pwm.low));
            set_result_value("125040:PWMSVOLTAGE", volts(straddle.pwm.s));
            set_result_value("125045:PWMVALUE", format_string("%d", straddle.pwm.value));
            set_result_value("125050:PWMEEP", format_string("%X", straddle.pwm.eep));
            set_result_value("125055:PFMREFVOLTAGE", volts(straddle.pfm.reference));
            // PFM has a single pair of columns, so its figures are not split by the middle
            // voltage.
            set_result_value("125060:PFMHVOLTAGE", volts(straddle.pfm.high));
            set_result_value("125065:PFMLVOLTAGE", volts(straddle.pfm.low));
            set_result_value("125070:PFMSVOLTAGE", volts(straddle.pfm.s));
            set_result_value("125075:PFMVALUE", format_string("%d", straddle.pfm.value));
            set_result_value("125080:PFMEEP", format_string("%X", straddle.pfm.eep));
        }
        // The only figure set here for both layouts; with ALGORITHM 0 the others were already set
        // during the tries.
        set_result_value("125099:TIME", format_string("%d", elapsed));
        if (algorithm == 0) {
            output_msg(format_string("'[algorithm:%d]'", 0) +
                       format_string(" '[PWM]vol:%.2f, val:%d, [PFM]:vol:%.2f, val:%d'", pwm.voltage, pwm.value,
                                     pfm.voltage, pfm.value) +
                       format_string(" 'time:%d msec'", elapsed));
        } else {
            const straddle_pass& w = straddle.pwm;
            const straddle_pass& f = straddle.pfm;
            output_msg(format_string("'[PWM] R:%.2f, H:%.2f, L:%.2f, S:%.2f, Val:%d'", w.reference, w.high, w.low,
                                     w.s, w.value) +
                       format_string(" '[PFM] R:%.2f, H:%.2f, L:%.2f, S:%.2f, Val:%d'", f.reference, f.high, f.low,
                                     f.s, f.value) +
                       format_string(" '[algorithm:%d], time:%d msec'", static_cast<int>(algorithm), elapsed));
        }
        // Must come before the success test: a window miss also makes the try return false, and
        // would otherwise be reported with the last calibration error and not with rule 0.
        if (window_failed)
            return errline_type(item, 0, "");
        if (!succeeded)
            return errline_type(item, absolute_rule(calibration.last_error.code), "");
        return errline_type();
    };
    return run_pmu_item(*this, item, "", incoming, frame);
}

// ---- the item functions ------------------------------------------------------------------------

errline_type tester::item_pmu_pmuldo(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    // The four LDO and boost items differ only in their number, from which the routine finds
    // title, columns, mode and, for 1030, the extra floor.
    return trim_pmu_ldo(*this, item, incoming);
}

errline_type tester::item_pmu_boost(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    return trim_pmu_ldo(*this, item, incoming);
}

errline_type tester::item_pmu_coreldo_kw6105(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    return trim_pmu_ldo(*this, item, incoming);
}

errline_type tester::item_pmu_hvldo(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    return trim_pmu_ldo(*this, item, incoming);
}

// Unlike the LDO items, this one passes its parameter text on to the shared routine.
errline_type tester::item_pmu_creldo(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_pmu_output(*this, item, params, incoming);
}

// Shares its routine with item 1050, so a change to the window or to the error rules there affects
// both.
errline_type tester::item_pmu_buck(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_pmu_output(*this, item, params, incoming);
}

}  // namespace zvbttool::benchrun
