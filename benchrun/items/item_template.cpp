#include "benchrun/items/item_template.h"

#include <cstring>

#include "benchrun/core/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The row of column 99 ("%04d99:TIME"), nullptr when the table has none.
const column_row* time_column(const column_row* table)
{
    for (const column_row* row = table; row->kind != kind_end; ++row)
        if (std::strlen(row->key) > 6 && row->key[4] == '9' && row->key[5] == '9')
            return row;
    return nullptr;
}

}  // namespace

void begin_item(tester& owner, const item_spec& spec, std::uint32_t item)
{
    get_trace_printer()("[site%d][INFO] %s(%d)", owner.site, spec.name, static_cast<int>(item));
    owner.declare_result_columns(spec.columns);
    if (spec.columns->kind != kind_end)
        owner.set_result_value(spec.columns->key, format_string("%d", static_cast<int>(item)));
}

errline_type run_test_item(tester& owner, const item_spec& spec, std::uint32_t item, const errline_type& incoming,
                           const boost::function<errline_type()>& work)
{
    begin_item(owner, spec, item);
    if (incoming.failed)
        return incoming;
    const std::uint32_t started = platform::time_get_time();
    errline_type result = work();
    if (const column_row* time = time_column(spec.columns))
        owner.set_result_value(time->key, format_string("%d", static_cast<int>(platform::time_get_time() - started)));
    return result;
}

}  // namespace zvbttool::benchrun
