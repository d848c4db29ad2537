/*
 * Gives items the calibration functions to call: a set installed by pointer when there is one,
 * else the built-in set.
 */
#include "benchrun/items/rf/rf_trim_routines.h"

#include <atomic>

#include "benchrun/items/calibration/ber_test.h"
#include "benchrun/items/calibration/crystal_trim.h"
#include "benchrun/items/calibration/tx_power_trim.h"

namespace zvbttool::benchrun {

namespace {

// Not owned here: an installed set must outlive its use. Null selects calibration_algorithms.
std::atomic<const rf_trim_routines*> installed{nullptr};

}  // namespace

const rf_trim_routines& calibration_algorithms()
{
    // The initialisers are positional, so their order must follow the members of rf_trim_routines.
    static const rf_trim_routines algorithms{
        &frequency_trim,       &frequency_trim_kw6103, &frequency_calibration, &frequency_calibration_two_point,
        &gu_measure_channels,  &tx_power_trim,         &tx_power_rssi_search,  &_TxPowerVerify,
        &_GT_TxPowerVerify,    &ber_test,
    };
    return algorithms;
}

const rf_trim_routines& trim_routines()
{
    const rf_trim_routines* routines = installed.load(std::memory_order_acquire);
    return routines != nullptr ? *routines : calibration_algorithms();
}

const rf_trim_routines* set_trim_routines(const rf_trim_routines* routines)
{
    return installed.exchange(routines, std::memory_order_acq_rel);
}

}  // namespace zvbttool::benchrun
