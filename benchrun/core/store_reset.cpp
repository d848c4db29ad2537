/*
 * Puts the process-wide station state back for tests, by calling the reset of each owner in turn.
 */
#include "benchrun/core/store_reset.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/save_log.h"
#include "benchrun/core/station_hold.h"

namespace zvbttool::benchrun {

// Defined beside the state they reset; declared only here.
void forget_datacenter_defaults_for_tests();
// No header is shared, so a parameter changed at the definition shows only when linking.
void clear_serial_pools_for_tests();
void forget_own_values_for_tests();

void reset_station_store_for_tests()
{
    datacenter::instance()->release_all();
    forget_datacenter_defaults_for_tests();
    clear_serial_pools_for_tests();
    forget_own_values_for_tests();
    log_site_turn().reset();
    the_station_hold().reset();
}

}  // namespace zvbttool::benchrun
