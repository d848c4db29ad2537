// The I2S pattern items 7460 (DT0), 7462 (MIC), 7464 (LINE-IN) and 7466
// (DR0, which starts with MFB low): one function over the pattern type, and
// the pattern routines they share.

#include <iterator>

#include "benchrun/core/station_device.h"
#include "benchrun/instruments/board_base.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/i2s_pattern.h"
#include "benchrun/items/audio/path_items.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The wait comes before each read, so the items' ten polls take at least 500 ms when P31 stays
// low.
constexpr std::uint32_t poll_interval_ms = 50;
constexpr std::uint32_t tone_lead_ms = 500;     // the tone plays this long before the first read
// Waited once between a successful opening and the closing steps; the time traced afterwards
// includes it.
constexpr std::uint32_t pattern_settle_ms = 10;
constexpr std::uint8_t pattern_open_mode = 0x00;
constexpr std::uint8_t pattern_close_mode = 0x02;

// clang-format off
constexpr column_row columns_7460[] = {
    {kind_integer, "746000:ITEM NO"},
    {kind_integer, "746020:RESULT"},
    {kind_integer, "746099:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7462[] = {
    {kind_integer, "746200:ITEM NO"},
    {kind_integer, "746220:RESULT"},
    {kind_integer, "746299:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7464[] = {
    {kind_integer, "746400:ITEM NO"},
    {kind_integer, "746420:RESULT"},
    {kind_integer, "746499:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7466[] = {
    {kind_integer, "746600:ITEM NO"},
    {kind_integer, "746620:RESULT"},
    {kind_integer, "746699:TIME"},
    {kind_end, ""},
};
// clang-format on

constexpr int result_column = 20;

// Returns null for a type without a row, which both stimulus functions treat as a failure. The
// pointer refers to the constexpr table and stays valid.
const pattern_row* pattern_of(int type)
{
    for (const pattern_row& row : pattern_rows)
        if (row.type == type)
            return &row;
    return nullptr;
}

// The type's stimulus step while the pattern opens (true: P31 was polled without a failed read).
bool open_stimulus(audio_type& group, std::uint32_t polls, bool& p31, int type)
{
    const auto trace = get_trace_printer();
    const pattern_row* row = pattern_of(type);
    if (row == nullptr) {
        trace("[ERR] unknow pattern type :%d", type);
        return false;
    }
    switch (row->stimulus) {
    case pattern_stimulus::none:
        // Nothing to apply, so polling starts at once. A P31 that stays low still gives true; the
        // level itself travels back in p31.
        return wait_p31_high(group, p31, polls);
    case pattern_stimulus::mfb_high:
        // MFB has to be high before the first poll, since it is the stimulus the pattern waits
        // for. If it cannot be driven, P31 is not polled.
        if (!drive_mfb(group, true)) {
            trace("[ERROR] set MFB to high");
            return false;
        }
        return wait_p31_high(group, p31, polls);
    case pattern_stimulus::tone:
        return play_tone_and_poll(group, p31, polls);
    case pattern_stimulus::refused:
        trace("[ERR] now no Normal pattern type :%d", type);
        return false;
    }
    // Reached only by a stimulus value outside the enumerators handled above.
    return false;
}

// Undoes the stimulus. Only MFB needs an action here: the tone was already stopped by
// play_tone_and_poll, so that case just traces.
bool close_stimulus(audio_type& group, int type)
{
    const auto trace = get_trace_printer();
    const pattern_row* row = pattern_of(type);
    if (row == nullptr) {
        trace("[ERR] unknow pattern type :%d", type);
        return false;
    }
    switch (row->stimulus) {
    case pattern_stimulus::none:
        trace("[Info] Close DT0 pattern type :%d", type);
        return true;
    case pattern_stimulus::mfb_high:
        if (!drive_mfb(group, false)) {
            trace("[ERROR] set MFB to low");
            return false;
        }
        return true;
    case pattern_stimulus::tone:
        // Two pattern types share the tone stimulus, so the type is needed to choose the text.
        trace(type == pattern_mic ? "[Info] Close MIC pattern type :%d" : "[Info] Close LINE-IN pattern type :%d",
              type);
        return true;
    case pattern_stimulus::refused:
        trace("[ERR] now no Normal pattern type :%d", type);
        return false;
    }
    return false;
}

}  // namespace

bool is_tone_generator_key(std::uint32_t device_key)
{
    for (const std::uint32_t key : tone_generator_keys)
        if (key == device_key)
            return true;
    return false;
}

// Success means that no read failed, not that P31 went high, so callers must look at p31 as well.
// With polls at 0 it returns true and leaves p31 as it was.
bool wait_p31_high(audio_type& group, bool& p31, std::uint32_t polls)
{
    const auto trace = get_trace_printer();
    for (std::uint32_t i = 0; i < polls; ++i) {
        platform::sleep_ms(poll_interval_ms);
        // A station without a board is handled like a failed read and ends the polling at once.
        if (!group.board || !group.board->GetP31Level(p31)) {
            trace("[INFO] polling P31 command fail");
            return false;
        }
        if (p31) {
            trace("[INFO] polling P31 voltage is High");
            return true;
        }
        // The count starts at 0, so ten low reads are traced as 0 to 9.
        trace("[INFO] polling P31 loop time = %d. P31 is low", static_cast<int>(i));
    }
    return true;
}

bool play_tone_and_poll(audio_type& group, bool& p31, std::uint32_t polls)
{
    get_trace_printer()("[INFO] tone test stereo:%d, left_ch:%d", 0, 0);
    std::string card_name;
    std::vector<std::uint8_t> pcm;
    // Supplies both the card's name and the samples, so it has to come before the library object
    // is built from that name.
    if (!get_tone_data(card_name, false, false, pcm))
        return false;
    const zvbtdev::audiolib_type lib(to_wide(card_name));
    const handle<zvbtdev::audiolib_type::waveOut_type> out = lib.create_wave_out(false);
    if (!out->play(pcm))
        return false;
    platform::sleep_ms(tone_lead_ms);
    // The result is kept instead of returned so that the tone is stopped after a failed poll too.
    const bool polled = wait_p31_high(group, p31, polls);
    out->stop();
    return polled;
}

// Opening includes the whole polling, so p31 is final when it returns. Closing does not touch p31,
// which keeps the level found while the pattern was open.
bool switch_test_pattern(audio_type& group, std::uint32_t polls, bool& p31, bool open, int type)
{
    zvbtdev::dutbase_type& dut = *group.dut;
    int status = 0;
    bool stepped = true;
    // The device key, not the type, decides first: on these models the type appears only in the
    // failure trace.
    if (is_tone_generator_key(dut.device_key())) {
        if (open) {
            status = zvbtdev::hci_tone_gen(dut, 0x01, 0x20);
            // The tone generator runs with the link closed, whatever the command answered.
            dut.close();
            // Polling works with the link closed because P31 is read by the board, not through the
            // DUT.
            stepped = wait_p31_high(group, p31, polls);
        } else {
            status = zvbtdev::hci_tone_gen(dut, 0x00, 0x00);
        }
    } else {
        // The command goes out before the type is looked at.
        status = zvbtdev::hci_audio_path_preset(dut, open ? pattern_open_mode : pattern_close_mode);
        // The stimulus step runs even when the command was refused. The status is only combined
        // with it below, so a refused command still costs the polling time.
        stepped = open ? open_stimulus(group, polls, p31, type) : close_stimulus(group, type);
    }
    if (status == 0 && stepped)
        return true;
    get_trace_printer()("[ERR] command fail for pattern type :%d", type);
    return false;
}

errline_type gen_tone_measure(audio_type& group, bool& p31, std::uint32_t polls, int type)
{
    const auto trace = get_trace_printer();
    // This read is the reference for the test: if P31 were already high, the first poll would
    // report success without the pattern having caused it.
    if (!group.board || !group.board->GetP31Level(p31)) {
        trace("[INFO] polling P31 command fail");
        return errline_type(0, 4, "Get GPIO Voltage fail");
    }
    if (p31) {
        trace("[INFO] P31 is high");
        return errline_type(0, 40, "GPIO Voltage too high");
    }
    const std::uint32_t noted = platform::time_get_time();
    if (!switch_test_pattern(group, polls, p31, true, type)) {
        // A high level makes pattern_item pass over its own "P31 polling fail" check, so the
        // failed opening is reported with its code 1 and text.
        p31 = true;
        trace("[INFO] Open GenTon command fail");
        return errline_type(0, 1, "Open GenTon command fail");
    }
    platform::sleep_ms(pattern_settle_ms);
    trace("[INFO] polling P31 measure test time = %d", elapsed_ms(noted));
    zvbtdev::dutbase_type& dut = *group.dut;
    // Opening the pattern closed the link on these models. It is opened again here, before the PLL
    // command and the closing command, which both go to the DUT.
    if (is_tone_generator_key(dut.device_key())) {
        (void)dut.open();
        if (zvbtdev::hci_disable_pll(dut) != 0) {
            trace("[INFO] disable PLL and recover UART paras command fail");
            return errline_type(0, 1, "disable PLL and recover UART paras command fail");
        }
    }
    if (!switch_test_pattern(group, polls, p31, false, type)) {
        trace("[INFO] close GenTon command fail");
        return errline_type(0, 1, "close GenTon command fail");
    }
    return {};
}

namespace {

// Results of the shared routines carry item 0; this puts the caller's number in and keeps code and
// text.
errline_type with_item(std::uint32_t item, const errline_type& line)
{
    return errline_type(item, line.code, line.message);
}

// The items' one function.
errline_type pattern_item(audio_type& group, std::uint32_t item, const std::string& params,
                          const errline_type& incoming, int type, const column_row* columns)
{
    const auto read = [&] {
        item_params in(params);
        std::uint32_t unused = 0;
        // Both must be readable, but their values are dropped; the number of polls is the fixed
        // pattern_poll_count.
        return in.decimal("RETRY", unused) && in.decimal("ALGORITHM", unused);
    };
    if (auto early = open_test_item(group, item_spec{audio_type::title(item), columns, true}, item, incoming, read))
        return *early;
    const std::uint32_t started = platform::time_get_time();
    // DR0's stimulus is MFB driven high, so this type first sets the opposite level. The other
    // types leave MFB alone here.
    if (type == pattern_dr0 && !drive_mfb(group, false))
        return errline_type(item, 4, "set MFB to low");

    bool found = false;
    // Starting values handed to the lookup together with found. The lookup's return is ignored;
    // found goes on to both the set-up and the restore.
    std::uint16_t address = 0xFFF;
    std::uint8_t value = 0xFF;
    byte_vector backup;
    (void)lookup_audio_path_mode(group, static_cast<std::uint8_t>(type), found, address, value);
    // The backup belongs to the restore below, which must get the same found and address as this
    // call.
    const errline_type set = set_audio_path_mode(group, found, address, value, backup);
    if (set.failed)
        return with_item(item, set);
    // The restore needs the link: a DUT gone after the set-up keeps the changed setting.
    if (!group.dut->is_open())
        return errline_type(item, 97, "DUT is not alive");

    bool p31 = false;
    // A failed measurement is held back rather than returned, so that the changed audio-path mode
    // is restored first.
    const errline_type measured = gen_tone_measure(group, p31, pattern_poll_count, type);
    const errline_type restored = restore_audio_path_mode(group, found, address, backup);
    // A failed restore outranks the measurement and returns before the RESULT and TIME columns and
    // the message are written.
    if (restored.failed)
        return with_item(item, restored);

    const int elapsed = elapsed_ms(started);
    group.set_result_value(column_key(columns, result_column), format_string("%d", p31 ? 1 : 0));
    group.set_result_value(column_key(columns, column_time), format_string("%d", elapsed));
    group.output_msg(time_segment(elapsed));
    // The level is judged before the measurement's own error: a low P31 gives code 0 whatever
    // measured holds. Errors that leave p31 high, such as a P31 high from the start (code 40), are
    // reported by the check after it.
    if (!p31)
        return errline_type(item, 0, "P31 polling fail");
    if (measured.failed)
        return with_item(item, measured);
    // A pass returns the incoming result unchanged.
    return incoming;
}

}  // namespace

// The four entry points fix the pattern type and the column table themselves. The type must belong
// to the same item as the table, because the item number passed in selects neither.
errline_type audio_type::item_audio_i2s(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return pattern_item(*this, item, params, incoming, pattern_dt0, columns_7460);
}

errline_type audio_type::item_audio_i2s_mic(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    return pattern_item(*this, item, params, incoming, pattern_mic, columns_7462);
}

errline_type audio_type::item_audio_i2s_line_in(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    return pattern_item(*this, item, params, incoming, pattern_line_in, columns_7464);
}

// The one entry whose type makes pattern_item drive MFB low first; close_stimulus drives it low
// again after the measurement.
errline_type audio_type::item_audio_i2s_dr0(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    return pattern_item(*this, item, params, incoming, pattern_dr0, columns_7466);
}

}  // namespace zvbttool::benchrun
