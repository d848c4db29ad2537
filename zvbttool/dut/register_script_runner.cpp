// The register-script runner: one line at a time, stopping at the first
// failing line.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "zvbttool/base/strings.h"
#include "zvbttool/dut/register_scripts.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

// Operands of mwx and mwrr: hexadecimal, "0x" optional, below this bound.
constexpr std::uint32_t operand_bound = 0x10000;

std::uint16_t exchange_bytes(std::uint32_t value) noexcept
{
    return static_cast<std::uint16_t>(((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu));
}

// The milliseconds of a wait operand: a decimal number, optionally signed, with
// an optional fraction that is truncated toward zero; a negative value is no
// wait. False for anything else, and for a value too large to be a pause
// (beyond the 32-bit millisecond range), so no line can sleep without end.
bool wait_milliseconds(const std::string& token, std::uint32_t& milliseconds)
{
    std::size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; i < token.size(); ++i) {
        if (token[i] >= '0' && token[i] <= '9') {
            digits = true;
            continue;
        }
        if (token[i] == '.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    if (!digits)
        return false;
    const double value = std::trunc(std::strtod(token.c_str(), nullptr));
    if (value > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return false;
    milliseconds = value <= 0 ? 0 : static_cast<std::uint32_t>(value);
    return true;
}

bool run_mwx(parser& tokens, devbase_type& dut)
{
    const std::uint32_t address = tokens.get_ulong(operand_bound, 16);
    const std::uint32_t length = tokens.get_ulong(operand_bound, 16);
    const std::uint32_t value = tokens.get_ulong(operand_bound, 16);
    if (address == operand_bound || length == operand_bound || value == operand_bound)
        return false;
    if (length != 1) {
        get_trace_printer()("[ERROR] vodx_load_script writeXMem only support 1 byte");
        return false;
    }
    const std::uint8_t byte = static_cast<std::uint8_t>(value);
    if (dut.writeXMem(static_cast<std::uint16_t>(address), 1, &byte) != 0) {
        get_trace_printer()("[ERROR] vodx_load_script writeXMem(%04X) Val:%02X", address, value);
        return false;
    }
    return true;
}

// The script writes both operands with their bytes exchanged: "0x1e00 0xa1dc"
// is register 0x001E with the value 0xDCA1.
bool run_mwrr(parser& tokens, devbase_type& dut)
{
    const std::uint32_t reg = tokens.get_ulong(operand_bound, 16);
    const std::uint32_t value = tokens.get_ulong(operand_bound, 16);
    if (reg == operand_bound || value == operand_bound)
        return false;
    if (dut.writeRf(exchange_bytes(reg), exchange_bytes(value)) != 0) {
        get_trace_printer()("[ERROR] vodx_load_script writeRf(%04X) Val:%04X", reg, value);
        return false;
    }
    return true;
}

bool run_line(const std::string& line, devbase_type& dut)
{
    const handle<parser> split = make_parser(line);
    parser& tokens = *split;
    const std::string first = tokens.get_string();
    const bool is_command = !first.empty() && first[0] == '>';
    const bool is_wait = iequals(first, "#Wait");
    if (!is_command && !is_wait)
        return true;   // a comment

    // The command word comes before the wait keyword: "#Wait mwx ..." writes.
    const std::string word = tokens.get_string();
    if (iequals(word, "mwx"))
        return run_mwx(tokens, dut);
    if (iequals(word, "mwrr"))
        return run_mwrr(tokens, dut);
    if (is_wait) {
        std::uint32_t milliseconds = 0;
        if (!wait_milliseconds(word, milliseconds))
            return false;
        if (milliseconds > 0)
            platform::sleep_ms(milliseconds);
        return true;
    }
    get_trace_printer()("[WARNING] vodx_load_script unsupported cmd_type %s", word.c_str());
    get_trace_printer()("[WARNING] vodx_load_script unload: %s", line.c_str());
    return true;
}

}  // namespace

bool run_register_script(const script_lines& lines, devbase_type& dut)
{
    for (const std::string& line : lines)
        if (!run_line(line, dut))
            return false;
    return true;
}

bool run_named_register_script(register_script script, devbase_type& dut)
{
    if (run_register_script(register_script_lines(script), dut))
        return true;
    get_trace_printer()("[ERROR] %s script", register_script_name(script));
    return false;
}

}  // namespace zvbttool::zvbtdev
