// The tester's crystal frequency items: 2080 against the RF instrument, 2081
// with the golden unit (and the offsets and powers of up to two more
// channels), and the parameter readers the TX power items share.

#include <cstdlib>
#include <iterator>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/instruments/can885x/script_params.h"
#include "benchrun/items/rf/rf_trim_items.h"
#include "benchrun/items/rf/rf_trim_routines.h"
#include "benchrun/items/tester_item_frame.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

// Fallback channel in MHz, used by primary_channel_setting when the datacenter gives no primary
// channel.
constexpr std::uint32_t default_channel_mhz = 2441;
// Item 2081's report compares the trim value with this marker to choose between code_trim_failed
// and the calibration's own error code.
constexpr std::uint8_t trim_failed_value = 0xFF;
constexpr int code_trim_failed = 20;
// gu_measure_channels' mode bits: offsets, powers.
constexpr int mode_offsets = 1;
// The mode bits combine with a bitwise or: 1 asks for offsets alone, 3 for offsets and powers, and
// 0 skips both checks in item 2081's report.
constexpr int mode_powers = 2;
// Indexes into item 2081's frequencies and selected arrays and into record.channels. Index 0 is
// the primary channel, which goes to the calibration routine as an argument and is not set in the
// record.
constexpr int secondary = 1;
constexpr int third = 2;
// The step columns: six declared, the first FREQ at this column, VALUE after it.
constexpr int declared_steps = 6;

// Device keys that switch items 2080 and 2081 to the kw6103 routines; the whole 32-bit key has to
// match.
constexpr std::uint32_t kw6103_trim_keys[] = {0x00F2800D, 0x02538013};

// Item and the id of its environment parameter (script_param_name).
struct env_row {
    // Several items may share one parameter id, as 2130, 2131 and 2150 do with 15, but an item
    // number appears in one row only, because the lookup in get_item_env_value keeps the last
    // match.
    std::uint32_t item;
    int param_id;
};
constexpr env_row env_rows[] = {
    {2080, 11}, {2081, 11},
    {2100, 12}, {2101, 12},
    {2110, 13}, {2111, 13},
    {2120, 14}, {2121, 14},
    {2130, 15}, {2131, 15},
    {2140, 16}, {2141, 16},
    {2150, 15},
};

// The number before each colon is the item times 100 plus the column, so item 2080 with column 4
// gives 208004. The column numbers in item_rf_frequency's set_result_value calls must stay in step
// with these rows.
constexpr column_row frequency_columns[] = {
    {kind_integer, "208000:ITEM NO"},
    {kind_integer, "208003:TOLERANCE"},
    {kind_real, "208004:FREQOFFSET"},
    {kind_integer, "208005:TRIMVALUE"},
    {kind_real, "208006:TXPWR"},
    {kind_real, "208020:FREQ0"},
    {kind_integer, "208021:VALUE0"},
    {kind_real, "208022:FREQ1"},
    {kind_integer, "208023:VALUE1"},
    {kind_real, "208024:FREQ2"},
    {kind_integer, "208025:VALUE2"},
    {kind_real, "208026:FREQ3"},
    {kind_integer, "208027:VALUE3"},
    {kind_real, "208028:FREQ4"},
    {kind_integer, "208029:VALUE4"},
    {kind_real, "208030:FREQ5"},
    {kind_integer, "208031:VALUE5"},
    {kind_integer, "208099:TIME"},
    {kind_end, ""},
};
// Item 2081's fixed columns. The primary channel's columns are here since they are declared on
// every run; those of the other two channels are in the small tables below and are added while the
// parameters are read.
constexpr column_row frequency_gu_columns[] = {
    {kind_integer, "208100:ITEM NO"},
    {kind_integer, "208105:TOLERANCE"},
    {kind_integer, "208110:PCH"},
    {kind_real, "208115:PCHFREQOFFSET"},
    {kind_integer, "208120:TRIMVALUE"},
    {kind_real, "208130:FREQ0"},
    {kind_integer, "208131:VALUE0"},
    {kind_real, "208132:FREQ1"},
    {kind_integer, "208133:VALUE1"},
    {kind_real, "208134:FREQ2"},
    {kind_integer, "208135:VALUE2"},
    {kind_real, "208136:FREQ3"},
    {kind_integer, "208137:VALUE3"},
    {kind_real, "208138:FREQ4"},
    {kind_integer, "208139:VALUE4"},
    {kind_real, "208140:FREQ5"},
    {kind_integer, "208141:VALUE5"},
    {kind_integer, "208199:TIME"},
    {kind_end, ""},
};
// Declared only when SCHSEL is on. Columns 50 and 55 are repeated as plain numbers in
// item_rf_frequency_gu and have to change together with this table.
constexpr column_row frequency_gu_sch_columns[] = {
    {kind_integer, "208150:SCH"},
    {kind_integer, "208155:SCHFREQOFFSET"},
    {kind_end, ""},
};
constexpr column_row frequency_gu_tch_columns[] = {
    {kind_integer, "208160:TCH"},
    {kind_integer, "208165:TCHFREQOFFSET"},
    {kind_end, ""},
};
// Five leading columns, TIME and the end row make 7, and six FREQ/VALUE pairs add 12, so the table
// must have 19 rows. The check covers item 2080's table only; the 2081 table has the same shape
// but must be kept right by hand.
static_assert(std::size(frequency_columns) == 7 + 2 * declared_steps);

// The step columns from the first FREQ column on.
void write_steps(tester& owner, std::uint32_t item, int first_column, const trim_trace& steps)
{
    // Each step takes two adjacent columns. For item 2080 first_column is 20, so step 2 puts FREQ2
    // in column 24 and VALUE2 in column 25, matching 208024 and 208025. Item 2081 starts at 30.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const int column = first_column + 2 * static_cast<int>(i);
        owner.set_result_value(numbered_column_key(item, column, format_string("FREQ%zu", i).c_str()),
                               format_string("%.4f", static_cast<double>(steps[i].offset)));
        owner.set_result_value(numbered_column_key(item, column + 1, format_string("VALUE%zu", i).c_str()),
                               format_string("%d", static_cast<int>(steps[i].field)));
    }
}

// The error code is reported as a magnitude, so a code of -5 becomes 5. It reads whatever the
// calibration context holds at the time of the call, so call it after the tries have ended.
int status_of(const tester& owner) { return std::abs(owner.calibration.last_error.code); }

}  // namespace

// ---- shared readers ------------------------------------------------------------------------

std::uint32_t primary_channel_setting()
{
    // The default is assigned again after a failed read, so the result does not depend on whether
    // the failed call changed the variable.
    std::uint32_t channel = default_channel_mhz;
    if (!dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, channel))
        channel = default_channel_mhz;
    return channel;
}

bool kw6103_trim_key(std::uint32_t device_key)
{
    for (const std::uint32_t key : kw6103_trim_keys)
        if (key == device_key)
            return true;
    return false;
}

bool read_rf_frequency_params(item_params& params, rf_frequency_params& record)
{
    // The frequency comes from the datacenter and not from the item's parameters. With compare off
    // and expected at 0, item 2080 passes no expected trim value of its own to frequency_trim. The
    // reads stop at the first one that fails, which leaves the later fields as they were.
    record.compare = false;
    record.expected = 0;
    record.frequency = primary_channel_setting();
    return params.decimal("TOLERANCE", record.tolerance) && params.decimal("ALGORITHM", record.algorithm) &&
           params.decimal("RETRY", record.retry);
}

void read_optional_switch(const item_params& params, const char* key, bool& present, bool& value)
{
    // A key that is there but cannot be read as a boolean gives present true and value false.
    // Callers depend on this difference: a present switch makes the matching frequency mandatory
    // even when the switch is off.
    present = params.has(key);
    value = false;
    if (present && !params.values().get_bool(key, value))
        value = false;
}

bool read_txverify_fields(item_params& params, txverify_gu_params& record)
{
    // Fields are stored as they are read, so a false return can leave the record partly filled. A
    // caller that goes on after a failure has to reset it, as item 2081 does.
    if (!params.number("LIMIT", record.limit) || !params.decimal("RETRY", record.retry) ||
        !params.decimal("ALGORITHM", record.algorithm))
        return false;
    // The reference members make the loop below write straight into the record. The row order is
    // also the order in which the parameters are read.
    const struct {
        const char* select;
        const char* frequency;
        bool& selected;
        std::uint32_t& mhz;
    } channels[] = {
        {"PCHSEL", "PFREQ", record.primary, record.primary_frequency},
        {"SCHSEL", "SFREQ", record.secondary, record.secondary_frequency},
        {"TCHSEL", "TFREQ", record.third, record.third_frequency},
    };
    for (const auto& c : channels) {
        bool present = false;
        read_optional_switch(params, c.select, present, c.selected);
        // A missing switch skips its frequency and leaves the field untouched. A present one, on
        // or off, needs a readable frequency or the whole read fails.
        if (present && !params.decimal(c.frequency, c.mhz))
            return false;
    }
    return true;
}

bool read_txverify_gu_params(const tester& owner, txverify_gu_params& record)
{
    // The text belongs to item 2201, not to the item that is running: item 2081 looks ahead to
    // learn which channel powers to measure on the way. An item without parameter text counts as
    // not read.
    const std::string text = owner.get_item_params(2201);
    if (text.empty())
        return false;
    item_params params(text);
    return read_txverify_fields(params, record) && params.ok();
}

void get_item_env_value(const tester& owner, std::uint32_t item, bool& found, std::uint8_t& value)
{
    found = false;
    value = 0;
    const env_row* row = nullptr;
    // An item without a row leaves found false and value 0, which is also the result for a missing
    // or unreadable header entry.
    for (const env_row& r : env_rows)
        if (r.item == item)
            row = &r;
    if (row == nullptr)
        return;
    const std::string name = script_param_name(row->param_id);
    for (const auto& [key, text] : owner.script.header) {
        if (!iequals(key, name))
            continue;
        // The line is rebuilt with the table's spelling of the name, because the header key may
        // differ in case and the value is then looked up under that same name. The first matching
        // entry decides: if it does not parse, later entries are not tried.
        zvparser line(name + " " + text);
        std::uint32_t number = 0;
        if (!line.parse() || !line.get_ulong(name, number, 10))
            return;
        found = true;
        // Only the low byte is kept, so a decimal 300 in the header would come back as 44.
        value = static_cast<std::uint8_t>(number & 0xFF);
        return;
    }
}

// ---- item 2080 -------------------------------------------------------------------------------

errline_type tester::item_rf_frequency(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    // These locals carry the state between the frame's steps: read fills p, measure fills the trim
    // value, power, offset and steps, and report prints them. The lambdas hold them by reference,
    // so the frame must not be used after this function returns.
    rf_frequency_params p;
    std::uint8_t trim_value = 0;
    // The starting value that TXPWR shows if no try stores a power.
    float power = -99.0f;
    float offset = 0.0f;
    trim_trace steps;
    tester_item_frame frame;
    frame.title = "[site%d][INFO] item_rf_frequency(2080)";
    frame.columns = frequency_columns;
    frame.read = [&](item_params& r) {
        const bool read = read_rf_frequency_params(r, p);
        // The column is written before the read's result is returned, so it is set even when a
        // later parameter such as RETRY was unreadable.
        set_result_value(numbered_column_key(item, 3, "TOLERANCE"), format_string("%d", static_cast<int>(p.tolerance)));
        frame.retry = p.retry;
        return read;
    };
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        const rf_trim_routines& routines = trim_routines();
        const bool kw6103 = kw6103_trim_key(settings.device_key);
        const auto tolerance = static_cast<int>(p.tolerance);
        const auto frequency = static_cast<int>(p.frequency);
        const auto algorithm = static_cast<int>(p.algorithm);
        return run_tries(this, retry, [&] {
            // Cleared at the start of each try, so the FREQ and VALUE columns show the steps of
            // the last try and not a mix of several.
            steps.clear();
            // The kw6103 routine takes no comparison arguments, so p.compare and p.expected matter
            // only on the other path.
            if (kw6103)
                return routines.frequency_trim_kw6103(ctx, tolerance, frequency, algorithm, trim_value, power, offset,
                                                      steps);
            return routines.frequency_trim(ctx, tolerance, frequency, algorithm, trim_value, power, offset, steps,
                                           p.compare, p.expected);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        set_result_value(numbered_column_key(item, 4, "FREQOFFSET"),
                         format_string("%.4f", static_cast<double>(offset)));
        set_result_value(numbered_column_key(item, 5, "TRIMVALUE"), format_string("%d", trim_value));
        set_result_value(numbered_column_key(item, 6, "TXPWR"), format_string("%.4f", static_cast<double>(power)));
        write_steps(*this, item, 20, steps);
        set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        output_msg(format_string("'offset:%.2f, eep val:%d, txpwr:%.2f, time:%d msce'", static_cast<double>(offset),
                                 trim_value, static_cast<double>(power), elapsed));
        // A failure takes its code from the calibration context, where the tries left it; a pass
        // ignores that code.
        return succeeded ? errline_type() : errline_type(item, status_of(*this), "");
    };
    return run_tester_item(*this, item, params, incoming, frame);
}

// ---- item 2081 -------------------------------------------------------------------------------

errline_type tester::item_rf_frequency_gu(std::uint32_t item, const std::string&, const errline_type& incoming)
{
    // As in item 2080, the lambdas share these locals by reference. The three-element arrays go
    // primary, secondary, third, the same order as the channels table in the read step.
    std::uint32_t tolerance = 0;
    std::uint32_t algorithm = 0;
    std::uint32_t frequencies[3] = {0, 0, 0};
    bool selected[3] = {false, false, false};
    std::uint8_t trim_value = 0;
    float offset = 0.0f;
    trim_trace steps;
    gu_channel_record record;
    tester_item_frame frame;
    frame.title = "[site%d][INFO] item_rf_frequency_gu(2081)";
    frame.columns = frequency_gu_columns;
    frame.text_by_number = true;
    frame.read = [&](item_params& r) {
        if (!r.decimal("TOLERANCE", tolerance))
            return false;
        set_result_value(numbered_column_key(item, 5, "TOLERANCE"), format_string("%u", tolerance));
        if (!r.decimal("RETRY", frame.retry) || !r.decimal("ALGORITHM", algorithm))
            return false;
        // A null table marks the primary channel, whose columns are already declared. The column
        // field is the channel's number column: 10, 50 and 60 give 208110, 208150 and 208160.
        const struct {
            const char* select;
            const char* frequency;
            const column_row* table;
            int column;
            const char* name;
        } channels[] = {
            {"PCHSEL", "PFREQ", nullptr, 10, "PCH"},
            {"SCHSEL", "SFREQ", frequency_gu_sch_columns, 50, "SCH"},
            {"TCHSEL", "TFREQ", frequency_gu_tch_columns, 60, "TCH"},
        };
        for (std::size_t i = 0; i < std::size(channels); ++i) {
            const auto& c = channels[i];
            bool present = false;
            read_optional_switch(r, c.select, present, selected[i]);
            if (!present)
                continue;
            if (!r.decimal(c.frequency, frequencies[i]))
                return false;
            // The primary channel is written whatever its switch says; the others only when on.
            if (c.table != nullptr && !selected[i])
                continue;
            // The extra columns are declared before the first value is set in them, and only for a
            // channel that is switched on.
            if (c.table != nullptr)
                declare_result_columns(c.table);
            set_result_value(numbered_column_key(item, c.column, c.name), format_string("%u", frequencies[i]));
        }
        return true;
    };
    // Both outlive the measure step because report needs them. Mode stays 0 when neither extra
    // channel is on, and report then skips the offset check and the power hand-over.
    int mode = 0;
    txverify_gu_params verify;
    frame.measure = [&](std::uint32_t retry) {
        calibration_context& ctx = calibration_of(*this);
        const rf_trim_routines& routines = trim_routines();
        const bool kw6103 = kw6103_trim_key(settings.device_key);
        const bool verify_read = read_txverify_gu_params(*this, verify);
        // A failed read may have set some of the switches already. The reset keeps such a
        // half-read record from asking for power measurements.
        if (!verify_read)
            verify = txverify_gu_params{};
        ctx.txpower_preread.valid = verify_read ? 1 : 0;
        for (const int c : {secondary, third}) {
            record.channels[c].enabled = selected[c];
            record.channels[c].frequency = static_cast<int>(frequencies[c]);
        }
        // With SCHSEL on and item 2201 selecting its third channel, mode is 1 | 2 = 3; if item
        // 2201 selects neither extra channel it is 1. Item 2201's switches matter only once this
        // item has an extra channel on.
        if (selected[secondary] || selected[third])
            mode = (verify.secondary || verify.third) ? mode_offsets | mode_powers : mode_offsets;
        // The expected trim value comes from the script header through parameter id 11. Only the
        // two-point routine receives it, together with found, which tells a real 0 from a missing
        // entry.
        bool found = false;
        std::uint8_t expected = 0;
        get_item_env_value(*this, item, found, expected);
        const auto tol = static_cast<int>(tolerance);
        const auto primary = static_cast<int>(frequencies[0]);
        const auto alg = static_cast<int>(algorithm);
        return run_tries(this, retry, [&] {
            steps.clear();
            const bool calibrated =
                kw6103 ? routines.frequency_calibration(ctx, tol, primary, alg, trim_value, offset, steps)
                       : routines.frequency_calibration_two_point(ctx, tol, primary, alg, found, expected, trim_value,
                                                                  offset, steps);
            // The extra channels are measured only after the crystal trim succeeded, as their
            // offsets depend on it. A failed channel measurement fails the whole try, calibration
            // included.
            return calibrated && routines.gu_measure_channels(ctx, record, mode);
        });
    };
    frame.report = [&](bool succeeded, int elapsed) {
        bool passed = succeeded;
        // This check runs once, after the tries are over, so a channel beyond the tolerance fails
        // the item without starting another calibration.
        if ((mode & mode_offsets) != 0)
            for (const int c : {secondary, third})
                if (record.channels[c].enabled && static_cast<std::int64_t>(record.channels[c].offset) > tolerance)
                    passed = false;
        // Slot 0 takes the secondary level and slot 1 the third, one less than the channel
        // indexes. A channel that item 2201 does not select leaves its slot unchanged.
        if ((mode & mode_powers) != 0) {
            if (verify.secondary)
                golden_values[0] = record.channels[secondary].level;
            if (verify.third)
                golden_values[1] = record.channels[third].level;
            golden_values_valid = true;
        }
        set_result_value(numbered_column_key(item, 99, "TIME"), format_string("%d", elapsed));
        set_result_value(numbered_column_key(item, 15, "PCHFREQOFFSET"),
                         format_string("%.4f", static_cast<double>(offset)));
        set_result_value(numbered_column_key(item, 20, "TRIMVALUE"), format_string("%d", trim_value));
        set_result_value(numbered_column_key(item, 55, "SCHFREQOFFSET"),
                         format_string("%d", record.channels[secondary].offset));
        set_result_value(numbered_column_key(item, 65, "TCHFREQOFFSET"),
                         format_string("%d", record.channels[third].offset));
        write_steps(*this, item, 30, steps);
        output_msg(format_string("'offset:%.2f, eep val:%d''time:%d msce'", static_cast<double>(offset), trim_value,
                                 elapsed));
        if (passed)
            return errline_type();
        // A trim value of 0xFF reports code 20 whatever error the context holds; any other value
        // reports the magnitude of the context's last error.
        return errline_type(item, trim_value == trim_failed_value ? code_trim_failed : status_of(*this), "");
    };
    return run_tester_item(*this, item, "", incoming, frame);
}

}  // namespace zvbttool::benchrun
