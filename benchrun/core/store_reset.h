#pragma once
// For tests only: the station's store back to its state at program start.
// The program itself never clears the datacenter.

namespace zvbttool::benchrun {

// Empties the datacenter (values and subscriptions), forgets that the
// defaults were put, empties the serial-number pools and clears the sites'
// log turn and the station's hold (closing, log alarm).
void reset_station_store_for_tests();

}  // namespace zvbttool::benchrun
