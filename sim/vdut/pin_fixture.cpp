/*
 * Works out the level word the GPIO command answers from the chip's current registers. XMemory
 * settings first choose the pad behind every GPIO bit, then the output registers and the USB test
 * byte become masks of driven and high pads, and last each bit is settled against faults, wires,
 * pulls and external levels. Nothing is cached between calls, so a register write shows in the
 * next word. The rest mirrors the board's lines into a PMU register and a status byte, and answers
 * the CP check.
 */
#include "sim/vdut/pin_fixture.h"

#include "sim/vdut/controller.h"

namespace zvsim::vdut {

namespace {

struct route {
    std::uint32_t gpio_bit;   // one-bit mask of the low word
    std::uint64_t pad;        // the signal it carries
};

// The routes the XMemory settings make (at most two at once).
std::vector<route> current_routes(const chip_state& s)
{
    const auto& x = s.xmem;
    std::vector<route> routes;
    const bool common = x[0xA4B2] == 0x01 && x[0xA4B0] == 0x80;
    // The limit of 6 keeps the index within SI2 to SI8: a byte of 3 gives signal_pad(5), bit 37 of
    // the pad mask. A larger byte makes no route, and bit 12 keeps its own pad.
    if (common && x[0xA4B1] == 0x11 && x[0xA4B3] == 0x00 && x[0xA4E3] <= 6)
        routes.push_back({0x1000, signal_pad(2 + x[0xA4E3])});
    if (common && x[0xA4B1] == 0x0C && x[0xA4B3] == 0xE1 && x[0xBF96] == 0x00) {
        routes.push_back({0x100, signal_pad(0)});
        routes.push_back({0x200, signal_pad(1)});
    }
    return routes;
}

std::uint64_t pad_of_bit(const std::vector<route>& routes, int bit)
{
    for (const route& r : routes)
        if (r.gpio_bit == (std::uint32_t{1} << bit))
            return r.pad;
    return gpio_pad(bit);
}

// Both masks hold 64-bit pads, not GPIO bits. A pad set in driven but not in high is driven low.
struct drive {
    std::uint64_t driven = 0;
    std::uint64_t high = 0;
};

drive chip_drive(const chip_state& s, const std::vector<route>& routes)
{
    drive d;
    for (int bit = 0; bit < 32; ++bit) {
        if (((s.gpio_output_enable >> bit) & 1u) == 0)
            continue;
        // An output bit that is routed drives its signal here, so its own GPIO pad stays undriven.
        const std::uint64_t pad = pad_of_bit(routes, bit);
        d.driven |= pad;
        if ((s.gpio_output_high >> bit) & 1u)
            d.high |= pad;
    }
    // The USB pins' test states drive both pads (over the GPIO drive).
    const std::uint8_t usb = s.xmem[usb_control_address];
    const std::uint64_t usb_pads = std::uint64_t{s.pins.usb_dp} | s.pins.usb_dm;
    if (usb == usb_drive_high || usb == usb_drive_low) {
        d.driven |= usb_pads;
        d.high = usb == usb_drive_high ? (d.high | usb_pads) : (d.high & ~usb_pads);
    }
    return d;
}

// Whether a GPIO bit floating with the pull control on reads high (pulled up).
bool pulled(const chip_state& s, int bit, bool& high)
{
    const auto& x = s.xmem;
    if (x[pull_control_address] != 0x01 || bit > 23)
        return false;
    // Bytes 0x01, 0x00, 0x02 make the mask 0x010002: bits 16 and 1 read low, the other bits up to
    // 23 high. The level is written only when the result is true, so the caller's value survives a
    // false.
    const std::uint32_t down = (std::uint32_t{x[pull_control_address + 1]} << 16) |
                               (std::uint32_t{x[pull_control_address + 2]} << 8) | x[pull_control_address + 3];
    high = ((down >> bit) & 1u) == 0;
    return true;
}

}  // namespace

std::uint32_t fixture_levels(const chip_state& s)
{
    const pin_fixture& f = s.pins;
    const std::vector<route> routes = current_routes(s);
    const drive d = chip_drive(s, routes);
    std::uint32_t word = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint64_t pad = pad_of_bit(routes, bit);
        bool high = false;
        // The order is the priority: a stuck pad beats the chip's drive, which beats wires, pulls
        // and external levels. A pad listed as stuck both ways reads high.
        if (f.stuck_high & pad) {
            high = true;
        } else if (f.stuck_low & pad) {
            high = false;
        } else if (d.driven & pad) {
            high = (d.high & pad) != 0;
        } else {
            bool reached = false;
            for (const auto& [a, b] : f.wires) {
                if ((f.open & (a | b)) != 0)
                    continue;
                // A wire that does not touch this pad yields 0, which matches no driven pad and is
                // skipped below. Only the chip's own drive on the far pad counts, so a level
                // travels over one wire, not a chain.
                const std::uint64_t other = a == pad ? b : (b == pad ? a : 0);
                if ((d.driven & other) == 0)
                    continue;
                reached = true;
                // When several driven pads reach this one, a single high among them wins.
                high = high || (d.high & other) != 0;
            }
            if (!reached && !pulled(s, bit, high))
                high = pad >> 32 ? ((std::uint64_t{f.signal_external} << 32) & pad) != 0
                                 : ((s.gpio_external >> bit) & 1u) != 0;
        }
        if (high)
            word |= std::uint32_t{1} << bit;
    }
    return word;
}

void follow_board_lines(chip_state& s, bool powered, bool adapter_on, bool bit30, bool bit30_rose)
{
    std::uint16_t& indicators = s.pmu_registers[indicator_register];
    // Both indicators are cleared first and set again from the present levels, so they follow the
    // lines, while the status byte below keeps a press after bit 30 has fallen.
    indicators = static_cast<std::uint16_t>(indicators & ~(adapter_indicator_bit | mfb_indicator_bit));
    if (!powered) {
        s.xmem[mfb_status_address] = static_cast<std::uint8_t>(s.xmem[mfb_status_address] & ~s.pins.mfb_bits);
        return;
    }
    if (adapter_on)
        indicators |= adapter_indicator_bit;
    if (bit30 && s.pins.mfb_bits != 0)
        indicators |= mfb_indicator_bit;
    if (bit30_rose)
        s.xmem[mfb_status_address] |= s.pins.mfb_bits;
}

void install_pin_commands(controller& c)
{
    c.set_handler(0xFC61, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        if (!cmd.parameters.empty())
            return byte_vector{hci_status_invalid_parameters};
        // The parameters are empty at this point, so the entry only records that the command was
        // accepted.
        ctl.chip().station_commands[0xFC61] = cmd.parameters;
        return byte_vector{ctl.chip().pins.cp_status};
    });
}

}  // namespace zvsim::vdut
