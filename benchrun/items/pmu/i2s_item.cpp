// Item 1505: a placeholder step of the power-management group. It checks its
// two parameters, records the time between two tick readings (normally 0) as
// its result and its time, and passes; it drives no device.

#include "benchrun/items/item_params.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row i2s_columns[] = {
    {kind_integer, "150500:ITEM NO"},
    {kind_integer, "150520:RESULT"},
    {kind_integer, "150599:TIME"},
    {kind_end, ""},
};

}  // namespace

errline_type pmu_type::item_i2s(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0;
        std::uint32_t algorithm = 0;
        return in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm);
    };
    if (auto early = open_test_item(*this, item_spec{"item_i2s", i2s_columns}, item, incoming, read))
        return *early;
    const std::uint32_t first = platform::time_get_time();
    const auto elapsed = static_cast<int>(platform::time_get_time() - first);
    set_result_value("150520:RESULT", format_string("%.4f", static_cast<double>(elapsed)));
    set_result_value("150599:TIME", format_string("%d", elapsed));
    output_msg(format_string("'time:%d msec'", elapsed));
    return incoming;
}

}  // namespace zvbttool::benchrun
