#pragma once
// The calibration routines the tester's frequency, TX power and receive items call
// (items/calibration), gathered so a test can put recording ones in their
// place and see what an item hands them. By default the real algorithms.

#include <cstdint>
#include <functional>

#include "benchrun/core/tester.h"
#include "benchrun/items/calibration/gu_frequency_calibration.h"
#include "benchrun/items/calibration/radio_common.h"

namespace zvbttool::benchrun {

struct rf_trim_routines {
    std::function<bool(calibration_context&, int tolerance, int frequency, int algorithm, std::uint8_t& trim_value,
                       float& power, float& offset, trim_trace& steps, bool compare, std::uint16_t expected)>
        frequency_trim;
    std::function<bool(calibration_context&, int tolerance, int frequency, int algorithm, std::uint8_t& trim_value,
                       float& power, float& offset, trim_trace& steps)>
        frequency_trim_kw6103;
    std::function<bool(calibration_context&, int tolerance, int frequency, int algorithm, std::uint8_t& trim_value,
                       float& offset, trim_trace& steps)>
        frequency_calibration;
    std::function<bool(calibration_context&, int tolerance, int frequency, int algorithm, bool expect,
                       std::uint16_t expected, std::uint8_t& trim_value, float& offset, trim_trace& steps)>
        frequency_calibration_two_point;
    std::function<bool(calibration_context&, gu_channel_record& record, int mode)> gu_measure_channels;
    std::function<bool(calibration_context&, std::uint8_t level, float max_dbm, float min_dbm, int frequency,
                       int algorithm, std::uint8_t& trim_value, float& power, bool compare, std::uint8_t expected)>
        tx_power_trim;
    std::function<bool(calibration_context&, std::uint8_t level, float max_dbm, float min_dbm, int frequency,
                       bool expect, std::uint8_t expected, std::uint8_t& trim_value, double& rssi)>
        tx_power_rssi_search;
    std::function<bool(calibration_context&, float limit, int frequency, std::uint8_t& trim_value, float& power)>
        tx_power_verify;
    std::function<bool(calibration_context&, float limit, int frequency, std::uint8_t& trim_value, double& rssi)>
        gu_tx_power_verify;
    std::function<bool(calibration_context&, rx_verify_result& record, bool first)> ber_test;
};

// The routines in use.
const rf_trim_routines& trim_routines();
// Puts routines in place (null: the calibration algorithms again) and
// returns the ones before; tests only, with no item running.
const rf_trim_routines* set_trim_routines(const rf_trim_routines* routines);
// The calibration algorithms.
const rf_trim_routines& calibration_algorithms();

}  // namespace zvbttool::benchrun
