/*
 * Exercises the device's big-number, 32-bit word and block units through its XMemory and collects
 * every wrong answer as a bit in a 64-bit mask. Each check writes operands, usually then a command
 * byte, reads the result back and compares it with a stored expectation. The tables hold their
 * data as short texts, which bignum_bytes expands to bytes. bignum_self_test makes several passes
 * through one self_test_run, whose mask carries over from pass to pass. A wrong answer and a
 * failed transfer are kept apart: the first sets a bit and the group goes on, the second ends the
 * run.
 */
#include "benchrun/items/bignum_self_test.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The four number areas lie 26 bytes apart and an operand fills 25, which leaves one gap byte
// between neighbours. A read of 51 bytes from low_result therefore takes 25 low bytes, the gap at
// 0xA491 and 25 high bytes from 0xA492 on.
constexpr std::uint16_t operand_x = 0xA444;
constexpr std::uint16_t operand_y = 0xA45E;
constexpr std::uint16_t low_result = 0xA478;
constexpr std::uint16_t high_result = 0xA492;
constexpr std::uint16_t shift_count = 0xA4AE;
constexpr std::uint16_t command_byte = 0xA4AF;
// 24 bytes hold 192 bits, and the 25th takes what lies above them, as in 2^192. Bytes run from the
// least significant to the most significant.
constexpr std::uint8_t operand_length = 25;
constexpr std::uint8_t clear_command = 0x60;

// ---- operands -------------------------------------------------------------------------------

constexpr const char* op_A = "12 82 FF 0A FD D4 FF 88 00 43 A1 20 EB 7C BF 90 F6 B0 30 A8 0E 18 8D 44, 00";
// Texts in the notation of bignum_bytes. Each operand text must expand to 25 bytes: a shorter one
// would be written short and leave old bytes at the top of the operand area.
constexpr const char* op_H = "FF 66 54 21 8F D0 14 9C 61 29 F4 67 D3 3F 14 12 E1 FE 10 D3 F2 DB AF 2C, 00";
constexpr const char* op_K = "AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55, 00";
constexpr const char* op_B1 = "A7 CB 64 A5 38 F6 E1 D2 8A 73 85 A8 7E DC AD 62 D9 74 9F F5 0C 9F 32 A4, 00";
constexpr const char* op_B2 = "56 ED 05 B0 DA A0 BB F1 E4 50 68 D3 10 08 96 E4 75 C7 11 E6 F0 54 86 4A, 00";
constexpr const char* op_C1 = "68 F4 BE 69 C6 36 E2 3A 0A 92 0D 76 BB 65 16 0D 1D D6 A8 DB 0C 91 AF 5E, 00";
constexpr const char* op_C2 = "6E 88 53 7E C6 EB 35 DB 26 E6 46 E6 3D C0 39 1C 29 70 D3 00 A6 C5 14 CD, 00";
constexpr const char* op_D = "F4 F4 D4 54 24 5C 40 19 26 42 FB 94 2B 81 27 99 CA 10 42 11 BE 26 05 EF, 00";
constexpr const char* op_E = "35 EC 07 E6 74 F8 81 A7 BA FE 20 DF AF 1F 44 63 58 84 14 24 20 38 41 22, 00";
constexpr const char* op_F = "12 82 CC 0A FD D4 FF 88 00 43 A1 20 EB 7C BF 90 F6 B0 30 A8 0E 18 8D 44, 00";
constexpr const char* op_G = "12 FF FF 0A FD D4 FF 88 00 43 A1 20 EB 7C BF 90 F6 B0 30 A8 0E 18 8D FF, 00";
constexpr const char* op_Z1 = "24 x 00, 01";          // 2^192
constexpr const char* op_Z2 = "FB, 23 x FF, 01";      // 2^193 - 5
constexpr const char* op_Z3 = "24 x FF, 00";          // 2^192 - 1
constexpr const char* op_Z4 = "03, 24 x 00";          // 3
constexpr const char* op_Z5 = "25 x 00";              // 0
// Counted out: 8 + 1 + 15 + 1 = 25 bytes, with FE in ninth place because of the 2^64 term.
constexpr const char* op_Z6 = "8 x FF, FE, 15 x FF, 00";   // p = 2^192 - 2^64 - 1
constexpr const char* op_Z7 = "C5, 24 x 00";          // 197
constexpr const char* op_Z8 = "07, 24 x 00";          // 7
constexpr const char* op_Z9 = "F5, 22 x FF, 5F, 00";
constexpr const char* op_Z10 = "24 x FF, 01";         // 2^193 - 1
constexpr const char* op_Z11 = "01, 24 x 00";         // 1
constexpr const char* op_Z12 = "FE, 23 x FF, 01";     // 2^193 - 2

// Gives the operands names for callers; the step tables use the text constants directly and do not
// look anything up here.
const bignum_operand operand_rows[] = {
    {"A", op_A}, {"H", op_H}, {"K", op_K}, {"B1", op_B1}, {"B2", op_B2}, {"C1", op_C1}, {"C2", op_C2},
    {"D", op_D}, {"E", op_E}, {"F", op_F}, {"G", op_G},
    {"Z1", op_Z1}, {"Z2", op_Z2}, {"Z3", op_Z3}, {"Z4", op_Z4}, {"Z5", op_Z5}, {"Z6", op_Z6},
    {"Z7", op_Z7}, {"Z8", op_Z8}, {"Z9", op_Z9}, {"Z10", op_Z10}, {"Z11", op_Z11}, {"Z12", op_Z12},
};

// ---- step records ---------------------------------------------------------------------------

// X and Y.
constexpr bignum_step xy(const char* x, const char* y, std::uint8_t command, std::uint16_t read, std::uint8_t length,
                         const char* expected)
{
    return {operand_x, operand_length, x, operand_y, operand_length, y, command_byte, command, read, length, expected};
}
// X and a shift count.
constexpr bignum_step xc(const char* x, const char* count, std::uint8_t command, std::uint16_t read,
                         std::uint8_t length, const char* expected)
{
    // The count goes to its own one-byte address, and the Y operand area is not written in such a
    // step.
    return {operand_x, operand_length, x, shift_count, 1, count, command_byte, command, read, length, expected};
}
// X alone.
constexpr bignum_step x1(const char* x, std::uint8_t command, std::uint16_t read, std::uint8_t length,
                         const char* expected)
{
    // The null second text makes step() skip the second write.
    return {operand_x, operand_length, x, 0, 0, nullptr, command_byte, command, read, length, expected};
}
// table() stops at this address without running the record, so a table handed to it must end with
// this row.
constexpr bignum_step end_record{bignum_end_address, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, nullptr};

// Group A (mask bits 0 to 7).
const bignum_group_a_step group_a[] = {
    {true, xy(op_A, op_A, 0x61, low_result, 24, "24 04 FF 15 FA A9 FF 11 01 86 42 41 D6 F9 7E 21 ED 61 61 50 1D 30 1A 89")},
    {true, xy(op_A, op_A, 0x67, high_result, 24, "1B B5 2F BE 08 C2 8C 56 0A B9 72 F4 E1 E6 0B EF ED A4 02 71 08 AD D9 19")},
    {false, xc(op_A, "04", 0x6B, low_result, 24, "20 21 F8 AF D0 4F FD 8F 08 30 14 0A B2 CE F7 0B 69 0F 0B 83 EA 80 D1 48")},
    {false, xy(op_A, op_A, 0x65, low_result, 48, "44 49 F2 C9 C1 DC C9 2C 8E E3 B8 B5 AA 38 CB 69 29 50 18 31 56 D5 14 BC 00 00 C2 FC 15 6F A4 81 31 26 57 ED 7A B5 EE B4 82 E1 05 E4 C1 4B 8B 42")},
    {false, x1(op_A, 0x69, low_result, 48, "44 49 F2 C9 C1 DC C9 2C 8E E3 B8 B5 AA 38 CB 69 29 50 18 31 56 D5 14 BC 00 00 C2 FC 15 6F A4 81 31 26 57 ED 7A B5 EE B4 82 E1 05 E4 C1 4B 8B 42")},
    {false, xc(op_K, "01", 0x6B, low_result, 24, "54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB 54 AB")},
    {false, xc(op_H, "01", 0x6D, low_result, 24, "7F 33 AA 90 47 68 0A CE B0 14 FA B3 E9 1F 0A 89 70 7F 88 69 F9 ED 57 16")},
    {false, xc(op_A, "04", 0x6D, low_result, 24, "21 F8 AF D0 4F FD 8F 08 30 14 0A B2 CE F7 0B 69 0F 0B 83 EA 80 D1 48 04")},
};

// Group B (mask bits 8 to 18).
const bignum_step group_b[] = {
    xy(op_B1, op_B2, 0x61, low_result, 24, "FD B8 6A 55 13 97 9D C4 6F C4 ED 7B 8F E4 43 47 4F 3C B1 DB FD F3 B8 EE"),
    xy(op_C1, op_C2, 0x67, high_result, 24, "F4 52 BB C3 99 B3 C7 74 B7 42 BC A1 CC ED E1 C2 50 D8 89 52 6E BC DA 38"),
    xc(op_C1, "04", 0x6B, low_result, 24, "80 46 EF 9B 66 6C 23 AE A3 20 D9 60 B7 5B 66 D1 D0 61 8D BA CD 10 F9 EA"),
    xy(op_C1, op_C2, 0x65, low_result, 50, "B0 44 9C 4F 13 B7 41 8A 90 15 DD 1E 3D 6A 9C F2 D9 A9 8B 42 20 2F 68 0E 00 00 CC 2C 2C 43 9F 11 C7 7A 84 A4 54 94 80 9E 9C EB 35 84 AC 21 F9 45 DA 4B"),
    x1(op_D, 0x69, low_result, 50, "90 08 82 BE 86 B6 10 2A E3 AC E4 BF 7E 7F 30 CB E0 A1 74 E2 8C BD 02 D7 00 00 B2 E6 05 6B D8 62 9C D7 40 CF C5 0E 35 A8 18 2E 2C 02 83 6D 71 9E 2A DF"),
    x1(op_E, 0x6F, low_result, 24, "CB 13 F8 19 8B 07 7E 58 45 01 DF 20 50 E0 BB 9C A7 7B EB DB DF C7 BE DD"),
    xy(op_F, op_F, 0x67, high_result, 24, "1B B5 C9 BD 08 C2 8C 56 0A B9 3F F4 E1 E6 0B EF ED A4 02 71 08 AD D9 19"),
    xc(op_C1, "04", 0x6D, low_result, 24, "46 EF 9B 66 6C 23 AE A3 20 D9 60 B7 5B 66 D1 D0 61 8D BA CD 10 F9 EA 05"),
    xy(op_C1, op_C2, 0x63, low_result, 24, "FA 6B 6B EB FF 4A AC 5F E3 AB C6 8F 7D A5 DC F0 F3 65 D5 DA 66 CB 9A 91"),
    x1(op_A, 0x6F, low_result, 24, "EE 7D 00 F5 02 2B 00 77 FF BC 5E DF 14 83 40 6F 09 4F CF 57 F1 E7 72 BB"),
    xy(op_G, op_A, 0x63, low_result, 24, "00 7D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 BB"),
    end_record,
};

// Group C (mask bits 24 to 29): the 32-bit unit.
constexpr std::uint16_t word_operands[] = {0xA4D0, 0xA4D4, 0xA4D8};
// Written one to each address of word_operands, low byte first; both arrays must stay equally
// long.
constexpr std::uint32_t word_values[] = {0x11223344, 0x22334455, 0x33445566};
constexpr std::uint16_t word_result = 0xA4DC;
constexpr std::uint8_t word_clear_command = 0x40;
// All rows work on the same three operands, which are written once before the first command. The
// row index gives the mask bit, so the order of rows is part of the result's meaning.
const bignum_word_check group_c[] = {
    {0x5D, 0x57865BF5},
    {0x5B, 0x0A538AE2},
    {0x59, 0x4E42A91E},
    {0x53, 0x22664466},
    {0x57, 0x0DAC0E8D},
    {0x55, 0x33225544},
};
constexpr int group_c_first_bit = 24;

// Group D: the block unit.
constexpr std::uint16_t block_input = 0xB220;
// Directly behind the 16 input bytes.
constexpr std::uint16_t block_output = 0xB230;
constexpr const char* block_data = "FF EE DD CC BB AA 99 88 77 66 55 44 33 22 11 00";
constexpr const char* block_expected = "77 44 33 00 DD EE 99 AA 55 66 11 22 FF 88 BB CC";

// Group E (mask bits 32 to 45).
const bignum_step group_e[] = {
    xy(op_Z1, op_Z2, 0x6F, low_result, 25, "24 x 00, 01"),
    xy(op_Z3, op_Z3, 0x61, low_result, 51, "low FE, 23 x FF, 01; gap 00; high 25 x 00"),
    xy(op_Z1, op_Z1, 0x61, low_result, 51, "low 25 x 00; gap 00; high 01, 24 x 00"),
    xy(op_Z4, op_Z1, 0x61, low_result, 51, "low 03, 24 x 00; gap 00; high 01, 24 x 00"),
    xy(op_Z5, op_Z6, 0x67, high_result, 25, "25 x 00"),
    xy(op_Z7, op_Z8, 0x67, high_result, 25, "CC, 7 x 00, C5, 16 x 00"),
    xc(op_Z9, "05", 0x6B, low_result, 51, "low A0, FE, 22 x FF, 01; gap 00; high 0B, 24 x 00"),
    xy(op_Z10, op_Z11, 0x65, low_result, 51, "low 24 x FF, 00; gap 00; high 01, 24 x 00"),
    xy(op_Z10, op_Z12, 0x65, low_result, 51, "low 02, 24 x 00; gap 00; high FA, 23 x FF, 01"),
    xc(op_Z9, "06", 0x6D, low_result, 51, "low 22 x FF, 7F, 01, 00; gap 00; high 25 x 00"),
    x1(op_Z4, 0x69, low_result, 25, "09, 24 x 00"),
    xy(op_Z3, op_Z1, 0x63, low_result, 51, "low 24 x FF, 01; gap 00; high 25 x 00"),
    xy(op_Z1, op_Z3, 0x63, low_result, 51, "low 01, 24 x 00; gap 00; high 01, 24 x 00"),
    xy(op_Z4, op_Z2, 0x63, low_result, 51, "low 08, 24 x 00; gap 00; high 25 x 00"),
    end_record,
};
constexpr int group_b_first_bit = 8;
// Bits from 32 up do not fit a 32-bit integer, which is why the mask and the shifted 1 are both
// std::uint64_t.
constexpr int group_e_first_bit = 32;
// Applies to the steps of groups A, B and E; the word and block checks run once in each pass, the
// last one included.
constexpr int repeat_of_last_pass = 4;
constexpr int single_passes = 4;
constexpr std::uint32_t pause_after_group_a_ms = 50;

// ---- the run --------------------------------------------------------------------------------

// The expanded bytes of each text, made once.
const byte_vector& bytes_of(const char* text)
{
    // The cache is keyed by the pointer, not by the characters. That suits texts that live as long
    // as the program; a reused buffer would get the bytes of its earlier content. The lock covers
    // only the lookup and the insertion, yet the returned reference stays valid, since map entries
    // do not move and none is erased or changed.
    static std::mutex lock;
    static std::map<const char*, byte_vector> made;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(text);
    if (found == made.end())
        found = made.emplace(text, bignum_bytes(text)).first;
    return found->second;
}

// Carries the device and the growing mask through all passes of one self-test. The device is held
// by reference and must outlive the object.
class self_test_run {
public:
    explicit self_test_run(zvbtdev::devbase_type& dut) : dut(dut) {}

    // One pass; false when an XMemory command failed. Each group's bits join
    // the mask once the group is done.
    bool pass(int repeat, bool pause)
    {
        // Bits are collected apart from the mask, so when a transfer fails in the middle of the
        // group, its earlier mismatches do not reach the mask.
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < std::size(group_a); ++i) {
            // The texts depend on the position in group_a, so moving a row there means adjusting
            // these indexes. step() passes the status to each text, and those without %d ignore
            // it.
            const char* failure = i == 5 ? "[ERROR] write xmemory left shift 1 bit function fail"
                                  : i == 6 ? "[ERROR] write xmemory right shift 1 bit function fail: %d"
                                  : i == 7 ? "[ERROR] write xmemory right shift 4 bit function fail: %d"
                                           : "[ERROR] big_add function fail";
            if (!step(group_a[i].step, repeat, group_a[i].clear_first, failure, bits, i))
                return false;
        }
        mask |= bits;
        if (pause)
            platform::sleep_ms(pause_after_group_a_ms);
        // The chain runs the groups in this order and stops at the first one whose transfer fails.
        // A wrong answer does not stop it, because the group functions still return true then.
        return table(group_b, repeat, group_b_first_bit) && words() && block() &&
               table(group_e, repeat, group_e_first_bit);
    }

    // Bits are only ever added, so after several passes a set bit means that the check failed at
    // least once.
    std::uint64_t mask = 0;

private:
    // Runs records up to the end marker; record i reports on bit first_bit + i. With first_bit 8,
    // the third record of group B owns bit 10.
    bool table(const bignum_step* steps, int repeat, int first_bit)
    {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; steps[i].first_address != bignum_end_address; ++i)
            if (!step(steps[i], repeat, false, "[ERROR] big_add function fail", bits, first_bit + i))
                return false;
        mask |= bits;
        return true;
    }

    // Runs one record repeat times: optional clear, first operand, second operand if there is one,
    // command, read. Each action runs only while status is still 0, so the first failed transfer
    // skips the rest of the round and is the one reported.
    bool step(const bignum_step& s, int repeat, bool clear_first, const char* failure, std::uint64_t& bits,
              std::size_t bit)
    {
        for (int n = 0; n < repeat; ++n) {
            int status = 0;
            if (clear_first)
                status = write(command_byte, byte_vector{clear_command});
            if (status == 0)
                status = write(s.first_address, prefix(s.first, s.first_length));
            if (status == 0 && s.second != nullptr)
                status = write(s.second_address, prefix(s.second, s.second_length));
            // The command must follow the operands, since the result read next has to belong to
            // the values just written.
            if (status == 0)
                status = write(s.command_address, byte_vector{s.command});
            byte_vector answer;
            if (status == 0)
                status = dut.readXMem(s.read_address, s.read_length, answer);
            // A failed transfer gives no answer to compare, so it ends the run and does not set a
            // bit.
            if (status != 0) {
                get_trace_printer()(failure, status);
                return false;
            }
            // The comparison includes the length, so a short answer counts as wrong. One wrong
            // round is enough: later good rounds do not take the bit back.
            if (answer != prefix(s.expected, s.read_length))
                bits |= std::uint64_t{1} << bit;
        }
        return true;
    }

    bool words()
    {
        static constexpr const char* write_failure = "[ERROR] write xMem fail at big-num script_misc";
        int status = write(command_byte, byte_vector{word_clear_command});
        // The status in the loop condition stops at the first failed write, and the check below
        // then covers the clear command and all operands.
        for (std::size_t i = 0; status == 0 && i < std::size(word_operands); ++i)
            status = write(word_operands[i], le_bytes(word_values[i]));
        if (status != 0) {
            get_trace_printer()(write_failure);
            return false;
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < std::size(group_c); ++i) {
            // Only the command changes from row to row; the operands written above are used again
            // each time.
            if (write(command_byte, byte_vector{group_c[i].command}) != 0) {
                get_trace_printer()(write_failure);
                return false;
            }
            byte_vector answer;
            if (dut.readXMem(word_result, 4, answer) != 0) {
                get_trace_printer()("[ERROR] read xMem fail at big-num script_misc");
                return false;
            }
            // Row 1, for example, expects the bytes E2 8A 53 0A and reports on bit 25.
            if (answer != le_bytes(group_c[i].expected))
                bits |= std::uint64_t{1} << (group_c_first_bit + i);
        }
        mask |= bits;
        return true;
    }

    bool block()
    {
        // Zeros go in first, so the input area does not still hold the same data from an earlier
        // pass when the real block is written.
        if (const int status = write(block_input, byte_vector(16, 0x00)); status != 0) {
            get_trace_printer()("[ERROR] write zero to xmemory 0xB220: %d", status);
            return false;
        }
        if (const int status = write(block_input, bytes_of(block_data)); status != 0) {
            get_trace_printer()("[ERROR] write data to xmemory 0xB220: %d", status);
            return false;
        }
        byte_vector answer;
        // No command byte is involved here: the output is read straight after the input has been
        // written.
        if (const int status = dut.readXMem(block_output, 16, answer); status != 0) {
            get_trace_printer()("[ERROR] read xmemory 0xB230: %d", status);
            return false;
        }
        // The block is judged as a whole, so a single wrong byte sets all bits of this group.
        if (answer != bytes_of(block_expected))
            mask |= bignum_group_d_bits;
        return true;
    }

    int write(std::uint16_t address, const byte_vector& bytes)
    {
        return dut.writeXMem(address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    // Copies at most length bytes of the expanded text. A shorter text gives just what it has,
    // without padding, so an expected text shorter than the read length can never match a full
    // answer.
    static byte_vector prefix(const char* text, std::size_t length)
    {
        const byte_vector& all = bytes_of(text);
        return byte_vector(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(length, all.size())));
    }
    // Least significant byte first: 0x11223344 becomes 44 33 22 11.
    static byte_vector le_bytes(std::uint32_t value)
    {
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    }

    zvbtdev::devbase_type& dut;
};

}  // namespace

// The spans look into constant tables with static storage, so callers may keep them.
std::span<const bignum_operand> bignum_operands() { return operand_rows; }
std::span<const bignum_group_a_step> bignum_group_a() { return group_a; }
// This span and the one of group E include the closing end record; whoever walks them must stop at
// bignum_end_address or leave the last row out.
std::span<const bignum_step> bignum_group_b() { return group_b; }
std::span<const bignum_step> bignum_group_e() { return group_e; }
std::span<const bignum_word_check> bignum_group_c() { return group_c; }

// Splits the text at blanks, commas and semicolons, then turns the tokens into bytes. A token is
// one hex byte, and "n x b" stands for n copies of byte b. So "24 x 00, 01" yields 24 zero bytes
// and then 01, 25 bytes in all.
byte_vector bignum_bytes(const char* text)
{
    byte_vector out;
    std::string token;
    std::vector<std::string> tokens;
    for (const char* c = text; ; ++c) {
        if (*c == '\0' || *c == ' ' || *c == ',' || *c == ';') {
            // The words low, gap and high only label parts for the reader and add no bytes: "low
            // 25 x 00; gap 00; high 01, 24 x 00" gives 25 + 1 + 25 = 51.
            if (!token.empty() && token != "low" && token != "gap" && token != "high")
                tokens.push_back(token);
            token.clear();
            // The end of the text is tested after the token has been stored; otherwise the last
            // byte of each text would be lost.
            if (*c == '\0')
                break;
            continue;
        }
        token.push_back(*c);
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i + 2 < tokens.size() && tokens[i + 1] == "x") {
            // The count is decimal and the byte hexadecimal, so "15 x FF" means fifteen bytes and
            // not twenty-one.
            out.insert(out.end(), std::strtoul(tokens[i].c_str(), nullptr, 10),
                       static_cast<std::uint8_t>(std::strtoul(tokens[i + 2].c_str(), nullptr, 16)));
            // Together with the loop's own increment this passes over all three tokens of the
            // repeat.
            i += 2;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::strtoul(tokens[i].c_str(), nullptr, 16)));
    }
    return out;
}

// The first field of the outcome tells whether all transfers worked, the second holds the
// mismatches. Success therefore needs true and a mask of 0; true alone only says that the device
// answered.
bignum_outcome bignum_self_test(zvbtdev::devbase_type& dut)
{
    self_test_run run(dut);
    for (int pass = 0; pass < single_passes; ++pass) {
        if (!run.pass(1, true))
            return {false, run.mask};
        // The first pass with a mismatch ends the test, but only after all its groups have run, so
        // the mask shows everything that pass found.
        if (run.mask != 0)
            return {true, run.mask};
    }
    // Reached only with a mask of 0. Each step of groups A, B and E has then run four times and
    // now runs four times in a row, without the pause after group A.
    if (!run.pass(repeat_of_last_pass, false))
        return {false, run.mask};
    return {true, run.mask};
}

}  // namespace zvbttool::benchrun
