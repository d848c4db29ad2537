// The audio item group: the binding table of its 34 items, each bound to its
// function in the group's map.

#include "benchrun/items/audio/audio_type.h"

#include <iterator>
#include <utility>

#include "benchrun/items/item_groups.h"

namespace zvbttool::benchrun {

namespace {

using item_method = errline_type (audio_type::*)(std::uint32_t, const std::string&, const errline_type&);

// Keeps the audio group's items in one constant table, which the listing of the rows, the title
// lookup and the registration all read, so these three cannot disagree about an item. The listing
// and the lookup are static and work with no group object. Registration hands the table to
// bind_items together with the object, and a run passes its item number, parameters and incoming
// result unchanged to run_shared. The factory leaves the construction to make_group.
struct audio_binding {
    // The key title() searches by. The numbers in the table are unique; if two rows shared one,
    // title() would only find the first.
    std::uint32_t item;
    // Written out per row because it follows no single pattern: 7270 ends in its number, 7260 does
    // not, and 7255 has wording of its own.
    const char* title;
    // Plain text beside the method pointer. The compiler checks that the method exists, not that
    // this text names it, so change both together.
    const char* function;
    item_method method;
};

// In binding order.
constexpr audio_binding audio_bindings[] = {
    {7300, "Line In Audio Electrical Test(7300)", "item_audio_line_in_electrical", &audio_type::item_audio_line_in_electrical},
    {7255, "Audio Test with AMP (KW6102_201)", "item_audio_with_amp", &audio_type::item_audio_with_amp},
    {7270, "item_audio_2ch(7270)", "item_audio_2ch", &audio_type::item_audio_2ch},
    {7260, "item_audio_dmic_with_stereo", "item_audio_dmic_with_stereo", &audio_type::item_audio_dmic_with_stereo},
    {7262, "item_audio_dmic_with_mono", "item_audio_dmic_with_mono", &audio_type::item_audio_dmic_with_mono},
    {7264, "item_audio_dmic_with_stereo_without_dac", "item_audio_dmic_with_stereo_without_dac", &audio_type::item_audio_dmic_with_stereo_without_dac},
    {7250, "item_audio_cd(7250)", "item_audio_cd", &audio_type::item_audio_cd},
    {7400, "item_audio_cvsd_loopback_dsp(7400)", "item_audio_cvsd_loopback_dsp", &audio_type::item_audio_cvsd_loopback_dsp},
    {7450, "item_audio_app_mode(7450)", "item_audio_app_mode", &audio_type::item_audio_app_mode},
    {7455, "item_audio_tone_gen(7455)", "item_audio_tone_gen", &audio_type::item_audio_tone_gen},
    {7460, "item_audio_i2s(7460)", "item_audio_i2s", &audio_type::item_audio_i2s},
    {7462, "item_audio_i2s_mic(7462)", "item_audio_i2s_mic", &audio_type::item_audio_i2s_mic},
    {7464, "item_audio_i2s_line_in(7464)", "item_audio_i2s_line_in", &audio_type::item_audio_i2s_line_in},
    {7466, "item_audio_i2s_dr0(7466)", "item_audio_i2s_dr0", &audio_type::item_audio_i2s_dr0},
    {7468, "item_audio_i2s_clk(7468)", "item_audio_i2s_clk", &audio_type::item_audio_i2s_clk},
    {7170, "item_audio_kw6301_mono(7170)", "item_audio_kw6301_mono", &audio_type::item_audio_kw6301_mono},
    {7150, "item_audio_kw6301_mono_amp(7150)", "item_audio_kw6301_mono_amp", &audio_type::item_audio_kw6301_mono_amp},
    {7175, "item_audio_kw6301_stereo(7175)", "item_audio_kw6301_stereo", &audio_type::item_audio_kw6301_stereo},
    {7155, "item_audio_kw6301_stereo_amp(7155)", "item_audio_kw6301_stereo_amp", &audio_type::item_audio_kw6301_stereo_amp},
    {7165, "item_audio_kw6301_dmic_with_stereo(7165)", "item_audio_kw6301_dmic_with_stereo", &audio_type::item_audio_kw6301_dmic_with_stereo},
    {7145, "item_audio_kw6301_dmic_with_stereo_amp(7145)", "item_audio_kw6301_dmic_with_stereo_amp", &audio_type::item_audio_kw6301_dmic_with_stereo_amp},
    {7160, "item_audio_kw6301_dmic_with_mono(7160)", "item_audio_kw6301_dmic_with_mono", &audio_type::item_audio_kw6301_dmic_with_mono},
    {7140, "item_audio_kw6301_dmic_with_mono_amp(7140)", "item_audio_kw6301_dmic_with_mono_amp", &audio_type::item_audio_kw6301_dmic_with_mono_amp},
    {7200, "item_audio_kw6301_line_in_mono(7200)", "item_audio_kw6301_line_in_mono", &audio_type::item_audio_kw6301_line_in_mono},
    {7180, "item_audio_kw6301_line_in_mono_amp(7180)", "item_audio_kw6301_line_in_mono_amp", &audio_type::item_audio_kw6301_line_in_mono_amp},
    {7205, "item_audio_kw6301_line_in(7205)", "item_audio_kw6301_line_in", &audio_type::item_audio_kw6301_line_in},
    {7185, "item_audio_kw6301_line_in_with_stereo_amp(7185)", "item_audio_kw6301_line_in_with_stereo_amp", &audio_type::item_audio_kw6301_line_in_with_stereo_amp},
    {7172, "item_audio_kw6304_i2s_mono(7172)", "item_audio_kw6304_i2s_mono", &audio_type::item_audio_kw6304_i2s_mono},
    {7177, "item_audio_kw6304_i2s_stereo(7177)", "item_audio_kw6304_i2s_stereo", &audio_type::item_audio_kw6304_i2s_stereo},
    {7162, "item_audio_kw6304_i2s_dmic_with_mono(7162)", "item_audio_kw6304_i2s_dmic_with_mono", &audio_type::item_audio_kw6304_i2s_dmic_with_mono},
    {7167, "item_audio_kw6304_i2s_dmic_with_stereo(7167)", "item_audio_kw6304_i2s_dmic_with_stereo", &audio_type::item_audio_kw6304_i2s_dmic_with_stereo},
    {7202, "item_audio_kw6304_i2s_line_in_mono(7202)", "item_audio_kw6304_i2s_line_in_mono", &audio_type::item_audio_kw6304_i2s_line_in_mono},
    {7207, "item_audio_kw6304_i2s_line_in_stereo(7207)", "item_audio_kw6304_i2s_line_in_stereo", &audio_type::item_audio_kw6304_i2s_line_in_stereo},
    {7467, "item_audio_kw6304_i2s_dt0(7467)", "item_audio_kw6304_i2s_dt0", &audio_type::item_audio_kw6304_i2s_dt0},
};
// Adding or removing a row stops the build until this count is changed as well. It counts rows
// only and would not notice a repeated item number.
static_assert(std::size(audio_bindings) == 34, "the audio group binds 34 items");

}  // namespace

// The body is empty because the only data member this class adds, last_dut_status, starts at 0
// through its initialiser in the class.
audio_type::audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                       handle<zvbtdev::test_board_type> board)
    : element_type(group_audio, owner, site, std::move(dut), std::move(board))
{
}

// Builds a new vector on every call, so a caller may reorder or change its copy. The text pointers
// in it refer to string literals and stay valid for the whole run of the program.
std::vector<audio_type::binding> audio_type::bindings()
{
    std::vector<binding> table;
    for (const audio_binding& row : audio_bindings)
        table.push_back({row.item, row.title, row.function, row.method != nullptr});
    return table;
}

// Compares row by row from the top: 7255 matches the second row and gives "Audio Test with AMP
// (KW6102_201)".
const char* audio_type::title(std::uint32_t item)
{
    for (const audio_binding& row : audio_bindings)
        if (row.item == item)
            return row.title;
    // An unknown number gives an empty string, not null, so the result can be used as text without
    // a check.
    return "";
}

void audio_type::register_items()
{
    // Passes the array itself, since the rows from bindings() only tell whether a method is
    // present and do not carry its pointer.
    bind_items(*this, audio_bindings);
}

// Has no switch on the item number, so a new row in the table needs no change here.
errline_type audio_type::run_item(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_shared(item, params, incoming);
}

// Takes both handles by value and moves them on; a caller that still needs its own handle passes a
// copy.
handle<audio_type> make_audio_type(tester* owner, int site, handle<zvbtdev::dutbase_type> dut,
                                   handle<zvbtdev::test_board_type> board)
{
    return make_group<audio_type>(owner, site, std::move(dut), std::move(board));
}

}  // namespace zvbttool::benchrun
