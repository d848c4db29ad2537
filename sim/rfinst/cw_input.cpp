/*
 * Reduces the carriers at an input to one reading and formats a reading as reply text. The
 * collision count and beat index belong to the caller, so successive readings of the same
 * colliding carriers step through their offsets.
 */
#include "sim/rfinst/cw_input.h"

#include <cmath>
#include <cstdio>

namespace zvsim::rfinst {

std::optional<cw_carrier> hear_carriers(const std::vector<cw_carrier>& carriers, int& collisions, std::size_t& beat)
{
    if (carriers.empty())
        return std::nullopt;
    if (carriers.size() == 1)
        return carriers[0];
    ++collisions;
    // The beat of the carriers: each reading catches another one's offset.
    beat = (beat + 1) % carriers.size();
    // Powers add in milliwatts, not in dBm: two carriers at 0 dBm make 2 mW, which reads as 3.01
    // dBm.
    double milliwatts = 0.0;
    for (const cw_carrier& c : carriers)
        milliwatts += std::pow(10.0, c.power_dbm / 10.0);
    return cw_carrier{10.0 * std::log10(milliwatts), carriers[beat].offset_hz};
}

std::string reading_text(const std::optional<cw_carrier>& heard, bool offset, const std::string& no_signal)
{
    if (!heard)
        return no_signal;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", offset ? heard->offset_hz : heard->power_dbm);
    return text;
}

}  // namespace zvsim::rfinst
