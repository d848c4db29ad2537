#pragma once
// The item groups' base (tester::element_type): a group holds the site's
// devices and its own map from item number to item function; the tester's
// registry forwards each of the group's script items to its run_item.
//
// A group belongs to one tester and runs only on that tester's site thread.

#include <cstdint>
#include <map>
#include <string>

#include <boost/function.hpp>

#include "benchrun/core/step_result.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/instruments/instrument_base.h"
#include "zvbttool/base/refcount.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::benchrun {

class tester;

// The step signature: (item number, parameter text, incoming result) -> result.
using step_function = boost::function<errline_type(std::uint32_t, const std::string&, const errline_type&)>;
using step_map = std::map<std::uint32_t, step_function>;

// The six groups' ids.
enum group_id : int {
    group_system = 0,
    group_pmu = 2,
    group_rf = 3,
    group_audio = 4,
    group_mt8852 = 5,
    group_n4010 = 6,
};

class element_type : public refcount {
public:
    element_type(int group, tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                 handle<zvbtdev::test_board_type> board);
    ~element_type() override = default;

    // Binds the group's items; runs once, in the group's factory.
    virtual void register_items() {}
    // The base form: the function bound to the item (an item the map lacks
    // answers "NOT register test item").
    virtual errline_type run_item(std::uint32_t item, const std::string& params, const errline_type& incoming);
    // True when the DUT and the test board are both set.
    virtual bool has_handles() const;

    // One output line (kind 11) through the owner tester; nothing without one.
    void output_msg(const std::string& text);
    // A value in the owner tester's result record; nothing without one.
    void set_result_value(const std::string& key, const std::string& value);

    tester* owner;   // not counted: the tester outlives its groups
    int group;
    int site;
    step_map items;
    handle<zvbtdev::dutbase_type> dut;
    handle<zvbtdev::test_board_type> board;

protected:
    // Shared variant A (and, through a group's own has_handles, variant B):
    // "instrument point" without the devices, else the bound function.
    errline_type run_shared(std::uint32_t item, const std::string& params, const errline_type& incoming);
};

// The answers every group gives.
errline_type instrument_point_failure(std::uint32_t item);
errline_type unregistered_item_failure();

}  // namespace zvbttool::benchrun
