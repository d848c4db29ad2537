/*
 * Puts the common opening and closing around an item's own work. Both entry functions go through
 * begin_item, so an item skipped for a failed incoming result still has its columns declared. They
 * differ in who runs the work: open_test_item reads the parameters and hands control back to the
 * item, while run_test_item calls the work itself and records how long it took.
 */
#include "benchrun/items/item_template.h"

#include <cstring>

#include "benchrun/core/element_type.h"
#include "benchrun/core/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The row of column 99 ("%04d99:TIME"), nullptr when the table has none.
const column_row* time_column(const column_row* table)
{
    // The length test keeps key[4] and key[5] inside the string; "007099:TIME" matches on its
    // fifth and sixth characters.
    for (const column_row* row = table; row->kind != kind_end; ++row)
        if (std::strlen(row->key) > 6 && row->key[4] == '9' && row->key[5] == '9')
            return row;
    return nullptr;
}

}  // namespace

void begin_item(tester& owner, const item_spec& spec, std::uint32_t item)
{
    if (spec.whole_title)
        get_trace_printer()("[site%d][INFO] %s", owner.site, spec.name);
    else
        get_trace_printer()("[site%d][INFO] %s(%d)", owner.site, spec.name, static_cast<int>(item));
    owner.declare_result_columns(spec.columns);
    if (spec.columns->kind != kind_end)
        owner.set_result_value(spec.columns->key, format_string("%d", static_cast<int>(item)));
}

std::optional<errline_type> open_test_item(element_type& group, const item_spec& spec, std::uint32_t item,
                                           const errline_type& incoming, const boost::function<bool()>& read_params)
{
    if (group.owner == nullptr)
        return unregistered_item_failure();
    begin_item(*group.owner, spec, item);
    // Runs even when the incoming result has failed, so whatever read_params records is kept; that
    // failure then outranks unreadable parameters.
    const bool read = read_params();
    if (incoming.failed)
        return incoming;
    if (!read)
        return errline_type(item, step_code::bad_input, std::string());
    return std::nullopt;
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
