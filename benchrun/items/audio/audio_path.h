#pragma once
// The audio-path routines of the audio group: the DUT put into a loopback or
// a path configuration before the sound card measures it, and put back after.
// Codec register tables through XMemory, audio-path EEPROM settings changed
// for one boot and restored, the DSP feature settings, the per-model loopback
// start and stop, and the amplifier enable pin. All run on the site's tester
// thread on the group's DUT; results that are errline_type carry item 0.
//
// A failure after a changed setting was written writes the saved setting back
// before it returns (keeping the first failure's code and text); where the
// link is gone that cannot be done, and one trace line names the address and
// the saved bytes.

#include <cstdint>

#include "benchrun/core/step_result.h"
#include "benchrun/items/audio/audio_buffers.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::zvbtdev {
class dutbase_type;
}

namespace zvbttool::benchrun {

class audio_type;

// One codec register write: indirect rows go through the XMemory window
// (0xA4F2 address, 0xA4F3 value, 0xA4F1 <- 0x9D), direct ones to the address.
struct codec_row {
    std::uint32_t address;   // 0xFFFF ends a table
    std::uint8_t value;
    bool indirect;
    std::uint8_t mask;       // applies when it shares a bit with the selector (2 first channel, 1 second)
};

// The amplifier enable pin on: mask 0x10 for the listed ROM ids, else 0x4000.
[[nodiscard]] bool set_amplifier_gpio(zvbtdev::dutbase_type* dut);

// The codec loopback tables for channel selector 2 or 1.
[[nodiscard]] bool line_in_audio_loopback(audio_type& element, std::uint8_t selector);
[[nodiscard]] bool mic_audio_loopback(audio_type& element, std::uint8_t selector);

// Boots the DUT once with its audio-path setting treated (bit 0 of the first
// byte set, bit 3 of the second clear) while its EEPROM keeps the old bytes.
errline_type check_audio_path_issue(audio_type& element);

// The mode table's row for the DUT's key and mode (always successful).
errline_type lookup_audio_path_mode(audio_type& element, std::uint8_t mode, bool& found, std::uint16_t& address,
                                    std::uint8_t& value);
// Saves the setting at address in backup, ORs value into its first byte and
// boots the DUT with it; nothing when not found.
errline_type set_audio_path_mode(audio_type& element, bool found, std::uint16_t address, std::uint8_t value,
                                 byte_vector& backup);
// Writes backup back at address; nothing when not found.
errline_type restore_audio_path_mode(audio_type& element, bool found, std::uint16_t address,
                                     const byte_vector& backup);

// The DSP feature of index 0 to 4 (PURE, EQ, FIR, TXNR, RXNR) in the running
// DUT, its EEPROM keeping the old bytes.
errline_type set_dsp_feature(audio_type& element, int index);

// Starts the DUT's audio loopback for its model.
[[nodiscard]] bool start_dut_audio_loopback(audio_type& element);

// The loopback (started when start_loopback), the tone measured into record,
// and the loopback stopped; last_dut_status tells what failed.
[[nodiscard]] bool loopback_tone_test(audio_type& element, audio_buffers& record, bool start_loopback);

}  // namespace zvbttool::benchrun
