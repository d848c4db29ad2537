// The RAM checks: the runner that borrows the DUT's port for the boot loader,
// the station's pattern test, item 15, whose DUT already runs its boot loader,
// and item 40, which switches a DUT running its firmware into the boot loader
// and back.

#include "benchrun/items/ram_checks.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <optional>

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

namespace ram = zvbtdev::flashport_ram;
namespace wire = zvbtdev::flashport_wire;

// Both values go to flashport::create in run_ram_test, so they apply to the borrowed boot loader
// link; the HCI link is opened separately through the DUT's own open().
constexpr std::uint32_t ram_link_baud = 115200;
constexpr std::uint32_t ram_link_block = 32;

// report_ram_test builds three of these keys again from the prefix "0015", and item_check_ram_boot
// passes the TestMode key as a literal, so a renamed or renumbered row must be changed there too.
// The kind_end row closes the list.
constexpr column_row ram_boot_columns[] = {
    {kind_integer, "001500:ITEM NO"},
    {kind_hex16, "001510:ErrAddrFirst"},
    {kind_hex8, "001520:ErrValueFirst"},
    {kind_text, "001530:TestMode"},
    {kind_integer, "001599:TIME"},
    {kind_end, ""},
};

// Same shape as item 15's rows; the keys are rebuilt from the prefix "0040".
constexpr column_row ram_vodx_columns[] = {
    {kind_integer, "004000:ITEM NO"},
    {kind_hex16, "004010:ErrAddrFirst"},
    {kind_hex8, "004020:ErrValueFirst"},
    {kind_text, "004030:TestMode"},
    {kind_integer, "004099:TIME"},
    {kind_end, ""},
};

// The wait that lets the chip come up in its boot loader after the switch.
constexpr std::uint32_t boot_switch_wait_ms = 200;
// Limits the wait for the reset that item 40 sends after the switch back, to see that the DUT
// answers on HCI.
constexpr std::uint64_t hci_confirm_timeout_ms = 1000;
// Item 40's results for its own steps. They differ from the runner's -1, 0, 1 and 97, so the
// number alone tells which step failed.
constexpr int code_boot_switch = 70;
constexpr int code_hci_switch = 80;
constexpr int code_hci_confirm = 85;

// Opens the DUT's HCI link again however the runner leaves.
class reopen_guard {
public:
    // Keeps a reference, so the group must outlive the guard.
    explicit reopen_guard(element_type& group) : group(group) {}
    ~reopen_guard()
    {
        // A destructor is noexcept by default, so an exception leaving it would end the program;
        // it is swallowed here and the test's result stands.
        try {
            reopen_dut_link(group);
        } catch (...) {
        }
    }
    // Not copyable, so one guard reopens the link once.
    reopen_guard(const reopen_guard&) = delete;
    reopen_guard& operator=(const reopen_guard&) = delete;

private:
    element_type& group;
};

}  // namespace

int ram_pattern_test(int pattern_type, const std::vector<ram::ram_range>& ranges, zvbtdev::flashport& link, bool write,
                     std::uint16_t& error_address, std::uint8_t& error_value)
{
    // An exception from the link counts as a link failure, and the error outs then keep the values
    // the caller gave them.
    try {
        // Starts as all zeros. With write off it stays so, which makes the same comparison below
        // serve as the check for cleared RAM; pattern_type is then ignored.
        std::array<std::uint8_t, ram::ram_block> pattern{};
        if (write) {
            if (pattern_type < ram::pattern_zeros || pattern_type > ram::pattern_last)
                get_trace_printer()("[ERR] unknow pattern type :%d", pattern_type);
            else
                pattern = ram::pattern_block(pattern_type);
        }
        std::array<std::uint8_t, ram::ram_block> read{};
        for (const ram::ram_range& range : ranges) {
            // The counter is 32 bits wide because the range end is inclusive: for an end of 0xFFFF
            // a 16-bit counter would wrap to 0 and the loop would not stop.
            for (std::uint32_t address = range.first; address <= range.last; address += ram::ram_block) {
                // Shortens the last block so that nothing past the range is touched: with the end
                // 9 bytes after address, n is 10 if a block holds more than that.
                const std::uint32_t n = std::min<std::uint32_t>(ram::ram_block, range.last - address + 1);
                const auto block = static_cast<std::uint16_t>(address);
                if (write)
                    link.writeMemory(wire::command_write_ram, block, pattern.data(), n);
                // A short read is a link failure, not a RAM difference, since the missing bytes
                // say nothing about the memory.
                if (link.readMemory(wire::command_read_ram, read.data(), n, block) < n) {
                    get_trace_printer()("[ERROR] read SRAM address : 0x%04X", block);
                    return ram_link_failure;
                }
                // Compares just the n bytes transferred; the rest of the read buffer may still
                // hold an earlier block.
                const auto differs = std::mismatch(pattern.begin(), pattern.begin() + n, read.begin());
                if (differs.first != pattern.begin() + n) {
                    const auto offset = static_cast<std::uint32_t>(differs.first - pattern.begin());
                    get_trace_printer()("[ERROR] memcmp failed :0x%04X", block);
                    get_trace_printer()("[0x%04X]: write value: 0x%02X, read value: 0x%02X", block + offset,
                                        *differs.first, *differs.second);
                    // The block's address plus the offset of the byte: a mismatch at offset 5 of
                    // block 0x0100 reports 0x0105. The test stops here, so later differences are
                    // not looked for.
                    error_address = static_cast<std::uint16_t>(block + offset);
                    error_value = *differs.second;
                    return ram_difference;
                }
            }
        }
        return ram_pass;
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR] RAM pattern test: %s", e.what());
        return ram_link_failure;
    }
}

void reopen_dut_link(element_type& group)
{
    // The result of open() is dropped because the guard calling this has no way to report it.
    if (group.dut)
        (void)group.dut->open();
}

int run_ram_test(element_type& group, const std::string& test_mode, std::uint16_t& error_address,
                 std::uint8_t& error_value)
{
    // Cleared before anything can fail, so on a link failure or a missing DUT the item reports
    // address 0 and value 0.
    error_address = 0;
    error_value = 0;
    const std::vector<ram::ram_range> ranges(std::begin(ram::ram_ranges), std::end(ram::ram_ranges));
    if (!group.dut) {
        get_trace_printer()("[ERROR] DUT NULL handle");
        return ram_no_dut;
    }
    // Declared outside the try block so that it outlives the boot loader link inside it: that
    // handle is destroyed first, and only then is the HCI link opened on the same port.
    const reopen_guard guard(group);
    const std::wstring port = group.dut->port_name;
    // The port must be given up before flashport::create opens it by name.
    group.dut->close();
    try {
        const handle<zvbtdev::flashport> link = zvbtdev::flashport::create(port, ram_link_baud, ram_link_block);
        const std::uint32_t started = platform::time_get_time();
        ram::clear_ram(*link);
        get_trace_printer()("[INFO] W0 Time %d", static_cast<int>(platform::time_get_time() - started));
        // Runs before any pattern is written, as the patterns would overwrite the zeros it looks
        // for.
        int result = ram_pattern_test(ram::pattern_zeros, ranges, *link, false, error_address, error_value);
        if (result != ram_pass)
            return result;
        // The first pattern that fails ends the test, so the outs describe that one.
        for (const int type : ram::pattern_types(test_mode)) {
            result = ram_pattern_test(type, ranges, *link, true, error_address, error_value);
            if (result != ram_pass)
                return result;
        }
        link->close();
        return ram_pass;
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR] RAM test: %s", e.what());
        return ram_link_failure;
    }
}

namespace {

// The start both RAM checks share: the item template's first steps and
// TESTMODE, recorded in its column when present. A result to return at once
// (no owner, a failed incoming result, no TESTMODE), or nullopt to go on.
std::optional<errline_type> begin_ram_check(system_type& group, const item_spec& spec, const char* mode_column,
                                            std::uint32_t item, const std::string& params,
                                            const errline_type& incoming, std::string& mode)
{
    // Checked first because begin_item needs the owner.
    if (group.owner == nullptr)
        return unregistered_item_failure();
    begin_item(*group.owner, spec, item);
    zvparser parser(params);
    const bool have_mode = !params.empty() && parser.parse() && parser.get_string("TESTMODE", mode);
    // Recorded before the incoming result is looked at, so the column shows the mode even when the
    // item is skipped for an earlier failure.
    if (have_mode)
        group.set_result_value(mode_column, mode);
    // An earlier failure takes precedence over a missing TESTMODE and is passed on unchanged.
    if (incoming.failed)
        return incoming;
    if (!have_mode)
        return errline_type(item, step_code::bad_input, std::string());
    return std::nullopt;
}

// The runner's outcome in the item's columns and the output line.
void report_ram_test(system_type& group, const char* prefix, std::uint16_t address, std::uint8_t value, int elapsed)
{
    // The prefix completes the column keys: "0015" and "10:ErrAddrFirst" give
    // "001510:ErrAddrFirst".
    const std::string key(prefix);
    group.set_result_value(key + "10:ErrAddrFirst", format_string("%04X", address));
    group.set_result_value(key + "20:ErrValueFirst", format_string("%02X", value));
    group.set_result_value(key + "99:TIME", format_string("%d", elapsed));
    group.output_msg(format_string("'ADDR:0x%04X Value:0x%02X TTime:%d'", address, value, elapsed));
}

// Unsigned subtraction keeps the span right when a 32-bit tick count wraps: from 0xFFFFFFF0 to
// 0x10 is 32 ms.
int ms_since(std::uint32_t started) { return static_cast<int>(platform::time_get_time() - started); }

}  // namespace

errline_type system_type::item_check_ram_boot(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    std::string mode;
    if (auto early = begin_ram_check(*this, item_spec{"item_check_ram_boot", ram_boot_columns}, "001530:TestMode",
                                     item, params, incoming, mode))
        return *early;

    const std::uint32_t started = platform::time_get_time();
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    const int result = run_ram_test(*this, mode, address, value);
    // Reported before the result is judged, so the columns are filled on a pass too, with address
    // and value 0.
    report_ram_test(*this, "0015", address, value, ms_since(started));
    // Compare with ram_pass, not with zero: a pass is -1, while 0 means that a byte differed.
    if (result == ram_pass)
        return errline_type();
    return errline_type(item, result, std::string());
}

errline_type system_type::item_check_ram_vodx(std::uint32_t item, const std::string& params,
                                              const errline_type& incoming)
{
    std::string mode;
    if (auto early = begin_ram_check(*this, item_spec{"item_check_ram_vodx", ram_vodx_columns}, "004030:TestMode",
                                     item, params, incoming, mode))
        return *early;

    const auto trace = get_trace_printer();
    const std::uint32_t started = platform::time_get_time();
    // Needed before the switch below, which dereferences the DUT; run_ram_test makes its own check
    // too late for that.
    if (!dut) {
        trace("[ERROR] DUT NULL handle");
        return errline_type(item, step_code::not_available, "[ERROR] DUT NULL Handle");
    }
    // This call switches the chip into its boot loader over the open HCI link, so it has to come
    // before run_ram_test closes that link.
    if (!zvbtdev::check_ram_vodx(*dut)) {
        trace("[ERROR] DUT switch to BOOT mode");
        return errline_type(item, code_boot_switch, "[ERROR] DUT switch to BOOT mode");
    }
    platform::sleep_ms(boot_switch_wait_ms);
    trace("switch BOOT time: %d", ms_since(started));

    std::uint16_t address = 0;
    std::uint8_t value = 0;
    const int result = run_ram_test(*this, mode, address, value);
    // The time counts from before the switch, so it includes the 200 ms wait.
    report_ram_test(*this, "0040", address, value, ms_since(started));
    trace("test time: %d", ms_since(started));
    // A failed test leaves the chip in its boot loader.
    if (result != ram_pass)
        return errline_type(item, result, std::string());

    // The switch back also goes through the DUT's link, which the guard in run_ram_test has tried
    // to open again by now.
    if (!zvbtdev::query_ram_status_vodx(*dut)) {
        trace("[ERROR] DUT switch to HCI mode");
        return errline_type(item, code_hci_switch, "[ERROR] DUT switch to HCI mode");
    }
    if (dut->sendReset(hci_confirm_timeout_ms) != 0) {
        trace("[ERROR] confirm DUT back to HCI mode");
        return errline_type(item, code_hci_confirm, "[ERROR] confirm DUT back to HCI mode");
    }
    // Reported again so that the TIME column also covers the switch back and the reset; the output
    // line is therefore written twice on a pass.
    report_ram_test(*this, "0040", address, value, ms_since(started));
    return incoming;
}

}  // namespace zvbttool::benchrun
