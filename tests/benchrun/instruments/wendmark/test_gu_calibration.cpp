// The calibration block of board models 2 and 2.5: what a block must hold to
// be taken, the record it leaves, and the lookups on that record.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "benchrun/instruments/wendmark/gu_calibration.h"
#include "zvbttool/base/byte_order.h"
#include "sim/board/gu_block.h"
#include "support/trace_capture.h"

namespace test_gu_calibration {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::gu_attenuation;
using zvbttool::zvbtdev::gu_block_model;
using zvbttool::zvbtdev::gu_calibration;
using zvsim::board::gu_block_rows;

// Builds calibration blocks in memory, parses them and checks the record or a lookup made on it;
// no board is opened. Each test starts from the default rows of a model, changes the fields it is
// about and turns the rows into a block, mostly through the two parsed helpers. The rows hold
// whole numbers (millivolts, hundredths of a dB), while most lookups answer in volts or dB and set
// a marker value such as -99.99 when they fail.
gu_block_rows rows_of(gu_block_model model)
{
    return zvsim::board::default_gu_block_rows(model == gu_block_model::model_2_5);
}

// The record a block of these rows leaves (parse result in ok).
gu_calibration parsed(const gu_block_rows& rows, gu_block_model model, bool& ok)
{
    // A new record for each call, so nothing from an earlier block can show up in a result.
    gu_calibration record;
    ok = parse_calibration_block(record, zvsim::board::make_gu_calibration_block(rows), model);
    return record;
}

// For blocks that must be accepted. A refusal is reported but does not stop the test, which goes
// on with whatever the record holds.
gu_calibration parsed(const gu_block_rows& rows, gu_block_model model)
{
    bool ok = false;
    gu_calibration record = parsed(rows, model, ok);
    EXPECT_TRUE(ok);
    return record;
}

// Each case changes one thing in rows that would otherwise parse, so the refusal can only come
// from that change.
TEST(gu_calibration, a_block_is_refused_for_each_fault_with_its_trace)
{
    struct fault_case {
        const char* name;
        gu_block_model model;
        std::function<void(gu_block_rows&)> change;
        const char* trace;   // nullptr: refused without a trace line of its own
    };
    // The two versions appear in the trace as hex digits without a prefix: 0x0250 prints as 250.
    // In the SAR case the second row has the higher code (200 after 100) but the lower voltage
    // (900 after 1000 mV), which is what gets it refused.
    const fault_case cases[] = {
        {"wrong checksum", gu_block_model::model_2, [](gu_block_rows& r) { r.checksum_error = 1; },
         "EEP calibration format block check sum not correct"},
        {"model 2.5 block on model 2", gu_block_model::model_2, [](gu_block_rows& r) { r.board_version = 0x0250; },
         "Wendmark version 250 not corrent, correct version must be 215"},
        {"model 2 block on model 2.5", gu_block_model::model_2_5, [](gu_block_rows& r) { r.board_version = 0x0215; },
         "Wendmark version 215 not corrent, correct version must be 250"},
        {"format version 2", gu_block_model::model_2, [](gu_block_rows& r) { r.format_version = 2; },
         "EEP block format version 2 not corrent, correct version must be 1"},
        {"SAR row below the first", gu_block_model::model_2,
         [](gu_block_rows& r) { r.sar = {{1000, 100, 0}, {900, 200, 0}}; }, "Sar calibration voltage data not correct"},
        {"PS byte not 1", gu_block_model::model_2, [](gu_block_rows& r) { r.ps_bytes[3] = 2; },
         "PS index[0103] value is not correct:02"},
        {"EDR power level 6", gu_block_model::model_2_5,
         [](gu_block_rows& r) { r.edr_attenuation[4].power_level = 6; }, nullptr},
        {"EDR attenuator code 3", gu_block_model::model_2_5,
         [](gu_block_rows& r) { r.edr_attenuation[0].level_code = 3; }, nullptr},
        {"BLE attenuator code 3", gu_block_model::model_2_5,
         [](gu_block_rows& r) { r.ble_attenuation[2].level_code = 3; }, nullptr},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture per case: a line left by an earlier case cannot satisfy the check for this
        // one.
        zv_test::trace_capture traces;
        gu_block_rows rows = rows_of(c.model);
        c.change(rows);
        bool ok = true;
        const gu_calibration record = parsed(rows, c.model, ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(record.valid);
        if (c.trace) {
            EXPECT_TRUE(traces.contains(c.trace));
        }
    }
}

// The same power level 6 that refuses a model 2.5 block is planted here in a model 2 block. The
// block still parses, which shows that the table is skipped and not merely dropped afterwards.
TEST(gu_calibration, the_model_2_5_tables_are_read_only_for_model_2_5)
{
    gu_block_rows rows = rows_of(gu_block_model::model_2);
    rows.edr_attenuation[4].power_level = 6;   // not read on model 2
    const gu_calibration record = parsed(rows, gu_block_model::model_2);
    EXPECT_TRUE(record.edr_attenuation.empty());
    EXPECT_TRUE(record.ble_rssi_40.empty());

    const gu_calibration record_2_5 = parsed(rows_of(gu_block_model::model_2_5), gu_block_model::model_2_5);
    EXPECT_EQ(record_2_5.edr_attenuation.size(), 16u);
    EXPECT_EQ(record_2_5.ble_attenuation.size(), 3u);
    EXPECT_EQ(record_2_5.ble_rssi_40.size(), 2u);
    EXPECT_EQ(record_2_5.ble_rssi_60.size(), 2u);
}

// The SAR rows are keyed by code: the third row has code 100 again, so two entries remain and code
// 100 holds 1500 mV and 30 ohm in place of 1000 mV and 10 ohm.
TEST(gu_calibration, a_good_block_fills_the_record)
{
    gu_block_rows rows = rows_of(gu_block_model::model_2);
    rows.value_4 = 0xBEEF;
    rows.byte_6 = 6;
    rows.byte_7 = 7;
    rows.sar = {{1000, 100, 10}, {2000, 200, 20}, {1500, 100, 30}};   // an equal code replaces the earlier row
    const byte_vector block = zvsim::board::make_gu_calibration_block(rows);
    gu_calibration record;
    ASSERT_TRUE(parse_calibration_block(record, block, gu_block_model::model_2));
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(record.board_version, 0x0215);
    EXPECT_EQ(record.format_version, 1);
    EXPECT_EQ(record.value_4, 0xBEEF);
    EXPECT_EQ(record.byte_6, 6);
    EXPECT_EQ(record.byte_7, 7);
    EXPECT_EQ(record.gu_key, byte_vector(rows.gu_key.begin(), rows.gu_key.end()));
    // The checksum is the last four bytes of the 1024, high byte first, hence offset 1020.
    EXPECT_EQ(record.checksum, zvbttool::be32(block, 1020));
    ASSERT_EQ(record.sar.size(), 2u);
    EXPECT_EQ(record.sar.at(100).voltage_mv, 1500);
    EXPECT_EQ(record.sar.at(100).resistance_ohm, 30);
    EXPECT_EQ(record.rssi.size(), 9u);
    // The frequency and adapter values come from the default rows, which this test leaves alone; a
    // change to those defaults breaks these lines.
    EXPECT_EQ(record.freq_low_ideal, -40000);
    EXPECT_EQ(record.freq_high_measured, 42000);
    EXPECT_EQ(record.freq_rough_offset, 1500);
    EXPECT_EQ(record.adp_offset_mv(), 120);

    // The block must be exactly 1024 bytes.
    byte_vector longer = block;
    longer.push_back(0);
    EXPECT_FALSE(parse_calibration_block(record, longer, gu_block_model::model_2));
    // The record was valid before this call, so a refused block also takes back an earlier
    // success.
    EXPECT_FALSE(record.valid);
}

// The block stores type 5 before type 4. A lookup that took the type as a position would give
// 0.050 V for type 4 instead of -0.040 V.
TEST(gu_calibration, supply_offsets_by_type)
{
    const gu_calibration record = parsed(rows_of(gu_block_model::model_2), gu_block_model::model_2);
    // Block order: types 1, 2, 3, 5, 4 = 10, -20, 30, 50, -40 mV.
    const std::pair<int, double> cases[] = {{1, 0.010}, {2, -0.020}, {3, 0.030}, {4, -0.040}, {5, 0.050}};
    for (const auto& [type, volts] : cases) {
        double v = 0;
        EXPECT_TRUE(voltage_offset_of(record, type, v)) << type;
        EXPECT_DOUBLE_EQ(v, volts) << type;
    }
    // Starts at 1 so that the 0.0 below proves the failing call wrote to it.
    double v = 1;
    EXPECT_FALSE(voltage_offset_of(record, 6, v));
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(voltage_offset_of(gu_calibration{}, 1, v));
}

// Voltage and resistance are both interpolated between the neighbouring rows, then volts = V + R *
// V / 3000. Code 150 between {1000 mV, 0 ohm} at 100 and {2000 mV, 300 ohm} at 200 gives 1.5 V and
// 150 ohm, so 1.5 + 150 * 1.5 / 3000 = 1.575 V. A code above the last row fails with +99.99, an
// empty table with -99.99.
TEST(gu_calibration, sar_codes_to_volts)
{
    struct sar_case {
        const char* name;
        std::vector<zvsim::board::gu_block_sar_row> table;
        int code;
        bool ok;
        double volts;
    };
    const sar_case cases[] = {
        {"between two rows", {{1000, 100, 0}, {2000, 200, 300}}, 150, true, 1.575},
        {"on a row", {{1000, 100, 0}, {2000, 200, 300}}, 200, true, 2.0 + 300 * 2.0 / 3000},
        {"below the lowest code", {{1000, 5, 0}, {2000, 200, 300}}, 0, true, 0.0},
        {"above every code", {{1000, 100, 0}, {2000, 200, 300}}, 201, false, 99.99},
        {"falling resistance", {{1000, 100, 300}, {2000, 200, 0}}, 150, true, 1.5 + 150 * 1.5 / 3000},
        {"lowest code 0 read at 0", {{500, 0, 30}, {2000, 200, 300}}, 0, true, 0.5 + 30 * 0.5 / 3000},
        {"from the zero row below the first", {{1000, 100, 300}}, 100, true, 1.0 + 300 * 1.0 / 3000},
        {"empty table", {}, 10, false, -99.99},
    };
    for (const sar_case& c : cases) {
        SCOPED_TRACE(c.name);
        gu_block_rows rows = rows_of(gu_block_model::model_2);
        rows.sar = c.table;
        // Parsing must succeed here even with no SAR rows: an empty table is only noticed by the
        // lookup.
        const gu_calibration record = parsed(rows, gu_block_model::model_2);
        double volts = 0;
        EXPECT_EQ(sar_to_voltage(record, c.code, volts), c.ok);
        // The voltage is compared for the failing cases too, because the sign of the marker tells
        // a code above the table from a missing table.
        EXPECT_NEAR(volts, c.volts, 1e-9);
    }
    double volts = 0;
    EXPECT_FALSE(sar_to_voltage(gu_calibration{}, 10, volts));
    EXPECT_EQ(volts, -99.99);
}

TEST(gu_calibration, rssi_from_the_table)
{
    for (const gu_block_model model : {gu_block_model::model_2, gu_block_model::model_2_5}) {
        SCOPED_TRACE(model == gu_block_model::model_2 ? "model 2" : "model 2.5");
        gu_block_rows rows = rows_of(model);
        // The seven rows left at zero share the measured value 0 and so become one entry, which is
        // the top of the table in the last check.
        rows.rssi = {};
        rows.rssi[0] = {-3000, -3200};
        rows.rssi[1] = {-6000, -6100};   // the other seven rows are {0, 0}
        const gu_calibration record = parsed(rows, model);
        double db = 0;
        EXPECT_TRUE(rssi_from_table(record, -4650, db));
        EXPECT_NEAR(db, -45.0, 1e-9);
        // Below the table: model 2 fails, model 2.5 answers -99.99 as a success.
        db = 0;
        EXPECT_EQ(rssi_from_table(record, -6150, db), model == gu_block_model::model_2_5);
        // Since model 2.5 reports success here, its callers have to look at the value as well as
        // at the result.
        EXPECT_EQ(db, -99.99);
        // At or above the highest measured value (0): nothing to interpolate to.
        EXPECT_FALSE(rssi_from_table(record, 0, db));
        EXPECT_EQ(db, -99.99);
    }
}

// Level 4 reads the first table and level 6 the second. The numbers tell them apart: -5100 gives
// -50.0 dB in the first but would give -51.0 in the second, and -7000 gives -70.0 in the second
// but would give -69.0 in the first.
TEST(gu_calibration, ble_rssi_by_attenuator_level)
{
    gu_block_rows rows = rows_of(gu_block_model::model_2_5);
    rows.ble_rssi_40 = {{{-3000, -3100}, {-7000, -7100}}};
    rows.ble_rssi_60 = {{{-5000, -5000}, {-9000, -9000}}};
    const gu_calibration record = parsed(rows, gu_block_model::model_2_5);
    double db = 0;
    EXPECT_TRUE(ble_rssi_from_table(record, 4, -5100, db));
    EXPECT_NEAR(db, -50.0, 1e-9);
    EXPECT_TRUE(ble_rssi_from_table(record, 6, -7000, db));
    EXPECT_NEAR(db, -70.0, 1e-9);
    // Above the upper row it extrapolates; below the lower row it fails.
    EXPECT_TRUE(ble_rssi_from_table(record, 4, -2100, db));
    // The first table's ideal values lie 100 above its measured ones; continued past the upper
    // row, -2100 becomes -2000, or -20.0 dB.
    EXPECT_NEAR(db, -20.0, 1e-9);
    EXPECT_FALSE(ble_rssi_from_table(record, 4, -7200, db));
    EXPECT_EQ(db, -99.99);

    // Both tables need two distinct rows.
    rows.ble_rssi_60 = {{{-5000, -5000}, {-9000, -5000}}};
    zv_test::trace_capture traces;
    // Both rows of the level 6 table now have the measured value -5000 and count as one. The block
    // itself is accepted, yet a lookup at level 4 fails although its own table is unharmed.
    EXPECT_FALSE(ble_rssi_from_table(parsed(rows, gu_block_model::model_2_5), 4, -5100, db));
    EXPECT_TRUE(traces.contains("[ERROR] BLE only has Low / High 2 values"));
}

// The measured points -38000 and 42000 stand for the ideal -40000 and 40000. The reading 2000 is
// midway between the measured points, so its ideal value is 0; a reading on a point gives that
// point's ideal value.
TEST(gu_calibration, ideal_frequency_by_the_two_points)
{
    gu_block_rows rows = rows_of(gu_block_model::model_2);
    rows.frequencies = {-40000, -38000, 40000, 42000, 1500};
    double ideal = 0;
    EXPECT_TRUE(ideal_frequency(parsed(rows, gu_block_model::model_2), 2000, ideal));
    EXPECT_NEAR(ideal, 0.0, 1e-9);
    EXPECT_TRUE(ideal_frequency(parsed(rows, gu_block_model::model_2), -38000, ideal));
    EXPECT_NEAR(ideal, -40000.0, 1e-9);

    // With no distance between the measured points there is no slope to interpolate with. The
    // block still parses, and the lookup has to refuse.
    rows.frequencies = {-40000, 1000, 40000, 1000, 1500};   // equal measured points
    EXPECT_FALSE(ideal_frequency(parsed(rows, gu_block_model::model_2), 1000, ideal));
    EXPECT_EQ(ideal, -99.99);
    EXPECT_FALSE(ideal_frequency(gu_calibration{}, 1000, ideal));
}

TEST(gu_calibration, attenuation_lookups)
{
    gu_block_rows rows = rows_of(gu_block_model::model_2_5);
    rows.edr_attenuation = {};
    rows.edr_attenuation[0] = {3, 1, 1250};
    rows.edr_attenuation[1] = {5, 2, 2000};
    rows.edr_attenuation[2] = {1, 0, 500};   // the other rows are {0, 0, 0}: one row at 0 dB
    rows.ble_attenuation = {{{9, 0, 1500}, {9, 1, 3000}, {9, 2, 4500}}};
    const gu_calibration record = parsed(rows, gu_block_model::model_2_5);

    // The list is sorted by attenuation, not by block order, and has each value once: the thirteen
    // zero rows give a single 0.0.
    EXPECT_EQ(attenuation_list(record, false), (std::vector<double>{0.0, 5.0, 12.5, 20.0}));
    EXPECT_EQ(attenuation_list(record, true), (std::vector<double>{15.0, 30.0, 45.0}));
    // The attenuator code of a row becomes a level: 0, 1 and 2 give 2, 4 and 6. Row {3, 1, 1250}
    // is therefore power level 3, level 4, 12.5 dB.
    EXPECT_EQ(find_attenuation_exact(record, false, 12.5), (gu_attenuation{3, 4, 12.5}));
    EXPECT_EQ(find_attenuation_exact(record, false, 12.0), gu_attenuation{});
    // BLE entries carry -1 as the power level; the 9 in the block's rows does not come through.
    EXPECT_EQ(find_attenuation_exact(record, true, 30.0), (gu_attenuation{-1, 4, 30.0}));
    // Strictly above: asking for 5.0 skips the row at exactly 5.0 dB.
    EXPECT_EQ(find_attenuation_above(record, false, 5.0), (gu_attenuation{3, 4, 12.5}));
    // When nothing lies above, the highest row is returned, so the result can be less than what
    // was asked for.
    EXPECT_EQ(find_attenuation_above(record, false, 25.0), (gu_attenuation{5, 6, 20.0}));
    EXPECT_EQ(find_attenuation_above(record, true, 1.0), (gu_attenuation{-1, 2, 15.0}));

    // A model 2 record has no attenuation tables.
    const gu_calibration model_2 = parsed(rows_of(gu_block_model::model_2), gu_block_model::model_2);
    EXPECT_TRUE(attenuation_list(model_2, false).empty());
    EXPECT_EQ(find_attenuation_exact(model_2, false, 0.0), gu_attenuation{});
    EXPECT_EQ(find_attenuation_above(model_2, true, 0.0), gu_attenuation{});
}

TEST(gu_calibration, a_refused_block_never_leaves_rows_for_the_next_one)
{
    // One record goes through both parses, unlike in the helper, so rows left behind by the
    // refused block would be visible.
    gu_calibration record;
    gu_block_rows bad = rows_of(gu_block_model::model_2_5);
    bad.rssi[0] = {-100, -99};   // a row the good block does not have
    // Level 7 in the last of the sixteen EDR rows gets the block refused.
    bad.edr_attenuation[15].power_level = 7;
    ASSERT_FALSE(parse_calibration_block(record, zvsim::board::make_gu_calibration_block(bad),
                                         gu_block_model::model_2_5));
    ASSERT_TRUE(parse_calibration_block(
        record, zvsim::board::make_gu_calibration_block(rows_of(gu_block_model::model_2_5)),
        gu_block_model::model_2_5));
    EXPECT_EQ(record.rssi.count(-99), 0u);
    // The exact count also catches leftovers other than the planted -99 row.
    EXPECT_EQ(record.rssi.size(), 9u);
}

}  // namespace
