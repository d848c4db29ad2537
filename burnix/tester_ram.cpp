// The RAM check: clears one area, reads the RAM ranges expecting zeros, then
// writes the test mode's patterns block by block and reads each block back.
#include <algorithm>
#include <array>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/transport/flashport_ram_test.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

namespace wire = zvbtdev::flashport_wire;

using namespace zvbtdev::flashport_ram;

}  // namespace

// Walks the ranges in blocks of at most ram_block bytes, writing the expected bytes first when
// asked, then reading back and comparing. The first short read or differing byte ends the walk
// with an error text, and an empty string means everything matched. check_ram() runs it once
// without writing, then once per pattern.
std::string tester::ram_pattern_test(zvbtdev::flashport& port, const std::vector<ram_range>& ranges, bool write,
                                     int pattern_type)
{
    const bool known = pattern_type >= pattern_zeros && pattern_type <= pattern_last;
    // A read-only pass compares with zeros whatever the type. An unknown type also falls back to
    // zeros, so the full walk still runs and the type is reported only after it.
    const auto expected = write && known ? pattern_block(pattern_type) : pattern_block(pattern_zeros);
    std::array<std::uint8_t, ram_block> read{};
    for (const ram_range& range : ranges) {
        for (std::uint32_t address = range.first; address <= range.last; address += ram_block) {
            // The last address belongs to the range, hence the + 1: from 0x0100 to 0x010F leaves
            // 16 bytes, taken as a short block if ram_block is larger.
            const std::uint32_t n = std::min<std::uint32_t>(ram_block, range.last - address + 1);
            const auto block_address = static_cast<std::uint16_t>(address);
            if (write)
                port.writeMemory(wire::command_write_ram, block_address, expected.data(), n);
            if (port.readMemory(wire::command_read_ram, read.data(), n, block_address) < n)
                return format_string("[ERROR] read SRAM address : 0x%04X", block_address);
            // Only n bytes are compared, because after a short block the rest of the buffer still
            // holds bytes of an earlier one.
            const auto differs = std::mismatch(expected.begin(), expected.begin() + n, read.begin());
            if (differs.first != expected.begin() + n) {
                get_trace_printer()("[ERROR] memcmp failed :0x%04X", block_address);
                // The trace names the block, the returned text the exact byte: index 5 in block
                // 0x0200 gives 0x0205.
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
    // A setting that cannot be read is an error, while one that is off passes before the port is
    // looked at.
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
        clear_ram(*port);
        // The time covers the zero check and the patterns, but not the clearing before it.
        const std::uint64_t start = tick_ms64();
        const std::vector<ram_range> ranges(std::begin(ram_ranges), std::end(ram_ranges));
        result = ram_pattern_test(*port, ranges, false, pattern_zeros);
        for (int type : pattern_types(mode)) {
            // Testing at the top of the loop also catches a failed zero check, so no pattern is
            // written after one.
            if (!result.empty())
                break;
            result = ram_pattern_test(*port, ranges, true, type);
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
