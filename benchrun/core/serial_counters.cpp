#include "benchrun/core/serial_counters.h"

#include <list>
#include <map>
#include <string>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "zvbttool/base/strings.h"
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
std::vector<address_span> addresses_given;          // guarded by serial_number_mutex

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

// A new address handed out: it joins the span it follows, else begins one.
// The all-ones address (no counter) is no address and is not noted.
void note_address_given(std::uint64_t address)
{
    if (address == ~std::uint64_t{0})
        return;
    if (!addresses_given.empty() && addresses_given.back().end == address)
        addresses_given.back().end = address + 1;
    else
        addresses_given.push_back(address_span{address, address + 1});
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
        note_address_given(number);
        record_address_taken(number + 1);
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
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    switch (op) {
    case serial_op_set:
        dc_set_size64(*key, value);
        serial_pool[kind].clear();
        return;
    case serial_op_get:
        value = read_counter(*key);
        return;
    case serial_op_take:
        value = take(kind, *key);
        return;
    case serial_op_commit: {
        auto& pool = pool_of(kind);
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            if (it->value == value) {
                pool.erase(it);
                return;
            }
        }
        return;
    }
    case serial_op_release:
        for (auto& entry : pool_of(kind)) {
            if (entry.value == value) {
                entry.in_use = false;
                return;
            }
        }
        return;
    default:
        return;
    }
}

std::vector<address_span> bd_addresses_given()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    return addresses_given;
}

// Called only by the tests' reset (store_reset.h): the pools and the
// addresses given, as at program start.
void clear_serial_pools_for_tests()
{
    boost::lock_guard<boost::mutex> guard(serial_number_mutex);
    serial_pool.clear();
    addresses_given.clear();
}

}  // namespace zvbttool::benchrun
