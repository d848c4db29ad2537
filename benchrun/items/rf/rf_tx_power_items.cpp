// The tester's TX power items: the trims against the RF instrument (2100 to
// 2150) and the golden unit's RSSI (2101 to 2141), and the verifications
// against the RF instrument (2200) and the golden unit on up to three
// channels (2201).

#include <cmath>
#include <cstdlib>

#include "benchrun/items/rf/rf_trim_items.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/rf/rf_trim_routines.h"
#include "benchrun/items/tester_item_frame.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

// Four decimal places take part in a limit comparison; further digits are cut off by scaled.
constexpr double limit_scale = 10000.0;

// Item and the EEPROM TX power entry its trim works on.
struct level_row {
    std::uint32_t item;
    std::uint8_t level;
};
// An instrument item and its golden unit item share a level; 2150 reuses level 3, and 2125 has no
// golden unit counterpart. A new item needs a row here and in trim_tables, or it is refused.
constexpr level_row tx_power_levels[] = {
    {2100, 0}, {2101, 0},
    {2110, 1}, {2111, 1},
    {2120, 2}, {2121, 2},
    {2130, 3}, {2131, 3}, {2150, 3},
    {2140, 4}, {2141, 4},
    {2125, 10},
};

// The columns of a trim item: {ITEM NO, MAX, power, MIN, TRIMVALUE, TIME}.
#define TRIM_COLUMNS(n, power)                                                                              \
    constexpr column_row trim_columns_##n[] = {                                                             \
        {kind_integer, #n "00:ITEM NO"}, {kind_real, #n "05:MAX"},        {kind_real, #n "10:" power},       \
        {kind_real, #n "15:MIN"},        {kind_integer, #n "20:TRIMVALUE"}, {kind_integer, #n "99:TIME"},      \
        {kind_end, ""},                                                                                     \
    }
// The argument must be the bare item number, since the macro both pastes it into the array's name
// and turns it into text: 2100 gives trim_columns_2100 with keys such as 210010:TRIMPOWER(CW).
TRIM_COLUMNS(2100, "TRIMPOWER(CW)");
TRIM_COLUMNS(2110, "TRIMPOWER(CW)");
TRIM_COLUMNS(2120, "TRIMPOWER(CW)");
TRIM_COLUMNS(2125, "TRIMPOWER(CW)");
TRIM_COLUMNS(2130, "TRIMPOWER(CW)");
TRIM_COLUMNS(2140, "TRIMPOWER(CW)");
TRIM_COLUMNS(2150, "TRIMPOWER(CW)");
// The golden unit items name the power column PCHTRIMPOWER; trim_rf_tx_power_gu writes that same
// name, and the two must agree.
TRIM_COLUMNS(2101, "PCHTRIMPOWER");
TRIM_COLUMNS(2111, "PCHTRIMPOWER");
TRIM_COLUMNS(2121, "PCHTRIMPOWER");
TRIM_COLUMNS(2131, "PCHTRIMPOWER");
TRIM_COLUMNS(2141, "PCHTRIMPOWER");
#undef TRIM_COLUMNS

struct trim_table_row {
    std::uint32_t item;
    const column_row* columns;
};
constexpr trim_table_row trim_tables[] = {
    {2100, trim_columns_2100}, {2110, trim_columns_2110}, {2120, trim_columns_2120}, {2125, trim_columns_2125},
    {2130, trim_columns_2130}, {2140, trim_columns_2140}, {2150, trim_columns_2150}, {2101, trim_columns_2101},
    {2111, trim_columns_2111}, {2121, trim_columns_2121}, {2131, trim_columns_2131}, {2141, trim_columns_2141},
};

constexpr column_row verify_columns[] = {
    {kind_integer, "220000:ITEM NO"},
    {kind_real, "220005:LIMIT"},
    {kind_real, "220010:POWER"},
    {kind_integer, "220015:VALUE"},
    {kind_integer, "220099:TIME"},
    {kind_end, ""},
};
constexpr column_row verify_gu_columns[] = {
    {kind_integer, "220100:ITEM NO"},
    {kind_real, "220105:LIMIT"},
    {kind_integer, "220110:PCH"},
    {kind_real, "220115:PCHPOWER"},
    {kind_integer, "220120:VALUE"},
    {kind_integer, "220199:TIME"},
    {kind_end, ""},
};
// Declared on top of verify_gu_columns only when a secondary channel is selected; the
// third-channel table below works the same way.
constexpr column_row verify_gu_sch_columns[] = {
    {kind_integer, "220130:SCH"},
    {kind_real, "220135:SCHPOWER"},
    {kind_end, ""},
};
constexpr column_row verify_gu_tch_columns[] = {
    {kind_integer, "220140:TCH"},
    {kind_real, "220145:TCHPOWER"},
    {kind_end, ""},
};

// Returns a pointer into the constant table, so it stays valid for the lambdas that use it; null
// means the item has no level.
const level_row* level_of(std::uint32_t item)
{
    for (const level_row& row : tx_power_levels)
        if (row.item == item)
            return &row;
    return nullptr;
}

// Looked up apart from the level: both must be found before a trim starts.
const column_row* trim_table_of(std::uint32_t item)
{
    for (const trim_table_row& row : trim_tables)
        if (row.item == item)
            return row.columns;
    return nullptr;
}

// The calibration's last error may carry a sign; its magnitude becomes the item's error code.
int status_of(const tester& owner) { return std::abs(owner.calibration.last_error.code); }

// Columns get four decimals, while the power in the output messages is printed with two.
std::string real(double value) { return format_string("%.4f", value); }

// x 10000 truncated toward zero, as the limits compare.
long long scaled(double value) { return static_cast<long long>(std::trunc(value * limit_scale)); }

// An item outside the level table is refused before any device call.
errline_type refused_item(std::uint32_t item, const errline_type& incoming)
{
    // A failure from an earlier step is passed on rather than replaced by code_params.
    if (incoming.failed)
        return incoming;
    return errline_type(item, code_params, "");
}

}  // namespace

// ---- items 2100 to 2150 ---------------------------------------------------------------------------

errline_type trim_rf_tx_power(tester& owner, std::uint32_t item, const std::string& params,
                              const errline_type& incoming)
{
    // The locals below are shared by the three functions handed to run_tester_item: read fills the
    // limits, measure uses them and fills trim_value and power, report prints those. They are
    // captured by reference, which holds because the frame is run before this function returns.
    const level_row* level = level_of(item);
    const column_row* columns = trim_table_of(item);
    if (level == nullptr || columns == nullptr)
        return refused_item(item, incoming);
    double min = 0.0;
    double max = 0.0;
    std::uint32_t algorithm = 0;
    std::uint32_t frequency = 0;
    std::uint8_t trim_value = 0;
    float power = 0.0f;
    tester_item_frame frame;
    frame.title = "[site%d][INFO] trim_rf_tx_power";
    frame.columns = columns;
    frame.read = [&](item_params& r) {
        // MIN and MAX reach the columns only once all four keys are read, so a missing RETRY
        // leaves both columns without a value from here.
        if (!r.number("MIN", min) || !r.number("MAX", max) || !r.decimal("ALGORITHM", algorithm) ||
            !r.decimal("RETRY", frame.retry))
            return false;
        frequency = primary_channel_setting();
        owner.set_result_value(numbered_column_key(item, 5, "MAX"), real(max));
        owner.set_result_value(numbered_column_key(item, 15, "MIN"), real(min));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(owner);
        // Fetched once per measurement, so every try works with the same context and routine set.
        const rf_trim_routines& routines = trim_routines();
        return run_tries(&owner, retry, [&] {
            // max goes before min here, the reverse of the read order; both are floats, so a swap
            // would compile unnoticed. The closing false and 0 mean that no expected value is
            // compared.
            return routines.tx_power_trim(ctx, level->level, static_cast<float>(max), static_cast<float>(min),
                                          static_cast<int>(frequency), static_cast<int>(algorithm), trim_value, power,
                                          false, 0);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        // Written whether or not the trim succeeded, with whatever the last try left in power and
        // trim_value.
        owner.set_result_value(numbered_column_key(item, 10, "TRIMPOWER(CW)"), real(power));
        owner.set_result_value(numbered_column_key(item, 20, "TRIMVALUE"), format_string("%d", trim_value));
        owner.set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        owner.output_msg(format_string("'pwr:%.2f, eep val:%d, time:%d msec'", static_cast<double>(power), trim_value,
                                       elapsed));
        return succeeded ? errline_type() : errline_type(item, status_of(owner), "");
    };
    return run_tester_item(owner, item, params, incoming, frame);
}

// ---- items 2101 to 2141 ---------------------------------------------------------------------------

errline_type trim_rf_tx_power_gu(tester& owner, std::uint32_t item, const std::string&, const errline_type& incoming)
{
    const level_row* level = level_of(item);
    const column_row* columns = trim_table_of(item);
    // The level check turns 2125 away: it has rows in both tables, but its level is 10 and this
    // trim takes levels 0 to 4.
    if (level == nullptr || columns == nullptr || level->level > 4)
        return refused_item(item, incoming);
    double min = 0.0;
    double max = 0.0;
    std::uint32_t algorithm = 0;
    std::uint8_t trim_value = 0;
    double power = 0.0;
    tester_item_frame frame;
    frame.title = "[site%d][INFO] trim_rf_tx_power_gu";
    frame.columns = columns;
    // The params argument is not used in this function; the frame sets text_by_number instead.
    frame.text_by_number = true;
    frame.read = [&](item_params& r) {
        // Each limit goes to its column as soon as it is read, so a bad MIN still leaves MAX
        // visible; trim_rf_tx_power waits for all its keys.
        if (!r.number("MAX", max))
            return false;
        owner.set_result_value(numbered_column_key(item, 5, "MAX"), real(max));
        if (!r.number("MIN", min))
            return false;
        owner.set_result_value(numbered_column_key(item, 15, "MIN"), real(min));
        return r.decimal("RETRY", frame.retry) && r.decimal("ALGORITHM", algorithm);
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(owner);
        const rf_trim_routines& routines = trim_routines();
        bool found = false;
        std::uint8_t expected = 0;
        // The script's expected trim value is read once, ahead of the tries, and found tells the
        // search whether expected holds one.
        get_item_env_value(owner, item, found, expected);
        return run_tries(&owner, retry, [&] {
            // The frequency is the tester's rf_channel setting, while trim_rf_tx_power takes
            // primary_channel_setting().
            return routines.tx_power_rssi_search(ctx, level->level, static_cast<float>(max), static_cast<float>(min),
                                                 static_cast<int>(owner.settings.rf_channel), found, expected,
                                                 trim_value, power);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        owner.set_result_value(numbered_column_key(item, 10, "PCHTRIMPOWER"), real(power));
        owner.set_result_value(numbered_column_key(item, 20, "TRIMVALUE"), format_string("%d", trim_value));
        owner.set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        owner.output_msg(format_string("'Pwr:%.2f, eep_val:%d, time:%d msec'", power, trim_value, elapsed));
        return succeeded ? errline_type() : errline_type(item, status_of(owner), "");
    };
    return run_tester_item(owner, item, "", incoming, frame);
}

errline_type tester::item_trim_rf_tx_power(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power(*this, item, params, incoming);
}

// The five gu members differ in name only: the level comes from the item number through level_of,
// so calling item_txpower_gu3 with 2101 trims level 0.
errline_type tester::item_txpower_gu0(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power_gu(*this, item, params, incoming);
}
errline_type tester::item_txpower_gu1(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power_gu(*this, item, params, incoming);
}
errline_type tester::item_txpower_gu2(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power_gu(*this, item, params, incoming);
}
errline_type tester::item_txpower_gu3(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power_gu(*this, item, params, incoming);
}
errline_type tester::item_txpower_gu4(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return trim_rf_tx_power_gu(*this, item, params, incoming);
}

// ---- item 2200 -------------------------------------------------------------------------------------

errline_type tester::item_trim_rf_tx_verify(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    // The same pattern as the trims: read, measure and report share these locals. There is no
    // level lookup, so the item number is not checked here; it goes into the column keys, while
    // verify_columns is fixed to 2200.
    double limit = 0.0;
    std::uint32_t algorithm = 0;
    std::uint8_t trim_value = 0;
    float power = 0.0f;
    tester_item_frame frame;
    frame.title = "[site%d][INFO] item_trim_rf_tx_verify(2200)";
    frame.columns = verify_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& r) {
        if (!r.number("LIMIT", limit) || !r.decimal("RETRY", frame.retry) || !r.decimal("ALGORITHM", algorithm))
            return false;
        set_result_value(numbered_column_key(item, 5, "LIMIT"), real(limit));
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        const rf_trim_routines& routines = trim_routines();
        return run_tries(this, retry, [&] {
            // The routine decides pass or fail against the limit; trim_value is an output that the
            // report shows.
            return routines.tx_power_verify(ctx, static_cast<float>(limit), static_cast<int>(settings.rf_channel),
                                            trim_value, power);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        set_result_value(numbered_column_key(item, 10, "POWER"), real(power));
        set_result_value(numbered_column_key(item, 15, "VALUE"), format_string("%d", trim_value));
        set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        output_msg(format_string("'pwr:%.2f, eep val:%d, time:%d msec'", static_cast<double>(power), trim_value,
                                 elapsed));
        return succeeded ? errline_type() : errline_type(item, status_of(*this), "");
    };
    return run_tester_item(*this, item, "", incoming, frame);
}

// ---- item 2201 -------------------------------------------------------------------------------------

errline_type tester::item_rf_txverify_gu(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    // Up to three channels are checked in two places: the primary's limit goes to
    // gu_tx_power_verify, the secondary's and third's are compared in report, using the levels
    // that measure left in channel_power.
    txverify_gu_params p;
    std::uint8_t trim_value = 0;
    double power = 0.0;
    // Indexed like record.channels, with 1 for the secondary and 2 for the third; the primary's
    // value is in power.
    double channel_power[3] = {0.0, 0.0, 0.0};
    tester_item_frame frame;
    frame.title = "[site%d][INFO] item_rf_txverify_gu(2201)";
    frame.columns = verify_gu_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& r) {
        if (!read_txverify_fields(r, p))
            return false;
        // The other items read RETRY straight into the frame; here it arrives in p and must be
        // copied over, because run_tester_item sees only the frame.
        frame.retry = p.retry;
        set_result_value(numbered_column_key(item, 5, "LIMIT"), real(p.limit));
        set_result_value(numbered_column_key(item, 10, "PCH"), format_string("%u", p.primary_frequency));
        if (p.secondary) {
            declare_result_columns(verify_gu_sch_columns);
            set_result_value(numbered_column_key(item, 30, "SCH"), format_string("%u", p.secondary_frequency));
        }
        if (p.third) {
            declare_result_columns(verify_gu_tch_columns);
            set_result_value(numbered_column_key(item, 40, "TCH"), format_string("%u", p.third_frequency));
        }
        return true;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        const rf_trim_routines& routines = trim_routines();
        // Filled once and shared by all tries. channels[0] is not set here, since the primary is
        // measured by gu_tx_power_verify.
        gu_channel_record record;
        record.channels[1].enabled = p.secondary;
        record.channels[1].frequency = static_cast<int>(p.secondary_frequency);
        record.channels[2].enabled = p.third;
        record.channels[2].frequency = static_cast<int>(p.third_frequency);
        // Mode 2 as soon as one extra channel is selected, 0 when the primary is alone.
        const int mode = p.secondary || p.third ? 2 : 0;
        return run_tries(this, retry, [&] {
            bool passed = routines.gu_tx_power_verify(ctx, static_cast<float>(p.limit),
                                                      static_cast<int>(p.primary_frequency), trim_value, power);
            // Valid golden_values supply both levels without a further measurement, whatever the
            // primary's result. Otherwise the extra channels are measured only after the primary
            // passed; a failed primary leaves channel_power as it was, zeros at first.
            if (golden_values_valid) {
                channel_power[1] = static_cast<float>(golden_values[0]);
                channel_power[2] = static_cast<float>(golden_values[1]);
            } else if (passed) {
                // Replaces the primary's pass, so without golden values a try succeeds only when
                // both calls do.
                passed = routines.gu_measure_channels(ctx, record, mode);
                channel_power[1] = record.channels[1].level;
                channel_power[2] = record.channels[2].level;
            }
            return passed;
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        set_result_value(numbered_column_key(item, 15, "PCHPOWER"), real(power));
        set_result_value(numbered_column_key(item, 20, "VALUE"), format_string("%d", trim_value));
        set_result_value(numbered_column_key(item, 35, "SCHPOWER"), real(channel_power[1]));
        set_result_value(numbered_column_key(item, 45, "TCHPOWER"), real(channel_power[2]));
        // The limits below apply to selected channels only, and can turn a success into a failure
        // but not the reverse.
        bool passed = succeeded;
        const long long limit = scaled(p.limit);
        // Both sides are cut to four decimals first: with limit 5.0, a level of 4.99996 becomes
        // 49999 against 50000 and fails, while 5.00004 becomes 50000 and passes.
        if (p.secondary && scaled(channel_power[1]) < limit)
            passed = false;
        if (p.third && scaled(channel_power[2]) < limit)
            passed = false;
        output_msg(format_string("'Pwr:%.2f, eep_val:%d, time:%d msec'", power, trim_value, elapsed));
        return passed ? errline_type() : errline_type(item, status_of(*this), "");
    };
    return run_tester_item(*this, item, "", incoming, frame);
}

}  // namespace zvbttool::benchrun
