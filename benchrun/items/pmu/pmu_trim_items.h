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
