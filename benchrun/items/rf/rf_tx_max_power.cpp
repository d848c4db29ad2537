/*
 * Calibrates a device's open-loop TX power by measuring, choosing the next step and setting it,
 * until it has walked down to the last step inside a power window. Both items go through
 * max_power_item, which reads the limits and calls a per-channel search. Each search opens the
 * DUT's calibration, binds a measure and a set_step function into a power_search, and lets
 * close_to_lower_rounds drive the loop; the finish call comes only after that loop succeeds. The
 * step decisions sit in rf_kw6301_close_to_lower_search, which touches no device and keeps its
 * state in the caller's variables.
 */
#include "benchrun/items/rf/rf_tx_max_power.h"

#include <optional>
#include <vector>

#include <boost/function.hpp>

#include "benchrun/core/result_columns.h"
#include "benchrun/instruments/board_base.h"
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

// Each key is the item number followed by a suffix such as 10:Channel, which the code below passes
// to suffixed_column_key; a suffix changed in one place must change in the other.
constexpr column_row max_power_2640_columns[] = {
    {kind_integer, "264000:ITEM NO"}, {kind_integer, "264010:Channel"},  {kind_real, "264015:LimMin"},
    {kind_real, "264018:LimMax"},     {kind_real, "264020:TxPower"},     {kind_integer, "264030:FineStep"},
    {kind_integer, "264099:TIME"},    {kind_end, ""},
};
constexpr column_row max_power_2641_columns[] = {
    {kind_integer, "264100:ITEM NO"}, {kind_integer, "264110:Channel"},  {kind_real, "264115:LimMin"},
    {kind_real, "264118:LimMax"},     {kind_real, "264120:TxPower"},     {kind_integer, "264130:FineStep"},
    {kind_integer, "264199:TIME"},    {kind_end, ""},
};

constexpr int code_bound = 60;
constexpr int code_gu_measure = 80;
constexpr int code_search_input = 97;
using zvbtdev::rssi_edr;
// The two Get_RSSI statuses that end a golden unit search; any other status lets the measured
// value through.
constexpr int rssi_no_packet = -4;
constexpr int rssi_failed = -1;

// One channel's search: its record, the power measurement and the trim hook.
struct power_search {
    std::uint32_t item = 0;
    // Borrowed, like the references inside the two functions: the record and the search function's
    // locals must outlive close_to_lower_rounds.
    const rf_tx_power_record* record = nullptr;
    // The power in dBm; a failure ends the search.
    boost::function<std::optional<errline_type>(double&)> measure;
    boost::function<bool(int)> set_step;
};

// The rounds from the init hook's bounds and start step; nullopt once the
// DUT was set to the chosen step.
std::optional<errline_type> close_to_lower_rounds(rf_type& group, const power_search& s, int smax, int smin,
                                                  int start)
{
    const rf_tx_power_record& r = *s.record;
    search_state state;
    state.step = start;
    // Window 8..10 dBm, start step 12: 11.0 leads to step 11, 9.8 starts the fine phase and leads
    // to step 10, 8.6 leads to step 9, and 7.4 falls outside. The DUT goes back to step 10, and
    // result is 8.6.
    for (int round = 0;; ++round) {
        double power = 0.0;
        if (auto failed = s.measure(power))
            return failed;
        group.set_result_value(r.power_key, format_string("%.2f", power));
        group.set_result_value(r.step_key, format_string("%d", state.step));
        group.output_msg(format_string("'Chan:%d, TxPower:%.2f (%.2f~%.2f), step:%d' ", r.channel, power, r.min,
                                       r.max, state.step));
        if (!rf_kw6301_close_to_lower_search(state.step, state.fine, smax, state.done, state.bound, smin, state.last,
                                             state.result, power, r.min, r.max))
            return item_failure(s.item, code_search_input, "");
        // Checked before set_step, so the step that hit the bound is not sent to the device; the
        // message shows it as the current one.
        if (state.bound)
            return item_failure(s.item, code_bound,
                                format_string("[ERROR] close_to_lower_search out of range max:%d, min:%d, current:%d",
                                              smax, smin, state.step));
        // The finishing round sets the step too: it takes the DUT back from the step that left the
        // window.
        if (!s.set_step(state.step))
            return item_failure(s.item, code_dut, format_string("[ERROR] txpower_cal_set %d", state.step));
        // The round limit comes before the done check: the search ends by round 11.
        if (round > tx_max_power_last_round)
            return item_failure(s.item, code_rounds, "[ERROR] txpower_cal trim to max counter");
        if (state.done) {
            group.set_result_value(r.power_key, format_string("%.4f", state.result));
            group.set_result_value(r.step_key, format_string("%d", state.step));
            group.output_msg(format_string("'[txpower_cal] TrimPwr:%.4fdB(%.4fdB~%.4fdB), step:%d' ", state.result,
                                           r.max, r.min, state.step));
            return std::nullopt;
        }
        // Kept for the next round: when that one leaves the window, result must be the power at
        // the step returned to, not the value just measured. The done branch returns before this
        // line for that reason.
        state.result = power;
    }
}

struct max_power_params {
    double max = 0.0;
    double min = 0.0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
};

// The channel column first, then MAX (to LimMax at once), MIN (to LimMin), RETRY, ALGORITHM.
boost::function<bool()> read_max_power_params(rf_type& group, item_params& p, std::uint32_t item, std::uint32_t mhz,
                                              max_power_params& out)
{
    // The returned function holds references to group, p and out, so it must be called while
    // max_power_item's locals exist; item and mhz are copied.
    return [&group, &p, item, mhz, &out] {
        group.set_result_value(suffixed_column_key(item, "10:Channel"), format_string("%u", mhz));
        if (!p.number("MAX", out.max))
            return false;
        group.set_result_value(suffixed_column_key(item, "18:LimMax"), format_string("%.2f", out.max));
        if (!p.number("MIN", out.min))
            return false;
        group.set_result_value(suffixed_column_key(item, "15:LimMin"), format_string("%.2f", out.min));
        return p.decimal("RETRY", out.retry) && p.decimal("ALGORITHM", out.algorithm);
    };
}

using channel_search = errline_type (*)(rf_type&, std::uint32_t, const errline_type&, const rf_tx_power_record&);

// Items 2640 and 2641: one record, for the primary channel, searched in turn.
errline_type max_power_item(rf_type& group, const item_spec& spec, std::uint32_t item, const std::string& params,
                            const errline_type& incoming, channel_search search, bool needs_instrument)
{
    item_params p(params);
    max_power_params m;
    const std::uint32_t mhz = primary_channel_mhz(false);
    if (auto early = open_test_item(group, spec, item, incoming, read_max_power_params(group, p, item, mhz, m)))
        return *early;
    // The 2640 measure function dereferences rf, so a missing instrument is turned into a failure
    // before the search starts.
    if (needs_instrument && !group.rf)
        return instrument_point_failure(item);

    // The clock starts after the parameters are read, and TIME is written only when the search
    // succeeds.
    const item_clock clock;
    // Positional: the fields follow rf_tx_power_record, and the two limits are both doubles, so
    // min must stay ahead of max.
    const std::vector<rf_tx_power_record> records = {{static_cast<int>(mhz), m.min, m.max,
                                                      suffixed_column_key(item, "20:TxPower"),
                                                      suffixed_column_key(item, "30:FineStep"),
                                                      suffixed_column_key(item, "10:Channel")}};
    for (const rf_tx_power_record& record : records) {
        const errline_type result = search(group, item, incoming, record);
        if (result.failed)
            return result;
    }
    group.set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", clock.elapsed_ms()));
    return incoming;
}

}  // namespace

// The caller passes the same variables each round; fine is set here and never cleared, so the
// rough phase cannot come back. Callers must still check bound and done after a true return, since
// true means only that the inputs were valid.
bool rf_kw6301_close_to_lower_search(int& step, bool& fine, int smax, bool& done, bool& bound, int smin, int& last,
                                     double& result, double value, double lo, double hi)
{
    bound = false;
    // The unsigned comparison also refuses a negative smin with a smax of zero or more: -1 becomes
    // 4294967295.
    if (static_cast<unsigned>(smin) >= static_cast<unsigned>(smax) || lo >= hi)
        return false;
    const bool inside = value >= lo && value <= hi;
    // Equality is enough because step moves by one at a time, provided the search starts inside
    // [smin, smax). With smin 0 and smax 20, steps 20 and -1 are the bounds.
    const auto at_bound = [smax, smin](int s) { return s == smax || s == smin - 1; };
    if (fine) {
        if (!inside) {
            // last is the step measured in the round before, so no new measurement is needed;
            // result is left alone, because value belongs to the step being given up.
            step = last;
            done = true;
            return true;
        }
        last = step;
        step = step - 1;
        if (at_bound(step)) {
            // The step just measured is in the window and nothing lower may be tried, so its own
            // value is the final one.
            step = last;
            result = value;
            done = true;
        }
        return true;
    }
    if (inside) {
        fine = true;
        last = step;
        step = step - 1;
        // At a bound the same step is measured once more, and the fine phase ends there.
        if (at_bound(step))
            step = last;
        return true;
    }
    // More power than hi asks for a lower step, less than lo for a higher one. With smax 20, a low
    // reading at step 19 gives 20 and sets bound.
    step = value > hi ? step - 1 : step + 1;
    if (at_bound(step))
        bound = true;
    return true;
}

errline_type tx_max_power_search_mt8852(rf_type& group, std::uint32_t item, const errline_type& incoming,
                                        const rf_tx_power_record& record)
{
    const int index = channel_index(static_cast<std::uint32_t>(record.channel), false);
    int smax = 0;
    int smin = 0;
    int step = 0;
    if (!group.dut->txpower_open_loop_cal_init(index, &smax, &smin, &step))
        return item_failure(item, code_dut, "DUT initial freq cal");
    const zvbtdev::rf_param_map instrument_params = {{zvbtdev::_RfIn_Freq, static_cast<float>(record.channel)},
                                                     {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    group.set_result_value(record.channel_key, format_string("%d", record.channel));
    power_search s;
    s.item = item;
    s.record = &record;
    s.measure = [&group, &instrument_params, item](double& dbm) -> std::optional<errline_type> {
        float power = 0.0f;
        if (!group.rf->GetPower(instrument_params, power))
            return item_failure(item, code_instrument, "INSTR Get Tx Power");
        dbm = power;
        return std::nullopt;
    };
    s.set_step = [&group, index](int next) { return group.dut->txpower_open_loop_cal_set(index, next); };
    if (auto failed = close_to_lower_rounds(group, s, smax, smin, step))
        return *failed;
    if (!group.dut->txpower_open_loop_cal_finish())
        return item_failure(item, code_dut, "DUT cal finish");
    return incoming;
}

errline_type tx_max_power_search_gu(rf_type& group, std::uint32_t item, const errline_type& incoming,
                                    const rf_tx_power_record& record)
{
    const std::uint32_t word = link_word(*group.rf_board);
    // Constructed before init_rx so that its scope covers each return below, failed starts
    // included.
    const gu_cleanup cleanup(group, &rf_type::stop_gu_rx_tx);
    // The golden unit is receiving before the DUT's calibration is opened, and both get the same
    // link word.
    if (!group.rf_board->init_rx(word))
        return item_failure(item, code_board, "GU init_rx Failed");
    if (!group.rf_board->start_rx(record.channel))
        return item_failure(item, code_board, "GU start_rx Failed");
    const int index = channel_index(static_cast<std::uint32_t>(record.channel), false);
    int smax = 0;
    int smin = 0;
    int step = 0;
    if (!group.dut->open_loop_txpower_cal_gu_init(0, word, index, &smax, &smin, &step))
        return item_failure(item, code_dut, "DUT txpower_cal_gu_init Failed");
    power_search s;
    s.item = item;
    s.record = &record;
    s.measure = [&group, item](double& dbm) -> std::optional<errline_type> {
        dbm = -99.0;
        const int status = group.rf_board->Get_RSSI(rssi_edr, dbm);
        if (status == rssi_no_packet)
            return item_failure(item, code_no_packet, "Receive Fail packet");
        if (status == rssi_failed)
            return item_failure(item, code_gu_measure, "GU meas_rf_RSSI Failed");
        return std::nullopt;
    };
    s.set_step = [&group, word, index](int next) {
        // The cast to unsigned relies on steps not being negative; with smin at 0 the bound check
        // stops -1 before it gets here.
        return group.dut->open_loop_txpower_cal_gu_set(0, static_cast<int>(word), index, static_cast<unsigned>(next));
    };
    if (auto failed = close_to_lower_rounds(group, s, smax, smin, step))
        return *failed;
    if (!group.dut->open_loop_txpower_cal_gu_finish(0))
        return item_failure(item, code_dut, "DUT cal finish");
    return incoming;
}

errline_type rf_type::item_rf_kw6301_tx_max_power_mt8852(std::uint32_t item, const std::string& params,
                                                         const errline_type& incoming)
{
    return max_power_item(*this, item_spec{"item_rf_kw6301_tx_max_power_mt8852", max_power_2640_columns}, item,
                          params, incoming, &tx_max_power_search_mt8852, true);
}

errline_type rf_type::item_rf_kw6301_tx_max_power_gu(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    // No instrument is asked for: the power comes from rf_board.
    return max_power_item(*this, item_spec{"item_rf_kw6301_tx_max_power_gu", max_power_2641_columns}, item, params,
                          incoming, &tx_max_power_search_gu, false);
}

}  // namespace zvbttool::benchrun
