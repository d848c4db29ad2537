/*
 * Holds the shared steps of the radio calibrations: precondition checks, EEPROM items by id, RF
 * register and RF test commands, the bisection step and the TX power register rule. The bool
 * helpers for the devices share one pattern: do one thing, and on a refusal trace it, record a
 * code through fail_with and return false, so callers can chain them with || and stop at the first
 * failure. The checks belong before the first device command, and has_devices before the helpers
 * that dereference the DUT.
 */
#include "benchrun/items/calibration/radio_common.h"

#include "benchrun/items/item_codes.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

// The board and the RF meter count as missing when asked for and absent; the DUT is required on
// every call. When several are absent the trace names one, in the order DUT, board, meter.
bool has_devices(calibration_context& ctx, bool board, bool rf_meter)
{
    if (!ctx.dut || (board && !ctx.board) || (rf_meter && !ctx.rf_meter)) {
        get_trace_printer()("[ERROR] calibration without its %s", !ctx.dut ? "DUT" : (!ctx.board && board) ? "test board"
                                                                                                         : "RF meter");
        return fail_with(ctx, missing_device_code);
    }
    return true;
}

bool limits_finite(calibration_context& ctx, std::initializer_list<double> limits)
{
    for (const double limit : limits) {
        if (!std::isfinite(limit)) {
            get_trace_printer()("[ERROR] limit %f is not a number", limit);
            return fail_with(ctx, code_params);
        }
    }
    return true;
}

// Looks up locations without reading EEPROM, so a trim can refuse a device before changing
// anything on it. It dereferences ctx.dut, so has_devices must have passed.
bool items_defined(calibration_context& ctx, std::initializer_list<int> items)
{
    for (const int item : items) {
        if (!ctx.dut->eeprom_item_location(item).has_address()) {
            get_trace_printer()("readEEPROM Failed! %d (item %d has no location on device 0x%08X)", -1, item,
                                ctx.dut->device_key());
            return fail_with(ctx, code_eeprom, eeprom_read_category);
        }
    }
    return true;
}

bool read_item(calibration_context& ctx, int item, byte_vector& bytes, std::uint32_t count)
{
    const zvbtdev::item_location where = ctx.dut->eeprom_item_location(item);
    // A count of 0 means the catalogue length; if that is 0 too, the read is refused below rather
    // than sent with no length.
    const std::uint32_t length = count != 0 ? count : where.length;
    if (!where.has_address() || length == 0) {
        get_trace_printer()("readEEPROM Failed! %d (item %d has no location)", -1, item);
        return fail_with(ctx, code_eeprom, eeprom_read_category);
    }
    // Emptied first so that bytes left by the caller cannot count towards the length check after
    // the read.
    bytes.clear();
    const int status = ctx.dut->readEEPROM(where.address, length, bytes, eeprom_timeout_ms);
    if (status != 0 || bytes.size() < length) {
        get_trace_printer()("readEEPROM Failed! %d (item %d at 0x%04X+%u)", status, item, where.address, length);
        return fail_with(ctx, code_eeprom, eeprom_read_category);
    }
    return true;
}

bool write_item(calibration_context& ctx, int item, const byte_vector& bytes)
{
    const zvbtdev::item_location where = ctx.dut->eeprom_item_location(item);
    if (!where.has_address()) {
        get_trace_printer()("writeEEPROM Failed! %d (item %d has no location)", -1, item);
        return fail_with(ctx, code_eeprom, eeprom_write_category);
    }
    const int status = ctx.dut->writeEEPROMCheckVec(where.address, bytes, true, eeprom_timeout_ms);
    if (status != 0) {
        get_trace_printer()("writeEEPROM Failed! %d (item %d at 0x%04X+%zu)", status, item, where.address,
                            bytes.size());
        return fail_with(ctx, code_eeprom, eeprom_write_category);
    }
    return true;
}

bool copy_eeprom_to_chip(calibration_context& ctx)
{
    const int status = ctx.dut->e2p2XMem();
    if (status != 0) {
        get_trace_printer()("e2p2XMem Failed! %d", status);
        return fail_with(ctx, status);
    }
    return true;
}

bool send_reset(calibration_context& ctx)
{
    const int status = ctx.dut->sendReset(reset_timeout_ms);
    if (status != 0) {
        get_trace_printer()("sendReset Failed! %d", status);
        return fail_with(ctx, status);
    }
    return true;
}

bool read_rf(calibration_context& ctx, std::uint16_t reg, std::uint16_t& value)
{
    const int status = ctx.dut->readRf(reg, value);
    if (status != 0) {
        get_trace_printer()("readRf Failed! %d (register 0x%02X)", status, reg);
        return fail_with(ctx, status);
    }
    return true;
}

bool write_rf(calibration_context& ctx, std::uint16_t reg, std::uint16_t value)
{
    const int status = ctx.dut->writeRf(reg, value);
    if (status != 0) {
        get_trace_printer()("writeRf Failed! %d (register 0x%02X <- 0x%04X)", status, reg, value);
        return fail_with(ctx, status);
    }
    return true;
}

// failure_text is used as the format string with the status as its one argument, so it must hold
// exactly one int conversion such as %d.
bool rf_test_step(calibration_context& ctx, std::uint8_t mode, int channel, int pattern, const char* failure_text)
{
    const int status = ctx.dut->rf_test(mode, channel, pattern, 0);
    if (status != 0) {
        get_trace_printer()(failure_text, status);
        get_trace_printer()("[ERROR] RF test mode %d, channel %d, pattern 0x%02X refused", mode, channel, pattern);
        return fail_with(ctx, status);
    }
    return true;
}

// Returns nothing: the caller has to end its own reading. Code 0 is also what the trims record for
// a level outside its window, so the trace tells the two apart.
void note_rssi_failure(calibration_context& ctx, int status)
{
    if (status == rssi_no_packets) {
        get_trace_printer()("GU total packet == 0");
        fail_with(ctx, 0);
        return;
    }
    get_trace_printer()("Get_RSSI Failed! %d", status);
    fail_with(ctx, status);
}

zvbtdev::rf_param_map meter_keys(int frequency)
{
    return {{zvbtdev::_RfIn_Freq, static_cast<float>(frequency)}, {zvbtdev::_RfIn_Cw_Gate, 1.0f}};
}

// Halving rounds down and the field stops short of the bound it moves towards. With low 0, high
// 127 and field 64, up gives 64 + 31 = 95 and low 64; down then gives 95 - 15 = 80 and high 95. At
// field 126 under high 127 the half step is 0, so 127 itself is not reached.
bool bisection::step(int& field, bool up)
{
    if (up) {
        low = field;
        const int half = (high - field) / 2;
        if (half == 0)
            return false;
        field += half;
        return true;
    }
    high = field;
    const int half = (field - low) / 2;
    if (half == 0)
        return false;
    field -= half;
    return true;
}

// With stored 0x2A and register 0x1234 a listed ROM gets 0x2A34, the others 0x122A. The half that
// is not replaced comes from reg, so the register must be read first.
std::uint16_t txpower_register_value(std::uint32_t device_key, std::uint8_t stored, std::uint16_t reg)
{
    if (rom_listed(txpower_high_byte_roms, device_key))
        return static_cast<std::uint16_t>(stored * 256 + (reg & 0xFF));
    return static_cast<std::uint16_t>((reg & 0xFF00) | stored);
}

}  // namespace zvbttool::benchrun
