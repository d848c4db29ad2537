// Item 7250: one loopback tone measurement with the DUT's loopback started
// for its model, judged on the tone level and the harmonic delta.

#include <cmath>

#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/clock.h"

namespace zvbttool::benchrun {

namespace {

// Runs one tone measurement through the DUT's loopback and judges it against two limits from the
// parameter text. The limits are read first, and an early result from the opening step ends the
// item before the DUT is touched here. After the measurement the figures, the log line and the
// audio dump are written whether or not it succeeded, and only then is the result chosen.
constexpr column_row cd_columns[] = {
    {kind_integer, "725000:ITEM NO"},
    {kind_real, "725005:PWRLIMIT"},
    {kind_real, "725010:PEAK"},
    {kind_real, "725040:HMDELTA"},
    {kind_real, "725045:HMRET"},
    {kind_real, "725050:NPEAHZ"},
    {kind_integer, "725099:TIME"},
    {kind_end, ""},
};

}  // namespace

errline_type audio_type::item_audio_cd(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    double power_limit = 0.0, delta_limit = 0.0;
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0, algorithm = 0;
        // The chain stops at the first read that fails, so the later parameters are then not read.
        return in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm) &&
               read_limit(in, *this, "PWRLIMIT", "725005:PWRLIMIT", "%.4f", power_limit) &&
               read_limit(in, *this, "HMDELTA", "725040:HMDELTA", "%.4f", delta_limit);
    };
    if (auto early = open_test_item(*this, item_spec{"item_audio_cd", cd_columns}, item, incoming, read))
        return *early;
    // Taken after the parameters are read, so the time covers the loopback and the measurement
    // only.
    const std::uint32_t started = platform::time_get_time();
    audio_buffers record;
    const bool measured = loopback_tone_test(*this, record, true);

    const int elapsed = elapsed_ms(started);
    const tone_figures f = figures_of(record);
    write_figure(*this, "725010:PEAK", f.peak);
    write_figure(*this, "725045:HMRET", f.hmret);
    write_figure(*this, "725050:NPEAHZ", f.npeahz);
    set_result_value("725099:TIME", format_string("%d", elapsed));
    output_msg(format_string("'pwr_peak:%.2f, pwr_limit:%.2f' ", f.peak, power_limit) +
               format_string("'Hmdelta:%.2f, HmDelta_limit:%.2f' ", f.hmret, delta_limit) + time_segment(elapsed));
    save_audio_dump(record.samples, record.spectrum);

    // Checked before the limits, so a DUT failure is reported with its own status; a status of -5
    // becomes code 5.
    if (!measured)
        return errline_type(item, std::abs(last_dut_status), std::string());
    // Reaching a limit exactly passes. The full values are compared, not the rounded ones in the
    // log: 9.996 against 10 logs as 10.00 and still fails.
    if (f.peak < power_limit || f.hmret < delta_limit)
        return errline_type(item, 0, std::string());
    return {};
}

}  // namespace zvbttool::benchrun
