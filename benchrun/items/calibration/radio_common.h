#pragma once
// What the radio calibrations share: the trim trace, the per-chip key lists,
// the error record helpers, EEPROM items by id with their failure categories,
// the RF meter's measurement keys, the bisection step of the trim searches and
// the TX power register rule. All run on the site's tester thread with the
// site's calibration_context; nothing here keeps state of its own.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "benchrun/core/calibration_context.h"
#include "benchrun/instruments/instrument_base.h"
#include "benchrun/items/calibration/last_error.h"
#include "benchrun/items/item_codes.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/transport/bt_channels.h"

namespace zvbttool::benchrun {

// One frequency reading of a crystal trim: the offset and the trim field
// (register 0x14 AND 0x1F) it was read at.
struct trim_step {
    float offset = 0.0f;
    std::uint16_t field = 0;
};
using trim_trace = std::vector<trim_step>;

// ---- per-chip lists ---------------------------------------------------------

// ROMs whose crystal field is 5 bits wide (the crystal trim against the RF meter).
inline constexpr std::uint16_t crystal_5bit_roms[] = {0x8005, 0x8006, 0x8007, 0x8009, 0x800C, 0x8A04};
// ROMs whose crystal field is 5 bits wide (the golden-unit calibration).
inline constexpr std::uint16_t gu_5bit_roms[] = {0x8005, 0x8006, 0x8007, 0x8009, 0x800C};
// Device keys whose trims start from the running average.
inline constexpr std::uint32_t average_keys[] = {
    0x00B18008, 0x00B1800E, 0x00B1800F, 0x00B18010, 0x00C18008, 0x01618010,
    0x01808010, 0x01818012, 0x01908010, 0x01F08011, 0x01F18011, 0x02108011,
};
// The ry34 device keys: crystal trim in item 3022, TX level 3 copy in 3023, an
// extra transmit set-up.
inline constexpr std::uint32_t ry34_keys[] = {0x01728201, 0x01738201, 0x01E28201};
// The two kw6103 device keys, whose crystal trims take their own routines.
inline constexpr std::uint32_t kw6103_keys[] = {0x00F2800D, 0x02538013};
// ROMs that take the stored TX power byte as the register's high byte.
inline constexpr std::uint16_t txpower_high_byte_roms[] = {0x8009, 0x8006, 0x8005, 0x800C};
// ROMs whose TX power check reads item 3004 with the carrier started by the RF test.
inline constexpr std::uint16_t txpower_verify_3004_roms[] = {0x800D, 0x8013};

[[nodiscard]] inline bool rom_listed(std::span<const std::uint16_t> list, std::uint32_t device_key)
{
    return contains(list, static_cast<std::uint16_t>(device_key & 0xFFFF));
}
[[nodiscard]] inline bool key_listed(std::span<const std::uint32_t> list, std::uint32_t device_key)
{
    return contains(list, device_key);
}

// ---- EEPROM items and RF registers -------------------------------------------

namespace radio_item {
inline constexpr int txpower_level0 = 3001;   // levels 0..4: 3001..3005
inline constexpr int txpower_level2 = 3003;
inline constexpr int txpower_level3 = 3004;
inline constexpr int txpower_level4 = 3005;
inline constexpr int crystal = 3006;
inline constexpr int txpower_alt = 3007;
inline constexpr int ry34_crystal = 3022;
inline constexpr int ry34_txpower_level3 = 3023;
}  // namespace radio_item

namespace radio_reg {
inline constexpr std::uint16_t mode = 0x00;
inline constexpr std::uint16_t txpower = 0x0B;
inline constexpr std::uint16_t tx_setup = 0x12;
inline constexpr std::uint16_t crystal = 0x14;
}  // namespace radio_reg

// ---- the error record ------------------------------------------------------

inline constexpr int eeprom_read_category = 11;
inline constexpr int eeprom_write_category = 10;
inline constexpr int missing_device_code = 97;
inline constexpr int start_over_range_code = 88;
inline constexpr int start_not_expected_code = 89;
inline constexpr int no_signal_code = 20;

// False (code 97) when the context lacks the DUT, or the board / RF meter asked for.
bool has_devices(calibration_context& ctx, bool board, bool rf_meter);

// False (code 98, before any traffic) when a limit is not a finite number:
// its truncation to hundredths would be undefined.
bool limits_finite(calibration_context& ctx, std::initializer_list<double> limits);

// False (code 3, category 11, as a refused read) when the DUT's model defines
// any of the items nowhere.
bool items_defined(calibration_context& ctx, std::initializer_list<int> items);

// Reads the item's bytes (its catalogue length, or count bytes when given):
// a refusal or short reply traces "readEEPROM Failed! %d" and fails with
// code 3, category 11.
bool read_item(calibration_context& ctx, int item, byte_vector& bytes, std::uint32_t count = 0);
// Writes the bytes at the item's address with read-back check: a refusal
// traces "writeEEPROM Failed! %d" and fails with code 3, category 10.
bool write_item(calibration_context& ctx, int item, const byte_vector& bytes);
// e2p2XMem: a refusal traces "e2p2XMem Failed! %d" and fails with its status.
bool copy_eeprom_to_chip(calibration_context& ctx);

// ---- DUT steps that fail with their status ------------------------------------

// sendReset: a refusal traces "sendReset Failed! %d".
bool send_reset(calibration_context& ctx);
// readRf / writeRf: a refusal traces "readRf Failed! %d" / "writeRf Failed! %d".
bool read_rf(calibration_context& ctx, std::uint16_t reg, std::uint16_t& value);
bool write_rf(calibration_context& ctx, std::uint16_t reg, std::uint16_t value);
// The RF test command; a refusal traces failure_text ("RfTest! %d" in the
// crystal trims, "RfTest Failed! %d" in the TX power trims) with the status.
bool rf_test_step(calibration_context& ctx, std::uint8_t mode, int channel, int pattern, const char* failure_text);

// Golden-unit RSSI statuses: no packets (-4) fails with code 0 after
// "GU total packet == 0", another status with itself after "Get_RSSI Failed! %d".
inline constexpr int rssi_no_packets = -4;
void note_rssi_failure(calibration_context& ctx, int status);

// ---- the RF meter ------------------------------------------------------------

// The CW measurement keys: the carrier in MHz and a 1 ms gate.
zvbtdev::rf_param_map meter_keys(int frequency);

// ---- searches -------------------------------------------------------------------

// The bisection of a trim field inside [low, high]: up moves low to the field
// and the field halfway to high, down the other way. False, the field
// unchanged, when the half step is 0 (the search has ended).
struct bisection {
    int low = 0;
    int high = 31;
    bool step(int& field, bool up);
};

// TX power register value from a stored trim byte and the register as read:
// the byte above the register's low byte on the high-byte ROMs, else the
// register's high byte above the trim byte.
std::uint16_t txpower_register_value(std::uint32_t device_key, std::uint8_t stored, std::uint16_t reg);

// trunc (value x scale) for a finite value.
[[nodiscard]] inline long long truncated(double value, double scale)
{
    return static_cast<long long>(std::trunc(value * scale));
}

}  // namespace zvbttool::benchrun
