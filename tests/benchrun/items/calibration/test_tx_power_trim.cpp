// The TX power trims against the RF meter and the golden unit's RSSI, and the
// two checks of the stored trim, on a DUT whose power follows the low byte of
// RF register 0x0B (-30 dBm + 0.5 dB per step).

#include <limits>

#include "benchrun/items/calibration/tx_power_trim.h"
#include "radio_rig.h"

namespace test_tx_power_trim {

using namespace radio_test;
using zvbttool::benchrun::_GT_TxPowerVerify;
using zvbttool::benchrun::_TxPowerVerify;
using zvbttool::benchrun::tx_power_rssi_search;
using zvbttool::benchrun::tx_power_trim;

// The low 16 bits of a key are the ROM id, and the keys differ in what the trims do with it: which
// items receive copies, which start bytes are accepted, and which part of register 0x0B takes the
// byte, if it is written at all.
constexpr std::uint32_t key_8bit = 0x00018001;
constexpr std::uint32_t key_8007 = 0x00018007;
constexpr std::uint32_t key_8a04 = 0x00018A04;
constexpr std::uint32_t key_800d = 0x0001800D;
constexpr std::uint32_t key_8009 = 0x00018009;
constexpr std::uint32_t key_ry34 = 0x01728201;
// This frequency is channel 39, counted in 1 MHz steps from 2402, which is the 39 in the RF test
// commands below.
constexpr int mhz = 2441;

const int all_items[] = {3001, 3002, 3003, 3004, 3005, 3007, 3023};

// Marks the items with 0xEE and then puts the start byte into the level's own item. The order
// matters because that item is in the list too and would otherwise lose its byte to the mark.
void fill_items(radio_rig& rig, std::uint8_t level_byte, int level_item)
{
    for (const int item : all_items)
        rig.set_eeprom(item, {0xEE});
    rig.set_eeprom(level_item, {level_byte});
}

struct trim_run {
    bool passed = false;
    std::uint8_t trim = 0;
    float power = 0.0f;
};

// Note the order of the limits, MAX before MIN, as in the routine. With compare set, the stored
// start byte has to equal expected or the trim is refused.
trim_run meter_trim(radio_rig& rig, std::uint8_t level, float max, float min, int algorithm = 0, bool compare = false,
                    std::uint8_t expected = 0)
{
    trim_run run;
    run.passed = tx_power_trim(rig.ctx, level, max, min, mhz, algorithm, run.trim, run.power, compare, expected);
    return run;
}

struct rssi_run {
    bool passed = false;
    std::uint8_t trim = 0;
    double rssi = 0.0;
};

// The RSSI search has no algorithm choice and takes the comparison arguments ahead of its outputs,
// unlike the meter trim; the wrapper hides that difference from the tables.
rssi_run rssi_trim(radio_rig& rig, std::uint8_t level, float max, float min, bool expect = false,
                   std::uint8_t expected = 0)
{
    rssi_run run;
    run.passed = tx_power_rssi_search(rig.ctx, level, max, min, mhz, expect, expected, run.trim, run.rssi);
    return run;
}

TEST(tx_power_trim, meter_search_table)
{
    // Each new byte moves from the current one by half the gap to the nearer bound on the wanted
    // side, rounded down. From 16 (-22 dBm): 16 + 111/2 = 71, too strong; 71 - 55/2 = 44; 44 -
    // 28/2 = 30, too weak; 30 + 14/2 = 37, which gives -11.5 dBm. Algorithm 1 starts from 48 as
    // its top: 16, 32, 40, 36. A search that can move no further ends, as at byte 1.
    const struct {
        const char* name;
        int algorithm;
        std::uint8_t start;
        float max;
        float min;
        bool passed;
        std::vector<std::uint16_t> register_writes;
        std::uint8_t stored;
        float power;
    } cases[] = {
        {"equal to MIN passes", 0, 0x28, -5.0f, -10.0f, true, {0x5528}, 0x28, -10.0f},
        {"equal to MAX passes", 0, 0x28, -10.0f, -15.0f, true, {0x5528}, 0x28, -10.0f},
        {"bisection within 0..127", 0, 16, -11.0f, -12.0f, true, {0x5510, 0x5547, 0x552C, 0x551E, 0x5525}, 37,
         -11.5f},
        {"algorithm 1 within 0..48", 1, 16, -11.0f, -12.0f, true, {0x5510, 0x5520, 0x5528, 0x5524}, 36, -12.0f},
        {"a failed search stores its last byte", 0, 16, -49.0f, -50.0f, false,
         {0x5510, 0x5508, 0x5504, 0x5502, 0x5501}, 1, -29.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(key_8bit);
        // The high byte 0x55 has to reappear in each write, since only the low byte carries the
        // power here.
        rig.set_register(0x0B, 0x5500);
        fill_items(rig, c.start, 3001);
        const trim_run run = meter_trim(rig, 0, c.max, c.min, c.algorithm);
        EXPECT_EQ(run.passed, c.passed);
        EXPECT_EQ(rig.register_writes(0x0B), c.register_writes);
        EXPECT_EQ(rig.eeprom(3001, 1), byte_vector{c.stored});
        EXPECT_EQ(run.trim, c.stored);
        EXPECT_FLOAT_EQ(run.power, c.power);
        // Only a passing trim enters the level's average, although a failing one still stores its
        // byte.
        EXPECT_EQ(rig.ctx.trim_averages[0].count, c.passed ? 1u : 0u);
        const auto packets = rig.take();
        EXPECT_EQ(count_opcode(packets, opcode_e2p2xmem), 1);
        // Each reading: the carrier twice, the stop after it.
        const auto tests = rf_tests_of(packets);
        // One stop opens the trim, and each reading adds three commands, so five register writes
        // make 16. The assertion also guards the indexed accesses that follow.
        ASSERT_EQ(tests.size(), 1 + 3 * c.register_writes.size());
        EXPECT_EQ(tests[0], (std::vector<int>{0, 39, 0xFF}));
        EXPECT_EQ(tests[1], (std::vector<int>{2, 39, 0xFF}));
        EXPECT_EQ(tests[3], (std::vector<int>{0, 39, 0xFF}));
        EXPECT_EQ(rig.meter->calls().front().mhz, 2441.0f);
        EXPECT_EQ(rig.meter->calls().front().gate, 1.0f);
    }
}

TEST(tx_power_trim, algorithm_2_reads_once_and_stores_nothing)
{
    radio_rig rig(key_8bit);
    rig.set_register(0x0B, 0x5500);
    fill_items(rig, 16, 3001);
    const trim_run run = meter_trim(rig, 0, -11.0f, -12.0f, 2);
    // The reading of -22 dBm lies far outside the window and passes all the same: algorithm 2 only
    // measures the stored byte and does not judge it.
    EXPECT_TRUE(run.passed);
    EXPECT_FLOAT_EQ(run.power, -22.0f);
    EXPECT_EQ(run.trim, 16);
    const auto packets = rig.take();
    EXPECT_EQ(count_opcode(packets, opcode_write_eeprom), 0);
    EXPECT_EQ(count_opcode(packets, opcode_e2p2xmem), 0);
    EXPECT_EQ(rig.meter->count("GetPower"), 1);
}

TEST(tx_power_trim, level_copies_per_rom)
{
    const struct {
        const char* name;
        std::uint32_t key;
        std::uint8_t level;
        // The first entry is the item the level reads its start byte from; the test puts the byte
        // there, and the trim has to copy it to the others.
        std::vector<int> holding;   // the items that hold the byte
    } cases[] = {
        {"level 10", key_8bit, 10, {3003, 3004, 3005, 3007}},
        {"level 3", key_8bit, 3, {3004, 3007}},
        {"level 3 on ROM 0x8007", key_8007, 3, {3004, 3007, 3003}},
        {"level 3 on ry34", key_ry34, 3, {3004, 3023}},
        {"level 2", key_8bit, 2, {3003}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool rssi : {false, true}) {
            // Levels above 4 are run through the meter trim only.
            if (rssi && c.level > 4)
                continue;
            SCOPED_TRACE(rssi ? "RSSI search" : "meter trim");
            radio_rig rig(c.key);
            rig.set_register(0x0B, 0x5500);
            fill_items(rig, 0x0F, c.holding.front());
            // 0x0F gives -22.5 dBm: inside the window at once.
            const bool passed = rssi ? rssi_trim(rig, c.level, -22.0f, -23.0f).passed
                                     : meter_trim(rig, c.level, -22.0f, -23.0f).passed;
            EXPECT_TRUE(passed);
            for (const int item : all_items) {
                const bool holds = std::find(c.holding.begin(), c.holding.end(), item) != c.holding.end();
                // Items outside the row must keep the 0xEE mark, so a copy to one item too many
                // fails as well as a missing one.
                EXPECT_EQ(rig.eeprom(item, 1), byte_vector{static_cast<std::uint8_t>(holds ? 0x0F : 0xEE)}) << item;
            }
        }
    }
}

TEST(tx_power_trim, refusals_before_any_traffic)
{
    // An ordered comparison with a NaN is false whatever the reading, so a window test cannot give
    // a meaningful answer for such a limit.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::uint8_t level;
        float max;
        float min;
        // The item to leave undefined, 0 for none. Level 3 with 3007 missing shows that the
        // destinations of the copies are checked up front as well, not only the item that is read.
        int missing;
        int code;
        int category;
    } cases[] = {
        {"level 7 has no item", 7, -10.0f, -20.0f, 0, 3, 11},
        {"an undefined item", 1, -10.0f, -20.0f, 3002, 3, 11},
        {"an undefined copy", 3, -10.0f, -20.0f, 3007, 3, 11},
        {"MAX not a number", 0, nan, -20.0f, 0, 98, 0},
        {"MIN infinite", 0, -10.0f, -inf, 0, 98, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool rssi : {false, true}) {
            radio_rig rig(key_8bit);
            if (c.missing != 0)
                rig.dut.dut().missing = {c.missing};
            // Drops the packets sent so far, so that the emptiness check below covers the trim
            // alone.
            rig.take();
            const bool passed = rssi ? rssi_trim(rig, c.level, c.max, c.min).passed
                                     : meter_trim(rig, c.level, c.max, c.min).passed;
            EXPECT_FALSE(passed);
            EXPECT_EQ(rig.ctx.last_error.code, c.code);
            EXPECT_EQ(rig.ctx.last_error.category, c.category);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_TRUE(rig.board->gu_log().empty());
        }
    }
}

TEST(tx_power_trim, start_limits_and_the_expected_byte)
{
    // Outside the narrowed ROM ids the start byte may go up to 0x7F; 0x80 is refused with 88. For
    // 0x8007 the byte 0x10 is refused by both routines, for 0x8A04 by the RSSI search only. A
    // start byte that differs from the expected one gives 89.
    const struct {
        const char* name;
        std::uint32_t key;
        bool rssi;
        std::uint8_t start;
        bool compare;
        std::uint8_t expected;
        int code;
    } cases[] = {
        {"0x8007 trim", key_8007, false, 0x10, false, 0, 88},
        {"0x8007 RSSI search", key_8007, true, 0x10, false, 0, 88},
        {"0x8A04 trim is not narrowed", key_8a04, false, 0x10, false, 0, 0},
        {"0x8A04 RSSI search", key_8a04, true, 0x10, false, 0, 88},
        {"0x80 on another ROM", key_8bit, false, 0x80, false, 0, 88},
        {"0x7F on another ROM", key_8bit, true, 0x7F, false, 0, 0},
        {"a byte other than expected", key_8bit, false, 0x10, true, 0x11, 89},
        {"a byte other than expected, RSSI", key_8bit, true, 0x10, true, 0x11, 89},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(c.key);
        fill_items(rig, c.start, 3001);
        if (c.rssi)
            (void)rssi_trim(rig, 0, -22.0f, -23.0f, c.compare, c.expected);
        else
            (void)meter_trim(rig, 0, -22.0f, -23.0f, 0, c.compare, c.expected);
        // The rows judge by the error code, and a refused start must also leave the RF register
        // unwritten, so no carrier power is changed for a byte outside the limits.
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        if (c.code != 0) {
            EXPECT_TRUE(rig.register_writes(0x0B).empty());
        }
    }
}

TEST(tx_power_rssi_search, window_compared_in_hundredths)
{
    radio_rig rig(key_8bit);
    rig.set_register(0x0B, 0x5500);
    fill_items(rig, 0x20, 3001);
    rig.board->set_cable_loss(31.006);   // -14 dBm at 0x20: -45.006
    // In hundredths the reading is cut to -4500, which equals MIN and passes; rounding it to -4501
    // would fail. The result handed back keeps all its decimals.
    const rssi_run run = rssi_trim(rig, 0, -40.0f, -45.0f);
    EXPECT_TRUE(run.passed);
    EXPECT_DOUBLE_EQ(run.rssi, -45.006);
    EXPECT_EQ(rig.eeprom(3001, 1), byte_vector{0x20});
    EXPECT_EQ(rig.board->gu_count("Get_RSSI"), 1);
}

TEST(tx_power_rssi_search, level_4_searches_and_fills_the_preread)
{
    radio_rig rig(key_8bit);
    rig.set_register(0x0B, 0x5500);
    fill_items(rig, 16, 3005);
    const rssi_run run = rssi_trim(rig, 4, -11.0f, -12.0f);
    ASSERT_TRUE(run.passed);
    EXPECT_EQ(run.trim, 37);
    EXPECT_EQ(rig.register_writes(0x0B), (std::vector<std::uint16_t>{0x5510, 0x5547, 0x552C, 0x551E, 0x5525}));
    // Register 0x00 is written once for each of the five readings, always with the same value.
    EXPECT_EQ(rig.register_writes(0x00), std::vector<std::uint16_t>(5, 0x53));
    EXPECT_EQ(rig.eeprom(3005, 1), byte_vector{37});
    // A passing level 4 search leaves its reading and byte in the context, where the next
    // _GT_TxPowerVerify takes them instead of measuring again.
    EXPECT_EQ(rig.ctx.txpower_preread.valid, 1);
    EXPECT_DOUBLE_EQ(rig.ctx.txpower_preread.rssi, -11.5);
    EXPECT_EQ(rig.ctx.txpower_preread.trim_value, 37);
    // The RSSI search does not feed the averages, unlike a passing meter trim.
    EXPECT_EQ(rig.ctx.trim_averages[4].count, 0u);
    EXPECT_FALSE(rig.board->receiving());
}

TEST(tx_power_rssi_search, a_failed_reading_ends_the_search_and_stores_nothing)
{
    const struct {
        int status;
        int code;
        std::uint8_t trim;
    } cases[] = {
        {-4, 0, 0xFF},
        {-7, -7, 71},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        radio_rig rig(key_8bit);
        rig.set_register(0x0B, 0x5500);
        fill_items(rig, 16, 3001);
        // The first reading (-22 dBm) moves the byte up to 71; the second fails.
        // Read as 0 dBm it would pass the window below and store 71.
        rig.board->program_rssi_statuses({0, c.status});
        // The window from -1 to 1 dBm is placed around 0 on purpose, so a failed reading taken at
        // its face value of 0 would count as a hit.
        const rssi_run run = rssi_trim(rig, 0, 1.0f, -1.0f);
        EXPECT_FALSE(run.passed);
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        // Status -4 fails with code 0, so a caller has to look at the failed flag; the code alone
        // would read as success.
        EXPECT_TRUE(rig.ctx.last_error.failed);
        EXPECT_EQ(run.trim, c.trim);
        // Exactly two readings: the failed one is not repeated.
        EXPECT_EQ(rig.board->gu_count("Get_RSSI"), 2);
        EXPECT_EQ(rig.eeprom(3001, 1), byte_vector{16});
        const auto packets = rig.take();
        EXPECT_EQ(count_opcode(packets, opcode_write_eeprom), 0);
        EXPECT_EQ(count_opcode(packets, opcode_e2p2xmem), 0);
        EXPECT_FALSE(rig.board->receiving());
        rig.dut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xBA23], 0x01); });
    }
}

// The verify has a lower limit only, and a power equal to it passes: byte 0x28 gives -10 dBm,
// which meets -10.0 and misses -9.99.
TEST(tx_power_verify, the_meter_checks_the_stored_byte_of_the_chips_item)
{
    const struct {
        const char* name;
        std::uint32_t key;
        bool alternate;
        int item;
        float limit;
        bool passed;
        std::vector<std::uint16_t> register_writes;
    } cases[] = {
        {"item 3005", key_8bit, false, 3005, -10.0f, true, {0x5528}},
        {"below the limit", key_8bit, false, 3005, -9.99f, false, {0x5528}},
        {"the alternate item", key_8bit, true, 3007, -10.0f, true, {0x5528}},
        {"high-byte ROM", key_8009, false, 3005, -99.0f, true, {0x2866}},
        {"item 3004 without a register write", key_800d, false, 3004, -99.0f, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        radio_rig rig(c.key);
        rig.dut.dut().alternate_item = c.alternate;
        // For 0x8009 the byte goes into the high half, turning 0x5566 into 0x2866 with the low
        // half kept. The simulated power still follows the low byte, so that row uses a limit of
        // -99 and tests the write, not the level.
        rig.set_register(0x0B, c.key == key_8009 ? 0x5566 : 0x5500);
        fill_items(rig, 0x28, c.item);
        std::uint8_t trim = 0;
        float power = 0.0f;
        EXPECT_EQ(_TxPowerVerify(rig.ctx, c.limit, mhz, trim, power), c.passed);
        EXPECT_EQ(trim, 0x28);
        EXPECT_EQ(rig.register_writes(0x0B), c.register_writes);
        const auto tests = rf_tests_of(rig.take());
        ASSERT_FALSE(tests.empty());
        EXPECT_EQ(tests.back(), (std::vector<int>{0, 39, 0xFF}));
        if (c.key == key_800d) {
            // With no register write, this ROM id passes 3 as the last number of the RF test
            // command, where the trims above pass 0xFF.
            EXPECT_EQ(tests.front(), (std::vector<int>{2, 39, 3}));
        }
    }
    radio_rig rig(key_8bit);
    rig.meter->fail("GetPower");
    std::uint8_t trim = 0;
    float power = 0.0f;
    EXPECT_FALSE(_TxPowerVerify(rig.ctx, -10.0f, mhz, trim, power));
    EXPECT_EQ(rig.ctx.last_error.code, -1);
}

TEST(tx_power_verify, a_limit_not_finite_refuses_before_any_traffic)
{
    // With minus infinity as the limit any finite reading would pass, and with a NaN none would,
    // so both are refused before a measurement.
    const float limits[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
    for (const float limit : limits) {
        for (const bool golden : {false, true}) {
            SCOPED_TRACE(golden ? "golden unit" : "meter");
            radio_rig rig(key_8bit);
            fill_items(rig, 0x28, 3005);
            rig.take();
            // A valid pre-read stays unconsumed.
            rig.ctx.txpower_preread = {1, -20.0, 0x33};
            std::uint8_t trim = 0;
            float power = 0.0f;
            double rssi = 0.0;
            EXPECT_FALSE(golden ? _GT_TxPowerVerify(rig.ctx, limit, mhz, trim, rssi)
                                : _TxPowerVerify(rig.ctx, limit, mhz, trim, power));
            EXPECT_EQ(rig.ctx.last_error.code, 98);
            EXPECT_EQ(rig.ctx.txpower_preread.valid, 1);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_TRUE(rig.board->gu_log().empty());
            EXPECT_TRUE(rig.register_writes(0x0B).empty());
        }
    }
}

// The level is compared with the limit in steps of 0.0001 dB: -20.00005 lies half a step below -20
// and still passes, while -20.0002 lies two steps below and fails.
TEST(tx_power_verify, a_valid_preread_is_consumed_at_four_decimals_without_traffic)
{
    const struct {
        double level;
        bool passed;
    } cases[] = {
        {-20.00005, true},
        {-20.0002, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        radio_rig rig(key_8bit);
        rig.take();
        rig.ctx.txpower_preread = {1, c.level, 0x33};
        std::uint8_t trim = 0;
        double rssi = 0.0;
        EXPECT_EQ(_GT_TxPowerVerify(rig.ctx, -20.0f, mhz, trim, rssi), c.passed);
        EXPECT_EQ(trim, 0x33);
        EXPECT_DOUBLE_EQ(rssi, c.level);
        // The pre-read is used up even when the check fails, so a second verify has to take a
        // reading of its own.
        EXPECT_EQ(rig.ctx.txpower_preread.valid, 0);
        EXPECT_TRUE(rig.take().empty());
        EXPECT_TRUE(rig.board->gu_log().empty());
    }
}

TEST(tx_power_verify, the_golden_unit_reads_the_stored_byte_without_a_preread)
{
    // The rows with a failing status use a limit of -99, so that only the status can make them
    // fail. As in the search, -4 leaves code 0 while -9 is passed on as the code.
    const struct {
        std::vector<int> statuses;
        float limit;
        bool passed;
        int code;
    } cases[] = {
        {{}, -10.0f, true, 0},
        {{}, -9.99f, false, 0},
        {{-4}, -99.0f, false, 0},
        {{-9}, -99.0f, false, -9},
    };
    for (const auto& c : cases) {
        radio_rig rig(key_8bit);
        rig.set_register(0x0B, 0x5500);
        fill_items(rig, 0x28, 3005);
        rig.board->program_rssi_statuses(c.statuses);
        std::uint8_t trim = 0;
        double rssi = 0.0;
        EXPECT_EQ(_GT_TxPowerVerify(rig.ctx, c.limit, mhz, trim, rssi), c.passed);
        EXPECT_EQ(rig.ctx.last_error.code, c.code);
        // The byte is reported even when the reading fails, because it is read from the EEPROM
        // before the measurement.
        EXPECT_EQ(trim, 0x28);
        EXPECT_EQ(rig.register_writes(0x0B), (std::vector<std::uint16_t>{0x5528}));
        // Reception has to be stopped on the failing paths as well as after a good reading.
        EXPECT_FALSE(rig.board->receiving());
        rig.dut.with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xBA23], 0x01); });
    }
}

}  // namespace
