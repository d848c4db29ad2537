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

    // The kw6102 firmware's form: one 3-bit trim field in XMemory 0xA503
    // bits 0-2 for PWM and PFM, a lower field a higher output (types 1 and 9
    // lower it, status 1 at 0; types 2 and 10 raise it, status 2 at 7); the
    // finish 0 stores the field in bits 0-2 of the PWM item's byte, 0x40 in
    // bits 4-6 of the PFM item's byte (EEPROM addresses; -1 none).
    bool kw6102_field = false;
    std::int32_t kw6102_pwm_eeprom = -1;
    std::int32_t kw6102_pfm_eeprom = -1;
};

// Registers the PMU write (0xFC55), read (0xFC56) and output trim (0xFC36) commands.
void install_pmu_commands(controller& c);

}  // namespace zvsim::vdut
