#pragma once
// The simulated chip's PMU serial interface: vendor 0xFC55 writes and 0xFC56
// reads a register with an 8-bit number and a 16-bit value (kept in
// chip_state::pmu_registers; a register never written reads 0). A read
// answers the value high byte first. A register listed in wide_reads answers
// a third byte behind its value, as an interface that returns three bytes
// does, so the host's length checks can be exercised. Plain data inside
// chip_state, guarded by the controller's lock.

#include <cstdint>
#include <set>

namespace zvsim::vdut {

class controller;

struct output_trim {
    int index = 8;
    int low = 0;
    int high = 15;
};

struct pmu_model {
    std::set<std::uint8_t> wide_reads;   // registers whose reads answer three bytes
    std::uint8_t wide_read_extra = 0x00; // the third byte
    std::set<std::uint8_t> unkept;       // registers whose writes do not take

    output_trim pwm;
    output_trim pfm;
    std::int32_t trim_eeprom_address = -1;
};

// Registers the PMU write (0xFC55), read (0xFC56) and output trim (0xFC36) commands.
void install_pmu_commands(controller& c);

}  // namespace zvsim::vdut
