// Items 9600 (suspend: the DUT's 1.8 V supply measured while it sleeps, then
// woken by its MFB line) and 1010 (the two LED pins measured with the LED on
// and off through its XMemory control byte).

#include <cstdlib>
#include <optional>

#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/supply_checks.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Holds two DUT checks that combine board voltage readings with XMemory writes. The suspend check
// prepares the chip, sends it to sleep, measures its supply, then wakes, reopens and resets it.
// The LED check measures a pin with the LED on and off and judges the difference. Both publish
// parameters as they are read, hand on an earlier failure before judging those parameters, and
// finish with time and message even when a step failed. A failed result with code 0 means a limit
// was missed rather than a command failed.
constexpr column_row suspend_columns[] = {
    {kind_integer, "960000:ITEM NO"},
    {kind_integer, "960005:PARAM_DELAY_TIME(ms)"},
    {kind_real, "960010:LIMIT_LOW_VOLTAGE(V)"},
    {kind_real, "960015:1V8_VOLTAGE(V)"},
    {kind_integer, "960099:TIME"},
    {kind_end, ""},
};

constexpr column_row led_columns[] = {
    {kind_integer, "101000:ITEM NO"},
    {kind_boolean, "101010:LED1_TESTED"},
    {kind_integer, "101012:LED1_MEAS_ON(mV)"},
    {kind_integer, "101013:LED1_MEAS_OFF(mV)"},
    {kind_integer, "101017:LED1_LIMIT_DELTA_MIN(mV)"},
    {kind_integer, "101018:LED1_MEAS_DELTA(mV)"},
    {kind_integer, "101019:LED1_LIMIT_DELTA_MAX(mV)"},
    {kind_boolean, "101020:LED2_TESTED"},
    {kind_integer, "101022:LED2_MEAS_ON(mV)"},
    {kind_integer, "101023:LED2_MEAS_OFF(mV)"},
    {kind_integer, "101027:LED2_LIMIT_DELTA_MIN(mV)"},
    {kind_integer, "101028:LED2_MEAS_DELTA(mV)"},
    {kind_integer, "101029:LED2_LIMIT_DELTA_MAX(mV)"},
    {kind_integer, "101099:TIME"},
    {kind_end, ""},
};

// Codes 10 and 20 tell apart the two ways the wake-up can fail: the DUT does not open, or it opens
// but the reset does not succeed.
constexpr int reopen_failure = 10;
constexpr int wake_reset_failure = 20;
constexpr int led_reset_failure = 1;
constexpr int suspend_voltage_mode = 2;
constexpr std::uint32_t suspend_settle_ms = 400;

// Makes a negative status a positive item code: -5 is reported as 5.
int unsigned_status(int status) { return std::abs(status); }

}  // namespace

errline_type system_type::item_suspend_verify(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"item_suspend_verify", suspend_columns}, item);
    zvparser parser(params);
    std::uint32_t delay_ms = 0;
    double limit = 0.0;
    std::uint32_t algorithm = 0;
    // Each lookup depends on a good parse but not on the other lookups, so a script lacking one
    // parameter still gets the columns of those it has.
    const bool parsed = !params.empty() && parser.parse();
    const bool have_delay = parsed && parser.get_ulong("PARAM_DELAY_TIME", delay_ms);
    if (have_delay)
        set_result_value("960005:PARAM_DELAY_TIME(ms)", format_string("%d", static_cast<int>(delay_ms)));
    const bool have_limit = parsed && parser.get_double("LIMIT_LOW_VOLTAGE", limit);
    if (have_limit)
        set_result_value("960010:LIMIT_LOW_VOLTAGE(V)", format_string("%.4f", limit));
    const bool have_algorithm = parsed && parser.get_ulong("PARAM_ALGORITHM", algorithm);
    // Comes after the parameters are published, so their columns are filled even when an earlier
    // failure is just handed on, and before the bad_input test, so that failure keeps its own
    // code.
    if (incoming.failed)
        return incoming;
    if (!have_delay || !have_limit || !have_algorithm)
        return errline_type(item, step_code::bad_input, std::string());

    const auto trace = get_trace_printer();
    const std::uint32_t started = platform::time_get_time();
    double volts = 0.0;
    int code = 0;
    // A lambda, so that an early return skips the remaining steps but still reaches the time,
    // voltage and message below.
    const auto run = [&]() -> int {
        if (!board->SetVoltageMode(suspend_voltage_mode)) {
            trace("[ERROR] Set voltage mode Failed!");
            return code_board_step;
        }
        // The line is taken false before the DUT is put to sleep, since setting it true later is
        // what wakes it.
        if (!board->SetControlBit30(false)) {
            trace("[ERROR] Set MFB Failed!");
            return code_board_step;
        }
        if (const int status = dut->pmu_spiWrite(0x11, 0x0100); status != 0) {
            trace("[ERROR] write PMU SPI 0x11 Failed!");
            return unsigned_status(status);
        }
        const std::uint8_t enable = 0x01;
        if (const int status = dut->writeXMem(0xBFA2, 1, &enable); status != 0) {
            trace("[ERROR] write xmem 0xBFA2 Failed!");
            return unsigned_status(status);
        }
        if (const int status = dut->pmu_spiWrite(0x05, 0x0006); status != 0)
            return unsigned_status(status);
        const std::uint8_t suspend = 0x11;
        (void)dut->writeXMem(0xBFA3, 1, &suspend);   // the DUT goes to sleep: its answer does not count
        // The link is closed before the wait and opened again only after the wake-up, so nothing
        // is sent to the DUT while its supply is measured.
        dut->close();
        platform::sleep_ms(suspend_settle_ms);
        double measured = 0.0;
        if (!board->GetVoltage(measured)) {
            trace("[ERROR] get voltage mode Failed!");
            return code_board_step;
        }
        // volts stays 0.0 unless the reading succeeds, so a run that failed earlier reports 0.0000
        // in the voltage column.
        volts = measured;
        trace("[INFO] Measurement voltage %.4f", volts);
        if (!board->SetControlBit30(true)) {
            trace("[ERROR] Set MFB Failed!");
            return code_board_step;
        }
        // The script's delay gives the DUT time between the wake-up and the reopening; the fixed
        // 400 ms above is for the supply to settle in sleep.
        platform::sleep_ms(delay_ms);
        if (!dut->open())
            return reopen_failure;
        // Needs the link reopened just above.
        if (dut->sendReset(reset_timeout_ms) != 0)
            return wake_reset_failure;
        return 0;
    };
    code = run();
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("960015:1V8_VOLTAGE(V)", format_string("%.4f", volts));
    set_result_value("960099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'meas voltage:%.2f, time:%d msec'", volts, elapsed));
    if (code != 0)
        return errline_type(item, code, std::string());
    // The limit is an upper bound: the sleeping supply must be at or below it, compared in whole
    // tenths of a millivolt. With a limit of 0.3 V, 0.30004 V becomes 3000 and passes, while
    // 0.3001 V becomes 3001 and fails with code 0.
    if (whole_units(volts, 10000.0) > whole_units(limit, 10000.0))
        return errline_type(item, 0, std::string());
    return errline_type();
}

namespace {

// All that differs between the LEDs: the three parameter names, the board mode that selects the
// pin, the XMemory address of the control byte and the column keys. The parsing and measuring code
// is shared and works from these rows.
struct led_row {
    int number;
    const char* tested_key;
    const char* min_key;
    const char* max_key;
    int voltage_mode;
    std::uint16_t control;
    const char* tested_column;
    const char* on_column;
    const char* off_column;
    const char* min_column;
    const char* delta_column;
    const char* max_column;
};

// The order of the rows matters, because limits[i] holds the parameters of led_rows[i].
const led_row led_rows[] = {
    {1, "PARAM_LED1_TESTED", "LIMIT_LED1_DELTA_MIN", "LIMIT_LED1_DELTA_MAX", 6, 0xA4E8, "101010:LED1_TESTED",
     "101012:LED1_MEAS_ON(mV)", "101013:LED1_MEAS_OFF(mV)", "101017:LED1_LIMIT_DELTA_MIN(mV)",
     "101018:LED1_MEAS_DELTA(mV)", "101019:LED1_LIMIT_DELTA_MAX(mV)"},
    {2, "PARAM_LED2_TESTED", "LIMIT_LED2_DELTA_MIN", "LIMIT_LED2_DELTA_MAX", 3, 0xA4EE, "101020:LED2_TESTED",
     "101022:LED2_MEAS_ON(mV)", "101023:LED2_MEAS_OFF(mV)", "101027:LED2_LIMIT_DELTA_MIN(mV)",
     "101028:LED2_MEAS_DELTA(mV)", "101029:LED2_LIMIT_DELTA_MAX(mV)"},
};

// min and max bound the off-minus-on difference in millivolts, both ends included.
struct led_limits {
    bool tested = false;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

}  // namespace

errline_type system_type::item_led_check(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    get_trace_printer()("[site%d][INFO] write item_led_check (1010)", site);
    owner->declare_result_columns(led_columns);
    set_result_value("101000:ITEM NO", format_string("%d", static_cast<int>(item)));
    zvparser parser(params);
    // Once this turns false it stays false, so reading stops at the first missing key and later
    // columns stay unset. All three keys are required for both LEDs, even for one marked as not
    // tested.
    bool complete = !params.empty() && parser.parse();
    led_limits limits[2];
    for (std::size_t i = 0; i < std::size(led_rows) && complete; ++i) {
        const led_row& row = led_rows[i];
        led_limits& l = limits[i];
        complete = parser.get_bool(row.tested_key, l.tested);
        if (complete)
            set_result_value(row.tested_column, l.tested ? "1" : "0");
        complete = complete && parser.get_ulong(row.min_key, l.min);
        if (complete)
            set_result_value(row.min_column, format_string("%d", static_cast<int>(l.min)));
        complete = complete && parser.get_ulong(row.max_key, l.max);
        if (complete)
            set_result_value(row.max_column, format_string("%d", static_cast<int>(l.max)));
    }
    if (incoming.failed)
        return incoming;
    if (!complete)
        return errline_type(item, step_code::bad_input, std::string());

    const std::uint32_t started = platform::time_get_time();
    std::string error_text;
    std::string output;
    const std::uint8_t off = 0x01;
    // Both LEDs are switched off first, the untested one too, so that neither is lit by an earlier
    // state. A failed write only leaves its text for the message; the measurements still run.
    for (const led_row& row : led_rows)
        if (const int status = dut->writeXMem(row.control, 1, &off); status != 0)
            error_text = format_string("read DUT LED%d addr %04X: %d", row.number, row.control, status);

    const auto trace = get_trace_printer();
    // The LED's failure code, nullopt when it passed.
    const auto measure = [&](const led_row& row, const led_limits& l) -> std::optional<int> {
        if (!board->SetVoltageMode(row.voltage_mode)) {
            trace("[ERROR] Set voltage mode Failed!");
            error_text = "set GU analog switch";
            return code_board_step;
        }
        byte_vector control;
        // The byte is read back so that the two phases change bit 0 alone and keep the other bits.
        if (const int status = dut->readXMem(row.control, 1, control); status != 0) {
            error_text = format_string("read DUT LED%d addr %04X: %d", row.number, row.control, status);
            return unsigned_status(status);
        }
        int millivolts[2] = {0, 0};   // on, off
        for (int phase = 0; phase < 2; ++phase) {
            // Bit 0 is active low: clearing it lights the LED, setting it turns the LED off. A
            // control byte of 0x81 is written as 0x80 for the on phase and 0x81 for the off phase,
            // which leaves the LED off at the end.
            const std::uint8_t value = phase == 0 ? static_cast<std::uint8_t>(control[0] & ~0x01u)
                                                  : static_cast<std::uint8_t>(control[0] | 0x01u);
            if (const int status = dut->writeXMem(row.control, 1, &value); status != 0) {
                error_text = format_string("write DUT LED%d addr %04X: %d", row.number, row.control, status);
                return unsigned_status(status);
            }
            double volts = 0.0;
            if (!board->GetVoltage(volts)) {
                trace("[ERROR] get voltage mode Failed!");
                error_text = "meter get voltage";
                return step_code::instrument;
            }
            // Truncated to whole millivolts before the subtraction, so 1.2345 V counts as 1234.
            millivolts[phase] = static_cast<int>(whole_units(volts, 1000.0));
            set_result_value(phase == 0 ? row.on_column : row.off_column, format_string("%d", millivolts[phase]));
            if (phase == 0)
                trace("[INFO] LED%d ON Voltage: %d", row.number, millivolts[0]);
        }
        // Off minus on, as the pin is expected to read lower while lit: 3000 mV off and 1200 mV on
        // give 1800.
        const int delta = millivolts[1] - millivolts[0];
        set_result_value(row.delta_column, format_string("%d", delta));
        output += format_string("'LED%d: V2: %d, V1: %d, MIN: %d, DELTA: %d, MAX: %d' ", row.number, millivolts[1],
                                millivolts[0], static_cast<int>(l.min), delta, static_cast<int>(l.max));
        // Compared as an unsigned number: an off voltage below the on voltage is above any limit.
        const auto unsigned_delta = static_cast<std::uint32_t>(delta);
        // 0 is a failure code here, for a missed limit; a pass is nullopt. Callers must therefore
        // test whether the optional holds a value, not what the value is.
        if (unsigned_delta < l.min || unsigned_delta > l.max)
            return 0;
        return std::nullopt;
    };
    std::optional<int> code;
    // !code asks whether the optional is empty, so a limit miss with code 0 also stops the loop
    // and the second LED is not measured.
    for (std::size_t i = 0; i < std::size(led_rows) && !code; ++i)
        if (limits[i].tested)
            code = measure(led_rows[i], limits[i]);
    // The reset is sent only when no LED failed, including when neither was marked for testing. If
    // it fails, the item fails with code 1.
    if (!code) {
        if (const int status = dut->sendReset(long_reset_timeout_ms); status != 0) {
            code = led_reset_failure;
            error_text = format_string("DUT reset: %d", status);
        }
    }
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("101099:TIME", format_string("%d", elapsed));
    output += format_string("'time:%d, errstr:%s'", elapsed, error_text.c_str());
    output_msg(output);
    // True for a held 0 as well, so a missed limit is returned as a failure. After a pass, text
    // left by the first off writes appears only in the message.
    if (code)
        return errline_type(item, *code, error_text);
    return errline_type();
}

}  // namespace zvbttool::benchrun
