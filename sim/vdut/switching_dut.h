#pragma once
// One simulated chip on one pseudo-terminal that runs either its HCI firmware
// or its boot loader, as the chips do: the firmware is a virtual DUT's
// controller, the boot loader a bootloader_core, and the line's runner hands
// each byte the host sends to whichever is running.
//
// Power decides where the chip starts (set_power: a test board's test mode 0
// starts the boot loader, any other mode the firmware); unpowered it answers
// nothing. Each change of power starts the chip afresh: nothing of a packet
// the host sent before (a boot-loader request the firmware took for the
// start of an HCI packet, say) carries over into the next power-on. The
// firmware's vendor command 0xFC37 leaves for the boot loader without an HCI
// answer, and the boot loader starts afresh (its memory reads zero where
// nothing was written since). The return frame 3C 66 75 01 75 01
// 3C 5A (the boot-loader frame of command 0x75 with parameter 01), sent
// between two requests, brings the firmware back, which announces itself
// with a 7-byte Command Complete of opcode 0x0000. The boot loader's faults
// (set_stuck_ram, inject, ...) apply while it runs.
//
// Powered in test mode 3 the chip runs its application mode (app_mode_core)
// instead of HCI, except on the keys 0x05F18A1E and 0x05F18A22 while EEPROM
// byte 0x1B reads 0x0D: that boot still answers HCI. Its sound (the tone
// source the firmware's 0xFC39 (01, 08) also starts) is the chip's, for the
// simulated card (app_sound_source).

#include <cstdint>
#include <memory>
#include <string>

#include "sim/bootloader/bootloader_core.h"
#include "sim/vdut/app_mode_core.h"
#include "sim/vdut/controller.h"
#include "sim/vdut/pty_link.h"

namespace zvsim::vdut {

enum class chip_mode { chip_mode_off, chip_mode_firmware, chip_mode_boot_loader, chip_mode_application };

inline constexpr std::uint16_t vendor_enter_boot_loader = 0xFC37;

class switching_dut {
public:
    // Unpowered until set_power.
    explicit switching_dut(pty_options options = {}, bootloader_config loader = {});
    ~switching_dut();
    switching_dut(const switching_dut&) = delete;
    switching_dut& operator=(const switching_dut&) = delete;

    controller& hci() noexcept;
    bootloader_core& loader() noexcept;
    app_mode_core& app() noexcept;
    const std::shared_ptr<app_sound_state>& sound() const noexcept;
    // The chip's device key (its EEPROM layout, the application boot's exception).
    void set_device_key(std::uint32_t key);
    pty_link& pty() noexcept;
    // The port name a host opens.
    std::wstring port_name() const;

    // Power on into the boot loader (boot) or the firmware, or off.
    void set_power(bool on, bool boot);
    // Power as a test board's mode selects: 0 the boot loader, 3 the
    // application mode, any other the firmware.
    void set_power_in_test_mode(bool on, int test_mode);
    chip_mode mode() const;
    // Times the chip left its firmware for the boot loader through 0xFC37,
    // and came back through the return frame.
    std::size_t boot_switches() const;
    std::size_t firmware_returns() const;
    // The next return frame is swallowed: no answer, the chip stays in its boot loader.
    void swallow_return_frame();

private:
    class runner;
    std::unique_ptr<runner> core;
    std::unique_ptr<pty_link> line;
};

}  // namespace zvsim::vdut
