// The steps the firmware-line hooks are made of: each runs one device
// operation and, when it fails, writes one trace line naming the hook, the
// operation and the decoded status.

#include "zvbttool/chips/fw_line_hooks.h"

#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

// Test-mode packet type index 6 (2-DH1) and mode byte 4 of the golden-unit link.
constexpr int golden_unit_packet = 6;
constexpr std::uint8_t golden_unit_mode = 4;

// Shared failure trace for the steps that get an int status. The callers build the operation text
// as a temporary string and pass its c_str(); that is valid because the temporary lives until this
// call returns and the pointer is not kept.
void fail_line(const char* hook, const char* operation, int status)
{
    get_trace_printer()("[ERROR] %s: %s: %s", hook, operation, describe_status(status).c_str());
}

}  // namespace

// Turns a step's status into trace text. A status without its own case is printed in decimal, so
// 0x11 reads "status 17" while 0x12 reads "status 0x12 (invalid parameters)".
std::string describe_status(int status)
{
    switch (status) {
    case -1:
        return "no reply or a reply of the wrong length";
    case 0x01:
        return "status 0x01 (unknown command)";
    case 0x0C:
        return "status 0x0C (command disallowed)";
    case 0x12:
        return "status 0x12 (invalid parameters)";
    default:
        return format_string("status %d", status);
    }
}

// Expands a 32-bit address into the six bytes force_into_test needs, high byte first, with 0x11
// and 0x00 fixed at the end: 0x12345678 gives 12 34 56 78 11 00. The byte order must stay as it
// is, since the receive-path links and enter_golden_unit build their address here too.
byte_vector fw_line_hooks::golden_unit_address(std::uint32_t a)
{
    return {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a), 0x11, 0x00};
}

// Hands a trim range to the caller; a null pointer means that value is not wanted, and the others
// are still written.
void fw_line_hooks::report_range(int* max, int* min, int* current, int max_code, int min_code, int current_code)
{
    if (max)
        *max = max_code;
    if (min)
        *min = min_code;
    if (current)
        *current = current_code;
}

bool fw_line_hooks::reset(const char* hook)
{
    const int status = dut.sendReset(reset_timeout_ms);
    if (status != 0)
        fail_line(hook, "sendReset", status);
    return status == 0;
}

// switch_BUCK_mode answers only true or false, so there is no status to decode. The DUT base
// answers false, so this step fails on a chip that does not replace it.
bool fw_line_hooks::buck(const char* hook)
{
    if (dut.switch_BUCK_mode())
        return true;
    get_trace_printer()("[ERROR] %s: switch_BUCK_mode failed", hook);
    return false;
}

// The command carries only the low eight bits of mode, while the trace prints the int as it was
// passed.
bool fw_line_hooks::rf_test(const char* hook, int mode, int p1, int p2, int p3)
{
    const int status = dut.rf_test(static_cast<std::uint8_t>(mode), p1, p2, p3);
    if (status == 0)
        return true;
    const std::string operation = format_string("rf_test(%d, %d, %d, %d)", mode, p1, p2, p3);
    fail_line(hook, operation.c_str(), status);
    return false;
}

bool fw_line_hooks::read_rf(const char* hook, std::uint16_t reg, std::uint16_t& value)
{
    const int status = dut.readRf(reg, value);
    if (status == 0)
        return true;
    fail_line(hook, format_string("readRf 0x%04X", reg).c_str(), status);
    return false;
}

bool fw_line_hooks::write_rf(const char* hook, std::uint16_t reg, std::uint16_t value)
{
    const int status = dut.writeRf(reg, value);
    if (status == 0)
        return true;
    fail_line(hook, format_string("writeRf 0x%04X = 0x%04X", reg, value).c_str(), status);
    return false;
}

// Puts the value in the RF record area of the EEPROM, whereas write_rf goes through writeRf. A
// register already recorded there is updated and a new one is appended.
bool fw_line_hooks::store_rf(const char* hook, std::uint16_t reg, std::uint16_t value)
{
    if (dut.update_RF_eeprom({{reg, value}}))
        return true;
    get_trace_printer()("[ERROR] %s: update_RF_eeprom(0x%04X, 0x%04X) failed", hook, reg, value);
    return false;
}

bool fw_line_hooks::read_pmu(const char* hook, std::uint8_t reg, std::uint16_t& value)
{
    const int status = dut.pmu_spiRead(reg, value);
    if (status == 0)
        return true;
    fail_line(hook, format_string("pmu_spiRead 0x%02X", reg).c_str(), status);
    return false;
}

bool fw_line_hooks::write_pmu(const char* hook, std::uint8_t reg, std::uint16_t value)
{
    const int status = dut.pmu_spiWrite(reg, value);
    if (status == 0)
        return true;
    fail_line(hook, format_string("pmu_spiWrite 0x%02X = 0x%04X", reg, value).c_str(), status);
    return false;
}

bool fw_line_hooks::read_xmem(const char* hook, std::uint16_t address, std::uint32_t count, byte_vector& out)
{
    const int status = dut.readXMem(address, count, out);
    if (status != 0) {
        fail_line(hook, format_string("readXMem 0x%04X+%u", address, count).c_str(), status);
        return false;
    }
    // A zero status alone is not enough: the length is checked as well, so that after a true
    // result callers can index all count bytes.
    if (out.size() != count) {
        get_trace_printer()("[ERROR] %s: readXMem 0x%04X+%u gave %zu bytes", hook, address, count, out.size());
        return false;
    }
    return true;
}

bool fw_line_hooks::write_xmem(const char* hook, std::uint16_t address, const byte_vector& bytes)
{
    const auto count = static_cast<std::uint32_t>(bytes.size());
    const int status = dut.writeXMem(address, count, bytes.data());
    if (status == 0)
        return true;
    fail_line(hook, format_string("writeXMem 0x%04X+%u", address, count).c_str(), status);
    return false;
}

// Opens the golden-unit link with the same channel in both channel arguments. A non-null failure
// replaces the standard trace line, hook name included; it is printed through "%s", so a percent
// sign in it stays literal.
bool fw_line_hooks::enter_golden_unit(const char* hook, std::uint32_t gu_address, int channel, std::uint8_t option,
                                      const char* failure)
{
    const auto ch = static_cast<std::uint8_t>(channel);
    if (dut.force_into_test(ch, golden_unit_packet, golden_unit_mode, ch, option, golden_unit_address(gu_address)))
        return true;
    if (failure)
        get_trace_printer()("%s", failure);
    else
        get_trace_printer()("[ERROR] %s: force_into_test on channel %d failed", hook, channel);
    return false;
}

// Here count is the length the caller expects, not a limit on the read. The whole item is read at
// its catalogued length and then compared, so asking for 2 bytes of a 4-byte item reads 4 and
// fails.
bool fw_line_hooks::read_item(const char* hook, int item_id, std::uint32_t count, byte_vector& out)
{
    const item_location location = dut.eeprom_item_location(item_id);
    if (!location.has_address()) {
        get_trace_printer()("[ERROR] %s: item %d has no EEPROM location", hook, item_id);
        return false;
    }
    const int status = dut.readEEPROM(location.address, location.length, out, eeprom_timeout_ms);
    if (status != 0) {
        fail_line(hook, format_string("readEEPROM item %d at 0x%04X+%u", item_id, location.address, location.length)
                            .c_str(),
                  status);
        return false;
    }
    if (out.size() != count) {
        get_trace_printer()("[ERROR] %s: item %d gave %zu bytes, %u expected", hook, item_id, out.size(), count);
        return false;
    }
    return true;
}

// Only the address comes from the item's location. The length written is that of bytes, so the
// caller sizes the vector to the item.
bool fw_line_hooks::write_item(const char* hook, int item_id, const byte_vector& bytes)
{
    const item_location location = dut.eeprom_item_location(item_id);
    if (!location.has_address()) {
        get_trace_printer()("[ERROR] %s: item %d has no EEPROM location", hook, item_id);
        return false;
    }
    return write_eeprom(hook, location.address, bytes);
}

// Takes a raw EEPROM address, and write_item ends here once it has found one, so both kinds of
// write share one time-out and one failure text.
bool fw_line_hooks::write_eeprom(const char* hook, std::uint16_t address, const byte_vector& bytes)
{
    const int status = dut.writeEEPROMVec(address, bytes, eeprom_timeout_ms);
    if (status == 0)
        return true;
    fail_line(hook, format_string("writeEEPROM 0x%04X+%zu", address, bytes.size()).c_str(), status);
    return false;
}

}  // namespace zvbttool::zvbtdev
