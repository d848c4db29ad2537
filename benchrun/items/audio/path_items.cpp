/*
 * Looks up result columns, runs a tone measurement into a clean record, calls a DUT's set hook
 * through member pointers and builds the failure and message texts. The lookups return pointers
 * into the caller's table and stop at its kind_end row, so a table without that row would be read
 * past its end. The failure texts pick their argument list by channel count, and the format handed
 * in has to take the same number of integers.
 */
#include "benchrun/items/audio/path_items.h"

#include <cstring>

#include "benchrun/core/element_type.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

const char* column_key(const column_row* table, int number)
{
    const std::string digits = format_string("%02d:", number);
    // For number 10 the digits are "10:", matched at offsets 4 to 6 of "714010:MIC1_PEAK"; the
    // length test keeps the comparison inside the key.
    for (const column_row* row = table; row->kind != kind_end; ++row)
        if (std::strlen(row->key) > 7 && std::strncmp(row->key + 4, digits.c_str(), 3) == 0)
            return row->key;
    return nullptr;
}

const char* column_named(const column_row* table, const char* name)
{
    for (const column_row* row = table; row->kind != kind_end; ++row) {
        const char* colon = std::strchr(row->key, ':');
        if (colon != nullptr && std::strcmp(colon + 1, name) == 0)
            return row->key;
    }
    return nullptr;
}

bool measure_tone_pass(audio_buffers& record, bool stereo, bool left)
{
    // Clearing first keeps figures of an earlier pass out of the record when this one fails.
    record = audio_buffers{};
    if (!play_and_record_tone(record, stereo, left))
        return false;
    save_audio_dump(record.samples, record.spectrum);
    return true;
}

bool drive_mfb(element_type& group, bool high) { return group.board && group.board->SetControlBit30(high); }

bool call_set_hook(zvbtdev::dutbase_type& dut, set_call how, side_hook side, plain_hook plain, bool left)
{
    switch (how) {
    case set_call::none:
        return true;
    case set_call::left_flag:
        return (dut.*side)(left);
    case set_call::left_true:
        return (dut.*side)(true);
    case set_call::no_argument:
        return (dut.*plain)();
    }
    return false;
}

std::string set_failure_text(const char* form, int channels, int index, bool left)
{
    return channels == 2 ? format_string(form, index, left ? 1 : 0) : format_string(form, left ? 1 : 0);
}

std::string tone_failure_text(const char* form, int channels, int index, bool left)
{
    // Channel 1 of two with left false passes 1, 1, 0; a single channel with left false passes 0,
    // 0.
    return channels == 2 ? format_string(form, index, 1, left ? 1 : 0) : format_string(form, 0, left ? 1 : 0);
}

std::string peak_segment(const char* label, double peak, double limit)
{
    if (*label == '\0')
        return format_string("'Peak:%.2f(%.2f)' ", peak, limit);
    return format_string("'[%s] Peak:%.2f(%.2f)' ", label, peak, limit);
}

}  // namespace zvbttool::benchrun
