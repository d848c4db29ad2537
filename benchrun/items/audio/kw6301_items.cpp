// The kw6301 audio-path items 7140 to 7205: one function over a member
// table. Each member routes one input of the DUT (single or dual microphone,
// line-in; with or without the fixture's amplifier) through the DUT's audio
// path hooks, plays the 1 kHz tone into it once per measured channel and
// judges each channel's tone level and harmonic delta.
//
// A failure between the init and the finish hook leaves the path running and
// MFB where it was: the run's power-off and clean-up steps follow.

#include <iterator>

#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/path_items.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"

namespace zvbttool::benchrun {

namespace {

using dut_type = zvbtdev::dutbase_type;

// clang-format off
constexpr column_row columns_7140[] = {
    {kind_integer, "714000:ITEM NO"},
    {kind_real, "714005:MIC1_PWRLIMIT"},
    {kind_real, "714010:MIC1_PEAK"},
    {kind_real, "714015:MIC1_HMDELTA"},
    {kind_real, "714020:MIC1_HMRET"},
    {kind_real, "714025:MIC1_NPEAHZ"},
    {kind_real, "714030:MIC2_PWRLIMIT"},
    {kind_real, "714035:MIC2_PEAK"},
    {kind_real, "714040:MIC2_HMDELTA"},
    {kind_real, "714045:MIC2_HMRET"},
    {kind_real, "714050:MIC2_NPEAHZ"},
    {kind_real, "714055:EXT_DELAY"},
    {kind_integer, "714099:TIME"},
    {kind_end, ""},
};
// The second channel's five columns repeat the first's with numbers 25 higher (05 to 30, 25 to
// 50). kw6301_item reaches them by adding channel_step per channel, so both blocks must keep the
// same order and spacing.
constexpr column_row columns_7145[] = {
    {kind_integer, "714500:ITEM NO"},
    {kind_real, "714505:MICL_PWRLIMIT"},
    {kind_real, "714510:MICL_PEAK"},
    {kind_real, "714515:MICL_HMDELTA"},
    {kind_real, "714520:MICL_HMRET"},
    {kind_real, "714525:MICL_NPEAHZ"},
    {kind_real, "714530:MICR_PWRLIMIT"},
    {kind_real, "714535:MICR_PEAK"},
    {kind_real, "714540:MICR_HMDELTA"},
    {kind_real, "714545:MICR_HMRET"},
    {kind_real, "714550:MICR_NPEAHZ"},
    {kind_real, "714555:EXT_DELAY"},
    {kind_integer, "714599:TIME"},
    {kind_end, ""},
};
// With one channel the numbers from 30 up are free for other columns: here SWITCH_PATH, which
// takes the EXT_AMP flag because the table has no EXT_AMP column, and EXT_DELAY at 35 instead of
// 55.
constexpr column_row columns_7150[] = {
    {kind_integer, "715000:ITEM NO"},
    {kind_real, "715005:PWRLIMIT"},
    {kind_real, "715010:PEAK"},
    {kind_real, "715015:HMDELTA"},
    {kind_real, "715020:HMRET"},
    {kind_real, "715025:NPEAHZ"},
    {kind_real, "715030:SWITCH_PATH"},
    {kind_real, "715035:EXT_DELAY"},
    {kind_integer, "715099:TIME"},
    {kind_end, ""},
};
// No column here is named EXT_AMP or SWITCH_PATH, so the amplifier flag is read and acted on but
// does not appear among this member's results.
constexpr column_row columns_7155[] = {
    {kind_integer, "715500:ITEM NO"},
    {kind_real, "715505:MICL_PWRLIMIT"},
    {kind_real, "715510:MICL_PEAK"},
    {kind_real, "715515:MICL_HMDELTA"},
    {kind_real, "715520:MICL_HMRET"},
    {kind_real, "715525:MICL_NPEAHZ"},
    {kind_real, "715530:MICR_PWRLIMIT"},
    {kind_real, "715535:MICR_PEAK"},
    {kind_real, "715540:MICR_HMDELTA"},
    {kind_real, "715545:MICR_HMRET"},
    {kind_real, "715550:MICR_NPEAHZ"},
    {kind_real, "715555:EXT_DELAY"},
    {kind_integer, "715599:TIME"},
    {kind_end, ""},
};
// Here number 55 is EXT_AMP, not EXT_DELAY, and receives the flag as 1 or 0. The member's
// EXT_AMP_DELAY parameter has no column, since its value is dropped after parsing.
constexpr column_row columns_7160[] = {
    {kind_integer, "716000:ITEM NO"},
    {kind_real, "716005:MIC1_PWRLIMIT"},
    {kind_real, "716010:MIC1_PEAK"},
    {kind_real, "716015:MIC1_HMDELTA"},
    {kind_real, "716020:MIC1_HMRET"},
    {kind_real, "716025:MIC1_NPEAHZ"},
    {kind_real, "716030:MIC2_PWRLIMIT"},
    {kind_real, "716035:MIC2_PEAK"},
    {kind_real, "716040:MIC2_HMDELTA"},
    {kind_real, "716045:MIC2_HMRET"},
    {kind_real, "716050:MIC2_NPEAHZ"},
    {kind_real, "716055:EXT_AMP"},
    {kind_integer, "716099:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7165[] = {
    {kind_integer, "716500:ITEM NO"},
    {kind_real, "716505:MIC1_PWRLIMIT"},
    {kind_real, "716510:MIC1_PEAK"},
    {kind_real, "716515:MIC1_HMDELTA"},
    {kind_real, "716520:MIC1_HMRET"},
    {kind_real, "716525:MIC1_NPEAHZ"},
    {kind_real, "716530:MIC2_PWRLIMIT"},
    {kind_real, "716535:MIC2_PEAK"},
    {kind_real, "716540:MIC2_HMDELTA"},
    {kind_real, "716545:MIC2_HMRET"},
    {kind_real, "716550:MIC2_NPEAHZ"},
    {kind_real, "716555:EXT_AMP"},
    {kind_integer, "716599:TIME"},
    {kind_end, ""},
};
// As in 7150 the flag goes to SWITCH_PATH, but there is no delay column: this member uses
// delay_key::ext_amp_delay, and read_kw6301_params writes a delay for ext_delay alone.
constexpr column_row columns_7170[] = {
    {kind_integer, "717000:ITEM NO"},
    {kind_real, "717005:PWRLIMIT"},
    {kind_real, "717010:PEAK"},
    {kind_real, "717015:HMDELTA"},
    {kind_real, "717020:HMRET"},
    {kind_real, "717025:NPEAHZ"},
    {kind_real, "717030:SWITCH_PATH"},
    {kind_integer, "717099:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7175[] = {
    {kind_integer, "717500:ITEM NO"},
    {kind_real, "717505:MICL_PWRLIMIT"},
    {kind_real, "717510:MICL_PEAK"},
    {kind_real, "717515:MICL_HMDELTA"},
    {kind_real, "717520:MICL_HMRET"},
    {kind_real, "717525:MICL_NPEAHZ"},
    {kind_real, "717530:MICR_PWRLIMIT"},
    {kind_real, "717535:MICR_PEAK"},
    {kind_real, "717540:MICR_HMDELTA"},
    {kind_real, "717545:MICR_HMRET"},
    {kind_real, "717550:MICR_NPEAHZ"},
    {kind_real, "717555:EXT_AMP"},
    {kind_integer, "717599:TIME"},
    {kind_end, ""},
};
// EXT_DELAY sits at 30 here, at 35 in 7150 and at 55 in the two-channel tables that have it. That
// works because the parameter reader finds it by name and not by number.
constexpr column_row columns_7180[] = {
    {kind_integer, "718000:ITEM NO"},
    {kind_real, "718005:PWRLIMIT"},
    {kind_real, "718010:PEAK"},
    {kind_real, "718015:HMDELTA"},
    {kind_real, "718020:HMRET"},
    {kind_real, "718025:NPEAHZ"},
    {kind_real, "718030:EXT_DELAY"},
    {kind_integer, "718099:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7185[] = {
    {kind_integer, "718500:ITEM NO"},
    {kind_real, "718505:LIL_PWRLIMIT"},
    {kind_real, "718510:LIL_PEAK"},
    {kind_real, "718515:LIL_HMDELTA"},
    {kind_real, "718520:LIL_HMRET"},
    {kind_real, "718525:LIL_NPEAHZ"},
    {kind_real, "718530:LIR_PWRLIMIT"},
    {kind_real, "718535:LIR_PEAK"},
    {kind_real, "718540:LIR_HMDELTA"},
    {kind_real, "718545:LIR_HMRET"},
    {kind_real, "718550:LIR_NPEAHZ"},
    {kind_real, "718555:EXT_DELAY"},
    {kind_integer, "718599:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7200[] = {
    {kind_integer, "720000:ITEM NO"},
    {kind_real, "720005:PWRLIMIT"},
    {kind_real, "720010:PEAK"},
    {kind_real, "720015:HMDELTA"},
    {kind_real, "720020:HMRET"},
    {kind_real, "720025:NPEAHZ"},
    {kind_real, "720030:SWITCH_PATH"},
    {kind_integer, "720099:TIME"},
    {kind_end, ""},
};
// The one table here with neither a flag nor a delay column: EXT_AMP still drives MFB high when
// set, yet is not recorded in the results.
constexpr column_row columns_7205[] = {
    {kind_integer, "720500:ITEM NO"},
    {kind_real, "720505:LIL_PWRLIMIT"},
    {kind_real, "720510:LIL_PEAK"},
    {kind_real, "720515:LIL_HMDELTA"},
    {kind_real, "720520:LIL_HMRET"},
    {kind_real, "720525:LIL_NPEAHZ"},
    {kind_real, "720530:LIR_PWRLIMIT"},
    {kind_real, "720535:LIR_PEAK"},
    {kind_real, "720540:LIR_HMDELTA"},
    {kind_real, "720545:LIR_HMRET"},
    {kind_real, "720550:LIR_NPEAHZ"},
    {kind_integer, "720599:TIME"},
    {kind_end, ""},
};
// clang-format on

// The parameter read after EXT_AMP.
enum class delay_key {
    none,
    ext_delay,       // seconds the finish hook waits, in its int milliseconds
    ext_amp_delay,   // required; its value has no effect
};

// The amplifier members pass the delay to their finish hook and drive MFB low;
// the plain members drive it high.
struct kw6301_member {
    std::uint32_t item;
    // 1 or 2. It bounds the loops over the two-element arrays in kw6301_item and kw6301_params, so
    // a larger value would run past their ends.
    int channels;
    plain_hook init;
    // Tells call_set_hook which of the next two pointers applies, if any, and also feeds
    // channel_left. It must agree with them: left_flag and left_true rows fill set_side,
    // no_argument fills set_plain, and none leaves both null.
    set_call set;
    side_hook set_side;        // left_flag, left_true
    plain_hook set_plain;      // no_argument
    // Each row fills exactly one of the two finish pointers and leaves the other null. The rows
    // with finish_delay are also the ones with mfb_high false and delay_key::ext_delay.
    plain_hook finish;         // plain members
    delay_hook finish_delay;   // amplifier members
    // The level driven before the init hook, and only when the EXT_AMP parameter is set; otherwise
    // the item does not touch MFB.
    bool mfb_high;
    delay_key delay;
    const column_row* columns;
};

// The slot named single_mic_amp_set_left_ch_mono in the item's texts is the
// library's single_mic_amp_init.
// clang-format off
constexpr kw6301_member kw6301_members[] = {
    {7140, 2, &dut_type::dual_mic_init,    set_call::left_flag,   &dut_type::dual_mic_amp_set_left_ch_mono,    nullptr,                        nullptr,                     &dut_type::dual_mic_amp_finish,   false, delay_key::ext_delay,     columns_7140},
    {7145, 2, &dut_type::dual_mic_init,    set_call::left_flag,   &dut_type::dual_mic_amp_set_left_ch_stereo,  nullptr,                        nullptr,                     &dut_type::dual_mic_amp_finish,   false, delay_key::ext_delay,     columns_7145},
    {7150, 1, &dut_type::single_mic_init,  set_call::no_argument, nullptr,                                     &dut_type::single_mic_amp_init, nullptr,                     &dut_type::single_mic_amp_finish, false, delay_key::ext_delay,     columns_7150},
    {7155, 2, &dut_type::single_mic_init,  set_call::left_flag,   &dut_type::single_mic_amp_set_left_ch_stereo, nullptr,                       nullptr,                     &dut_type::single_mic_amp_finish, false, delay_key::ext_delay,     columns_7155},
    {7160, 2, &dut_type::dual_mic_init,    set_call::left_flag,   &dut_type::dual_mic_set_left_ch_mono,        nullptr,                        &dut_type::dual_mic_finish,  nullptr,                          true,  delay_key::ext_amp_delay, columns_7160},
    {7165, 2, &dut_type::dual_mic_init,    set_call::left_flag,   &dut_type::dual_mic_set_left_ch_stereo,      nullptr,                        &dut_type::dual_mic_finish,  nullptr,                          true,  delay_key::ext_amp_delay, columns_7165},
    {7170, 1, &dut_type::single_mic_init,  set_call::none,        nullptr,                                     nullptr,                        &dut_type::single_mic_finish, nullptr,                         true,  delay_key::ext_amp_delay, columns_7170},
    {7175, 2, &dut_type::single_mic_init,  set_call::left_flag,   &dut_type::single_mic_set_left_ch_stereo,    nullptr,                        &dut_type::single_mic_finish, nullptr,                         true,  delay_key::ext_amp_delay, columns_7175},
    {7180, 1, &dut_type::line_in_amp_init, set_call::none,        nullptr,                                     nullptr,                        nullptr,                     &dut_type::line_in_amp_finish,    false, delay_key::ext_delay,     columns_7180},
    {7185, 2, &dut_type::line_in_amp_init, set_call::left_flag,   &dut_type::line_in_amp_set_left_ch,          nullptr,                        nullptr,                     &dut_type::line_in_amp_finish,    false, delay_key::ext_delay,     columns_7185},
    {7200, 1, &dut_type::line_in_init,     set_call::left_true,   &dut_type::line_in_set_left_ch,              nullptr,                        &dut_type::line_in_finish,   nullptr,                          true,  delay_key::none,          columns_7200},
    {7205, 2, &dut_type::line_in_init,     set_call::left_flag,   &dut_type::line_in_set_left_ch,              nullptr,                        &dut_type::line_in_finish,   nullptr,                          true,  delay_key::none,          columns_7205},
};
// clang-format on

// A member's texts: init and finish failures, the channels' fail texts and
// message labels, the tone failure with its code, the set-hook failure. The
// two-channel formats take (channel index, 1, left flag) and (channel index,
// left flag); the one-channel ones (0, left flag) and (left flag).
struct kw6301_texts {
    std::uint32_t item;
    const char* init_failure;
    const char* finish_failure;
    // Returned with code 0 when a channel misses a limit. One-channel members hold nullptr in the
    // second slot, which is not reached because the judging loop stops at channels.
    const char* channel_fail[2];
    // Goes with the channel's part of the output message; empty for one-channel members, where
    // there is nothing to tell apart.
    const char* label[2];
    const char* tone_failure;
    // 30 on every row but 7150, which has 35, so the code has to come from the table and not from
    // a constant in kw6301_item.
    int tone_code;
    // Empty for 7170 and 7180, whose set_call::none gives them no set hook that could fail.
    const char* set_failure;
};

// Channel index 0 with the left flag set prints "[ERROR MIC0] tone_test: is_mono 1, is_left_ch 1";
// the index counts from 0, while the labels count from MIC1. The placeholders must match the
// passed arguments in number and type.
constexpr const char* tone_mono = "[ERROR MIC%d] tone_test: is_mono %d, is_left_ch %d";
constexpr const char* tone_stereo = "[ERROR MIC%d] tone_test: is_stereo %d, is_left_ch %d";
// Has one placeholder fewer because no channel index is passed. The first argument is the constant
// 0, so the text reads is_stereo 0 for every one-channel member.
constexpr const char* tone_one = "[ERROR] tone_test: is_stereo %d, is_left_ch %d";
constexpr const char* set_two = "[ERROR MIC%d] set_left: is_left_ch %d";

// clang-format off
constexpr kw6301_texts kw6301_member_texts[] = {
    {7140, "[ERROR] dual_mic_init at item_audio_kw6301_dmic_mono_amp", "[ERROR] dual_mic_finish at item_audio_kw6301_dmic_mono_amp", {"MIC1 test fail", "MIC2 test fail"}, {"[MIC1]", "[MIC2]"}, tone_mono, 30, set_two},
    {7145, "[ERROR] dual_mic_init at item_audio_kw6301_dmic_stereo_amp", "[ERROR] dual_mic_finish at item_audio_kw6301_dmic_stereo_amp", {"MIC1 => L test fail", "MIC2 => R test fail"}, {"[MICL]", "[MICR]"}, tone_stereo, 30, set_two},
    {7150, "[ERROR] single_mic_amp_init at item_audio_kw6301_mono_amp", "[ERROR] single_mic_amp_finish at item_audio_kw6301_mono_amp", {"Mono AMP test limitation fail", nullptr}, {"", ""}, tone_one, 35, "[ERROR MIC%d] set_left_mono fail"},
    {7155, "[ERROR] single_mic_init at item_audio_kw6301_stereo_amp", "[ERROR] single_mic_finish at item_audio_kw6301_stereo_amp", {"MIC1 => L test fail", "MIC2 => R test fail"}, {"[MICL]", "[MICR]"}, tone_stereo, 30, set_two},
    {7160, "[ERROR] dual_mic_init at item_audio_kw6301_dmic_mono", "[ERROR] dual_mic_finish at item_audio_kw6301_dmic_mono", {"MIC1 test fail", "MIC2 test fail"}, {"[MIC1]", "[MIC2]"}, tone_mono, 30, set_two},
    {7165, "[ERROR] dual_mic_init at item_audio_kw6301_dmic_stereo", "[ERROR] dual_mic_finish at item_audio_kw6301_dmic_stereo", {"MIC1 test fail", "MIC2 test fail"}, {"[MIC1]", "[MIC2]"}, tone_stereo, 30, set_two},
    {7170, "[ERROR] single_mic_init at item_audio_kw6301_mono", "[ERROR] single_mic_finish at item_audio_kw6301_mono", {"Mono test limitation fail", nullptr}, {"", ""}, tone_one, 30, ""},
    {7175, "[ERROR] single_mic_init at item_audio_kw6301_stereo", "[ERROR] single_mic_finish at item_audio_kw6301_stereo", {"MIC1 => L test fail", "MIC2 => R test fail"}, {"[MICL]", "[MICR]"}, tone_stereo, 30, set_two},
    {7180, "[ERROR] line_in_init at item_audio_kw6301_line_in_mono_amp", "[ERROR] line_in_finish at item_audio_kw6301_line_in_mono_amp", {"Line_In Mono AMP test limitation fail", nullptr}, {"", ""}, tone_one, 30, ""},
    {7185, "[ERROR] line_in_init at item_audio_kw6301_line_in_stereo_amp", "[ERROR] line_in_finish at item_audio_kw6301_line_in_stereo_amp", {"MIC1 => CDA_L test fail", "MIC2 => CDA_R test fail"}, {"[MICL]", "[MICR]"}, tone_stereo, 30, set_two},
    {7200, "[ERROR] line_inc_init at item_audio_kw6301_line_in_mono", "[ERROR] line_in_finish at item_audio_kw6301_line_in_mono", {"line_in Mono test limitation fail", nullptr}, {"", ""}, tone_one, 30, "[ERROR AIL] set_left: is_left_ch %d"},
    {7205, "[ERROR] line_in_init at item_audio_kw6301_line_in_stereo", "[ERROR] line_in_finish at item_audio_kw6301_line_in_stereo", {"line_in => L test fail", "line_in => R test fail"}, {"[line_in_L]", "[line_in_R]"}, tone_stereo, 30, set_two},
};
// clang-format on
static_assert(std::size(kw6301_members) == 12 && std::size(kw6301_member_texts) == 12, "twelve members");
// kw6301_item finds one row index and uses it in both tables. Moving a member in just one of them
// stops the build here instead of pairing an item with another's texts.
static_assert(same_items(kw6301_members, kw6301_member_texts), "a member's texts on its row");

// The limits, written to their columns as read, then EXT_AMP, the member's
// delay parameter, RETRY and ALGORITHM.
struct kw6301_params {
    double power[2] = {0.0, 0.0};
    double delta[2] = {0.0, 0.0};
    bool ext_amp = false;
    std::uint64_t delay_ms = 0;
};

// Stops at the first read that fails and returns false. Limits handled before that point have
// already gone to their columns, so a rejected parameter string can leave the result row partly
// filled.
bool read_kw6301_params(const std::string& params, element_type& group, const kw6301_member& m, kw6301_params& out)
{
    item_params in(params);
    // Two-channel members read LIMIT_PWR1, LIMIT_HMDELTA1, LIMIT_PWR2 and LIMIT_HMDELTA2 in that
    // order; one-channel members read plain LIMIT_PWR and LIMIT_HMDELTA.
    for (int c = 0; c < m.channels; ++c) {
        const std::string suffix = m.channels == 2 ? format_string("%d", c + 1) : std::string();
        // The joined name is a temporary that lives until the whole condition has been evaluated,
        // so the pointer from c_str() holds for the call but must not be kept after it.
        if (!read_limit(in, group, ("LIMIT_PWR" + suffix).c_str(),
                        column_key(m.columns, column_power_limit + c * channel_step), "%.4f", out.power[c]) ||
            !read_limit(in, group, ("LIMIT_HMDELTA" + suffix).c_str(),
                        column_key(m.columns, column_delta_limit + c * channel_step), "%.4f", out.delta[c]))
            return false;
    }
    if (!in.flag("EXT_AMP", out.ext_amp))
        return false;
    // The flag's column goes by either of two names. 7160 has EXT_AMP, 7150 falls back to
    // SWITCH_PATH, and 7140 has neither, so there the flag is not written.
    const char* flag_column = column_named(m.columns, "EXT_AMP");
    if (flag_column == nullptr)
        flag_column = column_named(m.columns, "SWITCH_PATH");
    if (flag_column != nullptr)
        write_figure(group, flag_column, out.ext_amp ? 1.0 : 0.0);
    // Receives values that have to be read successfully but are not used afterwards.
    std::uint32_t unused = 0;
    if (m.delay == delay_key::ext_delay) {
        if (!read_delay_ms(in, "EXT_DELAY", out.delay_ms))
            return false;
        // The column shows whole seconds, since the unsigned division drops the rest: 2500 ms is
        // written as 2, while call_finish_hook still receives 2500. The column name is not checked
        // for null here, so the table of each ext_delay member needs an EXT_DELAY column.
        write_figure(group, column_named(m.columns, "EXT_DELAY"), static_cast<double>(out.delay_ms / 1000u));
    }
    if (m.delay == delay_key::ext_amp_delay && !in.decimal("EXT_AMP_DELAY", unused))
        return false;
    // The && keeps the order: ALGORITHM is read only after RETRY was read successfully, and the
    // item is refused if either fails.
    return in.decimal("RETRY", unused) && in.decimal("ALGORITHM", unused);
}

// The member's one function.
errline_type kw6301_item(audio_type& group, std::uint32_t item, const std::string& params,
                         const errline_type& incoming)
{
    const std::size_t row = member_row(kw6301_members, item);
    const kw6301_member& m = kw6301_members[row];
    const kw6301_texts& t = kw6301_member_texts[row];
    kw6301_params p;
    const auto read = [&] { return read_kw6301_params(params, group, m, p); };
    if (auto early = open_test_item(group, item_spec{audio_type::title(item), m.columns, true}, item, incoming, read))
        return *early;
    // The clock starts after the parameters are read, so TIME covers the MFB switch, the hooks and
    // the tone passes, including any wait inside the finish hook.
    const std::uint32_t started = platform::time_get_time();

    // With the flag clear, drive_mfb is not called at all. Code 4 belongs to this step alone, and
    // the text names the level that could not be set.
    if (p.ext_amp && !drive_mfb(group, m.mfb_high))
        return errline_type(item, 4, m.mfb_high ? mfb_high_failure : mfb_low_failure);
    dut_type& dut = *group.dut;
    if (!(dut.*m.init)())
        return errline_type(item, 1, t.init_failure);
    const bool two = m.channels == 2;
    // One record per channel is kept until the finish hook has run. The figures are worked out
    // afterwards, so that calculation neither keeps the path open nor counts in TIME.
    audio_buffers records[2];
    // The path is set up once and every pass runs on it; just the set hook and the tone repeat. A
    // failure in the second pass returns at once, so the first channel's figures are not reported
    // then.
    for (int c = 0; c < m.channels; ++c) {
        // The same flag goes to the set hook, the tone pass and the failure texts, so all of them
        // agree on the side.
        const bool left = channel_left(m.channels, c, m.set);
        if (!call_set_hook(dut, m.set, m.set_side, m.set_plain, left))
            return errline_type(item, 30, set_failure_text(t.set_failure, m.channels, c, left));
        if (!measure_tone_pass(records[c], two, left))
            return errline_type(item, t.tone_code, tone_failure_text(t.tone_failure, m.channels, c, left));
    }
    // Runs after the last channel and before any judging, so a measured path is finished even when
    // a limit is missed. Code 1 is shared with the init hook; the text tells which of the two
    // failed.
    if (!call_finish_hook(dut, m.finish, m.finish_delay, p.delay_ms))
        return errline_type(item, 1, t.finish_failure);

    const int elapsed = elapsed_ms(started);
    tone_figures figures[2];
    std::string message;
    // The figures of all channels are written and collected before any limit is compared, so an
    // item that misses a limit still has its full result row and message.
    for (int c = 0; c < m.channels; ++c) {
        figures[c] = figures_of(records[c]);
        // For item 7140 the first channel's peak belongs in 714010:MIC1_PEAK and the second's, one
        // channel_step further, in 714035:MIC2_PEAK.
        write_figure(group, column_key(m.columns, column_peak + c * channel_step), figures[c].peak);
        write_figure(group, column_key(m.columns, column_hmret + c * channel_step), figures[c].hmret);
        write_figure(group, column_key(m.columns, column_npeahz + c * channel_step), figures[c].npeahz);
        message += channel_segment(t.label[c], figures[c], p.power[c], p.delta[c]);
    }
    group.set_result_value(column_key(m.columns, column_time), format_string("%d", elapsed));
    group.output_msg(message + time_segment(elapsed));
    // Channels are judged in order and the first miss decides the text: if both miss, only the
    // first channel's text is returned. The hmret figure is held against the LIMIT_HMDELTA value.
    // Code 0 marks a missed limit, as opposed to 1, 4, 30 and 35 for steps that failed.
    for (int c = 0; c < m.channels; ++c)
        if (below_limit(figures[c].peak, p.power[c]) || below_limit(figures[c].hmret, p.delta[c]))
            return errline_type(item, 0, t.channel_fail[c]);
    // A pass hands back the incoming result unchanged instead of a fresh one, so whatever it
    // carried goes on to the caller.
    return incoming;
}

}  // namespace

// This and the eleven methods below are entry points with the same body. The item number, not the
// method called, picks the member's row, so a method called with another member's number runs that
// member.
errline_type audio_type::item_audio_kw6301_dmic_with_mono_amp(std::uint32_t item, const std::string& params,
                                                              const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_dmic_with_stereo_amp(std::uint32_t item, const std::string& params,
                                                                const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_mono_amp(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_stereo_amp(std::uint32_t item, const std::string& params,
                                                      const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_dmic_with_mono(std::uint32_t item, const std::string& params,
                                                          const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_dmic_with_stereo(std::uint32_t item, const std::string& params,
                                                            const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_mono(std::uint32_t item, const std::string& params,
                                                const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_stereo(std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_line_in_mono_amp(std::uint32_t item, const std::string& params,
                                                            const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_line_in_with_stereo_amp(std::uint32_t item, const std::string& params,
                                                                   const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6301_line_in_mono(std::uint32_t item, const std::string& params,
                                                        const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

// A further member needs a row at the same place in both tables, its own column table, a new count
// in the static_assert and an entry point like this one.
errline_type audio_type::item_audio_kw6301_line_in(std::uint32_t item, const std::string& params,
                                                   const errline_type& incoming)
{
    return kw6301_item(*this, item, params, incoming);
}

}  // namespace zvbttool::benchrun
