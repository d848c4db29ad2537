#pragma once
// The simulated chip's audio loopback: every audio-loopback command it
// accepted (vendor 0xFC69: mode, codec, data), in arrival order, so a test can
// hold a hook's sequence against the chip. Plain data inside chip_state,
// guarded by the controller's lock.

#include <cstdint>
#include <vector>

#include "zvbttool/base/strings.h"

namespace zvsim::vdut {

struct chip_state;

struct audio_command {
    std::uint8_t mode = 0;
    std::uint8_t codec = 0;
    std::uint8_t data = 0;
    friend bool operator==(const audio_command&, const audio_command&) = default;
};

struct audio_log {
    std::vector<audio_command> commands;
};

// Called by the audio-loopback handler for a command it accepted (three parameter bytes).
void note_audio_command(chip_state& s, const zvbttool::byte_vector& parameters);

}  // namespace zvsim::vdut
