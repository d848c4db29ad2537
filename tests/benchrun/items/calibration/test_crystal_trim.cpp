// The crystal trim against the RF meter: the bisection on the field of RF
// register 0x14 as the DUT's carrier answers it, the power gate before every
// reading, the start checks and what is stored.

#include <cmath>

#include "benchrun/items/calibration/crystal_trim.h"
#include "radio_rig.h"

namespace test_crystal_trim {

using namespace radio_test;
using zvbttool::benchrun::calibration_context;
using zvbttool::benchrun::frequency_trim;
using zvbttool::benchrun::frequency_trim_kw6103;
using zvbttool::benchrun::trim_trace;

constexpr std::uint32_t key_8bit = 0x00018001;     // a ROM whose field is 8 bits
constexpr std::uint32_t key_5bit = 0x00018007;     // ROM 0x8007, 5-bit field
// With this key the result is stored in item 3022 and the transmitter gets extra set-up writes.
constexpr std::uint32_t key_ry34 = 0x01728201;
constexpr std::uint32_t key_kw6103 = 0x00F2800D;
// With this key the search can start from the running average instead of item 3006.
constexpr std::uint32_t key_average = 0x00B18008;
constexpr int mhz = 2441;                           // channel 39

// Describes a crystal whose offset is (centre - field) x hz_per_step. A higher field lowers the
// frequency, so law(20, 3000) reads +12000 Hz at field 16, 0 at 20 and -9000 Hz at 23.
zv_test::dut_radio_law law(double centre, double hz_per_step)
{
    zv_test::dut_radio_law l;
    l.centre_field = centre;
    l.hz_per_step = hz_per_step;
    l.p0_dbm = -10.0;
    return l;
}

// The two parts of a trace entry that the tables compare: the measured offset and the field it was
// measured at.
struct step {
    float offset;
    std::uint16_t field;
};

std::vector<step> steps_of(const trim_trace& trace)
{
    std::vector<step> out;
    for (const auto& s : trace)
        out.push_back({s.offset, s.field});
    return out;
}

struct trim_run {
    bool passed = false;
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 0.0f;
    trim_trace trace;
};

// Runs the trim on channel 39 and gathers the output arguments into one value. Leaving out the
// last two arguments switches off the comparison of the start value.
trim_run run_trim(radio_rig& rig, int tolerance, int algorithm, bool compare = false, std::uint16_t expected = 0)
{
    trim_run run;
    run.passed = frequency_trim(rig.ctx, tolerance, mhz, algorithm, run.trim, run.highest, run.offset, run.trace,
                                compare, expected);
    return run;
}

// Exact comparison of floats works here because the expected offsets are whole numbers of hertz
// that a float holds exactly.
bool operator==(const step& a, const step& b) { return a.offset == b.offset && a.field == b.field; }

// The test library finds this by argument lookup and prints readable steps when two traces differ.
void PrintTo(const step& s, std::ostream* os) { *os << "{" << s.offset << ", " << s.field << "}"; }

// The search keeps a window within 0 to 31 and moves by half the distance to the far bound,
// rounded down. A positive offset goes up, a negative one down, and the field just measured
// becomes the near bound. From 4 the steps are 13, 6, 3, 1 and 1: fields 17, 11, 14, 13, 12. From
// 16 downwards they are 8, 4, 2 and 1, then 0, which ends the search.
TEST(crystal_trim, bisection_table)
{
    const struct {
        const char* name;
        std::uint32_t key;
        int algorithm;
        int tolerance;
        double centre;
        double hz_per_step;
        byte_vector start;               // item 3006
        std::vector<step> trace;
        bool passed;
        int code;
        int item;                        // where the result went (0: nothing stored)
        // In the 5-bit case the start 0x12E4 keeps its upper bits 0x12E0 and takes field 12, which
        // makes 0x12EC; trim returns the bare field 0x0C. In the algorithm 1 case fields 10 and 11
        // read +4000 and -4000 Hz, and the tie goes to the earlier one, 10.
        byte_vector stored;
        std::uint8_t trim;
        // One restart follows each search step on the 5-bit ROM. In the exact-tolerance case the
        // field stays at 4, yet the carrier is still restarted 29 times.
        int carrier_restarts;
    } cases[] = {
        {"8-bit ROM, up then down onto the centre", key_8bit, 0, 2000, 20, 3000, {0x00, 0x10},
         {{12000, 16}, {-9000, 23}, {0, 20}}, true, 0, 3006, {0x00, 0x14}, 0x14, 0},
        {"5-bit ROM keeps bits 5 to 15 and restarts the carrier after each step", key_5bit, 0, 1000, 12, 2500,
         {0x12, 0xE4}, {{20000, 4}, {-12500, 17}, {2500, 11}, {-5000, 14}, {-2500, 13}, {0, 12}}, true, 0, 3006,
         {0x12, 0xEC}, 0x0C, 5},
        {"an offset of exactly +tolerance takes no step and the 29 steps run out", key_5bit, 0, 3000, 5, 3000,
         {0x00, 0x04}, std::vector<step>(29, step{3000, 4}), false, 0, 0, {}, 0, 29},
        {"algorithm 1 stores the best reading within the tolerance", key_8bit, 1, 5000, 10.5, 8000, {0x00, 0x10},
         {{-44000, 16}, {20000, 8}, {-12000, 12}, {4000, 10}, {-4000, 11}}, true, 0, 3006, {0x00, 0x0A}, 0x0A, 0},
        {"a step of 0 ends algorithm 0 outside the tolerance", key_8bit, 0, 3000, 10.5, 8000, {0x00, 0x10},
         {{-44000, 16}, {20000, 8}, {-12000, 12}, {4000, 10}, {-4000, 11}}, false, 0, 0, {}, 0x0B, 0},
        {"ry34 stores into item 3022", key_ry34, 0, 2000, 20, 3000, {0x00, 0x10},
         {{12000, 16}, {-9000, 23}, {0, 20}}, true, 0, 3022, {0x00, 0x14}, 0x14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(c.key, 1, law(c.centre, c.hz_per_step));
        rig.set_eeprom(3006, c.start);
        // A pattern unlike any start value. The ry34 trace still begins at field 16, which shows
        // that the start comes from item 3006 even where the result goes to 3022.
        rig.set_eeprom(3022, {0xEE, 0xEE});
        std::uint8_t trim = 0;
        float highest = -99.0f;
        float offset = 0.0f;
        trim_trace trace;
        EXPECT_EQ(frequency_trim(rig.ctx, c.tolerance, mhz, c.algorithm, trim, highest, offset, trace), c.passed);
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        EXPECT_EQ(steps_of(trace), c.trace);
        const auto packets = rig.take();
        const auto tests = rf_tests_of(packets);
        ASSERT_FALSE(tests.empty());
        EXPECT_EQ(tests.front(), (std::vector<int>{2, 39, 3}));
        // Whether a closing stop command goes out depends on how the search ends, so it is
        // detected here and added to the expected count below.
        const bool stopped = tests.back() == std::vector<int>{0, 0, 0};
        EXPECT_EQ(static_cast<int>(tests.size()), 1 + c.carrier_restarts + (stopped ? 1 : 0));
        if (c.item != 0) {
            EXPECT_EQ(rig.eeprom(c.item, 2), c.stored);
            EXPECT_EQ(trim, c.trim);
            // A stored result is followed by one copy command that carries the EEPROM over to
            // memory.
            EXPECT_EQ(count_opcode(packets, opcode_e2p2xmem), 1);
            EXPECT_EQ(rig.ctx.trim_averages[5].count, 1u);
            // A successful trim adds its field to entry 5 of the averages, the crystal's, and
            // raises the count by one.
            EXPECT_EQ(rig.ctx.trim_averages[5].sum, c.trim);
        } else {
            // A failed search must leave both the EEPROM and the average untouched, or a bad field
            // would influence later units.
            EXPECT_EQ(count_opcode(packets, opcode_write_eeprom), 0);
            EXPECT_EQ(rig.ctx.trim_averages[5].count, 0u);
        }
        if (c.item == 3022) {
            // The start item has to survive when the result goes elsewhere.
            EXPECT_EQ(rig.eeprom(3006, 2), c.start);
            // The extra transmit set-up: 0x00 <- 2 x 39 + 5, 0x12 <- 0, 0x00 again.
            EXPECT_EQ(rig.register_writes(0x00), (std::vector<std::uint16_t>{83, 83}));
            EXPECT_EQ(rig.register_writes(0x12), (std::vector<std::uint16_t>{0}));
        } else {
            EXPECT_TRUE(rig.register_writes(0x00).empty());
        }
    }
}

TEST(crystal_trim, steps_used_up_say_so)
{
    // Field 4 reads (5 - 4) x 3000 = +3000 Hz, exactly the tolerance: not inside it, and not far
    // enough outside to cause a step.
    radio_rig rig(key_5bit, 1, law(5, 3000));
    rig.set_eeprom(3006, {0x00, 0x04});
    EXPECT_FALSE(run_trim(rig, 3000, 0).passed);
    EXPECT_TRUE(rig.traces.contains("[ERR] loop over 30"));
    EXPECT_TRUE(rig.ctx.last_error.failed);
    // The carrier is left on: no stop command went out.
    EXPECT_EQ(rf_tests_of(rig.take()).back(), (std::vector<int>{2, 39, 3}));
}

TEST(crystal_trim, kw6103_starts_at_field_15_and_stores_the_end_value_of_algorithm_2)
{
    radio_rig rig(key_kw6103, 1, law(20.5, 2000));
    rig.set_eeprom(3006, {0x11, 0x22});
    // The low five bits here are 19, and the EEPROM start differs as well, so a first reading at
    // field 15 shows that neither is used.
    rig.set_register(0x14, 0xABD3);
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 0.0f;
    trim_trace trace;
    ASSERT_TRUE(frequency_trim_kw6103(rig.ctx, 3000, mhz, 2, trim, highest, offset, trace));
    // From 15 the steps are 8, 4, 2 and 1. The search does not stop at -1000 Hz although that is
    // within 3000 Hz; it goes on until the step is 0 and keeps the last field, 20.
    EXPECT_EQ(steps_of(trace), (std::vector<step>{{11000, 15}, {-5000, 23}, {3000, 19}, {-1000, 21}, {1000, 20}}));
    // Bits 5 to 15 of the register kept; one byte stored.
    EXPECT_EQ(rig.register_writes(0x14), (std::vector<std::uint16_t>{0xABCF, 0xABD7, 0xABD3, 0xABD5, 0xABD4}));
    // The stored byte is the register's low byte, 0xD4, with bits 5 to 7 still in it, while trim
    // returns the field 0x14 alone. The second byte of the item stays 0x22.
    EXPECT_EQ(rig.eeprom(3006, 2), (byte_vector{0xD4, 0x22}));
    EXPECT_EQ(trim, 0x14);
    EXPECT_FLOAT_EQ(offset, 1000.0f);
    // The carrier stays on and no average is kept.
    EXPECT_EQ(rf_tests_of(rig.take()), (std::vector<std::vector<int>>{{2, 39, 3}}));
    EXPECT_EQ(rig.ctx.trim_averages[5].count, 0u);
}

// A weak reading is measured again, and a fourth weak one in a row ends the trim. A strong reading
// lets the frequency measurement go ahead.
TEST(crystal_trim, the_power_gate_counts_weak_readings_in_a_row)
{
    {
        radio_rig rig(key_8bit, 1, law(16, 3000));
        rig.set_eeprom(3006, {0x00, 0x10});
        // Three weak readings are still tolerated. The -12 then opens the gate, and as field 16 is
        // already the centre, one frequency reading finishes the trim.
        rig.meter->program_powers({-35.0f, -35.0f, -35.0f, -12.0f, -35.0f, -35.0f, -35.0f});
        const trim_run run = run_trim(rig, 2000, 0);
        EXPECT_TRUE(run.passed);
        EXPECT_EQ(rig.meter->count("GetFrequency"), 1);
        EXPECT_FLOAT_EQ(run.highest, -12.0f);
        EXPECT_TRUE(rig.traces.contains_text("[ERR] the TX power to lower : -35"));
    }
    {
        radio_rig rig(key_8bit, 1, law(16, 3000));
        rig.set_eeprom(3006, {0x00, 0x10});
        // -31 is still too weak, so the fourth reading ends the trim with code 20 before any
        // frequency is measured.
        rig.meter->program_powers({-35.0f, -35.0f, -35.0f, -31.0f});
        const trim_run run = run_trim(rig, 2000, 0);
        EXPECT_FALSE(run.passed);
        EXPECT_EQ(rig.ctx.last_error.code, 20);
        EXPECT_EQ(rig.meter->count("GetFrequency"), 0);
        EXPECT_TRUE(rig.traces.contains("[ERR] the tx power to lower over 3 times"));
        // The highest power is kept from weak readings too, so a failed run still reports the best
        // level seen.
        EXPECT_FLOAT_EQ(run.highest, -31.0f);
    }
}

// Separates two kinds of failure: a bad start value is refused before register 0x14 is written,
// while a meter refusal comes after the start field has been set.
TEST(crystal_trim, refusals_and_start_checks)
{
    const struct {
        const char* name;
        std::uint32_t key;
        int algorithm;
        const char* meter_failure;
        // Item 3006, high byte first. 0x0020 is too large for the 8-bit ROM and gives code 88,
        // whereas the 5-bit ROM accepts 0x0120 because its upper bits are not part of the field.
        byte_vector start;
        bool compare;
        std::uint16_t expected;
        int code;
        bool writes_register;
    } cases[] = {
        {"GetPower refused", key_8bit, 0, "GetPower", {0x00, 0x10}, false, 0, 7, true},
        {"GetFrequency refused", key_8bit, 0, "GetFrequency", {0x00, 0x10}, false, 0, 7, true},
        {"GetFrequency refused in algorithm 1", key_8bit, 1, "GetFrequency", {0x00, 0x10}, false, 0, -1, true},
        {"3006 above 0x1F on an 8-bit ROM", key_8bit, 0, "", {0x00, 0x20}, false, 0, 88, false},
        {"3006 above 0x1F on a 5-bit ROM is a start", key_5bit, 0, "GetPower", {0x01, 0x20}, false, 0, 7, true},
        {"a start other than the expected value", key_8bit, 0, "", {0x00, 0x10}, true, 0x0011, 89, false},
        {"the expected start", key_8bit, 0, "GetPower", {0x00, 0x10}, true, 0x0010, 7, true},
        {"another algorithm measures nothing", key_8bit, 2, "", {0x00, 0x10}, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(c.key, 1, law(16, 3000));
        rig.set_eeprom(3006, c.start);
        if (*c.meter_failure)
            rig.meter->fail(c.meter_failure);
        EXPECT_FALSE(run_trim(rig, 2000, c.algorithm, c.compare, c.expected).passed);
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        // The flag matters most in the last case, where an algorithm without a measurement fails
        // with code 0.
        EXPECT_TRUE(rig.ctx.last_error.failed);
        EXPECT_EQ(!rig.register_writes(0x14).empty(), c.writes_register);
        EXPECT_EQ(count_opcode(rig.take(), opcode_write_eeprom), 0);
    }
    radio_rig rig(key_kw6103, 1, law(16, 3000));
    // A refused frequency reading gives code 7 in this function for algorithm 1 too, where
    // frequency_trim gives -1.
    rig.meter->fail("GetFrequency");
    std::uint8_t trim = 0;
    float highest = -99.0f;
    float offset = 0.0f;
    trim_trace trace;
    EXPECT_FALSE(frequency_trim_kw6103(rig.ctx, 2000, mhz, 1, trim, highest, offset, trace));
    EXPECT_EQ(rig.ctx.last_error.code, 7);
}

// With a count of 2 and a sum of 30 the start is 30 / 2 = 15, or 0x000F. With a count of 0 the sum
// is ignored and nothing is divided: the start is 0x0010 from item 3006.
TEST(crystal_trim, average_keys_start_from_the_crystal_average_once_it_has_a_count)
{
    for (const std::uint32_t count : {0u, 2u}) {
        SCOPED_TRACE(count);
        radio_rig rig(key_average, 1, law(16, 3000));
        rig.set_eeprom(3006, {0x00, 0x10});
        rig.ctx.trim_averages[5] = {count, 30};
        (void)run_trim(rig, 2000, 0);
        // Stops the test when nothing was written, since front() on an empty vector is undefined.
        ASSERT_FALSE(rig.register_writes(0x14).empty());
        EXPECT_EQ(rig.register_writes(0x14).front(), count == 0 ? 0x0010 : 0x000F);
    }
}

// Both DUTs transmit on channel 39, so a reading mixes them. At field 8 this DUT alone would be at
// (20 - 8) x 3000 = +36000 Hz, the same as the other one, so the difference there would be 0 and
// look like a centred crystal.
TEST(crystal_trim, another_sites_carrier_on_the_frequency_collides_with_every_reading)
{
    radio_rig rig(key_8bit, 1, law(20, 3000));
    rig.set_eeprom(3006, {0x00, 0x10});
    zv_test::dut_on_vdut<radio_dut> other(key_8bit);
    rig.meter->hear(&other.chip(), law(12, 3000));   // its field 0: +36000 Hz
    // The other carrier has to be up before the trim starts, or the first reading would be the
    // DUT's own.
    ASSERT_EQ(other.dut().rf_test(2, 39, 3, 0), 0);
    const trim_run run = run_trim(rig, 2000, 0);
    // The first reading is the two carriers' difference, not the DUT's own +12000 Hz:
    // the search goes the wrong way.
    ASSERT_FALSE(run.trace.empty());
    EXPECT_FLOAT_EQ(run.trace.front().offset, 12000.0f - 36000.0f);
    // -24000 Hz sends the field down from 16 to 8, away from the centre at 20. The size check
    // avoids indexing a trace of one entry.
    EXPECT_EQ(run.trace.size() > 1 ? run.trace[1].field : 0, 8);
    EXPECT_GE(rig.meter->collisions(), 2);
}

TEST(crystal_trim, an_undefined_crystal_item_fails_as_a_refused_read_before_any_command)
{
    radio_rig rig(key_8bit, 1, law(16, 3000));
    rig.dut.dut().missing = {3006};
    // Discards packets from setting up the rig, so the final check proves that the trim itself
    // sent none.
    rig.take();
    EXPECT_FALSE(run_trim(rig, 2000, 0).passed);
    EXPECT_EQ(rig.ctx.last_error.code, 3);
    EXPECT_EQ(rig.ctx.last_error.category, 11);
    EXPECT_TRUE(rig.take().empty());
}

}  // namespace
