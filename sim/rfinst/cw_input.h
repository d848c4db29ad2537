#pragma once
// The carriers at an RF instrument's input, as the simulated instruments
// (mt885x_model, n4010_model, the IQ tester's VSA) hear them: a source gives
// the carriers present on a frequency; one reading of them is the carrier
// alone, nothing without one, and a collision with two or more (counted):
// the powers add and the offset beats between them from one reading to the
// next.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zvsim::rfinst {

// One carrier at the instrument's RF input.
struct cw_carrier {
    double power_dbm = 0.0;
    double offset_hz = 0.0;
};

// The carriers present on a frequency (Hz).
using cw_source = std::function<std::vector<cw_carrier>(long long frequency_hz)>;

// One reading of the carriers; nullopt with none. beat carries the beat
// from one reading to the next.
std::optional<cw_carrier> hear_carriers(const std::vector<cw_carrier>& carriers, int& collisions, std::size_t& beat);

// A GPIB instrument's reply to the reading: the offset or the power with two
// decimals, no_signal without a carrier.
std::string reading_text(const std::optional<cw_carrier>& heard, bool offset, const std::string& no_signal);

}  // namespace zvsim::rfinst
