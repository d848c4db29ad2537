#include "benchrun/core/serial_counters.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <list>
#include <map>
#include <string>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "benchrun/base/conversions.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

struct pool_entry {
    bool in_use = false;
    std::uint64_t value = 0;
};

// The address range's state: read from the store at its first use.
struct held_range {
    bool read = false;
    bt_address_range_reading reading;
};

boost::mutex serial_num_mutex;      // access_serial_num
boost::mutex serial_number_mutex;   // make_serial_number, the pools and the address range
std::map<int, std::list<pool_entry>> serial_pool;   // guarded by serial_number_mutex
held_range address_range;                           // guarded by serial_number_mutex
// Why the store's next S/N did not read at the start; guarded by serial_num_mutex.
std::string start_refusal;

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

const std::string* counter_key(int kind)
{
    switch (kind) {
    case serial_kind_device_name:
        return &SI64_DEVICE_NAME_SN;
    case serial_kind_accessory:
        return &SI64_SPP_ACC_SN;
    case serial_kind_bd_address:
        return &SI64_BTADDR_CURRENT_ADDR;
    default:
        return nullptr;
    }
}

std::uint64_t read_counter(const std::string& key)
{
    std::uint64_t value = 0;
    (void)dc_get_size64(key, value);
    return value;
}

// The kind's pool; a kind used before any set is traced and starts empty.
std::list<pool_entry>& pool_of(int kind)
{
    const auto found = serial_pool.find(kind);
    if (found != serial_pool.end())
        return found->second;
    get_trace_printer()("[ERROR]the serial number type not init : %d", kind);
    return serial_pool[kind];
}

// The range's state; the caller holds serial_number_mutex.
const bt_address_range_reading& range_state()
{
    if (!address_range.read) {
        address_range.reading = read_bt_address_range(platform::settings_store_file());
        address_range.read = true;
        if (!address_range.reading.unreadable.empty())
            get_trace_printer()("[ERROR] %s", address_range.reading.unreadable.c_str());
    }
    return address_range.reading;
}

// Writes the record's mark into a store that has none, in a replace of its
// own after the record's: from then on the file never reads as the earlier
// form. A kill between the two replaces leaves a record without its mark,
// which reads; a mark the file does not take is traced and written after the
// next write of the record.
void mark_record()
{
    if (address_range.reading.marked)
        return;
    const station_save saved = save_station_settings(
        [] { return platform::settings_write_value(bd_address_record_mark_value, bd_address_range_section); });
    if (!saved.refusal.empty() || saved.error != 0) {
        get_trace_printer()("[ERROR] Cannot mark the record of the Bluetooth addresses given in %s: %s",
                            platform::settings_store_file().string().c_str(),
                            saved.refusal.empty() ? platform::settings_write_failure_text(saved.error).c_str()
                                                  : saved.refusal.c_str());
        return;
    }
    address_range.reading.marked = true;
}

// Saves the state whole in one replace of the store's file; then it is the
// state, and the file is marked as holding it. Empty, else what failed (what
// names the state saved).
std::string save_range(const bt_address_range& range, const char* what)
{
    station_save saved = save_station_settings(
        [&] { return platform::settings_write_strings(bd_address_range_section, bt_address_range_entries(range)); });
    if (!saved.refusal.empty())
        return std::move(saved.refusal);
    if (saved.error != 0)
        return format_string("Cannot save the Bluetooth %s to %s: %s", what,
                             platform::settings_store_file().string().c_str(),
                             platform::settings_write_failure_text(saved.error).c_str());
    address_range.reading.range = range;
    mark_record();
    return {};
}

// An address as the BT ADDRESS page writes it (00:11:22:40:00:00).
std::string page_text(std::uint64_t address) { return bd_address_to_text(address, ":"); }

// Current shows the next address; a range that reached the last address has
// none after it, and Current shows nothing.
void mirror_next(const bt_address_range& range)
{
    if (range.next < bd_address_space_end)
        dc_set_size64(SI64_BTADDR_CURRENT_ADDR, range.next);
    else
        dc_remove_element(SI64_BTADDR_CURRENT_ADDR);
}

// Why the range cannot start: the first span given that overlaps it, named
// with the range; empty when none of its addresses was given.
std::string given_in(std::uint64_t start, std::uint32_t count, const std::vector<address_span>& given)
{
    const std::uint64_t end = start + count;
    const address_span* span = span_in(given, start, end);
    if (span == nullptr)
        return {};
    return format_string("The range %s to %s holds addresses this station has given already: %s to %s",
                         page_text(start).c_str(), page_text(end - 1).c_str(),
                         page_text(std::max(start, span->first)).c_str(),
                         page_text(std::min(end, span->end) - 1).c_str());
}

// Whether the typed range is the one the state holds, in a form the BT
// ADDRESS page has shown it: as typed, or the remainder a start shows (from
// an address between the typed start and the next one given, up to the
// state's end). Such an APPLY continues the state.
bool continues(const bt_address_range& range, std::uint64_t start, std::uint32_t count)
{
    if (range.count == 0)
        return false;
    if (start == range.start && count == range.count)
        return true;
    return range.start <= start && start <= range.next && start + count == bt_address_range_end(range);
}

bd_address_take take_address()
{
    auto& pool = pool_of(serial_kind_bd_address);
    for (auto& entry : pool) {
        if (!entry.in_use) {
            entry.in_use = true;
            return {true, entry.value, {}};
        }
    }
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty())
        return {false, 0, reading.unreadable};
    const bt_address_range& range = reading.range;
    if (range.count == 0 || range.left == 0)
        return {false, 0,
                range.count == 0 ? std::string("No Bluetooth address range is applied")
                                 : format_string("No Bluetooth address is left in the range %s to %s",
                                                 page_text(range.start).c_str(),
                                                 page_text(bt_address_range_end(range) - 1).c_str())};
    bt_address_range given = range;
    const std::uint64_t address = given.next;
    ++given.next;
    --given.left;
    merge_span(given.given, address_span{address, address + 1});
    if (std::string failure = save_range(given, "address given"); !failure.empty())
        return {false, 0, std::move(failure)};
    pool.push_back(pool_entry{true, address});
    mirror_next(given);
    return {true, address, {}};
}

std::uint64_t take(int kind, const std::string& key)
{
    if (kind == serial_kind_bd_address) {
        const bd_address_take taken = take_address();
        if (!taken.given)
            get_trace_printer()("[ERROR] %s", taken.failure.c_str());
        return taken.given ? taken.address : all_ones;
    }
    auto& pool = pool_of(kind);
    for (auto& entry : pool) {
        if (!entry.in_use) {
            entry.in_use = true;
            return entry.value;
        }
    }
    const std::uint64_t number = read_counter(key);
    pool.push_back(pool_entry{true, number});
    dc_set_size64(key, number + 1);
    return number;
}

// A number the store holds as a value's decimal text; nothing when the
// value is missing or not a whole number below all ones.
std::optional<std::uint64_t> stored_number(const std::string& name)
{
    const std::uint64_t number = text_to_uint64(platform::settings_read_value(name).value_or(""), 10);
    if (number == all_ones)
        return std::nullopt;
    return number;
}

// The store's entry of the next log serial number, as a take writes it (a
// save of the settings writes the same).
platform::ini_entry next_log_serial_entry(std::uint64_t next)
{
    return {std::string(registry_next_serial_num), format_string("%llu", static_cast<unsigned long long>(next))};
}

// The log serial number the store's rows go on from, its next one given:
// the greater of that and the sealed one.
std::optional<std::uint64_t> log_serial_going_on(const std::optional<std::uint64_t>& next)
{
    const auto sealed = stored_number(setting_value_name(SI64_SERIAL_NUM));
    if (sealed && next)
        return std::max(*sealed, *next);
    return next ? next : sealed;
}

// Saves number as the store's next log serial number, in one replace of its
// file; empty, else what failed. *withheld (when given) tells a save whose
// number is no row's: the settings file's name did not lead to the file the
// station holds, before the save or after it.
std::string save_next_serial(std::uint64_t number, bool* withheld = nullptr)
{
    const platform::ini_entry entry = next_log_serial_entry(number);
    station_save saved = save_station_settings([&] { return platform::settings_write_values({entry}); });
    if (withheld != nullptr)
        *withheld = saved.withheld;
    if (!saved.refusal.empty())
        return std::move(saved.refusal);
    if (saved.error == 0)
        return {};
    return format_string("Cannot save the log's next S/N %s to %s: %s", entry.value.c_str(),
                         platform::settings_store_file().string().c_str(),
                         platform::settings_write_failure_text(saved.error).c_str());
}

// The caller holds serial_num_mutex.
log_serial_take take_serial()
{
    log_serial_take taken;
    taken.serial = read_counter(SI64_SERIAL_NUM);
    const std::uint64_t next = taken.serial + 1;
    taken.failure = save_next_serial(next, &taken.withheld);
    if (!taken.withheld)
        dc_set_size64(SI64_SERIAL_NUM, next);
    return taken;
}

// Kind 3's counter: the range's next address.
std::uint64_t next_address()
{
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty() || reading.range.count == 0)
        return all_ones;
    return reading.range.next;
}

}  // namespace

void access_serial_num(int op, std::uint64_t& value)
{
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    switch (op) {
    case serial_op_set:
        dc_set_size64(SI64_SERIAL_NUM, value);
        return;
    case serial_op_get:
        value = read_counter(SI64_SERIAL_NUM);
        return;
    case serial_op_take: {
        const log_serial_take taken = take_serial();
        value = taken.serial;
        if (!taken.failure.empty())
            get_trace_printer()("[ERROR] %s", taken.failure.c_str());
        return;
    }
    default:
        return;
    }
}

log_serial_take take_log_serial_number()
{
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    return take_serial();
}

next_log_serial_reading stored_next_log_serial()
{
    next_log_serial_reading reading;
    const std::filesystem::path file = platform::settings_store_file();
    int error = 0;
    std::string why;
    const auto document = platform::ini_load(file, &error, platform::link_policy::follow, &why);
    if (!document) {
        // No file at the store's name (nor a folder for it): it holds none.
        if (error != ENOENT && error != ENOTDIR)
            reading.unreadable = next_log_serial_unreadable(file, why);
        return reading;
    }
    const own_values values = read_own_values(*document);
    // A fault of the record's mark refuses the S/N too, in the record's
    // words: the S/N itself may read.
    reading.unreadable = own_values_unreadable(file, values);
    if (reading.unreadable.empty())
        reading.next = values.next_serial;
    return reading;
}

std::optional<std::uint64_t> stored_log_serial_number() { return log_serial_going_on(stored_next_log_serial().next); }

void restore_log_serial_number()
{
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    const next_log_serial_reading reading = stored_next_log_serial();
    start_refusal = reading.unreadable;
    if (!reading.unreadable.empty())
        get_trace_printer()("[ERROR] %s", reading.unreadable.c_str());
    std::uint64_t current = 0;
    const bool held = dc_get_size64(SI64_SERIAL_NUM, current) && current != all_ones;
    if (reading.next && (!held || *reading.next > current))
        dc_set_size64(SI64_SERIAL_NUM, *reading.next);
}

std::string log_serial_start_refusal()
{
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    return start_refusal;
}

std::string catch_up_log_serial_number()
{
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    if (!start_refusal.empty())
        return start_refusal + "\r\nThe station reads it when it starts: once it is corrected, close the station "
                               "and start it again";
    const next_log_serial_reading reading = stored_next_log_serial();
    if (!reading.unreadable.empty())
        return reading.unreadable;
    const std::uint64_t reached = read_counter(SI64_SERIAL_NUM);
    if (log_serial_going_on(reading.next).value_or(0) >= reached)
        return {};
    return save_next_serial(reached);
}

std::optional<platform::ini_entry> next_log_serial_save_entry()
{
    std::uint64_t serial = 0;
    if (!log_serial_start_refusal().empty() || !stored_next_log_serial().next ||
        !dc_get_size64(SI64_SERIAL_NUM, serial))
        return std::nullopt;
    return next_log_serial_entry(serial);
}

void make_serial_number(int kind, int op, std::uint64_t& value)
{
    const std::string* key = counter_key(kind);
    if (key == nullptr)
        return;
    {
        boost::lock_guard<boost::mutex> guard(serial_number_mutex);
        switch (op) {
        case serial_op_set:
            if (kind != serial_kind_bd_address)
                dc_set_size64(*key, value);
            serial_pool[kind].clear();
            break;
        case serial_op_get:
            value = kind == serial_kind_bd_address ? next_address() : read_counter(*key);
            return;
        case serial_op_take:
            value = take(kind, *key);
            return;
        case serial_op_commit: {
            auto& pool = pool_of(kind);
            const auto found = std::find_if(pool.begin(), pool.end(), [&](const pool_entry& e) { return e.value == value; });
            if (found != pool.end())
                pool.erase(found);
            break;
        }
        case serial_op_release:
            for (auto& entry : pool_of(kind)) {
                if (entry.value == value) {
                    entry.in_use = false;
                    break;
                }
            }
            break;
        default:
            return;
        }
    }
    // A run's address came back or left for good, or a new range began: an
    // address check that waits for the outcome looks again.
    if (kind == serial_kind_bd_address)
        wake_bt_address_waiters();
}

bd_address_take take_bd_address()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    return take_address();
}

bt_address_range_reading bd_address_range()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    return range_state();
}

std::string apply_bd_address_range(std::uint64_t start, std::uint32_t count)
{
    {
        boost::lock_guard<boost::mutex> guard(serial_number_mutex);
        const bt_address_range_reading& reading = range_state();
        if (!reading.unreadable.empty())
            return reading.unreadable;
        if (std::string refusal = bt_address_range_refusal(start, count); !refusal.empty())
            return refusal;
        bt_address_range range = reading.range;
        if (!continues(range, start, count)) {
            if (std::string refusal = given_in(start, count, range.given); !refusal.empty())
                return refusal;
            range.start = range.next = start;
            range.count = range.left = count;
        }
        if (std::string failure = save_range(range, "address range"); !failure.empty())
            return failure;
        serial_pool[serial_kind_bd_address].clear();
        mirror_next(range);
    }
    wake_bt_address_waiters();
    return {};
}

void mirror_bd_address_range()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty()) {
        // No next address can be told: Current shows nothing.
        dc_remove_element(SI64_BTADDR_CURRENT_ADDR);
        return;
    }
    if (reading.range.count == 0)
        return;
    const bt_address_range& range = reading.range;
    if (range.next < bd_address_space_end)
        dc_set_size64(SI64_BTADDR_START_ADDR, range.next);
    dc_set_size(SIZE_BTADDR_COUNT, range.left);
    mirror_next(range);
}

serial_pool_counts serial_pool_count(int kind)
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    serial_pool_counts counts;
    const auto found = serial_pool.find(kind);
    if (found == serial_pool.end())
        return counts;
    for (const pool_entry& entry : found->second)
        ++(entry.in_use ? counts.in_use : counts.free);
    return counts;
}

std::vector<address_span> bd_addresses_given()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    return range_state().range.given;
}

// Called only by the tests' reset (store_reset.h): the pools empty, the
// address range read from the store again at its next use and no refusal of
// the log's next S/N kept, as at program start.
void clear_serial_pools_for_tests()
{
    {
        boost::lock_guard<boost::mutex> guard(serial_number_mutex);
        serial_pool.clear();
        address_range = held_range{};
    }
    boost::lock_guard<boost::mutex> guard(serial_num_mutex);
    start_refusal.clear();
}

}  // namespace zvbttool::benchrun
