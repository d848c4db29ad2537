// The fixed steps around the DUT's EEPROM: the guard against a DUT already
// calibrated (39400), the EEPROM interface set up before the EEPROM items
// (499100) and undone after them (599100), the calibration flags (1499100,
// 1549100, 2999100, 9999130), the fix of one chip family (9999110), the
// checksum (9999150), the RF register copy (9999160, registered only) and the
// dump of the whole EEPROM into a text file (9999190).

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "benchrun/core/chip_power_table.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/dump_files.h"
#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/catalogue/rom_info.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/formats/e2p_text.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/transport/company_id.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint64_t eflash_timeout_ms = 1000;
constexpr std::uint32_t step_item = 9999;   // the item number the fix and dump steps fail with

// These are item numbers, not addresses. eeprom_item_location turns them into an address and
// length for the connected DUT, and an item can come back without an address.
constexpr int calibration_flag_item = 1001;
constexpr int fix_flag_item = 1044;
constexpr int fix_marker_item = 1043;
constexpr int cal_action_item = 1046;
constexpr int iq_imbalance_item = 3033;
constexpr int checksum_item = 30009;
constexpr int checksum_kind_item = 30010;

// Pre-write XMemory settings by type: address, then the byte or, for a
// merge, the low three bits put into the byte read.
struct pre_write_row {
    std::uint32_t type;
    std::uint16_t address;
    std::uint8_t value;
    bool merge;
};
constexpr pre_write_row pre_write_rows[] = {
    {1, 0xA4E3, 0x0B, false},
    {2, 0xA4F0, 0x02, false},
    {3, 0xA503, 0x01, true},
    {4, 0xA503, 0x03, true},
};

// Device keys whose e2pPrepare call takes 8; the others get 16.
constexpr std::uint32_t prepare_8_keys[] = {0x01728201, 0x01738201, 0x01E28201};
// Device keys that need the board to switch the bat_in supply before the EEPROM is reloaded.
constexpr std::uint32_t bat_in_keys[] = {0x02C08011, 0x02C18016, 0x04208017, 0x05208019, 0x0520801B};
// Device keys for which the calibration flag byte is not written to the EEPROM at the end of the
// run.
constexpr std::uint32_t no_flag_keys[] = {0x01D19001, 0x03019002, 0x0771A015, 0x0771A019,
                                          0x07C0A01C, 0x07C0A01E, 0x08B0A01E};
// The firmware whose catalogue record extitem_fix_eeprom compares the connected chip with.
constexpr std::uint32_t fix_firmware_key = 0x02D0850E;

// Writes bytes at an EEPROM item's address with read-back; the device status
// (-1 for an item without a location).
int write_item(zvbtdev::dutbase_type& dut, int item, const byte_vector& bytes)
{
    const zvbtdev::item_location at = dut.eeprom_item_location(item);
    // Callers test only for non-zero, so the -1 reaches them as an ordinary write failure and
    // nothing is sent to the DUT.
    if (!at.has_address())
        return -1;
    return dut.writeEEPROMCheckVec(at.address, bytes, true, eeprom_timeout_ms);
}

// Same order as the first rows of rf_copy_columns: the copy step uses one index for both, so a
// register added here needs its column at the same place.
constexpr std::uint16_t rf_copy_registers[] = {0x62, 0x70, 0x73, 0x76, 0x79, 0x7D, 0x7E};
constexpr column_row rf_copy_columns[] = {
    {kind_hex16, "990010:RFREG62"}, {kind_hex16, "990010:RFREG70"}, {kind_hex16, "990010:RFREG73"},
    {kind_hex16, "990010:RFREG76"}, {kind_hex16, "990010:RFREG79"}, {kind_hex16, "990010:RFREG7D"},
    {kind_hex16, "990010:RFREG7E"}, {kind_hex8, "990010:XMEMB8A7"},   {kind_end, ""},
};
// The two extra rows are the XMEMB8A7 column and the end row: 7 registers, 9 rows. The check
// catches a missing row but not a wrong order.
static_assert(std::size(rf_copy_columns) == std::size(rf_copy_registers) + 2);

constexpr column_row dump_columns[] = {
    {kind_integer, "999900:MISC_ITEM"},
    {kind_text, "999905:EEPROM_DUMP_FILENAME"},
    {kind_integer, "999910:E2P_DUMP_TIME(ms)"},
    {kind_end, ""},
};

// The format must hold six integer fields in the order year, month, day, hour, minute, second. The
// year is cut to two digits, so 2031 gives 31.
std::string two_digits_time(const platform::local_date_type& t, const char* format)
{
    return format_string(format, t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

// Stops the run when the flag byte in the EEPROM says that this DUT has been calibrated, so that
// its stored values are not calibrated over.
errline_type tester::extitem_chk_calibration_flag(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_chk_calibration_flag", 39400);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    const zvbtdev::item_location at = dut->eeprom_item_location(calibration_flag_item);
    byte_vector flag;
    if (dut->readEEPROM(at.address, 1, flag, eeprom_timeout_ms) != 0 || flag.empty())
        return errline_type(0, 3, "read eeprom");
    // Bit 7 set with bit 6 clear marks a calibrated DUT. 0xAA, the sum of the values 2, 8, 32 and
    // 128 that the flag steps pass on, gives 0x80 and stops the test; 0xFF, as in erased memory,
    // gives 0xC0 and goes on.
    if ((flag[0] & 0xC0) == 0x80)
        return errline_type(0, 96, "stop test");
    return incoming;
}

// Prepares EEPROM access in two stages: first the XMemory byte that the device's pre-write type
// asks for, then the interface itself. A non-zero EEPROM type is set up from the parameters of
// item 10, type 0 through e2pPrepare, except on two ROMs that need none.
errline_type tester::extitem_pre_write_e2p(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_pre_write_e2p", 499100);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    const std::uint32_t type =
        chip_power_of(settings.device_key, {true, static_cast<std::uint32_t>(dut->power_mode_type()),
                                            static_cast<std::uint32_t>(dut->pre_write_e2p_type())})
            .pre_write_type;
    // Each type has one row, so at most one address is written; a type without a row leaves
    // XMemory alone.
    for (const pre_write_row& row : pre_write_rows) {
        if (row.type != type)
            continue;
        std::uint8_t value = row.value;
        if (row.merge) {
            byte_vector present;
            if (dut->readXMem(row.address, 1, present) != 0 || present.empty())
                return errline_type(0, 6, std::string());
            // Keeps the upper five bits of the byte read: 0xA6 becomes 0xA1 for type 3 and 0xA3
            // for type 4. Writing the bare value would clear settings that share the byte.
            value = static_cast<std::uint8_t>((present[0] & 0xF8) | row.value);
        }
        if (dut->writeXMem(row.address, 1, &value) != 0)
            return errline_type(0, 6, std::string());
    }

    // This branch returns on its own, so the ROM check and e2pPrepare below apply only to EEPROM
    // type 0. All four parameters are required; one missing fails with 16 before the interface is
    // touched.
    if (dut->eeprom_type() != 0) {
        zvparser parser(get_item_params(10));
        bool enable = false;
        std::uint32_t clock = 0, page = 0, size = 0;
        if (!parser.parse() || !parser.get_bool("PARAM_I2C_ENABLE", enable) ||
            !parser.get_ulong("PARAM_I2C_CLOCK", clock, 10) || !parser.get_ulong("PARAM_PAGE_SIZE", page, 10) ||
            !parser.get_ulong("PARAM_EEPSIZE", size, 10))
            return errline_type(0, 16, std::string());
        if (const int status = dut->e2p_i2c_setting(enable, static_cast<std::uint8_t>(clock),
                                                    static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(size));
            status != 0) {
            get_trace_printer()("e2p_i2c_setting Failed! %d", status);
            return errline_type(0, 17, "e2p_i2c_setting");
        }
        return incoming;
    }
    const std::uint16_t chip = dut->rom_id();
    if (chip == 0xA015 || chip == 0xA019) {
        get_trace_printer()("[site%d][INFO] 0x%08X needs no EEPROM prepare", site, settings.device_key);
        return incoming;
    }
    const std::uint8_t prepare = contains(prepare_8_keys, settings.device_key) ? 8 : 16;
    if (const int status = dut->e2pPrepare(prepare); status != 0) {
        get_trace_printer()("e2p2XMem Failed! %d", status);
        return errline_type(0, 17, "e2p2XMem");
    }
    return incoming;
}

// Ends the EEPROM phase: switches bat_in power where the device needs it, then, only if an earlier
// step asked for it, reloads the EEPROM into XMemory and resets the DUT.
errline_type tester::extitem_reset_pre_write_e2p(std::uint32_t item, const std::string& params,
                                                 const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_reset_pre_write_e2p", 599100);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    // Comes before the reload check, so these devices get the power change even when no reload was
    // asked for. A missing board counts as a failed switch.
    if (contains(bat_in_keys, settings.device_key)) {
        get_trace_printer()("[site%d][INFO] change bat_in power to 4V2", site);
        if (!instruments.board || !instruments.board->PowerControl(1, true)) {
            get_trace_printer()("[ERROR] change bat_in power, control WENDMARK failed");
            return errline_type(0, step_code::instrument, "change BAT_IN power");
        }
    }
    // Without a reload request the step ends with a fresh result instead of the incoming one, so a
    // code carried by a result that had not failed is dropped here.
    if (!to_bool(get_result_value(std::string(XXXXXX_SYS_NEED_RELOAD_EEP), kind_text)))
        return errline_type();
    // The reload must succeed before the reset is sent; after a failed reload the DUT is left
    // without one.
    if (const int status = dut->e2p2XMem(); status != 0) {
        get_trace_printer()("e2p2XMem Failed! %d", status);
        return errline_type(0, 17, "extitem_reset_pre_write_e2p : e2p2XMem");
    }
    if (dut->sendReset(long_reset_timeout_ms) != 0) {
        get_trace_printer()("[ERROR] sendreset command failed of reset prewrite_eep!");
        return errline_type(0, 7, "extitem_reset_pre_write_e2p : sendReset");
    }
    return incoming;
}

// The three flag steps do not look at the incoming result: their value is passed on even after a
// failure, and that failure is then returned unchanged. Nothing is written to the DUT here;
// extitem_wri_calibration_flag stores the collected byte.
errline_type tester::extitem_set_calibflag_buck(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_set_calibflag_buck", 1499100);
    set_calibration_flag(*this, 2);
    return incoming;
}

errline_type tester::extitem_set_calibflag_sar(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_set_calibflag_sar", 1549100);
    set_calibration_flag(*this, 8);
    return incoming;
}

errline_type tester::extitem_set_calibflag_rf(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_set_calibflag_rf", 2999100);
    set_calibration_flag(*this, 32);
    return incoming;
}

// Stores the calibration flag byte at the end of the run, the byte that
// extitem_chk_calibration_flag tests on the next one. It is written only when this run has written
// the EEPROM and the result shows no reason to hold it back.
errline_type tester::extitem_wri_calibration_flag(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_wri_calibration_flag", 9999130);
    if (incoming.failed)
        return incoming;
    // A result that has not failed can still carry a code. not_available, or code 2 on item 0,
    // leaves the flag unwritten, so the DUT is not marked as calibrated.
    if (incoming.code == step_code::not_available || (incoming.item == 0 && incoming.code == 2) ||
        !settings.eeprom_written)
        return incoming;
    // Set before the DUT and device key checks, so it takes effect also for devices whose flag
    // byte is not stored.
    set_calibration_flag(*this, 128);
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get instrument point");
    if (contains(no_flag_keys, settings.device_key))
        return errline_type();
    if (write_item(*dut, calibration_flag_item, byte_vector{calibration_flags}) != 0)
        return errline_type(0, 3, "write eeprom at extitem_wri_calibration_flag()");
    settings.eeprom_written = true;
    return incoming;
}

// Writes the fix flag and its marker only if the connected chip matches the catalogue record of
// fix_firmware_key in name, version and segment. A mismatch is no failure: the EEPROM stays as it
// is and the incoming result goes on. Failures to read or write the DUT are reported under
// step_item.
errline_type tester::extitem_fix_eeprom(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    const auto trace = get_trace_printer();
    trace_step(site, "extitem_fix_eeprom", 9999110);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    // Only a warning: the step goes on for other device keys, and the chip comparison below
    // decides.
    if (settings.device_key != 0x02D08509 && settings.device_key != fix_firmware_key)
        trace("[WARNING] extitem_fix_eeprom on device 0x%08X", settings.device_key);

    zvbtdev::local_version_info local;
    if (dut->ReadLocVerInfo(local) != 0) {
        trace("[ERROR] ReadLocVerInfo fail");
        return errline_type(step_item, 1, std::string());
    }
    // Only chips reporting exactly these version values get the strap read; others go straight to
    // the IC information.
    if (local.hci_version == 4 && local.hci_revision == 0x0301 && local.lmp_version == 4 &&
        local.manufacturer == zvbtdev::maker_company_id && local.lmp_subversion == 0x0301) {
        // The strap read of the chip check: words 0x14, 0, 0.
        byte_vector gpio;
        if (dut->setGPIO(0x14, 0, 0, gpio) != 0) {
            trace("[ERROR] setGPIO fail");
            return errline_type(step_item, 1, std::string());
        }
        // Bit 4 set and bit 2 clear ends the step without a change: 0x10 stops here, while 0x14
        // and an empty reply go on to the chip comparison.
        if (!gpio.empty() && (gpio[0] & 0x10) != 0 && (gpio[0] & 0x04) == 0)
            return incoming;
    }
    zvbtdev::ic_version_info_ex chip;
    if (dut->ReadIcVerInfoEx(chip) != 0) {
        trace("[ERROR] Read IC info fail");
        return errline_type(step_item, 1, std::string());
    }
    const zvbtdev::rom_record firmware = zvbtdev::device_rom_info(fix_firmware_key);
    // The major version is in the top three bits. If they are 0 and bits 4 to 7 are 0 as well, the
    // upper bits from bit 8 are taken instead: 0x4000 gives 2 by the first rule, 0x0200 gives 2 by
    // the second.
    unsigned major = chip.version_control >> 13;
    if (major == 0 && (chip.version_control & 0xF0) == 0)
        major = chip.version_control >> 8;
    const unsigned minor = chip.ext_word1 >> 8;
    // The names are ordered by length because either side can be the shorter one; at equal length
    // the DUT's name counts as the shorter.
    const std::string& shorter =
        chip.body_name.size() <= firmware.rom_name.size() ? chip.body_name : firmware.rom_name;
    // Comparing addresses picks whichever name was not chosen above, also when both have the same
    // text.
    const std::string& longer = &shorter == &chip.body_name ? firmware.rom_name : chip.body_name;
    if (!istarts_with(shorter, longer)) {
        trace("[INFO] body name DUT :%s - FW :%s, No change EEPROM", chip.body_name.c_str(), firmware.rom_name.c_str());
        return incoming;
    }
    if (static_cast<int>(major) != firmware.version_major || static_cast<int>(minor) != firmware.version_minor) {
        trace("[INFO] version DUT :%02X.%02X - FW :%02X.%02X, No change EEPROM", major, minor, firmware.version_major,
              firmware.version_minor);
        return incoming;
    }
    if (static_cast<int>(chip.segment) != firmware.segment) {
        trace("[INFO] segment DUT :%02X - FW :%02X, No change EEPROM", chip.segment, firmware.segment);
        return incoming;
    }
    // The flag goes first and the marker only after it was written and read back, so a failure in
    // the first write leaves the marker untouched.
    if (write_item(*dut, fix_flag_item, {0x01}) != 0 || write_item(*dut, fix_marker_item, {0x09, 0xAA, 0x55}) != 0) {
        trace("[ERROR] write EEPROM fail in extitem_fix_eeprom");
        return errline_type(step_item, 3, std::string());
    }
    return incoming;
}

// Computes the checksum over the EEPROM as it stands now and stores it with its kind. Later EEPROM
// writes are not reflected in it, so steps that change the contents belong before this one.
errline_type tester::extitem_create_eep_chksum(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)item;
    (void)params;
    const auto trace = get_trace_printer();
    trace_step(site, "extitem_create_eep_chksum", 9999150);
    if (incoming.failed)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "instrument point is NULL");
    const std::uint16_t kind = chip_eeprom_checksum_kind(settings.device_key);
    // 0xFFFF marks a device without an EEPROM checksum. This path returns a fresh result, while
    // the skips below pass the incoming one on.
    if (kind == 0xFFFF)
        return errline_type();
    // If this run has not written the EEPROM, the stored checksum is left alone.
    if (!settings.eeprom_written) {
        trace("[INFO] write eep flag is false, so not write eepchksum");
        return incoming;
    }
    if (eeprom_regions(kind).empty()) {
        trace("[INFO] No defined Mask ID information");
        return incoming;
    }
    byte_vector image;
    // The whole image is needed: a short read would give a checksum over the wrong data, so it
    // fails even when the device status is 0.
    if (dut->readEEPROM(0, settings.eeprom_size, image, eeprom_timeout_ms) != 0 ||
        image.size() != settings.eeprom_size)
        return errline_type(0, 30, "read EEPROM fail in extitem_create_eep_chksum()");
    std::uint16_t checksum = 0;
    int failure = 0;
    if (!eeprom_image_checksum(std::move(image), kind, checksum, failure))
        return errline_type(0, 30, "Mask EEPROM data > Max Size in extitem_create_eep_chksum()");
    // Both words are stored with the high byte first: 0x1234 becomes 0x12, 0x34.
    const auto high_first = [](std::uint16_t word) {
        return byte_vector{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    };
    if (write_item(*dut, checksum_kind_item, high_first(kind)) != 0 ||
        write_item(*dut, checksum_item, high_first(checksum)) != 0)
        return errline_type(0, 30, "Write EEPROM Fail in extitem_create_eep_chksum()");
    trace("[INFO] write eeprom checksum success");
    return incoming;
}

// Copies the RF values the chip is working with into its EEPROM: seven RF registers, then XMemory
// byte 0xB8A7 as the IQ imbalance item, and last the cleared bits of the calibration action flag.
// It does nothing when item 8000 has RF auto calibration on.
errline_type tester::extitem_wri_kw6301_rf_eep(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_wri_kw6301_rf_eep", 9999160);
    declare_result_columns(rf_copy_columns);
    if (incoming.failed)
        return incoming;
    const std::string settings_text = get_item_params(8000);
    zvparser parser(settings_text);
    bool auto_cal = false;
    if (settings_text.empty() || !parser.parse() || !parser.get_bool("PARAM_EN_RF_AUTO_CAL", auto_cal))
        return errline_type(0, step_code::bad_input, std::string());
    if (auto_cal)
        return incoming;
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "instrument point is NULL");

    // All registers are read before the first EEPROM write, so a failed read leaves the EEPROM
    // unchanged.
    std::vector<zvbtdev::dutbase_type::rf_entry> entries;
    for (std::size_t i = 0; i < std::size(rf_copy_registers); ++i) {
        std::uint16_t value = 0;
        if (dut->readRf(rf_copy_registers[i], value) != 0)
            return errline_type(0, 33, "read RF reg in extitem_wri_kw6301_rf_eep()");
        set_result_value(rf_copy_columns[i].key, format_string("%04X", value));
        entries.push_back({rf_copy_registers[i], value});
    }
    if (!dut->update_RF_eeprom(entries))
        return errline_type(0, 3, "[ERROR] update RF's EEPROM in extitem_wri_kw6301_rf_eep()");
    byte_vector iq;
    if (dut->readXMem(0xB8A7, 1, iq) != 0 || iq.empty())
        return errline_type(0, 23, "readXMem in extitem_wri_kw6301_rf_eep()");
    set_result_value("990010:XMEMB8A7", format_string("%02X", iq[0]));

    const zvbtdev::item_location iq_at = dut->eeprom_item_location(iq_imbalance_item);
    if (!iq_at.has_address())
        return errline_type(0, step_code::not_available, "[ERROR] define of E2P_RF_IQ_IMBALANCE");
    if (dut->writeEEPROMVec(iq_at.address, iq, eeprom_timeout_ms) != 0)
        return errline_type(0, 13, "Write EEPROM Fail in extitem_wri_kw6301_rf_eep()");
    const zvbtdev::item_location action_at = dut->eeprom_item_location(cal_action_item);
    if (!action_at.has_address())
        return errline_type(0, step_code::not_available, "[ERROR] define of E2P_SYS_CAL_ACTION_FLAG");
    byte_vector action;
    if (dut->readEEPROM(action_at.address, action_at.length, action, eeprom_timeout_ms) != 0)
        return errline_type(0, 3, "[ERROR] read E2P_SYS_CAL_ACTION_FLAG");
    if (action.size() != action_at.length || action.empty())
        return errline_type(0, 3, "[ERROR] read E2P_SYS_CAL_ACTION_FLAG size error");
    // Clears bits 0 and 2 and keeps the rest, so 0x0F becomes 0x0A. This comes last: if storing a
    // value failed above, the action flag still has its old bits.
    action[0] &= static_cast<std::uint8_t>(~0x05);
    if (dut->writeEEPROMVec(action_at.address, action, eeprom_timeout_ms) != 0)
        return errline_type(0, 13, "Write EEPROM Fail in extitem_wri_kw6301_rf_eep()");
    return incoming;
}

// Saves the EEPROM contents with the device's catalogue lines, the application and the time as a
// text file. The cells come from the eflash buffer for flash type 2 and from a plain EEPROM read
// otherwise; both then share the same file writing. The file name is reported only once the file
// is complete.
errline_type tester::extitem_eeprom_dump(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    trace_step(site, "extitem_eeprom_dump", 9999190);
    declare_result_columns(dump_columns);
    // Columns and the item number are set before the incoming check, so a DUT that failed earlier
    // still has them in its report.
    set_result_value("999900:MISC_ITEM", "9999");
    if (incoming.failed)
        return incoming;
    const std::uint32_t started = platform::time_get_time();
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    std::uint32_t size = 0;
    // Required for both kinds of memory although only the plain read uses the size, so a station
    // without this setting fails before any memory is read.
    if (!dc_get_size(EEPROM_DUT_MAX_SIZE, size))
        return errline_type(0, step_code::not_available, "get EEPROM MAX size");

    e2p_image image;
    if (dut->flash_type() == 2) {
        // The order matters: the read fills a buffer on the DUT object, the cells are taken out of
        // it, and only then is it cleared.
        if (!dut->read_ib_ef_from_dut(eflash_timeout_ms)) {
            get_trace_printer()("[ERROR] DUT read_ib_ef_from_dut fail");
            return errline_type(step_item, 3, "[ERROR] DUT read ef from dut fail");
        }
        if (!dut->get_ib_ef_e2p_cells(settings.device_key, image.cells))
            return errline_type(step_item, 3, "extitem_eeprom_dump : read EFLASH");
        if (!dut->clear_ib_ef_buf()) {
            get_trace_printer()("[ERROR] DUT clear_ib_ef_buf fail");
            return errline_type(step_item, 3, "[ERROR] DUT clear ib ef buf fail");
        }
    } else {
        byte_vector bytes;
        if (dut->readEEPROM(0, size, bytes, eeprom_timeout_ms) != 0)
            return errline_type(step_item, 3, "extitem_eeprom_dump : read EEPROM");
        image.cells.assign(bytes.begin(), bytes.end());
    }
    const platform::local_date_type now = platform::local_date();
    image.lines = zvbtdev::device_rom_info_text(settings.device_key);
    image.lines.push_back("APP Information   : Benchrun DUMP");
    image.lines.push_back("Date              : " + two_digits_time(now, "%02d/%02d/%02d %02d:%02d:%02d"));

    std::string folder;
    if (!dc_get_string(EEPROM_DUMP_PATH, folder))
        return errline_type(step_item, step_code::not_available,
                            "extitem_eeprom_dump : get eeprom dump path from DCenter");
    const std::string stem =
        two_digits_time(now, "%02d%02d%02d%02d%02d%02d") + "_" + bd_address_to_text(run_address, "");
    // dump_e2p_text replaces a file: the name is first taken exclusively, so
    // two sites dumping in one second never overwrite each other's file.
    const std::filesystem::path path = reserve_new_file(folder, stem, ".txt");
    // An empty path means no name could be reserved, and then nothing is written.
    if (path.empty() || !e2pfile::dump_e2p_text(image, path.wstring())) {
        // The reserved file already exists on disk, so it is removed when the dump fails and no
        // partial file stays behind. The error code overload keeps a failed removal from throwing
        // and hiding the step's own failure.
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        return errline_type(step_item, 7, "extitem_eeprom_dump : save txt file");
    }
    set_result_value("999905:EEPROM_DUMP_FILENAME", path.string());
    set_result_value("999910:E2P_DUMP_TIME(ms)",
                     format_string("%d", static_cast<int>(platform::time_get_time() - started)));
    return incoming;
}

}  // namespace zvbttool::benchrun
