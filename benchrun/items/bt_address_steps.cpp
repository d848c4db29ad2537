// The Bluetooth address of every DUT: the check before power-on that an
// address will be there (key 20) and the write near the end of the run (key
// 9999100), by the configured source: the station's range, the operator's
// address, no write (with an optional check), a fixed address, the NFC
// tag's address or the auto handler's.

#include <algorithm>
#include <iterator>
#include <mutex>

#include "benchrun/base/conversions.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/save_log.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_device.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/tester.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int dc_failure_code = 97;
constexpr int not_enough_code = 2;
constexpr int write_failure_code = 10;
constexpr int mismatch_code = 20;
constexpr int address_item = 1003;
constexpr std::uint32_t address_size = 6;
constexpr std::uint64_t commit_timeout_ms = 1000;
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// The devices that keep their address in the embedded-flash image.
constexpr std::uint32_t eflash_keys[] = {0x0771A015, 0x0771A019, 0x07C0A01C, 0x07C0A01E, 0x08B0A01E};

// The address's six low bytes, least significant first.
byte_vector address_bytes(std::uint64_t address)
{
    byte_vector bytes;
    for (std::uint32_t i = 0; i < address_size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    return bytes;
}

std::uint64_t address_of(const byte_vector& bytes)
{
    std::uint64_t address = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        address = address << 8 | bytes[i];
    return address;
}

bool is_eflash_key(std::uint32_t key)
{
    return std::find(std::begin(eflash_keys), std::end(eflash_keys), key) != std::end(eflash_keys);
}

// What the range has for one more DUT.
enum class range_answer {
    free,       // an address no other run has claimed
    wait,       // none now, but a run that has not ended may give one back
    used_up,    // none, and none can come back
};

// unused: the range's addresses the counter has not reached; claimed: the
// runs past their check that have not written; pool: addresses failed DUTs
// gave back (free) and addresses of runs that have not ended (in use).
range_answer weigh_range(std::uint64_t unused, std::int32_t claimed, serial_pool_counts pool)
{
    const std::uint64_t waiting_runs = claimed > 0 ? static_cast<std::uint64_t>(claimed) : 0;
    if (unused + pool.free > waiting_runs)
        return range_answer::free;
    if (waiting_runs + pool.in_use > 0)
        return range_answer::wait;
    return range_answer::used_up;
}

// Gives the count back when the write step ends, however it ends.
struct release_on_exit {
    std::uint32_t mode;
    bool& held;
    ~release_on_exit()
    {
        held = false;
        release_bt_address(mode);
    }
};

}  // namespace

errline_type tester::check_range_address(const errline_type& incoming)
{
    // Under the write's lock: a site that has taken its address but not yet
    // given its count back would otherwise be counted twice.
    std::unique_lock<std::mutex> counting(bt_address_mutex());
    bool waited = false;
    for (;;) {
        // The range's state, as the address write will take from it.
        const bt_address_range_reading state = bd_address_range();
        if (!state.unreadable.empty())
            return errline_type(0, dc_failure_code, "get BD_ADDR current from DCenter");
        const bt_address_range& range = state.range;
        if (range.count == 0)
            return errline_type(0, dc_failure_code, "get BD_ADDR count from DCenter");
        const range_answer answer =
            weigh_range(range.left, bt_addresses_in_use().load(), serial_pool_count(serial_kind_bd_address));
        if (answer != range_answer::wait) {
            const std::int32_t now = bt_addresses_in_use().fetch_add(1) + 1;
            bt_address_held = true;
            get_trace_printer()("[INFO] bt use count:%d", static_cast<int>(now));
            if (answer == range_answer::free)
                return incoming;
            // Every later DUT would fail the same way: the line stops and says why.
            the_station_hold().raise_range_alarm(
                format_string("No Bluetooth address is left for the DUT in the range %s to %s",
                              bd_address_to_text(range.start, ":").c_str(),
                              bd_address_to_text(bt_address_range_end(range) - 1, ":").c_str()));
            return errline_type(0, not_enough_code, "BD_ADDR not enough");
        }
        // Every address left is held by a run that has not ended: its
        // outcome decides. A stopped tester gives up the wait; its run ends
        // before the next step.
        if (stop_requested())
            return incoming;
        if (!waited) {
            get_trace_printer()("[site%d][INFO] every Bluetooth address left is held by a running DUT: waiting for "
                                "its outcome",
                                site);
            // This run's row can come only after the runs it waits for:
            // the other site's save-log step must not wait for it.
            log_site_turn().site_one_ends(this);
            waited = true;
        }
        ++bt_address_waiters();
        bt_address_changed().wait(counting);
        --bt_address_waiters();
    }
}

errline_type tester::extitem_chk_btaddress(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_chk_btaddress", 20);
    if (incoming.failed)
        return incoming;
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return errline_type(0, dc_failure_code, "get BD_ADDR type from DCenter");
    switch (mode) {
    case address_mode_range:
        return check_range_address(incoming);
    case address_mode_file:
        return errline_type(0, dc_failure_code, "NOT support this mode");
    case address_mode_bar_code:
    case address_mode_no_write:
    case address_mode_from_tag:
        return incoming;
    case address_mode_fixed:
        if (get_btaddr_setting(2) == all_ones)
            return errline_type(0, dc_failure_code, "get BD_ADDR fixed from DCenter");
        return incoming;
    case address_mode_from_handler:
        if (config.operator_address == all_ones)
            return errline_type(0, not_enough_code, "BD_ADDR not enough");
        return incoming;
    default:
        return errline_type(0, dc_failure_code, "get BD_ADDR current from DCenter");
    }
}

errline_type tester::extitem_wri_btaddr(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    const auto trace = get_trace_printer();
    trace_step(site, "extitem_wri_btaddr", 9999100);
    const std::lock_guard<std::mutex> writing(bt_address_mutex());
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return errline_type(0, dc_failure_code, "get BD_ADDR type from DCenter");
    const release_on_exit release{mode, bt_address_held};
    if (incoming.failed)
        return incoming;
    zvbtdev::dutbase_type* dut = instruments.dut.get();
    if (dut == nullptr)
        return errline_type(0, dc_failure_code, "get DUT point");
    const zvbtdev::item_location location = dut->eeprom_item_location(address_item);
    if (location.length != address_size)
        return errline_type(0, dc_failure_code, "get BD_ADDR length NOT equal 6");

    byte_vector to_write;
    bool has_expected = false;
    std::uint64_t expected = 0;
    switch (mode) {
    case address_mode_range: {
        trace("[INFO] write bt address : range");
        // The address is the DUT's only once the settings file holds it as
        // given: a save that fails gives none, fails the DUT and holds the line.
        const value_take taken = hand_out(dut_value::bd_address);
        if (!taken.given) {
            the_station_hold().raise_address_save_alarm(taken.failure);
            return errline_type(0, dc_failure_code, taken.failure);
        }
        set_result_value(std::string(XXXXXX_CTRL_BTADDR),
                         format_string("%016llu", static_cast<unsigned long long>(taken.value)));
        to_write = address_bytes(taken.value);
        break;
    }
    case address_mode_file:
        trace("[INFO] write bt address : file");
        return errline_type(0, dc_failure_code, "NOT support write BD_ADDR from file");
    case address_mode_bar_code:
        trace("[INFO] write bt address : barcode");
        to_write = address_bytes(config.operator_address);
        break;
    case address_mode_from_handler:
        trace("[INFO] write bt address : handler");
        to_write = address_bytes(config.operator_address);
        break;
    case address_mode_no_write: {
        bool check = false;
        (void)dc_get_bool(BOOL_BTADDR_ENABLE_CHECK_ADDR, check);
        trace("[INFO] write bt address : no write, check bt addr:%d", check ? 1 : 0);
        if (check) {
            has_expected = true;
            expected = config.operator_address;
        }
        break;
    }
    case address_mode_fixed: {
        trace("[INFO] write bt address : fix addr");
        const std::uint64_t fixed = get_btaddr_setting(2);
        if (fixed == all_ones)
            return errline_type(0, dc_failure_code, "get BD_ADDR fixed from DCenter");
        to_write = address_bytes(fixed);
        break;
    }
    case address_mode_from_tag:
        trace("[INFO] write bt address : ReadFromTag");
        to_write = address_bytes(config.device_name_address);
        break;
    default:
        return errline_type(0, dc_failure_code, "NOT BD_ADDR mode");
    }

    const errline_type write_failed(0, write_failure_code, std::string());
    byte_vector read_back;
    if (is_eflash_key(dut->device_key())) {
        if (!to_write.empty()) {
            if (!dut->set_bd_addr_to_ib_ef_buf(to_write))
                return write_failed;
            settings.eeprom_written = true;
            if (zvbtdev::read_bd_addr(*dut, read_back) != 0)
                return write_failed;
            read_back = to_write;
        } else if (zvbtdev::read_bd_addr(*dut, read_back) != 0) {
            return write_failed;
        }
        if (!dut->merge_ib_sram_to_ib_ef_buf() || !dut->commit_ib_ef_to_dut(commit_timeout_ms) ||
            !dut->clear_ib_sram_buf() || !dut->clear_ib_ef_buf())
            return write_failed;
    } else {
        if (!to_write.empty()) {
            if (dut->writeEEPROMCheckVec(location.address, to_write, false, eeprom_timeout_ms) != 0)
                return write_failed;
            settings.eeprom_written = true;
        }
        if (dut->readEEPROM(location.address, address_size, read_back, eeprom_timeout_ms) != 0 ||
            read_back.size() != address_size)
            return write_failed;
        if (!to_write.empty() && read_back != to_write)
            return write_failed;
    }
    if (has_expected && read_back != address_bytes(expected))
        return errline_type(0, mismatch_code, std::string());
    run_address = address_of(read_back);
    return errline_type();
}

}  // namespace zvbttool::benchrun
