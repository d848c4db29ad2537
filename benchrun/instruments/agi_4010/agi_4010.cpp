// The N4010A driver: connection, command conventions, identification,
// options, cable loss, CW measurement, link mode, completion wait and
// disconnect.

#include "benchrun/instruments/agi_4010/agi_4010.h"

#include <cinttypes>

#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// The longest run of a test plan.
constexpr std::uint64_t operation_deadline_ms = 3000000;
constexpr std::uint32_t operation_poll_ms = 50;
// With the pause below, a link that does not drop is watched for at least 20 x 100 ms = 2 s, plus
// the time of the queries.
constexpr int disconnect_polls = 20;
constexpr std::uint32_t disconnect_poll_ms = 100;
// The option the station requires: Bluetooth basic rate.
constexpr int required_option = 101;

constexpr gpib_link_options n4010_link_options{true, true};

}  // namespace

// Fills the sequence table here, so config_test_plan can look up its functions on any constructed
// driver. Those functions hold a reference to this object, which must therefore stay at its
// address while they are in use.
agi_4010::agi_4010() : CRfIn(model_id), link(n4010_link_options)
{
    register_config_functions();
}

agi_4010::~agi_4010()
{
    // The qualified name states which close runs: during destruction a virtual call would not
    // reach a derived class anyway.
    agi_4010::close();
}

handle<agi_4010> make_agi_4010()
{
    return handle<agi_4010>(new agi_4010);
}

// Opens the link and brings the instrument to its reset state. A wrong configuration kind is
// refused before the link is touched, and each failure after the link has opened closes it again
// before returning false.
bool agi_4010::open(const instrument_cfg_type& cfg)
{
    if (cfg.kind != instrument_cfg_type::kind_gpib) {
        return false;
    }
    if (!link.open(cfg.gpib_board, cfg.gpib_primary, cfg.gpib_secondary)) {
        // A failed link open comes in two forms. With the flag still down there is nothing to
        // undo; with it up, the link has to be closed here and the error is recorded for the
        // station.
        if (!link.is_open()) {
            return false;   // the device could not be opened or cleared
        }
        link.close();
        set_last_error(-1, "[ERROR]Instrument online Fail !!");
        return false;
    }
    if (!reset()) {
        link.close();
        return false;
    }
    return true;
}

// Sends the two IEEE 488.2 common commands: *RST puts the settings back to their defaults, then
// *CLS clears the status registers and the error queue. Clearing second keeps old errors out of
// the first checked command. Neither write is followed by an *ESR? check.
bool agi_4010::reset()
{
    if (!link.write(gpib_link::command_timeout_ms, "*RST")) {
        get_trace_printer()("[ERROR] reset instrument");
        return false;
    }
    if (!link.write(gpib_link::command_timeout_ms, "*CLS")) {
        get_trace_printer()("[ERROR] clear instrument");
        return false;
    }
    return true;
}

bool agi_4010::close()
{
    return link.close();
}

// --- commands and queries

bool agi_4010::read_esr(std::uint8_t& value)
{
    const std::string reply = query(gpib_link::command_timeout_ms, "*ESR?");
    if (reply.empty()) {
        get_trace_printer()("[ERROR] *ESR?");
        return false;
    }
    const int number = benchrun::to_int_or(reply);
    // -1 marks a reply that is not a number; it cannot be confused with a register value, which
    // lies in 0 to 255.
    if (number == -1) {
        get_trace_printer()("[ERROR] ESR format :%s", reply.c_str());
        get_trace_printer()("[ERROR] Get ESR over %d times", 1);
        return false;
    }
    value = static_cast<std::uint8_t>(number);
    return true;
}

// The common path of send_command and the plan's commands. With check set, a written command
// counts as accepted only when the status register can be read and its command error bit, 0x20, is
// clear: a register of 32 gives false, 128 gives true.
bool agi_4010::send_text(bool check, const std::string& command, std::uint64_t timeout)
{
    // The finished text is passed as an argument of "%s", so a percent sign in it is not taken as
    // a format a second time.
    if (!link.write(timeout, "%s", command.c_str())) {
        return false;
    }
    if (!check) {
        return true;
    }
    std::uint8_t esr = 0;
    return read_esr(esr) && (esr & 0x20) == 0;
}

// Formats first and hands the finished text to send_text, so the arguments are consumed once,
// whether or not the check follows.
bool agi_4010::send_command(bool check, std::uint64_t timeout, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string command = vformat_string(format, args);
    va_end(args);
    return send_text(check, command, timeout);
}

// Writes a query and reads one line back. An empty string is the failure value that callers test
// for; after a failed write the read is skipped, since no reply would be due.
std::string agi_4010::vquery(std::uint64_t timeout, const char* format, va_list args)
{
    const std::string command = vformat_string(format, args);
    if (!link.write(timeout, "%s", command.c_str())) {
        return {};
    }
    return link.read_line();
}

std::string agi_4010::query(std::uint64_t timeout, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string reply = vquery(timeout, format, args);
    va_end(args);
    return reply;
}

// Takes one entry from the instrument's error queue, which by SCPI is removed as it is read. A
// reply of 0,"No error" splits into code 0 and its text. Both outputs are written only after the
// whole reply has been accepted, so a failure leaves them as they were.
bool agi_4010::query_sys_error(int& code, std::string& message)
{
    const char* command = "SYStem:ERRor?";
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command);
    if (reply.empty()) {
        get_trace_printer()("[ERROR] send %s", command);
        return false;
    }
    const auto pieces = benchrun::split_tokens(",", reply);
    if (pieces.size() != 2) {
        get_trace_printer()("[ERROR] SYSTem:ERRor format ");
        return false;
    }
    const int number = benchrun::to_int_or(pieces[0]);
    if (number == -1) {
        get_trace_printer()("[ERROR] Casting Error Code %s", pieces[0].c_str());
        return false;
    }
    code = number;
    message = pieces[1];
    return true;
}

// --- identification and options

bool agi_4010::GetIDNumber(id_info& info)
{
    const char* command = "*IDN?";
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command);
    if (reply.empty()) {
        get_trace_printer()("[ERROR] %s in GetIDNumber() Fail", command);
        return false;
    }
    const auto fields = benchrun::split_tokens(",", reply);
    if (fields.size() < 4) {
        get_trace_printer()("[ERROR] tokens in GetIDNumber() Fail");
        return false;
    }
    // The version comes from the revision field alone, so a dot in the maker,
    // model or serial number cannot shift it.
    const auto pieces = benchrun::split_tokens(".", fields[3]);
    if (pieces.size() < 4) {
        get_trace_printer()("[ERROR] tokens(%s) size < 4 ", reply.c_str());
        return false;
    }
    int numbers[3] = {0, 0, 0};
    // Starts at 1 because the first dotted piece is not part of the number. Pieces after the
    // fourth must still be numeric, but are not stored.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const int value = benchrun::to_int_or(pieces[i]);
        if (value == -1) {
            get_trace_printer()("[ERROR] ivalue(%s) in GetIDNumber() Fail", pieces[i].c_str());
            return false;
        }
        if (i <= 3) {
            numbers[i - 1] = value;
        }
    }
    info.manufacturer = fields[0];
    info.model = fields[1];
    info.serial_number = fields[2];
    info.firmware_revision = fields[3];
    // One byte is meant for each of the two lower parts: revision A.1.2.3 gives 65536 + 512 + 3 =
    // 66051, or 0x010203. A part above 255 would run into its neighbour.
    info.version_number = (static_cast<std::uint32_t>(numbers[0]) << 16) |
                          (static_cast<std::uint32_t>(numbers[1]) << 8) | static_cast<std::uint32_t>(numbers[2]);
    return true;
}

// Returns the complete option list or none: the vector is emptied first, and again when a piece is
// not a number, so a caller cannot act on half a list.
bool agi_4010::GetSysOpt(std::vector<int>& options)
{
    options.clear();
    const char* command = "SYSTem:OPTions?";
    const std::string reply = query(gpib_link::command_timeout_ms, "%s", command);
    if (reply.empty()) {
        get_trace_printer()("[ERROR] %s in GetSysOpt() Fail", command);
        return false;
    }
    const auto pieces = benchrun::split_tokens(",", reply);
    if (pieces.empty()) {
        get_trace_printer()("[ERROR] token in GetSysOpt() Fail");
        return false;
    }
    for (const auto& piece : pieces) {
        const int value = benchrun::to_int_or(piece);
        if (value == -1) {
            get_trace_printer()("[ERROR] %s to int Fail", piece.c_str());
            options.clear();
            return false;
        }
        options.push_back(value);
    }
    return true;
}

// Gives false both when the list cannot be read and when the required option is missing; the
// traces of GetSysOpt tell the two apart.
bool agi_4010::check_options()
{
    std::vector<int> options;
    if (!GetSysOpt(options)) {
        return false;
    }
    for (const int option : options) {
        if (option == required_option) {
            return true;
        }
    }
    return false;
}

// --- personality and measurement set-up

bool agi_4010::select_instrument(int type)
{
    const char* name = nullptr;
    if (type == TEST_RFA) {
        name = "RFA";
    } else if (type == TEST_LINK) {
        name = "LINK";
    } else {
        get_trace_printer()("[ERROR] Undefined TEST_TYPE");
        return false;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "ABORt") ||
        !send_command(true, gpib_link::command_timeout_ms, "INSTrument:SELect \"%s\"", name)) {
        get_trace_printer()("[ERROR] write test mode");
        return false;
    }
    if (type != TEST_LINK) {
        return true;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "LINK:TYPE TESTmode")) {
        get_trace_printer()("[ERROR] set TESTmode Fail");
        return false;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "LINK:EUT:BDADdress:CLEAr")) {
        get_trace_printer()("[ERROR] LINK:EUT:BDADdress:CLEAr Fail");
        return false;
    }
    return true;
}

bool agi_4010::set_center_frequency(int mhz)
{
    // The limits are the first and last Bluetooth basic rate channels in MHz: channel 0 at 2402
    // and channel 78 at 2402 + 78 = 2480.
    if (mhz < 2402 || mhz > 2480) {
        get_trace_printer()("[ERROR]The Frequency out of range 2402 ~ 2480");
        return false;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "SENSe:FREQuency:CENTer %d", mhz)) {
        get_trace_printer()("[ERROR] write frequency mode");
        return false;
    }
    return true;
}

// Selects one pass per start. wait_operation depends on this, because it waits for the running bit
// to fall.
bool agi_4010::seq_loop_mode()
{
    if (!send_command(true, gpib_link::command_timeout_ms, "SEQuence:LOOP %s", "SINGle")) {
        get_trace_printer()("[ERROR] Send %s Fail", "SEQuence:LOOP SINGle");
        return false;
    }
    return true;
}

// Clears the status and the error queue before starting, so that wait_operation meets only errors
// raised by this run. True means that the start was accepted; the measurement itself is still
// going on.
bool agi_4010::start_measure()
{
    if (!send_command(false, gpib_link::command_timeout_ms, "*CLS")) {
        get_trace_printer()("[ERROR] clear instrument");
        return false;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "INITiate:IMMediate")) {
        get_trace_printer()("[ERROR] Send %s Fail", "INITiate:IMMediate");
        return false;
    }
    return true;
}

bool agi_4010::set_inquiry_duration(double duration)
{
    // Goes out without the status check, so true says only that the write succeeded. Two decimals
    // are kept: 5.126 is sent as 5.13.
    if (!send_command(false, gpib_link::command_timeout_ms, "LINK:INQuiry:DURation %.2f", duration)) {
        get_trace_printer()("[ERROR] Send %s Fail", "LINK:INQuiry:DURation");
        return false;
    }
    return true;
}

bool agi_4010::enable_cable_loss(double loss_db)
{
    if (loss_db < -50.0 || loss_db > 40.0) {
        get_trace_printer()("[ERROR]The Cableloss out of range -50 ~ +40");
        return false;
    }
    if (!send_command(true, gpib_link::command_timeout_ms, "SENSe:CORRection:LOSS 1")) {
        get_trace_printer()("[ERROR] Enable Cable loss Fail");
        return false;
    }
    // The value follows the enabling command, each with its own status check. Three decimals are
    // sent, so 1.2346 becomes 1.235.
    if (!send_command(true, gpib_link::command_timeout_ms, "SENSe:CORRection:LOSS:FIXed %0.3f", loss_db)) {
        get_trace_printer()("[ERROR] Set Cable loss Fail");
        return false;
    }
    return true;
}

// The chain stops at the first step that fails. The personality is chosen before the loss and the
// loop mode are sent, so both are set with the link personality in place.
bool agi_4010::setup_link_test(double loss_db)
{
    return set_testmode_active() && select_instrument(TEST_LINK) && enable_cable_loss(loss_db) && seq_loop_mode();
}

// --- completion wait and disconnect

bool agi_4010::wait_operation()
{
    // 3000000 ms is 50 minutes. The limit is compared only after a reading that still shows a run,
    // so a run found finished late still counts as done.
    const std::uint64_t deadline = link.now_ms() + operation_deadline_ms;
    for (;;) {
        int code = 0;
        std::string message;
        if (!query_sys_error(code, message)) {
            get_trace_printer()("[ERROR] query_sys_error Fail");
            return false;
        }
        if (code != 0) {
            get_trace_printer()("[ERROR] SYSTem:ERRor: %d, %s", code, message.c_str());
            return false;
        }
        const std::string reply = query(gpib_link::command_timeout_ms, "STATus:OPERation:CONDition?");
        if (reply.empty()) {
            get_trace_printer()("[ERROR] get STATus:OPERation:CONDition? Fail");
            return false;
        }
        const int condition = benchrun::to_int_or(reply);
        if (condition == -1) {
            return false;
        }
        // Only bit 9 decides: a condition of 520 (512 + 8) keeps waiting, while 8 ends the wait.
        if ((condition & 512) == 0) {
            get_trace_printer()("[INFO] UnRunning a Sequence (512)");
            return true;
        }
        if (link.now_ms() > deadline) {
            get_trace_printer()("[ERROR] check TestsDone timeout(%d)", static_cast<int>(operation_deadline_ms));
            return false;
        }
        platform::sleep_ms(operation_poll_ms);
    }
}

// Requests the disconnect and then watches the link condition, because the accepted command does
// not show that the link is down. False covers a refused command, an unreadable condition and a
// link still up after the last poll.
bool agi_4010::Disconnect()
{
    if (!send_command(true, gpib_link::command_timeout_ms, "LINK:CONTrol:DISConnect:IMMediate")) {
        get_trace_printer()("[ERROR] LINK:CONTrol:DISConnect:IMMediate");
        return false;
    }
    const std::uint64_t start = tick_ms64();
    bool dropped = false;
    for (int poll = 0; poll < disconnect_polls; ++poll) {
        const std::string reply = query(gpib_link::command_timeout_ms, "STATus:OPERation:LINK:BLUetooth:CONDition?");
        const int condition = benchrun::to_int_or(reply);
        if (condition == -1) {
            get_trace_printer()("[ERROR] casting in Disconnect()");
            return false;
        }
        // Bit 3 is tested as the sign of a live link: 8 or 12 polls again, 4 or 0 ends the loop.
        if ((condition & 8) == 0) {
            dropped = true;
            break;
        }
        platform::sleep_ms(disconnect_poll_ms);
    }
    get_trace_printer()("Disconnect time: %" PRIu64, tick_ms64() - start);
    return dropped;
}

// --- CW measurement

bool agi_4010::get_cw(const rf_param_map& params, bool frequency, float& value)
{
    // Set before anything can fail, so the caller reads 0 and not an old value when the result is
    // false.
    value = 0.0f;
    const auto freq = params.find(_RfIn_Freq);
    if (freq == params.end()) {
        return false;
    }
    const int mhz = static_cast<int>(freq->second);
    if (!select_instrument(TEST_RFA) || !set_center_frequency(mhz) || !seq_loop_mode() || !start_measure() ||
        !wait_operation()) {
        return false;
    }
    const std::string reply = query(gpib_link::command_timeout_ms, frequency ? "FETCh:FOFFset?" : "FETCh:APOWer?");
    if (reply.empty()) {
        get_trace_printer()(frequency ? "[ERROR] Get CW Frequency Offset" : "[ERROR] Get CW Power Fail");
        return false;
    }
    // The same constant is passed in as the fallback and compared afterwards, so the exact
    // comparison of doubles is sound here.
    const double number = benchrun::to_double_or(-999999.9, reply);
    if (number == -999999.9) {
        get_trace_printer()(" string is : %s", reply.c_str());
        return false;
    }
    value = static_cast<float>(number);
    return true;
}

// Each call runs its own measurement, so the offset and the power of one carrier come from two
// separate runs.
bool agi_4010::GetFrequency(const rf_param_map& params, float& offset)
{
    return get_cw(params, true, offset);
}

bool agi_4010::GetPower(const rf_param_map& params, float& power)
{
    return get_cw(params, false, power);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The arguments must match the format in number and type, an int for %d and a double for %0.3f. A
// mismatch is undefined behaviour that the compiler does not report for these table formats.
std::string format_table_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat_string(format, args);
    va_end(args);
    return text;
}
#pragma GCC diagnostic pop

}  // namespace zvbttool::zvbtdev
