#pragma once
// What the chip-family path items share (the kw6301 audio-path items and the
// kw6304 I2S items): their columns are numbered within the item (05 a limit,
// 10 PEAK, 15 a limit, 20 HMRET, 25 NPEAHZ; +25 for the second channel; 99
// TIME), one tone pass measured into a fresh record with its dumps saved, the
// MFB line, and the peak-only message piece.

#include <cstddef>
#include <cstdint>
#include <string>

#include "benchrun/core/result_columns.h"
#include "benchrun/items/audio/audio_buffers.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::benchrun {

class element_type;

// Column numbers of channel 0 (channel 1 adds channel_step).
inline constexpr int column_power_limit = 5;
inline constexpr int column_peak = 10;
inline constexpr int column_delta_limit = 15;
inline constexpr int column_hmret = 20;
inline constexpr int column_npeahz = 25;
inline constexpr int channel_step = 25;
inline constexpr int column_time = 99;

// The key of the table's column with the number ("714010:MIC1_PEAK" for 10);
// nullptr when the table has none.
const char* column_key(const column_row* table, int number);
// The key of the table's column whose name (after the colon) is name; nullptr when none.
const char* column_named(const column_row* table, const char* name);

// A fresh record measured with play_and_record_tone, its dumps saved when it succeeded.
[[nodiscard]] bool measure_tone_pass(audio_buffers& record, bool stereo, bool left);

// Drives MFB (control bit 30 of the board); false when the board refuses or there is none.
[[nodiscard]] bool drive_mfb(element_type& group, bool high);
inline constexpr const char* mfb_low_failure = "[ERROR] set MFB to low";
inline constexpr const char* mfb_high_failure = "[ERROR] set MFB to high";

// "'[<label>] Peak:%.2f(%.2f)' " ("'Peak:..." without a label).
std::string peak_segment(const char* label, double peak, double limit);

// The DUT's path hooks as the member tables name them.
using plain_hook = bool (zvbtdev::dutbase_type::*)();
using side_hook = bool (zvbtdev::dutbase_type::*)(bool);
using delay_hook = bool (zvbtdev::dutbase_type::*)(int);

// How a member calls its per-channel set hook.
enum class set_call {
    none,          // no set hook
    left_flag,     // the channel's left flag
    left_true,     // true, on its one channel
    no_argument,   // a hook without an argument
};
// True for set_call::none.
[[nodiscard]] bool call_set_hook(zvbtdev::dutbase_type& dut, set_call how, side_hook side, plain_hook plain,
                                 bool left);
// The side a channel measures: left on the first of two; on one channel left
// only where the set hook is called with true.
inline bool channel_left(int channels, int index, set_call how)
{
    return channels == 2 ? index == 0 : how == set_call::left_true;
}

// A set hook's failure text: two channels (channel index, left flag), one
// channel (left flag). A tone failure's: two channels (channel index, 1, left
// flag), one channel (0, left flag).
std::string set_failure_text(const char* form, int channels, int index, bool left);
std::string tone_failure_text(const char* form, int channels, int index, bool left);

// The row of item in a member table (the first row for an item not in it).
template <class Row, std::size_t N>
constexpr std::size_t member_row(const Row (&table)[N], std::uint32_t item)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].item == item)
            return i;
    return 0;
}
// Whether two tables keep the same items on the same rows.
template <class A, class B, std::size_t N>
constexpr bool same_items(const A (&a)[N], const B (&b)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (a[i].item != b[i].item)
            return false;
    return true;
}

// Calls a path's finish hook: with the wait where it takes one.
[[nodiscard]] inline bool call_finish_hook(zvbtdev::dutbase_type& dut, plain_hook plain, delay_hook with_wait,
                                           std::uint64_t wait_ms)
{
    return with_wait != nullptr ? (dut.*with_wait)(static_cast<int>(wait_ms)) : (dut.*plain)();
}

// A failed check: the limit strictly above the figure (an equal figure, and
// one that cannot be compared, pass).
inline bool below_limit(double figure, double limit) { return limit > figure; }

}  // namespace zvbttool::benchrun
