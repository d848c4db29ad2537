#pragma once
// The simulated chip's I2S test pattern and its answer pin P31, which the
// test board reads (control bit 25):
//
// - The pattern opens on 0xFC3F (00, 18, 18) and closes on (02, 18, 18); on
//   the two tone-generator keys it opens on 0xFC39 (01, 20) and closes on
//   (00, 00), and the PLL-disable command 0xFC5A is answered once the host
//   has reopened its link.
// - Its kind: from the audio-path setting the last boot read (the models with
//   an audio-path mode row: bits 7-5 of the setting's first byte, 110 DT0,
//   111 DR0, 010 MIC, 100 LINE-IN, anything else none), else the kind a test
//   set. The tone-generator keys run their own generator: no stimulus needed.
// - While the pattern is open, P31 rises rise_ms after the kind's stimulus is
//   first seen present at a read: none (DT0), MFB high from the board (DR0,
//   PMU register 8's indicator), the tone at the chip's input from the card
//   (MIC, LINE-IN, through tone_at_input). Time is the reading thread's tick.
//   The stimulus going away lowers P31 and starts the time anew.
// - Scripts: P31 high from before the opening (and on), or never high.
//
// Plain data inside chip_state, guarded by the controller's lock; the board
// (double or simulator) reads P31 through read_p31 with that lock held.

#include <cstdint>
#include <functional>
#include <optional>

namespace zvsim::vdut {

struct chip_state;
class controller;

enum class pattern_kind { none, dt0, dr0, mic, line_in };
enum class p31_script { follow_pattern, always_high, never_high };

struct p31_pattern {
    bool installed = false;             // install_p31_pattern ran: the boards read the pin
    bool tone_generator = false;        // the key runs the pattern on its tone generator
    std::uint16_t setting_address = 0;  // the key's audio-path setting (0: no mode row)
    pattern_kind boot_kind = pattern_kind::none;   // from the setting at the last boot
    pattern_kind test_kind = pattern_kind::dt0;    // without a mode row
    p31_script script = p31_script::follow_pattern;
    std::uint32_t rise_ms = 0;
    std::function<bool()> tone_at_input;   // the card plays into the chip (called under the chip's lock)

    bool open = false;
    std::optional<std::uint32_t> stimulus_since;
    std::uint32_t reads = 0;            // P31 reads so far
    std::uint32_t opened = 0;           // patterns opened so far
    std::uint32_t pll_disables = 0;     // 0xFC5A answered
};

// The kind in force: the boot's where the key has a mode row, else the test's.
pattern_kind pattern_kind_in_force(const p31_pattern& p);

// One read of P31 at the reading thread's tick now.
bool read_p31(chip_state& s, std::uint32_t now);

// Installs the pattern's handlers for the chip's device key (over the ones in place).
void install_p31_pattern(controller& c, std::uint32_t device_key);

}  // namespace zvsim::vdut
