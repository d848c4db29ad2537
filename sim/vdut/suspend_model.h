#pragma once
// The simulated chip's suspend: with PMU register 0x11 at 0x0100, register
// 0x05 at 0x0006 and XMemory 0xBFA2 at 0x01, writing 0x11 to XMemory 0xBFA3
// puts the chip to sleep (the write itself is still answered). A sleeping
// chip answers no command (they are still logged). A press of its MFB line
// (wake_by_mfb, which the test board's control bit 30 drives) wakes it, and
// it answers again once settle_ms have passed on its clock. Power going off
// and on (power_on_reset) ends a suspend.
//
// The clock is the library's tick seam unless a test installs its own (for
// example the sum of the host's recorded pauses, so the settle time passes
// in virtual time). Fault: wakes = false, a chip that stays asleep. Plain
// data inside chip_state, guarded by the controller's lock.

#include <cstdint>
#include <functional>

namespace zvsim::vdut {

class controller;
struct chip_state;

struct suspend_state {
    bool asleep = false;
    bool woken = false;                      // MFB pressed since it fell asleep
    std::uint64_t answers_from = 0;          // clock value from which it answers again
    std::uint32_t settle_ms = 100;
    bool wakes = true;
    std::uint32_t suspends = 0;              // times it fell asleep
    std::function<std::uint64_t()> clock;    // milliseconds; empty: the tick seam
};

// True while the chip must not answer.
bool suspended(chip_state& s);
// The MFB line rose: a sleeping chip starts waking.
void wake_by_mfb(chip_state& s);
// The chip lost its power and got it back: awake.
void power_on_reset(chip_state& s);

// Wraps the XMemory write handler so that the suspend write takes effect.
void install_suspend_model(controller& c);

}  // namespace zvsim::vdut
