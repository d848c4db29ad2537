#pragma once
// The measurement nearly every audio item makes: the stored 1 kHz tone played
// through the sound card into the DUT's audio path, 200 ms of what comes back
// recorded, and the recording reduced to the tone level, the strongest line
// above the tone region and that line's frequency (audio_buffers).
//
// Runs on the site's tester thread while the site holds the sound card; the
// playback runs on its stream's own thread and is stopped before the analysis.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/items/audio/audio_buffers.h"

namespace zvbttool::benchrun {

inline constexpr std::uint32_t tone_settle_ms = 500;         // tone start to recording start
inline constexpr std::uint32_t tone_record_ms = 200;         // asked of the recording stream
inline constexpr std::size_t tone_min_values = 8192;         // fewer give no analysis
inline constexpr std::size_t tone_first_bin = 181;           // about 974.4 Hz
inline constexpr std::size_t tone_last_bin = 191;            // about 1028.2 Hz
inline constexpr std::size_t spur_first_bin = 279;           // about 1501.9 Hz
inline constexpr std::size_t spur_last_bin = 4095;           // the spectrum's last bin
inline constexpr double tone_bin_hz = 5.38330078125;         // 44100 / 8192

// card_name gets SOUNDCARD_NAME; pcm is cleared and gets the mono tone, or the
// stereo tone in the left (left true) or the right positions. True when the
// name is there and not empty and the tone holds at least one byte.
[[nodiscard]] bool get_tone_data(std::string& card_name, bool stereo, bool left, std::vector<std::uint8_t>& pcm);

// Plays the tone (stereo: the stereo tone, left or right), records mono and
// fills record; true when record holds a whole analysis. Any failure, a
// playback that failed while it played among them, gives false.
[[nodiscard]] bool play_and_record_tone(audio_buffers& record, bool stereo, bool left);

// Resets record and fills it from the values a recording gave: their
// spectrum, its figures and the values themselves. False, with record left
// reset, when there are fewer than tone_min_values.
[[nodiscard]] bool analyse_recorded_tone(audio_buffers& record, std::vector<double> values);

// Fills the figures of record from an amplitude spectrum of 4096 bins.
void analyse_tone_spectrum(audio_buffers& record, std::vector<double> spectrum);

}  // namespace zvbttool::benchrun
