/*
 * Simulates the chip's arithmetic units by acting on writes to XMemory. The hook set up at the end
 * of the code looks at each accepted write: one that covers the command byte runs the 192-bit
 * engine or the 32-bit unit, and one that fills the whole input block runs the permutation.
 * Operands are read from XMemory and results are written back there, so they must be in place by
 * the time the command byte is written. After a result is stored, the fault plan may flip one bit
 * of it.
 */
#include "sim/vdut/bignum_unit.h"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

#include "sim/vdut/controller.h"
#include "sim/vdut/faults.h"
#include "zvbttool/base/byte_order.h"

namespace zvsim::vdut {
namespace {

using number = boost::multiprecision::cpp_int;

constexpr std::uint16_t operand_x = 0xA444;
constexpr std::uint16_t operand_y = 0xA45E;
constexpr std::uint16_t low_result = 0xA478;
constexpr std::uint16_t gap_byte = 0xA491;
constexpr std::uint16_t high_result = 0xA492;
constexpr std::uint16_t shift_count = 0xA4AE;
constexpr std::uint16_t command_byte = 0xA4AF;
constexpr std::uint16_t word_operands = 0xA4D0;
constexpr std::uint16_t word_result = 0xA4DC;
constexpr std::uint16_t block_input = 0xB220;
constexpr std::uint16_t block_output = 0xB230;
constexpr std::size_t register_size = 25;
constexpr std::size_t block_size = 16;

const number two_192 = number(1) << 192;
// Built from two_192, so it has to stay below it: objects at namespace scope are initialised in
// order of definition.
const number prime = two_192 - (number(1) << 64) - 1;

// ---- registers ------------------------------------------------------------------------------

number read_register(const chip_state& s, std::uint16_t address, std::size_t size)
{
    number n = 0;
    // Runs from the last byte down because the lowest address holds the least significant byte;
    // the bytes 01 02 read as 0x0201.
    for (std::size_t i = size; i-- > 0;)
        n = (n << 8) | s.xmem[address + i];
    return n;
}

// Takes n by value because the loop shifts it away. Bits beyond size bytes are dropped, and a
// short value is padded with zero bytes, so old result bytes do not survive.
void write_register(chip_state& s, std::uint16_t address, number n, std::size_t size = register_size)
{
    for (std::size_t i = 0; i < size; ++i) {
        s.xmem[address + i] = static_cast<std::uint8_t>(n & 0xFF);
        n >>= 8;
    }
}

// ---- the 192-bit engine ---------------------------------------------------------------------

struct engine_result {
    std::optional<number> low;    // 25 bytes with the top byte
    std::optional<number> high;
};

bool takes_y(std::uint8_t command) { return command == 0x61 || command == 0x63 || command == 0x65 || command == 0x67; }
bool takes_count(std::uint8_t command) { return command == 0x6B || command == 0x6D; }

// The results this chip was recorded giving where its operands carry a top
// byte (or the arithmetic reaches past 192 bits): command, X and the second
// operand (Y, or the shift count) as 200-bit numbers, then the results read.
struct recorded_answer {
    std::uint8_t command;
    number x;
    number second;
    std::optional<number> low;
    std::optional<number> high;
};

const std::vector<recorded_answer>& recorded_answers()
{
    // As bytes from the most significant down, this is 5F, twenty-two times FF, then F5, with the
    // top byte 0.
    const number z9 = (number(0x5F) << 184) + ((number(1) << 184) - 256) + 0xF5;
    static const std::vector<recorded_answer> rows = {
        {0x6F, two_192, 0, two_192, std::nullopt},
        {0x61, two_192 - 1, two_192 - 1, (number(1) << 193) - 2, number(0)},
        {0x61, two_192, two_192, number(0), number(1)},
        {0x61, 3, two_192, number(3), number(1)},
        {0x67, 0, prime, std::nullopt, number(0)},
        {0x67, 197, 7, std::nullopt, (number(197) << 64) + 204},
        {0x6B, z9, 5, ((z9 << 5) % two_192) + two_192, number(0x0B)},
        {0x65, (number(1) << 193) - 1, 1, two_192 - 1, number(1)},
        {0x65, (number(1) << 193) - 1, (number(1) << 193) - 2, number(2), (number(1) << 193) - 6},
        {0x6D, z9, 6, z9 >> 6, number(0)},
        {0x69, 3, 0, number(9), std::nullopt},
        {0x63, two_192 - 1, two_192, (number(1) << 193) - 1, number(0)},
        {0x63, two_192, two_192 - 1, number(1), number(1)},
        {0x63, 3, (number(1) << 193) - 5, number(8), number(0)},
    };
    return rows;
}

// Computes on the low 192 bits of the operands first, then lets a matching recorded row replace
// either half. An unknown command returns both halves empty, which run_engine takes as nothing to
// do.
engine_result compute(std::uint8_t command, const number& x_full, const number& y_full, unsigned count)
{
    const number x = x_full % two_192;
    const number y = y_full % two_192;
    engine_result r;
    switch (command) {
    case 0x60:
        r.low = number(0);
        r.high = number(0);
        break;
    case 0x61:
        r.low = x + y;   // the carry lands in the top byte
        r.high = number(0);
        break;
    case 0x63:
        // With x = 3 and y = 5 this gives 2^193 - 2: the value bytes hold 2^192 - 2, the wrapped
        // difference, and the top byte is 1.
        r.low = x >= y ? number(x - y) : number(x + two_192 - y + two_192);   // a borrow shows in the top byte
        r.high = number(0);
        break;
    case 0x65:
    case 0x69: {
        const number product = command == 0x65 ? x * y : x * x;
        r.low = product % two_192;
        r.high = product >> 192;
        break;
    }
    case 0x67:
        r.low = number(0);
        // For X = 197 and Y = 7 the remainder is 197 * 2^64 + 204, since 2^192 leaves 2^64 + 1
        // modulo the prime.
        r.high = (x * two_192 + y) % prime;
        break;
    case 0x6B:
        r.low = (x << count) % two_192;
        // The high half receives the bits pushed out of the low one. The count is a whole byte, up
        // to 255, so it is capped at 192 to keep the unsigned subtraction from wrapping; from 192
        // on, high is x itself.
        r.high = x >> (192 - std::min(count, 192u));
        break;
    case 0x6D:
        r.low = x >> count;
        r.high = number(0);
        break;
    case 0x6F:
        // The outer remainder matters for x = 0, which must give 0 and not 2^192.
        r.low = (two_192 - x) % two_192;
        r.high = number(0);
        break;
    default:
        return r;
    }
    const bool has_second = takes_y(command) || takes_count(command);
    const number second = takes_y(command) ? y_full : number(count);
    // Rows are compared with the full 200-bit operands, because the top byte is what sets many of
    // them apart. Adding 2^192 to 2^192 computes 0 and 0 above, and its row turns the high half
    // into 1. A half without a recorded value keeps the computed one, and the second operand is
    // ignored for commands that take none.
    for (const recorded_answer& row : recorded_answers()) {
        if (row.command != command || row.x != x_full || (has_second && row.second != second))
            continue;
        if (row.low)
            r.low = row.low;
        if (row.high)
            r.high = row.high;
        break;
    }
    return r;
}

// ---- the 32-bit unit and the block unit -------------------------------------------------------

constexpr std::array<std::uint32_t, 3> recorded_word_operands{{0x11223344, 0x22334455, 0x33445566}};

struct word_answer {
    std::uint8_t command;
    std::uint32_t result;
};
constexpr word_answer word_answers[] = {
    {0x5D, 0x57865BF5}, {0x5B, 0x0A538AE2}, {0x59, 0x4E42A91E},
    {0x53, 0x22664466}, {0x57, 0x0DAC0E8D}, {0x55, 0x33225544},
};

// Output byte i is input byte block_permutation[i].
constexpr std::array<std::uint8_t, block_size> block_permutation{{8, 11, 12, 15, 2, 1, 6, 5, 10, 9, 14, 13, 0, 7, 4, 3}};

// Call this once per finished operation: it advances the operation counter and consults the fault
// plan on every call.
bool wrong_answer_due(chip_state& s, std::uint32_t operation)
{
    ++s.bignum.operations;
    return !take_due_faults(s.bignum.faults, operation, any_bignum_operation).empty();
}

void run_engine(chip_state& s, std::uint8_t command)
{
    const engine_result r = compute(command, read_register(s, operand_x, register_size),
                                    read_register(s, operand_y, register_size), s.xmem[shift_count]);
    if (!r.low && !r.high)
        return;
    if (r.low)
        write_register(s, low_result, *r.low);
    if (r.high)
        write_register(s, high_result, *r.high);
    s.xmem[gap_byte] = 0;
    // Reduction leaves its answer in the high result and a zero in the low one, so the flipped bit
    // has to go there to spoil the answer.
    if (wrong_answer_due(s, command))
        s.xmem[command == 0x67 ? high_result : low_result] ^= 0x01;
}

void run_word_unit(chip_state& s, std::uint8_t command)
{
    // Clearing returns before the counter and the fault plan are reached, unlike the engine's
    // 0x60, which counts as an operation.
    if (command == 0x40) {
        write_register(s, word_result, 0, 4);
        return;
    }
    const auto found = std::find_if(std::begin(word_answers), std::end(word_answers),
                                    [command](const word_answer& a) { return a.command == command; });
    if (found == std::end(word_answers))
        return;
    bool recorded = true;
    // All three operands must match; a single different word makes the result 0, though the
    // operation still counts.
    for (std::size_t i = 0; i < recorded_word_operands.size(); ++i)
        recorded = recorded && zvbttool::le32(s.xmem, word_operands + 4 * i) == recorded_word_operands[i];
    write_register(s, word_result, recorded ? found->result : 0, 4);
    if (wrong_answer_due(s, command))
        s.xmem[word_result] ^= 0x01;
}

void run_block_unit(chip_state& s)
{
    // Output byte 0 at 0xB230, for example, comes from input byte 8 at 0xB228. The two blocks do
    // not overlap, so the copy order is free.
    for (std::size_t i = 0; i < block_size; ++i)
        s.xmem[block_output + i] = s.xmem[block_input + block_permutation[i]];
    if (wrong_answer_due(s, block_unit_operation))
        s.xmem[block_output] ^= 0x01;
}

// The range is half open: a two-byte write at 0xA4AE covers 0xA4AF, so a shift count and its
// command can arrive together.
bool covers(std::size_t address, std::size_t count, std::size_t at) { return at >= address && at < address + count; }

}  // namespace

void install_bignum_unit(controller& c)
{
    after_accepted_xmem_writes(c, [](chip_state& s, std::size_t address, std::size_t count) {
        if (covers(address, count, command_byte)) {
            const std::uint8_t command = s.xmem[command_byte];
            if (command >= 0x60)
                run_engine(s, command);
            else
                run_word_unit(s, command);
        }
        // Both ends are tested, so a block sent in several smaller writes does not start the unit.
        if (covers(address, count, block_input + block_size - 1) && address <= block_input)
            run_block_unit(s);
    });
}

}  // namespace zvsim::vdut
