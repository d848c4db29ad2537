// Item 7270, the tone through the DUT's microphone loopback (or, on the
// 0x8A04 line, its audio-path modes 3 and 4) on a left and a right pass with
// their level difference judged; and the dual-microphone family 7260, 7262
// and 7264, one function over a member table: an audio-path preparation,
// tone_test's two passes, each judged on its own limits.

#include <cmath>
#include <map>
#include <vector>

#include "benchrun/core/station_device.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/item_columns.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row two_channel_columns[] = {
    {kind_integer, "727000:ITEM NO"},
    {kind_real, "727005:L_CH_PWRLIMIT"},
    {kind_real, "727010:L_CH_PEAK"},
    {kind_real, "727015:L_CH_HMDELTA"},
    {kind_real, "727020:L_CH_HMRET"},
    {kind_real, "727025:L_CH_NPEAHZ"},
    {kind_real, "727030:R_CH_PWRLIMIT"},
    {kind_real, "727035:R_CH_PEAK"},
    {kind_real, "727040:R_CH_HMDELTA"},
    {kind_real, "727045:R_CH_HMRET"},
    {kind_real, "727050:R_CH_NPEAHZ"},
    {kind_real, "727060:LR_PWR_Delta"},
    {kind_real, "727062:LR_PWR_Delta_LIM"},
    {kind_integer, "727099:TIME"},
    {kind_end, ""},
};

constexpr two_channel_limit_keys two_channel_limit_keys_7270 = {
    "727005:L_CH_PWRLIMIT", "727015:L_CH_HMDELTA", "727030:R_CH_PWRLIMIT", "727040:R_CH_HMDELTA",
    "727062:LR_PWR_Delta_LIM", "%.4f"};
constexpr two_channel_keys two_channel_keys_7270 = {
    "727010:L_CH_PEAK", "727020:L_CH_HMRET", "727025:L_CH_NPEAHZ", "727035:R_CH_PEAK",
    "727045:R_CH_HMRET", "727050:R_CH_NPEAHZ", "727060:LR_PWR_Delta", "727099:TIME"};

constexpr std::uint16_t path_mode_rom = 0x8A04;    // its passes run on audio-path modes 3 and 4
// Indexed by pass, as mic_selectors is: pass 0 is reported as left and pass 1 as right, so
// swapping the entries swaps the channels in the report.
constexpr std::uint8_t path_mode_passes[2] = {3, 4};
constexpr std::uint8_t mic_selectors[2] = {2, 1};
constexpr std::uint32_t mic_settle_ms = 100;
constexpr std::uint32_t path_settle_ms = 1000;

// The dual-microphone family's columns behind each member's item number.
constexpr numbered_column dmic_columns[] = {
    {kind_integer, 0, "ITEM NO"},
    {kind_real, 5, "MIC1_PWRLIMIT"},
    {kind_real, 10, "MIC1_PEAK"},
    {kind_real, 15, "MIC1_HMDELTA"},
    {kind_real, 20, "MIC1_HMRET"},
    {kind_real, 25, "MIC1_NPEAHZ"},
    {kind_real, 30, "MIC2_PWRLIMIT"},
    {kind_real, 35, "MIC2_PEAK"},
    {kind_real, 40, "MIC2_HMDELTA"},
    {kind_real, 45, "MIC2_HMRET"},
    {kind_real, 50, "MIC2_NPEAHZ"},
    {kind_integer, 99, "TIME"},
};

// Selects what dmic_item does before the measurement; path_mode is the one that also needs a step
// after it.
enum class dmic_preparation {
    path_issue,   // check_audio_path_issue
    path_mode,    // the audio-path setting of kind 4, set before and restored after
};

struct dmic_member {
    std::uint32_t item;   // also the columns' prefix; the title is the group table's
    dmic_preparation preparation;
    // Handed on to tone_test as it is; 7262 is the member that sets it.
    bool separate_paths;
};
// The column tables are built from these rows, so a new member needs its row here before dmic_item
// can run it.
constexpr dmic_member dmic_members[] = {
    {7260, dmic_preparation::path_issue, false},
    {7262, dmic_preparation::path_issue, true},
    {7264, dmic_preparation::path_mode, false},
};
constexpr std::uint8_t dmic_path_mode_kind = 4;

// A member's column keys and table, built once per process.
using dmic_table = item_columns;
// The map is filled on the first call and not changed later, so references into it and the c_str
// pointers taken from its keys stay valid while items run. For an item without a row in
// dmic_members, at() throws std::out_of_range.
const dmic_table& dmic_table_of(std::uint32_t item)
{
    static const std::map<std::uint32_t, item_columns> tables = [] {
        std::vector<std::uint32_t> items;
        for (const dmic_member& member : dmic_members)
            items.push_back(member.item);
        return build_item_columns(items, dmic_columns);
    }();
    return tables.at(item);
}

// An unknown item is not reported here: the search falls back to the first row, 7260.
const dmic_member& member_of(std::uint32_t item)
{
    for (const dmic_member& member : dmic_members)
        if (member.item == item)
            return member;
    return dmic_members[0];
}

// Rebuilds a helper's result under the number of the running item, keeping the helper's code and
// message.
errline_type with_item(std::uint32_t item, const errline_type& line)
{
    return errline_type(item, line.code, line.message);
}

}  // namespace

// Runs the left pass and then the right pass, reports both channels, and only then decides the
// result. A step that fails during a pass ends the loop but not the method, so the figures are
// written in that case too. Results with code 97 mean the device was not open; limit failures
// carry code 0.
errline_type audio_type::item_audio_2ch(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    two_channel_limits limits;
    const auto read = [&] { return read_two_channel_params(params, *this, two_channel_limit_keys_7270, limits); };
    // A result handed back here ends the item at once, before the device is touched by this
    // method.
    if (auto early = open_test_item(*this, item_spec{"item_audio_2ch", two_channel_columns}, item, incoming, read))
        return *early;
    // Taken before the amplifier step, so the reported time includes the amplifier delay and the
    // settling times.
    const std::uint32_t started = platform::time_get_time();
    if (!dut->is_open())
        return errline_type(item, 97, "DUT is not alive");
    if (limits.ext_amp) {
        if (!set_amplifier_gpio(dut.get()))
            return errline_type(item, 1, std::string());
        platform::sleep_ms(static_cast<std::uint32_t>(limits.amp_delay_ms));
    }

    const auto trace = get_trace_printer();
    // Only the low 16 bits of the key are compared: a key of 0x12348A04 would match as well as
    // 0x8A04.
    const bool path_mode_line = (dut->device_key() & 0xFFFF) == path_mode_rom;
    audio_buffers records[2];
    // A negative value has to mean "none", because 0 is a possible failure code: std::abs of a
    // status of 0 is 0, and the item must still fail then.
    int failed_code = -1;   // none
    for (int pass = 0; pass < 2 && failed_code < 0; ++pass) {
        if (path_mode_line) {
            trace("[INFO] audioloopback for FW_KW6101_707_AVD_WO");
            const int status = zvbtdev::hci_audio_path_ex(*dut, path_mode_passes[pass], 0x00, 0x0F);
            if (status != 0) {
                // Codes are reported without sign, so a status of -5 becomes code 5. This also
                // keeps the value out of the negative range that stands for no failure.
                failed_code = std::abs(status);
                break;
            }
            platform::sleep_ms(path_settle_ms);
            if (!loopback_tone_test(*this, records[pass], false)) {
                failed_code = std::abs(last_dut_status);
                break;
            }
        } else {
            if (!mic_audio_loopback(*this, mic_selectors[pass])) {
                trace("[ERROR] mic_audio_loopback failed");
                failed_code = std::abs(last_dut_status);
                break;
            }
            platform::sleep_ms(mic_settle_ms);
            // Both passes play the same mono tone; what differs between left and right is the
            // microphone selected just before.
            if (!play_and_record_tone(records[pass], false, false)) {
                trace("[ERROR] tone_test failed");
                failed_code = std::abs(last_dut_status);
                break;
            }
            // The reset closes every microphone pass, so the loopback of the second pass is set up
            // on a freshly reset device. If it fails, the pass counts as failed although its
            // recording is already complete.
            if (dut->sendReset(reset_timeout_ms) != 0) {
                trace("[ERROR] after tone_test() cmd r faild ");
                failed_code = std::abs(last_dut_status);
                break;
            }
        }
        // Reached only when the whole pass succeeded, since each failure above breaks out of the
        // loop first.
        save_audio_dump(records[pass].samples, records[pass].spectrum);
    }

    // After an early failure the record of a pass that did not run is still in its initial state,
    // and its figures are reported like that.
    const tone_figures left = figures_of(records[0]);
    const tone_figures right = figures_of(records[1]);
    // Besides writing the report, this call yields the level difference judged below, so it cannot
    // be moved behind the verdicts.
    const double lr_delta = report_two_channels(*this, two_channel_keys_7270, limits, left, right, elapsed_ms(started));

    // The levels are judged before the level difference.
    if (failed_code >= 0)
        return errline_type(item, failed_code, std::string());
    // A value equal to its limit passes: with a limit of 60, a peak of 60.0 is accepted and 59.9
    // fails.
    if (left.peak < limits.power || left.hmret < limits.delta)
        return errline_type(item, 0, std::string());
    if (right.peak < limits.power2 || right.hmret < limits.delta2)
        return errline_type(item, 0, std::string());
    // Here the limit is an upper bound, and again a difference equal to it passes.
    if (lr_delta > limits.lr)
        return power_delta_failure(item, left, right, limits.lr);
    return {};
}

namespace {

// The family's one function.
errline_type dmic_item(audio_type& group, std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    const dmic_member& member = member_of(item);
    const dmic_table& table = dmic_table_of(item);
    // Column numbers are the ones in dmic_columns, so key(10) is the MIC1_PEAK column of this
    // member. A number that is not in the table throws.
    const auto key = [&table](int number) { return table.keys.at(number).c_str(); };
    double power_limit = 0.0, delta_limit = 0.0, power_limit2 = 0.0, delta_limit2 = 0.0;
    // The reads are chained with &&, so the first parameter that cannot be read ends the rest and
    // makes the lambda return false.
    const auto read = [&] {
        item_params in(params);
        std::uint32_t retry = 0, algorithm = 0, amp_delay = 0;
        bool ext_amp = false;
        return read_limit(in, group, "PWRLIMIT", key(5), "%.4f", power_limit) &&
               read_limit(in, group, "HMDELTA", key(15), "%.4f", delta_limit) &&
               read_limit(in, group, "PWRLIMIT2", key(30), "%.4f", power_limit2) &&
               read_limit(in, group, "HMDELTA2", key(40), "%.4f", delta_limit2) && in.decimal("RETRY", retry) &&
               in.decimal("ALGORITHM", algorithm) && in.flag("EXT_AMP", ext_amp) &&
               in.decimal("EXT_AMP_DELAY", amp_delay);
    };
    const item_spec spec{audio_type::title(item), table.rows.data(), true};
    if (auto early = open_test_item(group, spec, item, incoming, read))
        return *early;

    // These four carry the audio-path setting from the lookup through the change to the restore,
    // so they must live outside the branch that fills them.
    bool found = false;
    std::uint16_t address = 0xFFF;
    std::uint8_t value = 0xFF;
    byte_vector backup;
    if (member.preparation == dmic_preparation::path_issue) {
        const errline_type checked = check_audio_path_issue(group);
        if (checked.failed)
            return with_item(item, checked);
    } else {
        (void)lookup_audio_path_mode(group, dmic_path_mode_kind, found, address, value);
        // backup is handed over here to take the setting as it was; restore_audio_path_mode gets
        // the same vector, address and found flag after the measurement.
        const errline_type set = set_audio_path_mode(group, found, address, value, backup);
        if (set.failed)
            return with_item(item, set);
    }
    if (!group.dut->is_open())
        return errline_type(item, 97, "DUT is not alive");
    // Started after the preparation, so the reported time covers tone_test and, for path_mode, the
    // restore as well.
    const std::uint32_t started = platform::time_get_time();
    std::vector<tone_result> results;
    // The outcome is kept and not returned at once, because the path setting has to go back first.
    const errline_type measured = tone_test(results, group, member.separate_paths);
    if (member.preparation == dmic_preparation::path_mode) {
        // The saved setting goes back also after a failed measurement, which stays the result.
        const errline_type restored = restore_audio_path_mode(group, found, address, backup);
        if (measured.failed && restored.failed)
            get_trace_printer()("[ERROR] audio path setting at 0x%04X not restored after tone_test: %s", address,
                                restored.message.c_str());
        // With a good measurement, a failed restore becomes the result, and the figures are then
        // neither written nor judged.
        if (!measured.failed && restored.failed)
            return with_item(item, restored);
    }
    if (measured.failed)
        return with_item(item, measured);
    // Guards the fixed indexes 0 and 1 below.
    if (results.size() != 2)
        return errline_type(item, 97, std::string());

    const int elapsed = elapsed_ms(started);
    // The second figure is the distance from the tone to the strongest line above it: a peak of
    // 62.5 dB and a spur of 20.5 dB give 42.0 dB. A larger distance is better, which is why its
    // limit is a minimum.
    const tone_figures mic1{results[0].peak_db, results[0].peak_db - results[0].spur_db, results[0].spur_hz};
    const tone_figures mic2{results[1].peak_db, results[1].peak_db - results[1].spur_db, results[1].spur_hz};
    // All figures are written before the limits are checked, so a failing unit still shows its
    // measured values.
    write_figure(group, key(10), mic1.peak);
    write_figure(group, key(20), mic1.hmret);
    write_figure(group, key(25), mic1.npeahz);
    write_figure(group, key(35), mic2.peak);
    write_figure(group, key(45), mic2.hmret);
    write_figure(group, key(50), mic2.npeahz);
    group.set_result_value(key(99), format_string("%d", elapsed));
    trace_channel("MIC1", mic1, power_limit, delta_limit);
    trace_channel("MIC2", mic2, power_limit2, delta_limit2);
    group.output_msg(channel_segment("[MIC1]", mic1, power_limit, delta_limit) +
                     channel_segment("[MIC2]", mic2, power_limit2, delta_limit2) + time_segment(elapsed));
    if (mic1.peak < power_limit || mic1.hmret < delta_limit || mic2.peak < power_limit2 ||
        mic2.hmret < delta_limit2)
        return errline_type(item, 0, std::string());
    return {};
}

}  // namespace

// This and the two methods after it share one body; the item number, not the method called, picks
// the preparation and the path choice.
errline_type audio_type::item_audio_dmic_with_stereo(std::uint32_t item, const std::string& params,
                                                     const errline_type& incoming)
{
    return dmic_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_dmic_with_mono(std::uint32_t item, const std::string& params,
                                                   const errline_type& incoming)
{
    return dmic_item(*this, item, params, incoming);
}

errline_type audio_type::item_audio_dmic_with_stereo_without_dac(std::uint32_t item, const std::string& params,
                                                                 const errline_type& incoming)
{
    return dmic_item(*this, item, params, incoming);
}

}  // namespace zvbttool::benchrun
