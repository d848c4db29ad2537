/*
 * Applies a fixed path-loss correction to the instrument over one GPIB link. The caller opens the
 * driver with a GPIB configuration, and a failed open closes the link again; setting the loss then
 * takes two commands in a fixed order.
 */
#include "benchrun/instruments/agi_4010.h"

#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {
constexpr double lowest_loss_db = -50.0;
constexpr double highest_loss_db = 40.0;
}  // namespace

handle<agi_4010> make_agi_4010() { return handle<agi_4010>(new agi_4010); }

bool agi_4010::open(const instrument_cfg_type& cfg)
{
    if (cfg.kind != instrument_cfg_type::kind_gpib)
        return false;
    if (!link.open(cfg.gpib_board, cfg.gpib_primary, cfg.gpib_secondary)) {
        if (link.is_open())
            (void)link.close();   // no listener: the failure is the open's
        return false;
    }
    return true;
}

bool agi_4010::close() { return link.close(); }

bool agi_4010::GetFrequency(const rf_param_map& params, float& offset)
{
    (void)params;
    offset = 0.0f;
    return false;
}

bool agi_4010::GetPower(const rf_param_map& params, float& power)
{
    (void)params;
    power = 0.0f;
    return false;
}

bool agi_4010::enable_cable_loss(double loss_db)
{
    const auto trace = get_trace_printer();
    // Written as a negated in-range test so that NaN, which fails both comparisons, is refused
    // too; -50 and 40 themselves pass.
    if (!(loss_db >= lowest_loss_db && loss_db <= highest_loss_db)) {
        trace("[ERROR]The Cableloss out of range -50 ~ +40");
        return false;
    }
    if (!link.write_verified(gpib_link::command_timeout_ms, "SENSe:CORRection:LOSS 1")) {
        trace("[ERROR] Enable Cable loss Fail");
        return false;
    }
    // Three decimals go out, so 1.5 is sent as 1.500. When this write fails, the enabling command
    // has already gone through.
    if (!link.write_verified(gpib_link::command_timeout_ms, "SENSe:CORRection:LOSS:FIXed %0.3f", loss_db)) {
        trace("[ERROR] Set Cable loss Fail");
        return false;
    }
    return true;
}

}  // namespace zvbttool::zvbtdev
