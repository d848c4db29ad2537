// Items 7450 and 7455: the DUT makes sound by itself, in its application mode
// linked back over its UART (7450) or from its tone generator (7455), while
// the station records several seconds of stereo and judges the spectrum and
// the noise (app_audio_record.h).

#include "benchrun/items/audio/app_mode_items.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "benchrun/core/element_type.h"
#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/links/comsync.h"
#include "benchrun/items/audio/app_audio_record.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/item_columns.h"
#include "benchrun/items/audio/tone_items.h"
#include "benchrun/items/item_template.h"
#include "benchrun/items/power_steps.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int application_mode = 2;   // set_board_adapter_mode: test mode 3 without bit 30
constexpr int vodx_mode = 0;
constexpr std::uint32_t board_settle_ms = 500;
constexpr std::uint32_t app_boot_wait_ms = 3000;
// Address of the first of two bytes: the switch-over reads and keeps 0x1B and 0x1C as a pair, and
// changes the one at 0x1B.
constexpr std::uint16_t boot_mode_address = 0x1B;
constexpr std::uint8_t boot_mode_app_hci = 0x0D;   // the application-mode boot that still answers HCI
constexpr std::uint8_t tone_on = 0x01;
constexpr std::uint8_t tone_kind = 0x08;

// The columns behind each item's number (7450: "745000:ITEM NO" ...).
enum column_number : int {
    // The number stands for the last two digits behind the item's number, as in 745000 for
    // col_item. table.key() finds a column by it, so the numbers have to stay distinct and below
    // 100.
    col_item = 0,
    col_total = 10,
    col_pwr_offset = 20,
    col_pwr_time = 21,
    col_pwr_limit_left = 22,
    col_pwr_fft_left = 23,
    col_pwr_limit_right = 24,
    col_pwr_fft_right = 25,
    col_noise_offset = 30,
    col_noise_time = 31,
    col_noise_up_limit = 32,
    col_noise_up_val = 33,
    col_noise_down_limit = 34,
    col_noise_down_val = 35,
    col_time = 99,
};
// One layout serves both items. Limits and measured levels are real columns and times are integer
// columns, so a kind here has to agree with the parameter that format_audio_column later writes
// into it.
constexpr numbered_column app_columns[] = {
    {kind_integer, col_item, "ITEM NO"},
    {kind_integer, col_total, "TOTAL_RECORD_TIME"},
    {kind_integer, col_pwr_offset, "PWR_ANALYSIS_OFFSET"},
    {kind_integer, col_pwr_time, "PWR_ANALYSIS_TIME"},
    {kind_real, col_pwr_limit_left, "PWR_LIMIT_LEFT"},
    {kind_real, col_pwr_fft_left, "PWR_FFT_LEFT"},
    {kind_real, col_pwr_limit_right, "PWR_LIMIT_RIGHT"},
    {kind_real, col_pwr_fft_right, "PWR_FFT_RIGHT"},
    {kind_integer, col_noise_offset, "NOISE_ANALYSIS_OFFSET"},
    {kind_integer, col_noise_time, "NOISE_ANALYSIS_TIME"},
    {kind_real, col_noise_up_limit, "NOISE_UP_LIMIT"},
    {kind_real, col_noise_up_val, "NOISE_UP_VAL"},
    {kind_real, col_noise_down_limit, "NOISE_DOWN_LIMIT"},
    {kind_real, col_noise_down_val, "NOISE_DOWN_VAL"},
    {kind_integer, col_time, "TIME"},
};
// app_table_of has tables for these numbers alone. Another item number makes tables.at() throw
// std::out_of_range, so a new item sharing these columns must be added here first.
constexpr std::uint32_t app_items[] = {7450, 7455};

using app_table = item_columns;
const app_table& app_table_of(std::uint32_t item)
{
    // Built once, at the first call, and kept to the end of the program. That is why a reference
    // can be returned and why open_app_item can pass on a pointer to the table's rows.
    static const std::map<std::uint32_t, item_columns> tables = build_item_columns(app_items, app_columns);
    return tables.at(item);
}

// Writes the inputs. The four measured columns and TIME are left to finish_app_item, so an item
// that ends early shows its parameters without results.
void write_parameter_columns(element_type& group, const app_table& table, const app_audio_params& p)
{
    group.set_result_value(table.key(col_total), format_audio_column(p.TOTAL_RECORD_TIME));
    group.set_result_value(table.key(col_pwr_offset), format_audio_column(p.PWR_ANALYSIS_OFFSET));
    group.set_result_value(table.key(col_pwr_time), format_audio_column(p.PWR_ANALYSIS_TIME));
    group.set_result_value(table.key(col_pwr_limit_left), format_audio_column(p.PWR_LIMIT_LEFT));
    group.set_result_value(table.key(col_pwr_limit_right), format_audio_column(p.PWR_LIMIT_RIGHT));
    group.set_result_value(table.key(col_noise_offset), format_audio_column(p.NOISE_ANALYSIS_OFFSET));
    group.set_result_value(table.key(col_noise_time), format_audio_column(p.NOISE_ANALYSIS_TIME));
    group.set_result_value(table.key(col_noise_up_limit), format_audio_column(p.NOISE_UP_LIMIT));
    group.set_result_value(table.key(col_noise_down_limit), format_audio_column(p.NOISE_DOWN_LIMIT));
}

// The common beginning: title, columns, ITEM NO, the parameters read and
// written whatever the reading gave; nullopt lets the item go on.
std::optional<errline_type> open_app_item(element_type& group, const char* name, std::uint32_t item,
                                          const std::string& text, const errline_type& incoming,
                                          app_audio_params& params)
{
    const app_table& table = app_table_of(item);
    const auto read = [&] {
        // The columns are written between reading and returning, so a refused parameter text still
        // shows in the result. Parameters after the first bad one show what params already held.
        const bool valid = read_app_audio_params(params, text);
        write_parameter_columns(group, table, params);
        return valid;
    };
    return open_test_item(group, item_spec{name, table.rows.data()}, item, incoming, read);
}

// The common finish: both judgements, the result columns and the output line.
errline_type finish_app_item(element_type& group, std::uint32_t item, app_audio_params& params,
                             std::uint32_t started)
{
    const app_table& table = app_table_of(item);
    // Both judgements run before anything is written, because they fill the four values that the
    // columns below and the summary take from params.
    check_fft_power(params);
    check_noise(params);
    group.set_result_value(table.key(col_pwr_fft_left), format_audio_column(params.PWR_FFT_LEFT));
    group.set_result_value(table.key(col_pwr_fft_right), format_audio_column(params.PWR_FFT_RIGHT));
    group.set_result_value(table.key(col_noise_up_val), format_audio_column(params.NOISE_UP_VAL));
    group.set_result_value(table.key(col_noise_down_val), format_audio_column(params.NOISE_DOWN_VAL));
    // The time runs from after the opening step to this point, so it includes the board switching,
    // the reconnection and the recording.
    const int elapsed = elapsed_ms(started);
    group.set_result_value(table.key(col_time), format_string("%d", elapsed));
    group.output_msg(format_audio_summary(params) + "," + time_segment(elapsed));
    const auto trace = get_trace_printer();
    // Power is tested first: when both judgements fail, the error line names power alone, while
    // the noise values can still be read in their columns.
    if (!params.power_ok) {
        trace("[ERROR] power not in range ");
        return errline_type(item, 0, "power not in range");
    }
    if (!params.noise_ok) {
        trace("[ERROR] noise not in range ");
        return errline_type(item, 0, "noise not in range");
    }
    return {};
}

// Seconds to milliseconds, widened before the multiplication. 5 gives 5000; in 32 bits 4294968
// seconds would wrap round to 704 ms.
std::uint64_t record_ms(const app_audio_params& params) { return std::uint64_t{params.TOTAL_RECORD_TIME} * 1000u; }

// Writes one packet's text in one piece, then waits the packet gap.
bool write_packet(const handle<comsync_type>& port, const char* text)
{
    // The text becomes raw bytes, checksum included, and nothing is computed here. In "AA 00 02 08
    // 77 7F" the bytes 00, 02, 08 and 77 add up to 0x81, and 0x7F brings the sum to 0x100. A
    // changed payload therefore needs a new last byte in the text.
    const byte_vector bytes = hex_to_bytes(text);
    if (!port->write(static_cast<std::int64_t>(app_write_timeout_ms), static_cast<int>(bytes.size()), bytes.data())) {
        get_trace_printer()("[ERROR] comsync write() fail!");
        return false;
    }
    // The gap follows a successful write. It separates the link-back packets, at least 800 ms for
    // the four, and after the disconnect packet it also delays the closing of the port.
    platform::sleep_ms(app_packet_gap_ms);
    return true;
}

}  // namespace

bool app_link_back(const handle<comsync_type>& port)
{
    // The array order is the sending order, and a failed write ends the sequence with the later
    // packets unsent.
    for (const char* packet : app_link_back_packets)
        if (!write_packet(port, packet))
            return false;
    return true;
}

bool app_disconnect(const handle<comsync_type>& port) { return write_packet(port, app_disconnect_packet); }

bool check_connected(element_type& group)
{
    const auto trace = get_trace_printer();
    // The limit is fixed before the first read, so the time the reads themselves take counts
    // towards the 5000 ms as well as the sleeps between them.
    const std::uint64_t deadline = tick_ms64() + app_connect_timeout_ms;
    bool high = false;
    // A group without a board is handled like a failed read. The first level is read here without
    // waiting, so a line that is already high normally passes with no sleep.
    if (group.board == nullptr || !group.board->GetP31Level(high)) {
        trace("[INFO] polling P31 command fail");
        return false;
    }
    for (;;) {
        // The time is tested before the level. A read that starts at 4990 ms and returns high at
        // 5005 ms therefore still counts as a time-out.
        if (tick_ms64() > deadline) {
            trace("[INFO] polling P31 timeout");
            return false;
        }
        if (high) {
            trace("[INFO] APP mode connected!!!");
            return true;
        }
        platform::sleep_ms(app_connect_poll_ms);
        // One failed read ends the wait at once; it is not tried again within the remaining time.
        if (!group.board->GetP31Level(high)) {
            trace("[INFO] polling P31 command fail");
            return false;
        }
    }
}

// Reads the UART speed over the normal DUT link, gives the port up, boots the DUT in application
// mode and talks to it over the same port with raw packets. The recording lies between link-back
// and disconnect, and the board is back in mode 0 before the result is judged.
errline_type audio_type::item_audio_app_mode(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    app_audio_params record;
    // Declared after record, so it is destroyed before it and can still reach the buffer. It
    // covers each return below, the early one included.
    const recording_give_back give_back(record);
    if (auto early = open_app_item(*this, "item_audio_app_mode", item, params, incoming, record))
        return *early;
    const std::uint32_t started = platform::time_get_time();
    const auto trace = get_trace_printer();

    const zvbtdev::item_location at = dut->eeprom_item_location(app_uart_speed_item);
    byte_vector speed;
    // The DUT link is still needed here: the speed has to be read before the port is closed and
    // the board switched.
    const int status = dut->readEEPROM(at.address, at.length, speed, eeprom_timeout_ms);
    if (status != 0 || speed.empty()) {
        trace("[ERROR] Read EEPROM %d !", status);
        return errline_type(item, 1, "read EEPROM");
    }
    const std::uint8_t index = speed[0];
    // The table has 12 speeds: index 3 selects 115200, while 12 or more is refused. The test comes
    // before the board is touched, so a bad index leaves the DUT in the mode it was in.
    if (index >= app_uart_speeds.size()) {
        trace("[ERROR] Read Baudrate index %d fail!", static_cast<int>(index));
        return errline_type(item, 1, "Read Baudrate index");
    }
    // A copy of the name is taken first and the DUT's own link is then closed, because the port
    // opened below has the same name.
    const std::wstring port_name = dut->port_name;
    dut->close();

    // From here a failure leaves the board in application mode: the run's power-off follows.
    if (!set_board_adapter_mode(application_mode, *owner, board_settle_ms)) {
        trace("[ERROR] CTRL BOARD APP Mode");
        return errline_type(item, 1, "set wendmark power on APP mode");
    }
    // The DUT gets three seconds to boot before its port is opened and the first packet is sent.
    platform::sleep_ms(app_boot_wait_ms);
    const handle<comsync_type> port = make_comsync_type(port_name, app_uart_speeds[index]);
    if (!port->open()) {
        trace("[ERROR] Open combase fail!");
        return errline_type(item, 1, "Open combase fail");
    }
    if (!app_link_back(port)) {
        trace("[ERROR] APP Link back error !");
        return errline_type(item, 1, "app_link_back() error");
    }
    // Sending the link-back packets proves only that the writes worked. The P31 line is what shows
    // the connection, so recording waits for it.
    if (!check_connected(*this)) {
        trace("[ERROR] check_connected() error !");
        return errline_type(item, 1, "check_connected() error");
    }
    // Disconnecting and closing follow whatever the recording gave, so a failed recording does not
    // leave the port open. The two results are looked at afterwards, the recording's first.
    const bool recorded = run_audio_record(record, record_ms(record));
    const bool disconnected = app_disconnect(port);
    port->close();
    if (!recorded) {
        trace("[ERROR] run_audio_record() error !");
        return errline_type(item, 1, "run_audio_record() error");
    }
    if (!disconnected) {
        trace("[ERROR] app_disconnect() error !");
        return errline_type(item, 1, "app_disconnect() error");
    }
    // Failing to bring the board back has its own code, 4, while the same call on the way into
    // application mode reports 1.
    if (!set_board_adapter_mode(vodx_mode, *owner, board_settle_ms)) {
        trace("[ERROR] CTRL BOARD VODX Mode");
        return errline_type(item, 4, "set wendmark power on VODX mode");
    }
    if (!wait_usb_attach(*owner)) {
        trace("[ERROR] re-connnect dut ");
        return errline_type(item, 1, "re-connect DUT");
    }
    // The judgement comes last, so a level out of range is reported with the board in mode 0 and
    // the DUT attached again.
    return finish_app_item(*this, item, record, started);
}

namespace {

// The switch-over's way back: the kept bytes written back, the board in mode
// 0 and the DUT reconnected; the first step that fails ends it.
errline_type restore_boot_mode(audio_type& group, std::uint32_t item, const byte_vector& kept)
{
    const auto trace = get_trace_printer();
    // The bytes go back while the DUT is still reachable in application mode and before the board
    // is switched, so the boot that follows already finds the original setting.
    const int status = group.dut->writeEEPROMCheckVec(boot_mode_address, kept, true, eeprom_timeout_ms);
    if (status != 0) {
        trace("[ERROR] Write EEPROM %d !", status);
        return errline_type(item, 3, "write eeporm");
    }
    group.dut->close();
    if (!set_board_adapter_mode(vodx_mode, *group.owner, board_settle_ms)) {
        trace("[ERROR] CTRL BOARD VODX Mode");
        return errline_type(item, 4, "set wendmark power on VODX mode");
    }
    if (!wait_usb_attach(*group.owner)) {
        trace("[ERROR] re-connnect dut ");
        return errline_type(item, 1, "re-connect DUT");
    }
    (void)group.dut->open();
    return {};
}

// After a failure past the switch-over: the board back in mode 0 with the DUT
// reconnected, and the kept bytes written back, each step tried whatever the
// one before gave (the DUT may not have been reachable in application mode).
// Every failure is traced; the primary failure stays the item's result.
errline_type restore_after_failure(audio_type& group, const byte_vector& kept, const errline_type& primary)
{
    const auto trace = get_trace_printer();
    trace("[ERROR] %s: restoring EEPROM 0x%02X and the board after the failure", primary.message.c_str(),
          boot_mode_address);
    // The first attempt uses the link as it stands. With the DUT closed the write is skipped and
    // written stays false, which leaves the work to the second attempt below.
    bool written = group.dut->is_open() &&
                   group.dut->writeEEPROMCheckVec(boot_mode_address, kept, true, eeprom_timeout_ms) == 0;
    group.dut->close();
    if (!set_board_adapter_mode(vodx_mode, *group.owner, board_settle_ms))
        trace("[ERROR] CTRL BOARD VODX Mode");
    else if (!wait_usb_attach(*group.owner))
        trace("[ERROR] re-connnect dut ");
    // The link is tested first so that a DUT which is already open is not opened a second time.
    if (!group.dut->is_open())
        (void)group.dut->open();
    // Second attempt, made once the board is back in mode 0. If the DUT never opened in
    // application mode, for example, the first write was skipped and this one puts the two bytes
    // back.
    if (!written && group.dut->is_open()) {
        const int status = group.dut->writeEEPROMCheckVec(boot_mode_address, kept, true, eeprom_timeout_ms);
        written = status == 0;
        if (!written)
            trace("[ERROR] Write EEPROM %d !", status);
    }
    if (!written)
        trace("[ERROR] EEPROM 0x%02X not restored", boot_mode_address);
    // A restoration that fails is traced and does not replace the result, so the item still
    // reports what went wrong first.
    return primary;
}

}  // namespace

// Plays the DUT's own tone while the station records. Listed device keys first get a changed boot
// byte and a boot in application mode, which are undone before judging; other keys keep their
// EEPROM and board mode untouched.
errline_type audio_type::item_audio_tone_gen(std::uint32_t item, const std::string& params,
                                             const errline_type& incoming)
{
    app_audio_params record;
    const recording_give_back give_back(record);
    if (auto early = open_app_item(*this, "item_audio_tone_gen", item, params, incoming, record))
        return *early;
    const std::uint32_t started = platform::time_get_time();
    const auto trace = get_trace_printer();

    // The whole 32-bit key is compared, so a device that shares just the lower half with a listed
    // key does not take the switch-over.
    const bool switch_over = std::find(tone_gen_switch_keys.begin(), tone_gen_switch_keys.end(),
                                       dut->device_key()) != tone_gen_switch_keys.end();
    byte_vector kept;
    if (switch_over) {
        int status = dut->readEEPROM(boot_mode_address, 2, kept, eeprom_timeout_ms);
        // Exactly two bytes are required, because kept is later written back as it is and
        // changed[0] needs a first byte to exist.
        if (status != 0 || kept.size() != 2) {
            trace("[ERROR] Read EEPROM %d !", status);
            return errline_type(item, 1, "read EEPROM");
        }
        // The second byte is written with the value just read, so the boot mode byte is the one
        // that differs.
        byte_vector changed = kept;
        changed[0] = boot_mode_app_hci;
        status = dut->writeEEPROMCheckVec(boot_mode_address, changed, true, eeprom_timeout_ms);
        if (status != 0) {
            trace("[ERROR] Write EEPROM %d !", status);
            return errline_type(item, 1, "write eeporm");
        }
    }
    // Past the switch-over a failure puts the EEPROM byte and the board back first.
    const auto fail = [&](int code, const char* text) {
        const errline_type primary(item, code, text);
        // Without the switch-over kept is empty and there is nothing to undo, so the failure is
        // returned as it is.
        return switch_over ? restore_after_failure(*this, kept, primary) : primary;
    };
    if (switch_over) {
        dut->close();
        if (!set_board_adapter_mode(application_mode, *owner, board_settle_ms)) {
            trace("[ERROR] CTRL BOARD %d !", 0);
            return fail(4, "set wendmark power off");
        }
        platform::sleep_ms(app_boot_wait_ms);
        if (!wait_usb_attach(*owner)) {
            trace("[ERROR] re-connnect dut %d !", 0);
            return fail(90, "re-connect DUT");
        }
        // The attach may already have left the link open, so open() is called only for a closed
        // one. Codes 4, 90 and 97 tell apart a failed board switch, a missing DUT and one that
        // does not open.
        if (!dut->is_open() && !dut->open())
            return fail(97, "DUT is not alive");
    }
    // The tone has to be running before the recording starts, since the power window is cut at a
    // fixed offset from the recording's beginning.
    const int status = hci_tone_gen(*dut, tone_on, tone_kind);
    if (status != 0) {
        trace("[ERROR] Tone Generation %d !", status);
        return fail(1, "Tone Generation");
    }
    if (!run_audio_record(record, record_ms(record))) {
        trace("[ERROR] run_audio_record() error !");
        return fail(1, "run_audio_record() error");
    }
    if (switch_over) {
        // The way back comes before the judgement and outranks it: if restoring fails, that error
        // is the item's result and the recorded levels are not judged.
        const errline_type restored = restore_boot_mode(*this, item, kept);
        if (restored.failed)
            return restored;
    }
    return finish_app_item(*this, item, record, started);
}

}  // namespace zvbttool::benchrun
