/*
 * Models the chip's sleep as a few flags in chip_state that XMemory writes, the MFB line and a
 * power cycle change. No timer runs: a wake only records a time, and the next call of suspended()
 * after it ends the sleep.
 */
#include "sim/vdut/suspend_model.h"

#include "sim/vdut/controller.h"
#include "zvbttool/platform/clock.h"

namespace zvsim::vdut {
namespace {

constexpr std::uint16_t suspend_enable = 0xBFA2;
constexpr std::uint16_t suspend_command = 0xBFA3;
constexpr std::uint8_t suspend_value = 0x11;

std::uint64_t now(const suspend_state& s)
{
    return s.clock ? s.clock() : zvbttool::platform::time_get_time();
}

std::uint16_t pmu(const chip_state& s, std::uint8_t reg)
{
    const auto found = s.pmu_registers.find(reg);
    return found == s.pmu_registers.end() ? 0 : found->second;
}

bool prepared(const chip_state& s)
{
    return pmu(s, 0x11) == 0x0100 && pmu(s, 0x05) == 0x0006 && s.xmem[suspend_enable] == 0x01;
}

}  // namespace

bool suspended(chip_state& s)
{
    suspend_state& z = s.suspend;
    if (!z.asleep)
        return false;
    // With settle_ms 100 and a press at 5000, answers_from is 5100: a query at 5099 still returns
    // true, one at 5100 clears both flags and returns false.
    if (!z.woken || now(z) < z.answers_from)
        return true;
    z.asleep = false;
    z.woken = false;
    return false;
}

void wake_by_mfb(chip_state& s)
{
    suspend_state& z = s.suspend;
    // A second press during the settle time is ignored, so it does not push answers_from further
    // out.
    if (!z.asleep || z.woken || !z.wakes)
        return;
    z.woken = true;
    z.answers_from = now(z) + z.settle_ms;
}

void power_on_reset(chip_state& s)
{
    s.suspend.asleep = false;
    s.suspend.woken = false;
}

void install_suspend_model(controller& c)
{
    after_accepted_xmem_writes(c, [](chip_state& s, std::size_t address, std::size_t count) {
        // A block write counts if it covers the address: 4 bytes from 0xBFA0 reach 0xBFA3, 3 bytes
        // do not.
        if (suspend_command >= address && suspend_command < address + count &&
            s.xmem[suspend_command] == suspend_value && prepared(s)) {
            s.suspend.asleep = true;
            s.suspend.woken = false;
            ++s.suspend.suspends;
        }
    });
}

}  // namespace zvsim::vdut
