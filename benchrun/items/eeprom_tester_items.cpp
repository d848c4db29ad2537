// The tester items that work on the DUT's EEPROM item by item: the stored
// checksum check (580), the serial number texts (590) and the link-back
// record with its flag fields (560).

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/step_result.h"
#include "benchrun/base/conversions.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_codes.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {


constexpr column_row checksum_columns[] = {
    {kind_integer, "058000:ITEM NO"}, {kind_boolean, "058010:RESULT"}, {kind_integer, "058099:TIME"}, {kind_end, ""}};
constexpr column_row serial_columns[] = {
    {kind_integer, "059000:ITEM NO"}, {kind_text, "059005:OPTION"}, {kind_integer, "059099:TIME"}, {kind_end, ""}};
// The two serial columns are kept apart from serial_columns because SNMODE decides which of them
// item 590 declares.
constexpr column_row accessory_serial_column[] = {{kind_text, "059010:ACCSN"}, {kind_end, ""}};
constexpr column_row serial_number_column[] = {{kind_text, "059015:SN"}, {kind_end, ""}};
constexpr column_row linkback_columns[] = {
    {kind_integer, "056000:ITEM NO"}, {kind_text, "056005:ADDRESS"}, {kind_integer, "056099:TIME"}, {kind_end, ""}};

// Item 560's device groups by the low 16 bits of the key.
constexpr std::uint16_t short_record_chips[] = {0x8A1C, 0x8A1D, 0x8A20, 0x8A22, 0x8A23, 0x8A24, 0x8A25, 0x8A26,
                                                0x8A27, 0x8A28, 0x8A2A, 0xA018, 0xA020, 0xA022, 0xA023, 0xA024};
// The count has to be changed together with the list above, or the build stops.
static_assert(std::size(short_record_chips) == 16);

bool in_short_record_group(std::uint16_t chip)
{
    return std::find(std::begin(short_record_chips), std::end(short_record_chips), chip) != std::end(short_record_chips);
}

// Every chip of the short record group is in this group too. The ranges leave out 0x8A04 and
// 0x8A10, and 0x8A02 lies below them; item 560 handles 0x8A04 and 0x8A02 in branches of their own.
bool in_flag_group(std::uint16_t chip)
{
    return chip == 0x8A03 || (chip >= 0x8A05 && chip <= 0x8A0F) || (chip >= 0x8A11 && chip <= 0x8A28) ||
           chip == 0x8A2A || chip == 0xA018 || chip == 0xA020 || chip == 0xA022 || chip == 0xA023 || chip == 0xA024;
}

constexpr int linkback_item = 1006;
// One type byte and six address bytes. The long record starts with the same seven bytes, and its
// other 16 stay zero.
constexpr std::size_t short_record = 7;
constexpr std::size_t long_record = 23;
constexpr std::size_t short_table = 56;   // 8 records of 7 bytes
constexpr std::size_t long_table = 92;    // 4 records of 23 bytes

// Fills the EEPROM item over its whole located length with one value, read
// back; the device status.
int fill_item(zvbtdev::dutbase_type& dut, int item, std::uint8_t value)
{
    // The length comes from the DUT's location, so an item of several bytes has the value repeated
    // in each of them.
    const zvbtdev::item_location at = dut.eeprom_item_location(item);
    return dut.writeEEPROMCheckVec(at.address, byte_vector(at.length, value), true, eeprom_timeout_ms);
}

// The string table of the accessory serial: offset items, then the table.
constexpr int string_offset_first = 30015;   // the accessory serial string's offset
// Items 30015 to 30021 hold seven offsets into the table. The first belongs to the accessory
// serial, the second marks where the next string starts.
constexpr int string_offset_last = 30021;
constexpr int string_table_item = 30022;
constexpr std::size_t serial_field = 16;
// Four characters are what the 16-byte field leaves beside the 12 digits of an automatic serial.
constexpr std::size_t max_prefix = 4;

bool read_item(zvbtdev::dutbase_type& dut, int item, byte_vector& out)
{
    const zvbtdev::item_location at = dut.eeprom_item_location(item);
    // Cleared first so that a failed read cannot leave old bytes behind. After true, out holds at
    // least one byte, which lets write_acc_sn_string index element 0 without further checks.
    out.clear();
    if (!at.has_address() || at.length == 0 ||
        dut.readEEPROM(at.address, at.length, out, eeprom_timeout_ms) != 0 || out.empty()) {
        get_trace_printer()("[ERROR] read EEPROM");
        return false;
    }
    return true;
}

}  // namespace

bool write_acc_sn_string(const std::string& text, tester& owner)
{
    const handle<zvbtdev::dutbase_type> dut = owner.instruments.dut;
    if (!dut)
        return false;
    // Everything is read and checked before anything is written: the offsets
    // come from the DUT and the table must not grow into the next items.
    std::vector<byte_vector> offsets;
    for (int item = string_offset_first; item <= string_offset_last; ++item) {
        byte_vector bytes;
        if (!read_item(*dut, item, bytes))
            return false;
        offsets.push_back(std::move(bytes));
    }
    byte_vector table;
    if (!read_item(*dut, string_table_item, table))
        return false;
    const std::size_t o = offsets[0][0];
    // The distance to the next string is the room the accessory serial takes now, its NUL
    // included. Zero or less means the next string does not start behind it, so there is no slot
    // to replace.
    const int old = static_cast<int>(offsets[1][0]) - static_cast<int>(o);
    if (old <= 0 || o + static_cast<std::size_t>(old) > table.size()) {
        get_trace_printer()("[ERROR] string table offsets out of range: %d, %d", static_cast<int>(o), old);
        return false;
    }
    // The new table is the part before the serial, the text with its NUL, then everything from the
    // next string on. With the serial at 10, the next string at 20 and a text of 12 characters, 13
    // bytes replace 10 and delta is 3.
    byte_vector edited(table.begin(), table.begin() + static_cast<long>(o));
    edited.insert(edited.end(), text.begin(), text.end());
    edited.push_back(0);
    edited.insert(edited.end(), table.begin() + static_cast<long>(o) + old, table.end());
    const int delta = static_cast<int>(text.size() + 1) - old;
    std::vector<std::size_t> moved;
    // The serial's own offset stays, while the six that follow move by delta: 20 becomes 23 in the
    // example. Each offset is stored in one byte and must point into the table, so a value above
    // 0xFF or past the end stops the edit before anything is written.
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        const int now = static_cast<int>(offsets[i][0]) + delta;
        if (now < 0 || now > 0xFF || static_cast<std::size_t>(now) >= table.size()) {
            get_trace_printer()("[ERROR] string table offset out of range: %d", now);
            return false;
        }
        moved.push_back(static_cast<std::size_t>(now));
    }
    // The strings up to the NUL of the last one must fit the item.
    const auto last_end = std::find(edited.begin() + static_cast<long>(moved.back()), edited.end(), std::uint8_t{0});
    if (last_end == edited.end() || static_cast<std::size_t>(last_end - edited.begin()) + 1 > table.size()) {
        get_trace_printer()("[ERROR] string table overflows its item (%d bytes)", static_cast<int>(table.size()));
        return false;
    }
    // Brings the table back to its item's exact size. A longer edit loses only bytes behind the
    // last string's NUL, as just checked, and a shorter one is filled up with zeros.
    edited.resize(table.size(), 0);
    const zvbtdev::item_location table_at = dut->eeprom_item_location(string_table_item);
    if (dut->writeEEPROMVec(table_at.address, edited, eeprom_timeout_ms) != 0) {
        get_trace_printer()("[ERROR] write EEPROM");
        return false;
    }
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        byte_vector bytes = offsets[i];
        // Only the first byte of the offset item changes; any further bytes go back as they were
        // read. moved has no entry for the accessory serial, hence the index i - 1.
        bytes[0] = static_cast<std::uint8_t>(moved[i - 1]);
        const zvbtdev::item_location at = dut->eeprom_item_location(string_offset_first + static_cast<int>(i));
        if (dut->writeEEPROMVec(at.address, bytes, eeprom_timeout_ms) != 0) {
            get_trace_printer()("[ERROR] write EEPROM");
            return false;
        }
    }
    return true;
}

errline_type tester::item_eeprom_wri_accsny(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] item_eeprom_wri_accsny(590)", site);
    declare_result_columns(serial_columns);
    set_result_value("059000:ITEM NO", format_string("%d", static_cast<int>(item)));
    // Starts as a failure and turns to -1 only when all four parameters were read, so a missing
    // parser, a long prefix or a missing option needs no branch of its own.
    int code = code_params;
    std::string prefix;
    std::string option;
    std::string mode_text;
    bool dynamic = false;
    {
        const handle<zvparser> parser = zvparser::create(params);
        if (parser && parser->get_string("PREFIX", prefix) && prefix.size() <= max_prefix &&
            parser->get_string("OPTION", option)) {
            set_result_value("059005:OPTION", option);
            if (parser->get_string("SNMODE", mode_text) && parser->get_bool("PARAM_DYNAMIC", dynamic))
                code = -1;
        }
    }
    // The mode is a pair of bits: 1 for the accessory serial, 2 for the serial number, 3 for both.
    // It stays 0 when SNMODE was not read, so that case gets the same trace and code as an unknown
    // word.
    int mode = 0;
    if (iequals(mode_text, "SN"))
        mode = 2;
    else if (iequals(mode_text, "ACC_SN"))
        mode = 1;
    else if (iequals(mode_text, "BOTH"))
        mode = 3;
    if (mode == 0) {
        get_trace_printer()("[ERROR]item 590 input paramter (SNMODE) unknow :%s", mode_text.c_str());
        code = code_params;
    }
    if (mode & 1)
        declare_result_columns(accessory_serial_column);
    if (mode & 2)
        declare_result_columns(serial_number_column);
    // Both exits must stay ahead of hand_out, so that no automatic number is used up for an item
    // that will not write it.
    if (incoming.failed)
        return incoming;
    if (code != -1)
        return errline_type(item, code_params, std::string());

    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    const std::uint32_t started = platform::time_get_time();
    std::string digits;
    if (iequals(option, "AUTOSN")) {
        // A number given to no DUT holds the line and fails the item before
        // the DUT is written.
        const value_take taken = hand_out(dut_value::accessory_sn);
        if (!taken.given) {
            the_station_hold().raise_counter_save_alarm(taken.failure);
            return errline_type(item, step_code::not_available, taken.failure);
        }
        // The value is padded to at least 16 digits and its last 12 are used; counting from the
        // end also works for a longer number. 1234567 is recorded as 0000000001234567 and gives
        // the digits 000001234567.
        const std::string sixteen = format_string("%016llu", static_cast<unsigned long long>(taken.value));
        set_result_value(std::string(XXXXXX_CTRL_SPP_ACCSN), sixteen);
        digits = sixteen.substr(sixteen.size() - 12);
    } else {
        // Any OPTION other than AUTOSN takes the digits from the operator's address and uses up no
        // number.
        digits = bd_address_to_text(config.operator_address, "");
    }
    const std::string serial = prefix + digits;
    get_trace_printer()("[site%d][INFO] wri_acc sn:%s", site, serial.c_str());
    // The copy below writes into a field of fixed size, so a longer serial must fail here. TIME
    // and the output line are not written in that case.
    if (serial.size() > serial_field)
        return errline_type(item, 10, std::string());

    // The whole field is written each time, so the zeros overwrite the tail of a longer serial
    // stored before. A serial of exactly 16 characters fills it without a closing NUL.
    byte_vector field(serial_field, 0);
    std::copy(serial.begin(), serial.end(), field.begin());
    auto write_field = [&](int eeprom_item) {
        if (!dut)
            return 3;
        const zvbtdev::item_location at = dut->eeprom_item_location(eeprom_item);
        // The absolute value matters because -1 means a pass in code: a device status of -1 would
        // otherwise count as success.
        return std::abs(dut->writeEEPROMVec(at.address, field, eeprom_timeout_ms));
    };
    if (mode & 1) {
        if (dynamic) {
            if (!write_acc_sn_string(serial, *this))
                code = 1;
        } else if (const int status = write_field(30011); status != 0) {
            code = status;
        }
        set_result_value("059010:ACCSN", serial);
    }
    // In mode 3 this part runs even when the accessory serial failed, and a failure here replaces
    // the earlier code. The columns receive the serial whether or not its write succeeded.
    if (mode & 2) {
        // PARAM_DYNAMIC applies to the accessory serial only. With BOTH, the accessory string is
        // still written above before the item ends with code 97.
        if (dynamic) {
            get_trace_printer()("[ERROR]Undefined this mode");
            code = 97;
        } else if (const int status = write_field(30014); status != 0) {
            code = status;
        }
        set_result_value("059015:SN", serial);
    }
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("059099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'Option:%s, S/N:%s''time:%d msec'", option.c_str(), serial.c_str(), elapsed));
    if (code == -1)
        return errline_type();
    return errline_type(item, code, std::string());
}

errline_type tester::item_eeprom_chksum_verify(std::uint32_t item, const std::string& params,
                                               const errline_type& incoming)
{
    (void)params;
    get_trace_printer()("[site%d][INFO] eeprom checksum verify(580)", site);
    declare_result_columns(checksum_columns);
    set_result_value("058000:ITEM NO", format_string("%d", static_cast<int>(item)));
    if (incoming.failed)
        return incoming;
    const std::uint32_t started = platform::time_get_time();
    // The calibration object must be given the current devices before the check, since the verdict
    // is obtained through it.
    calibration.set_devices(instruments.dut, instruments.board, instruments.rf);
    const bool verdict = verify_eeprom_checksum(calibration, static_cast<int>(settings.eeprom_size));
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("058010:RESULT", verdict ? "1" : "0");
    set_result_value("058099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'time:%d msec'", elapsed));
    if (verdict)
        return errline_type();
    get_trace_printer()("[ERROR] confirm eeprom checksum failed");
    // The code comes from the error left in calibration, so it has to be read before that object
    // is used again.
    return errline_type(item, std::abs(calibration.last_error.code), std::string());
}

errline_type tester::item_eeprom_linkback(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    get_trace_printer()("[site%d][INFO] item_eeprom_linkback (560)", site);
    declare_result_columns(linkback_columns);
    set_result_value("056000:ITEM NO", format_string("%d", static_cast<int>(item)));
    int code = code_params;
    std::string address_text;
    byte_vector address;
    {
        const handle<zvparser> parser = zvparser::create(params);
        std::uint32_t algorithm = 0;
        // Only the algorithm is taken from the parameters; the address comes from the datacenter
        // and must convert to exactly six bytes, as the record is built from fixed indexes 0 to 5.
        if (parser && parser->get_ulong("ALGORITHM", algorithm, 10) &&
            dc_get_string(std::string(LINKBACK_ADDR), address_text)) {
            address = hex_to_bytes(address_text);
            if (address.size() == 6)
                code = -1;
        }
    }
    if (incoming.failed)
        return incoming;
    if (code != -1)
        return errline_type(item, code_params, std::string());

    const std::uint32_t started = platform::time_get_time();
    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    bool passed = false;
    int status = 0;
    // A lambda lets each step leave early and still reach the common TIME and output lines below.
    // passed turns true only at its end. Without a DUT, or with an unexpected record length,
    // status stays 0 and the item fails with code 0.
    [&] {
        if (!dut)
            return;
        const auto chip = static_cast<std::uint16_t>(dut->device_key() & 0xFFFF);
        const zvbtdev::item_location loc = dut->eeprom_item_location(linkback_item);
        const bool short_group = in_short_record_group(chip);
        // The located length must match the record size of the chip's group before anything is
        // written, because the clear below covers a whole table and so reaches past this one
        // record.
        if (loc.length != (short_group ? short_record : long_record))
            return;
        // The whole table is cleared before its first record is written.
        status = dut->writeEEPROMCheckVec(loc.address, byte_vector(short_group ? short_table : long_table, 0), true,
                                          eeprom_timeout_ms);
        if (status != 0)
            return;
        byte_vector record(loc.length, 0);
        record[0] = 2;
        // The address is stored in reverse byte order: 01 02 03 04 05 06 gives the record 02 06 05
        // 04 03 02 01, where the leading 02 is the type byte.
        for (std::size_t i = 0; i < 6; ++i)
            record[1 + i] = address[5 - i];
        status = dut->writeEEPROMCheckVec(loc.address, record, true, eeprom_timeout_ms);
        if (status != 0)
            return;
        struct fill {
            int item;
            std::uint8_t value;
        };
        // A chip that matches none of the branches leaves the list empty, and the item then passes
        // with the record alone. Within the flag group only 0x8A06 gets 0xF0 in item 1031.
        std::vector<fill> fills;
        if (in_flag_group(chip))
            fills = {{1028, 0x01}, {1031, static_cast<std::uint8_t>(chip == 0x8A06 ? 0xF0 : 0x10)}};
        else if (chip == 0x8A04)
            fills = {{1032, 0x01}, {1030, 0x00}};
        else if (chip == 0x8A02)
            fills = {{1028, 0x01}, {1031, 0x10}};
        for (const fill& f : fills) {
            status = fill_item(*dut, f.item, f.value);
            if (status != 0)
                return;
        }
        passed = true;
    }();
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("056099:TIME", format_string("%d", elapsed));
    // Recorded for failed runs too, so the result shows which address was meant to be stored.
    set_result_value("056005:ADDRESS", address_text);
    output_msg(format_string("'Address:%s''time:%d msec'", address_text.c_str(), elapsed));
    if (passed)
        return errline_type();
    return errline_type(item, std::abs(status), std::string());
}

}  // namespace zvbttool::benchrun
