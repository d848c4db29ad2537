// Item 1460 of the power-management group: the DUT's system supply (board
// channel 2) under normal load and under heavy load, which the board puts on
// it by holding the DUT's MFB input high (control bit 30); both voltages
// must lie in the window, the heavy one not above the normal one, and the
// drop between them within its limit.

#include <cstdint>

#include "benchrun/items/item_codes.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::benchrun {

namespace {

// The two "146040" keys are two columns.
constexpr column_row loading_columns[] = {
    {kind_integer, "146000:ITEM NO"},
    {kind_real, "146010:LIMIT_MAX(V)"},
    {kind_real, "146018:RES_HEAVY(V)"},
    {kind_real, "146015:RES_NORMAL(V)"},
    {kind_real, "146020:LIMIT_MIN(V)"},
    {kind_integer, "146040:LIMIT_REGULATION(mV)"},
    {kind_integer, "146040:RES_REGULATION(mV)"},
    {kind_integer, "146099:TIME"},
    {kind_end, ""},
};

// Passed to SetVoltageMode before the first reading; the channel is not switched again between the
// two loads.
constexpr int syspwr_channel = 2;
constexpr int readings_per_load = 5;
constexpr std::uint32_t load_settle_ms = 1000;
constexpr int code_reading = 99;
constexpr int no_failure = -1;

// Cuts the fraction off instead of rounding, so 3.3009 V becomes 3300 mV. Limits and means go
// through the same cut, and the verdict therefore compares whole millivolts.
int millivolts(double volts) { return static_cast<int>(volts * 1000.0); }

}  // namespace

// Works in three stages: open_test_item with the parameter reader, the measurement sequence, then
// the verdict. The result columns are written before the verdict, so a failed run still reports
// what it measured.
errline_type pmu_type::item_syspwr_loading_verify(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    double limit_max = 0.0;
    double limit_min = 0.0;
    std::uint32_t limit_regulation = 0;
    // Fills the limits the verdict uses, through captured references. The parses are chained with
    // &&, so one failure returns false before a limit column is written.
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0;
        std::uint32_t algorithm = 0;
        if (!(read_volts(in, "LIMIT_MAX", limit_max, 1000.0) && read_volts(in, "LIMIT_MIN", limit_min, 1000.0) &&
              in.decimal("LIMIT_REGULATION", limit_regulation) && in.decimal("RETRY", retry) &&
              in.decimal("ALGORITHM", algorithm)))
            return false;
        set_result_value("146010:LIMIT_MAX(V)", format_string("%.4f", limit_max));
        set_result_value("146020:LIMIT_MIN(V)", format_string("%.4f", limit_min));
        set_result_value("146040:LIMIT_REGULATION(mV)", format_string("%u", static_cast<unsigned>(limit_regulation)));
        return true;
    };
    // A result from open_test_item ends the item here, before the board is touched.
    if (auto early =
            open_test_item(*this, item_spec{"item_syspwr_loading_verify", loading_columns}, item, incoming, read))
        return *early;

    // Taken after the parameters are read, so TIME covers the settle waits and readings; a
    // complete run includes two waits of 1000 ms.
    const std::uint32_t started = platform::time_get_time();
    double normal = 0.0;
    double heavy = 0.0;
    bool have_normal = false;
    bool have_heavy = false;
    // Assigns the mean after five good readings; a failed one leaves the caller's variable as it
    // was.
    const auto mean_of_five = [&](double& mean) {
        double sum = 0.0;
        for (int i = 0; i < readings_per_load; ++i) {
            double volts = 0.0;
            if (!board->GetVoltage(volts))
                return false;
            sum += volts;
        }
        mean = sum / readings_per_load;
        return true;
    };
    // Returns the code of the first step that fails and skips the rest. The have_ flags tell the
    // code below which means exist at that point.
    const auto measure = [&]() -> int {
        if (!board->SetVoltageMode(syspwr_channel) || !board->SetControlBit30(false))
            return code_board_step;
        // The load has just been set; reading without this wait would sample the supply while it
        // still moves.
        platform::sleep_ms(load_settle_ms);
        if (!mean_of_five(normal))
            return code_reading;
        have_normal = true;
        if (!board->SetControlBit30(true))
            return code_board_step;
        platform::sleep_ms(load_settle_ms);
        if (!mean_of_five(heavy))
            return code_reading;
        // Set before bit 30 is released: if the release fails, both voltages and the drop are
        // still reported, but the failure code keeps the item from passing.
        have_heavy = true;
        if (!board->SetControlBit30(false))
            return code_board_step;
        return no_failure;
    };
    const int failure = measure();
    const auto elapsed = static_cast<int>(platform::time_get_time() - started);
    set_result_value("146099:TIME", format_string("%d", elapsed));
    // A mean that was not reached is reported as 0.0000.
    set_result_value("146018:RES_HEAVY(V)", format_string("%.4f", have_heavy ? heavy : 0.0));
    set_result_value("146015:RES_NORMAL(V)", format_string("%.4f", have_normal ? normal : 0.0));
    output_msg(format_string("'normal loading:%.4f' ", have_normal ? normal : 0.0) +
               format_string("'heavy loading:%.4f' ", have_heavy ? heavy : 0.0) +
               format_string("'time:%d msec'", elapsed));
    if (have_normal && have_heavy) {
        const std::int64_t heavy_mv = millivolts(heavy);
        const std::int64_t normal_mv = millivolts(normal);
        const std::int64_t max_mv = millivolts(limit_max);
        const std::int64_t min_mv = millivolts(limit_min);
        // For 3.3012 V normal and 3.2508 V heavy this is 3301 - 3250 = 51 mV, which passes a limit
        // of 60 and fails one of 50.
        const std::int64_t regulation = normal_mv - heavy_mv;
        set_result_value("146040:RES_REGULATION(mV)", format_string("%lld", static_cast<long long>(regulation)));
        const bool inside = min_mv <= heavy_mv && heavy_mv <= max_mv && min_mv <= normal_mv && normal_mv <= max_mv;
        // The order of the two voltages needs its own test: with heavy above normal the drop is
        // negative and would pass any limit.
        if (failure == no_failure && inside && heavy_mv <= normal_mv &&
            regulation <= static_cast<std::int64_t>(limit_regulation))
            return errline_type();
    }
    // Code 0 marks a complete measurement that was rejected; otherwise the code names the kind of
    // step that failed.
    return errline_type(item, failure == no_failure ? 0 : failure, "");
}

}  // namespace zvbttool::benchrun
