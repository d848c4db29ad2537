/*
 * Refuses each open with a last-error text and answers both CW readings with zero and false, so a
 * caller must go by the return value, not the number.
 */
#include "benchrun/instruments/lpiq_tester.h"

namespace zvbttool::zvbtdev {

handle<LPIQtester> make_lpiq_tester() { return handle<LPIQtester>(new LPIQtester); }

bool LPIQtester::open(const instrument_cfg_type& cfg)
{
    (void)cfg;
    set_last_error("the IQflex measurement library is not available");
    return false;
}

bool LPIQtester::GetFrequency(const rf_param_map& params, float& offset)
{
    (void)params;
    offset = 0.0f;
    return false;
}

bool LPIQtester::GetPower(const rf_param_map& params, float& power)
{
    (void)params;
    power = 0.0f;
    return false;
}

}  // namespace zvbttool::zvbtdev
