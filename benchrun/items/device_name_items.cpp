// The system group's device-name items: every DUT's own name, the station's
// prefix and the last digits of the next device-name serial number, written
// into its EEPROM in one of two forms (595), and the name read back for the
// NFC tag step (9800).

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/device_names.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/step_result.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// Upper bound for the prefix plus the serial digits together. As the prefix has no negative
// length, it also keeps the digit count within the 32 characters that take_serial_digits cuts
// from.
constexpr std::size_t max_name = 32;
constexpr std::uint16_t multi_speaker_option = 0x8B;
// Bit 6 of the option byte: 0x45 & 0x40 is non-zero and means two names, while 0x3F & 0x40 is 0
// and means one.
constexpr std::uint8_t two_names_bit = 0x40;
constexpr int code_write = 3;
constexpr int code_option = 10;

constexpr column_row single_name_columns[] = {
    {kind_integer, "059500:ITEM NO"}, {kind_utf8, "059505:DevNameSN"}, {kind_integer, "059599:TIME"}, {kind_end, ""}};
constexpr column_row two_name_columns[] = {
    {kind_integer, "059500:ITEM NO"}, {kind_utf8, "059505:DevNameSN"}, {kind_boolean, "059515:EnSecondName"},
    {kind_integer, "059599:TIME"},    {kind_end, ""},
};
// Kept out of two_name_columns because the column is merged into the results only when
// ENABLE_SECOND_NAME is on.
constexpr char second_name_column[] = "059525:SecondDevNameSN";

const char* const write_failed = "Write EEPROM device name fail";
const char* const option_differs = "Check multi speaker option 0x8B bit6 different msf file";

// The first name's settings, checked in order: prefix, SN_LENGTH, length.
struct name_settings {
    // Stays false until every setting was read and the length fits. The callers report false as
    // bad_input, so the other two fields may be half filled then and must not be used.
    bool complete = false;
    std::string prefix;
    std::uint32_t digits = 0;
};

name_settings read_name_settings(const zvparser& parser, const std::string& params)
{
    name_settings out;
    if (!dc_get_string(STRI_DEV_NAME_PREFIX, out.prefix) || params.empty() ||
        !parser.get_ulong("SN_LENGTH", out.digits, 10))
        return out;
    // A prefix of 28 characters with SN_LENGTH 4 gives 32 and passes; with 29 characters the total
    // is 33 and the settings stay incomplete.
    const std::size_t total = out.prefix.size() + out.digits;
    if (total > max_name) {
        get_trace_printer()("[ERROR] Device Name %d > 32 ", static_cast<int>(total));
        return out;
    }
    out.complete = true;
    return out;
}

// Takes the next device-name serial number into the run value; its last
// `digits` characters. Nothing, with no run value set, when none was given:
// the station holds the line, and the item fails before the DUT is written.
std::optional<std::string> take_serial_digits(tester& owner, std::uint32_t digits, std::string& failure)
{
    const value_take taken = hand_out(dut_value::device_name_sn);
    if (!taken.given) {
        failure = taken.failure;
        the_station_hold().raise_counter_save_alarm(failure);
        return std::nullopt;
    }
    // Zero-padded to 32 places. A 64-bit value has at most 20 digits, so the text is 32 characters
    // long and the cut below starts inside it: value 12345 with digits 4 gives "2345". The run
    // value keeps the whole text, not the cut.
    const std::string text = format_string("%032llu", static_cast<unsigned long long>(taken.value));
    owner.set_result_value(std::string(XXXXXX_CTRL_DEVICE_SN), text);
    return text.substr(text.size() - digits);
}

}  // namespace

// Writes prefix plus serial digits as the DUT's only name. Settings are checked first, then the
// number is taken, then the EEPROM is written, so bad settings never use up a serial number. A
// failed write does not hand the number back.
errline_type system_type::item_eeprom_write_dev_name(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"item_eeprom_write_dev_name", single_name_columns}, item);
    zvparser parser(params);
    const name_settings settings = parser.parse() ? read_name_settings(parser, params) : name_settings{};
    // An earlier failure wins over incomplete settings and is passed on unchanged, before a number
    // is taken or the DUT is touched.
    if (incoming.failed)
        return incoming;
    if (!settings.complete)
        return errline_type(item, step_code::bad_input, std::string());

    // The measured time covers taking the number as well as the EEPROM write.
    const std::uint32_t started = platform::time_get_time();
    std::string failure;
    const auto digits = take_serial_digits(*owner, settings.digits, failure);
    if (!digits)
        return errline_type(item, step_code::not_available, failure);
    const std::string name = settings.prefix + *digits;
    get_trace_printer()("[site%d][INFO] write_device_sn:%s", site, name.c_str());
    if (!zvbtdev::write_device_name(*dut, name))
        return errline_type(item, code_write, write_failed);
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("059599:TIME", format_string("%d", elapsed));
    set_result_value("059505:DevNameSN", name);
    output_msg(format_string("'Device Name S/N:%s''time:%d msec'", name.c_str(), elapsed));
    return errline_type();
}

// Writes the first name, then reads option byte 0x8B and either writes a second name or clears it.
// Both names carry the same serial digits behind their own prefixes, so one DUT takes one number.
// The option must agree with ENABLE_SECOND_NAME in both directions, otherwise the item fails with
// code_option.
errline_type system_type::item_eeprom_write_two_dev_names(std::uint32_t item, const std::string& params,
                                                          const errline_type& incoming)
{
    if (owner == nullptr)
        return unregistered_item_failure();
    begin_item(*owner, item_spec{"item_eeprom_write_dev_name", two_name_columns}, item);
    zvparser parser(params);
    const bool parsed = parser.parse();
    const name_settings settings = parsed ? read_name_settings(parser, params) : name_settings{};
    bool second_on = false;
    std::string second_prefix;
    bool complete = settings.complete && parser.get_bool("ENABLE_SECOND_NAME", second_on);
    // Done before the check of the incoming result, so the report shows the enable flag and, if
    // enabled, has the second-name column even for a DUT that failed earlier.
    if (complete) {
        set_result_value("059515:EnSecondName", second_on ? "1" : "0");
        if (second_on) {
            // The second prefix is required only when the second name is enabled; without it the
            // item ends as bad_input.
            complete = parser.get_string("SECOND_PREFIX", second_prefix);
            owner->merge_result_columns({{second_name_column, kind_utf8}});
        }
    }
    if (incoming.failed)
        return incoming;
    if (!complete)
        return errline_type(item, step_code::bad_input, std::string());

    const std::uint32_t started = platform::time_get_time();
    std::string failure;
    const auto taken = take_serial_digits(*owner, settings.digits, failure);
    if (!taken)
        return errline_type(item, step_code::not_available, failure);
    const std::string& digits = *taken;
    const std::string name = settings.prefix + digits;
    get_trace_printer()("[site%d][INFO] write_device_sn:%s", site, name.c_str());
    // In the calls here the first flag selects the second name and the last one is set only for
    // clearing.
    if (!zvbtdev::write_device_name_sel(*dut, name, false, false))
        return errline_type(item, code_write, write_failed);
    byte_vector option;
    // The option is read after the first name was written, so a failed read or a mismatch below
    // leaves that name in the EEPROM. A reply of any length but one byte counts as a failed read.
    if (dut->readEEPROM(multi_speaker_option, 1, option, eeprom_timeout_ms) != 0 || option.size() != 1)
        return errline_type(item, code_write, "Read EEPROM multi speaker option fail");
    const bool built_for_two = (option[0] & two_names_bit) != 0;
    std::string second_text;
    if (second_on) {
        if (!built_for_two) {
            get_trace_printer()("[ERROR] multi speaker option 0x8B :%d(d) bit6 is 0", option[0]);
            return errline_type(item, code_option, option_differs);
        }
        const std::string second = second_prefix + digits;
        get_trace_printer()("[site%d][INFO] write_two_device_sn:%s", site, second.c_str());
        if (!zvbtdev::write_device_name_sel(*dut, second, true, false))
            return errline_type(item, code_write, write_failed);
        set_result_value(second_name_column, second);
        second_text = format_string("'Second Device Name S/N:%s'", second.c_str());
    } else {
        // With the second name off, a set bit 6 is a mismatch too: the firmware settings in the
        // EEPROM expect two names, but the station's parameters give one.
        if (built_for_two) {
            get_trace_printer()("[ERROR] multi speaker option 0x8B :%d(d) bit6 is 1", option[0]);
            return errline_type(item, code_option, option_differs);
        }
        get_trace_printer()("[site%d][INFO] clean two device name", site);
        // Clears the second name, so that one left from an earlier run does not stay beside the
        // new first name.
        if (!zvbtdev::write_device_name_sel(*dut, std::string(), true, true))
            return errline_type(item, code_write, write_failed);
    }
    const int elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("059599:TIME", format_string("%d", elapsed));
    set_result_value("059505:DevNameSN", name);
    output_msg(format_string("'Device Name S/N:%s'%s'time:%d msec'", name.c_str(), second_text.c_str(), elapsed));
    return errline_type();
}

// Hands the name stored in the EEPROM to later steps through a run value of the tester. The value
// is set only after a successful read; on failure it keeps what it held before.
errline_type system_type::item_read_dev_name(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    (void)params;
    if (owner == nullptr)
        return unregistered_item_failure();
    if (incoming.failed)
        return incoming;
    std::string name;
    if (!zvbtdev::read_dut_device_name(name, *dut)) {
        get_trace_printer()("[ERROR] read EEPROM in ITEM 9800");
        return errline_type(item, code_write, "read device name from eeprom");
    }
    get_trace_printer()("[INFO] read DeviceName %s for ITEM 9800", name.c_str());
    owner->set_result_value(std::string(XXXXXX_NFC_DEVICE_NAME), name);
    return errline_type();
}

}  // namespace zvbttool::benchrun
