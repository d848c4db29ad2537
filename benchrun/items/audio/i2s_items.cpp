// The kw6304-family I2S items: six working members over one member table
// (the single-microphone path mono or stereo, the line-in path mono or
// stereo, DT0 and the clock item 7468), each switching the DUT into its I2S
// path, measuring the 1 kHz tone once per pass and judging the tone level
// (7468 also the harmonic delta); and the placeholders 7162 and 7167, which
// always fail.
//
// The fixed order: MFB low, path start, per pass the set hook and the tone,
// path finish, MFB high. A failure returns at once: the path stays as far as
// it got and MFB is not driven back.

#include <iterator>

#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/path_items.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

using dut_type = zvbtdev::dutbase_type;

// clang-format off
constexpr column_row columns_7172[] = {
    {kind_integer, "717200:ITEM NO"},
    {kind_real, "717205:PWRLIMIT"},
    {kind_real, "717210:PEAK"},
    {kind_real, "717225:NPEAHZ"},
    {kind_integer, "717299:TIME"},
    {kind_end, ""},
};
// Two-channel layout: the second channel's numbers lie 25 above the first's (05 and 30, 10 and 35,
// 25 and 50). i2s_item computes the second pass's keys from the first's, so a new column has to
// keep that distance.
constexpr column_row columns_7177[] = {
    {kind_integer, "717700:ITEM NO"},
    {kind_real, "717705:MICL_PWRLIMIT"},
    {kind_real, "717710:MICL_PEAK"},
    {kind_real, "717725:MICL_NPEAHZ"},
    {kind_real, "717730:MICR_PWRLIMIT"},
    {kind_real, "717735:MICR_PEAK"},
    {kind_real, "717750:MICR_NPEAHZ"},
    {kind_integer, "717799:TIME"},
    {kind_end, ""},
};
constexpr column_row columns_7202[] = {
    {kind_integer, "720200:ITEM NO"},
    {kind_real, "720205:PWRLIMIT"},
    {kind_real, "720210:PEAK"},
    {kind_real, "720225:NPEAHZ"},
    {kind_integer, "720299:TIME"},
    {kind_end, ""},
};
// Same numbering as 7177 under its own prefix, with the two line-in sides in place of the
// microphones.
constexpr column_row columns_7207[] = {
    {kind_integer, "720700:ITEM NO"},
    {kind_real, "720705:LIL_PWRLIMIT"},
    {kind_real, "720710:LIL_PEAK"},
    {kind_real, "720725:LIL_NPEAHZ"},
    {kind_real, "720730:LIR_PWRLIMIT"},
    {kind_real, "720735:LIR_PEAK"},
    {kind_real, "720750:LIR_NPEAHZ"},
    {kind_integer, "720799:TIME"},
    {kind_end, ""},
};
// Laid out like 7207; only the item prefix differs, which is why one function can serve both
// through column_key.
constexpr column_row columns_7467[] = {
    {kind_integer, "746700:ITEM NO"},
    {kind_real, "746705:LIL_PWRLIMIT"},
    {kind_real, "746710:LIL_PEAK"},
    {kind_real, "746725:LIL_NPEAHZ"},
    {kind_real, "746730:LIR_PWRLIMIT"},
    {kind_real, "746735:LIR_PEAK"},
    {kind_real, "746750:LIR_NPEAHZ"},
    {kind_integer, "746799:TIME"},
    {kind_end, ""},
};
// The only table with the harmonic columns, 15 for the limit and 20 for the result, because 7468
// is the only member with judge_delta set.
constexpr column_row columns_7468[] = {
    {kind_integer, "746800:ITEM NO"},
    {kind_real, "746805:PWRLIMIT"},
    {kind_real, "746810:PEAK"},
    {kind_real, "746815:HMDELTA"},
    {kind_real, "746820:HMRET"},
    {kind_real, "746825:NPEAHZ"},
    {kind_integer, "746899:TIME"},
    {kind_end, ""},
};
// The placeholders declare no column.
constexpr column_row no_columns[] = {
    {kind_end, ""},
};
// clang-format on

// EXT_DELAY: the finish hook's wait in its int milliseconds, or required and unused (7467).
enum class i2s_delay { none, finish_wait, unused };

// passes: 1 reads LIMIT_PWR, 2 LIMIT_PWR1 and LIMIT_PWR2; with the delta
// judged LIMIT_HMDELTA follows. Tone calls: two passes (true, left), one pass
// (false, left as the set hook's side).
struct i2s_member {
    std::uint32_t item;
    // Also the number of entries used in each two-element array below, so it must be 1 or 2. Two
    // passes mean a stereo tone, one pass a mono tone.
    int passes;
    bool judge_delta;
    i2s_delay delay;
    // True drives MFB low before the path starts and high after it finishes; false leaves MFB
    // alone at both ends.
    bool mfb;
    plain_hook init;
    // Tells call_set_hook whether and how to call set_side, and goes into channel_left to choose
    // the side. It is none exactly in the rows where set_side is null.
    set_call set;
    side_hook set_side;
    // Each row fills either this hook or finish_delay and leaves the other null; call_finish_hook
    // is given both.
    plain_hook finish;          // line-in
    delay_hook finish_delay;    // microphone
    const column_row* columns;
};

// clang-format off
constexpr i2s_member i2s_members[] = {
    {7172, 1, false, i2s_delay::finish_wait, true,  &dut_type::i2s_single_mic_init, set_call::none,      nullptr,                                      nullptr,                       &dut_type::i2s_single_mic_finish, columns_7172},
    {7177, 2, false, i2s_delay::finish_wait, true,  &dut_type::i2s_single_mic_init, set_call::left_flag, &dut_type::i2s_single_mic_set_left_ch_stereo, nullptr,                       &dut_type::i2s_single_mic_finish, columns_7177},
    {7202, 1, false, i2s_delay::none,        true,  &dut_type::i2s_line_in_init,    set_call::left_true, &dut_type::i2s_line_in_set_left_ch,           &dut_type::i2s_line_in_finish, nullptr,                          columns_7202},
    {7207, 2, false, i2s_delay::none,        true,  &dut_type::i2s_line_in_init,    set_call::left_flag, &dut_type::i2s_line_in_set_left_ch,           &dut_type::i2s_line_in_finish, nullptr,                          columns_7207},
    {7467, 2, false, i2s_delay::unused,      false, &dut_type::i2s_line_in_init,    set_call::left_flag, &dut_type::i2s_line_in_set_left_ch,           &dut_type::i2s_line_in_finish, nullptr,                          columns_7467},
    {7468, 1, true,  i2s_delay::finish_wait, false, &dut_type::i2s_single_mic_init, set_call::none,      nullptr,                                      nullptr,                       &dut_type::i2s_single_mic_finish, columns_7468},
};
// clang-format on

// A member's texts: path start and finish failures, the set and tone failure
// forms (path_items.h), the passes' labels and verdict texts.
struct i2s_texts {
    // Repeated from the member table only so that the assertion below can compare the two tables
    // row by row.
    std::uint32_t item;
    const char* init_failure;
    const char* finish_failure;
    // Empty for the members whose set is none, as they have no set hook that could fail.
    const char* set_failure;
    const char* tone_failure;
    const char* label[2];
    // Indexed by pass. One-pass rows hold nullptr in the second place, which is not reached
    // because the loops stop at passes; raising a member to two passes needs a second text here.
    const char* verdict[2];
};

// These are printf forms, so their placeholders must fit the arguments supplied. The two-pass
// forms begin with a channel number, which the one-pass forms lack; that is why the pass count is
// handed over together with the form.
constexpr const char* set_two = "[ERROR MIC%d] set_left: is_left_ch %d";
constexpr const char* tone_two = "[ERROR MIC%d] tone_test: is_stereo %d, is_left_ch %d";
constexpr const char* tone_one = "[ERROR] tone_test: is_stereo %d, is_left_ch %d";

// clang-format off
constexpr i2s_texts i2s_member_texts[] = {
    {7172, "[ERROR] i2s_mic_init at item_audio_kw6304_i2s_mono", "[ERROR] i2s_mic_finish at item_audio_kw6304_i2s_mono", "", tone_one, {"", ""}, {"Mono test limitation fail", nullptr}},
    {7177, "[ERROR] i2s_mic_init at item_audio_kw6304_i2s_stereo", "[ERROR] i2s_mic_finish at item_audio_kw6304_i2s_stereo", set_two, tone_two, {"MICL", "MICR"}, {"MIC1 => L test fail", "MIC2 => R test fail"}},
    {7202, "[ERROR] i2s_line_inc_init at item_audio_kw6304_i2s_line_in_mono", "[ERROR] i2s_line_in_finish at item_audio_kw6304_i2s_line_in_mono", "[ERROR AIL] set_left: is_left_ch %d", tone_one, {"", ""}, {"line_in Mono test limitation fail", nullptr}},
    {7207, "[ERROR] i2s_line_in_init at item_audio_kw6304_i2s_line_in_stereo", "[ERROR] i2s_line_in_finish at item_audio_kw6304_i2s_line_in_stereo", set_two, tone_two, {"line_in_L", "line_in_R"}, {"line_in => L test fail", "line_in => R test fail"}},
    {7467, "[ERROR] i2s_line_in_init at item_audio_kw6304_i2s_dt0", "[ERROR] i2s_line_in_finish at item_audio_kw6304_i2s_dt0", set_two, tone_two, {"line_in_L", "line_in_R"}, {"line_in => L test fail", "line_in => R test fail"}},
    {7468, "[ERROR] i2s_mic_init at item_audio_kw6304_i2s_clk", "[ERROR] i2s_mic_finish at item_audio_kw6304_i2s_clk", "", tone_one, {"", ""}, {"I2S test limitation fail", nullptr}},
};
// clang-format on
static_assert(std::size(i2s_members) == std::size(i2s_member_texts), "a texts row per member");
// i2s_item finds one row index and uses it in both tables. Rows in a different order would compile
// without this check and report one member's failures with another's texts.
static_assert(same_items(i2s_members, i2s_member_texts), "a member's texts on its row");

// What a member does not read keeps its zero: delta for the members that do not judge it, delay_ms
// for those without a finish wait.
struct i2s_params {
    double power[2] = {0.0, 0.0};
    double delta = 0.0;
    std::uint64_t delay_ms = 0;
};

// The limits (each written to its column as read), EXT_DELAY, RETRY, ALGORITHM.
bool read_i2s_params(const std::string& params, element_type& group, const i2s_member& m, i2s_params& out)
{
    item_params in(params);
    for (int pass = 0; pass < m.passes; ++pass) {
        // The numbered keys start at 1 while the passes start at 0: with two passes, pass 1 reads
        // LIMIT_PWR2. A one-pass member uses the plain LIMIT_PWR.
        const std::string key = m.passes == 2 ? format_string("LIMIT_PWR%d", pass + 1) : std::string("LIMIT_PWR");
        // The column moves with the pass as the key does: for 7177 the first limit goes to 717705
        // and the second to 717730.
        if (!read_limit(in, group, key.c_str(), column_key(m.columns, column_power_limit + pass * channel_step),
                        "%.4f", out.power[pass]))
            return false;
    }
    if (m.judge_delta &&
        !read_limit(in, group, "LIMIT_HMDELTA", column_key(m.columns, column_delta_limit), "%.4f", out.delta))
        return false;
    // A shared sink for parameters that have to be readable but whose values have no effect here.
    std::uint32_t unused = 0;
    // EXT_DELAY is handled in three ways: kept for the finish hook, read and dropped, or, for
    // i2s_delay::none, not looked at, so that its absence cannot fail those members.
    if (m.delay == i2s_delay::finish_wait && !read_delay_ms(in, "EXT_DELAY", out.delay_ms))
        return false;
    if (m.delay == i2s_delay::unused && !in.decimal("EXT_DELAY", unused))
        return false;
    return in.decimal("RETRY", unused) && in.decimal("ALGORITHM", unused);
}

// Runs any row of the member table. The recordings are taken while the path is up, and evaluation
// starts only after the path is finished and MFB is back; limits are judged last, when columns and
// message are already out.
errline_type i2s_item(audio_type& group, std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    // The row is looked up before anything else because the title, columns and parameter reading
    // depend on it. An item routed here needs a row in both tables.
    const std::size_t row = member_row(i2s_members, item);
    const i2s_member& m = i2s_members[row];
    const i2s_texts& t = i2s_member_texts[row];
    const auto trace = get_trace_printer();
    // Filled by the read lambda through its reference capture, so its values count only once
    // open_test_item has let the item go on.
    i2s_params p;
    const auto read = [&] { return read_i2s_params(params, group, m, p); };
    if (auto early = open_test_item(group, item_spec{audio_type::title(item), m.columns, true}, item, incoming, read))
        return *early;
    const std::uint32_t started = platform::time_get_time();
    // Traces the text and returns the same text with the code. It only builds the result and
    // undoes nothing on the DUT or the board.
    const auto fail = [&](int code, const std::string& text) {
        trace("%s", text.c_str());
        return errline_type(item, code, text);
    };

    if (m.mfb && !drive_mfb(group, false))
        return fail(4, mfb_low_failure);
    dut_type& dut = *group.dut;
    // The hook is a pointer to a member function, hence the call through the DUT object; false
    // means the path did not start.
    if (!(dut.*m.init)())
        return fail(1, t.init_failure);
    // One record per pass, kept until the path is finished, so that the analysis does not prolong
    // the time the path is up.
    audio_buffers records[2];
    for (int pass = 0; pass < m.passes; ++pass) {
        // One value serves the set hook, the tone and both failure texts, so the side selected on
        // the DUT and the side played cannot differ within a pass.
        const bool left = channel_left(m.passes, pass, m.set);
        if (!call_set_hook(dut, m.set, m.set_side, nullptr, left))
            return fail(30, set_failure_text(t.set_failure, m.passes, pass, left));
        // Stereo is derived from the pass count, not from a field of its own. A tone failure
        // shares code 30 with a set failure; only the text tells them apart.
        if (!measure_tone_pass(records[pass], m.passes == 2, left))
            return fail(30, tone_failure_text(t.tone_failure, m.passes, pass, left));
    }
    // The line-in members arrive here with a delay of 0, since they keep no EXT_DELAY. A failed
    // finish shares code 1 with a failed start.
    if (!call_finish_hook(dut, m.finish, m.finish_delay, p.delay_ms))
        return fail(1, t.finish_failure);
    if (m.mfb && !drive_mfb(group, true))
        return fail(4, mfb_high_failure);

    // Taken before the figures are computed, so TIME covers the hooks, the finish wait and the
    // recordings but not the evaluation.
    const int elapsed = elapsed_ms(started);
    tone_figures figures[2];
    for (int pass = 0; pass < m.passes; ++pass) {
        figures[pass] = figures_of(records[pass]);
        write_figure(group, column_key(m.columns, column_peak + pass * channel_step), figures[pass].peak);
        // No channel offset here: the delta is judged only by a one-pass member. A two-pass member
        // with judge_delta would write both results to the same column.
        if (m.judge_delta)
            write_figure(group, column_key(m.columns, column_hmret), figures[pass].hmret);
        write_figure(group, column_key(m.columns, column_npeahz + pass * channel_step), figures[pass].npeahz);
    }
    group.set_result_value(column_key(m.columns, column_time), format_string("%d", elapsed));
    std::string message;
    for (int pass = 0; pass < m.passes; ++pass) {
        // With the delta judged, trace and message carry both figures and both limits; otherwise
        // only the peak and its limit.
        if (m.judge_delta) {
            trace_channel(t.label[pass], figures[pass], p.power[pass], p.delta);
            message += channel_segment(t.label[pass], figures[pass], p.power[pass], p.delta);
        } else {
            trace("[INFO] %s:res_pwr:%.4f, tar_pwr:%.4f", t.label[pass], figures[pass].peak, p.power[pass]);
            message += peak_segment(t.label[pass], figures[pass].peak, p.power[pass]);
        }
    }
    group.output_msg(message + time_segment(elapsed));
    // A separate loop, so both channels are already recorded and reported when the first failure
    // returns. If both channels of 7177 are low, the result names only "MIC1 => L test fail".
    for (int pass = 0; pass < m.passes; ++pass) {
        // Stays false for members without a delta limit, whose hmret is neither written nor
        // judged.
        const bool delta_low = m.judge_delta && below_limit(figures[pass].hmret, p.delta);
        if (below_limit(figures[pass].peak, p.power[pass]) || delta_low)
            return errline_type(item, 0, t.verdict[pass]);
    }
    // A pass hands on the result that came in instead of an empty one.
    return incoming;
}

// The placeholders: their title traced, nothing read, no device touched.
errline_type i2s_placeholder(audio_type& group, std::uint32_t item, const errline_type& incoming, const char* text)
{
    // Accepts any parameters, because a placeholder takes none; opening the item still needs a
    // reader.
    const auto read = [] { return true; };
    if (auto early = open_test_item(group, item_spec{audio_type::title(item), no_columns, true}, item, incoming, read))
        return *early;
    return errline_type(item, 97, text);
}

}  // namespace

// The six working entry points differ only in name: the item number, not the method called,
// selects the member row.
errline_type audio_type::item_audio_kw6304_i2s_mono(std::uint32_t item, const std::string& params,
                                                    const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6304_i2s_stereo(std::uint32_t item, const std::string& params,
                                                      const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6304_i2s_line_in_mono(std::uint32_t item, const std::string& params,
                                                            const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_kw6304_i2s_line_in_stereo(std::uint32_t item, const std::string& params,
                                                              const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

// Row 7467 uses the same line-in hooks as 7207 but leaves MFB alone and requires an EXT_DELAY it
// does not use.
errline_type audio_type::item_audio_kw6304_i2s_dt0(std::uint32_t item, const std::string& params,
                                                   const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

// Row 7468 uses the same microphone hooks as 7172, without MFB and with the harmonic delta as a
// second limit.
errline_type audio_type::item_audio_i2s_clk(std::uint32_t item, const std::string& params,
                                            const errline_type& incoming)
{
    return i2s_item(*this, item, params, incoming);
}

// The parameter string is unnamed because it is not passed on; the text given here is the whole
// outcome once the item has opened.
errline_type audio_type::item_audio_kw6304_i2s_dmic_with_mono(std::uint32_t item, const std::string&,
                                                              const errline_type& incoming)
{
    return i2s_placeholder(*this, item, incoming,
                           "[ERROR] item_audio_kw6304_i2s_dmic_with_mono program didn't create");
}

errline_type audio_type::item_audio_kw6304_i2s_dmic_with_stereo(std::uint32_t item, const std::string&,
                                                                const errline_type& incoming)
{
    return i2s_placeholder(*this, item, incoming,
                           "[ERROR] item_audio_kw6304_i2s_dmic_with_stereo program didn't create");
}

}  // namespace zvbttool::benchrun
