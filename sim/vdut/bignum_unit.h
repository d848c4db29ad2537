#pragma once
// The simulated chip's big-number units behind XMemory, as the pairing key
// exchange uses them:
// - the 192-bit engine: operands X at 0xA444 and Y at 0xA45E (24 value bytes
//   and a top byte, little-endian), shift count at 0xA4AE; writing a command
//   to 0xA4AF runs it into the low result (0xA478, 25 bytes) and the high
//   result (0xA492, 25 bytes), with the byte 0xA491 between them kept 0.
//   0x60 clears the results; 0x61 add, 0x63 subtract, 0x65 multiply, 0x67
//   reduce (X * 2^192 + Y modulo p = 2^192 - 2^64 - 1), 0x69 square, 0x6B
//   shift left, 0x6D shift right, 0x6F negate, all on the 24 value bytes.
//   Operands the chip treats its own way (those with a top byte set among
//   them) answer with the results this chip was recorded giving;
// - the 32-bit unit: operands at 0xA4D0, 0xA4D4, 0xA4D8, result at 0xA4DC;
//   0x40 clears it, commands 0x53 to 0x5D answer the chip's recorded results
//   for the operands 0x11223344, 0x22334455, 0x33445566 (0 for others);
// - the 16-byte block unit: a write that fills 0xB220..0xB22F puts the block
//   through the unit's byte permutation into 0xB230..0xB23F.
//
// Fault: a wrong answer (bit 0 of the result's first byte flipped) for one
// unit command, counted like the controller's fault plan (skip, persistent);
// the block unit's operation is block_unit_operation. Plain data inside
// chip_state, guarded by the controller's lock.

#include <cstdint>
#include <vector>

namespace zvsim::vdut {

class controller;

inline constexpr std::uint32_t block_unit_operation = 0x100;
inline constexpr std::uint32_t any_bignum_operation = 0x10000;

struct bignum_fault {
    std::uint32_t opcode = any_bignum_operation;   // the unit command (or block_unit_operation)
    std::uint32_t skip = 0;                         // matching operations to let pass first
    bool persistent = false;
};

struct bignum_state {
    std::vector<bignum_fault> faults;
    std::uint32_t operations = 0;   // unit operations run (every unit)
};

// Wraps the XMemory write handler so that the units run on their command writes.
void install_bignum_unit(controller& c);

}  // namespace zvsim::vdut
