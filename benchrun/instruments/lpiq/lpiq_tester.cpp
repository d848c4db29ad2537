// The LitePoint IQ tester driver over the IQmeasure seam.

#include "benchrun/instruments/lpiq/lpiq_tester.h"

#include <cerrno>

#include "benchrun/instruments/links/gpib_link.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Indexed by the type number that init passes to LP_Init, so the order must follow tester_iq2010
// to tester_iqxel.
constexpr const char* tester_names[] = {"IQ2010/IQview/IQflex", "IQxel"};
// Both limits are inclusive and apply to the channel frequency, not to the offset tuning used for
// the CW measurement.
constexpr double lowest_hz = 2402e6;
constexpr double highest_hz = 2480e6;
// The analyser is tuned this far above the carrier for the CW frequency.
constexpr double cw_tuning_offset_hz = 10000.0;
// Serves both as the pause between two LP_TxDone polls and as the extra time allowed for each
// packet.
constexpr std::uint32_t tx_poll_ms = 10;
constexpr std::uint64_t tx_done_default_ms = 10000;

// The wanted power measurements.
constexpr const char* power_names[] = {"P_av_no_gap_all_dBm"};

// The longest wait for a packet burst before its per-packet share, from
// [Instruments] iq_tx_done_timeout_ms; 10000 when missing or not a whole number.
std::uint64_t tx_done_timeout_ms()
{
    const std::string text = platform::settings_read_string("Instruments", "iq_tx_done_timeout_ms", "");
    // to_ulong_or would accept leading blanks and a sign, so anything but digits is turned away
    // first. Nine digits at most keep the value (up to 999999999) inside 32 bits.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return tx_done_default_ms;
    }
    return to_ulong_or(text, static_cast<unsigned>(tx_done_default_ms));
}

bool in_band(double hz)
{
    return hz >= lowest_hz && hz <= highest_hz;
}

}  // namespace

LPIQtester::LPIQtester() : CRfIn(model_id) {}

LPIQtester::~LPIQtester()
{
    // Without a loaded library there are no entry points to call. Otherwise the order matters: the
    // connection is closed, then the environment terminated, and the unload comes last because the
    // calls go through the library's entries. A failing step is traced but does not stop the later
    // ones.
    if (!library.loaded()) {
        return;
    }
    const auto& lp = library.entries();
    int code = lp.LP_ConClose();
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Conncet Close");
    }
    code = lp.LP_Term();
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] MATLAB terminate");
    }
    library.unload();
}

handle<LPIQtester> make_lpiq_tester()
{
    return handle<LPIQtester>(new LPIQtester);
}

const char* LPIQtester::error_text(int code) const
{
    // Calls straight into the library, so it may be used only while the library is loaded. A null
    // text becomes an empty one because callers pass the result to a %s format.
    const char* text = library.entries().LP_GetErrorString(code);
    return text != nullptr ? text : "";
}

bool LPIQtester::load_iqmeasure()
{
    // Has to succeed before open, since init only checks that the library is loaded and does not
    // load it. Repeated calls return at once.
    if (library.loaded()) {
        return true;
    }
    const std::string folder = platform::iq_dll_folder();
    if (folder.empty()) {
        get_trace_printer()("GetModuleFileName Failed (%d)", errno);
        return false;
    }
    get_trace_printer()("IQ_DLL_PATH:%s", folder.c_str());
    std::string detail;
    // detail has two meanings: the reason for the failure when the library did not load, and the
    // name of the absent function when an entry is missing.
    switch (library.load(folder, detail)) {
    case platform::iqmeasure_module::load_result::loaded:
        return true;
    case platform::iqmeasure_module::load_result::no_library:
        get_trace_printer()("[ERROR]Load Library IQmeasure.dll Fail");
        get_trace_printer()("[ERROR] %s", detail.c_str());
        return false;
    case platform::iqmeasure_module::load_result::missing_entry:
        get_trace_printer()("[ERROR] IQmeasure has no %s", detail.c_str());
        return false;
    }
    return false;
}

bool LPIQtester::open(const instrument_cfg_type& cfg)
{
    // Both configuration checks come before any library call, so a wrong interface or an empty
    // address leaves the tester untouched.
    if (cfg.kind != instrument_cfg_type::kind_lan) {
        get_trace_printer()("[ERROR:IQTESTER] Wrong interface ");
        return false;
    }
    if (cfg.address.empty()) {
        get_trace_printer()("[ERROR:IQTESTER] IP format error");
        return false;
    }
    if (!init(cfg.address)) {
        get_trace_printer()("[ERROR:IQTESTER] connect LPIQtester %s", cfg.address.c_str());
        return false;
    }
    get_trace_printer()("[INFO] IQview tester opened");
    return true;
}

bool LPIQtester::init(const std::string& ip_address)
{
    if (!library.loaded()) {
        get_trace_printer()("[ERROR]Load Library IQmeasure.dll Fail");
        return false;
    }
    const auto& lp = library.entries();
    // Tries the tester types in turn until one connects. A failing LP_Init ends the search at
    // once, while a failure to reach the tester or to open the connection moves on to the next
    // type, which starts again from LP_Init. With an IQxel at the address, the first round is
    // expected to fail and trace errors before the second succeeds.
    for (int type = tester_iq2010; type <= tester_iqxel; ++type) {
        get_trace_printer()("[INFO] IQ Tester Initial. Type: %s", tester_names[type]);
        int code = lp.LP_Init(type, 0);
        if (code != 0) {
            get_trace_printer()("[ERROR:IQTESTER] Init MATLAB ENV : %s", error_text(code));
            return false;
        }
        code = lp.LP_InitTester(ip_address.c_str(), 0);
        if (code != 0) {
            get_trace_printer()("[ERROR:IQTESTER] Init IQ Tester : %s", error_text(code));
            continue;
        }
        code = lp.LP_ConOpen();
        if (code != 0) {
            get_trace_printer()("[ERROR:IQTESTER] DLL_LP_ConOpen : %s", error_text(code));
            continue;
        }
        // Set only after all three calls have succeeded; the version lines that follow are
        // informative and cannot make init fail.
        connected = true;
        get_trace_printer()("[INFO] IQ Tester is Connected. Type: %s", tester_names[type]);
        for (const auto& line : get_version()) {
            get_trace_printer()("%s", line.c_str());
        }
        return true;
    }
    return false;
}

bool LPIQtester::close()
{
    // Leaves the library loaded and the environment running, so init can be called again; the
    // destructor does the final teardown. A failed LP_ConClose is only traced, and the result is
    // true regardless.
    if (library.loaded() && library.entries().LP_ConClose() != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Conncet Close");
    }
    connected = false;
    return true;
}

std::vector<std::string> LPIQtester::get_version()
{
    std::vector<std::string> lines;
    if (!library.loaded()) {
        return lines;
    }
    std::vector<char> buffer(2048, '\0');
    // Zero means failure here, the reverse of the other library calls in this driver.
    if (library.entries().LP_GetVersion(buffer.data(), static_cast<int>(buffer.size())) == 0) {
        get_trace_printer()("[ERROR:IQTESTER] Get IQ tester Version");
        return lines;
    }
    // Forces a terminator into the last byte, so building the string cannot run past the buffer
    // even if the library filled it completely.
    buffer.back() = '\0';
    const std::string text = buffer.data();
    std::size_t start = 0;
    // Splits at CR LF and drops empty lines: "A\r\n\r\nB" gives "A" and "B". After the last line
    // start lies two past the end of the text, which ends the loop.
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 2;
    }
    return lines;
}

// --- analyser and generator

bool LPIQtester::set_vsa(int port, double frequency_hz, double level_dbm, double attenuation_db)
{
    if (!in_band(frequency_hz)) {
        get_trace_printer()("[ERROR:IQTESTER] VSA freq Hz out of range");
        return false;
    }
    // The band check stays out of configure_vsa because GetFrequency tunes 10 kHz above the
    // channel: for 2480 MHz that is 2480.01 MHz, which the check would refuse.
    return configure_vsa(port, frequency_hz, level_dbm, attenuation_db);
}

bool LPIQtester::configure_vsa(int port, double frequency_hz, double level_dbm, double attenuation_db)
{
    if (!library.loaded()) {
        return false;
    }
    const auto& lp = library.entries();
    int code = lp.LP_SetVsa(frequency_hz, level_dbm, port, attenuation_db, -3.0, 1e-5, 0.0);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] SetVSA : %s", error_text(code));
        return false;
    }
    double level = 0.0;
    // The gain control runs after the analyser is set up, and a failure here fails the whole
    // configuration. The level it reports is only traced.
    code = lp.LP_Agc(&level, 1);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] SetAGC : %s", error_text(code));
        return false;
    }
    get_trace_printer()("[INFO] IQ tester AGC_ON: %.3f", level);
    return true;
}

bool LPIQtester::capture(double milliseconds)
{
    if (!library.loaded()) {
        return false;
    }
    // The library takes seconds: 1.0 ms is passed as 0.001.
    const int code = library.entries().LP_VsaDataCapture(milliseconds / 1000.0, 1, 80e6, 0, 0);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] VSA Data Capture : %s", error_text(code));
        return false;
    }
    get_trace_printer()("[INFO] Capture Done");
    return true;
}

bool LPIQtester::measure_cw_freq(double& offset_hz)
{
    if (!library.loaded()) {
        return false;
    }
    const auto& lp = library.entries();
    // Takes no data argument and works on what the analyser last captured, so capture must have
    // succeeded before this call. The same holds for LP_AnalyzePower in measure_power.
    const int code = lp.LP_AnalyzeCW();
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Analyze CW Freq Fail : %s", error_text(code));
        return false;
    }
    const double value = lp.LP_GetScalarMeasurement("frequency", 0);
    // An exact comparison is right because this is a fixed marker for "no value", not a computed
    // result. Ordinary negative offsets pass, and offset_hz is written only on success.
    if (value == platform::iqmeasure_missing_value) {
        get_trace_printer()("[ERROR:IQTESTER] GetScalarMeasurement is negative value in measure_cw_freq");
        return false;
    }
    get_trace_printer()("[INFO] freq_offset : %.3f", value);
    offset_hz = value;
    return true;
}

bool LPIQtester::measure_power(double parameter1, double parameter2, power_values& values)
{
    if (!library.loaded()) {
        return false;
    }
    const auto& lp = library.entries();
    const int code = lp.LP_AnalyzePower(parameter1, parameter2);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Analyze Power Fail : %s", error_text(code));
        return false;
    }
    // Only the names listed in power_names are fetched; the other fields of values keep what they
    // held. A new name needs a branch below as well, or the measurement fails as undefined.
    for (const char* name : power_names) {
        const double value = lp.LP_GetScalarMeasurement(name, 0);
        if (value == platform::iqmeasure_missing_value) {
            get_trace_printer()("[ERROR:IQTESTER] GetScalarMeasurement is negative value in measure_power");
            return false;
        }
        // Copied into a std::string so that == compares the characters and not the pointers.
        const std::string key = name;
        if (key == "P_av_all_dBm") {
            values.average = value;
        } else if (key == "P_peak_all_dBm") {
            values.peak = value;
        } else if (key == "P_av_no_gap_all_dBm") {
            values.average_no_gap = value;
        } else {
            get_trace_printer()("[ERRORINFO] Undefined this %s Measurement", name);
            return false;
        }
        get_trace_printer()("[INFO] %s : %.3f", name, value);
    }
    return true;
}

bool LPIQtester::set_vsg(int port, double frequency_hz, double level_dbm, const std::wstring& waveform_file)
{
    if (!in_band(frequency_hz)) {
        get_trace_printer()("[ERROR:IQTESTER] VSG freq Hz out of range");
        return false;
    }
    if (!library.loaded()) {
        return false;
    }
    const auto& lp = library.entries();
    int code = lp.LP_SetVsg(frequency_hz, level_dbm, port, 1, 0.0);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Set VSG %s", error_text(code));
        return false;
    }
    // The library takes a narrow path, so the wide file name is converted first; the converted
    // form is also what the error trace shows.
    const std::string file = to_multibyte(waveform_file);
    code = lp.LP_SetVsgModulation(file.c_str(), 0);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Set VSG Modulation file : %s", file.c_str());
        return false;
    }
    // Leaves the generator at a single frame; send_packets later sets the real count.
    code = lp.LP_SetFrameCnt(1);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Set Frame Count in config VSG : %s", error_text(code));
        return false;
    }
    get_trace_printer()("[INFO]Config VSG Done");
    return true;
}

bool LPIQtester::send_packets(int count)
{
    if (!library.loaded()) {
        return false;
    }
    const auto& lp = library.entries();
    // No separate start call follows: after the count is set, the code only waits for the burst to
    // finish.
    const int code = lp.LP_SetFrameCnt(count);
    if (code != 0) {
        get_trace_printer()("[ERROR:IQTESTER] Set Frame Count in send packet : %s", error_text(code));
        return false;
    }
    // A tester that never reports the burst done must not hold the RF lock.
    const std::uint64_t per_packet = count > 0 ? static_cast<std::uint64_t>(count) * tx_poll_ms : 0;
    // With the default time-out, 1000 packets get 10000 + 1000 * 10 = 20000 ms. A zero or negative
    // count adds nothing, which also keeps a negative one from turning into a huge unsigned wait.
    const std::uint64_t deadline = tick_ms64() + tx_done_timeout_ms() + per_packet;
    // Nonzero means still sending. The state is read before the deadline is tested, so a burst
    // that finished during the last sleep still counts as done.
    while (lp.LP_TxDone() != 0) {
        if (tick_ms64() >= deadline) {
            get_trace_printer()("[ERROR:IQTESTER] packet sending timeout");
            return false;
        }
        platform::sleep_ms(tx_poll_ms);
        get_trace_printer()("[INFO] packet sending ...");
    }
    get_trace_printer()("[INFO] sending finish");
    return true;
}

// --- CW measurement

bool LPIQtester::frequency_of(const rf_param_map& params, double& mhz) const
{
    const auto freq = params.find(_RfIn_Freq);
    if (freq == params.end()) {
        return false;
    }
    // The parameter is in MHz and the band check in Hz: 2402 becomes 2402000000. mhz is written
    // even when the check then fails, so callers use it only on true.
    mhz = freq->second;
    if (!in_band(mhz * 1e6)) {
        get_trace_printer()("[ERROR:IQTESTER] VSA freq Hz out of range");
        return false;
    }
    return true;
}

bool LPIQtester::GetFrequency(const rf_param_map& params, float& offset)
{
    // Cleared first so that every failing path leaves 0. The steps then depend on each other: the
    // tuning must be set before the capture, and the capture made before the analysis.
    offset = 0.0f;
    double mhz = 0.0;
    if (!frequency_of(params, mhz)) {
        return false;
    }
    // The channel is checked above; the analyser sits 10 kHz above it.
    if (!configure_vsa(second_port, mhz * 1e6 + cw_tuning_offset_hz, -15.0, attenuation)) {
        get_trace_printer()("[ERROR:IQTESTER] config the VSA");
        return false;
    }
    if (!capture(1.0)) {
        get_trace_printer()("[ERROR:IQTESTER] data capture Fail");
        return false;
    }
    double measured = 0.0;
    if (!measure_cw_freq(measured)) {
        get_trace_printer()("[ERROR:IQTESTER] result analyze / measure Fail");
        return false;
    }
    // Takes the tuning offset back out. A carrier exactly on its channel lies 10 kHz below the
    // analyser and reads -10000, which gives 0; a reading of -7500 gives an offset of +2500 Hz.
    offset = static_cast<float>(measured + cw_tuning_offset_hz);
    return true;
}

bool LPIQtester::GetPower(const rf_param_map& params, float& power)
{
    power = 0.0f;
    double mhz = 0.0;
    if (!frequency_of(params, mhz)) {
        return false;
    }
    // Same sequence as GetFrequency, but tuned to the channel itself, since no frequency is
    // derived from this capture.
    if (!configure_vsa(second_port, mhz * 1e6, -15.0, attenuation)) {
        get_trace_printer()("[ERROR:IQTESTER] config the VSA");
        return false;
    }
    if (!capture(1.0)) {
        get_trace_printer()("[ERROR:IQTESTER] data capture Fail");
        return false;
    }
    power_values values;
    if (!measure_power(3.2e-6, 1.0, values)) {
        get_trace_printer()("[ERROR:IQTESTER] result analyze / measure Fail");
        return false;
    }
    // The only field measure_power fills with the current power_names; average and peak are not
    // measured here.
    power = static_cast<float>(values.average_no_gap);
    return true;
}

}  // namespace zvbttool::zvbtdev
