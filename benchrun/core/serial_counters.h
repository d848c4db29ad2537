#pragma once
// The station's number counters: the log serial number, and the device-name
// serials, accessory serials and Bluetooth addresses handed to DUTs.
//
// Each counter is a 64-bit datacenter value. The device-name, accessory and
// address kinds keep a pool of the numbers handed out in the current
// configuration: a number given to a DUT that then fails is released to the
// pool and handed to the next DUT before the counter moves on; a passed DUT's
// number is committed (leaves the pool). Taking a new address also writes
// the next address, the remaining count and the record of the addresses
// given to the settings store at once, so a restart continues the range and
// never gives an address again.
//
// Locks: access_serial_num and make_serial_number each hold a mutex of their
// own for their whole call; the datacenter's mutex and the settings store's
// lock are taken inside them, never the other way round. A set, commit or
// release of addresses then wakes the address checks that wait
// (bt_address.h), after its own mutex is given back: the caller must not
// hold bt_address_mutex.

#include <cstdint>
#include <vector>

namespace zvbttool::benchrun {

// The kinds of make_serial_number.
enum serial_kind : int {
    serial_kind_device_name = 1,   // SI64_DEVICE_NAME_SN
    serial_kind_accessory = 2,     // SI64_SPP_ACC_SN
    serial_kind_bd_address = 3,    // SI64_BTADDR_CURRENT_ADDR
};

// The operations of make_serial_number (0 to 2 also of access_serial_num).
enum serial_op : int {
    serial_op_set = 0,
    serial_op_get = 1,
    serial_op_take = 2,
    serial_op_commit = 3,
    serial_op_release = 4,
};

// The log serial number (SI64_SERIAL_NUM): 0 stores value; 1 reads it (all
// ones when absent); 2 reads it and stores it plus one (modulo 2^64). Any
// other op does nothing.
void access_serial_num(int op, std::uint64_t& value);

// Kind 1 to 3 (any other kind does nothing): 0 stores value as the counter
// and empties the kind's pool; 1 reads the counter (all ones when absent);
// 2 takes the first free pooled number, else the counter's number (the
// counter moves on); 3 removes value from the pool; 4 frees it for the next take.
void make_serial_number(int kind, int op, std::uint64_t& value);

// A kind's pool: numbers given back by failed DUTs and not handed out again
// (free), and numbers held by runs that have not ended (in use).
struct serial_pool_counts {
    std::uint32_t free = 0;
    std::uint32_t in_use = 0;
};
[[nodiscard]] serial_pool_counts serial_pool_count(int kind);

// Addresses first..end-1, consecutive.
struct address_span {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    friend bool operator==(const address_span&, const address_span&) = default;
};

// The Bluetooth addresses this station ever handed out (each new number a
// take moved the counter past; a number taken again from the pool was among
// them already): the record kept in the settings store's section
// bd_addresses_given_section, merged with those given since the program
// started, as ascending spans that neither overlap nor touch. An APPLY
// refuses a new range that overlaps them. A store without the record (one
// saved before it was kept) gives none; the record is no sealed setting, so
// it never makes the settings' load refuse.
[[nodiscard]] std::vector<address_span> bd_addresses_given();

// Where the store keeps the record: one key whose value lists the spans as
// "FIRST-LAST" (12 upper-case hex digits each, both given) joined by ','.
inline constexpr const char* bd_addresses_given_section = "BtAddressesGiven";
inline constexpr const char* bd_addresses_given_key = "Spans";

}  // namespace zvbttool::benchrun
