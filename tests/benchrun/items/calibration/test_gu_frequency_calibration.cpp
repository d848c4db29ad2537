// The crystal calibration through the golden unit: the bisection, the
// two-point estimate of a wendmark2 board, the TX power pre-read riding on it
// and the readings on several channels.

#include "benchrun/items/calibration/gu_frequency_calibration.h"
#include "radio_rig.h"

namespace test_gu_frequency_calibration {

using namespace radio_test;
using zvbttool::benchrun::frequency_calibration;
using zvbttool::benchrun::frequency_calibration_two_point;
using zvbttool::benchrun::gu_channel_record;
using zvbttool::benchrun::gu_measure_channels;
using zvbttool::benchrun::trim_trace;

// On this ROM a start above 0x1F is refused with code 88, while a 5-bit ROM takes such a start and
// searches from its low 5 bits.
constexpr std::uint32_t key_8bit = 0x00018001;
constexpr std::uint32_t key_5bit = 0x00018005;
constexpr std::uint32_t key_kw6103 = 0x00F2800D;
constexpr std::uint32_t key_ry34 = 0x01728201;
// Models 3 and 4 both take the two-point path; the tests on model 1 get the plain bisection from
// the same entry point.
constexpr int wendmark2_model = 3;
constexpr int wendmark2_5_model = 4;
constexpr int mhz = 2441;

// The virtual board reads (centre - field) x hz_per_step, so a positive offset means the field
// must rise. With law(20, 3000) field 16 reads 12000 Hz, field 23 reads -9000 Hz and field 20
// reads 0.
zv_test::dut_radio_law law(double centre, double hz_per_step)
{
    zv_test::dut_radio_law l;
    l.centre_field = centre;
    l.hz_per_step = hz_per_step;
    return l;
}

// Keeps the order of the readings and their repeats, because a wendmark2 board reads one field
// twice and the tests check that.
std::vector<std::uint16_t> fields(const trim_trace& trace)
{
    std::vector<std::uint16_t> out;
    for (const auto& s : trace)
        out.push_back(s.field);
    return out;
}

// Holds the out parameters of one calibration. The starting values matter: a run refused before
// its first reading is expected to show trim 0, whereas a run without packets shows 0xFF.
struct calibration_run {
    bool passed = false;
    std::uint8_t trim = 0;
    float offset = 0.0f;
    trim_trace trace;
};

// The expected start is compared only when expect is true, so the default 0 does not clash with a
// start of 0x0010. The algorithm comes last here but third in the wrapped call; the integer types
// convert silently, so a mix-up would still compile.
calibration_run two_point(radio_rig& rig, int tolerance, bool expect = false, std::uint16_t expected = 0,
                          int algorithm = 0)
{
    calibration_run run;
    run.passed = frequency_calibration_two_point(rig.ctx, tolerance, mhz, algorithm, expect, expected, run.trim,
                                                 run.offset, run.trace);
    return run;
}

TEST(gu_frequency_calibration, bisection_on_a_model_1_board_stores_two_bytes)
{
    radio_rig rig(key_8bit, 1, law(20, 3000));
    rig.set_register(0x14, 0x0010);
    const calibration_run run = two_point(rig, 2000);
    ASSERT_TRUE(run.passed);
    // Each step is half the distance to the bound, cut to a whole number: 16 + (31 - 16) / 2 = 23,
    // then 23 - (23 - 16) / 2 = 20, where the offset is 0.
    EXPECT_EQ(fields(run.trace), (std::vector<std::uint16_t>{16, 23, 20}));
    // Item 3006 holds the whole register value, high byte first: 0x0014 becomes 0x00, 0x14.
    EXPECT_EQ(rig.eeprom(3006, 2), (byte_vector{0x00, 0x14}));
    EXPECT_EQ(run.trim, 0x14);
    // 16 samples on a board that is not a wendmark2; both ends stopped.
    EXPECT_EQ(rig.board->gu_count("measure_freq_offset(16)"), 3);
    EXPECT_FALSE(rig.board->receiving());
    EXPECT_EQ(count_opcode(rig.take(), opcode_e2p2xmem), 1);
}

TEST(gu_frequency_calibration, the_kw6103_form_stores_one_byte_without_copying_to_the_chip)
{
    radio_rig rig(key_kw6103, 1, law(20, 3000));
    rig.set_register(0x14, 0x4A10);
    // Both bytes are filled beforehand so that the second one shows whether a two-byte write took
    // place; the register's high byte 0x4A must not turn up in the item either.
    rig.set_eeprom(3006, {0x77, 0x77});
    std::uint8_t trim = 0;
    float offset = 0.0f;
    trim_trace trace;
    ASSERT_TRUE(frequency_calibration(rig.ctx, 2000, mhz, 0, trim, offset, trace));
    EXPECT_EQ(rig.eeprom(3006, 2), (byte_vector{0x14, 0x77}));
    EXPECT_EQ(trim, 0x14);
    EXPECT_EQ(count_opcode(rig.take(), opcode_e2p2xmem), 0);
}

TEST(gu_frequency_calibration, wendmark2_takes_three_then_ten_samples_and_ends_at_the_fourth_in_range_reading)
{
    for (const int model : {wendmark2_model, wendmark2_5_model}) {
        SCOPED_TRACE(model);
        radio_rig rig(key_8bit, model, law(14.25, 2000));
        // The limit lies between the first two readings, 18500 Hz at field 5 and -7500 Hz at field
        // 18. If the first were in range too, the fourth in-range reading would come one step
        // earlier and the expected fields would no longer hold.
        rig.board->set_in_range_hz(15000);
        rig.set_register(0x14, 0x0005);
        const calibration_run run = two_point(rig, 2000);
        ASSERT_TRUE(run.passed);
        // 5 (18500, out of range) bisects to 18; 18 twice (-7500); 13 (2500) by the
        // nudge of 5; 14 the estimate 18 + (13 - 18) / (2500 + 7500) x 7500 = 14.25.
        EXPECT_EQ(fields(run.trace), (std::vector<std::uint16_t>{5, 18, 18, 13, 14}));
        // Three samples serve fields 5 and 18 until a reading is in range; from the repeat of 18
        // onwards each reading takes ten.
        EXPECT_EQ(rig.board->gu_count("measure_freq_offset(3)"), 2);
        EXPECT_EQ(rig.board->gu_count("measure_freq_offset(10)"), 3);
        // The offset returned is that of the last reading: (14.25 - 14) x 2000 = 500 Hz.
        EXPECT_FLOAT_EQ(run.offset, 500.0f);
        EXPECT_EQ(rig.eeprom(3006, 2), (byte_vector{0x00, 0x0E}));
        EXPECT_TRUE(rig.traces.contains("[INFO] Got ideal frequency"));
    }
}

TEST(gu_frequency_calibration, the_fourth_in_range_reading_ends_the_search_but_must_lie_within_the_tolerance)
{
    radio_rig rig(key_8bit, wendmark2_model, law(14.25, 2000));
    rig.set_register(0x14, 0x0010);
    // Scripted offsets take the place of the law, and the flag marks a reading as in range. The
    // last one, 2500 Hz, is in range yet above the tolerance of 2000.
    rig.board->program_offsets({{-4000, true}, {-3000, true}, {2500, true}, {2500, true}});
    const calibration_run run = two_point(rig, 2000);
    EXPECT_FALSE(run.passed);
    // A missed tolerance leaves the error code at 0, so only the returned false tells it from a
    // pass.
    EXPECT_EQ(rig.ctx.last_error.code, 0);
    EXPECT_EQ(run.trace.size(), 4u);
    EXPECT_EQ(count_opcode(rig.take(), opcode_write_eeprom), 0);
}

TEST(gu_frequency_calibration, two_point_estimate_table)
{
    // The offsets are scripted to push the estimate to its edges. In the last row the slope gives
    // 26 + (21 - 26) / (-1500 + 1000) x 1000 = 36, which is held at 31; the bits above the field
    // come from the start value and are stored with it.
    const struct {
        const char* name;
        std::uint16_t start;
        std::vector<std::pair<int, bool>> offsets;
        std::vector<std::uint16_t> register_values;   // the trim register as each reading found it
        byte_vector stored;
    } cases[] = {
        // Without a slope the reading's own bisection step: down from 11 to 6.
        {"equal offsets", 0x0010, {{-4000, true}, {-4000, true}, {-4000, true}, {500, true}},
         {0x0010, 0x0010, 0x000B, 0x0006}, {0x00, 0x06}},
        {"the nudge at field 0 keeps bits 8 to 15", 0x3A00, {{-4000, true}, {-4000, true}, {4000, true}, {100, true}},
         {0x3A00, 0x3A00, 0x3A00, 0x3A00}, {0x3A, 0x00}},
        {"the nudge at field 31 keeps bits 8 to 15", 0x3A1F, {{4000, true}, {4000, true}, {-4000, true}, {100, true}},
         {0x3A1F, 0x3A1F, 0x3A1F, 0x3A1F}, {0x3A, 0x1F}},
        // 3 + (8 - 3) / (1500 - 1000) x -1000 = -7: field 0, the high byte kept.
        {"a negative estimate", 0x2B03, {{1000, true}, {1000, true}, {1500, true}, {100, true}},
         {0x2B03, 0x2B03, 0x2B08, 0x2B00}, {0x2B, 0x00}},
        {"an estimate above 31", 0x2B1A, {{-1000, true}, {-1000, true}, {-1500, true}, {100, true}},
         {0x2B1A, 0x2B1A, 0x2B15, 0x2B1F}, {0x2B, 0x1F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(key_8bit, wendmark2_model, law(16, 2000));
        rig.set_register(0x14, c.start);
        rig.board->program_offsets(c.offsets);
        // The row's own start is passed as the expected one, so the start check runs and has to
        // let it through.
        const calibration_run run = two_point(rig, 2000, true, c.start);
        EXPECT_TRUE(run.passed);
        // The first reading uses the register as it was found, before any write, so the start
        // value is put in front of the recorded writes.
        std::vector<std::uint16_t> seen{c.start};
        for (const std::uint16_t v : rig.register_writes(0x14))
            seen.push_back(v);
        // Only as many values as there are readings are compared. A run with too few writes is
        // filled up with zeros, which match no row because no expected value is 0.
        seen.resize(c.register_values.size());
        EXPECT_EQ(seen, c.register_values);
        EXPECT_EQ(rig.eeprom(3006, 2), c.stored);
    }
}

TEST(gu_frequency_calibration, start_checks_and_failures)
{
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint16_t start;
        bool expect;
        std::uint16_t expected;
        // One status for each reading in turn: {0, 99} lets the first reading succeed and fails
        // the second, so the error arises in the middle of the search.
        std::vector<int> offset_statuses;
        const char* board_failure;
        int code;
        // 0xFF marks the run without packets, whose error code stays 0; the other rows leave 0.
        std::uint8_t trim;
    } cases[] = {
        {"start other than expected", key_8bit, 0x0011, true, 0x0010, {}, "", 89, 0},
        {"start above 0x1F", key_8bit, 0x0020, false, 0, {}, "", 88, 0},
        {"no packets", key_8bit, 0x0010, false, 0, {-1}, "", 0, 0xFF},
        {"a failed reading", key_8bit, 0x0010, false, 0, {0, 99}, "", 99, 0},
        {"receiver refused", key_8bit, 0x0010, false, 0, {}, "start_rx", 99, 0},
        {"stop refused", key_8bit, 0x0010, false, 0, {}, "stop_rx", 99, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(c.key, 1, law(20, 3000));
        rig.set_register(0x14, c.start);
        rig.board->program_offset_statuses(c.offset_statuses);
        if (*c.board_failure)
            rig.board->fail_gu(c.board_failure);
        const calibration_run run = two_point(rig, 2000, c.expect, c.expected);
        EXPECT_FALSE(run.passed);
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        EXPECT_EQ(run.trim, c.trim);
        // No failure may reach the EEPROM, whether it comes before the first reading, during the
        // search or when the receiver is stopped.
        EXPECT_EQ(count_opcode(rig.take(), opcode_write_eeprom), 0);
    }
    // A start above 0x1F on a 5-bit ROM is searched from its low 5 bits.
    radio_rig rig(key_5bit, 1, law(20, 3000));
    // The low 5 bits of 0x30 are 16, so the search runs as on the 8-bit ROM and ends at 20. The
    // bits above the field stay: 0x4A20 with 0x14 gives 0x4A34, while the returned trim is the
    // field alone.
    rig.set_register(0x14, 0x4A30);
    const calibration_run run = two_point(rig, 2000);
    EXPECT_TRUE(run.passed);
    EXPECT_EQ(rig.eeprom(3006, 2), (byte_vector{0x4A, 0x34}));
    EXPECT_EQ(run.trim, 0x14);
}

// Same board, start and result as the first bisection; only the item that receives the two bytes
// differs.
TEST(gu_frequency_calibration, ry34_stores_into_item_3022)
{
    radio_rig rig(key_ry34, 1, law(20, 3000));
    rig.set_register(0x14, 0x0010);
    ASSERT_TRUE(two_point(rig, 2000).passed);
    EXPECT_EQ(rig.eeprom(3022, 2), (byte_vector{0x00, 0x14}));
}

TEST(gu_frequency_calibration, the_preread_is_flagged_only_on_status_0_and_survives_a_failed_calibration)
{
    {
        radio_rig rig(key_8bit, 1, law(20, 3000));
        rig.set_register(0x14, 0x0010);
        rig.set_register(0x0B, 0x1100);
        rig.set_eeprom(3005, {0x22});
        rig.board->set_cable_loss(1.5);
        // The first frequency reading finds no packets, so the calibration fails after the
        // pre-read has already succeeded.
        rig.board->program_offset_statuses({-1});
        // Set by the caller before the run and left at 1 only if the pre-read's reading returns
        // status 0.
        rig.ctx.txpower_preread.valid = 1;
        EXPECT_FALSE(two_point(rig, 2000).passed);
        EXPECT_EQ(rig.ctx.txpower_preread.valid, 1);
        // -30 dBm + 0.5 x 0x22 less the cable loss, at the stored byte under the register's high byte.
        EXPECT_DOUBLE_EQ(rig.ctx.txpower_preread.rssi, -14.5);
        EXPECT_EQ(rig.ctx.txpower_preread.trim_value, 0x22);
        EXPECT_EQ(rig.register_writes(0x0B), (std::vector<std::uint16_t>{0x1122}));
        EXPECT_EQ(rig.register_writes(0x00), (std::vector<std::uint16_t>{0x53}));
        EXPECT_TRUE(rig.traces.contains(" << TxPwrPreRead :-14.5000"));
    }
    {
        radio_rig rig(key_8bit, 1, law(20, 3000));
        rig.set_register(0x14, 0x0010);
        rig.set_eeprom(3005, {0x22});
        // The reverse case: the power reading fails, which clears the flag but must not fail the
        // calibration.
        rig.board->program_rssi_statuses({-4});
        rig.ctx.txpower_preread.valid = 1;
        EXPECT_TRUE(two_point(rig, 2000).passed);
        EXPECT_EQ(rig.ctx.txpower_preread.valid, 0);
    }
    {
        // The high-byte ROMs put the stored byte above the register's low byte.
        radio_rig rig(0x00018009, 1, law(20, 3000));
        rig.set_register(0x14, 0x0010);
        // Here the register's low byte 0x66 has to survive: 0x22 goes above it and gives 0x2266.
        rig.set_register(0x0B, 0x1166);
        rig.set_eeprom(3005, {0x22});
        rig.ctx.txpower_preread.valid = 1;
        (void)two_point(rig, 2000);
        EXPECT_EQ(rig.register_writes(0x0B), (std::vector<std::uint16_t>{0x2266}));
        EXPECT_EQ(rig.ctx.txpower_preread.valid, 1);
    }
}

TEST(gu_frequency_calibration, channel_readings)
{
    radio_rig rig(key_8bit, 1, law(20, 3000));
    // Field 18 lies two steps below the centre of 20, so an enabled channel reads 2 x 3000 = 6000
    // Hz.
    rig.set_register(0x14, 0x0012);
    // The level follows from this value: 0x28 is 40, and -30 + 0.5 x 40 = -10 dBm with no cable
    // loss set.
    rig.set_register(0x0B, 0x0028);
    // The channel readings are called directly here, so the test itself brings up the transmitter
    // and the receiver first.
    ASSERT_TRUE(rig.dut.dut().init_tx(rig.board->get_random_key(), false));
    ASSERT_TRUE(rig.board->init_rx(rig.board->get_random_key()));

    // Drops what was logged during setup, so that the empty log below speaks only for the
    // measurement.
    rig.board->clear_gu_log();

    gu_channel_record record;
    // A disabled channel with leftover values. With a last argument of 0 the call succeeds, leaves
    // them alone and never touches the board; with 3 the offset is reset to 0 but the channel is
    // still not received.
    record.channels[0] = {false, 2402, 7.0, 7};
    EXPECT_TRUE(gu_measure_channels(rig.ctx, record, 0));
    EXPECT_EQ(record.channels[0].offset, 7);
    EXPECT_TRUE(rig.board->gu_log().empty());

    record.channels[1] = {true, 2441, 0.0, 0};
    record.channels[2] = {true, 2480, 0.0, 0};
    ASSERT_TRUE(gu_measure_channels(rig.ctx, record, 3));
    EXPECT_EQ(record.channels[0].offset, 0);
    EXPECT_EQ(record.channels[1].offset, 6000);
    EXPECT_DOUBLE_EQ(record.channels[2].level, -10.0);
    EXPECT_EQ(rig.board->gu_count("start_rx(2480)"), 1);
    EXPECT_EQ(rig.board->gu_count("start_rx(2402)"), 0);

    // A refusal on channel 2: both ends stopped, false.
    rig.board->clear_gu_log();
    // The first enabled channel, 2441, reads normally and the second, 2480, is refused, so the
    // stop has to happen with one channel already done.
    rig.board->program_offset_statuses({0, 5});
    rig.take();
    EXPECT_FALSE(gu_measure_channels(rig.ctx, record, 1));
    const std::vector<std::string> log = rig.board->gu_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "stop_rx");
    EXPECT_FALSE(rig.board->receiving());
    // The board's log shows only the receiving end, so the DUT's end is checked in its chip
    // memory.
    rig.dut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xBA23], 0x01); });
}

}  // namespace
