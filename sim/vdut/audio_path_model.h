#pragma once
// The virtual DUT's audio path: which of its played channels come back to the
// sound card, by its own rules (a peer, not the station's reading of them):
//
// - codec registers written by 0xFC69 (mode 0x08: register, value) or through
//   the XMemory window (0xA4F2 register, 0xA4F3 value, 0xA4F1 <- 0x9D);
//   register 0x20 = 0xF1 runs the codec loopback, register 0x34 picks the
//   channels (0x8A or 0x88 the left, 0x89 the right, else both);
// - 0xFC3F: mode 1, bytes 03 0F 0F, 07 08 00, 3 and 4 with 00 0F, 7 with 08 00
//   and 0 (the DSP path) run both channels, 8 with 08 00 the right one;
//   mode 2 stops; XMemory 0xAE95 <- 0x5D runs both;
// - XMemory 0xAE88 <- 0 and an HCI reset stop everything;
// - the DSP-ready flag at XMemory 0x767D: after EEPROM 0xC5 = 0xDD, a copy
//   into XMemory and a reset, it reads nonzero for dsp_busy_reads reads, then
//   0 (never 0 when dsp_busy_reads is negative);
// - the boot (an HCI reset) reads the two-byte audio-path setting at
//   setting_address (0x1D2, 0x33A or 0x341 by model; 0: none): a setting
//   whose first byte has bit 0 clear or whose second has bit 3 set leaves the
//   path silent until the next boot.
// The route is read from any thread (the sound card's capture) without the
// controller's lock.

#include <atomic>
#include <cstdint>
#include <memory>

namespace zvsim::vdut {

class controller;

struct audio_path_state {
    std::atomic<bool> channel[2] = {false, false};   // left, right come back
    std::atomic<bool> silent_boot{false};            // this boot's setting keeps the path silent
    int dsp_busy_reads = 3;
    std::uint16_t setting_address = 0;
    // Guarded by the controller's lock.
    bool dsp_armed = false;   // 0xC5 = 0xDD copied into XMemory
    int dsp_reads_left = 0;
    bool dsp_booting = false;
    std::uint8_t codec[256] = {};

    bool routed(int c) const
    {
        return !silent_boot.load(std::memory_order_acquire) && channel[c & 1].load(std::memory_order_acquire);
    }
    void route(bool left, bool right)
    {
        channel[0].store(left, std::memory_order_release);
        channel[1].store(right, std::memory_order_release);
    }
};

// Installs the model's handlers on the controller (over the standard ones).
std::shared_ptr<audio_path_state> install_audio_path_model(controller& c);

}  // namespace zvsim::vdut
