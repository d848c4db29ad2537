/*
 * Looks up the serial port setting for a site's DUT and turns a missing or an empty setting into a
 * traced failure with a text for the caller. On success the failure text is left as the caller
 * passed it.
 */
#include "benchrun/items/dut_port.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

bool read_site_dut_port(int site, const char* where, std::string& port, std::string& failure)
{
    const std::string& key = site == 2 ? STRI_DUT2_COM_PORT : STRI_DUT1_COM_PORT;
    if (!dc_get_string(key, port)) {
        get_trace_printer()("[ERROR site%d] Get DUT COM port error in %s", site, where);
        failure = "Get DUT COM port error";
        return false;
    }
    if (port.empty()) {
        get_trace_printer()("[ERROR site%d] DUT COM port NULL in %s", site, where);
        failure = "DUT COM port NULL";
        return false;
    }
    get_trace_printer()("[INFO site%d] Write flase COM port: %s", site, port.c_str());
    return true;
}

}  // namespace zvbttool::benchrun
