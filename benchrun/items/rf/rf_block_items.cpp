// Items that exercise single RF blocks through the DUT's own hooks: the gain
// peaking calibration (2590), the thermal read (2550) and the band-pass
// filter test (2525).

#include <map>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_cal_frame.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::benchrun {

namespace {

// The digits before the colon are part of the key, so the strings passed to set_result_value must
// match these rows exactly. The kind_end row closes the table.
constexpr column_row gain_peaking_columns[] = {
    {kind_integer, "259000:ITEM NO"},        {kind_integer, "259010:Channel"}, {kind_real, "259020:MaxPwr"},
    {kind_hex16, "259030:MaxPwrVal(HHLL)"}, {kind_text, "259040:All(LV:PWR)"}, {kind_integer, "259099:TIME"},
    {kind_end, ""},
};
constexpr column_row thermal_columns[] = {
    {kind_integer, "255000:ITEM NO"},
    {kind_hex16, "255010:ThermalVal"},
    {kind_integer, "255099:TIME"},
    {kind_end, ""},
};
// Holds just the columns that do not depend on the switches. Those of the synthesizer and DEVM
// groups are merged in at run time by item_rf_kw6301_bpf, for the enabled groups alone.
constexpr column_row bpf_columns[] = {
    {kind_integer, "2525000:ITEM NO"},
    {kind_real, "252550:Measure_Loop"},
    {kind_integer, "252599:TIME"},
    {kind_end, ""},
};

// Gain peaking is measured at 2441 MHz whatever the station's channel.
constexpr std::uint32_t gain_peaking_mhz = 2441;
// The sweep covers levels 0 to 7.
constexpr unsigned gain_peaking_levels = 8;

// Marks a measured value that missed its limit, as against code_dut for a hook that failed.
constexpr int code_limit = 0;
constexpr int code_finish = 3;
constexpr int code_thermal = 99;

// One DEVM group of the band-pass filter test, in the test's order.
struct devm_group {
    // The switch is read for each group; the loop and limit numbers are read only once the switch
    // turned out to be on.
    const char* enable_key;
    const char* loop_key;
    const char* limit_key;
    // Both column keys join the record as kind_real, and only for an enabled group.
    const char* devm_column;
    const char* limit_column;
    // This and the verdict are printf formats that take two doubles, the DEVM first and its limit
    // second. A new placeholder needs a matching argument at both format_string calls.
    const char* summary;   // value and limit
    const char* verdict;   // value and limit
};
// The row index also selects the entry in devm_on, devm_loop, devm_limit and devm, which
// bandpass_filter_test receives by position. Reordering the rows alone would store one group's
// result under another's column, and a fourth row needs larger arrays and loop bounds.
constexpr devm_group devm_groups[] = {
    {"ENABLE_DAAD", "DAAD_MEASURE_LOOP", "LIMIT_DAAD_THR", "252520:DAAD_DEVM", "252525:DAAD_THRESH",
     "'DAAD:%.2f(%.2f) '", "[ERROR] DAAD DEVM %.2f > (%.2f)"},
    {"ENABLE_Analog", "ANALOG_MEASURE_LOOP", "LIMIT_ANALOG_THR", "252530:Analog_DEVM", "252535:Analog_THRESH",
     "'Analog:%.2f(%.2f) '", "[ERROR] Analog DEVM %.2f > (%.2f)"},
    {"ENABLE_RF", "RF_MEASURE_LOOP", "LIMIT_RF_THR", "252540:RF_DEVM", "252545:RF_THRESH", "'RF:%.2f(%.2f) '",
     "[ERROR] RF DEVM %.2f > (%.2f)"},
};

// One synthesizer lock group.
struct synthesizer_group {
    // There is no limit key here: the DUT reports a pass flag, and zero is the failure.
    const char* enable_key;
    const char* loop_key;
    const char* column;
    // Takes the pass flag as an int, as does the verdict.
    const char* summary;
    const char* verdict;
};
// Row 0 must stay 2400 MHz and row 1 2480 MHz, since synthesizer_test takes the switches, flags
// and loops in that order.
constexpr synthesizer_group synthesizer_groups[] = {
    {"ENABLE_SYNZ_2400MHz", "SYNZ_2400MHz_MEASURE_LOOP", "252510:SYNZ_2400MHz", "'SYNZ_2400:(%d) '",
     "[ERROR] SYNZ 2400MHz is Fail = %d"},
    {"ENABLE_SYNZ_2480MHz", "SYNZ_2480MHz_MEASURE_LOOP", "252515:SYNZ_2480MHz", "'SYNZ_2480:(%d) '",
     "[ERROR] SYNZ 2480MHz is Fail = %d"},
};

}  // namespace

// Sets each gain level on the DUT, measures the transmit power with the instrument, and hands the
// level with the highest power to the finish hook. No limit is applied to the power; the item
// fails only when a hook or a reading fails.
errline_type rf_type::item_rf_kw6301_gain_peaking_cal(std::uint32_t item, const std::string& params,
                                                      const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t algorithm = 0;
    // A result from open_test_item ends the item here, before the DUT or the instrument is used.
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6301_gain_peaking_cal", gain_peaking_columns}, item,
                                    incoming, [&] { return p.decimal("ALGORITHM", algorithm); }))
        return *early;
    if (!rf)
        return instrument_point_failure(item);

    // Started after the parameters were read, so TIME covers the init hook, the sweep and the
    // finish hook.
    const item_clock clock;
    const zvbtdev::rf_param_map instrument_params = {{zvbtdev::_RfIn_Freq, static_cast<float>(gain_peaking_mhz)},
                                                     {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    // A level whose setting failed is never measured nor stored.
    if (!dut->gain_peaking_cal_init(static_cast<int>(gain_peaking_mhz)))
        return item_failure(item, code_dut, "[ERROR] gpk_cal_init");
    set_result_value("259010:Channel", format_string("%u", gain_peaking_mhz));
    std::string summary = format_string("'ch:%u '", gain_peaking_mhz);
    // The map sorts by power, so its last entry is the maximum. Powers 3.10, 4.25 and 4.25 at
    // levels 0, 1 and 2 leave {3.10: 0, 4.25: 2}, and level 2 wins. Powers count as equal only
    // when the readings are identical, not when they merely print alike.
    std::map<double, unsigned> level_by_power;   // an equal power keeps the later, higher level
    std::string levels;
    for (unsigned level = 0; level < gain_peaking_levels; ++level) {
        // A failure inside the sweep returns before the level list and the maximum are stored, so
        // a partial sweep never yields a chosen level.
        if (!dut->gain_peaking_cal_set(level))
            return item_failure(item, code_dut, format_string("[ERROR] gpk_cal_set %u", level));
        float power = 0.0f;
        if (!rf->GetPower(instrument_params, power))
            return item_failure(item, code_instrument, "[ERROR] INSTR Get Tx Power");
        level_by_power[power] = level;
        // Builds a text such as "L0:P3.10 L1:P4.25 ", in level order rather than power order.
        levels += format_string("L%u:P%.2f ", level, static_cast<double>(power));
    }
    set_result_value("259040:All(LV:PWR)", levels);
    summary += format_string("'%s '", levels.c_str());
    // The map cannot be empty here: each pass of the loop either inserted a power or left the
    // function. Both names refer into the map, which must stay unchanged while they are used.
    const auto& [highest, chosen] = *level_by_power.rbegin();
    set_result_value("259020:MaxPwr", format_string("%.2f", highest));
    // Stores the level number, not the power: level 5 becomes "0005".
    set_result_value("259030:MaxPwrVal(HHLL)", format_string("%04X", chosen));
    summary += format_string("'Max pwr:%.2f '", highest) + format_string("'Max pwr lv:%u  '", chosen);
    // The result columns are already written, so a failed finish still leaves the measured maximum
    // in the record, but neither TIME nor the summary.
    if (!dut->gain_peaking_cal_finish(static_cast<int>(chosen)))
        return item_failure(item, code_finish, "[ERROR] gpk_cal_finish");
    const int elapsed = clock.elapsed_ms();
    set_result_value("259099:TIME", format_string("%d", elapsed));
    output_msg(summary + format_string("'time:%d msec'", elapsed));
    return incoming;
}

// Records a single thermal reading without judging it: only a failed read fails the item.
errline_type rf_type::item_rf_kw6301_thermal(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    item_params p(params);
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6301_thermal", thermal_columns}, item, incoming,
                                    [&] { return p.decimal("RETRY", retry) && p.decimal("ALGORITHM", algorithm); }))
        return *early;

    const item_clock clock;
    std::uint16_t value = 0;
    if (!dut->thermal_value(&value))
        return item_failure(item, code_thermal, "read thermal Failed");
    // The column takes the value in hexadecimal and the message below in decimal, so a reading of
    // 31 shows as "001F" and as 31.
    set_result_value("255010:ThermalVal", format_string("%04X", static_cast<unsigned>(value)));
    const int elapsed = clock.elapsed_ms();
    set_result_value("255099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'Thermal Value:%d'", static_cast<int>(value)) +
               format_string("'time:%d msec'", elapsed));
    return incoming;
}

// Reads the switches, runs the DUT hook of each family that has an enabled group, stores all the
// enabled results, and judges them last. A value over its limit therefore still leaves a complete
// record and summary.
errline_type rf_type::item_rf_kw6301_bpf(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    // These arrays run parallel to synthesizer_groups and devm_groups, and entries of a disabled
    // group keep their zeros.
    bool synthesizer_on[2] = {false, false};
    double synthesizer_loop[2] = {0.0, 0.0};
    bool devm_on[3] = {false, false, false};
    double devm_loop[3] = {0.0, 0.0, 0.0};
    double devm_limit[3] = {0.0, 0.0, 0.0};
    double measure_loop = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    // The inner lambda may return at the first bad parameter, while the outer one still goes on to
    // merge the columns collected so far.
    const auto read_params = [&] {
        column_registry added;
        const auto read = [&] {
            for (std::size_t i = 0; i < 2; ++i) {
                const synthesizer_group& g = synthesizer_groups[i];
                if (!p.flag(g.enable_key, synthesizer_on[i]))
                    return false;
                if (!synthesizer_on[i])
                    continue;
                // Registered before the loop number is read, so the column exists even if that
                // number is the one that fails.
                added[g.column] = kind_real;
                if (!p.number(g.loop_key, synthesizer_loop[i]))
                    return false;
            }
            for (std::size_t i = 0; i < 3; ++i) {
                const devm_group& g = devm_groups[i];
                if (!p.flag(g.enable_key, devm_on[i]))
                    return false;
                if (!devm_on[i])
                    continue;
                added[g.devm_column] = kind_real;
                added[g.limit_column] = kind_real;
                if (!p.number(g.loop_key, devm_loop[i]) || !p.number(g.limit_key, devm_limit[i]))
                    return false;
                // The limit is stored while reading, so it is on record even if the DUT test later
                // fails.
                set_result_value(g.limit_column, format_string("%0.2f", devm_limit[i]));
            }
            if (!p.number("MEASURE_LOOP", measure_loop))
                return false;
            set_result_value("252550:Measure_Loop", format_string("%0.2f", measure_loop));
            return p.decimal("RETRY", retry) && p.decimal("ALGORITHM", algorithm);
        };
        const bool good = read();
        // The enabled groups' columns join the record also when a key was missing.
        if (owner != nullptr)
            owner->merge_result_columns(added);
        return good;
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6301_bpf", bpf_columns}, item, incoming, read_params))
        return *early;

    const item_clock clock;
    std::uint8_t pass[2] = {0, 0};
    double devm[3] = {0.0, 0.0, 0.0};
    // With no group of a family enabled its hook is not called. With all five switches off the
    // item measures nothing, reports the time and passes the incoming result on.
    if (synthesizer_on[0] || synthesizer_on[1]) {
        // The hook writes its verdicts into pass. It also gets measure_loop by address, but the
        // Measure_Loop column was already written from the parameter and does not follow a later
        // change.
        if (!dut->synthesizer_test(&synthesizer_on[0], &synthesizer_on[1], &pass[0], &pass[1], synthesizer_loop[0],
                                   synthesizer_loop[1], &measure_loop))
            return item_failure(item, code_dut, "[ERROR] DUT bpf_test");
    }
    if (devm_on[0] || devm_on[1] || devm_on[2]) {
        // The limits go to the DUT as well, yet the item's verdict comes from comparing the
        // returned devm values below.
        if (!dut->bandpass_filter_test(&devm_on[0], &devm_on[1], &devm_on[2], &devm[0], &devm[1], &devm[2],
                                       devm_limit[0], devm_limit[1], devm_limit[2], devm_loop[0], devm_loop[1],
                                       devm_loop[2], &measure_loop))
            return item_failure(item, code_dut, "[ERROR] DUT bpf_test");
    }
    std::string summary;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!synthesizer_on[i])
            continue;
        set_result_value(synthesizer_groups[i].column, format_string("%d", static_cast<int>(pass[i])));
        summary += format_string(synthesizer_groups[i].summary, static_cast<int>(pass[i]));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!devm_on[i])
            continue;
        set_result_value(devm_groups[i].devm_column, format_string("%.2f", devm[i]));
        summary += format_string(devm_groups[i].summary, devm[i], devm_limit[i]);
    }
    // Read once, so the column and the message show the same time.
    const int elapsed = clock.elapsed_ms();
    set_result_value("252599:TIME", format_string("%d", elapsed));
    output_msg(summary + format_string("'time:%d msec'", elapsed));

    // The first failing value, DEVM groups before the synthesizers; a DEVM at its limit passes.
    for (std::size_t i = 0; i < 3; ++i)
        if (devm_on[i] && devm[i] > devm_limit[i])
            return item_failure(item, code_limit, format_string(devm_groups[i].verdict, devm[i], devm_limit[i]));
    // Reached only when no DEVM is over its limit: a DAAD of 0.12 against 0.10 is reported even if
    // a synthesizer failed too. Any non-zero flag passes, so the value printed here can only be 0.
    for (std::size_t i = 0; i < 2; ++i)
        if (synthesizer_on[i] && pass[i] == 0)
            return item_failure(item, code_limit, format_string(synthesizer_groups[i].verdict, 0));
    return incoming;
}

}  // namespace zvbttool::benchrun
