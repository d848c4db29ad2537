// The image commands of an embedded-flash chip over its SRAM buffer and its
// embedded flash (state in chip_state::images).

#include "sim/vdut/eflash_model.h"

#include <algorithm>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/controller.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

namespace {

constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t invalid = hci_status_invalid_parameters;
constexpr std::uint8_t erase_failed = 0x03;   // hardware failure
// Upper limit of one read or write; the count byte could ask for up to 255, but 129 and above are
// refused.
constexpr std::size_t max_piece = 128;

constexpr std::uint8_t sub_read = 0x01;
constexpr std::uint8_t sub_write = 0x02;
constexpr std::uint8_t sub_erase = 0x03;
constexpr std::uint8_t sub_reboot = 0x04;

using answer = std::optional<byte_vector>;

// Names the sub-command during which serve looks for the fault, so that a planned fault is taken
// out by the request it can affect. The 0 at the end is reached only by a value outside the
// enumeration.
std::uint8_t sub_command_of(image_fault_kind kind)
{
    switch (kind) {
    case image_fault_kind::image_fault_kind_short_read:
    case image_fault_kind::image_fault_kind_wrong_length:
    case image_fault_kind::image_fault_kind_long_read:
        return sub_read;
    case image_fault_kind::image_fault_kind_readback_mismatch:
        return sub_write;
    case image_fault_kind::image_fault_kind_erase_failure:
        return sub_erase;
    }
    return 0;
}

// Packs both parts into one number: area 0xFC73 with erase gives 0xFC7303.
std::uint32_t plan_key(std::uint16_t area, std::uint8_t sub) { return (std::uint32_t{area} << 8) | sub; }

bool has(const std::vector<image_fault>& due, image_fault_kind kind)
{
    return std::any_of(due.begin(), due.end(), [kind](const image_fault& f) { return f.kind == kind; });
}

answer serve(controller& ctl, std::uint16_t area, const hci_command& cmd)
{
    const byte_vector& p = cmd.parameters;
    if (p.empty())
        return byte_vector{invalid};
    image_areas& images = ctl.chip().images;
    const bool is_sram = area == image_opcode_sram;
    std::vector<std::uint8_t>& memory = is_sram ? images.sram : images.eflash;
    // Faults are taken before the lengths are checked, so a malformed request also counts down a
    // skip or uses up a one-shot fault. Keys fill at most 24 bits, so none equals the 0xFFFFFFFF
    // wildcard.
    const std::vector<image_fault> due = take_due_faults(images.faults, plan_key(area, p[0]), 0xFFFFFFFF);

    switch (p[0]) {
    case sub_read: {
        if (p.size() != 4)
            return byte_vector{invalid};
        const std::size_t offset = zvbttool::be16(p, 1);
        const std::size_t n = p[3];
        byte_vector reply{ok, p[1], p[2], p[3]};
        // In the 512-byte SRAM, offset 0x01F0 with n 16 just fits and n 17 is refused. The refusal
        // still echoes the offset and count.
        if (n == 0 || n > max_piece || offset + n > memory.size()) {
            reply[0] = invalid;
            return reply;
        }
        reply.insert(reply.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset),
                     memory.begin() + static_cast<std::ptrdiff_t>(offset + n));
        // n is at least 1 here, so this removes a data byte and never part of the four-byte
        // header.
        if (has(due, image_fault_kind::image_fault_kind_short_read))
            reply.pop_back();
        if (has(due, image_fault_kind::image_fault_kind_long_read))
            reply.push_back(0xA5);
        if (has(due, image_fault_kind::image_fault_kind_wrong_length))
            reply[3] = static_cast<std::uint8_t>(n + 1);
        return reply;
    }
    case sub_write: {
        if (p.size() < 4)
            return byte_vector{invalid};
        const std::size_t offset = zvbttool::be16(p, 1);
        const std::size_t n = p[3];
        if (n == 0 || n > max_piece || p.size() != 4 + n || offset + n > memory.size())
            return byte_vector{invalid};
        byte_vector data(p.begin() + 4, p.end());
        // Inverted before the store, so in erased flash a first byte of 0x0F ends up as 0xF0.
        if (has(due, image_fault_kind::image_fault_kind_readback_mismatch))
            data[0] = static_cast<std::uint8_t>(~data[0]);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t& cell = memory[offset + i];
            // Flash holding 0xF0 and written with 0x3C keeps 0x30; only an erase sets bits again.
            cell = is_sram ? data[i] : static_cast<std::uint8_t>(cell & data[i]);
        }
        return byte_vector{ok};
    }
    case sub_erase:
        if (p.size() != 1)
            return byte_vector{invalid};
        // Leaves before the fill, so neither the memory nor the erase counter changes.
        if (has(due, image_fault_kind::image_fault_kind_erase_failure))
            return byte_vector{erase_failed};
        std::fill(memory.begin(), memory.end(), 0xFF);
        ++(is_sram ? images.sram_erases : images.eflash_erases);
        return byte_vector{ok};
    case sub_reboot:
        if (p.size() != 1 || !is_sram)
            return byte_vector{invalid};
        ++images.sram_reboots;
        return byte_vector{ok};
    default:
        return byte_vector{invalid};
    }
}

}  // namespace

void install_image_commands(controller& c)
{
    // The handler captures area by value because it outlives the loop variable.
    for (const std::uint16_t area : {image_opcode_sram, image_opcode_eflash})
        c.set_handler(area, [area](controller& ctl, const hci_command& cmd) { return serve(ctl, area, cmd); });
}

void inject_image_fault(controller& c, image_fault f)
{
    // Overwrites whatever opcode the caller set; serve matches faults by this key alone.
    f.opcode = plan_key(f.area, sub_command_of(f.kind));
    boost::lock_guard<boost::recursive_mutex> guard(c.mutex());
    c.chip().images.faults.push_back(f);
}

}  // namespace zvsim::vdut
