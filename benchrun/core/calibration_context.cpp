/*
 * Clears a site's per-run results, folds trim values into bounded sums and swaps its device
 * handles, beside two fixed lookups that share no state with them.
 */
#include "benchrun/core/calibration_context.h"

#include <iterator>
#include <utility>

namespace zvbttool::benchrun {

void calibration_context::reset()
{
    txpower_preread = {};
    device_version = {};
    battery_sar = {};
    ldo1v8_result = {};
}

void calibration_context::update_trim_average(int slot, std::uint32_t value)
{
    // A sum below this, at most 0xFFFFFC16, has room for a value of up to 1001 before 32 bits
    // wrap.
    static constexpr std::uint32_t sum_ceiling = 0xFFFFFC17;
    if (slot < 0 || slot >= static_cast<int>(std::size(trim_averages)))
        return;
    trim_average& average = trim_averages[slot];
    if (average.sum < sum_ceiling) {
        average.sum += value;
        ++average.count;
        return;
    }
    // Halving both keeps sum / count nearly the same while older values lose weight.
    average.sum >>= 1;
    average.count >>= 1;
}

void calibration_context::set_devices(handle<zvbtdev::dutbase_type> dut_handle,
                                      handle<zvbtdev::test_board_type> board_handle, handle<zvbtdev::CRfIn> rf_handle)
{
    dut = std::move(dut_handle);
    board = std::move(board_handle);
    rf_meter = std::move(rf_handle);
}

double pmu_voltage_of_type(int power_type)
{
    // Entry 0 only fills a place, so the type is the index: type 3 gives 2.2.
    static constexpr double volts[] = {0.0, 4.2, 3.0, 2.2, 1.5, 1.1};
    if (power_type < 1 || power_type > 5)
        return 0.0;
    return volts[power_type];
}

bool is_special_device_id(std::uint32_t device_key)
{
    static constexpr std::uint32_t keys[] = {0x01618010, 0x01908010, 0x02108011, 0x02118016, 0x02A0801A};
    for (const std::uint32_t key : keys)
        if (key == device_key)
            return true;
    return false;
}

}  // namespace zvbttool::benchrun
