/*
 * Turns SAR read commands into converter codes, with state kept per channel and created on first
 * use. The convert method prefers a queued code, then the channel's law, then the previous code.
 * The command handler picks the channel, calls convert and sends the result high byte first.
 */
#include "sim/vdut/sar_channels.h"

#include <algorithm>
#include <cmath>

#include "sim/vdut/controller.h"

namespace zvsim::vdut {

void sar_channels::program(std::uint8_t channel, const std::vector<std::uint16_t>& codes)
{
    channel_state& s = channels[channel];
    s.pending.insert(s.pending.end(), codes.begin(), codes.end());
}

void sar_channels::set_law(std::uint8_t channel, const sar_law& law) { channels[channel].law = law; }

void sar_channels::set_input(std::uint8_t channel, double volts) { channels[channel].input = volts; }

void sar_channels::seed(std::uint64_t value) { noise_source.seed(value); }

std::uint16_t sar_channels::convert(std::uint8_t channel)
{
    channel_state& s = channels[channel];
    if (!s.pending.empty()) {
        s.last = s.pending.front();
        s.pending.pop_front();
    } else if (s.law) {
        // For example, 1000 counts per volt, 3 V, divider 4 and offset 10 give 760.
        double counts = s.law->counts_per_volt * s.input / s.law->divider + s.law->offset;
        // The distribution needs a sigma above zero. Channels share one generator, so the order of
        // noisy conversions decides which noise each gets.
        if (s.law->noise > 0.0)
            counts += std::normal_distribution<double>(0.0, s.law->noise)(noise_source);
        const double code = std::round(counts);
        // Clamped before the cast, since converting an out-of-range double is undefined; -3
        // becomes 0.
        s.last = static_cast<std::uint16_t>(std::clamp(code, 0.0, 65535.0));
    }
    // A repeated code counts as a conversion too.
    ++s.count;
    return s.last;
}

std::size_t sar_channels::conversions(std::uint8_t channel) const
{
    const auto found = channels.find(channel);
    return found == channels.end() ? 0 : found->second.count;
}

void install_sar_command(controller& c)
{
    c.set_handler(0xFC35, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        // By channel (one byte) or the embedded-flash chips' form 10 01 70 01,
        // read as channel 0x70.
        static const byte_vector eflash_form{0x10, 0x01, 0x70, 0x01};
        std::uint8_t channel = 0;
        if (cmd.parameters.size() == 1)
            channel = cmd.parameters[0];
        else if (cmd.parameters == eflash_form)
            channel = eflash_form[2];
        else
            return byte_vector{hci_status_invalid_parameters};
        const std::uint16_t code = ctl.chip().sar.convert(channel);
        return byte_vector{0x00, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
    });
}

}  // namespace zvsim::vdut
