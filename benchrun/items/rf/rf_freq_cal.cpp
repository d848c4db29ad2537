/*
 * Trims the DUT's frequency step until the measured offset lies inside a window around zero. Each
 * item reads its parameters, prepares the measuring side (the RF instrument or a receiving golden
 * unit), and takes the step bounds and start step from the DUT's init hook. search_offset then
 * alternates measuring and stepping through the callbacks in freq_search, which keep it
 * independent of the equipment. The DUT's finish hook is called only after the search has
 * succeeded. The two golden-unit items differ in how they start the receiver and share
 * golden_unit_freq_cal for the rest.
 */
#include "benchrun/items/rf/rf_freq_cal.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <boost/function.hpp>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/trim_search.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/rf/rf_cal_frame.h"
#include "benchrun/items/rf/rf_golden_unit.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/items/rf/rf_item_frame.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::benchrun {

namespace {

// The three tables use the same suffixes because the shared code builds its keys with
// suffixed_column_key: 2580 and "20:FreqOffs" give "258020:FreqOffs". A suffix changed in one
// place must change in all.
constexpr column_row cal_2580_columns[] = {
    {kind_integer, "258000:ITEM NO"}, {kind_integer, "258010:Channel"},  {kind_integer, "258015:FOLimit"},
    {kind_real, "258020:FreqOffs"},   {kind_integer, "258030:FineStep"}, {kind_integer, "258099:TIME"},
    {kind_end, ""},
};
constexpr column_row cal_2581_columns[] = {
    {kind_integer, "258100:ITEM NO"}, {kind_integer, "258110:Channel"},  {kind_integer, "258115:FOLimit"},
    {kind_real, "258120:FreqOffs"},   {kind_integer, "258130:FineStep"}, {kind_integer, "258199:TIME"},
    {kind_end, ""},
};
constexpr column_row cal_2671_columns[] = {
    {kind_integer, "267100:ITEM NO"}, {kind_integer, "267110:Channel"},  {kind_integer, "267115:FOLimit"},
    {kind_real, "267120:FreqOffs"},   {kind_integer, "267130:FineStep"}, {kind_integer, "267199:TIME"},
    {kind_end, ""},
};

// The bounds left no further step to try; running out of rounds is reported with code_rounds
// instead.
constexpr int code_search = 60;
constexpr int code_gu_measure = 80;
constexpr std::uint64_t ble_rx_timeout_ms = 1000;

// One calibration's search: the window, the measurement and the trim hook.
struct freq_search {
    std::uint32_t item = 0;
    std::uint32_t channel_mhz = 0;
    double target_hz = 0;        // the window is [-target, +target]
    double tolerance_hz = 0;     // a stuck search inside it is accepted when accept_stuck
    // Stays false for the golden-unit items, which must reach the window itself.
    bool accept_stuck = false;
    // Writes the offset of the step now set; false ends the search with measure_code and
    // measure_text.
    boost::function<bool(float&)> measure;
    int measure_code = 0;
    const char* measure_text = "";
    // Applies a step to the DUT; false ends the search as a DUT failure.
    boost::function<bool(int)> set_step;
};

// The search from the init hook's bounds and start step; nullopt when the
// offset reached the window (or a stuck search was accepted).
std::optional<errline_type> search_offset(rf_type& group, const freq_search& s, std::uint32_t max, std::uint32_t min,
                                          int step)
{
    // Each round measures the step already in force, the init hook's in the first round, so
    // FreqOffs and FineStep describe the same setting. Later rounds overwrite both columns, which
    // end up holding the last measurement.
    for (int round = 0; round < freq_cal_rounds; ++round) {
        float offset = 0.0f;
        if (!s.measure(offset))
            return item_failure(s.item, s.measure_code, s.measure_text);
        group.set_result_value(suffixed_column_key(s.item, "20:FreqOffs"),
                               format_string("%.2f", static_cast<double>(offset)));
        group.set_result_value(suffixed_column_key(s.item, "30:FineStep"), format_string("%d", step));
        group.output_msg(format_string("'Chan:%d, Freq:%.2f (%.2f~%.2f), step:%d' ", static_cast<int>(s.channel_mhz),
                                       static_cast<double>(offset), -s.target_hz, s.target_hz, step));
        // Both edges of the window count as inside.
        if (offset >= -s.target_hz && offset <= s.target_hz)
            return std::nullopt;
        // Assumes that a larger step lowers the offset. With bounds 0 and 63, step 32 and an
        // offset above the window, min becomes 32 and the search goes on upwards; an offset below
        // it makes max 32 instead.
        if (offset > s.target_hz)
            min = static_cast<std::uint32_t>(step);
        else
            max = static_cast<std::uint32_t>(step);
        std::uint32_t next = 0;
        // False means that no step is left between the bounds. With a target of 1000 and a
        // tolerance of 5000, an offset of 3000 keeps the search going, but is accepted here if
        // accept_stuck is set; 6000 fails either way.
        if (!binary_search(min, max, next)) {
            if (s.accept_stuck && std::fabs(offset) <= s.tolerance_hz)
                return std::nullopt;
            return item_failure(s.item, code_search,
                                format_string("[ERROR] binary_search out of range max:%d, min:%d, current:%d",
                                              static_cast<int>(max), static_cast<int>(min), step));
        }
        // Updated before the hook is called, so a failure names the step that was refused.
        step = static_cast<int>(next);
        if (!s.set_step(step))
            return item_failure(s.item, code_dut, format_string("[ERROR] freq_cal_set %d", step));
    }
    // The step set in the last round has not been measured, so it cannot be accepted.
    return item_failure(s.item, code_rounds, "[ERROR] freq offset trim to max counter");
}

struct freq_params {
    std::uint32_t tolerance = 0;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
};

// TOLERANCE (to FOLimit at once), RETRY, ALGORITHM.
boost::function<bool()> read_freq_params(rf_type& group, item_params& p, std::uint32_t item, freq_params& out)
{
    // The closure keeps references to the group, the parameters and the output, so it must be
    // called while the caller's locals are alive. Only item is copied.
    return [&group, &p, item, &out] {
        if (!p.decimal("TOLERANCE", out.tolerance))
            return false;
        group.set_result_value(suffixed_column_key(item, "15:FOLimit"), format_string("%u", out.tolerance));
        return p.decimal("RETRY", out.retry) && p.decimal("ALGORITHM", out.algorithm);
    };
}

}  // namespace

// Calibrates against the RF instrument, with ALGORITHM choosing how strict the search is: 1 aims
// for a narrower window and falls back on the tolerance when stuck, while other values use the
// tolerance as the window.
errline_type rf_type::item_rf_kw6301_freq_cal_mt8852(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    item_params p(params);
    freq_params f;
    const std::uint32_t mhz = primary_channel_mhz(false);
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6301_freq_cal_mt8852", cal_2580_columns}, item,
                                    incoming, read_freq_params(*this, p, item, f)))
        return *early;
    if (!rf)
        return instrument_point_failure(item);

    const item_clock clock;
    int max = 0;
    int min = 0;
    int step = 0;
    // Supplies both search bounds and the step that the first round measures.
    if (!dut->freq_cal_init(channel_index(mhz, false), &max, &min, &step))
        return item_failure(item, code_dut, "DUT initial freq cal");
    const zvbtdev::rf_param_map instrument_params = {{zvbtdev::_RfIn_Freq, static_cast<float>(mhz)},
                                                     {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    set_result_value(suffixed_column_key(item, "10:Channel"), format_string("%u", mhz));

    freq_search s;
    s.item = item;
    s.channel_mhz = mhz;
    s.tolerance_hz = f.tolerance;
    // The smaller value wins, so the narrow target can never widen the window beyond TOLERANCE.
    s.target_hz = f.algorithm == 1 ? std::min(f.tolerance, freq_cal_narrow_target_hz) : f.tolerance;
    s.accept_stuck = f.algorithm == 1;
    // Holds instrument_params by reference, so the map must outlive the search.
    s.measure = [this, &instrument_params](float& offset) { return rf->GetFrequency(instrument_params, offset); };
    s.measure_code = code_instrument;
    s.measure_text = "INSTR Get Tx Freq offset";
    s.set_step = [this](int next) { return dut->freq_cal_set(next); };
    // The bounds become unsigned for the search, so the hook must not return negative ones.
    if (auto failed = search_offset(*this, s, static_cast<std::uint32_t>(max), static_cast<std::uint32_t>(min), step))
        return *failed;
    if (!dut->freq_cal_finish())
        return item_failure(item, code_dut, "DUT finish freq cal");
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", clock.elapsed_ms()));
    return incoming;
}

// The golden-unit forms after their set-up: init hook, search, finish hook.
errline_type rf_type::golden_unit_freq_cal(std::uint32_t item, std::uint32_t mhz, int index, std::uint32_t word,
                                           std::uint32_t tolerance, const item_clock& clock,
                                           const errline_type& incoming)
{
    int max = 0;
    int min = 0;
    int step = 0;
    // The word must be the one the receiver was set up with; the LE item, whose receiver takes
    // none, passes 0.
    if (!dut->freq_cal_gu_init(word, index, &max, &min, &step))
        return item_failure(item, code_dut, "DUT freq_cal_gu_init Failed");
    freq_search s;
    s.item = item;
    s.channel_mhz = mhz;
    s.tolerance_hz = tolerance;
    s.target_hz = tolerance;
    // The offset is read at the golden unit, so no RF instrument is needed.
    s.measure = [this](float& offset) { return gu_measure_freqoffs(*this, offset); };
    s.measure_code = code_gu_measure;
    s.measure_text = "GU gu_measure_freqoffs Failed";
    s.set_step = [this](int next) { return dut->freq_cal_gu_set(next); };
    if (auto failed = search_offset(*this, s, static_cast<std::uint32_t>(max), static_cast<std::uint32_t>(min), step))
        return *failed;
    if (!dut->freq_cal_gu_finish())
        return item_failure(item, code_dut, "DUT finish freq cal");
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", clock.elapsed_ms()));
    return incoming;
}

errline_type rf_type::item_rf_kw6301_freq_cal_gu(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming)
{
    item_params p(params);
    freq_params f;
    const std::uint32_t mhz = primary_channel_mhz(false);
    const auto read_params = [&] {
        // The channel is written before the incoming result is looked at.
        set_result_value(suffixed_column_key(item, "10:Channel"), format_string("%u", mhz));
        return read_freq_params(*this, p, item, f)();
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6301_freq_cal_gu", cal_2581_columns}, item, incoming,
                                    read_params))
        return *early;

    const item_clock clock;
    // Fetched once and given to both the board and the DUT, which have to use the same word.
    const std::uint32_t word = link_word(*rf_board);
    // Armed before the receiver is set up, so a failed init_rx or start_rx is cleaned up too. It
    // has to be a named local: a temporary would stop the receiver before the search began.
    const gu_cleanup cleanup(*this, &rf_type::stop_gu_rx_tx);
    if (!rf_board->init_rx(word))
        return item_failure(item, code_board, "GU init_rx Failed");
    if (!rf_board->start_rx(static_cast<int>(mhz)))
        return item_failure(item, code_board, "GU start_rx Failed");
    // The board was tuned in MHz, while the DUT hook takes the index.
    return golden_unit_freq_cal(item, mhz, channel_index(mhz, false), word, f.tolerance, clock, incoming);
}

errline_type rf_type::item_rf_ble_freq_offset_cal_gu(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    item_params p(params);
    freq_params f;
    const std::uint32_t mhz = primary_channel_mhz(true);
    const auto read_params = [&] {
        set_result_value(suffixed_column_key(item, "10:Channel"), format_string("%u", mhz));
        return read_freq_params(*this, p, item, f)();
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_ble_freq_offset_cal_gu", cal_2671_columns}, item,
                                    incoming, read_params))
        return *early;

    // This object owns the clean-up and must live until the return, which keeps the BLE test
    // running during the search.
    const gu_item_opening gu = open_gu_item(*this, item, &rf_type::end_gu_ble_test, "Casting GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    // Board and DUT both take the LE index here, 19 for 2440 MHz.
    const int index = channel_index(mhz, true);
    if (!board->start_ble_rx_test(index, ble_rx_timeout_ms))
        return item_failure(item, code_board, "GU Start BLE Rx Failed");
    return golden_unit_freq_cal(item, mhz, index, 0, f.tolerance, gu.clock, incoming);
}

}  // namespace zvbttool::benchrun
