/*
 * Trims the DUT's transmit power, level by level, into a window given by the item's parameters.
 * One item measures with an RF instrument, the other with the golden unit board; both hand a
 * measuring function and a step-setting function to the same binary search. The parameter reader
 * collects the enabled levels with their limits and column keys, the DUT supplies bounds and a
 * start step for each, and the search writes power and step as it goes. The DUT's finish call
 * comes last and is reached when every enabled level has landed in its window.
 */
#include "benchrun/items/rf/rf_level_cal.h"

#include <map>
#include <optional>
#include <vector>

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

// The four columns of a level, by their offset in the level's decade.
struct level_column_row {
    // Added to the level's decade by level_column. The offset constants below repeat these
    // numbers, and the names are repeated where the columns are written, so the two must change
    // together.
    int offset;
    int kind;
    const char* name;
};
constexpr level_column_row level_column_rows[] = {
    {0, kind_real, "LimMin"},
    {1, kind_real, "LimMax"},
    {2, kind_real, "TxPower"},
    {3, kind_integer, "dFineStep"},
};
constexpr int offset_min = 0;
constexpr int offset_max = 1;
constexpr int offset_power = 2;
constexpr int offset_step = 3;

// The search ran out of steps between its bounds.
constexpr int code_search = 60;
constexpr int code_measure = 80;
// No level is switched on in the instrument item's parameters.
constexpr int code_no_level = 98;
constexpr int rssi_le = 2;
constexpr int rssi_no_packet = -4;
constexpr int rssi_failed = -1;
constexpr std::uint64_t ble_rx_timeout_ms = 1000;

// An item's column keys and table (ITEM NO, Channel, the levels' columns, TIME), built once per process.
struct level_table {
    // The rows point into these strings, so keys must not change once rows is filled.
    std::vector<std::string> keys;
    std::vector<column_row> rows;
};
// Knows items 2680 and 2681; for another number, at() throws std::out_of_range.
const level_table& level_table_of(std::uint32_t item)
{
    // Built on the first call and constant from then on, so the row pointers handed to
    // open_test_item stay valid for the life of the process.
    static const std::map<std::uint32_t, level_table> tables = [] {
        std::map<std::uint32_t, level_table> built;
        for (const std::uint32_t number : {2680u, 2681u}) {
            level_table& table = built[number];
            // Runs parallel to table.keys: every key added needs its kind added in the same order.
            std::vector<int> kinds = {kind_integer, kind_integer};
            table.keys = {suffixed_column_key(number, "00:ITEM NO"), suffixed_column_key(number, "03:Channel")};
            for (int level = 0; level < power_levels; ++level)
                for (const level_column_row& row : level_column_rows) {
                    table.keys.push_back(level_column(number, level, row.offset, row.name));
                    kinds.push_back(row.kind);
                }
            table.keys.push_back(suffixed_column_key(number, "99:TIME"));
            kinds.push_back(kind_integer);
            // Rows are made after the last key is in place. Adding a key can move the strings in
            // memory, and a pointer taken earlier would then dangle.
            for (std::size_t i = 0; i < table.keys.size(); ++i)
                table.rows.push_back({kinds[i], table.keys[i].c_str()});
            table.rows.push_back({kind_end, ""});
        }
        return built;
    }();
    return tables.at(item);
}

struct level_params {
    // Holds the enabled levels in rising order; a disabled level has no entry.
    std::vector<rf_level_record> records;
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
};

// The channel column first; then per level PL<n>_EN and, when on, PL<n>_MIN
// and PL<n>_MAX (each to its column at once); then RETRY and ALGORITHM.
boost::function<bool()> read_level_params(rf_type& group, item_params& p, std::uint32_t item, std::uint32_t mhz,
                                          level_params& out)
{
    // group, p and out are captured by reference and must outlive the returned function; both
    // callers keep them as locals, or are the group itself, while open_test_item runs.
    return [&group, &p, item, mhz, &out] {
        group.set_result_value(suffixed_column_key(item, "03:Channel"), format_string("%u", mhz));
        for (int level = 0; level < power_levels; ++level) {
            bool enabled = false;
            if (!p.flag(format_string("PL%d_EN", level).c_str(), enabled))
                return false;
            // A disabled level's limits are not asked for, so they may be missing from the
            // parameters, and its columns stay unwritten.
            if (!enabled)
                continue;
            rf_level_record r;
            r.level = level;
            if (!p.number(format_string("PL%d_MIN", level).c_str(), r.min))
                return false;
            group.set_result_value(level_column(item, level, offset_min, "LimMin"), format_string("%.2f", r.min));
            if (!p.number(format_string("PL%d_MAX", level).c_str(), r.max))
                return false;
            group.set_result_value(level_column(item, level, offset_max, "LimMax"), format_string("%.2f", r.max));
            // Keys are prepared once here because the search writes both columns in every round.
            r.power_key = level_column(item, level, offset_power, "TxPower");
            r.step_key = level_column(item, level, offset_step, "dFineStep");
            out.records.push_back(r);
        }
        return p.decimal("RETRY", out.retry) && p.decimal("ALGORITHM", out.algorithm);
    };
}

// One level's search: the measurement, the trim hook and the channel shown.
struct level_search {
    std::uint32_t item = 0;
    std::uint32_t channel_mhz = 0;
    // The power in dBm; a failure ends the item.
    boost::function<std::optional<errline_type>(double&)> measure;
    // Puts a new step into the DUT; false ends the search with a failure.
    boost::function<bool(int level, int step)> set_step;
};

// The binary search of one level from the init hook's bounds and start step;
// the final step once the power is in the level's window.
std::optional<errline_type> search_level(rf_type& group, const level_search& s, const rf_level_record& r,
                                         std::uint32_t max, std::uint32_t min, int step, int& final_step)
{
    // The first round measures at the start step from the init hook without setting it here;
    // set_step is called for the steps that follow. Power and step are recorded before they are
    // judged, so a failed search still shows its last reading.
    for (int round = 0; round < level_cal_rounds; ++round) {
        double power = 0.0;
        if (auto failed = s.measure(power))
            return failed;
        group.set_result_value(r.power_key, format_string("%.2f", power));
        group.set_result_value(r.step_key, format_string("%d", step));
        group.output_msg(format_string("'Chan:%d, TxPower:%.2f (%.2f~%.2f), step:%d PL:%d' ",
                                       static_cast<int>(s.channel_mhz), power, r.min, r.max, step, r.level));
        // Both limits count as inside, so a power equal to LimMin or LimMax ends the search.
        if (power >= r.min && power <= r.max) {
            final_step = step;
            return std::nullopt;
        }
        // Relies on power rising with the step. With bounds 0 and 63, step 32 and a window of 8 to
        // 10 dBm, a reading of 11 makes 32 the new upper bound, and a reading of 7 makes it the
        // new lower bound.
        if (power > r.max)
            max = static_cast<std::uint32_t>(step);
        else
            min = static_cast<std::uint32_t>(step);
        std::uint32_t next = 0;
        if (!binary_search(min, max, next))
            return item_failure(s.item, code_search,
                                format_string("binary_search out of range max:%d, min:%d, current:%d PL:%d",
                                              static_cast<int>(max), static_cast<int>(min), step, r.level));
        step = static_cast<int>(next);
        if (!s.set_step(r.level, step))
            return item_failure(s.item, code_dut, format_string("[ERROR] txpower_cal_set %d PL:%d", step, r.level));
    }
    // All rounds were used without a reading in the window. The number shown is the index of the
    // last round, counted from 0.
    return item_failure(s.item, code_rounds, format_string("[ERROR] txpower trim to max counter %d", level_cal_rounds - 1));
}

}  // namespace

std::string level_column(std::uint32_t item, int level, int offset, const char* name)
{
    // Level 2 of item 2680 with offset 2 gives (2 + 1) * 10 + 2 = 32, so the key is
    // 268032:PL2TxPower. Levels 0 to 8 keep the number at two digits, ending at 93 and clear of
    // TIME at 99; level 9 would reach 100.
    return format_string("%d%02d:PL%d%s", static_cast<int>(item), (level + 1) * 10 + offset, level, name);
}

// Calibrates with the RF instrument: each enabled level is searched in turn, then the first
// enabled level and its step go to the DUT's finish call. The check for an empty list must stay
// ahead of the code below, which takes the first record without asking.
errline_type rf_type::item_rf_kw6303_tx_power_cal_mt8852(std::uint32_t item, const std::string& params,
                                                         const errline_type& incoming)
{
    item_params p(params);
    level_params lp;
    const std::uint32_t mhz = primary_channel_mhz(true);
    if (auto early = open_test_item(*this, item_spec{"item_rf_kw6303_tx_power_cal_mt8852", level_table_of(item).rows.data()},
                                    item, incoming, read_level_params(*this, p, item, mhz, lp)))
        return *early;
    // No level enabled: nothing to calibrate, and no level to store a step under.
    if (lp.records.empty())
        return item_failure(item, code_no_level, "");
    // The measuring function uses rf without a check of its own.
    if (!rf)
        return instrument_point_failure(item);

    const item_clock clock;
    const int index = channel_index(mhz, false);
    if (!dut->rf_auto_cal_set(index))
        return item_failure(item, code_dut, "[ERROR] DUT RF Auto cal. fail");
    // The measuring function holds a reference to this map, so it must live as long as the search
    // does.
    const zvbtdev::rf_param_map instrument_params = {{zvbtdev::_RfIn_Freq, static_cast<float>(mhz)},
                                                     {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
    level_search s;
    s.item = item;
    s.channel_mhz = mhz;
    s.measure = [this, &instrument_params, item](double& dbm) -> std::optional<errline_type> {
        float power = 0.0f;
        if (!rf->GetPower(instrument_params, power))
            return item_failure(item, code_measure, format_string("[ERROR] INSTR Get Tx Power %d", 0));
        dbm = power;
        return std::nullopt;
    };
    s.set_step = [this, index](int level, int step) { return dut->txpower_cal_set(level, 0, index, step); };
    // The first enabled level, which need not be level 0: with PL0 off and PL1 on it is 1.
    int kept_level = lp.records.front().level;
    int kept_step = 0;
    for (const rf_level_record& r : lp.records) {
        int max = 0;
        int min = 0;
        int step = 0;
        // Gives each level its own bounds and start step, so a search does not carry on from the
        // previous level's result.
        if (!dut->txpower_cal_init(r.level, index, &max, &min, &step))
            return item_failure(item, code_dut, format_string("[ERROR] DUT txpower_cal_gu_init PL:%d", r.level));
        set_result_value(suffixed_column_key(item, "03:Channel"), format_string("%u", mhz));
        int final_step = 0;
        if (auto failed = search_level(*this, s, r, static_cast<std::uint32_t>(max), static_cast<std::uint32_t>(min),
                                       step, final_step))
            return *failed;
        // Compares addresses, which works because r refers to the element in the vector; looping
        // over copies would leave kept_step at 0.
        if (&r == &lp.records.front())
            kept_step = final_step;
    }
    if (!dut->txpower_cal_finish(kept_level, kept_step))
        return item_failure(item, code_dut, "[ERROR] DUT finish txpower cal");
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", clock.elapsed_ms()));
    return incoming;
}

// Calibrates with the golden unit listening: the board's LE receiver is started once, before the
// DUT is prepared, and serves the searches of all levels. The DUT is driven through its own set of
// gu calls for init, set and finish, which must not be mixed with those of the instrument item.
errline_type rf_type::item_rf_ble_tx_power_cal_gu(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    item_params p(params);
    level_params lp;
    const std::uint32_t mhz = primary_channel_mhz(true);
    if (auto early = open_test_item(*this, item_spec{"item_rf_ble_tx_power_cal_gu", level_table_of(item).rows.data()},
                                    item, incoming, read_level_params(*this, p, item, mhz, lp)))
        return *early;

    const gu_item_opening gu = open_gu_item(*this, item, &rf_type::end_gu_ble_test, "[ERROR] Casting_GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    const int index = channel_index(mhz, true);
    if (!board->start_ble_rx_test(index, ble_rx_timeout_ms))
        return item_failure(item, code_board, "[ERROR] GU Start BLE Rx Failed!");
    if (!dut->rf_auto_cal_set(index))
        return item_failure(item, code_dut, "[ERROR] DUT RF Auto cal. fail");
    level_search s;
    s.item = item;
    s.channel_mhz = mhz;
    s.measure = [this, item](double& dbm) -> std::optional<errline_type> {
        // Reset before every reading, so an earlier power cannot be taken for the current one.
        dbm = -99.0;
        const int status = rf_board->Get_RSSI(rssi_le, dbm);
        if (status == rssi_no_packet)
            return item_failure(item, code_no_packet, "Receive Fail packet");
        if (status == rssi_failed)
            return item_failure(item, code_measure, format_string("[ERROR] GU meas_rf_RSSI %d", rssi_failed));
        return std::nullopt;
    };
    s.set_step = [this, index](int level, int step) { return dut->txpower_cal_gu_set(level, 0, index, step); };
    for (const rf_level_record& r : lp.records) {
        int max = 0;
        int min = 0;
        int step = 0;
        // Called per level before its search, as the bounds and start step come from here.
        if (!dut->txpower_cal_gu_init(r.level, 0, index, &max, &min, &step))
            return item_failure(item, code_dut, format_string("[ERROR] DUT txpower_cal_gu_init PL:%d", r.level));
        int final_step = 0;
        if (auto failed = search_level(*this, s, r, static_cast<std::uint32_t>(max), static_cast<std::uint32_t>(min),
                                       step, final_step))
            return *failed;
    }
    // Takes no level or step, so the final steps found above are not passed on, unlike in the
    // instrument item.
    if (!dut->txpower_cal_gu_finish(0))
        return item_failure(item, code_dut, "[ERROR] DUT finish txpower cal");
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", gu.clock.elapsed_ms()));
    return incoming;
}

}  // namespace zvbttool::benchrun
