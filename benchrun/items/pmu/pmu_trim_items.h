#pragma once
// The tester-registered PMU trim items (1025, 1030, 1050, 1100, 1150, 1200,
// 1250, 1300) and the frame every tester-registered PMU item follows: title,
// columns, parameters, the incoming result, up to RETRY + 1 tries timed
// together, result columns and message, verdict. The trims themselves are
// the algorithms of items/calibration on the tester's calibration context.

#include <cstdint>
#include <functional>
#include <string>

#include "benchrun/core/tester.h"
#include "benchrun/items/calibration/battery_sar.h"
#include "benchrun/items/item_params.h"
#include "benchrun/items/tester_item_frame.h"

namespace zvbttool::benchrun {

// The PMU items' frame is the tester items' frame.
using pmu_item_frame = tester_item_frame;
inline errline_type run_pmu_item(tester& owner, std::uint32_t item, const std::string& text,
                                 const errline_type& incoming, pmu_item_frame& frame)
{
    return run_tester_item(owner, item, text, incoming, frame);
}

// A voltage limit: a number that is finite and whose scaled value (x 1000 or
// x 10000) fits 32 bits; anything else is malformed.
bool read_volts(item_params& params, const char* key, double& out, double scale);

// An unsigned decimal under the first key, or the second when the first is
// absent or malformed (the paired limits of the SAR items).
bool read_either(const zvparser& values, const char* first, const char* second, std::uint32_t& out);

// The limits of the battery SAR items (1500, 1520): the windows of the
// values at the high and low target, the readings, and the optional slope
// window and spread.
struct sar_item_limits {
    std::uint32_t min_hv = 0;
    std::uint32_t max_hv = 0;
    std::uint32_t min_lv = 0;
    std::uint32_t max_lv = 0;
    std::uint32_t readings = 0;   // AVETIMES
    std::uint32_t slope_max = 215;
    std::uint32_t slope_min = 183;
    std::uint32_t spread = 10;    // SARDELTA
};
using column_setter = std::function<void(const std::string& key, const std::string& value)>;
// Reads MIN42 or MINHV, MAX42 or MAXHV, MIN30 or MINLV, MAX30 or MAXLV,
// AVETIMES, RETRY, ALGORITHM and the optional SLOPEMAX, SLOPEMIN, SARDELTA
// (a missing or malformed one keeps its default); once all required ones
// are read, writes the limit columns of the item.
bool read_sar_item_limits(item_params& params, std::uint32_t item, const column_setter& set, std::uint32_t& retry,
                          sar_item_limits& limits);
// The result columns and message of a SAR item, and its verdict: a failed
// calibration with its code, a value outside its window 0, a slope outside
// its window 51 (the slope cut toward zero to a whole number, both bounds
// included; a negative or non-finite slope is outside).
errline_type report_sar_item(std::uint32_t item, const column_setter& set,
                             const std::function<void(const std::string&)>& post, const sar_item_limits& limits,
                             const battery_sar_outputs& out, bool succeeded, int failure_code, int elapsed_ms);

// The code of a failed trim from the last error code.
int absolute_rule(int code);
int mapped_rule(int code);

// The PMU mode of an item's trim (1025 PMU_1V8, 1200 LDO_1V8, 1300 LDO_3V3,
// 1030 BOOST_2V8), 6 for any other item.
int pmu_item_trim_mode(std::uint32_t item);

errline_type trim_pmu_output(tester& owner, std::uint32_t item, const std::string& text,
                             const errline_type& incoming);
errline_type trim_pmu_ldo(tester& owner, std::uint32_t item, const errline_type& incoming);
void declare_buck_kw6105_columns(tester& owner, std::uint32_t item, std::uint32_t algorithm);

}  // namespace zvbttool::benchrun
