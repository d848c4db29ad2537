// Item 7400: the DUT's CVSD loopback through its DSP, once per enabled DSP
// feature (PURE, EQ, FIR, TXNR, RXNR in this order): the feature set for one
// boot, the loopback prepared, the tone measured and judged on the feature's
// own limits. The first failure ends the list; TIME and the output message
// (the parts measured so far) are written also then.

#include <cmath>
#include <iterator>
#include <vector>

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/soundcard/audio_dump.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr column_row cvsd_columns[] = {
    {kind_integer, "740000:ITEM NO"},
    {kind_integer, "740099:TIME"},
    {kind_end, ""},
};

// A sub-test: its DSP feature index, its keys and its columns (PEAK,
// PEAK_LIM, HMN, HMN_LIM, PEAK2; RXNR's limit columns share their numbers
// with its value columns).
struct cvsd_subtest {
    // Passed unchanged to set_dsp_feature. The run order comes from the table's rows, not from
    // this number.
    int index;
    const char* enable_key;
    const char* power_key;
    const char* delta_key;
    // Five columns and the closing kind_end row. The code picks entries by cvsd_column, so each
    // row must keep that enum's order.
    column_row columns[6];
};
// Parameters are read and features run in row order, so moving a row changes both. The column
// numbers are written out per row, not computed: EQ's peak goes to 740010, FIR's to 740020.
constexpr cvsd_subtest cvsd_subtests[] = {
    {0, "PARAM_PURE_ENABLE", "PWRLIMIT_PURE", "HMDELTA_PURE", {{kind_real, "740002:PURE_PEAK"}, {kind_real, "740003:PURE_PEAK_LIM"}, {kind_real, "740004:PURE_HMN"}, {kind_real, "740005:PURE_HMN_LIM"}, {kind_real, "740006:PURE_PEAK2"}, {kind_end, ""}}},
    {1, "PARAM_EQ_ENABLE", "PWRLIMIT_EQ", "HMDELTA_EQ", {{kind_real, "740010:EQ_PEAK"}, {kind_real, "740011:EQ_PEAK_LIM"}, {kind_real, "740013:EQ_HMN"}, {kind_real, "740014:EQ_HMN_LIM"}, {kind_real, "740016:EQ_PEAK2"}, {kind_end, ""}}},
    {2, "PARAM_FIR_ENABLE", "PWRLIMIT_FIR", "HMDELTA_FIR", {{kind_real, "740020:FIR_PEAK"}, {kind_real, "740021:FIR_PEAK_LIM"}, {kind_real, "740023:FIR_HMN"}, {kind_real, "740024:FIR_HMN_LIM"}, {kind_real, "740026:FIR_PEAK2"}, {kind_end, ""}}},
    {3, "PARAM_TXNR_ENABLE", "PWRLIMIT_TXNR", "HMDELTA_TXNR", {{kind_real, "740030:TXNR_PEAK"}, {kind_real, "740031:TXNR_PEAK_LIM"}, {kind_real, "740033:TXNR_HMN"}, {kind_real, "740034:TXNR_HMN_LIM"}, {kind_real, "740036:TXNR_PEAK2"}, {kind_end, ""}}},
    {4, "PARAM_RXNR_ENABLE", "PWRLIMIT_RXNR", "HMDELTA_RXNR", {{kind_real, "740040:RXNR_PEAK"}, {kind_real, "740040:RXNR_PEAK_LIM"}, {kind_real, "740043:RXNR_HMN"}, {kind_real, "740043:RXNR_HMN_LIM"}, {kind_real, "740046:RXNR_PEAK2"}, {kind_end, ""}}},
};
// Indexes into cvsd_subtest::columns; peak2_column is 4, the last entry before kind_end. A column
// inserted into the rows needs an enumerator at the same place, or limits and figures land under
// the wrong keys.
enum cvsd_column { peak_column, peak_limit_column, hmn_column, hmn_limit_column, peak2_column };

// The loopback's preparation: one-byte XMemory writes in order.
struct xmem_write {
    std::uint16_t address;
    std::uint8_t value;
};
// The order matters: 0xA4F1 appears twice, first with 0x9D and then with 0x00, so the rows can be
// neither sorted nor merged by address.
constexpr xmem_write cvsd_preparation[] = {
    {0xBD03, 0x00},
    {0xA4F2, 0x34},
    {0xA4F3, 0x08},
    {0xA4F1, 0x9D},
    {0xA4F1, 0x00},
};

constexpr std::uint8_t dsp_path_mode = 0;

// An enabled sub-test with its limits.
struct cvsd_run {
    // Points into the constexpr table, which lives as long as the program, so the pointer stays
    // valid when the vector of runs grows.
    const cvsd_subtest* subtest;
    double power_limit;
    double delta_limit;
};

}  // namespace

errline_type audio_type::item_audio_cvsd_loopback_dsp(std::uint32_t item, const std::string& params,
                                                      const errline_type& incoming)
{
    std::vector<cvsd_run> runs;
    const auto read = [&] {
        item_params in(params);
        for (const cvsd_subtest& subtest : cvsd_subtests) {
            bool enabled = false;
            if (!in.flag(subtest.enable_key, enabled))
                return false;
            // Only an enabled sub-test declares its columns. Without an owner nothing is declared
            // and the reading goes on.
            if (enabled && owner != nullptr)
                owner->declare_result_columns(subtest.columns);
            // The limits are read for a disabled sub-test as well, so a read that fails there
            // still rejects the parameters; only the push below depends on the flag.
            double power_limit = 0.0, delta_limit = 0.0;
            if (!read_limit(in, *this, subtest.power_key, subtest.columns[peak_limit_column].key, "%.4f",
                            power_limit) ||
                !read_limit(in, *this, subtest.delta_key, subtest.columns[hmn_limit_column].key, "%.4f",
                            delta_limit))
                return false;
            if (enabled)
                runs.push_back({&subtest, power_limit, delta_limit});
        }
        // Both values are read and then dropped: a failed read rejects the parameters, but nothing
        // in this function repeats a measurement.
        std::uint32_t retry = 0, algorithm = 0;
        return in.decimal("RETRY", retry) && in.decimal("ALGORITHM", algorithm);
    };
    // The lambda fills runs through its reference capture. A result handed back here ends the item
    // before the DUT is used.
    if (auto early = open_test_item(*this, item_spec{"item_audio_cvsd_loopback_dsp", cvsd_columns}, item, incoming,
                                    read))
        return *early;
    const std::uint32_t started = platform::time_get_time();
    if (!dut->is_open())
        return errline_type(item, 97, std::string());
    // A closed DUT gives 97 before an empty selection can give 98. Both returns come before the
    // loop, so neither writes TIME or a message.
    if (runs.empty())
        return errline_type(item, 98, "At least one test has been selected in CVSD loopback test");

    const auto trace = get_trace_printer();
    std::string message;
    // Zero is a real code, the limit failure, so the "none" value has to be negative and the test
    // at the end is >= 0.
    int failed_code = -1;   // none
    for (const cvsd_run& run : runs) {
        const column_row* columns = run.subtest->columns;
        const errline_type feature = set_dsp_feature(*this, run.subtest->index);
        if (feature.failed) {
            failed_code = feature.code;
            break;
        }
        // A refused preparation write skips the rest of them; the measurement decides.
        for (const xmem_write& w : cvsd_preparation) {
            const int status = dut->writeXMem(w.address, 1, &w.value);
            if (status == 0)
                continue;
            trace("[WARN] CVSD loopback preparation: writeXMem 0x%04X <- 0x%02X status %d, later writes skipped",
                  w.address, w.value, status);
            break;
        }
        const int path = zvbtdev::hci_audio_path(*dut, dsp_path_mode);
        if (path != 0) {
            // The sign is dropped because a negative code would count as no failure at the end: -5
            // is reported as 5.
            failed_code = std::abs(path);
            break;
        }
        audio_buffers record;
        if (!play_and_record_tone(record, false, false)) {
            failed_code = 99;
            break;
        }
        // The DUT is reset before the recording is evaluated. If the reset fails, this sub-test
        // leaves no dump, no figures and no part in the message, although its tone was recorded.
        const int reset = dut->sendReset(reset_timeout_ms);
        if (reset != 0) {
            failed_code = std::abs(reset);
            break;
        }
        save_audio_dump(record.samples, record.spectrum);
        const tone_figures f = figures_of(record);
        // Figures are stored and added to the message before they are judged, so a sub-test that
        // misses its limits still shows its values.
        write_figure(*this, columns[peak_column].key, f.peak);
        write_figure(*this, columns[hmn_column].key, f.hmret);
        write_figure(*this, columns[peak2_column].key, f.npeahz);
        trace("[INFO] res_pwr:%.4f, tar_pwr:%.4f, res_delta:%.4f, tar_delta:%.4f", f.peak, run.power_limit, f.hmret,
              run.delta_limit);
        // The message has two decimals, the trace four, and the verdict uses the full values: a
        // peak of 59.996 against a limit of 60 prints as 60.00(60.00) and still fails.
        message += format_string("'%s:%.2f(%.2f), %s:%.2f(%.2f)' ", column_title(columns[peak_column].key).c_str(),
                                 f.peak, run.power_limit, column_title(columns[hmn_column].key).c_str(), f.hmret,
                                 run.delta_limit);
        // Both limits are lower bounds and a value equal to its limit passes. The npeahz figure is
        // recorded but not judged.
        if (f.peak < run.power_limit || f.hmret < run.delta_limit) {
            failed_code = 0;
            break;
        }
    }
    const int elapsed = elapsed_ms(started);
    set_result_value("740099:TIME", format_string("%d", elapsed));
    output_msg(message + time_segment(elapsed));
    // The text stays empty, so only the code tells the step: 0 for a limit, 99 for the tone,
    // otherwise the feature's own code or the absolute status of the path or reset call.
    if (failed_code >= 0)
        return errline_type(item, failed_code, std::string());
    return {};
}

}  // namespace zvbttool::benchrun
