// Golden-unit verification items on a model 2.5 board: the DUT's EDR DEVM as
// the golden unit measures it (2701), the DUT's EDR (2801) and BLE (2811)
// receive sensitivity with the golden unit transmitting through the board's
// attenuator, and the DUT's BLE transmit power as the golden unit hears it
// (2911). Nothing is trimmed; each value is held against its limits.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/function.hpp>

#include "benchrun/core/result_columns.h"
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
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::benchrun {

namespace {

// Rows must end with the kind_end row, since the table is handed on without a length. The text
// after 2701 in these names is repeated as a suffix string where the item writes its results, so a
// renamed column has to change in both places.
constexpr column_row devm_2701_columns[] = {
    {kind_integer, "270100:ITEM NO"}, {kind_integer, "270110:Channel"}, {kind_real, "270125:LimMax"},
    {kind_real, "270150:TxPeakDEVM"}, {kind_integer, "270199:TIME"},   {kind_end, ""},
};
// The limit sits at 25 and the attenuation at 35 here, while 2811 below has them at 15 and 20.
// That is why the shared opening takes both suffixes from a row instead of spelling them out.
constexpr column_row sens_2801_columns[] = {
    {kind_integer, "280100:ITEM NO"},   {kind_integer, "280110:Channel"},   {kind_real, "280125:LimMax"},
    {kind_real, "280135:TxAtten"},      {kind_integer, "280145:TxSentPkt"}, {kind_real, "280150:Sensitivity"},
    {kind_integer, "280199:TIME"},      {kind_end, ""},
};
constexpr column_row sens_2811_columns[] = {
    {kind_integer, "281100:ITEM NO"},   {kind_integer, "281110:Channel"},   {kind_real, "281115:LimMax"},
    {kind_real, "281120:TxAtten"},      {kind_integer, "281125:TxSentPkt"}, {kind_real, "281130:Sensitivity"},
    {kind_integer, "281199:TIME"},      {kind_end, ""},
};
// Channel is at 03 in this table and at 10 in the three above, so the item passes its own suffix
// to write_channel.
constexpr column_row power_2911_columns[] = {
    {kind_integer, "291100:ITEM NO"}, {kind_integer, "291103:Channel"}, {kind_real, "291110:LimMin"},
    {kind_real, "291111:LimMax"},     {kind_real, "291112:TxPower"},    {kind_integer, "291199:TIME"},
    {kind_end, ""},
};

// Code for a value outside its limits. A pass is not told by a code: the items return the incoming
// result unchanged.
constexpr int code_limit = 0;
constexpr int code_gu_power = 80;

// Results of the board's measuring calls that get their own failure; 0 ends the DEVM attempts as a
// success.
constexpr int measure_no_packet = -4;
constexpr int measure_failed = -1;

// DEVM repeats just the measurement on a running link, while the EDR sensitivity item repeats the
// whole set-up and burst.
constexpr int devm_attempts = 5;
constexpr int sensitivity_attempts = 4;
// The golden unit's EDR burst: 1000 packets of 2DH1 (the board's packet table index 6), flag 1.
constexpr int sensitivity_packets = 1000;
constexpr int packet_2dh1 = 6;
constexpr int tx_flag = 1;
constexpr std::uint32_t tx_poll_ms = 10;
// Measured from the start of the wait, not from rf_start_tx.
constexpr std::uint32_t tx_limit_ms = 10000;
// The LE test commands: 37 payload bytes of pattern 0, 1000 ms reply time-out.
constexpr int ble_length = 37;
constexpr int ble_payload = 0;
constexpr std::uint64_t ble_timeout_ms = 1000;
// Time between starting and ending the board's LE transmission, so it decides how many packets are
// sent.
constexpr std::uint32_t ble_sensitivity_wait_ms = 200;
// Time the DUT transmits before the board's RSSI is read.
constexpr std::uint32_t ble_power_wait_ms = 500;
using zvbtdev::rssi_ble;

// A real limit, its column written as soon as it is read.
bool read_limit(rf_type& group, item_params& p, std::uint32_t item, const char* key, const char* suffix,
                double& out)
{
    // On failure the column stays unwritten, but columns of limits read earlier in the same item
    // are already there.
    if (!p.number(key, out))
        return false;
    group.set_result_value(suffixed_column_key(item, suffix), format_string("%.2f", out));
    return true;
}

// RETRY and ALGORITHM: required, neither changes what these items do.
bool read_retry_algorithm(item_params& p)
{
    // Both values are dropped on return. ALGORITHM is not looked at when RETRY fails.
    std::uint32_t retry = 0;
    std::uint32_t algorithm = 0;
    return p.decimal("RETRY", retry) && p.decimal("ALGORITHM", algorithm);
}

// The Channel column, written before the incoming result is looked at.
void write_channel(rf_type& group, std::uint32_t item, const char* suffix, std::uint32_t mhz)
{
    group.set_result_value(suffixed_column_key(item, suffix), format_string("%u", mhz));
}

}  // namespace

// The board listens while the DUT transmits on the same link word, and the peak DEVM is held
// against MAX. The board's receiver is started before the DUT's transmitter is initialised, so
// nothing the DUT sends is missed for want of a listener. A failed measurement is tried again, but
// a peak over the limit is not.
errline_type rf_type::item_rf_edr_tx_devm_gu(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    item_params p(params);
    double max = 0.0;
    const std::uint32_t mhz = primary_channel_mhz(false);
    // Captures max by reference, so max holds the limit once open_test_item has run this and
    // returned nothing.
    const auto read_params = [&] {
        write_channel(*this, item, "10:Channel", mhz);
        return read_limit(*this, p, item, "MAX", "25:LimMax", max) && read_retry_algorithm(p);
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_edr_tx_devm_gu", devm_2701_columns}, item, incoming,
                                    read_params))
        return *early;

    // Keep gu for the whole function: its clock, read at the end, gives the TIME column.
    const gu_item_opening gu = open_gu_item(*this, item, &rf_type::stop_gu_rx_tx, "Casting GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    // One word for both ends: it sets up the board's receiver here and the DUT's transmitter
    // below.
    const std::uint32_t word = link_word(*board);
    if (!board->init_rx(word))
        return item_failure(item, code_board, "GU init_rx Failed");
    if (!board->start_rx(static_cast<int>(mhz)))
        return item_failure(item, code_board, "GU start_rx Failed");
    // The board was given the channel in MHz, the DUT takes it as a channel index in one byte.
    if (!dut->tx_devm_chk_gu_init(word, static_cast<std::uint8_t>(channel_index(mhz, false))))
        return item_failure(item, code_dut, "DUT txdevm_chk_gu_init Failed");

    double peak = 0.0;
    double rms = 0.0;
    int result = measure_failed;
    // Both outputs are cleared before each measurement so that a failed attempt leaves no figures
    // for the next. The loop stops at the first 0.
    for (int attempt = 0; attempt < devm_attempts; ++attempt) {
        peak = 0.0;
        rms = 0.0;
        result = board->measure_devm(peak, rms);
        if (result == 0)
            break;
    }
    // Judged after the loop, so the last attempt decides the failure: four times -1 and then -4 is
    // reported as no packet.
    if (result == measure_no_packet)
        return item_failure(item, code_no_packet, "Receive Fail packet");
    if (result == measure_failed)
        return item_failure(item, code_dut, "GU meas rf DEVM fail");
    // Ends the DUT's side before the limit is looked at, so a DUT with too high a DEVM is finished
    // as well.
    if (!dut->tx_devm_chk_gu_finish())
        return item_failure(item, code_dut, "DUT txdevm_chk_gu_finish Failed");

    // Written before the comparison, so the measured value is on record for a failing unit too.
    set_result_value(suffixed_column_key(item, "50:TxPeakDEVM"), format_string("%0.2f", peak));
    output_msg(format_string("'Chan:%d, Peak DEVM:%.2f%%'", static_cast<int>(mhz), peak));
    // A peak equal to the limit passes, as 20.00 against 20.00 does. The rms value is measured but
    // not judged.
    if (peak > max)
        return item_failure(item, code_limit, format_string("Peak DEVM(%.2f) over Limit(%.2f)", peak, max));
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", gu.clock.elapsed_ms()));
    return incoming;
}

namespace {

// What the sensitivity items share: limits, the golden unit's attenuation and the DUT's counters.
struct sensitivity_run {
    std::uint32_t item = 0;
    std::uint32_t mhz = 0;
    double attenuation = 0.0;
    double max = 0.0;
    // Rx_Sens_Gu_Init gets the addresses of these two counters and Rx_Sens_Gu_Calculate their
    // values after the transmission, so the run must stay alive between the two calls.
    int total = 0;
    int failed = 0;
};

// A sensitivity item's opening: its name and columns, the receiver it tests,
// the columns its attenuation and limit go to, and how its golden unit stops.
struct sensitivity_item_row {
    const char* name;
    const column_row* columns;
    bool ble;
    // The rows below fill this struct by position and both suffixes are plain strings, so swapping
    // them compiles and puts the limit in the attenuation's column.
    const char* atten_suffix;
    const char* max_suffix;
    gu_cleanup::routine stop;
};

// name, columns, BLE, TxAtten column, LimMax column, golden unit's stop
const sensitivity_item_row edr_sensitivity_row{"item_rf_edr_rx_sensitivity_gu", sens_2801_columns, false, "35:TxAtten", "25:LimMax", &rf_type::stop_gu_rx_tx};
const sensitivity_item_row ble_sensitivity_row{"item_rf_ble_rx_sensitivity_gu", sens_2811_columns, true, "20:TxAtten", "15:LimMax", &rf_type::end_gu_ble_test};

// The item's Channel column, then ATTENUATION (to TxAtten), MAX (to LimMax),
// RETRY and ALGORITHM: the item's early result (open_test_item), or nothing
// and run filled in.
std::optional<errline_type> open_sensitivity_item(rf_type& group, const sensitivity_item_row& row, std::uint32_t item,
                                                  const std::string& params, const errline_type& incoming,
                                                  sensitivity_run& run)
{
    // p lives only as long as this function, and read_params refers to it, so the reader must not
    // be kept after open_test_item returns. Results reach the caller through run.
    item_params p(params);
    run.item = item;
    // Must be set before open_test_item is called, because the reader writes it to the Channel
    // column.
    run.mhz = primary_channel_mhz(row.ble);
    const auto read_params = [&] {
        write_channel(group, item, "10:Channel", run.mhz);
        // Read from left to right and stopped at the first failure, so a bad MAX still leaves
        // TxAtten written.
        return read_limit(group, p, item, "ATTENUATION", row.atten_suffix, run.attenuation) &&
               read_limit(group, p, item, "MAX", row.max_suffix, run.max) && read_retry_algorithm(p);
    };
    return open_test_item(group, item_spec{row.name, row.columns}, item, incoming, read_params);
}

// The board's attenuator at the level of the first row above ATTENUATION
// (the table's last row when none is above); false when the board refuses it.
bool set_gu_attenuation(zvbtdev::wendmark2_5& board, bool ble, double attenuation,
                        zvbtdev::gu_attenuation& levels)
{
    // Fills levels for the caller as well: the EDR item needs power_level from it to start its
    // burst, and both items print its attenuation next to the requested one.
    board.get_attenuation_levels(levels, ble, attenuation);
    return board.set_attenuation(levels.attenuator_level);
}

// The golden unit's burst has ended (true), or more than tx_limit_ms passed
// since it started (false). Its status is asked every tx_poll_ms; the time
// limit is looked at before the done flag.
bool wait_gu_transmission(zvbtdev::wendmark2_5& board)
{
    // Unsigned, so with a 32-bit tick the difference below stays right when the tick wraps:
    // started at 4294967290 and read at 10 gives 16 ms.
    const std::uint32_t started = platform::time_get_time();
    bool done = false;
    // The query's own result is ignored; a failing query just leads to another round until the
    // limit. As the flag is acted on after the sleep, a burst reported done at 9995 ms is seen at
    // about 10005 ms and counts as too late.
    for (;;) {
        (void)board.GU_QUERY_TX_STATUS(done);
        platform::sleep_ms(tx_poll_ms);
        if (platform::time_get_time() - started > tx_limit_ms)
            return false;
        if (done)
            return true;
    }
}

}  // namespace

// Runs up to four complete bursts from the board to the DUT and passes at the first whose
// sensitivity is within MAX. Only a value over the limit leads to another burst; a refused call or
// a burst that takes too long ends the item at once. The board is opened once, before the loop, so
// TIME covers all bursts.
errline_type rf_type::item_rf_edr_rx_sensitivity_gu(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    sensitivity_run run;
    if (auto early = open_sensitivity_item(*this, edr_sensitivity_row, item, params, incoming, run))
        return *early;

    const gu_item_opening gu = open_gu_item(*this, item, edr_sensitivity_row.stop, "Casting GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    const std::uint32_t word = link_word(*board);
    const auto mhz = static_cast<int>(run.mhz);
    for (int attempt = 0; attempt < sensitivity_attempts; ++attempt) {
        // The DUT is made ready to receive before the board transmits, and again for each burst,
        // with the counters handed over anew.
        if (!dut->Rx_Sens_Gu_Init(word, mhz, &run.total, &run.failed))
            return item_failure(item, code_dut, "DUT Rx_Sens_Gu_Init() Fail");
        zvbtdev::gu_attenuation levels;
        // Has to come before rf_start_tx, which takes levels.power_level.
        if (!set_gu_attenuation(*board, false, run.attenuation, levels))
            return item_failure(item, code_dut, "GU set_attenuation() Fail");
        if (!board->init_tx(word))
            return item_failure(item, code_dut, "GU Init Tx Test() Fail");
        if (!board->rf_start_tx(mhz, packet_2dh1, tx_flag, levels.power_level, sensitivity_packets))
            return item_failure(item, code_dut, "GU Start Tx Test() Fail");
        // The calculation below is given the full 1000 packets as sent, so it must not run while
        // the burst is still going.
        if (!wait_gu_transmission(*board))
            return item_failure(item, code_dut, "GU Tx over 10 sec Fail");
        // The number asked for, not one read back from the board.
        set_result_value(suffixed_column_key(item, "45:TxSentPkt"), format_string("%d", sensitivity_packets));
        double sensitivity = 0.0;
        if (!dut->Rx_Sens_Gu_Calculate(sensitivity_packets, static_cast<unsigned>(run.total),
                                       static_cast<unsigned>(run.failed), &sensitivity))
            return item_failure(item, code_dut, "DUT Rx_Sens_Gu_Calculate() Fail");
        // Written again on every burst, as is the message, so an over-limit value is recorded
        // before the next try.
        set_result_value(suffixed_column_key(item, "50:Sensitivity"), format_string("%.3f", sensitivity));
        output_msg(format_string("'Chan:%d, Tx Sent packet %d, Rx Sensitivity %.3f, Atten %.2f(%.2f)'", mhz,
                                 sensitivity_packets, sensitivity, run.attenuation, levels.attenuation));
        // A value equal to MAX passes.
        if (sensitivity <= run.max) {
            set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", gu.clock.elapsed_ms()));
            return incoming;
        }
    }
    // Reached when all four bursts were over the limit.
    return item_failure(item, code_limit, "[ERROR] Rx_Sens Over Limit Fail");
}

// Makes a single measurement with no second try: the DUT listens, the board sends LE test packets
// for a fixed time, and the board's own count of sent packets goes into the DUT's calculation.
// Unlike the EDR item, the number of packets is therefore not known beforehand.
errline_type rf_type::item_rf_ble_rx_sensitivity_gu(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    sensitivity_run run;
    if (auto early = open_sensitivity_item(*this, ble_sensitivity_row, item, params, incoming, run))
        return *early;

    const gu_item_opening gu = open_gu_item(*this, item, ble_sensitivity_row.stop, "Casting GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    const int index = channel_index(run.mhz, true);
    // The BLE receiver gets 0 in place of a link word, and a channel index where the EDR item
    // passes MHz.
    if (!dut->Rx_Sens_Gu_Init(0, index, &run.total, &run.failed))
        return item_failure(item, code_dut, "DUT Rx_Sens_Gu_Init() Fail");
    zvbtdev::gu_attenuation levels;
    if (!set_gu_attenuation(*board, true, run.attenuation, levels))
        return item_failure(item, code_dut, "GU set_attenuation() Fail");
    if (!board->start_ble_tx_test(index, ble_length, ble_payload, ble_timeout_ms))
        return item_failure(item, code_dut, "GU Start BLE Tx Test() Fail");
    platform::sleep_ms(ble_sensitivity_wait_ms);
    std::uint16_t sent = 0;
    // Stops the board's transmission and fetches the number sent, so it must come before both the
    // TxSentPkt column and the calculation.
    if (!board->end_ble_test(sent, ble_timeout_ms))
        return item_failure(item, code_dut, "GU GU End BLE Test() Fail");
    set_result_value(suffixed_column_key(item, "25:TxSentPkt"), format_string("%d", static_cast<int>(sent)));
    double sensitivity = 0.0;
    if (!dut->Rx_Sens_Gu_Calculate(sent, static_cast<unsigned>(run.total), static_cast<unsigned>(run.failed),
                                   &sensitivity))
        return item_failure(item, code_dut, "DUT Rx_Sens_Gu_Calculate() Fail");
    set_result_value(suffixed_column_key(item, "30:Sensitivity"), format_string("%.3f", sensitivity));
    // Chan is the channel index in this message, whereas the Channel column holds MHz.
    output_msg(format_string("'Chan:%d, Tx Sent packet %d, Rx Sensitivity %.3f, Atten %.2f(%.2f)'", index,
                             static_cast<int>(sent), sensitivity, run.attenuation, levels.attenuation));
    if (sensitivity > run.max)
        return item_failure(item, code_limit, "DUT Rx_Sens_Gu_UT Rx_Sens_Gu_Calculate() Fail");
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", gu.clock.elapsed_ms()));
    return incoming;
}

// The board listens, the DUT transmits LE test packets, and the board's RSSI reading is taken as
// the transmit power and held between MIN and MAX. The board must be receiving before the DUT
// starts, and the DUT needs time to transmit before the reading.
errline_type rf_type::item_rf_ble_tx_power_verify_gu(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    item_params p(params);
    double min = 0.0;
    double max = 0.0;
    const std::uint32_t mhz = primary_channel_mhz(true);
    const auto read_params = [&] {
        write_channel(*this, item, "03:Channel", mhz);
        return read_limit(*this, p, item, "MIN", "10:LimMin", min) &&
               read_limit(*this, p, item, "MAX", "11:LimMax", max) && read_retry_algorithm(p);
    };
    if (auto early = open_test_item(*this, item_spec{"item_rf_ble_tx_power_verify_gu", power_2911_columns}, item,
                                    incoming, read_params))
        return *early;

    const gu_item_opening gu = open_gu_item(*this, item, &rf_type::end_gu_ble_test, "[ERROR] Casting_GU 2.5 Failed!");
    if (gu.failure)
        return *gu.failure;
    zvbtdev::wendmark2_5* const board = gu.board;
    const int index = channel_index(mhz, true);
    if (!board->start_ble_rx_test(index, ble_timeout_ms))
        return item_failure(item, code_board, "[ERROR] GU Start BLE Rx Failed!");
    // The DUT's LE commands return 0 for success, the opposite sense of the board's bool calls
    // around them.
    if (dut->leTransmitterTest(static_cast<std::uint8_t>(index), ble_length, ble_payload, ble_timeout_ms) != 0)
        return item_failure(item, code_dut, "[ERROR] DUT Start BLE Tx Failed!");
    platform::sleep_ms(ble_power_wait_ms);

    // A value far below any real reading, in case the call leaves it untouched.
    double power = -99.0;
    const int result = board->Get_RSSI(rssi_ble, power);
    if (result == measure_no_packet)
        return item_failure(item, code_no_packet, "Receive Fail packet");
    if (result == measure_failed)
        return item_failure(item, code_gu_power, format_string("[ERROR] GU meas_rf_RSSI %d", measure_failed));
    set_result_value(suffixed_column_key(item, "12:TxPower"), format_string("%.2f", power));
    output_msg(format_string("'Chan:%d, TxPower:%.2f (%.2f~%.2f)'", static_cast<int>(mhz), power, min, max));
    // Both limits belong to the window. The verdict is kept and acted on further down, so that the
    // DUT's test is ended for an out-of-window power too.
    const bool inside = power >= min && power <= max;
    // leTestEnd needs somewhere to put its count; the item does not use it.
    std::uint16_t count = 0;
    if (dut->leTestEnd(count, ble_timeout_ms) != 0)
        return item_failure(item, code_dut, "[ERROR] DUT BLE test end");
    // Written before the verdict, so here a unit outside the window has its TIME column as well,
    // unlike in the items above.
    set_result_value(suffixed_column_key(item, "99:TIME"), format_string("%d", gu.clock.elapsed_ms()));
    // The failure carries no text; the message above already shows the power with both limits.
    if (!inside)
        return item_failure(item, code_limit, "");
    return incoming;
}

}  // namespace zvbttool::benchrun
