#pragma once
// The tester's step registry, the top of the station's engine: it binds a
// tester's item groups and steps and makes the testers the views run. The
// tester (core) knows none of it; this floor knows every item group and step.

#include <cstdint>
#include <vector>

#include <boost/function.hpp>

#include "benchrun/core/tester.h"

namespace zvbttool::benchrun {

// Changes a tester's bound steps before its run is prepared (tests and
// benchmarks).
using registry_hook = boost::function<void(tester&, step_map&)>;

// Makes the tester, binds its steps, prepares the run and starts the site
// thread; the handle comes back whatever init found (its failures reach the
// view as notifications).
handle<tester> create_tester(int site, const site_run_config& config, site_instruments instruments);
// The same with a hook that changes the bound steps before init (tests).
handle<tester> create_tester_for_tests(int site, const site_run_config& config, site_instruments instruments,
                                       const registry_hook& hook);

// Makes the tester's six item groups and binds every registry row's step to
// it (create_tester does; a test that makes a tester itself calls it).
void register_items(tester& owner);

// The registry's table (key, step name and whether the row binds a step) in binding order.
struct registry_entry {
    std::uint32_t key;
    const char* step;
    bool built;
};
std::vector<registry_entry> registry_table();

}  // namespace zvbttool::benchrun
