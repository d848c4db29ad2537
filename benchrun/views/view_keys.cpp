/*
 * Decides from the site count and the running flags whether the operator-ID dialog or a bar-code
 * line is accepted.
 */
#include "benchrun/views/view_keys.h"

namespace zvbttool::benchrun {

bool operator_id_allowed(bool two_site_view, int site_count, bool site1_running, bool site2_running)
{
    if (!two_site_view) {
        return !site1_running;
    }
    if (site_count == 2) {
        return !site1_running && !site2_running;
    }
    return site_count == 1 && !site1_running;
}

bool two_site_barcode_allowed(bool address_input, int site_count, bool site1_running, bool site2_running)
{
    if (!address_input) {
        return false;
    }
    // One idle site is enough: with two sites, site 2 running and site 1 idle gives true.
    return (site_count == 2 && !site2_running) || (site_count >= 1 && !site1_running);
}

}  // namespace zvbttool::benchrun
