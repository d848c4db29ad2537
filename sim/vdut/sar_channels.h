#pragma once
// The chip's SAR converter read by channel (vendor 0xFC35 with one channel
// byte): each command converts the next code of the channel's programmed
// series (the last code repeats once the series is used up; 0 before any),
// or, once the series is used up on a channel with a law, its input volts
// and answers status, code high byte, code low byte. Codes with bit 15 set
// are answered as they are, the form a host must refuse. Plain data inside
// chip_state, guarded by the controller's lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace zvsim::vdut {

class controller;

// A channel's converter law: code = round(counts_per_volt x volts / divider
// + offset + noise), volts being the channel's input and the noise seeded
// Gaussian (sigma in counts; 0: none).
struct sar_law {
    double counts_per_volt = 0.0;
    double offset = 0.0;
    double divider = 1.0;
    double noise = 0.0;
};

class sar_channels {
public:
    // Appends codes to a channel's series.
    void program(std::uint8_t channel, const std::vector<std::uint16_t>& codes);
    // A channel with a law converts its input once its series is used up.
    void set_law(std::uint8_t channel, const sar_law& law);
    // The volts at a channel's input (the fixture sets them from the board's lines).
    void set_input(std::uint8_t channel, double volts);
    // Seeds the laws' noise.
    void seed(std::uint64_t value);
    // The next code of a channel (counted as one conversion).
    std::uint16_t convert(std::uint8_t channel);
    // Conversions made on a channel so far.
    std::size_t conversions(std::uint8_t channel) const;

private:
    struct channel_state {
        std::deque<std::uint16_t> pending;
        std::uint16_t last = 0;
        std::size_t count = 0;
        std::optional<sar_law> law;
        double input = 0.0;
    };
    std::map<std::uint8_t, channel_state> channels;
    std::mt19937_64 noise_source{1};
};

// Registers the SAR command (0xFC35).
void install_sar_command(controller& c);

}  // namespace zvsim::vdut
