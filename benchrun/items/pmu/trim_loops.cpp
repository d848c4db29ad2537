// The regulator trim loops of the power-management group and their dispatch:
// the DUT's init and set hooks by regulator name, the board's measurement
// channel by name, and the three loops (Close, Binary, All_step). Each loop
// measures with one GetVoltage per step, without a wait after writing a step,
// and records every measurement in the record's two columns, so a failed trim
// still shows its last reading.

#include <cmath>
#include <iterator>
#include <map>
#include <optional>

#include "benchrun/core/trim_search.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

using zvbtdev::dutbase_type;

// ---- the regulators' hooks -----------------------------------------------------------

using init_hook = bool (*)(dutbase_type&, int mode, int& step_max, int& step_min, int& step,
                           std::vector<int>& codes);
using set_hook = bool (*)(dutbase_type&, int mode, int step);

// The names are what callers look up; the operations appear in failure traces. They differ where
// regulators share a DUT call: ldo31_cal_init and codec_ldo_cal_init both trace as ldo_cal_init.
struct regulator_row {
    const char* init_name;
    const char* init_operation;   // the DUT operation a failure trace names
    // Common signature for all regulators; a hook ignores the arguments its DUT call has no use
    // for.
    init_hook init;
    const char* set_name;
    const char* set_operation;
    set_hook set;
};

// The hooks by regulator, in the library's names.
bool init_buck(dutbase_type& d, int mode, int& mx, int& mn, int& s, std::vector<int>&)
{
    // The DUT call takes a flag here, so every nonzero mode counts as true; set_ldo18 passes the
    // mode number on unchanged.
    return d.buck_cal_init(mode != 0, &mx, &mn, &s);
}
bool set_buck(dutbase_type& d, int mode, int step) { return d.buck_cal_set(mode != 0, step); }
bool init_ldo18(dutbase_type& d, int, int& mx, int& mn, int& s, std::vector<int>&)
{
    return d.ldo18_cal_init(&mx, &mn, &s);
}
bool set_ldo18(dutbase_type& d, int mode, int step) { return d.ldo18_cal_set(mode, step); }
// Reports a list of codes and leaves the step range at the zeros pmu_cal_init put there. That
// suits trim_all_step, which walks the codes; the other two loops read the range.
bool init_cldo(dutbase_type& d, int, int&, int&, int&, std::vector<int>& codes) { return d.cldo1v2_cal_init(codes); }
bool set_cldo(dutbase_type& d, int, int step) { return d.cldo1v2_cal_set(step); }
bool init_ldo31(dutbase_type& d, int, int& mx, int& mn, int& s, std::vector<int>&)
{
    // Shares ldo_cal_init with the codec regulator; the flag tells them apart, false here and true
    // there. The set hooks must use the same flag as their init hooks.
    return d.ldo_cal_init(false, &mx, &mn, &s);
}
bool set_ldo31(dutbase_type& d, int, int step) { return d.ldo_cal_set(false, step); }
bool init_codec(dutbase_type& d, int, int& mx, int& mn, int& s, std::vector<int>&)
{
    return d.ldo_cal_init(true, &mx, &mn, &s);
}
bool set_codec(dutbase_type& d, int, int step) { return d.ldo_cal_set(true, step); }
bool init_rfldo(dutbase_type& d, int, int& mx, int& mn, int& s, std::vector<int>&)
{
    return d.rfldo1v2_cal_init(&mx, &mn, &s);
}
// Calls ldo_cal_set with the step alone, where the ldo31 and codec hooks pass a flag first.
bool set_rfldo(dutbase_type& d, int, int step) { return d.ldo_cal_set(step); }
bool init_paldo(dutbase_type& d, int, int& mx, int& mn, int& s, std::vector<int>&)
{
    return d.paldo1v5_cal_init(&mx, &mn, &s);
}
bool set_paldo(dutbase_type& d, int, int step) { return d.paldo1v5_cal_set(step); }
// Fills the code list instead of the range, like init_cldo.
bool init_ulpco(dutbase_type& d, int, int&, int&, int&, std::vector<int>& codes) { return d.ulpco1v2_cal_init(codes); }
bool set_ulpco(dutbase_type& d, int, int step) { return d.ulpco1v2_cal_set(step); }

// init name, DUT operation, init hook, set name, DUT operation, set hook
constexpr regulator_row regulator_rows[] = {
    {"buck_cal_init", "buck_cal_init", init_buck, "buck_cal_set", "buck_cal_set", set_buck},
    {"ldo18_cal_init", "ldo18_cal_init", init_ldo18, "ldo18_cal_set", "ldo18_cal_set", set_ldo18},
    {"cldo1v2_cal_init", "cldo1v2_cal_init", init_cldo, "cldo1v2_cal_set", "cldo1v2_cal_set", set_cldo},
    {"ldo31_cal_init", "ldo_cal_init", init_ldo31, "ldo31_cal_set", "ldo_cal_set", set_ldo31},
    {"codec_ldo_cal_init", "ldo_cal_init", init_codec, "codec_ldo_cal_set", "ldo_cal_set", set_codec},
    {"rfldo1v2_cal_init", "rfldo1v2_cal_init", init_rfldo, "rfldo_cal_set", "rfldo_cal_set", set_rfldo},
    {"paldo1v5_cal_init", "paldo1v5_cal_init", init_paldo, "paldo_cal_set", "paldo_cal_set", set_paldo},
    {"ulpco1v2_cal_init", "ulpco1v2_cal_init", init_ulpco, "ulpco1v2_cal_set", "ulpco1v2_cal_set", set_ulpco},
};
// Stops the build when a row is added or dropped without changing this count.
static_assert(std::size(regulator_rows) == 8, "eight regulators");

// The board's measurement channels: SetVoltageMode 0 to 7 in this order.
constexpr const char* channel_names[] = {"PMU_1V8_LDO", "1V8_BUCK", "1V8_LDO", "2V8_BOOST",
                                         "3V3_LDO",     "VOL1",     "VOL2",    "VOL3"};

// Loop failures.
constexpr int hook_failure = 1;
// Shared by the three loops for a trim that ran out of steps or codes.
constexpr int out_of_range = 60;
// Returned when step_close_to_lower_search itself returns false, as opposed to reporting that it
// hit a limit.
constexpr int search_refused = 97;

}  // namespace

// Looks the regulator up by its init name and lets that row's hook fill the outputs. An unknown
// name and a failing hook both return false, but leave different traces.
bool pmu_cal_init(dutbase_type& dut, const std::string& init_name, int mode, int& step_max, int& step_min, int& step,
                  std::vector<int>& codes)
{
    // Cleared before the lookup because a hook fills either the range or the codes; without this
    // the caller could see values from an earlier regulator.
    step_max = 0;
    step_min = 0;
    step = 0;
    codes.clear();
    for (const regulator_row& row : regulator_rows) {
        if (!iequals(init_name, row.init_name))
            continue;
        if (row.init(dut, mode, step_max, step_min, step, codes))
            return true;
        get_trace_printer()("[ERROR] pmu_cal_init of %s fail", row.init_operation);
        return false;
    }
    get_trace_printer()("[ERROR] setting pmu_cal_init fail");
    return false;
}

// Writes one step through the row matching the set name. The set name is looked up independently
// of the init name, so the caller has to supply a pair that belongs to the same regulator.
bool pmu_cal_set(dutbase_type& dut, const std::string& set_name, int mode, int step)
{
    for (const regulator_row& row : regulator_rows) {
        if (!iequals(set_name, row.set_name))
            continue;
        if (row.set(dut, mode, step))
            return true;
        get_trace_printer()("[ERROR] pmu_cal_set of %s fail", row.set_operation);
        return false;
    }
    get_trace_printer()("[ERROR] setting pmu_cal_set fail");
    return false;
}

// Selects the channel the following GetVoltage calls read. An unknown name returns false without a
// call to the board.
bool gu_set_multiplexer(zvbtdev::test_board_type& board, const std::string& channel)
{
    // The index is the mode number itself, for example 2V8_BOOST gives SetVoltageMode(3), so
    // reordering channel_names would select other channels.
    for (std::size_t mode = 0; mode < std::size(channel_names); ++mode) {
        if (!iequals(channel, channel_names[mode]))
            continue;
        if (board.SetVoltageMode(static_cast<int>(mode)))
            return true;
        get_trace_printer()("[ERROR] GU set multiplexer");
        return false;
    }
    get_trace_printer()("[ERROR] GU set multiplexer fail");
    return false;
}

namespace {

// One measurement into the record's columns.
void record_reading(element_type& group, const pmu_trim_config& config, double volts, int step)
{
    group.set_result_value(config.voltage_column, format_string("%.4f", volts));
    group.set_result_value(config.step_column, format_string("%d", step));
}

// The message prints the upper limit first, then the lower.
void report_reading(element_type& group, const pmu_trim_config& config, double volts, int step)
{
    group.output_msg(format_string("'[%s] TrimVol:%.4fV(%.4fV~%.4fV), step:%d' ", config.name.c_str(), volts,
                                   config.limit_max, config.limit_min, step));
}

// What a regulator's init hook reports: a step range or a list of codes.
struct trim_range {
    // The integers serve trim_close_to_lower and trim_binary, the codes serve trim_all_step;
    // whichever the hook does not fill stays zero or empty.
    int step_max = 0;
    int step_min = 0;
    int step = 0;
    std::vector<int> codes;
};

bool init_range(dutbase_type& dut, const std::string& init_name, int mode, trim_range& range)
{
    return pmu_cal_init(dut, init_name, mode, range.step_max, range.step_min, range.step, range.codes);
}

// One GetVoltage at the present step, recorded and reported; false when the board fails.
bool measure_step(element_type& group, const pmu_trim_config& config, int step, double& measured)
{
    // Returns before anything is recorded, so after a board failure the columns still hold the
    // previous step's reading.
    if (!group.board->GetVoltage(measured))
        return false;
    record_reading(group, config, measured, step);
    report_reading(group, config, measured, step);
    return true;
}

// A board that gives no voltage is reported with code_board_step, apart from the DUT hook failures
// that use code 1.
errline_type measure_failure(std::uint32_t item)
{
    return errline_type(item, code_board_step, "[ERROR] GU meas voltage");
}

errline_type trim_failure(std::uint32_t item, const pmu_trim_config& config)
{
    return errline_type(item, hook_failure, format_string("[ERROR] DUT %s trim", config.name.c_str()));
}

// Used when a loop has spent its rounds without finishing, which is different from running out of
// range.
errline_type count_failure(std::uint32_t item, const pmu_trim_config& config)
{
    return errline_type(item, code_rounds,
                        format_string("[ERROR] %s_cal trim to max counter", config.name.c_str()));
}

}  // namespace

// Picks the loop by the algorithm name; on success each loop hands back incoming unchanged. The
// limits are checked for NaN first because trim_all_step rejects a voltage by two comparisons that
// are both false against NaN, so it would accept the first entry it tries.
errline_type pmu_type::trim_adjust(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                                   const std::string& init_name, const errline_type& incoming)
{
    // A window with an unreadable limit compares false everywhere: malformed.
    if (std::isnan(config.limit_max) || std::isnan(config.limit_min))
        return errline_type(item, code_params, std::string());
    if (iequals(config.algorithm, "Binary"))
        return trim_binary(item, config, set_name, init_name, incoming);
    if (iequals(config.algorithm, "Close"))
        return trim_close_to_lower(item, config, set_name, init_name, incoming);
    if (iequals(config.algorithm, "All_step"))
        return trim_all_step(item, config, set_name, init_name, incoming);
    get_trace_printer()("[ERROR] trim adjust algorithm fail");
    return errline_type(item, code_params, "[ERROR] trim adjust algorithm fail");
}

// Each round measures the present step, lets step_close_to_lower_search choose the next one and
// writes that to the DUT. The search's state lives in the locals declared before the loop and is
// handed in again each round, so they must not be reset inside it.
errline_type pmu_type::trim_close_to_lower(std::uint32_t item, const pmu_trim_config& config,
                                           const std::string& set_name, const std::string& init_name,
                                           const errline_type& incoming)
{
    trim_range range;
    if (!init_range(*dut, init_name, config.mode, range))
        return errline_type(item, hook_failure, "[ERROR] DUT switch PWM mode");
    const int step_max = range.step_max;
    const int step_min = range.step_min;
    // The first reading is taken at the step the init hook reported; that step is not written
    // here.
    int current = range.step;

    bool fine_phase = false;
    bool done = false;
    bool at_limit = false;
    std::uint32_t next_step = static_cast<std::uint32_t>(-1);
    std::uint32_t last_good_step = static_cast<std::uint32_t>(-1);
    // Reading of the previous round, kept because the finishing round reports it instead of
    // measuring again.
    double last_voltage = 0.0;
    for (int i = 0;; ++i) {
        double measured = 0.0;
        if (!measure_step(*this, config, current, measured))
            return measure_failure(item);

        // Rebuilt every round with the new reading and step. The direction is reduced to 0 or 1,
        // so any nonzero trim_up means the same.
        const search_window window{measured,
                                   static_cast<std::uint32_t>(current),
                                   config.limit_max,
                                   config.limit_min,
                                   static_cast<std::uint32_t>(step_max),
                                   static_cast<std::uint32_t>(step_min),
                                   config.min_window,
                                   static_cast<std::uint8_t>(config.trim_up != 0 ? 1 : 0)};
        double final_value = 0.0;
        if (!step_close_to_lower_search(window, fine_phase, last_good_step, done, at_limit, next_step, final_value))
            return errline_type(item, search_refused, std::string());
        // Tested before next_step is used, so at a limit the DUT keeps the step that was just
        // measured.
        if (at_limit)
            return errline_type(item, out_of_range,
                                format_string("[ERROR] step_close_to_lower_search out of range max:%d, min:%d, "
                                              "current:%d",
                                              step_max, step_min, current));
        current = static_cast<int>(next_step);
        // Also runs in the finishing round, because the chosen step may differ from the one just
        // measured and has to be in the DUT before the trim returns.
        if (!pmu_cal_set(*dut, set_name, config.mode, current))
            return trim_failure(item, config);
        // Comes after the write and before the test of done. With max_count 3 the rounds are i = 0
        // to 3, so up to four readings are taken, and a search that finishes in the fourth still
        // counts as out of rounds.
        if (i == config.max_count)
            return count_failure(item, config);
        // Pairs the chosen step with the reading of the round before, without a new GetVoltage.
        if (done) {
            record_reading(*this, config, last_voltage, current);
            report_reading(*this, config, last_voltage, current);
            return incoming;
        }
        last_voltage = measured;
    }
}

// Narrows low and high around the window by the side on which each reading falls. A nonzero
// trim_up means that a higher step lowers the output, and it decides which bound moves. Success
// returns incoming with the DUT left at the step just measured.
errline_type pmu_type::trim_binary(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                                   const std::string& init_name, const errline_type& incoming)
{
    trim_range range;
    if (!init_range(*dut, init_name, config.mode, range))
        return errline_type(item, hook_failure, "[ERROR] DUT switch PWM mode");

    // The bounds are never tried: only the start and middles strictly between them.
    int low = range.step_min;
    // The bounds start at the range the init hook reported and close in on the present step as
    // readings come in.
    int high = range.step_max;
    int current = range.step;
    for (int i = 0;; ++i) {
        double measured = 0.0;
        if (!measure_step(*this, config, current, measured))
            return measure_failure(item);
        // Both limits are excluded: with a window of 1.78 to 1.82 V a reading of exactly 1.82 does
        // not end the search, whereas trim_all_step would accept it.
        if (config.limit_min < measured && measured < config.limit_max)
            return incoming;
        // Above the window the output must fall: the lowering side of the
        // present step bounds the search. A reading at a limit moves nothing.
        const bool above = measured > config.limit_max;
        const bool below = measured < config.limit_min;
        // Cases where the wanted step is higher. With range 0 to 16, step 8, trim_up 1 and a
        // reading above the window, low becomes 8 and the next step lies between 8 and 16.
        if ((above && config.trim_up != 0) || (below && config.trim_up == 0))
            low = current;
        // The mirror case: the same reading with trim_up 0 makes high 8, and the search goes on
        // between 0 and 8.
        if ((below && config.trim_up != 0) || (above && config.trim_up == 0))
            high = current;
        std::uint32_t middle = 0;
        // The negative test must come before the casts, since -1 would turn into 4294967295 as an
        // unsigned bound. When binary_search returns false there is no step left to try.
        if (low < 0 || high < 0 ||
            !binary_search(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high), middle))
            return errline_type(item, out_of_range,
                                format_string("[ERROR] binary_search out of range max:%d, min:%d, current:%d", high,
                                              low, current));
        current = static_cast<int>(middle);
        if (!pmu_cal_set(*dut, set_name, config.mode, current))
            return trim_failure(item, config);
        // As in trim_close_to_lower, max_count 3 allows four readings. The step written just
        // before this return is never measured.
        if (i == config.max_count)
            return count_failure(item, config);
    }
}

// Works in two passes: the first writes and measures every code, the second walks the results in
// voltage order and settles on the first inside the window. It needs the code list, which the
// cldo1v2 and ulpco1v2 init hooks fill; with an empty list nothing is measured and the trim ends
// out of range.
errline_type pmu_type::trim_all_step(std::uint32_t item, const pmu_trim_config& config, const std::string& set_name,
                                     const std::string& init_name, const errline_type& incoming)
{
    trim_range range;
    const auto trace = get_trace_printer();
    if (!init_range(*dut, init_name, config.mode, range))
        return errline_type(item, hook_failure, format_string("[ERROR] %s_DUT pmu_cal_init fail", config.name.c_str()));
    // Used by both passes, since the second one writes its chosen code again.
    const auto set_failure = [&] {
        return errline_type(item, hook_failure, format_string("[ERROR] %s_DUT pmu_cal_set fail", config.name.c_str()));
    };

    // Measured voltage -> code; of two codes measuring the same the later stays.
    std::map<double, int> by_voltage;
    // Any failed write or reading abandons the whole sweep; no choice is made from a partial map.
    for (const int code : range.codes) {
        if (!pmu_cal_set(*dut, set_name, config.mode, code))
            return set_failure();
        double measured = 0.0;
        // Reads the board directly, not through measure_step, so this pass leaves a trace line per
        // code and does not touch the record's columns.
        if (!board->GetVoltage(measured))
            return measure_failure(item);
        trace("[INFO %s] meas_voltage %.4fV , step %d", config.name.c_str(), measured, code);
        by_voltage[measured] = code;
    }

    // An empty optional means the voltage is outside the window and the walk goes on; a filled one
    // ends the trim, either with incoming or with a failed write.
    const auto try_entry = [&](double volts, int code) -> std::optional<errline_type> {
        // Recorded before the window test, so when no code fits, the columns show the last
        // candidate tried.
        record_reading(*this, config, volts, code);
        output_msg(format_string("'TrimVol:%.4fV(%.4fV~%.4fV), step:%d' ", volts, config.limit_max, config.limit_min,
                                 code));
        // The limits themselves are accepted here.
        if (volts < config.limit_min || volts > config.limit_max)
            return std::nullopt;
        trace("[INFO] %s fined Volt:%.3f Step:%d", config.name.c_str(), volts, code);
        // After the sweep the DUT still holds the last code of the list, so the chosen one has to
        // be written again.
        if (!pmu_cal_set(*dut, set_name, config.mode, code))
            return set_failure();
        return incoming;
    };
    // From the highest voltage down when a higher step lowers the output,
    // else from the lowest up; the first in the window wins.
    if (config.trim_up != 0) {
        // With measured voltages 1.18, 1.20 and 1.22 and a window of 1.17 to 1.21, this direction
        // rejects 1.22 and takes 1.20; the upward walk below would take 1.18.
        for (auto it = by_voltage.rbegin(); it != by_voltage.rend(); ++it)
            if (auto done = try_entry(it->first, it->second))
                return *done;
    } else {
        for (const auto& [volts, code] : by_voltage)
            if (auto done = try_entry(volts, code))
                return *done;
    }
    // Reached with no voltage in the window; the DUT is left at the last code of the sweep.
    return errline_type(item, out_of_range, format_string("[ERROR] %s_cal_set over of range", config.name.c_str()));
}

}  // namespace zvbttool::benchrun
