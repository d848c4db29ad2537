/*
 * Packs an opcode and its parameters into one command, sends it on the given link and reduces the
 * reply to a single int, with vendor_status as the shared path for the vendor commands and the
 * address read. Operations that need more than the status ask for the whole reply and decode it
 * once its length is accepted. The GPIO word, the EEPROM byte and the averaged SAR go through
 * helpers of other modules, while the two firmware switches write raw bytes under a deadline and
 * turn link exceptions into false. No state is kept between calls.
 */
#include "benchrun/core/station_device.h"

#include "benchrun/instruments/links/station_gpio.h"
#include "benchrun/instruments/links/station_link.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr std::uint64_t short_timeout_ms = 500;
constexpr std::uint64_t sensor_timeout_ms = 1000;
constexpr std::uint64_t long_timeout_ms = 8000;
constexpr std::uint64_t mode_switch_timeout_ms = 500;

// With exactly, a reply that is too long is refused as well as one that is too short; at_least
// lets extra trailing bytes pass unread.
enum class length_rule { exactly, at_least };

// Sends opcode + parameters and builds the device status by the length rule.
int vendor_status(devbase_type& link, std::uint16_t opcode, const byte_vector& parameters, std::uint64_t timeout,
                  length_rule rule, std::size_t length, byte_vector* reply_out = nullptr)
{
    // Layout is the opcode with its low byte first, a parameter count, then the parameters:
    // hci_tone_gen with on 1 and kind 2 sends 39 FC 02 01 02.
    byte_vector bytes;
    put_le16(bytes, opcode);
    bytes.push_back(static_cast<std::uint8_t>(parameters.size()));
    bytes.insert(bytes.end(), parameters.begin(), parameters.end());
    const byte_vector reply = link.sendCmd(bytes.data(), bytes.size(), timeout);
    // The reply is handed out before its length is judged, so a caller must test the status before
    // indexing into it.
    if (reply_out != nullptr)
        *reply_out = reply;
    // The length passed must be at least 1, because an accepted reply is indexed at 0. A status
    // byte lies between 0 and 255, so -1 cannot be mistaken for one.
    const bool fits = rule == length_rule::exactly ? reply.size() == length : reply.size() >= length;
    return fits ? reply[0] : -1;
}

constexpr std::uint8_t adapter_sar_channel = 10;

}  // namespace

int hci_tone_gen(devbase_type& link, std::uint8_t on, std::uint8_t kind)
{
    return vendor_status(link, 0xFC39, {on, kind}, short_timeout_ms, length_rule::exactly, 1);
}

int hci_disable_pll(devbase_type& link)
{
    return vendor_status(link, 0xFC5A, {0x00}, short_timeout_ms, length_rule::exactly, 1);
}

int rf_auto_cal(devbase_type& link, std::uint8_t sub_command, std::uint8_t argument, std::uint8_t value)
{
    return vendor_status(link, 0xFC69, {sub_command, argument, 0x00, value}, long_timeout_ms, length_rule::at_least, 1);
}

int read_sar(std::uint16_t& value, devbase_type& link)
{
    value = 0;
    byte_vector reply;
    // Only -1 stops here; a non-zero device status still has its value decoded and is returned at
    // the end.
    if (vendor_status(link, 0xFC35, {0x10, 0x01, 0x70, 0x01}, long_timeout_ms, length_rule::exactly, 3, &reply) == -1)
        return -1;
    // The reading follows the status with its high byte first: reply 00 01 2C gives 1 * 256 + 44 =
    // 300.
    value = static_cast<std::uint16_t>(reply[1] * 256 + reply[2]);
    // A reading of 0x8000 or more is refused, yet value keeps it, so callers must go by the return
    // value.
    if ((value & 0x8000) != 0) {
        get_trace_printer()("The Sar Value is too high : 0x%04X", value);
        return -1;
    }
    return reply[0];
}

int hci_audio_path(devbase_type& link, std::uint8_t mode)
{
    return vendor_status(link, 0xFC3F, {mode}, short_timeout_ms, length_rule::at_least, 1);
}

int hci_audio_path_ex(devbase_type& link, std::uint8_t mode, std::uint8_t second, std::uint8_t third)
{
    if (mode <= 2)
        return hci_audio_path(link, mode);
    return vendor_status(link, 0xFC3F, {mode, second, third}, short_timeout_ms, length_rule::at_least, 1);
}

int hci_audio_path_preset(devbase_type& link, std::uint8_t mode)
{
    return vendor_status(link, 0xFC3F, {mode, 0x18, 0x18}, short_timeout_ms, length_rule::at_least, 1);
}

int hci_pmu_cmd(devbase_type& link, const byte_vector& bytes)
{
    if (bytes.size() < 2)
        return -1;
    return vendor_status(link, 0xFC55, {0x0C, bytes[0], bytes[1]}, short_timeout_ms, length_rule::at_least, 1);
}

int hci_shutdown_sensor(devbase_type& link)
{
    return vendor_status(link, 0xFC57, {}, sensor_timeout_ms, length_rule::at_least, 1);
}

int hci_cp_check(devbase_type& link)
{
    return vendor_status(link, 0xFC61, {}, sensor_timeout_ms, length_rule::at_least, 1);
}

int read_bd_addr(devbase_type& link, byte_vector& address)
{
    // Emptied before the exchange, so a failed read cannot leave an earlier unit's address behind.
    address.clear();
    byte_vector reply;
    const int status = vendor_status(link, 0x1009, {}, short_timeout_ms, length_rule::exactly, 7, &reply);
    if (status == -1)
        return -1;
    // A seven-byte reply fills the address even when its status is non-zero; the caller has to
    // check both.
    address.assign(reply.begin() + 1, reply.end());
    return status;
}

int read_board_word(devbase_type& link, std::uint32_t& value)
{
    constexpr std::uint32_t input_word_select = 0x01004000;
    byte_vector data;
    const int status = station_gpio(link, 0, 0, input_word_select, data);
    if (status != 0)
        return status;
    if (data.size() != 4)
        return -1;
    // Written only on success, so a failed read leaves the caller's value alone. Bytes 00 40 00 00
    // give 0x00004000, which is bit 14 set.
    value = le32(data, 0);
    return 0;
}

int read_eep_param(dutbase_type& dut, std::uint8_t& value)
{
    constexpr int regulator_trim_item = 6005;
    const item_location location = dut.eeprom_item_location(regulator_trim_item);
    // Address 0xFFFF holds no trim value: reading it would hand a stray byte on.
    if (!location.has_address())
        return -1;
    byte_vector read;
    // The empty check protects read[0] when the read reports success without data; any failing
    // status is folded into -1.
    if (dut.readEEPROM(location.address, 1, read, eeprom_timeout_ms) != 0 || read.empty())
        return -1;
    value = read[0];
    return 0;
}

int read_adp_sar(int& average, int count, devbase_type& link)
{
    // Treating 0 as one read also keeps the division below from dividing by zero.
    const int reads = count == 0 ? 1 : count;
    long long sum = 0;
    for (int i = 0; i < reads; ++i) {
        std::uint16_t value = 0;
        if (const int status = read_sar_checked(adapter_sar_channel, value, link); status != 0) {
            get_trace_printer()("readSar Failed :%d!", status);
            return status;
        }
        sum += value;
    }
    // The fraction is dropped: readings 100, 101 and 103 sum to 304 and give 101.
    average = static_cast<int>(sum / reads);
    return 0;
}

bool check_ram_vodx(devbase_type& link)
{
    // The raw writes below need an open port.
    if (!link.is_open()) {
        get_trace_printer()("[ERROR] check_ram_vodx: the DUT link is not open");
        return false;
    }
    try {
        link.set_deadline_after(mode_switch_timeout_ms);
        // Same layout as in vendor_status behind a leading 01, the UART packet type of an HCI
        // command. True means the bytes were written, not that the boot loader has started.
        link.writeUART({0x01, 0x37, 0xFC, 0x00});
        return true;
    } catch (const zvbttool::exception& e) {
        get_trace_printer()("[ERROR] error code :%d", e.code);
        return false;
    }
}

bool query_ram_status_vodx(devbase_type& link)
{
    constexpr std::size_t reply_size = 7;
    if (!link.is_open()) {
        get_trace_printer()("[ERROR] query_ram_status_vodx: the DUT link is not open");
        return false;
    }
    try {
        link.set_deadline_after(mode_switch_timeout_ms);
        link.writeUART({0x3C, 0x66, 0x75, 0x01, 0x75, 0x01, 0x3C, 0x5A});
        // Set again so that the wait for the reply gets its full time, whatever the write used up.
        link.set_deadline_after(mode_switch_timeout_ms);
        // Bytes already received are counted first so they cannot pass for the reply. With 3
        // there, the loop runs until 10 are present, and after 4 new ones it asks for the
        // remaining 3. Only an exception ends it sooner.
        const std::size_t before = link.received().size();
        while (link.received().size() < before + reply_size)
            link.readUART(before + reply_size - link.received().size());
        (void)link.purge();
        return true;
    } catch (const zvbttool::exception& e) {
        get_trace_printer()("[ERROR] error code :%d", e.code);
        return false;
    }
}

std::wstring device_name_of(std::uint32_t device_key) { return to_wide(device_version_name(device_key)); }

}  // namespace zvbttool::zvbtdev
