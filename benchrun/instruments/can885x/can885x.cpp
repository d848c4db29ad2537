// The MT885x driver: connection, identity, status registers, operation mode
// and CW measurements.

#include "benchrun/instruments/can885x/can885x.h"

#include <cmath>
#include <cstdlib>

#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Operation modes: mode, the instrument's name.
struct mode_row {
    int mode;
    const char* text;
};
// Rows stand in mode order, 0 to 3, because set_operation_mode indexes this table by mode while
// parse_operation_mode searches it by text. A new mode needs its row at the matching position.
constexpr mode_row mode_names[] = {
    {Can885x::mode_script, "SCRIPT"},
    {Can885x::mode_stest, "STEST"},
    {Can885x::mode_siggen, "SIGGEN"},
    {Can885x::mode_cwmeas, "CWMEAS"},
};

// The longest wait for a script run, from [Instruments] mt885x_script_timeout_s;
// 600 s when missing or not a whole number above 0.
std::uint64_t script_timeout_ms()
{
    const std::string text = platform::settings_read_string("Instruments", "mt885x_script_timeout_s", "");
    const unsigned seconds = to_ulong_or(text, 0);
    // The digit check turns away texts such as "60s" or "-5". Zero is refused too, since it would
    // make check_errors time out in its first round.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || seconds == 0) {
        return 600ull * 1000;
    }
    // Widened before multiplying, so a long timeout can't wrap in 32 bits: 5000000 s becomes
    // 5000000000 ms, which is above 4294967295.
    return static_cast<std::uint64_t>(seconds) * 1000;
}

// The offset the CW frequency reading gives when no two readings agree.
constexpr int no_cw_offset_hz = 999999;

// A whole text as a real (strtod), or false.
bool parse_real(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "12.5dB" leaves end short of the text's
    // end and is refused. The value has been written by then, so callers must look at the result
    // first.
    return end == text.c_str() + text.size();
}

}  // namespace

Can885x::Can885x() : CRfIn(model_id)
{
    register_config_writers();
}

Can885x::~Can885x()
{
    Can885x::close();
}

handle<Can885x> make_can885x()
{
    return handle<Can885x>(new Can885x);
}

// Resets the instrument, clears its status and reads its identity, in that order. The
// configuration is kept for reopen only after the reset and clear have succeeded; an unrecognised
// identity is traced but doesn't fail the open.
bool Can885x::open(const instrument_cfg_type& cfg)
{
    if (cfg.kind != instrument_cfg_type::kind_gpib) {
        return false;
    }
    if (!link.open(cfg.gpib_board, cfg.gpib_primary, cfg.gpib_secondary)) {
        if (link.is_open()) {
            close();   // no listener
        }
        return false;
    }
    if (!link.write_verified(gpib_link::command_timeout_ms, "*RST")) {
        close();
        set_last_error("reset instrument");
        return false;
    }
    // The reset gets five seconds to settle before *CLS clears the status registers, so the first
    // status poll doesn't report events from before the open.
    platform::sleep_ms(5000);
    if (!link.write_verified(gpib_link::command_timeout_ms, "*CLS")) {
        close();
        set_last_error("[ERROR] CLEAR SET");
        return false;
    }
    if (!GetIdentification(unit)) {
        get_trace_printer()("[INFO] MT885x open : the instrument is no MT885x, default identity kept");
    }
    opened_cfg = cfg;
    return true;
}

bool Can885x::reopen()
{
    if (!opened_cfg) {
        get_trace_printer()("[ERROR] MT885x reopen : never opened");
        return false;
    }
    // Both values are copied before close, which wipes unit. The copied configuration also keeps
    // open from assigning opened_cfg from a reference to itself.
    const instrument_cfg_type cfg = *opened_cfg;
    const std::string serial = unit.serial;
    close();
    if (!open(cfg)) {
        get_trace_printer()("[ERROR] MT885x reopen : open failed");
        return false;
    }
    if (unit.serial != serial) {
        get_trace_printer()("[ERROR] serialNumber_ is not match");
        return false;
    }
    return true;
}

bool Can885x::close()
{
    link.close();
    unit = instrument_identity{};
    // The cached mode must go with the link: otherwise set_operation_mode could return early after
    // the next open and never send its command. opened_cfg stays, so reopen still works after a
    // close.
    mode = mode_unknown;
    return true;
}

// Writes to the output only after every check has passed, so a failed call leaves the caller's
// identity as it was. The reply must hold four comma-separated fields: maker, model, serial number
// and firmware.
bool Can885x::GetIdentification(instrument_identity& out)
{
    if (!link.write(gpib_link::command_timeout_ms, "*IDN?")) {
        get_trace_printer()("8852ID : Unknow");
        return false;
    }
    const std::string line = link.read_line();
    if (line.empty()) {
        return false;
    }
    const auto fields = split_text(line, ',');
    if (fields.size() != 4) {
        get_trace_printer()("[ERR] The Identification format error : %s", line.c_str());
        return false;
    }
    if (!istarts_with("ANRITSU", fields[0]) || !istarts_with("MT885", fields[1])) {
        return false;
    }
    std::vector<unsigned> numbers;
    for (const auto& piece : split_text(fields[3], '.')) {
        const unsigned number = to_ulong_or(piece, 10000);
        // 10000 is the fallback for a piece that is no number, so it doubles as the failure mark.
        // One firmware text with letters is still accepted: its numbers replace those gathered so
        // far, with C4 taken as hexadecimal 196.
        if (number == 10000) {
            if (fields[3].find("C4.16.902c") == std::string::npos) {
                return false;
            }
            numbers = {196, 16, 902};
            break;
        }
        numbers.push_back(number);
    }
    // A two-part firmware such as 4.14 is treated as 4.14.0.
    if (numbers.size() == 2) {
        numbers.push_back(0);
    }
    if (numbers.size() != 3) {
        get_trace_printer()("[ERR] The Identification format error : %s", line.c_str());
        return false;
    }
    // Packs the parts so that versions compare as plain integers: 4.14.0 gives 0x040E0000, the
    // threshold check_errors uses. The order holds while the second number stays below 256 and the
    // third below 65536.
    out.version = ((numbers[0] << 8) | numbers[1]) << 16 | numbers[2];
    out.maker = fields[0];
    out.model = fields[1];
    out.serial = fields[2];
    out.firmware = fields[3];
    if (istarts_with("MT8852A", out.model)) {
        out.model_code = 10;
    } else if (istarts_with("MT8852B", out.model)) {
        out.model_code = 11;
    } else if (istarts_with("MT8850A", out.model)) {
        out.model_code = 1;
    } else {
        out.model_code = 0;
    }
    return true;
}

bool Can885x::GetINS(std::uint8_t& value)
{
    return link.query_register("*INS?", value, "[ERROR] INS format :%s",
                               "[ERROR] Get INS over %d times, some command has error", true);
}

// Polls until the script ends, fails or runs out of time. Each round reads the event status first,
// waits half a second and then reads INS. end_flag is written only when the result is true.
bool Can885x::check_errors(int& end_flag)
{
    // The highest INS value accepted: five status bits normally, six for model code 11 from
    // firmware 4.14 on. Anything above it counts as a bad reading.
    const unsigned limit = unit.model_code == 11 && unit.version >= 0x040E0000 ? 0x3F : 0x1F;
    int bad = 0;
    int seen = 0;
    // A script that never ends must not hold the RF-instrument lock for ever.
    const std::uint64_t deadline = link.now_ms() + script_timeout_ms();
    for (;;) {
        std::uint8_t esr = 0;
        if (!link.GetESR(esr)) {
            get_trace_printer()("[ERROR]GetESR()");
            set_last_error("[ERROR]GetESR()");
            return false;
        }
        // Any set bit ends the wait as an error, operation complete included, so no earlier *OPC
        // may still be pending when this polling starts.
        if (esr != 0) {
            link.write(gpib_link::command_timeout_ms, "ERRLST");
            const std::string line = link.read_line();
            const std::string text = format_string("[ERROR][0x%02x] %s", esr, line.c_str());
            get_trace_printer()("%s", text.c_str());
            set_last_error(text);
            return false;
        }
        platform::sleep_ms(500);
        std::uint8_t ins = 0;
        if (!GetINS(ins)) {
            return false;
        }
        if (ins > limit) {
            get_trace_printer()("GetINS Error : 0x%02X", ins);
            // Bad readings add up over the whole run and are never reset, so ten of them end it
            // even with good ones in between.
            ++bad;
        } else if ((ins & 0x04) != 0) {
            // Bit 0x04 has to be seen twice, and an accepted reading without it starts the count
            // again. Bit 0x01 of the second sighting alone sets the flag: 0x04 gives 1 and 0x05
            // gives 0.
            if (++seen == 2 && bad < 10) {
                end_flag = (ins & 0x01) == 0 ? 1 : 0;
                return true;
            }
        } else {
            seen = 0;
        }
        if (bad >= 10) {
            set_last_error("[ERROR] Error count over : 10");
            return false;
        }
        if (link.now_ms() >= deadline) {
            get_trace_printer()("[ERROR] script run timeout");
            set_last_error("[ERROR] script run timeout");
            return false;
        }
    }
}

bool Can885x::set_operation_mode(int wanted)
{
    // Trusts the cached mode without asking the instrument; get_cw calls check_operation_mode
    // first to refresh it.
    if (mode == wanted) {
        return true;
    }
    // The mode is used as an index into mode_names, so values outside the table must be stopped
    // here.
    if (wanted < 0 || wanted > mode_cwmeas) {
        return false;
    }
    // *OPC raises bit 0x01 of the event status once the mode change is complete, which is what the
    // loop below waits for.
    if (!link.write(gpib_link::command_timeout_ms, "OPMD %s; *OPC", mode_names[wanted].text)) {
        return false;
    }
    for (int poll = 0;; ++poll) {
        std::uint8_t esr = 0;
        if (!link.GetESR(esr)) {
            return false;
        }
        if ((esr & 0x01) != 0) {
            break;
        }
        // Twenty reads with nineteen pauses of 100 ms between them allow about 1.9 s. On a timeout
        // the cached mode keeps its old value.
        if (poll + 1 >= 20) {
            return false;
        }
        platform::sleep_ms(100);
    }
    mode = wanted;
    return true;
}

bool Can885x::check_operation_mode(int wanted, bool& same)
{
    if (!link.write(gpib_link::command_timeout_ms, "OPMD?")) {
        return false;
    }
    const std::string line = link.read_line();
    // The shortest mode name, STEST, has five characters, so a shorter reply can't name a mode.
    if (line.size() <= 4) {
        return false;
    }
    // An unrecognised reply stores mode_unknown, which makes the next set_operation_mode with a
    // real mode send its command.
    mode = parse_operation_mode(line);
    same = mode == wanted;
    return true;
}

int Can885x::parse_operation_mode(const std::string& text)
{
    const std::string upper = to_upper(text);
    for (const auto& row : mode_names) {
        // The name may stand anywhere in the reply, so a header or spaces around it do no harm.
        if (upper.find(row.text) != std::string::npos) {
            return row.mode;
        }
    }
    return mode_unknown;
}

// Takes the gate before the frequency, the reverse of ensure_cw_measure; both are ints, so swapped
// arguments still compile. For 2441 MHz and 5 ms it sends "CWMEAS FREQ,2441e6,5e-3".
bool Can885x::set_cw_measure(int gate_ms, int frequency_mhz)
{
    if (frequency_mhz < 2402 || frequency_mhz > 2480) {
        set_last_error("Frequency Value Out off Range");
        return false;
    }
    if (gate_ms < 1 || gate_ms > 10) {
        set_last_error("Gate Width Value Out off Range");
        return false;
    }
    return link.write_verified(gpib_link::command_timeout_ms, "CWMEAS FREQ,%de6,%de-3", frequency_mhz, gate_ms);
}

bool Can885x::ensure_cw_measure(int frequency_mhz, int gate_ms)
{
    if (!link.write(gpib_link::command_timeout_ms, "CWMEAS?")) {
        return false;
    }
    const std::string line = link.read_line();
    if (line.empty()) {
        return false;
    }
    const auto fields = split_text(line, ',');
    if (fields.size() != 3) {
        get_trace_printer()(" string is : %s", line.c_str());
        return false;
    }
    double hz = 0.0;
    double seconds = 0.0;
    if (!parse_real(fields[1], hz) || !parse_real(fields[2], seconds)) {
        get_trace_printer()("invalid number");
        get_trace_printer()(" string is : %s", line.c_str());
        return false;
    }
    // Converts the reply to whole MHz and ms: 2.441e9 and 0.005 become 2441 and 5. If rounding
    // leaves a value just short, the only cost is that the setting is sent again.
    const double f = std::trunc(hz / 1e6);
    const double g = std::trunc(seconds * 1000.0);
    if (f == frequency_mhz && g == gate_ms) {
        return true;
    }
    return set_cw_measure(gate_ms, frequency_mhz);
}

// Queries up to ten times until two successive usable readings agree. Empty or malformed replies
// use up an attempt but leave the previous reading in place, so the readings on either side of one
// are still compared.
bool Can885x::read_cw_result(const char* query, const char* send_trace, bool frequency, double& result,
                             bool& stable)
{
    stable = false;
    // Whole kHz or tenths of dB, compared as reals: a reply far beyond any
    // reading (4.4e116) has no whole number a long long holds.
    double previous = 9999999.0;
    for (int reading = 0; reading < 10; ++reading) {
        if (!link.write(gpib_link::command_timeout_ms, "%s", query)) {
            get_trace_printer()(send_trace, reading);
            return false;
        }
        const std::string line = link.read_line();
        double value = 0.0;
        if (line.empty()) {
            continue;
        }
        // strtod also accepts "inf" and "nan", and two infinite frequency replies would compare as
        // equal.
        if (!parse_real(line, value) || !std::isfinite(value)) {
            get_trace_printer()(" string is : %s", line.c_str());
            continue;
        }
        if (frequency) {
            // Agreement means the same whole kHz: 12300 and 12900 Hz both give 12 and the later
            // one is returned, while 12999 and 13001 Hz disagree.
            const double k = std::trunc(value / 1000.0);
            if (k == previous) {
                result = std::trunc(value);
                stable = true;
                return true;
            }
            previous = k;
        } else {
            const double t = std::trunc(value * 10.0);
            // Readings may differ by two tenths after truncation: -10.24 and -10.05 dBm become
            // -102 and -100 and agree. The later reading is returned untruncated.
            if (std::fabs(previous - t) <= 2.0) {
                result = value;
                stable = true;
                return true;
            }
            previous = t;
        }
    }
    // Disagreement isn't a failed call: the result is a marker value, stable stays false and the
    // function still returns true.
    result = frequency ? no_cw_offset_hz : -100.0;
    return true;
}

bool Can885x::read_cw_freq_offset(int& offset_hz)
{
    double value = 0.0;
    bool stable = false;
    // The stable flag needs no check here, because value already holds the 999999 marker when the
    // readings disagree.
    if (!read_cw_result("CWRESULT FREQOFF", "[ERROR] get CW freq : %d", true, value, stable)) {
        return false;
    }
    // Readings that agree on an offset beyond an int are no reading.
    offset_hz = benchrun::int_holds_whole(value) ? static_cast<int>(value) : no_cw_offset_hz;
    return true;
}

// Adds the cable loss to stable readings only, so the marker isn't shifted: -3.2 dBm with a 1.5 dB
// loss gives -1.7, while unstable readings give exactly -100.
bool Can885x::read_cw_power(float& power_dbm)
{
    double value = 0.0;
    bool stable = false;
    if (!read_cw_result("CWRESULT POWER", "[ERROR] get CW power :%d", false, value, stable)) {
        return false;
    }
    // Unstable readings stay -100 dBm: the items' limits reject it.
    power_dbm = stable ? static_cast<float>(value + cw_power_offset) : -100.0f;
    return true;
}

// Shared path of GetFrequency and GetPower. Both parameters are checked before anything is sent;
// then the mode is put right, then the CW settings, and only then is the result read.
bool Can885x::get_cw(const rf_param_map& params, const char* caller, bool frequency, float& value)
{
    const auto freq = params.find(_RfIn_Freq);
    if (freq == params.end()) {
        set_last_error(format_string("%s Loss _RfIn_Freq Parameter !!", caller));
        return false;
    }
    const auto gate = params.find(_RfIn_Cw_Gate);
    if (gate == params.end()) {
        set_last_error(format_string("%s Loss _RfIn_Cw_Gate Parameter !!", caller));
        return false;
    }
    const int frequency_mhz = static_cast<int>(freq->second);
    const int gate_ms = static_cast<int>(gate->second);
    bool same = false;
    if (!check_operation_mode(mode_cwmeas, same)) {
        return false;
    }
    if (!same && !set_operation_mode(mode_cwmeas)) {
        return false;
    }
    if (!ensure_cw_measure(frequency_mhz, gate_ms)) {
        return false;
    }
    if (frequency) {
        int offset = 0;
        const bool read = read_cw_freq_offset(offset);
        // A float holds whole numbers exactly up to 16777216, so the 999999 marker arrives
        // unchanged. After a failed read the value is 0, so callers must check the return.
        value = static_cast<float>(offset);
        return read;
    }
    return read_cw_power(value);
}

bool Can885x::GetFrequency(const rf_param_map& params, float& offset)
{
    return get_cw(params, "GetFrequency", true, offset);
}

bool Can885x::GetPower(const rf_param_map& params, float& power)
{
    return get_cw(params, "GetPower", false, power);
}

bool Can885x::set_fixed_offset(int script, double loss_db)
{
    // -1 selects the driver's current script.
    if (script == -1) {
        script = script_number;
    }
    // The format supplies the minus sign, so the loss is passed as a positive number: script 3
    // with 1.5 dB sends "FIXEDOFF 3,-1.5DB".
    return link.write_verified(gpib_link::command_timeout_ms, "FIXEDOFF %d,-%.1fDB", script, loss_db);
}

bool Can885x::check_alive()
{
    std::uint8_t esr = 0;
    if (!link.GetESR(esr)) {
        get_trace_printer()("[ERROR] GetESR:%02X", esr);
        return false;
    }
    // Bit 0x80 of the event status is the power-on bit: the instrument has restarted since the
    // last read, so its earlier settings can't be relied on.
    if ((esr & 0x80) != 0) {
        get_trace_printer()("[INFO] MT8852 is reopen!");
        return false;
    }
    // Read into a separate identity, so that unit still holds the serial number from the open for
    // the comparison.
    instrument_identity now;
    if (!GetIdentification(now)) {
        get_trace_printer()("[ERROR] GetIdentification failed");
        return false;
    }
    get_trace_printer()("[ info ] serialNumber_:%s", now.serial.c_str());
    if (now.serial != unit.serial) {
        get_trace_printer()("[ERROR] serialNumber_ is not match");
        return false;
    }
    return true;
}

bool Can885x::self_test_passed()
{
    if (!link.write(gpib_link::command_timeout_ms, "STERR")) {
        get_trace_printer()("[ERROR] send gpib : '%s'", "STERR");
        return false;
    }
    const std::string line = link.read_line();
    // Either opening counts as a pass, and the rest of the reply isn't examined.
    return istarts_with("ALL TESTS PASSED", line) || istarts_with("ENGRELEASE", line);
}

}  // namespace zvbttool::zvbtdev
