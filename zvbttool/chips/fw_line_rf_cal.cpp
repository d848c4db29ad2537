// RF calibration hooks of the audio firmware lines: crystal frequency trim,
// gain peaking, closed-loop and open-loop TX power, in their instrument form
// (the DUT transmits in RF test mode) and golden-unit form (the DUT is in a
// test link with the station's golden unit), and the thermal reading.

#include <iterator>

#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/chips/fw_line_hooks.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// RF registers.
constexpr std::uint16_t rf_thermal = 0x0011;
constexpr std::uint16_t rf_xtal_trim = 0x0014;        // bits 4..0
constexpr std::uint16_t rf_gain_peaking = 0x0020;     // bits 8..6
constexpr std::uint16_t rf_tx_peak_select = 0x000B;   // bits 14..12
constexpr std::uint16_t rf_tx_power = 0x0062;         // bits 4..0
// open_loop_store copies these registers to the EEPROM one by one, in this order.
constexpr std::uint16_t open_loop_saved[] = {0x0070, 0x0073, 0x0076, 0x0079, 0x007D, 0x007E};

constexpr int xtal_max = 31;
constexpr unsigned gain_peaking_max = 8;
constexpr int txpower_max = 80;
// These limits are only reported to the caller; txpower_cal_set and txpower_cal_gu_set do not
// check their value against them.
constexpr int txpower_min = 16;
constexpr int max_channel = 78;

// EEPROM.
constexpr std::uint16_t cal_action_flag_address = 0x0083;
// Written both before and after an open-loop calibration, each time ahead of the e2p2XMem call
// that carries it into XMemory.
constexpr std::uint8_t cal_action_open_loop = 0x04;
constexpr std::uint16_t rf_records_address = 0x0200;
constexpr std::uint16_t iq_imbalance_xmem = 0xB8A7;
constexpr std::uint16_t iq_imbalance_address = 669;

constexpr std::uint32_t settle_ms = 100;
constexpr int open_loop_index_count = static_cast<int>(std::size(open_loop_power_codes));

// Tests the upper limit only: 78 passes, 79 is traced and refused, and a negative channel is not
// caught here.
bool channel_over_range(int channel)
{
    if (channel <= max_channel)
        return false;
    get_trace_printer()("[ERROR] channel over 78");
    return true;
}

}  // namespace

bool fw_line_hooks::thermal_value(std::uint16_t* out)
{
    std::uint16_t v = 0;
    if (!read_rf(__func__, rf_thermal, v))
        return false;
    // The reading is the top four bits, so the result lies in 0..15: 0xA3F0 gives 10.
    if (out)
        *out = static_cast<std::uint16_t>(v >> 12);
    return true;
}

// ---- crystal frequency trim --------------------------------------------------------------

// Reset, buck, and the crystal trim's range and code.
bool fw_line_hooks::xtal_trim_range(const char* hook, int* max, int* min, int* current)
{
    // The register is read after the reset and the switch to buck, so the reported code is the one
    // in force when the test signal starts.
    std::uint16_t v = 0;
    if (!reset(hook) || !buck(hook) || !read_rf(hook, rf_xtal_trim, v))
        return false;
    report_range(max, min, current, xtal_max, 0, v & 0x1F);
    return true;
}

bool fw_line_hooks::freq_cal_init(int channel, int* max, int* min, int* current)
{
    // The transmitter starts last and keeps running while freq_cal_set moves the trim;
    // freq_cal_finish stops it. If only this start fails, the range has already been reported.
    return xtal_trim_range(__func__, max, min, current) && rf_test(__func__, 2, channel, 3, 0);
}

bool fw_line_hooks::freq_cal_set(int code)
{
    std::uint16_t v = 0;
    if (!read_rf(__func__, rf_xtal_trim, v))
        return false;
    // The code is masked to five bits here, so 33 would be written as 1. Example: 0x1234 with code
    // 7 becomes 0x1227.
    return write_rf(__func__, rf_xtal_trim, static_cast<std::uint16_t>((v & 0xFFE0) | (code & 0x1F)));
}

bool fw_line_hooks::freq_cal_finish()
{
    std::uint16_t v = 0;
    // The whole register value is stored, not just the trim bits. The && chain ends at the first
    // failure, so nothing is stored unless the transmitter stopped and the read succeeded.
    return rf_test(__func__, 0, 0, 0, 0) && read_rf(__func__, rf_xtal_trim, v) && store_rf(__func__, rf_xtal_trim, v);
}

bool fw_line_hooks::freq_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current)
{
    // The test-mode option comes from the line's traits here, while the TX power hooks pass a
    // fixed 3.
    return xtal_trim_range(__func__, max, min, current) &&
           enter_golden_unit(__func__, gu_address, channel, line.gu_option);
}

bool fw_line_hooks::freq_cal_gu_finish()
{
    std::uint16_t v = 0;
    // The trim exists only in the register until store_rf has run, so the reset has to come last.
    // It also takes the place of the rf_test stop used by freq_cal_finish.
    return read_rf(__func__, rf_xtal_trim, v) && store_rf(__func__, rf_xtal_trim, v) && reset(__func__);
}

// ---- gain peaking ------------------------------------------------------------------------------

bool fw_line_hooks::gain_peaking_cal_init(int frequency_mhz)
{
    // The hook takes a frequency, but rf_test takes a channel: 2441 MHz gives 2441 - 98 = 2343,
    // whose low byte is 39.
    return reset(__func__) && buck(__func__) && rf_test(__func__, 2, channel_byte(frequency_mhz), 3, 0);
}

bool fw_line_hooks::gain_peaking_cal_set(unsigned value)
{
    // The parameter is unsigned, so a negative argument arrives as a very large number and is
    // refused as well.
    if (value > gain_peaking_max) {
        get_trace_printer()("[ERROR] Gain peaking trim value > Max:%d", gain_peaking_max);
        return false;
    }
    std::uint16_t v = 0;
    if (!read_rf(__func__, rf_gain_peaking, v))
        return false;
    // Mask 0xFE3F clears bits 8..6 before the value goes in: 0x01C0 with value 5 becomes 0x0140.
    return write_rf(__func__, rf_gain_peaking, static_cast<std::uint16_t>((v & 0xFE3F) | (value << 6)));
}

// The value is not range-checked here: the caller stores the code it found.
bool fw_line_hooks::gain_peaking_cal_finish(int value)
{
    std::uint16_t v = 0;
    if (!rf_test(__func__, 0, 0, 0, 0) || !read_rf(__func__, rf_gain_peaking, v))
        return false;
    // The caller's value replaces the field, so the stored code does not depend on which value was
    // set last; the other bits come from the register.
    return store_rf(__func__, rf_gain_peaking, static_cast<std::uint16_t>((v & 0xFE3F) | (value << 6)));
}

// ---- closed-loop TX power ----------------------------------------------------------------------

// Items 3031 (read as a check only) and 3030, one byte each, and the TX
// power trim's range and code.
bool fw_line_hooks::txpower_trim_range(const char* hook, int* max, int* min, int* current)
{
    byte_vector check;
    byte_vector trim;
    if (!read_item(hook, eeprom_item::txpower_check_line, 1, check) || !read_item(hook, eeprom_item::txpower_trim_line, 1, trim))
        return false;
    // The current value is the byte in the EEPROM item, not the code in register 0x0062, and it
    // can lie outside 16..80 if the item does.
    report_range(max, min, current, txpower_max, txpower_min, trim[0]);
    return true;
}

bool fw_line_hooks::txpower_cal_init(int channel, int* max, int* min, int* current)
{
    return reset(__func__) && buck(__func__) && txpower_trim_range(__func__, max, min, current) &&
           rf_test(__func__, 2, channel, 3, 0);
}

bool fw_line_hooks::txpower_cal_set(int channel, int value)
{
    // The trim is not written to a register: it goes into the EEPROM item, and the DUT is then
    // reset and made to transmit again. Each step of a search therefore costs an EEPROM write, and
    // the channel must be given every time. The cast keeps only the low byte of the value.
    return write_item(__func__, eeprom_item::txpower_trim_line, {static_cast<std::uint8_t>(value)}) && reset(__func__) &&
           buck(__func__) && rf_test(__func__, 2, channel, 3, 0);
}

bool fw_line_hooks::txpower_cal_finish()
{
    std::uint16_t v = 0;
    // The trim item already holds the last value tried, so this adds only register 0x0062, read
    // once the transmitter is off.
    return rf_test(__func__, 0, 0, 0, 0) && read_rf(__func__, rf_tx_power, v) && store_rf(__func__, rf_tx_power, v);
}

bool fw_line_hooks::txpower_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current)
{
    // The channel is checked after the reset and the switch to buck, so a channel over 78 fails
    // with the DUT already reset but with no link entered.
    return reset(__func__) && buck(__func__) && !channel_over_range(channel) &&
           txpower_trim_range(__func__, max, min, current) && enter_golden_unit(__func__, gu_address, channel, 3);
}

bool fw_line_hooks::txpower_cal_gu_set(std::uint32_t gu_address, int channel, int value)
{
    // Works like txpower_cal_set, but the reset is followed by entering the golden-unit link anew,
    // which is why every call needs the address and channel.
    return write_item(__func__, eeprom_item::txpower_trim_line, {static_cast<std::uint8_t>(value)}) && reset(__func__) &&
           buck(__func__) && enter_golden_unit(__func__, gu_address, channel, 3);
}

bool fw_line_hooks::txpower_cal_gu_finish()
{
    std::uint16_t v = 0;
    // Register 0x0062 must be read and stored before the reset, as in freq_cal_gu_finish.
    return read_rf(__func__, rf_tx_power, v) && store_rf(__func__, rf_tx_power, v) && reset(__func__);
}

// ---- open-loop TX power --------------------------------------------------------------------------

// Raises register 0x0062's code to the first table entry not below it and
// reports the index range and the index. A code above the last entry has
// nothing to snap to: the hook fails without writing.
bool fw_line_hooks::snap_open_loop_code(const char* hook, int* max, int* min, int* current)
{
    std::uint16_t v = 0;
    if (!read_rf(hook, rf_tx_power, v))
        return false;
    const int code = v & 0x1F;
    int index = 0;
    // The search relies on the table being in ascending order. Code 8 passes 0, 1, 2, 3, 6 and 7
    // and stops at index 6, which holds 10; codes 20 to 31 run off the end.
    while (index < open_loop_index_count && open_loop_power_codes[index] < code)
        ++index;
    if (index == open_loop_index_count) {
        get_trace_printer()("[ERROR] %s: TX power code %d above the open-loop table (largest %d)", hook, code,
                            open_loop_power_codes[open_loop_index_count - 1]);
        return false;
    }
    // Example: 0x0128 holds code 8 and becomes 0x012A. The write takes place even when the code
    // was already in the table.
    const auto snapped = static_cast<std::uint16_t>((v & 0xFFE0) | open_loop_power_codes[index]);
    if (!write_rf(hook, rf_tx_power, snapped))
        return false;
    get_trace_printer()("Write 0x0062 reg_power = %x in the init", snapped);
    report_range(max, min, current, open_loop_index_count, 0, index);
    return true;
}

// Steps 1 to 5 of the open-loop init: calibration action flag, EEPROM to
// XMemory, reset, buck, TX peak select cleared.
bool fw_line_hooks::open_loop_prepare(const char* hook)
{
    // The flag has to be in the EEPROM before e2p2XMem copies it to XMemory, and the copy comes
    // before the reset.
    const std::uint8_t flag = cal_action_open_loop;
    int status = dut.writeEEPROM(cal_action_flag_address, 1, &flag, eeprom_timeout_ms);
    if (status != 0) {
        get_trace_printer()("[ERROR] %s: writeEEPROM 0x%04X: %s", hook, cal_action_flag_address,
                            describe_status(status).c_str());
        return false;
    }
    status = dut.e2p2XMem();
    if (status != 0) {
        get_trace_printer()("[ERROR] %s: e2p2XMem: %s", hook, describe_status(status).c_str());
        return false;
    }
    if (!reset(hook) || !buck(hook))
        return false;
    std::uint16_t v = 0;
    if (dut.readRf(rf_tx_peak_select, v) != 0) {
        get_trace_printer()("[ERROR] DUT readRF RFREG_TXRF_PK_SEL");
        return false;
    }
    // Clears bits 14..12 and keeps the rest, so 0x7123 becomes 0x0123. It follows the reset so
    // that the field is clear when the caller starts the transmitter or enters the link.
    if (dut.writeRf(rf_tx_peak_select, static_cast<std::uint16_t>(v & 0x8FFF)) != 0) {
        get_trace_printer()("[ERROR] write RF reg RFREG_TXRF_PK_SEL");
        return false;
    }
    return true;
}

bool fw_line_hooks::txpower_open_loop_cal_init(int channel, int* max, int* min, int* current)
{
    if (!open_loop_prepare(__func__) ||
        !rf_test(__func__, 2, channel, 3, 0) || !snap_open_loop_code(__func__, max, min, current))
        return false;
    // Gives the output 100 ms at the snapped code before the caller measures it; this form is
    // already transmitting.
    platform::sleep_ms(settle_ms);
    return true;
}

bool fw_line_hooks::open_loop_txpower_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min,
                                                  int* current)
{
    // Checked before open_loop_prepare, so a channel over 78 leaves the EEPROM and the DUT
    // untouched.
    if (channel_over_range(channel))
        return false;
    if (!open_loop_prepare(__func__))
        return false;
    // The link is entered before the code is snapped, so a failed entry leaves register 0x0062
    // unwritten and the out-parameters unset.
    return enter_golden_unit(__func__, gu_address, channel, 3, "DUT force_into_test Failed!") &&
           snap_open_loop_code(__func__, max, min, current);
}

// An index outside the table (negative, or 12 and above) writes nothing.
bool fw_line_hooks::set_open_loop_code(const char* hook, long long index)
{
    // The wide type holds the int and the unsigned argument of the two callers unchanged: -1 fails
    // the first test, 4294967295 the second.
    if (index < 0 || index >= open_loop_index_count) {
        get_trace_printer()("[ERROR] %s: open-loop index %lld outside 0..%d", hook, index, open_loop_index_count - 1);
        return false;
    }
    std::uint16_t v = 0;
    if (!read_rf(hook, rf_tx_power, v))
        return false;
    // The index is turned into its table code: index 6 writes 10, so 0x0134 becomes 0x012A.
    return write_rf(hook, rf_tx_power,
                    static_cast<std::uint16_t>((v & 0xFFE0) | open_loop_power_codes[static_cast<std::size_t>(index)]));
}

bool fw_line_hooks::txpower_open_loop_cal_set(int index)
{
    return set_open_loop_code(__func__, index);
}

bool fw_line_hooks::open_loop_txpower_cal_gu_set(unsigned index)
{
    return set_open_loop_code(__func__, index);
}

// Stores the open-loop result: the 0x0062 record at 0x0200, the calibration
// action flag, a reload and reset, the six saved registers and the IQ byte.
bool fw_line_hooks::open_loop_store(const char* hook)
{
    // The register must still hold the code set last, so it is read before the reset further down,
    // and no reset may come between the last set call and finish.
    std::uint16_t v = 0;
    if (!read_rf(hook, rf_tx_power, v))
        return false;
    // The record is the register's address followed by its value, high byte first: 0x012A is
    // stored as 62 01 2A.
    const std::uint8_t record[] = {static_cast<std::uint8_t>(rf_tx_power), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v)};
    int status = dut.writeEEPROM(rf_records_address, 3, record, eeprom_timeout_ms);
    // The flag is written only after the record has succeeded; both writes share the one failure
    // check below.
    if (status == 0) {
        const std::uint8_t flag = cal_action_open_loop;
        status = dut.writeEEPROM(cal_action_flag_address, 1, &flag, eeprom_timeout_ms);
    }
    if (status != 0) {
        get_trace_printer()("[ERROR] %s: writeEEPROM: %s", hook, describe_status(status).c_str());
        return false;
    }
    status = dut.e2p2XMem();
    if (status != 0) {
        get_trace_printer()("[ERROR] %s: e2p2XMem: %s", hook, describe_status(status).c_str());
        return false;
    }
    if (!reset(hook))
        return false;
    platform::sleep_ms(settle_ms);
    // These values are read after the reload, the reset and the pause, so they are what the DUT
    // holds after restarting with the new record. Each is stored before the next is read, so a
    // failure partway leaves the earlier ones in the EEPROM.
    for (const std::uint16_t reg : open_loop_saved) {
        std::uint16_t value = 0;
        if (dut.readRf(reg, value) != 0) {
            get_trace_printer()("[ERROR] DUT readRf %04X", reg);
            return false;
        }
        if (!dut.update_RF_eeprom({{reg, value}})) {
            get_trace_printer()("[ERROR] DUT update RF's EEPROM");
            return false;
        }
    }
    byte_vector iq;
    return read_xmem(hook, iq_imbalance_xmem, 1, iq) && write_eeprom(hook, iq_imbalance_address, iq);
}

bool fw_line_hooks::txpower_open_loop_cal_finish()
{
    // Transmission must end before the result is read and stored; if the stop fails, nothing is
    // saved.
    if (dut.rf_test(0, 0, 0, 0) != 0) {
        get_trace_printer()("[ERROR] DUT disable RfTest");
        return false;
    }
    return open_loop_store(__func__);
}

bool fw_line_hooks::open_loop_txpower_cal_gu_finish()
{
    // No rf_test stop is sent in the golden-unit form; the reset inside open_loop_store follows
    // once the code has been saved.
    return open_loop_store(__func__);
}

}  // namespace zvbttool::zvbtdev
