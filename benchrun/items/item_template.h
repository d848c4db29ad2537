#pragma once
// The shape every test item has, as one function: the trace line with the
// item's name and number, its column table (constant, built once) declared in
// the tester's registry on every call, the item number recorded in column 00
// before anything else, a failed incoming result returned unchanged, then the
// item's own work; the elapsed milliseconds go to the table's column 99 when
// it has one.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/function.hpp>

#include "benchrun/core/result_columns.h"
#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class tester;
class element_type;

struct item_spec {
    const char* name;              // "item_sys_init": the trace shows "item_sys_init(10)"
    const column_row* columns;     // ends with {kind_end, ""}; the first row is column 00 "ITEM NO"
    bool whole_title = false;      // the name is the whole title: no "(item)" after it
};

// The first three parts of the shape: trace, columns, item number.
void begin_item(tester& owner, const item_spec& spec, std::uint32_t item);

// The opening of a group's item that reads its parameters between its
// columns and the incoming result: begin_item, then read_params; a failed
// incoming result comes back unchanged, parameters not read give 98 with an
// empty text, and nullopt lets the item go on. A group without an owner
// tester answers as for an unregistered item.
std::optional<errline_type> open_test_item(element_type& group, const item_spec& spec, std::uint32_t item,
                                           const errline_type& incoming, const boost::function<bool()>& read_params);

// The whole shape around work, which runs only for a passing incoming result.
errline_type run_test_item(tester& owner, const item_spec& spec, std::uint32_t item, const errline_type& incoming,
                           const boost::function<errline_type()>& work);

}  // namespace zvbttool::benchrun
