#include "benchrun/core/serial_counters.h"

#include <algorithm>
#include <cstdlib>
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

boost::mutex serial_num_mutex;      // access_serial_num
boost::mutex serial_number_mutex;   // make_serial_number and the pools
std::map<int, std::list<pool_entry>> serial_pool;   // guarded by serial_number_mutex
std::vector<address_span> addresses_given;          // since the program started; guarded by serial_number_mutex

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

// After a new address was taken: the next address and the remaining count
// go to the settings store so a restart continues the range.
void record_address_taken(std::uint64_t next)
{
    reg_write_string(SI64_BTADDR_CURRENT_ADDR, format_string("%llu", static_cast<unsigned long long>(next)));
    std::uint32_t count = 0;
    if (!dc_get_size(SIZE_BTADDR_TEMP_COUNT, count) || count == 0)
        return;
    --count;
    dc_set_size(SIZE_BTADDR_TEMP_COUNT, count);
    reg_write_string(SIZE_BTADDR_TEMP_COUNT, format_string("%d", static_cast<int>(count)));
}

// Adds the span to ascending spans, joining those it overlaps or touches.
void merge_span(std::vector<address_span>& spans, address_span span)
{
    if (span.first >= span.end)
        return;
    auto at = std::lower_bound(spans.begin(), spans.end(), span,
                               [](const address_span& a, const address_span& b) { return a.end < b.first; });
    while (at != spans.end() && at->first <= span.end) {
        span.first = std::min(span.first, at->first);
        span.end = std::max(span.end, at->end);
        at = spans.erase(at);
    }
    spans.insert(at, span);
}

// The record's text: "FIRST-LAST" per span, joined by ','.
std::string spans_text(const std::vector<address_span>& spans)
{
    std::string text;
    for (const address_span& span : spans) {
        if (!text.empty())
            text += ',';
        text += format_string("%012llX-%012llX", static_cast<unsigned long long>(span.first),
                              static_cast<unsigned long long>(span.end - 1));
    }
    return text;
}

// A hexadecimal number that fills the whole text.
bool parse_hex(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

// The record the settings store keeps; a span that does not read is traced
// and left out, the others stay.
std::vector<address_span> stored_spans()
{
    const std::string text =
        platform::settings_read_string(bd_addresses_given_section, bd_addresses_given_key, "");
    std::vector<address_span> spans;
    for (const std::string& part : split_tokens(",", text)) {
        const std::size_t dash = part.find('-');
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (dash == std::string::npos || !parse_hex(part.substr(0, dash), first) ||
            !parse_hex(part.substr(dash + 1), last) || last < first || last == ~std::uint64_t{0}) {
            get_trace_printer()("[ERROR] the record of the Bluetooth addresses given holds \"%s\": left out",
                                part.c_str());
            continue;
        }
        merge_span(spans, address_span{first, last + 1});
    }
    return spans;
}

// The addresses given since the program started joined with the store's record.
std::vector<address_span> all_spans_given()
{
    std::vector<address_span> spans = stored_spans();
    for (const address_span& span : addresses_given)
        merge_span(spans, span);
    return spans;
}

// A new address handed out: it joins the record, in memory and in the
// settings store, before the DUT gets it. The store's record is read again
// and joined first, so the spans of the program's earlier runs stay; a
// write that fails is traced, and the spans stay in memory for this run's
// APPLYs and the next write. The all-ones address (no counter) is no
// address and is not noted.
void note_address_given(std::uint64_t address)
{
    if (address == ~std::uint64_t{0})
        return;
    merge_span(addresses_given, address_span{address, address + 1});
    const int error = platform::settings_write_string(bd_addresses_given_section, bd_addresses_given_key,
                                                      spans_text(all_spans_given()));
    if (error != 0)
        get_trace_printer()("[ERROR] cannot save the record of the Bluetooth addresses given to %s: %s",
                            platform::settings_store_file().string().c_str(),
                            platform::system_error_text(error).c_str());
}

std::uint64_t take(int kind, const std::string& key)
{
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
    if (kind == serial_kind_bd_address) {
        // The counter first: a kill between the two writes leaves an
        // address that no DUT got out of the record, never one a DUT got.
        record_address_taken(number + 1);
        note_address_given(number);
    }
    return number;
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
    case serial_op_take:
        value = read_counter(SI64_SERIAL_NUM);
        dc_set_size64(SI64_SERIAL_NUM, value + 1);
        return;
    default:
        return;
    }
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
            dc_set_size64(*key, value);
            serial_pool[kind].clear();
            break;
        case serial_op_get:
            value = read_counter(*key);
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
    return all_spans_given();
}

// Called only by the tests' reset (store_reset.h): the pools and the
// addresses given since the program started, as at program start (the
// store's record stays).
void clear_serial_pools_for_tests()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    serial_pool.clear();
    addresses_given.clear();
}

}  // namespace zvbttool::benchrun
