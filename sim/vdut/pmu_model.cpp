/*
 * Answers three vendor commands over the register map, XMemory and EEPROM held in the chip state.
 * Register reads and writes share the map, and each kept write is also logged in the list the RF
 * model holds. The output trim moves either an index between limits or, in the kw6102 form, a
 * 3-bit field in XMemory, and a finish type copies the result to EEPROM.
 */
#include "sim/vdut/pmu_model.h"

#include "sim/vdut/controller.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

namespace {
constexpr std::size_t pfm_mode_byte = 0xA4E7;
constexpr std::uint8_t pfm_mode_bit = 0x02;
constexpr std::size_t kw6102_field_byte = 0xA503;

// Stores the field into bits at shift of the byte at address (none: -1 or outside).
void store_field(chip_state& s, std::int32_t address, int shift, std::uint8_t field)
{
    if (address < 0 || static_cast<std::size_t>(address) >= s.eeprom.size())
        return;
    std::uint8_t& byte = s.eeprom[static_cast<std::size_t>(address)];
    // Only the three bits at shift change: field 2 at shift 4 turns 0xFF into 0xAF.
    byte = static_cast<std::uint8_t>((byte & ~(0x07 << shift)) | (field << shift));
}

// The kw6102 form of the output trim (pmu_model::kw6102_field).
byte_vector kw6102_step(chip_state& s, std::uint8_t type)
{
    std::uint8_t& held = s.xmem[kw6102_field_byte];
    const auto field = static_cast<std::uint8_t>(held & 0x07);
    switch (type) {
    case 1:
    case 9:
        // The limit is tested before the step because a field of 0 less 1, or 7 plus 1, would
        // spill into the upper five bits, which belong to other settings and are kept.
        if (field == 0)
            return byte_vector{0x01};
        held = static_cast<std::uint8_t>((held & 0xF8) | (field - 1));
        return byte_vector{0x00};
    case 2:
    case 10:
        if (field == 7)
            return byte_vector{0x02};
        held = static_cast<std::uint8_t>((held & 0xF8) | (field + 1));
        return byte_vector{0x00};
    case 0:
        store_field(s, s.pmu.kw6102_pwm_eeprom, 0, field);
        return byte_vector{0x00};
    case 0x40:
        store_field(s, s.pmu.kw6102_pfm_eeprom, 4, field);
        return byte_vector{0x00};
    // Types 3 and 19 end here too: they are accepted, but their value does not reach the field.
    default:
        return byte_vector{0x00};
    }
}
}  // namespace

void install_pmu_commands(controller& c)
{
    // Read: register (1); answers the value (2, high first), a wide register a third byte.
    c.set_handler(0xFC56, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters.size() != 1)
            return byte_vector{hci_status_invalid_parameters};
        const chip_state& s = ctl.chip();
        const std::uint8_t reg = cmd.parameters[0];
        const auto found = s.pmu_registers.find(reg);
        byte_vector r{0x00};
        // The lookup uses find, so reading an unwritten register answers 0 without adding an entry
        // to the map.
        zvbttool::put_be16(r, found == s.pmu_registers.end() ? 0 : found->second);
        if (s.pmu.wide_reads.contains(reg))
            r.push_back(s.pmu.wide_read_extra);
        return r;
    });
    // Write: register (1), value (2, high first).
    c.set_handler(0xFC55, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        if (cmd.parameters.size() != 3)
            return byte_vector{hci_status_invalid_parameters};
        const std::uint16_t value = zvbttool::be16(cmd.parameters, 1);
        // The host sees success, yet the value is neither stored nor logged; a later read still
        // gives the old one.
        if (ctl.chip().pmu.unkept.contains(cmd.parameters[0]))
            return byte_vector{0x00};
        ctl.chip().pmu_registers[cmd.parameters[0]] = value;
        note_register_write(ctl.chip(), write_space::pmu, cmd.parameters[0], value);
        return byte_vector{0x00};
    });
    // Output trim: type; types 3 and 19 carry a value.
    c.set_handler(0xFC36, [](controller& ctl, const hci_command& cmd) -> std::optional<byte_vector> {
        const byte_vector& p = cmd.parameters;
        // The empty test must stay first, since the expected length depends on p[0].
        if (p.empty() || p.size() != ((p[0] == 3 || p[0] == 19) ? 2u : 1u))
            return byte_vector{hci_status_invalid_parameters};
        chip_state& s = ctl.chip();
        // The last well-formed command is kept even when the step below is refused at a limit.
        s.output_power_cal = p;
        const std::uint8_t type = p[0];
        const bool pfm = type == 9 || type == 10 || type == 0x40;
        output_trim& out = pfm ? s.pmu.pfm : s.pmu.pwm;
        // The mode bit is set before the step, so it stays set when a PFM step then answers a
        // limit status.
        if (pfm && s.xmem.size() > pfm_mode_byte)
            s.xmem[pfm_mode_byte] |= pfm_mode_bit;
        // In this form the index of either trim is left alone; the XMemory field is the only
        // state.
        if (s.pmu.kw6102_field && s.xmem.size() > kw6102_field_byte)
            return kw6102_step(s, type);
        switch (type) {
        case 1:
        case 9:
            // With the default trim of 8 in 0 to 15, seven steps succeed and the eighth answers
            // 0x01 with the index unchanged. Types 1 and 9 count up here but count the kw6102
            // field down.
            if (out.index >= out.high)
                return byte_vector{0x01};
            ++out.index;
            return byte_vector{0x00};
        case 2:
        case 10:
            if (out.index <= out.low)
                return byte_vector{0x02};
            --out.index;
            return byte_vector{0x00};
        case 0:
        case 0x40:
            // PWM and PFM finishes write the same byte, so the later one stands. A negative or too
            // large address skips the store and still answers success.
            if (s.pmu.trim_eeprom_address >= 0 &&
                static_cast<std::size_t>(s.pmu.trim_eeprom_address) < s.eeprom.size())
                s.eeprom[static_cast<std::size_t>(s.pmu.trim_eeprom_address)] = static_cast<std::uint8_t>(out.index);
            return byte_vector{0x00};
        default:
            return byte_vector{0x00};
        }
    });
}

}  // namespace zvsim::vdut
