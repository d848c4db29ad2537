#include "sim/vdut/pmu_model.h"

#include "sim/vdut/controller.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {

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
        ctl.chip().pmu_registers[cmd.parameters[0]] = value;
        note_register_write(ctl.chip(), write_space::pmu, cmd.parameters[0], value);
        return byte_vector{0x00};
    });
}

}  // namespace zvsim::vdut
