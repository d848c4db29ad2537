#pragma once
// The sound card's levels: the playback and recording masters and the
// recording path's automatic gain control, set through the sound seam's mixer
// so that every audio measurement is taken with the same analogue gains.
// A user makes a controller on its own thread, opens it on the card's name,
// sets the levels and drops it; it keeps nothing between uses.
//
// One semantics, the endpoint one: VOL_SPEAKER is the playback master,
// VOL_WAVEIN the capture master; VOL_WAVEOUT and VOL_MIC have no control of
// their own and are accepted without effect. Every operation reports failure
// by returning false (nothing throws); the reasons go to the trace sink.

#include <cstdint>
#include <memory>
#include <string>

#include "zvbttool/platform/sound.h"

namespace zvbttool::benchrun {

enum volume_selector : std::uint32_t { VOL_SPEAKER = 0, VOL_WAVEOUT = 1, VOL_MIC = 2, VOL_WAVEIN = 3 };

// The mixer semantics the controller follows: the per-endpoint masters (a
// wave-out and a microphone level do not exist on their own).
inline constexpr bool volume_endpoint_semantics = true;

// The level handed to the mixer for a percentage: level / 100 in single
// precision (100 gives 1.0; above 100 the mixer refuses it).
[[nodiscard]] double volume_scalar(std::uint32_t level);

class VolumeControl {
public:
    VolumeControl() = default;
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    // Binds to the card whose playback and recording device names both contain
    // card_name (case-sensitive); false for an empty name, a card missing in
    // either direction, or a mixer that does not open. A failed open leaves
    // the controller unopened.
    [[nodiscard]] bool open(const std::wstring& card_name);
    // Sets one selector's level in percent; false when not opened or refused.
    [[nodiscard]] bool set_volume(std::uint32_t level, std::uint32_t selector);
    // Switches the recording path's automatic gain control off; false when not
    // opened or the card has no such switch.
    [[nodiscard]] bool disable_agc();

    bool is_opened() const { return opened; }

private:
    std::unique_ptr<platform::sound_mixer> mixer;
    bool opened = false;
};

}  // namespace zvbttool::benchrun
