// The IC identity check: is the chip on the link the chip the key names?

#include "zvbttool/dut/dutbase.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

bool dutbase_type::check_ic()
{
    get_trace_printer()("check_ic: not implemented");
    return false;
}

}  // namespace zvbttool::zvbtdev
