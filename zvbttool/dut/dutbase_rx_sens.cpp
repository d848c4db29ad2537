// The packet-error computation that closes the receive-sensitivity test.

#include "zvbttool/dut/dutbase.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

bool dutbase_type::Rx_Sens_Gu_Calculate(int /*ideal_total*/, unsigned /*previous_total*/,
                                        unsigned /*previous_failed*/, double* /*per*/)
{
    get_trace_printer()("Rx_Sens_Gu_Calculate: not implemented");
    return false;
}

}  // namespace zvbttool::zvbtdev
