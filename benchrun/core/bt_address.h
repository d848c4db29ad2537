#pragma once
// The Bluetooth addresses that sites in range mode hold between the address
// check (before power-on) and the address write (near the end of the run):
// one process-wide count, so that sites testing at once do not run past the
// end of the range, and one lock under which the sites write one at a time.
//
// An address check that finds every address left held by runs that have not
// ended (counted here, or taken and not yet committed in the counter's pool)
// waits on bt_address_changed with bt_address_mutex until one of them gives
// its address back or none can any more. Whoever changes what it waits for
// wakes it: the count given back (release_bt_address), the pool's set,
// commit and release (serial_counters.h), and a stopped tester.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zvbttool::benchrun {

// The Bluetooth address modes, where a DUT's address comes from: the values
// of SIZE_BTADDR_TYPE (4 is none). Only the range's addresses are counted.
inline constexpr std::uint32_t address_mode_range = 0;          // RANGE: the station's range
inline constexpr std::uint32_t address_mode_file = 1;           // an address file (not supported)
inline constexpr std::uint32_t address_mode_bar_code = 2;       // BAR-CODE: the operator's address
inline constexpr std::uint32_t address_mode_no_write = 3;       // NO WRITE: the DUT keeps its own
inline constexpr std::uint32_t address_mode_fixed = 5;          // FIX ADDR: one address for every DUT
inline constexpr std::uint32_t address_mode_from_tag = 6;       // FROM TAG: the NFC tag's address
inline constexpr std::uint32_t address_mode_from_handler = 7;   // FROM HANDLER: the handler's bar code

// Addresses in use: 0 at program start, changed only atomically and only
// under bt_address_mutex.
std::atomic<std::int32_t>& bt_addresses_in_use();
// Held for the whole of each address write step, and by the check while it
// reads the range's next address and raises the count.
std::mutex& bt_address_mutex();
// What a waiting address check waits on (with bt_address_mutex).
std::condition_variable& bt_address_changed();
// Address checks waiting now (tests watch it).
std::atomic<int>& bt_address_waiters();
// address_mode_range: gives one address back, traces the new count and wakes the
// waiting checks; any other mode: nothing. The caller holds bt_address_mutex.
void release_bt_address(std::uint32_t mode);
// Wakes the waiting checks so each looks again (at the range, the pool and
// its stop flag). Takes bt_address_mutex: never call it holding that mutex.
void wake_bt_address_waiters();

}  // namespace zvbttool::benchrun
