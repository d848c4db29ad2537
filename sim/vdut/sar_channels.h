#pragma once
// The chip's SAR converter read by channel (vendor 0xFC35 with one channel
// byte): each command converts the next code of the channel's programmed
// series (the last code repeats once the series is used up; 0 before any)
// and answers status, code high byte, code low byte. Codes with bit 15 set
// are answered as they are, the form a host must refuse. Plain data inside
// chip_state, guarded by the controller's lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace zvsim::vdut {

class controller;

class sar_channels {
public:
    // Appends codes to a channel's series.
    void program(std::uint8_t channel, const std::vector<std::uint16_t>& codes);
    // The next code of a channel (counted as one conversion).
    std::uint16_t convert(std::uint8_t channel);
    // Conversions made on a channel so far.
    std::size_t conversions(std::uint8_t channel) const;

private:
    struct channel_state {
        std::deque<std::uint16_t> pending;
        std::uint16_t last = 0;
        std::size_t count = 0;
    };
    std::map<std::uint8_t, channel_state> channels;
};

// Registers the SAR command (0xFC35).
void install_sar_command(controller& c);

}  // namespace zvsim::vdut
