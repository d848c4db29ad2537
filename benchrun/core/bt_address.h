#pragma once
// The Bluetooth addresses that sites in range mode hold between the address
// check (before power-on) and the address write (near the end of the run):
// one process-wide count, so that sites testing at once do not run past the
// end of the range, and one lock under which the sites write one at a time.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zvbttool::benchrun {

// The address source whose addresses are counted: the station's range.
inline constexpr std::uint32_t bt_address_range_mode = 0;

// Addresses in use: 0 at program start, changed only atomically.
std::atomic<std::int32_t>& bt_addresses_in_use();
// Held for the whole of each address write step, and by the check while it
// reads the range's next address and raises the count.
std::mutex& bt_address_mutex();
// Mode 0 (range): gives one address back and traces the new count; any
// other mode: nothing.
void release_bt_address(std::uint32_t mode);

}  // namespace zvbttool::benchrun
