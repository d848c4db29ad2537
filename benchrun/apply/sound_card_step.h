#pragma once
// Apply step 800's tables: the sound cards the station supports, in order of
// preference, and the levels every apply sets on the chosen card.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

// Names as the card's devices carry them (a device's name contains one).
inline constexpr const char* supported_sound_card_names[] = {
    "C-Media USB Headphone Set",
    "USB PnP Sound Device",
};

// The supported names in preference order.
std::vector<std::wstring> supported_sound_cards();

// The 1 kHz test tone the audio items play: 2 s at 44,100 Hz, full scale.
inline constexpr double test_tone_hz = 1000.0;
inline constexpr double test_tone_rate = 44100.0;
inline constexpr int test_tone_amplitude = 32767;
inline constexpr std::size_t test_tone_samples = 88200;

}  // namespace zvbttool::benchrun
