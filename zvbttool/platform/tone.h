#pragma once
// The alarm tone (the design's Beep): a tone of a frequency and a duration on
// the default sound output, blocking until it has played. Where no sound
// output opens the call returns its error and plays nothing; the caller
// decides whether to mention it. Tests install a recorder instead.

#include <cstdint>
#include <functional>

namespace zvbttool::platform {

// Plays one tone; 0 when it played, else a negative error code.
using tone_player = std::function<int(std::uint32_t frequency_hz, std::uint32_t duration_ms)>;

// Plays through the installed player (the ALSA one unless a test installed another).
[[nodiscard]] int play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms);

// A square wave on ALSA's "default" output, mono 16-bit at 48 kHz. Without
// ALSA in the build it returns -ENODEV.
[[nodiscard]] int alsa_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms);

// The text of an error code play_tone returned.
const char* tone_error_text(int code);

// Installs another player (an empty one restores ALSA); returns the previous.
// Process-wide, thread-safe.
tone_player set_tone_player(tone_player player);

}  // namespace zvbttool::platform
