/*
 * Routes a DUT's audio for tone measurements, with settings chosen by its device key or by the ROM
 * id in the key's lower half. Codec tables go straight to XMemory. EEPROM settings are written
 * with the old bytes remembered, made active by a reboot or reset, and then put back. The loopback
 * test links start, recording and stop, and the DSP models also need an EEPROM backup around it.
 * Results come back as an errline_type, or as a bool, in some functions with the detail in the
 * element's last_dut_status.
 */
#include "benchrun/items/audio/audio_path.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "benchrun/core/station_device.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/audio/tone_measurement.h"
#include "benchrun/items/power_steps.h"
#include "zvbttool/base/contains.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::uint32_t codec_row_wait_ms = 10;
constexpr std::uint32_t power_off_wait_ms = 500;
constexpr std::uint32_t loopback_settle_ms = 500;
constexpr std::uint32_t dsp_poll_ms = 200;
constexpr std::uint64_t dsp_ready_limit_ms = 10000;

// An indirect row reaches its register through these three addresses. Row {0x44, 0x02} becomes
// 0x44 to 0xA4F2, 0x02 to 0xA4F3 and then 0x9D to 0xA4F1.
constexpr std::uint16_t codec_window_address = 0xA4F2;
constexpr std::uint16_t codec_window_value = 0xA4F3;
constexpr std::uint16_t codec_window_command = 0xA4F1;
constexpr std::uint8_t codec_window_write = 0x9D;
// Ends a codec table. No row may use 0xFFFF as a real address, because rows after it are not
// applied.
constexpr std::uint32_t codec_table_end = 0xFFFF;

// The line-in loopback.
constexpr codec_row line_in_rows[] = {
    {0x44, 0x02, true, 2},
    {0x45, 0xFD, true, 2},
    {0x44, 0xF9, true, 1},
    {0x45, 0x05, true, 1},
    {0x4A, 0xE0, true, 3},
    {0x4B, 0x58, true, 3},
    {0x48, 0x40, true, 3},
    {0x49, 0x00, true, 3},
    {0x41, 0xAD, true, 3},
    {0x40, 0x00, true, 3},
    {0x47, 0x43, true, 3},
    {0x43, 0x00, true, 3},
    {0x42, 0xE0, true, 3},
    {0x46, 0x02, true, 3},
    {0x38, 0x03, true, 3},
    {0xA4F6, 0x51, false, 3},
    {0x35, 0x00, true, 3},
    {0x24, 0x01, true, 3},
    {0x23, 0x13, true, 3},
    {0x23, 0x03, true, 3},
    {0x30, 0x00, true, 3},
    {0x22, 0x08, true, 3},
    {0x20, 0xF1, true, 3},
    {0x21, 0x27, true, 3},
    {0x34, 0x88, true, 3},
    {0xA4F1, 0x00, false, 3},
    {codec_table_end, 0x00, false, 0},
};

// The microphone loopback.
constexpr codec_row mic_rows[] = {
    {0x44, 0xC8, true, 3},
    {0x45, 0xCD, true, 3},
    {0x4A, 0xE0, true, 3},
    {0x4B, 0x58, true, 3},
    {0x48, 0x40, true, 3},
    {0x49, 0x00, true, 3},
    {0x41, 0xA4, true, 3},
    {0x40, 0x00, true, 3},
    {0x47, 0x43, true, 3},
    {0x43, 0x00, true, 3},
    {0x42, 0xE0, true, 3},
    {0x46, 0x02, true, 3},
    {0x38, 0x03, true, 3},
    {0xA4F6, 0x51, false, 3},
    {0x35, 0x00, true, 3},
    {0x24, 0x01, true, 3},
    {0x23, 0x13, true, 3},
    {0x23, 0x03, true, 3},
    {0x30, 0x00, true, 3},
    {0x22, 0x08, true, 2},
    {0x22, 0x0C, true, 1},
    {0x20, 0xF1, true, 3},
    {0x21, 0x27, true, 3},
    {0x34, 0x8A, true, 2},
    {0x34, 0x89, true, 1},
    {0xA4F1, 0x00, false, 3},
    {codec_table_end, 0x00, false, 0},
};

// The EEPROM address of the two-byte audio-path setting per model.
struct path_issue_row {
    // The setting covers this address and the next one: 0x1D2 stands for the bytes at 0x1D2 and
    // 0x1D3.
    std::uint16_t address;
    std::span<const std::uint32_t> keys;
};
constexpr std::uint32_t path_issue_1d2_keys[] = {0x02908A03, 0x02B08A03, 0x02E08A03, 0x02F08A03, 0x02E08A05,
                                                 0x02F08A05, 0x03A08A05, 0x03A18A05, 0x03908A05};
constexpr std::uint32_t path_issue_33a_keys[] = {
    0x02E18A05, 0x04318A05, 0x05C18A17, 0x03F18A05, 0x04418A05, 0x04518A05, 0x04508A09, 0x04308A0C, 0x03C08A08,
    0x04008A08, 0x04608A08, 0x03508A08, 0x04D08A0B, 0x04C08A0B, 0x04F08A0B, 0x04B08A0B, 0x04E18A0A, 0x05018A0A,
    0x04918A0A, 0x05408A0D, 0x05508A0D, 0x05608A0D, 0x05708A0D, 0x05B08A0D, 0x05B08A18, 0x05818A0E, 0x05A18A0F,
    0x05A18A16, 0x05918A12, 0x05918A15, 0x05918A13, 0x05918A14, 0x05A18A11, 0x05E18A1B};
constexpr std::uint32_t path_issue_341_keys[] = {0x03518A07, 0x03C08A07, 0x04008A07, 0x04108A07};
// The lists hold whole device keys. A model that is in none of them is left alone by
// check_audio_path_issue and counts as passed.
constexpr path_issue_row path_issue_rows[] = {
    {0x1D2, path_issue_1d2_keys},
    {0x33A, path_issue_33a_keys},
    {0x341, path_issue_341_keys},
};

// The audio-path modes: the setting byte ORed in for a model and mode.
struct path_mode_row {
    std::uint32_t device_key;
    std::uint16_t address;
    // ORed into the first byte, so it can set bits but not clear them: 0x10 with 0xE0 gives 0xF0.
    std::uint8_t value;
    std::uint8_t mode;
};
constexpr path_mode_row path_mode_rows[] = {
    {0x06508A06, 0x406, 0x02, 4},
    {0x05D08A19, 0x302, 0x80, 0},
    {0x07108A1D, 0x347, 0xC0, 0},
    {0x07108A1D, 0x347, 0xE0, 1},
    {0x07108A1D, 0x347, 0x40, 2},
    {0x07108A1D, 0x347, 0x80, 3},
    {0x08808A24, 0x347, 0xC0, 0},
    {0x08808A24, 0x347, 0xE0, 1},
    {0x08808A24, 0x347, 0x40, 2},
    {0x08808A24, 0x347, 0x80, 3},
};

// The DSP features: one-byte EEPROM values in column order; -1 not written.
constexpr std::uint16_t dsp_feature_addresses[] = {0x1DF, 0x1EC, 0x1E6, 0x300};
// set_dsp_feature picks a row by its position, 0 for PURE up to 4 for RXNR, so reordering the rows
// changes what a caller's index means.
struct dsp_feature_row {
    const char* feature;
    // Entry i belongs to dsp_feature_addresses[i]. The type is int so that -1 can mean "skip",
    // while 0x00 is a value that gets written. PURE thus writes 0x1DF and 0x1EC and leaves the
    // other two addresses alone.
    int values[4];
};
constexpr dsp_feature_row dsp_feature_rows[] = {
    {"PURE", {0x00, 0x00, -1, -1}},
    {"EQ", {0x60, 0x08, 0x55, 0x00}},
    {"FIR", {0x18, 0x02, 0x55, 0x00}},
    {"TXNR", {0x02, 0x01, 0x55, 0x00}},
    {"RXNR", {0x04, 0x01, 0x55, 0x00}},
};

// ROM ids whose amplifier enable pin is 0x10, and those whose loopback stops
// with audio path mode 2.
constexpr std::uint16_t amplifier_pin_roms[] = {0x8A03, 0x8A05, 0x8A09, 0x8A0A, 0x8A0C, 0x8A0E, 0x8A0F, 0x8A11,
                                                0x8A12, 0x8A13, 0x8A14, 0x8A15, 0x8A16, 0x8A17, 0x8A1A, 0x8A1B,
                                                0x8A1E, 0x8A1F, 0x8A20, 0x8A21, 0x8A22, 0x8A25, 0x8A26};
constexpr std::uint16_t loopback_stop_roms[] = {0x8A03, 0x8A05, 0x8A09, 0x8A0A, 0x8A0C, 0x8A0E, 0x8A0F,
                                                0x8A11, 0x8A12, 0x8A13, 0x8A14, 0x8A15, 0x8A16, 0x8A17,
                                                0x8A1A, 0x8A1B, 0x8A1E, 0x8A1F, 0x8A20, 0x8A21, 0x8A22,
                                                0x8A25, 0x8A26, 0x8A07, 0x8A08, 0x8A0B, 0x8A0D, 0x8A18};
// The counts are fixed on purpose: adding or dropping a ROM id stops the build until the number
// here is changed too. The second list is the first one plus five more ids.
static_assert(std::size(amplifier_pin_roms) == 23 && std::size(loopback_stop_roms) == 28);

// The loopback's start and stop forms per model.
constexpr std::uint32_t reset_mode_key = 0x00608003;
// These models start the loopback by changing the EEPROM, so loopback_tone_test takes a backup for
// them and stop_loopback writes it back.
constexpr std::uint32_t dsp_keys[] = {0x01408A01, 0x01508A01};
constexpr std::uint32_t path_bytes_0f_keys[] = {0x02408A02, 0x02808A02};
constexpr std::uint32_t path_bytes_08_keys[] = {0x02908A03, 0x02E08A03};
constexpr std::uint16_t ae90_roms[] = {0x850A, 0x850B, 0x850D};
constexpr std::uint16_t dsp_enable_address = 0xC5;
constexpr std::uint8_t dsp_enable_value = 0xDD;
constexpr std::uint16_t dsp_ready_address = 0x767D;
constexpr int backup_item = 9007;

// The lower half of the device key: 0x02908A03 gives 0x8A03. Keys that differ only in the upper
// half share their ROM lists.
std::uint16_t rom_id(std::uint32_t key) { return static_cast<std::uint16_t>(key & 0xFFFF); }

bool link_open(const zvbtdev::dutbase_type* dut) { return dut != nullptr && dut->is_open(); }

int write_xmem(zvbtdev::dutbase_type& dut, std::uint16_t address, std::uint8_t value)
{
    return dut.writeXMem(address, 1, &value);
}

std::string hex_bytes(const byte_vector& bytes)
{
    // The first byte is printed without a leading space, so 01 and 08 give "01 08" and an empty
    // vector gives an empty text.
    std::string text;
    for (const std::uint8_t b : bytes)
        text += format_string(text.empty() ? "%02X" : " %02X", b);
    return text;
}

// The saved setting could not go back: the link is gone.
void trace_unrestored(std::uint16_t address, const byte_vector& saved)
{
    // check_audio_path_issue keeps the saved bytes in a local variable, so after a failed
    // reconnection this line is where they can still be found.
    get_trace_printer()("[ERROR] audio path setting at 0x%04X not restored, saved bytes: %s", address,
                        hex_bytes(saved).c_str());
}

// Applies the rows meant for the selector, in table order, up to the end mark. It stops at the
// first refused write with that status in last_dut_status (1 means no DUT), and the rows already
// written stay in effect.
bool apply_codec_table(audio_type& element, std::span<const codec_row> rows, std::uint8_t selector)
{
    element.last_dut_status = 0;
    zvbtdev::dutbase_type* dut = element.dut.get();
    if (dut == nullptr) {
        element.last_dut_status = 1;
        return false;
    }
    for (const codec_row& row : rows) {
        if (row.address == codec_table_end)
            break;
        // The mask names the selectors a row belongs to. With line_in_rows, selector 1 sets 0x44
        // to 0xF9, selector 2 sets it to 0x02, and rows with mask 3 serve both. Selector 0 matches
        // no row, so nothing is written and the result is still true.
        if ((row.mask & selector) == 0)
            continue;
        if (row.indirect) {
            // Each pair is an index into window and the byte for it. The address must fit in one
            // byte here, which is why full 16-bit addresses such as 0xA4F6 are marked as direct
            // rows.
            const std::uint8_t writes[3][2] = {{0, static_cast<std::uint8_t>(row.address & 0xFF)},
                                               {1, row.value},
                                               {2, codec_window_write}};
            const std::uint16_t window[3] = {codec_window_address, codec_window_value, codec_window_command};
            // The order matters: the command byte goes last, when the register address and its
            // value are already in place.
            for (const auto& w : writes) {
                element.last_dut_status = write_xmem(*dut, window[w[0]], w[1]);
                if (element.last_dut_status != 0)
                    return false;
            }
        } else {
            element.last_dut_status = write_xmem(*dut, static_cast<std::uint16_t>(row.address), row.value);
            if (element.last_dut_status != 0)
                return false;
        }
        // Rows that are skipped cost no time. Selector 1 applies 24 rows of line_in_rows, so the
        // table takes at least 240 ms.
        platform::sleep_ms(codec_row_wait_ms);
    }
    return true;
}

// Power-cycles the DUT through the board and reconnects; the failure's result, or none.
std::optional<errline_type> reboot_dut(audio_type& element)
{
    // A missing owner is reported like a board that refused, with code 4. Code 90 means that the
    // board switched but the DUT did not come back.
    if (element.owner == nullptr || !set_board_adapter_mode(0, *element.owner, power_off_wait_ms)) {
        get_trace_printer()("[ERROR] CTRL BOARD %d !", 0);
        return errline_type(0, 4, "set wendmark power off");
    }
    if (!wait_usb_attach(*element.owner)) {
        get_trace_printer()("[ERROR] re-connnect dut %d !", 0);
        return errline_type(0, 90, "re-connect DUT");
    }
    return std::nullopt;
}

int write_checked(zvbtdev::dutbase_type& dut, std::uint16_t address, const byte_vector& bytes)
{
    return dut.writeEEPROMCheckVec(address, bytes, true, eeprom_timeout_ms);
}

}  // namespace

bool set_amplifier_gpio(zvbtdev::dutbase_type* dut)
{
    if (dut == nullptr)
        return false;
    // One pin is driven, and its bit is passed for all three arguments. Key 0x02908A03 has ROM id
    // 0x8A03, which is listed and gives 0x10; 0x8A07 is not listed and gives 0x4000.
    const std::uint32_t mask = contains(amplifier_pin_roms, rom_id(dut->device_key())) ? 0x10 : 0x4000;
    byte_vector reply;
    if (dut->setGPIO(mask, mask, mask, reply) != 0) {
        get_trace_printer()("[ERROR] Set amplifier GPIO Failed");
        return false;
    }
    return true;
}

bool line_in_audio_loopback(audio_type& element, std::uint8_t selector)
{
    return apply_codec_table(element, line_in_rows, selector);
}

bool mic_audio_loopback(audio_type& element, std::uint8_t selector)
{
    // The selectors differ here in registers 0x22 and 0x34: selector 1 ends with 0x0C and 0x89,
    // selector 2 with 0x08 and 0x8A.
    return apply_codec_table(element, mic_rows, selector);
}

// For listed models, makes the DUT boot once with bit 0 of the first setting byte set and bit 3 of
// the second clear, and leaves the EEPROM as it was found. A DUT whose bytes are already like that
// is neither written nor rebooted.
errline_type check_audio_path_issue(audio_type& element)
{
    const auto trace = get_trace_printer();
    zvbtdev::dutbase_type* dut = element.dut.get();
    if (dut == nullptr)
        return errline_type(0, 97, "instrument point");
    const std::uint32_t key = dut->device_key();
    const auto row = std::find_if(std::begin(path_issue_rows), std::end(path_issue_rows), [key](const path_issue_row& r) {
        return std::find(r.keys.begin(), r.keys.end(), key) != r.keys.end();
    });
    if (row == std::end(path_issue_rows))
        return {};
    trace("[INFO] check_audio_path_issue : addr: 0x%04X !", row->address);
    byte_vector bytes;
    int status = dut->readEEPROM(row->address, 2, bytes, eeprom_timeout_ms);
    if (status != 0 || bytes.size() < 2) {
        trace("[ERROR] Read EEPROM %d !", status);
        return errline_type(0, 1, "read EEPROM");
    }
    // Both conditions have to hold: 01 00 passes at once, while 01 08 and 00 00 go on to the
    // treatment.
    if ((bytes[0] & 0x01) != 0 && (bytes[1] & 0x08) == 0)
        return {};
    const byte_vector saved(bytes.begin(), bytes.begin() + 2);
    byte_vector treated = saved;
    // The other bits keep their values. Bytes 40 0A, for example, become 41 02.
    treated[0] = static_cast<std::uint8_t>(treated[0] | 0x01);
    treated[1] = static_cast<std::uint8_t>(treated[1] & ~0x08);
    status = write_checked(*dut, row->address, treated);
    if (status != 0) {
        trace("[ERROR] Write EEPROM %d !", status);
        return errline_type(0, 1, "write eeporm");
    }
    // The reboot has to lie between the two writes, so that the DUT starts with the treated bytes.
    // If it fails there is no link to write the saved ones back over, and they are traced instead.
    if (const auto failure = reboot_dut(element)) {
        trace_unrestored(row->address, saved);
        return *failure;
    }
    // The EEPROM gets its old bytes while the DUT keeps running from the boot with the treated
    // ones. Code 3 tells this write apart from the first, which reports 1.
    status = write_checked(*dut, row->address, saved);
    if (status != 0) {
        trace("[ERROR] Write EEPROM %d !", status);
        return errline_type(0, 3, "write eeporm");
    }
    return {};
}

// The first of three steps: found, address and value go on to set_audio_path_mode, and found and
// address to restore_audio_path_mode. A model or mode without a row is no error; found is then
// false and the other two outputs are left untouched.
errline_type lookup_audio_path_mode(audio_type& element, std::uint8_t mode, bool& found, std::uint16_t& address,
                                    std::uint8_t& value)
{
    found = false;
    // Without a DUT the key is 0, which matches no row.
    const std::uint32_t key = element.dut ? element.dut->device_key() : 0;
    for (const path_mode_row& row : path_mode_rows) {
        if (row.device_key != key || row.mode != mode)
            continue;
        found = true;
        address = row.address;
        value = row.value;
        get_trace_printer()("[INFO] check_audio_path_issue : addr: 0x%04X !", address);
        break;
    }
    return {};
}

errline_type set_audio_path_mode(audio_type& element, bool found, std::uint16_t address, std::uint8_t value,
                                 byte_vector& backup)
{
    // Nothing to do for an unlisted model, so a caller can run the steps in sequence without
    // testing found itself. backup then stays as the caller passed it.
    if (!found)
        return {};
    const auto trace = get_trace_printer();
    zvbtdev::dutbase_type* dut = element.dut.get();
    if (dut == nullptr)
        return errline_type(0, 97, "instrument point");
    byte_vector bytes;
    int status = dut->readEEPROM(address, 2, bytes, eeprom_timeout_ms);
    if (status != 0 || bytes.size() < 2) {
        trace("[ERROR] Read EEPROM %d !", status);
        return errline_type(0, 1, "read EEPROM");
    }
    // The backup is handed out before the first write, so the caller holds the old bytes even when
    // the write or the reboot fails.
    backup.assign(bytes.begin(), bytes.begin() + 2);
    byte_vector changed = backup;
    // The second byte is written back unchanged. With 0x10 stored and value 0xC0 the first byte
    // becomes 0xD0.
    changed[0] = static_cast<std::uint8_t>(changed[0] | value);
    status = write_checked(*dut, address, changed);
    if (status != 0) {
        trace("[ERROR] Write EEPROM %d !", status);
        return errline_type(0, 1, "write eeporm");
    }
    if (const auto failure = reboot_dut(element)) {
        trace_unrestored(address, backup);
        return *failure;
    }
    return {};
}

// Puts the bytes from set_audio_path_mode back. There is no reboot here, so this changes the
// stored setting and does not restart the DUT.
errline_type restore_audio_path_mode(audio_type& element, bool found, std::uint16_t address,
                                     const byte_vector& backup)
{
    if (!found)
        return {};
    zvbtdev::dutbase_type* dut = element.dut.get();
    // A missing DUT gets status -1 and so ends in the same error as a refused write.
    const int status = dut == nullptr ? -1 : write_checked(*dut, address, backup);
    if (status != 0) {
        get_trace_printer()("[ERROR] Write EEPROM %d !", status);
        return errline_type(0, 3, "write eeporm");
    }
    return {};
}

// Writes the feature's bytes, loads them with e2p2XMem and a reset, and then puts the old bytes
// back, so the EEPROM holds the feature only for the duration of the call.
errline_type set_dsp_feature(audio_type& element, int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(dsp_feature_rows)))
        return errline_type(0, 97, "[ERROR] Undefined setting of DSP feature");
    const auto trace = get_trace_printer();
    zvbtdev::dutbase_type* dut = element.dut.get();
    if (dut == nullptr)
        return errline_type(0, 97, "instrument point");

    struct remembered {
        std::uint16_t address;
        std::uint8_t old;
    };
    // Filled in the order of writing. write_back goes through it from the front and stops at the
    // first refused write, leaving the entries after that one as they are.
    std::vector<remembered> written;
    // Puts the remembered bytes back in order; the status of the first refused write.
    const auto write_back = [&]() {
        for (const remembered& r : written) {
            const int status = dut->writeEEPROMCheck(r.address, 1, &r.old, true, eeprom_timeout_ms);
            if (status != 0)
                return status;
        }
        return 0;
    };
    // A failure after a changed byte: the old bytes go back, the failure stays the result.
    const auto fail = [&](int code, const char* text) {
        // When this second write fails too it is traced, and the caller still gets the code and
        // text of the first failure.
        if (write_back() != 0)
            trace("[ERROR] write backup EEPROM %d !", -1);
        return errline_type(0, code, text);
    };

    const dsp_feature_row& row = dsp_feature_rows[index];
    for (std::size_t column = 0; column < std::size(dsp_feature_addresses); ++column) {
        // For EQ none of the four columns is skipped: 0x60, 0x08, 0x55 and 0x00 go to 0x1DF,
        // 0x1EC, 0x1E6 and 0x300.
        if (row.values[column] < 0)
            continue;
        const std::uint16_t address = dsp_feature_addresses[column];
        byte_vector old;
        const int read = dut->readEEPROM(address, 1, old, eeprom_timeout_ms);
        if (read != 0) {
            trace("[ERROR] Read EEPROM %d !", read);
            return fail(3, "read eeprom");
        }
        // Without exactly one old byte there would be nothing to put back, so the write below is
        // not attempted. Columns written earlier are undone by fail.
        if (old.size() != 1) {
            trace("[ERROR] read backup EEPROM");
            return fail(3, "read backup eeprom");
        }
        const std::uint8_t value = static_cast<std::uint8_t>(row.values[column]);
        const int status = dut->writeEEPROMCheck(address, 1, &value, true, eeprom_timeout_ms);
        written.push_back({address, old[0]});   // a refused write may still have changed the byte
        if (status != 0) {
            trace("[ERROR] write EEPROM %d !", status);
            return fail(3, "write eeprom");
        }
    }
    // The load and the reset come before the old bytes return. In the reverse order the DUT would
    // load the old setting again.
    if (dut->e2p2XMem() != 0)
        return fail(1, "Eeprom to Xmemory");
    if (dut->sendReset(reset_timeout_ms) != 0)
        return fail(1, "DUT send reset");
    // Called directly and not through fail, which would run the same writes a second time.
    const int status = write_back();
    if (status != 0) {
        trace("[ERROR] write backup EEPROM %d !", status);
        return errline_type(0, 3, "write backup EEPROM");
    }
    return {};
}

namespace {

// Waits until the DSP reports ready (XMemory 0x767D reads 0) within 10 s of the reset.
bool wait_dsp_ready(zvbtdev::dutbase_type& dut, std::uint64_t reset_at)
{
    const auto trace = get_trace_printer();
    for (;;) {
        // The sleep comes before the read, so the DSP has at least 200 ms after the reset before
        // it is first asked.
        platform::sleep_ms(dsp_poll_ms);
        byte_vector value;
        if (dut.readXMem(dsp_ready_address, 1, value) != 0 || value.empty()) {
            trace("read xmemory 0x767d error");
            return false;
        }
        trace("read xmemory 0x767d 0x%02X", value[0]);
        const std::uint64_t elapsed = tick_ms64() - reset_at;
        // Readiness is tested before the limit: a 0 read at 10050 ms still passes, while another
        // value at that time ends the wait. A failed read ends it at once.
        if (value[0] == 0) {
            trace("DSP ready time is %d", static_cast<int>(elapsed));
            return true;
        }
        if (elapsed >= dsp_ready_limit_ms)
            return false;
    }
}

// Picks the start form from the most specific test to the most general: whole keys first, then the
// ROM id, then the common form at the end. A key listed above therefore takes its own form
// whatever its ROM id is.
bool start_loopback_commands(zvbtdev::dutbase_type& dut)
{
    const std::uint32_t key = dut.device_key();
    const std::uint16_t rom = rom_id(key);
    if (key == reset_mode_key)
        return dut.sendReset(reset_timeout_ms) == 0 && zvbtdev::hci_audio_path(dut, 1) == 0;
    if (contains(dsp_keys, key)) {
        // The order is fixed: store the enable byte, load the EEPROM into XMemory, then reset. The
        // first step that fails skips the rest.
        if (dut.writeEEPROM(dsp_enable_address, 1, &dsp_enable_value, eeprom_timeout_ms) != 0 || dut.e2p2XMem() != 0 ||
            dut.sendReset(reset_timeout_ms) != 0)
            return false;
        // The clock value is taken after the reset has returned, so the ten seconds do not include
        // the reset itself.
        if (!wait_dsp_ready(dut, tick_ms64()))
            return false;
        return zvbtdev::hci_audio_path(dut, 0) == 0;
    }
    if (contains(path_bytes_0f_keys, key))
        return zvbtdev::hci_audio_path_ex(dut, 0x03, 0x0F, 0x0F) == 0;
    if (contains(path_bytes_08_keys, key))
        return zvbtdev::hci_audio_path_ex(dut, 0x07, 0x08, 0x00) == 0;
    if (contains(ae90_roms, rom)) {
        if (zvbtdev::hci_audio_path(dut, 1) != 0)
            return false;
        // The register writes below follow the audio path command only after this pause.
        // start_dut_audio_loopback adds its own 500 ms, so these ROMs wait a full second.
        platform::sleep_ms(loopback_settle_ms);
        return write_xmem(dut, 0xAE90, 0x00) == 0 && write_xmem(dut, 0xAE95, 0x5D) == 0;
    }
    if (zvbtdev::hci_audio_path(dut, 1) != 0)
        return false;
    byte_vector value;
    // Clears the low four bits and sets bit 5, keeping the rest: 0x9B becomes 0xB0. The byte is
    // read first because its upper bits belong to the DUT's current state.
    if (dut.readXMem(0xAE80, 1, value) != 0 || value.empty() ||
        write_xmem(dut, 0xAE80, static_cast<std::uint8_t>((value[0] & 0xF0) | 0x20)) != 0)
        return false;
    // Emptied so that the byte from 0xAE80 cannot be taken for an answer to the next read. At
    // 0xAE82 the low three bits are then cleared: 0x3F becomes 0x38.
    value.clear();
    return dut.readXMem(0xAE82, 1, value) == 0 && !value.empty() &&
           write_xmem(dut, 0xAE82, static_cast<std::uint8_t>(value[0] & 0xF8)) == 0;
}

// Stops the loopback; the stop command's status.
int stop_loopback(audio_type& element, const byte_vector& backup, std::uint16_t backup_address)
{
    // Relies on the caller having checked the link, as loopback_tone_test does; a null DUT is not
    // handled here.
    zvbtdev::dutbase_type& dut = *element.dut;
    const std::uint32_t key = dut.device_key();
    const std::uint16_t rom = rom_id(key);
    if (contains(dsp_keys, key)) {
        int status = zvbtdev::hci_audio_path(dut, 2);
        // The backup is written even if the stop command failed, and a refused write replaces the
        // stop status with 3.
        const int written = dut.writeEEPROMVec(backup_address, backup, eeprom_timeout_ms);
        if (written != 0) {
            get_trace_printer()("[ERR] write eeprom failed %d", written);
            status = 3;
        }
        return status;
    }
    // Start and stop are grouped differently. Key 0x02908A03 starts with the path bytes 0x07,
    // 0x08, 0x00 but stops here through its ROM id 0x8A03, while 0x02408A02 falls through to the
    // register write at the end.
    if (contains(loopback_stop_roms, rom)) {
        const int status = zvbtdev::hci_audio_path(dut, 2);
        platform::sleep_ms(loopback_settle_ms);
        return status;
    }
    if (key == reset_mode_key)
        return zvbtdev::hci_audio_path(dut, 2);
    if (contains(ae90_roms, rom))
        return dut.sendReset(reset_timeout_ms);
    // A failed write is reported as 1, whatever status the DUT gave.
    return write_xmem(dut, 0xAE88, 0x00) != 0 ? 1 : 0;
}

}  // namespace

bool start_dut_audio_loopback(audio_type& element)
{
    if (!link_open(element.dut.get()))
        return false;
    if (!start_loopback_commands(*element.dut))
        return false;
    platform::sleep_ms(loopback_settle_ms);
    return true;
}

// Runs start, recording and stop in one call. On failure last_dut_status tells where: 1 no open
// link, 3 the backup, 2 the start, 99 the recording, otherwise the status of the stop.
bool loopback_tone_test(audio_type& element, audio_buffers& record, bool start_loopback)
{
    element.last_dut_status = 0;
    // Cleared before the first check, so a failed call does not leave the levels of an earlier
    // measurement behind.
    record = audio_buffers{};
    zvbtdev::dutbase_type* dut = element.dut.get();
    if (!link_open(dut)) {
        element.last_dut_status = 1;
        return false;
    }
    const bool keeps_backup = contains(dsp_keys, dut->device_key());
    byte_vector backup;
    zvbtdev::item_location location;
    if (keeps_backup) {
        location = dut->eeprom_item_location(backup_item);
        // The backup must exist before the start, which overwrites EEPROM contents, so a failed
        // read ends the test with the loopback not yet started by this call.
        if (!location.has_address() ||
            dut->readEEPROM(location.address, location.length, backup, eeprom_timeout_ms) != 0) {
            get_trace_printer()("[ERR] read eeprom failed");
            element.last_dut_status = 3;
            return false;
        }
    }
    // The DSP start changes the EEPROM item; a failure after it still puts the backup back.
    const auto put_backup_back = [&]() {
        if (keeps_backup && dut->writeEEPROMVec(location.address, backup, eeprom_timeout_ms) != 0)
            get_trace_printer()("[ERR] write eeprom failed %d", 3);
    };
    // With start_loopback false the loopback is expected to be running already. The stop below is
    // carried out in both cases.
    if (start_loopback && !start_dut_audio_loopback(element)) {
        element.last_dut_status = 2;
        put_backup_back();
        return false;
    }
    if (!play_and_record_tone(record, false, false)) {
        element.last_dut_status = 99;   // the loopback is left running: the run's power-off ends it
        put_backup_back();
        return false;
    }
    // On this path stop_loopback itself writes the backup back, so put_backup_back is not called.
    // For other models backup is empty and the address is not used.
    element.last_dut_status = stop_loopback(element, backup, location.address);
    if (element.last_dut_status != 0) {
        get_trace_printer()("[ERR] Stop  audio loopback failed %d", element.last_dut_status);
        return false;
    }
    return true;
}

}  // namespace zvbttool::benchrun
