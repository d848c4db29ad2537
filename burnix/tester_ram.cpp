// The RAM check: clears one area, reads the RAM ranges expecting zeros, then
// writes the test mode's patterns block by block and reads each block back.
#include <algorithm>
#include <array>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

namespace wire = zvbtdev::flashport_wire;

constexpr std::size_t ram_block = 192;

// The RAM ranges, both ends included, in test order (not address order).
const std::vector<tester::ram_range> ram_ranges = {
    {0x2150, 0x4E2F}, {0x0220, 0x1EBF}, {0x5440, 0x622F}, {0x6240, 0x766F}, {0x7D00, 0x878F},
    {0x7680, 0x7C7F}, {0x89B0, 0x8BCF}, {0x8C10, 0x8DFF}, {0x87A0, 0x891E},
};

constexpr std::uint16_t cleared_start = 0x1ACA;
constexpr std::size_t cleared_length = 4662;

// Pattern type 4.
constexpr std::array<std::uint8_t, ram_block> pattern_table = {
    0x07, 0xAC, 0x73, 0x3D, 0x84, 0xFE, 0x81, 0xC5, 0x55, 0xB9, 0x9E, 0xBC, 0x99, 0x60, 0x33, 0xFC,
    0x8E, 0x84, 0xBB, 0xB8, 0xA5, 0x21, 0xEB, 0x0F, 0xD5, 0x10, 0x1D, 0x25, 0x90, 0x7A, 0x11, 0xE0,
    0xEF, 0x9C, 0xDA, 0xEE, 0x37, 0x0F, 0xE1, 0xF5, 0x78, 0x42, 0x2C, 0xD9, 0xB0, 0x2E, 0x99, 0xD0,
    0x77, 0x3A, 0x1B, 0x6E, 0x58, 0x89, 0x77, 0x30, 0x4B, 0x86, 0x99, 0xEB, 0xD0, 0x9B, 0x98, 0x61,
    0x5A, 0x48, 0x25, 0x8F, 0xEA, 0x5E, 0xE8, 0xDF, 0xD1, 0x2D, 0xA6, 0x89, 0x70, 0x5A, 0xCF, 0x7A,
    0xD5, 0xCD, 0x5B, 0xD1, 0x65, 0x32, 0x29, 0x97, 0x79, 0x20, 0x12, 0x8A, 0x48, 0xDA, 0xF9, 0xC3,
    0x23, 0x0B, 0x02, 0xBF, 0x32, 0x62, 0xA2, 0x79, 0x4E, 0x93, 0xB1, 0x05, 0xE6, 0xA1, 0xBF, 0x16,
    0xC4, 0x3F, 0x8D, 0x8E, 0x84, 0x0E, 0x77, 0x82, 0x6C, 0xE2, 0xB6, 0x96, 0x35, 0x7E, 0x94, 0xC8,
    0x1F, 0xF6, 0xEC, 0x6A, 0x6D, 0x74, 0x1C, 0xC7, 0x10, 0x57, 0xE3, 0xB9, 0x74, 0x7C, 0xE0, 0x79,
    0x21, 0x9D, 0x07, 0x94, 0xE8, 0xB4, 0x06, 0x01, 0x7D, 0x48, 0x7F, 0x0B, 0xFD, 0x81, 0xE1, 0x63,
    0xB9, 0xF7, 0xC7, 0xC5, 0x14, 0xE1, 0xB0, 0x5C, 0x3F, 0x88, 0x87, 0xBD, 0x73, 0xC3, 0xF2, 0xB7,
    0x6E, 0xA9, 0xAA, 0x6B, 0x08, 0x1B, 0x34, 0xEA, 0x61, 0xF1, 0x02, 0x91, 0xDA, 0x7A, 0xF9, 0xB7,
};

std::array<std::uint8_t, ram_block> pattern_block(int type)
{
    std::array<std::uint8_t, ram_block> block{};
    switch (type) {
    case 1:
        block.fill(0xAA);
        break;
    case 2:
        block.fill(0x55);
        break;
    case 3:
        block.fill(0xFF);
        break;
    case 4:
        block = pattern_table;
        break;
    default:
        break;
    }
    return block;
}

std::vector<int> pattern_types(const std::string& mode)
{
    if (iequals(mode, "Normal"))
        return {3, 0};
    if (iequals(mode, "Full"))
        return {3, 0, 4, 1, 2};
    return {};
}

}  // namespace

std::string tester::ram_pattern_test(zvbtdev::flashport& port, const std::vector<ram_range>& ranges, bool write,
                                     int pattern_type)
{
    const bool known = pattern_type >= 0 && pattern_type <= 4;
    const auto expected = write && known ? pattern_block(pattern_type) : pattern_block(0);
    std::array<std::uint8_t, ram_block> read{};
    for (const ram_range& range : ranges) {
        for (std::uint32_t address = range.first; address <= range.last; address += ram_block) {
            const std::uint32_t n = std::min<std::uint32_t>(ram_block, range.last - address + 1);
            const auto block_address = static_cast<std::uint16_t>(address);
            if (write)
                port.writeMemory(wire::command_write_ram, block_address, expected.data(), n);
            if (port.readMemory(wire::command_read_ram, read.data(), n, block_address) < n)
                return format_string("[ERROR] read SRAM address : 0x%04X", block_address);
            const auto differs = std::mismatch(expected.begin(), expected.begin() + n, read.begin());
            if (differs.first != expected.begin() + n) {
                get_trace_printer()("[ERROR] memcmp failed :0x%04X", block_address);
                const auto offset = static_cast<std::uint32_t>(differs.first - expected.begin());
                return format_string("[0x%04X]: write value: 0x%02X, read value: 0x%02X", address + offset,
                                     *differs.first, *differs.second);
            }
        }
    }
    if (!known)
        return format_string("[ERR] unknow pattern type :%d", pattern_type);
    return {};
}

std::string tester::check_ram()
{
    get_trace_printer()("[INFO] Check RAM Status(Dev%d)", device_);
    bool enabled = false;
    if (!settings_get_bool(config_.settings, key_ram_check, enabled))
        return "ParameterError: CFG_CHK_RAM_SEL";
    if (!enabled)
        return {};
    std::string mode;
    if (!settings_get_string(config_.settings, key_ram_testmode, mode))
        return "ParameterError: CFG_RAM_TESTMODE";
    set_status("CHKRAM");
    const handle<zvbtdev::flashport> port = port_;
    if (!port)
        return "Check RAM Status needs the flash port (BOOT mode)";

    std::string result;
    try {
        const std::array<std::uint8_t, ram_block> zeros{};
        for (std::size_t offset = 0; offset < cleared_length; offset += ram_block) {
            const auto n = static_cast<std::uint32_t>(std::min(ram_block, cleared_length - offset));
            port->writeMemory(wire::command_write_ram, static_cast<std::uint16_t>(cleared_start + offset), zeros.data(), n);
        }
        const std::uint64_t start = tick_ms64();
        result = ram_pattern_test(*port, ram_ranges, false, 0);
        for (int type : pattern_types(mode)) {
            if (!result.empty())
                break;
            result = ram_pattern_test(*port, ram_ranges, true, type);
        }
        if (result.empty())
            get_trace_printer()("memory write and read back time :%d", static_cast<int>(tick_ms64() - start));
    } catch (const exception& e) {
        result = failure_text(e, "RAM check");
        get_trace_printer()("[ERROR] Check RAM Status failed(%s)", result.c_str());
    }
    return result;
}

}  // namespace zvbttool
