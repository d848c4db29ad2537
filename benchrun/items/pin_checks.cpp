// The pin and interface checks of the system group: items 60, 250, 260 and
// 150 and the GPIO routines they stand on.

#include "benchrun/items/pin_checks.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/links/station_gpio.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// SI2 to SI8 reach P14: the four writes of SI2, then 0xA4E3 with the signal's number less 2.
constexpr virtual_pin_route si_route(std::uint32_t high_word, std::uint8_t selector)
{
    // 0x1000 is bit 12, which gpio_pin_name prints as P14 (12 / 8 = 1, 12 % 8 = 4).
    return {high_word, 0x1000, {{0xA4B1, 0x11}, {0xA4B3, 0x00}, {0xA4B2, 0x01}, {0xA4B0, 0x80}, {0xA4E3, selector}}};
}

}  // namespace

// The high words are single bits and are looked up by equality, so each row serves one signal: 0x4
// is bit 2, SI2. Seven rows share the real pin 0x1000, so it is the register writes, not the
// returned mask, that select the signal among them. The last two rows lead SI0 to P10 (0x100) and
// SI1 to P11 (0x200).
const virtual_pin_route virtual_pin_map[9] = {
    si_route(0x4, 0x00),
    si_route(0x8, 0x01),
    si_route(0x10, 0x02),
    si_route(0x20, 0x03),
    si_route(0x40, 0x04),
    si_route(0x80, 0x05),
    si_route(0x100, 0x06),
    {0x1, 0x100, {{0xA4B1, 0x0C}, {0xA4B3, 0xE1}, {0xA4B2, 0x01}, {0xA4B0, 0x80}, {0xBF96, 0x00}}},
    {0x2, 0x200, {{0xA4B1, 0x0C}, {0xA4B3, 0xE1}, {0xA4B2, 0x01}, {0xA4B0, 0x80}, {0xBF96, 0x00}}},
};

// Compared with the low 16 bits of the device key only: a key of 0x00E0800B is looked up as
// 0x800B, which is not listed.
const std::uint16_t virtual_pin_chips[17] = {0x8017, 0x8018, 0x8019, 0xA00A, 0xA00E, 0xA013, 0xA014, 0xA016, 0xA01D,
                                             0xA01F, 0xA021, 0xA00F, 0xA010, 0xA011, 0xA012, 0xA01B, 0x801B};

// Matched on the full 32-bit key, unlike virtual_pin_chips: a key that ends in A01E but has
// another upper half is still reset.
const std::uint32_t gpio_no_reset_chips[3] = {0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

namespace {

// Values of the DUT's app_class_number that mfb_seen knows; any other class makes the MFB check
// fail.
constexpr std::uint32_t class_headset = 1;
constexpr std::uint32_t class_speaker = 2;
// Headset keys whose MFB shows in bit 4 (the others' in bit 3).
constexpr std::uint32_t mfb_bit4_keys[] = {0x00E0800B, 0x0130800B, 0x01108001};

constexpr column_row mfb_columns[] = {
    {kind_integer, "006000:ITEM NO"}, {kind_integer, "006005:MFB_CHECKED"}, {kind_integer, "006099:TIME"}, {kind_end, ""}};
constexpr column_row gpio_columns[] = {{kind_integer, "025000:ITEM NO"},
                                       {kind_integer, "025005:RESULT"},
                                       {kind_text, "025010:ERR_PIN"},
                                       {kind_integer, "025099:TIME"},
                                       {kind_end, ""}};
constexpr column_row usb_columns[] = {{kind_integer, "026000:ITEM NO"},
                                      {kind_text, "026005:DP_RESULT"},
                                      {kind_text, "026010:DM_RESULT"},
                                      {kind_integer, "026099:TIME"},
                                      {kind_end, ""}};
constexpr column_row cp_columns[] = {
    {kind_integer, "015000:ITEM NO"}, {kind_integer, "015005:CP_CHECKED"}, {kind_integer, "015099:TIME"}, {kind_end, ""}};

// The value is narrowed to int for %d, so it suits the flags and elapsed times passed here, not
// numbers beyond the int range.
std::string number_text(long long value) { return format_string("%d", static_cast<int>(value)); }

// The start value must be an earlier reading of the same clock; the items report the difference as
// milliseconds.
int elapsed_since(std::uint32_t started) { return static_cast<int>(platform::time_get_time() - started); }

// The station's GPIO words on the DUT's link; the level word when the status is 0.
int dut_gpio(system_type& group, std::uint32_t output_enable, std::uint32_t output_high, std::uint32_t test_pins,
             std::uint32_t& level)
{
    // Without a DUT the level is left untouched, so callers must look at the status before they
    // use it.
    if (!group.dut)
        return -1;
    byte_vector reply;
    const int status = zvbtdev::station_gpio(*group.dut, output_enable, output_high, test_pins, reply);
    // The reply's length is tested before le32 reads it. The first byte is the lowest: 00 10 00 00
    // becomes 0x1000, the bit of P14.
    level = status == 0 && reply.size() == 4 ? le32(reply, 0) : 0;
    return status;
}

int read_xmem(system_type& group, std::uint16_t address, std::uint32_t count, byte_vector& out)
{
    // Cleared first, so that after a failure the caller does not find bytes of an earlier read.
    out.clear();
    return group.dut ? group.dut->readXMem(address, count, out) : -1;
}

int write_xmem(system_type& group, std::uint16_t address, const byte_vector& bytes)
{
    // An empty vector counts as a failure with status -1, the same as a missing DUT, and nothing
    // is sent.
    if (!group.dut || bytes.empty())
        return -1;
    return group.dut->writeXMem(address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

// 0x01 and bits 16-23, 8-15, 0-7 of the mask: the pull control word.
byte_vector pull_word(std::uint32_t mask)
{
    // Bits 24 to 31 of the mask are dropped: 0x00001000 gives 01 00 10 00, and its complement
    // 0xFFFFEFFF gives 01 FF EF FF.
    return {0x01, static_cast<std::uint8_t>(mask >> 16), static_cast<std::uint8_t>(mask >> 8),
            static_cast<std::uint8_t>(mask)};
}

// A write of the check: its status into the group's code, a trace on failure.
bool checked_write(system_type& group, std::uint16_t address, const byte_vector& bytes)
{
    // The status is stored on success too, so supply_check_code always tells of the latest command
    // and a later success replaces an older failure.
    group.supply_check_code = write_xmem(group, address, bytes);
    if (group.supply_check_code == 0)
        return true;
    get_trace_printer()("[ERROR] writeXMem command failed %d", group.supply_check_code);
    return false;
}

// The same contract as checked_write: true means status 0 and a level that may be used, false
// leaves the status in supply_check_code for the item's error line.
bool checked_gpio(system_type& group, std::uint32_t output_enable, std::uint32_t output_high,
                  std::uint32_t test_pins, std::uint32_t& level)
{
    group.supply_check_code = dut_gpio(group, output_enable, output_high, test_pins, level);
    if (group.supply_check_code == 0)
        return true;
    get_trace_printer()("[ERROR] setGPIO command failed %d", group.supply_check_code);
    return false;
}

bool dut_reset(system_type& group)
{
    // A missing DUT is recorded as -1, which the items turn into code 1 through std::abs.
    group.supply_check_code = group.dut ? group.dut->sendReset(reset_timeout_ms) : -1;
    if (group.supply_check_code == 0)
        return true;
    get_trace_printer()("[ERROR] DUT reset command failed %d", group.supply_check_code);
    return false;
}

// Decides from the one status byte. A speaker needs bit 0 alone; a headset needs bit 0 together
// with bit 3, or with bit 4 for the listed keys.
bool mfb_seen(int app_class, std::uint32_t device_key, std::uint8_t status)
{
    if (app_class == class_speaker)
        return (status & 0x01) != 0;
    if (app_class != class_headset)
        return false;
    const bool bit4 = std::find(std::begin(mfb_bit4_keys), std::end(mfb_bit4_keys), device_key) != std::end(mfb_bit4_keys);
    // Both bits must be set: with mask 0x09 a status of 0x09 or 0x19 passes, while 0x01 or 0x08
    // fails.
    const std::uint8_t bits = bit4 ? 0x11 : 0x09;
    return (status & bits) == bits;
}

// RETRY and ALGORITHM, both required, neither changing what the item does.
bool retry_and_algorithm(item_params& params)
{
    std::uint32_t ignored = 0;
    // The values are read only to require their presence; when RETRY fails, ALGORITHM is not read
    // at all.
    return params.decimal("RETRY", ignored) && params.decimal("ALGORITHM", ignored);
}

}  // namespace

// Names just the lowest set bit, so a mask of several pins shows up as one. 0x400000000 has the
// high word 4 and gives SI2; 0x1000 gives P14.
std::string gpio_pin_name(std::uint64_t pin)
{
    const auto high = static_cast<std::uint32_t>(pin >> 32);
    const auto low = static_cast<std::uint32_t>(pin);
    // The high word wins: when it is not 0, the low word does not appear in the name.
    if (high != 0)
        return format_string("SI%d", std::countr_zero(high));
    if (low == 0)
        return {};
    const int j = std::countr_zero(low);
    return format_string("P%d%d", j / 8, j % 8);
}

// The input pin comes first, the reverse of the order in the test data: output 0x1000, input 0x200
// and contact 1 give "P11-P14-1".
std::string format_gpio_error(const gpio_test_rec& rec)
{
    return format_string("%s-%s-%d", gpio_pin_name(rec.input_pin).c_str(), gpio_pin_name(rec.output_pin).c_str(),
                         rec.contact ? 1 : 0);
}

// One bad line discards every record, so a damaged list is never tested in part:
// gpio_contact_check refuses an empty list.
std::vector<gpio_test_rec> parse_gpio_test_data(const std::vector<std::string>& lines)
{
    // All ones marks text that is no hexadecimal number, so a pin mask of all ones cannot be given
    // either.
    constexpr std::uint64_t not_hex = ~std::uint64_t{0};
    constexpr std::uint32_t contact_limit = 0xFFFFFFFF;
    std::vector<gpio_test_rec> records;
    for (const std::string& line : lines) {
        const handle<parser> tokens = make_parser(line);
        if (tokens->tokens().size() != 3)
            return {};
        gpio_test_rec rec;
        // The three get_string calls take the tokens in turn, so their order is the column order
        // of the data: output, input, contact.
        rec.output_pin = text_to_uint64(tokens->get_string(), 16);
        rec.input_pin = text_to_uint64(tokens->get_string(), 16);
        rec.contact = text_to_uint(tokens->get_string(), 10, contact_limit, 0) == 1;
        if (rec.output_pin == not_hex || rec.input_pin == not_hex)
            return {};
        records.push_back(rec);
    }
    return records;
}

bool chk_virtual_pin(system_type& group, std::uint64_t pin)
{
    // Covers each mask whose high word is 0, and 0x100000000 itself, which is SI0. SI1 is
    // 0x200000000 and goes on to the chip list.
    if (pin <= (std::uint64_t{1} << 32))
        return true;
    // Without a DUT the id is 0, which is not in the list, so a virtual pin is refused.
    const auto rom_id = static_cast<std::uint16_t>(group.dut ? group.dut->device_key() : 0);
    if (std::find(std::begin(virtual_pin_chips), std::end(virtual_pin_chips), rom_id) != std::end(virtual_pin_chips))
        return true;
    get_trace_printer()("[ERROR] No defined ID in chk_virtual_pin()");
    return false;
}

// Turns a script pin into the 32-bit mask a GPIO command takes. For a virtual pin it also changes
// the chip's registers, so it must run before the command that uses the mask.
std::uint32_t set_virtual_pin(system_type& group, std::uint64_t pin)
{
    // Any high bit makes the pin virtual, and its low word is then ignored.
    const auto high = static_cast<std::uint32_t>(pin >> 32);
    if (high == 0)
        return static_cast<std::uint32_t>(pin);
    for (const virtual_pin_route& route : virtual_pin_map) {
        // Equality, not a bit test: a high word of 0xC, SI2 and SI3 together, finds no route and
        // ends in the trace below.
        if (route.high_word != high)
            continue;
        // Sent in table order; the first failure stops the sequence, and the writes already made
        // stay in the chip.
        for (const auto& w : route.writes)
            if (write_xmem(group, w.address, {w.value}) != 0)
                return 0;
        return route.real_pin;
    }
    get_trace_printer()("[ERROR] set_virtual_pin: no route for the pin %016llX", static_cast<unsigned long long>(pin));
    return 0;
}

// Tests the pairs one after the other: drive the output high and read, drive it low and read, then
// judge both readings against the expected contact. A pair that fails is collected and the loop
// goes on, whereas a failed command ends the check at once.
bool gpio_contact_check(system_type& group, const std::vector<gpio_test_rec>& records, std::uint32_t test_pins,
                        std::uint32_t process_type, std::vector<gpio_test_rec>& failed)
{
    const auto trace = get_trace_printer();
    if (records.empty())
        return false;
    // Process type 1 adds the pull control writes around each reading; any other value leaves that
    // register alone.
    const bool pull = process_type == 1;
    failed.clear();
    std::uint32_t level = 0;
    // Both masks are 0, so no pin is driven when the pairs begin; the level read here is not
    // judged.
    if (!checked_gpio(group, 0, 0, test_pins, level))
        return false;
    byte_vector kept_pull;
    if (pull) {
        // The register's four bytes are kept so that they can be written back after the last pair.
        group.supply_check_code = read_xmem(group, xmem_pull_control, 4, kept_pull);
        if (group.supply_check_code != 0) {
            trace("[ERROR] read xmemory failed %d", group.supply_check_code);
            return false;
        }
    }
    for (const gpio_test_rec& rec : records) {
        trace("[INFO] output pin:%016llX, input pin:%016llX, contact:%d", static_cast<unsigned long long>(rec.output_pin),
              static_cast<unsigned long long>(rec.input_pin), rec.contact ? 1 : 0);
        // Before the high drive the pull word carries the test pins, and before the low drive
        // their complement, so each record has to set it again.
        if (pull && !checked_write(group, xmem_pull_control, pull_word(test_pins)))
            return false;
        const bool input_ok = chk_virtual_pin(group, rec.input_pin);
        const bool output_ok = chk_virtual_pin(group, rec.output_pin);
        if (!input_ok && !output_ok) {
            trace("[ERROR] chk_virtual_pin failed");
            group.supply_check_code = gpio_code_virtual_pins;
            return false;
        }
        const std::uint32_t in = set_virtual_pin(group, rec.input_pin);
        const std::uint32_t out = set_virtual_pin(group, rec.output_pin);
        // 0 selects no pin, so set_virtual_pin can use it as its failure value; a record whose pin
        // mask is 0 ends here as well.
        if (in == 0 || out == 0) {
            trace("[ERROR] set_virtual_pin failed");
            group.supply_check_code = gpio_code_set_virtual_pin;
            return false;
        }
        // The output pin is enabled and driven high; the input is not in the enable mask, so its
        // level shows whether it follows.
        if (!checked_gpio(group, out, out, test_pins, level))
            return false;
        // Every bit of the input mask must be set here, while the low reading needs every bit
        // clear.
        const bool high = (level & in) == in;
        if (pull && !checked_write(group, xmem_pull_control, pull_word(~test_pins)))
            return false;
        // The same pin stays enabled but is absent from the high mask, which drives it low.
        if (!checked_gpio(group, out, 0, test_pins, level))
            return false;
        const bool low = (level & in) == 0;
        trace("[INFO] high_ret:%d, low_ret:%d", high ? 1 : 0, low ? 1 : 0);
        // A contact must follow both drives. Without contact but with pulls, the input must follow
        // neither. Without pulls it must read the same level twice: 1 and 1 gives high true and
        // low false and passes, while 1 then 0 makes both true and fails.
        const bool fails = rec.contact ? !(high && low) : (pull ? (high || low) : high == low);
        if (fails)
            failed.push_back(rec);
    }
    // The saved word goes back before the reset below, because chips in gpio_no_reset_chips get no
    // reset.
    if (pull && !checked_write(group, xmem_pull_control, kept_pull))
        return false;
    const std::uint32_t key = group.dut ? group.dut->device_key() : 0;
    const bool keeps = std::find(std::begin(gpio_no_reset_chips), std::end(gpio_no_reset_chips), key) !=
                       std::end(gpio_no_reset_chips);
    if (!keeps && !dut_reset(group))
        return false;
    // A mismatch sets no code of its own: after commands that all succeeded supply_check_code is
    // 0, and the failed list names the pairs.
    return failed.empty();
}

// Puts the USB control register into two states and reads both pins in each, with no pin driven by
// the station. The flags are written only on a level mismatch or after full success, so the caller
// must preset them for the other exits.
bool usb_pin_check(system_type& group, std::uint32_t dm_pin, std::uint32_t dp_pin, bool& dp_pass, bool& dm_pass)
{
    const auto trace = get_trace_printer();
    // Both pins' mask. Added as masks (OR): a script naming one pin for both
    // would otherwise carry into an unrelated pin.
    const std::uint32_t pins = dm_pin | dp_pin;
    // Two bytes are saved although each state writes only one; the restore writes both back.
    byte_vector kept;
    group.supply_check_code = read_xmem(group, xmem_usb_control, 2, kept);
    if (group.supply_check_code != 0) {
        trace("[ERROR] read xmemory failed %d", group.supply_check_code);
        return false;
    }
    // The high state, then the low state: both pins must follow.
    struct usb_state {
        std::uint8_t control;
        bool high;
        const char* failure;
    };
    static constexpr usb_state states[] = {{0x98, true, "[ERROR] Check USB Pin High fail"},
                                           {0x80, false, "[ERROR] Check USB Pin Low fail"}};
    for (const usb_state& state : states) {
        if (!checked_write(group, xmem_usb_control, {state.control}))
            return false;
        std::uint32_t level = 0;
        // Output-enable and output-high are 0, so the pins are only read. A failure is reported as
        // code 1 in place of the command's own status.
        if (dut_gpio(group, 0, 0, pins, level) != 0) {
            group.supply_check_code = 1;
            trace("[ERROR] getGPIO fail");
            return false;
        }
        const std::uint32_t expected = state.high ? pins : 0;
        if ((level & pins) != expected) {
            // Each pin is judged alone against the wanted level. With DM 0x1 and DP 0x2, a level
            // of 0x2 in the high state passes DP and fails DM; the same level in the low state
            // does the reverse.
            dp_pass = ((level & dp_pin) != 0) == state.high;
            dm_pass = ((level & dm_pin) != 0) == state.high;
            group.supply_check_code = gpio_code_usb_level;
            trace("%s", state.failure);
            return false;
        }
    }
    if (!checked_write(group, xmem_usb_control, kept))
        return false;
    if (!dut_reset(group))
        return false;
    // Set only once the register is restored and the reset has succeeded, so a failure in either
    // leaves the caller's values.
    dp_pass = dm_pass = true;
    return true;
}

// Reads one status byte and lets mfb_seen judge it by device class and key. Time and result are
// written to the columns before the verdict is returned, so a failed check has them too.
errline_type system_type::item_sys_mfb_chk(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    if (auto early = open_test_item(*this, item_spec{"write item_sys_mfb_chk ", mfb_columns}, item, incoming,
                                    [&] { return retry_and_algorithm(p); }))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    const int app_class = dut ? dut->app_class_number() : 0;
    // A missing DUT also gives class 0, so past this point dut is set and its key can be read.
    if (app_class == 0)
        return errline_type(item, step_code::not_available, "Device Type Unknown");
    byte_vector status;
    const int read = read_xmem(*this, xmem_chip_status, 1, status);
    bool mfb_ok = false;
    if (read != 0)
        get_trace_printer()("[ERROR] readXMem command failed!");
    else if (status.size() != 1)
        get_trace_printer()("[ERROR] xmemory size failed!");
    else
        mfb_ok = mfb_seen(app_class, dut->device_key(), status[0]);
    const int elapsed = elapsed_since(started);
    set_result_value("006099:TIME", number_text(elapsed));
    set_result_value("006005:MFB_CHECKED", number_text(mfb_ok ? 1 : 0));
    output_msg(format_string("'result:%s, time:%d msec'", mfb_ok ? "PASS" : "FAIL", elapsed));
    // The code is the size of the read status: -1 becomes 1, and a read that worked but did not
    // show the MFB gives 0.
    if (!mfb_ok)
        return errline_type(item, std::abs(read), std::string());
    return errline_type();
}

// Takes the pairs from the shared data that TESTDATA names, runs gpio_contact_check over them and
// reports the failed pairs by name.
errline_type system_type::item_sys_gpio_chk(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    std::uint64_t test_pins = 0;
    std::string data_name;
    std::uint32_t process_type = 0;
    std::vector<gpio_test_rec> records;
    const auto read_params = [&] {
        if (!p.hex_mask("TESTPINS", test_pins) || !p.text("TESTDATA", data_name) ||
            !p.decimal("PROCESS_TYPE", process_type))
            return false;
        // Data that does not parse is not a parameter error: the list stays empty and the check
        // itself then returns false.
        records = parse_gpio_test_data(get_shared_bytes(data_name));
        return true;
    };
    if (auto early = open_test_item(*this, item_spec{"item_sys_gpio_chk", gpio_columns}, item, incoming, read_params))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    std::vector<gpio_test_rec> failed;
    // Only the low word of TESTPINS is passed on, so virtual pin bits in that mask have no effect.
    const bool ok = gpio_contact_check(*this, records, static_cast<std::uint32_t>(test_pins), process_type, failed);
    std::string err_pin;
    // Failed pairs are joined by colons, for example "P11-P14-1:SI2-P10-0"; the text stays empty
    // when no pair failed.
    for (const gpio_test_rec& rec : failed)
        err_pin += (err_pin.empty() ? "" : ":") + format_gpio_error(rec);
    const int elapsed = elapsed_since(started);
    set_result_value("025005:RESULT", number_text(ok ? 1 : 0));
    set_result_value("025010:ERR_PIN", err_pin);
    set_result_value("025099:TIME", number_text(elapsed));
    output_msg(format_string("'result:%d' 'err_pin:%s' 'time:%d msec'", ok ? 1 : 0, err_pin.c_str(), elapsed));
    if (ok)
        return errline_type();
    return errline_type(item, std::abs(supply_check_code), std::string());
}

// Passes the low words of the two masks to usb_pin_check and reports each pin separately.
errline_type system_type::item_sys_usb_chk(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    std::uint64_t dm_pin = 0;
    std::uint64_t dp_pin = 0;
    if (auto early = open_test_item(*this, item_spec{"item_sys_usb_chk", usb_columns}, item, incoming, [&] {
            return p.hex_mask("TESTDMPIN", dm_pin) && p.hex_mask("TESTDPPIN", dp_pin) && retry_and_algorithm(p);
        }))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    // Both start as failed, so a check that stops on a command error before it judges the levels
    // reports Fail for both pins.
    bool dp_pass = false;
    bool dm_pass = false;
    const bool ok =
        usb_pin_check(*this, static_cast<std::uint32_t>(dm_pin), static_cast<std::uint32_t>(dp_pin), dp_pass, dm_pass);
    const char* dp = dp_pass ? "Pass" : "Fail";
    const char* dm = dm_pass ? "Pass" : "Fail";
    const int elapsed = elapsed_since(started);
    set_result_value("026005:DP_RESULT", dp);
    set_result_value("026010:DM_RESULT", dm);
    set_result_value("026099:TIME", number_text(elapsed));
    output_msg(format_string("'DP pin :%s' 'DM pin :%s' 'time:%d msec'", dp, dm, elapsed));
    if (ok)
        return errline_type();
    // The code is whatever the check left behind: 30 for a wrong level, 1 for a failed GPIO read,
    // otherwise the failed command's status without its sign.
    return errline_type(item, std::abs(supply_check_code), std::string());
}

errline_type system_type::item_sys_cp_chk(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    item_params p(params);
    if (auto early = open_test_item(*this, item_spec{"write item_sys_cp_chk ", cp_columns}, item, incoming,
                                    [&] { return retry_and_algorithm(p); }))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    // A missing DUT counts as a failed check with status -1; only a status of 0 passes.
    const int status = dut ? zvbtdev::hci_cp_check(*dut) : -1;
    const bool cp_ok = status == 0;
    const int elapsed = elapsed_since(started);
    set_result_value("015099:TIME", number_text(elapsed));
    set_result_value("015005:CP_CHECKED", number_text(cp_ok ? 1 : 0));
    output_msg(format_string("'result:%d' 'time:%d msec'", cp_ok ? 1 : 0, elapsed));
    if (cp_ok)
        return errline_type();
    // The status of the check is not passed on: every failure here carries code 0, and CP_CHECKED
    // holds the verdict.
    return errline_type(item, 0, std::string());
}

}  // namespace zvbttool::benchrun
