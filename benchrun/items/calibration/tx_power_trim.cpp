/*
 * Trims the DUT's TX power byte until the output falls inside a dBm window, and checks stored
 * bytes against a lower limit, measuring either with the RF meter or with the test board as
 * receiver. Both trims start from the byte in the level's EEPROM item, bisect the low byte of the
 * power register, then write the result to the item and its copies and load EEPROM into the chip.
 * State between calls lives in the context: the running averages that can replace a start value,
 * and the level 4 reading that the next _GT_TxPowerVerify uses up instead of measuring.
 */
#include "benchrun/items/calibration/tx_power_trim.h"

#include <vector>

#include "benchrun/items/calibration/crystal_trim.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {
namespace {

constexpr std::uint8_t rf_test_stop = 0;
constexpr std::uint8_t rf_test_carrier = 2;
constexpr int any_pattern = 0xFF;
constexpr int carrier_pattern = 3;
// Not a step above level 4: this level shares item 3003 with level 2 and spreads its byte over
// further items.
constexpr int level_with_copies = 10;
constexpr int highest_average_level = 4;
constexpr int preread_level = 4;
constexpr int copied_level = 3;
constexpr std::uint16_t narrow_start_rom = 0x8007;
constexpr std::uint16_t narrow_rssi_start_rom = 0x8A04;
// Largest stored byte accepted as a start on the narrow ROMs; it bounds the start value and not
// the search, which still runs up to search_max.
constexpr std::uint8_t narrow_start_limit = 0x0F;
constexpr std::uint8_t start_limit = 0x7F;
constexpr int algorithm1_max = 48;
constexpr int search_max = 127;
// A backstop for the loop: bisection over 0 to 127 runs out of half steps long before 64 rounds.
constexpr int rssi_steps = 64;
using zvbtdev::rssi_edr;
constexpr std::uint32_t tx_settle_ms = 1;
constexpr std::uint16_t gu_tx_mode = 0x53;
constexpr double hundredths = 100.0;
constexpr double ten_thousandths = 10000.0;

// Compares the low 16 bits of the key, so 0x00B18008 matches ROM 0x8008 whatever its upper half.
bool on_rom(const calibration_context& ctx, std::uint16_t rom)
{
    return static_cast<std::uint16_t>(ctx.dut->device_key() & 0xFFFF) == rom;
}

// The level's EEPROM item; 0 for a level without one.
int level_item(std::uint8_t level)
{
    // Levels 0 to 4 map straight onto 3001 to 3005, so level 3 gives 3004.
    if (level <= highest_average_level)
        return radio_item::txpower_level0 + level;
    if (level == level_with_copies)
        return radio_item::txpower_level2;
    return 0;
}

// The items that also take the byte of the level.
std::vector<int> copy_items(const calibration_context& ctx, std::uint8_t level)
{
    // The level's own item 3003 is left out here because store_level writes it separately.
    if (level == level_with_copies)
        return {radio_item::txpower_level3, radio_item::txpower_level4, radio_item::txpower_alt};
    if (level != copied_level)
        return {};
    // Level 3 is copied to 3023 on the ry34 keys and to 3007 elsewhere; ROM 0x8007 also gets it in
    // the level 2 item, so trimming level 3 there replaces the level 2 byte.
    std::vector<int> items{key_listed(ry34_keys, ctx.dut->device_key()) ? radio_item::ry34_txpower_level3
                                                                        : radio_item::txpower_alt};
    if (on_rom(ctx, narrow_start_rom))
        items.push_back(radio_item::txpower_level2);
    return items;
}

// Every item the level reads or writes has a location; false (3, category 11) when not.
bool level_items_defined(calibration_context& ctx, std::uint8_t level)
{
    // Checking the copies as well as the main item matters because store_level writes them one
    // after another: a location found missing halfway would leave the items disagreeing.
    const int item = level_item(level);
    if (item == 0) {
        get_trace_printer()("readEEPROM Failed! %d (power level %d has no EEPROM item)", -1, level);
        return fail_with(ctx, code_eeprom, eeprom_read_category);
    }
    if (!items_defined(ctx, {item}))
        return false;
    for (const int copy : copy_items(ctx, level))
        if (!items_defined(ctx, {copy}))
            return false;
    return true;
}

// Writes the level's own item first and stops at the first refusal, so items written before it
// keep the new byte. Both trims call it after level_items_defined has passed.
bool store_level(calibration_context& ctx, std::uint8_t level, std::uint8_t byte)
{
    if (!write_item(ctx, level_item(level), {byte}))
        return false;
    if (level == level_with_copies)
        get_trace_printer()("write LEVEL2_AVD special function");
    for (const int copy : copy_items(ctx, level))
        if (!write_item(ctx, copy, {byte}))
            return false;
    return true;
}

// Guards the start value in one of two ways. With compare set, the stored byte must equal expected
// and the limit is not looked at; with it clear, expected is ignored and the byte may be anything
// from 0 up to and including limit.
bool check_start(calibration_context& ctx, bool compare, std::uint8_t expected, std::uint8_t stored,
                 std::uint8_t limit)
{
    if (compare && stored != expected) {
        get_trace_printer()("Trim init value != Eeprom value (0x%02X, expected 0x%02X)", stored, expected);
        return fail_with(ctx, start_not_expected_code);
    }
    if (!compare && stored > limit) {
        get_trace_printer()("Trim init value over range (0x%02X)", stored);
        return fail_with(ctx, start_over_range_code);
    }
    return true;
}

bool read_register(calibration_context& ctx, std::uint16_t& reg)
{
    return read_rf(ctx, radio_reg::txpower, reg);
}

bool write_register(calibration_context& ctx, std::uint16_t reg, std::uint16_t value)
{
    return write_rf(ctx, reg, value);
}

bool rf_test(calibration_context& ctx, std::uint8_t mode, int channel, int pattern)
{
    return rf_test_step(ctx, mode, channel, pattern, "RfTest Failed! %d");
}

// The DUT's transmit set-up towards the golden unit with the register value.
bool gu_tx_setup(calibration_context& ctx, std::uint16_t value)
{
    // The && chain fixes the order: power first, the mode register last, and a refused write
    // leaves the later ones unsent.
    return write_register(ctx, radio_reg::txpower, value) && write_register(ctx, radio_reg::tx_setup, 0) &&
           write_register(ctx, radio_reg::mode, gu_tx_mode);
}

bool read_stored_byte(calibration_context& ctx, int item, std::uint8_t& byte)
{
    byte_vector bytes;
    // Asks for one byte whatever the item's catalogue length; read_item fails on a shorter reply,
    // which is what makes bytes[0] valid below.
    if (!read_item(ctx, item, bytes, 1))
        return false;
    byte = bytes[0];
    return true;
}

// The carrier on and off around one meter reading.
bool meter_power(calibration_context& ctx, int frequency, float& p)
{
    // The RF test takes a channel as an offset in MHz from the first channel, while the meter keys
    // take the frequency itself.
    const int channel = frequency - first_channel_mhz;
    if (!rf_test(ctx, rf_test_carrier, channel, any_pattern) || !rf_test(ctx, rf_test_carrier, channel, any_pattern))
        return false;
    if (!ry34_tx_modify(ctx, channel)) {
        get_trace_printer()("ry34_tx_modify command failed!");
        return false;
    }
    if (!ctx.rf_meter->GetPower(meter_keys(frequency), p)) {
        get_trace_printer()("GetTxPower Failed!");
        return fail_with(ctx, -1);
    }
    return rf_test(ctx, rf_test_stop, channel, any_pattern);
}

// Picks the item whose byte is verified: 3004 on the two listed ROMs and 3005 on the others. With
// with_alternate set, a DUT that uses the alternate item is checked on 3007 before the ROM is
// considered.
int verify_item(calibration_context& ctx, bool with_alternate)
{
    if (with_alternate && ctx.dut->device_uses_alt_txpower_item())
        return radio_item::txpower_alt;
    return rom_listed(txpower_verify_3004_roms, ctx.dut->device_key()) ? radio_item::txpower_level3
                                                                        : radio_item::txpower_level4;
}

}  // namespace

// Reads the register and the stored byte, picks a start value, then measures and bisects until the
// power is inside [min_dbm, max_dbm] or the half step is 0. Algorithm 1 lowers the upper search
// bound to 48; algorithm 2 measures once and returns. Power and trim_value are set once a
// measurement has ended the loop, and stay untouched on earlier failures.
bool tx_power_trim(calibration_context& ctx, std::uint8_t level, float max_dbm, float min_dbm, int frequency,
                   int algorithm, std::uint8_t& trim_value, float& power, bool compare, std::uint8_t expected)
{
    clear_last_error(ctx);
    // A NaN limit would make every window comparison false and send the search downwards to its
    // end, so limits are checked before the DUT is reset. The level's items are checked here for
    // the same reason: nothing has been changed yet.
    if (!has_devices(ctx, false, true) || !limits_finite(ctx, {max_dbm, min_dbm}) || !level_items_defined(ctx, level))
        return false;
    std::uint16_t reg = 0;
    std::uint8_t stored = 0;
    if (!send_reset(ctx) || !read_register(ctx, reg) || !read_stored_byte(ctx, level_item(level), stored))
        return false;
    const std::uint8_t limit = on_rom(ctx, narrow_start_rom) ? narrow_start_limit : start_limit;
    if (!check_start(ctx, compare, expected, stored, limit))
        return false;

    // The high byte stays as read from the chip; the search varies the low byte alone.
    std::uint16_t value = static_cast<std::uint16_t>((reg & 0xFF00) | stored);
    // On these keys the mean of earlier passing trims of the level replaces the stored byte. The
    // division drops the fraction: sum 200 over count 3 gives 66, so register 0x1200 becomes
    // 0x1242. With no history yet the stored byte stands, and a level without an average starts
    // from the register as read.
    if (key_listed(average_keys, ctx.dut->device_key())) {
        const calibration_context::trim_average* average =
            level <= highest_average_level ? &ctx.trim_averages[level] : nullptr;
        if (average == nullptr)
            value = reg;
        else if (average->count != 0)
            value = static_cast<std::uint16_t>((reg & 0xFF00) + average->sum / average->count);
    }

    const int channel = frequency - first_channel_mhz;
    if (!rf_test(ctx, rf_test_stop, channel, any_pattern) || !write_register(ctx, radio_reg::txpower, value))
        return false;
    bisection search{0, algorithm == 1 ? algorithm1_max : search_max};
    float p = 0.0f;
    bool passed = false;
    for (;;) {
        if (!meter_power(ctx, frequency, p))
            return false;
        // Measurement only: the window is not applied, nothing is stored and the average is left
        // alone, so true here means that a reading was taken.
        if (algorithm == 2) {
            power = p;
            trim_value = static_cast<std::uint8_t>(value);
            return true;
        }
        if (min_dbm <= p && p <= max_dbm) {
            passed = true;
            break;
        }
        // The field is taken out, stepped as an int and put back under the unchanged high byte.
        // Power below the window steps up, above it down.
        int cur = value & 0xFF;
        if (!search.step(cur, p < min_dbm))
            break;
        value = static_cast<std::uint16_t>((value & 0xFF00) | cur);
        if (!write_register(ctx, radio_reg::txpower, value))
            return false;
    }

    power = p;
    trim_value = static_cast<std::uint8_t>(value);
    // Runs for a search that ended outside the window too: its last byte is stored and loaded
    // before the call fails with code 0 below.
    if (!store_level(ctx, level, trim_value) || !copy_eeprom_to_chip(ctx))
        return false;
    if (!passed)
        return fail_with(ctx, 0);
    // Passing values alone feed the average, so a failed trim cannot shift the start value of
    // later DUTs. The level check also keeps the index within the averaged levels.
    if (level <= highest_average_level)
        ctx.update_trim_average(level, trim_value);
    return true;
}

// Same search as tx_power_trim, but the test board receives the DUT's signal and reports its RSSI.
// Unlike there, the byte is stored only when the window is met, and neither the average nor an
// algorithm choice plays a part.
bool tx_power_rssi_search(calibration_context& ctx, std::uint8_t level, float max_dbm, float min_dbm, int frequency,
                          bool expect, std::uint8_t expected, std::uint8_t& trim_value, double& rssi)
{
    clear_last_error(ctx);
    if (!has_devices(ctx, true, false) || !limits_finite(ctx, {max_dbm, min_dbm}))
        return false;
    // Stricter than level_item, which knows level 10: this search takes levels 0 to 4.
    if (level > highest_average_level) {
        get_trace_printer()("readEEPROM Failed! %d (power level %d has no EEPROM item)", -1, level);
        return fail_with(ctx, code_eeprom, eeprom_read_category);
    }
    if (!level_items_defined(ctx, level))
        return false;
    // One random key goes to both init_tx and init_rx, so that transmitter and receiver work with
    // the same one.
    const std::uint32_t sync = ctx.board->get_random_key();
    if (!send_reset(ctx))
        return false;
    if (!ctx.dut->init_tx(sync, false)) {
        get_trace_printer()("init_tx Failed!");
        return fail_with(ctx, -1);
    }
    std::uint16_t reg = 0;
    std::uint8_t stored = 0;
    if (!read_register(ctx, reg) || !read_stored_byte(ctx, level_item(level), stored))
        return false;
    const bool narrow = on_rom(ctx, narrow_start_rom) || on_rom(ctx, narrow_rssi_start_rom);
    if (!check_start(ctx, expect, expected, stored, narrow ? narrow_start_limit : start_limit))
        return false;
    std::uint16_t value = static_cast<std::uint16_t>((reg & 0xFF00) | stored);
    if (!ctx.board->init_rx(sync)) {
        get_trace_printer()("init_rx Failed! %d", 0);
        return fail_with(ctx, -1);
    }
    if (!ctx.board->start_rx(frequency)) {
        get_trace_printer()("start_rx Failed! %d", frequency);
        return fail_with(ctx, -1);
    }

    // The window is compared in whole hundredths, cut towards zero. With a lower limit of -60.00,
    // a reading of -60.004 becomes -6000 and still passes, while -60.01 does not.
    const long long hi = truncated(max_dbm, hundredths);
    const long long lo = truncated(min_dbm, hundredths);
    bisection search{0, search_max};
    double r = 0.0;
    bool passed = false;
    bool reading_failed = false;
    bool no_packets = false;
    bool ended = false;
    for (int step = 0; step < rssi_steps && !ended; ++step) {
        // All three registers are written again on each round, not just the power register. A
        // failure breaks out rather than returning, so that the receiver is still stopped after
        // the loop.
        if (!gu_tx_setup(ctx, value)) {
            reading_failed = true;
            break;
        }
        if (!ctx.dut->start_tx(frequency)) {
            fail_with(ctx, -1);
            reading_failed = true;
            break;
        }
        platform::sleep_ms(tx_settle_ms);
        // Cleared so that a failed reading cannot report the level of the round before.
        r = 0.0;
        const int status = ctx.board->Get_RSSI(rssi_edr, r);
        if (status != 0) {
            // A failed reading ends the search: a level of 0 dBm taken for a
            // reading could pass a window holding 0 and store its byte.
            no_packets = status == rssi_no_packets;
            note_rssi_failure(ctx, status);
            reading_failed = true;
            (void)ctx.dut->stop_tx();
            break;
        }
        // The transmitter is stopped before the next round rewrites its registers, and a refusal
        // ends the search.
        if (!ctx.dut->stop_tx()) {
            fail_with(ctx, -1);
            reading_failed = true;
            break;
        }
        const long long ri = truncated(r, hundredths);
        int cur = value & 0xFF;
        get_trace_printer()("[INFO] min_boundary: %d, curr_step: %d, max_boudary: %d", search.low, cur, search.high);
        get_trace_printer()("[INFO] RSSI : %d (Target: %d ~ %d)", static_cast<int>(ri), static_cast<int>(lo),
                            static_cast<int>(hi));
        if (lo <= ri && ri <= hi) {
            passed = true;
            ended = true;
            break;
        }
        if (!search.step(cur, ri < lo)) {
            ended = true;
            break;
        }
        get_trace_printer()("[INFO] trim %d (%s)", cur, ri < lo ? "UP" : "DOWN");
        value = static_cast<std::uint16_t>((value & 0xFF00) | cur);
    }

    // Reached from every exit of the loop, so the receiver and then the transmitter are told to
    // stop after a pass, a miss and a failed reading alike. A refused stop returns before rssi and
    // trim_value are set.
    const bool board_stopped = ctx.board->stop_rx();
    if (!board_stopped) {
        get_trace_printer()("Stop_Rx_Freq Failed! %d", 0);
        return fail_with(ctx, code_board);
    }
    if (!ctx.dut->stop_tx())
        return fail_with(ctx, -1);
    if (reading_failed) {
        // 0xFF tells the caller that no packets arrived; after other failures it gets the byte
        // that was being tried.
        trim_value = no_packets ? 0xFF : static_cast<std::uint8_t>(value);
        rssi = r;
        return false;
    }
    rssi = r;
    trim_value = static_cast<std::uint8_t>(value);
    if (!passed)
        return fail_with(ctx, 0);
    if (!store_level(ctx, level, trim_value))
        return false;
    // Keeps the level 4 reading for _GT_TxPowerVerify, which can then judge it without setting up
    // the link again.
    if (level == preread_level)
        ctx.txpower_preread = {1, r, trim_value};
    return copy_eeprom_to_chip(ctx);
}

// Sends the carrier at the stored power byte and passes when the meter reads at least limit;
// nothing is searched or written to EEPROM. The listed ROMs start the carrier with its own pattern
// and no register write, the others have the byte put into the power register first.
bool _TxPowerVerify(calibration_context& ctx, float limit, int frequency, std::uint8_t& trim_value, float& power)
{
    get_trace_printer()("[INFO] _TxPowerVerify start");
    clear_last_error(ctx);
    if (!has_devices(ctx, false, true) || !limits_finite(ctx, {limit}))
        return false;
    const int item = verify_item(ctx, true);
    if (!items_defined(ctx, {item}) || !send_reset(ctx))
        return false;
    const int channel = frequency - first_channel_mhz;
    std::uint8_t stored = 0;
    if (rom_listed(txpower_verify_3004_roms, ctx.dut->device_key())) {
        if (!read_stored_byte(ctx, item, stored) || !rf_test(ctx, rf_test_carrier, channel, carrier_pattern))
            return false;
    } else {
        std::uint16_t reg = 0;
        if (!read_register(ctx, reg))
            return false;
        get_trace_printer()("[INFO] readRf addr:0x0B data:0x%04X", reg);
        if (!read_stored_byte(ctx, item, stored))
            return false;
        get_trace_printer()("[INFO] readEEPROM addr:0x%04X data:0x%02X", ctx.dut->eeprom_item_location(item).address,
                            stored);
        // Needs the register as read above, because one of its halves is carried over into the new
        // value.
        const std::uint16_t value = txpower_register_value(ctx.dut->device_key(), stored, reg);
        get_trace_printer()("[INFO] TxPwr Value:0x%02X", value);
        if (!rf_test(ctx, rf_test_stop, channel, any_pattern))
            return false;
        get_trace_printer()("[INFO] writeRf addr 0x0b data:0x%04X", value);
        if (!write_register(ctx, radio_reg::txpower, value) ||
            !rf_test(ctx, rf_test_carrier, channel, any_pattern) ||
            !rf_test(ctx, rf_test_carrier, channel, any_pattern))
            return false;
        if (!ry34_tx_modify(ctx, channel)) {
            get_trace_printer()("ry34_tx_modify command failed!");
            return false;
        }
    }
    float p = 0.0f;
    if (!ctx.rf_meter->GetPower(meter_keys(frequency), p)) {
        get_trace_printer()("GetTxPower Failed!");
        return fail_with(ctx, -1);
    }
    get_trace_printer()("[INFO] GetTxPower %f", static_cast<double>(p));
    // Both sides are cut to hundredths: against a limit of 4.50, a reading of 4.499 counts as 449
    // and fails, while 4.504 counts as 450 and passes.
    const bool passed = truncated(p, hundredths) >= truncated(limit, hundredths);
    power = p;
    trim_value = stored;
    get_trace_printer()("[INFO] TxPwrVerify result Pwr:%f / Value:0x%02X Pass:%d", static_cast<double>(p), stored,
                        passed ? 1 : 0);
    // The outputs are set before this, so the caller has the measured power even when the stop is
    // refused or the limit is missed.
    if (!rf_test(ctx, rf_test_stop, channel, any_pattern))
        return false;
    return passed ? true : fail_with(ctx, 0);
}

// Checks the received level against limit, from the reading kept by tx_power_rssi_search if there
// is one and from a fresh measurement through the test board otherwise.
bool _GT_TxPowerVerify(calibration_context& ctx, float limit, int frequency, std::uint8_t& trim_value, double& rssi)
{
    get_trace_printer()("[INFO] ###### _GT_TxPowerVerify ######");
    clear_last_error(ctx);
    if (!limits_finite(ctx, {limit}))
        return false;
    // This path sends no device command and so comes before has_devices. The reading is marked
    // used before it is judged, so a second call measures afresh even if this one fails. It
    // compares in ten-thousandths, finer than the hundredths of the measured path: 4.4996 misses
    // 4.5 by 44996 to 45000.
    if (ctx.txpower_preread.valid != 0) {
        get_trace_printer()("[INFO] tx power preread check");
        rssi = ctx.txpower_preread.rssi;
        trim_value = ctx.txpower_preread.trim_value;
        ctx.txpower_preread.valid = 0;
        const bool passed = truncated(rssi, ten_thousandths) >= truncated(limit, ten_thousandths);
        return passed ? true : fail_with(ctx, 0);
    }
    if (!has_devices(ctx, true, false))
        return false;
    const int item = verify_item(ctx, false);
    if (!items_defined(ctx, {item}))
        return false;
    std::uint16_t reg = 0;
    std::uint8_t stored = 0;
    if (!send_reset(ctx) || !read_register(ctx, reg) || !read_stored_byte(ctx, item, stored))
        return false;
    const std::uint16_t value = txpower_register_value(ctx.dut->device_key(), stored, reg);
    const std::uint32_t sync = ctx.board->get_random_key();
    if (!ctx.dut->init_tx(sync, false)) {
        get_trace_printer()("init_tx Failed!");
        return fail_with(ctx, -1);
    }
    if (!ctx.board->init_rx(sync)) {
        get_trace_printer()("init_rx Failed! %d", 0);
        return fail_with(ctx, -1);
    }
    if (!ctx.board->start_rx(frequency)) {
        get_trace_printer()("start_rx Failed! %d", frequency);
        return fail_with(ctx, -1);
    }
    // The ROMs on the 3004 list skip the register set-up and transmit without value being written;
    // their stored byte is still read, to be returned in trim_value.
    if (!rom_listed(txpower_verify_3004_roms, ctx.dut->device_key()) && !gu_tx_setup(ctx, value))
        return false;
    if (!ctx.dut->start_tx(frequency))
        return fail_with(ctx, -1);
    double r = 0.0;
    bool passed = false;
    const int status = ctx.board->Get_RSSI(rssi_edr, r);
    // Does not return, so that the receiver and the transmitter are still stopped below; passed
    // stays false.
    if (status != 0)
        note_rssi_failure(ctx, status);
    else
        passed = truncated(r, hundredths) >= truncated(limit, hundredths);
    rssi = r;
    trim_value = stored;
    if (!ctx.board->stop_rx()) {
        get_trace_printer()("stop_rx Failed! %d", 0);
        return fail_with(ctx, -1);
    }
    if (!ctx.dut->stop_tx()) {
        get_trace_printer()("Stop_Tx Failed! %d", 0);
        return fail_with(ctx, -1);
    }
    // A failed reading has already recorded its code, which is kept; a level below the limit has
    // recorded nothing yet and gets code 0. This relies on clear_last_error at the start.
    return passed ? true : (ctx.last_error.failed ? false : fail_with(ctx, 0));
}

}  // namespace zvbttool::benchrun
