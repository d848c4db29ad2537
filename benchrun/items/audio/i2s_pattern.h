#pragma once
// The I2S pattern items' measurement: the DUT's firmware checks one I2S path
// with a test pattern and answers on its pin P31, which the test board reads
// (control bit 25). The station opens the pattern with a vendor command,
// supplies the pattern's stimulus (none, MFB high from the board, or the
// 1 kHz tone through the sound card), polls P31 and closes the pattern.
// Two models (the tone-generator keys) run the pattern on their own tone
// generator with the DUT link closed while P31 is polled; the type makes no
// difference for them.
//
// All run on the site's tester thread; the sound card is the site's while the
// audio block holds it. Results carry item 0.

#include <cstdint>

#include "benchrun/core/step_result.h"

namespace zvbttool::benchrun {

class audio_type;

// The pattern types (also the audio-path mode of the set-up).
enum pattern_type : int {
    pattern_dt0 = 0,       // no stimulus
    pattern_dr0 = 1,       // MFB driven high by the board
    pattern_mic = 2,       // the tone on the card's output
    pattern_line_in = 3,   // the tone on the card's output
    pattern_normal = 4,    // refused
};

// What a pattern type needs while P31 is polled.
enum class pattern_stimulus { none, mfb_high, tone, refused };
struct pattern_row {
    int type;
    const char* name;
    pattern_stimulus stimulus;
    std::uint32_t item;   // 0: no item
};
inline constexpr pattern_row pattern_rows[] = {
    {pattern_dt0, "DT0", pattern_stimulus::none, 7460},
    {pattern_dr0, "DR0", pattern_stimulus::mfb_high, 7466},
    {pattern_mic, "MIC", pattern_stimulus::tone, 7462},
    {pattern_line_in, "LINE-IN", pattern_stimulus::tone, 7464},
    {pattern_normal, "normal", pattern_stimulus::refused, 0},
};

// The devices whose pattern runs on their tone generator.
inline constexpr std::uint32_t tone_generator_keys[] = {0x05D08A19, 0x06508A06};
bool is_tone_generator_key(std::uint32_t device_key);

// The reads of P31 the items make, 50 ms apart.
inline constexpr std::uint32_t pattern_poll_count = 10;

// The whole cycle: P31 read low first, the pattern opened with its stimulus
// while P31 is polled, then closed. p31 is the last level read (set true
// when opening fails).
errline_type gen_tone_measure(audio_type& group, bool& p31, std::uint32_t polls, int type);
// Opens or closes one pattern; true when the command was accepted and the type's step succeeded.
[[nodiscard]] bool switch_test_pattern(audio_type& group, std::uint32_t polls, bool& p31, bool open, int type);
// Up to polls reads 50 ms apart until P31 reads high; false only when a read fails.
[[nodiscard]] bool wait_p31_high(audio_type& group, bool& p31, std::uint32_t polls);
// The mono tone played while wait_p31_high polls; false also when the tone cannot be read or played.
[[nodiscard]] bool play_tone_and_poll(audio_type& group, bool& p31, std::uint32_t polls);

}  // namespace zvbttool::benchrun
