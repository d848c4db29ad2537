#pragma once
// The known-answer test of a DUT's big-number units (item 100), all through
// its XMemory: the 192-bit engine (groups A, B, E), the 32-bit unit (group C)
// and the 16-byte block unit (group D). The operands, step records and
// expected images are constant rows of byte texts ("12 82 FF", "24 x 00, 01",
// "low ...; gap 00; high ..."), expanded by bignum_bytes.

#include <cstdint>
#include <span>

#include "zvbttool/base/strings.h"
#include "zvbttool/transport/devbase.h"

namespace zvbttool::benchrun {

// One step of the 192-bit engine: X written to its address, then the second
// operand (Y, or the shift count) when there is one, then the command byte;
// the bytes read back are compared with the expected image. A table of steps
// ends with the record whose first address is bignum_end_address.
struct bignum_step {
    std::uint16_t first_address;
    std::uint8_t first_length;
    const char* first;
    std::uint16_t second_address;
    std::uint8_t second_length;
    const char* second;   // nullptr: no second operand
    std::uint16_t command_address;
    std::uint8_t command;
    std::uint16_t read_address;
    std::uint8_t read_length;
    const char* expected;
};
inline constexpr std::uint16_t bignum_end_address = 0xFFFF;

// Group A steps: the step, and whether 0x60 goes to the command byte first.
struct bignum_group_a_step {
    bool clear_first;
    bignum_step step;
};

// The 32-bit unit's commands and their expected results (group C).
struct bignum_word_check {
    std::uint8_t command;
    std::uint32_t expected;
};

// The named operands (25 bytes: 24 value bytes and the top byte).
struct bignum_operand {
    const char* name;
    const char* bytes;
};

std::span<const bignum_operand> bignum_operands();
std::span<const bignum_group_a_step> bignum_group_a();
std::span<const bignum_step> bignum_group_b();   // with its end record
std::span<const bignum_step> bignum_group_e();   // with its end record
std::span<const bignum_word_check> bignum_group_c();

// The bytes of a byte text: hexadecimal bytes separated by blanks or commas,
// "n x BB" for n copies of BB, and the words low, gap, high and ';' ignored.
byte_vector bignum_bytes(const char* text);

// The mask bits.
inline constexpr std::uint64_t bignum_group_d_bits = 0xFFFFFFFF80000000ull;

struct bignum_outcome {
    bool completed = false;   // false: an XMemory write or read failed
    std::uint64_t mask = 0;   // the steps whose answers differed (of the groups done)
};

// One self-test run: up to four passes of the groups once each (50 ms between
// groups A and B), ending after the first pass with a wrong answer; after four
// clean passes one pass with each step four times and no pause.
bignum_outcome bignum_self_test(zvbtdev::devbase_type& dut);

}  // namespace zvbttool::benchrun
