// The PMU register trims on a virtual DUT whose PMU registers the site
// fixture turns into board readings (pmu_spi_rig.h): the primitive step of
// each mode, the mode trim from either side, the straddle trim's choices and
// failures, and where the results are stored.

#include <gtest/gtest.h>

#include "benchrun/items/calibration/pmu_register_trims.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
using zv_test::pmu_rails::add_buck_rails;
using zv_test::pmu_rails::add_ldo_rails;

namespace test_pmu_register_trims {

// ROM ids: 0x8017 on lists A and B, 0xA016 on list B only, 0x8011 on neither
// (inside the sensor range, version 0x0102 by default: no sensor command).
constexpr std::uint32_t both_lists_key = 0x01008017;
constexpr std::uint32_t list_b_key = 0x0681A016;
constexpr std::uint32_t plain_key = 0x01008011;

// The tests reach the virtual DUT through the base class: make() readies one for a key, set_pmu()
// and pmu() touch its registers directly, and take(opcode) hands over the packets sent with one
// command, so that the tests can count traffic.
class PmuRegisterTrims : public zv_test::pmu_spi_test {
protected:
    // Runs one ADJ and returns its status: 0 for a plain move, 1 at the field's upper end, 2 at
    // its lower end, or a named code when a read or write fails. The ends are those of the code,
    // not of the voltage, so LDO_3V3 asked for more voltage at code 0 answers 2.
    int adj(int mode, int step, std::uint8_t& value, std::uint16_t& eep)
    {
        return br::pmu_trim(ctx(), br::pmu_op_adj, mode, step, value, eep);
    }
};

struct adj_row {
    const char* name;
    std::uint32_t key;
    int mode;
    std::uint8_t reg;
    // The whole register before and after, so that a row also shows the bits outside the field
    // surviving: 0x1104 becomes 0x1204 with its low byte 0x04 kept.
    std::uint16_t before;
    int step;
    std::uint16_t after;
    int status;
    std::uint8_t value;
    // The value meant for the EEPROM, which need not equal the code: the narrow LDO_1V8 field
    // gives the register's high byte 0x12, and LDO_3V3 sets bit 7 above its code, so code 2
    // becomes 0xA0.
    std::uint16_t eep;
};

TEST_F(PmuRegisterTrims, AdjustStepsClampsAndEepromValuesByModeAndList)
{
    // A positive step lowers the code in LDO_3V3 and the buck modes, whose voltage falls as the
    // code rises. On list B the LDO_1V8 field starts at bit 7: 0x0084 holds code 1, and one step
    // adds 0x80 to reach 0x0104, code 2. Step 0 is not neutral for PMU_1V8 at field 0, which is
    // lifted to 1 and answered with 2.
    const adj_row rows[] = {
        {"LDO_1V8 narrow field", plain_key, br::pmu_ldo_1v8, 0x03, 0x1104, 1, 0x1204, 0, 2, 0x12},
        {"LDO_1V8 list B: wide field, whole register", list_b_key, br::pmu_ldo_1v8, 0x03, 0x0084, 1, 0x0104, 0, 2,
         0x0104},
        {"PMU_1V8 field 0, step 0", plain_key, br::pmu_pmu_1v8, 0x0C, 0x4000, 0, 0x4001, 2, 1, 0x01},
        {"PMU_1V8 at the top", plain_key, br::pmu_pmu_1v8, 0x0C, 0x0003, 1, 0x0003, 1, 3, 0x03},
        {"BOOST_2V8 down", plain_key, br::pmu_boost_2v8, 0x0B, 0x1205, -1, 0x1204, 0, 4, 0x04},
        {"LDO_3V3 reversed", plain_key, br::pmu_ldo_3v3, 0x07, 0x3000, 1, 0x2000, 0, 2, 0xA0},
        {"LDO_3V3 clamped at 0", plain_key, br::pmu_ldo_3v3, 0x07, 0x0000, 1, 0x0000, 2, 0, 0x80},
        {"BUCK_PWM list A", both_lists_key, br::pmu_buck_pwm, 0x01, 0x0008, 1, 0x0007, 0, 7, 0x07},
        {"BUCK_PWM list A at 15", both_lists_key, br::pmu_buck_pwm, 0x01, 0x000F, -1, 0x000F, 1, 15, 0x0F},
        {"BUCK_PWM outside list A", plain_key, br::pmu_buck_pwm, 0x01, 0x00F8, -1, 0x00F9, 0, 1, 0xF9},
        {"BUCK_PFM list A: upper nibble", both_lists_key, br::pmu_buck_pfm, 0x01, 0x5003, -1, 0x6003, 0, 6, 0x60},
        {"BUCK_PFM outside list A: the PWM field", plain_key, br::pmu_buck_pfm, 0x01, 0x1202, 1, 0x1201, 0, 1, 0x01},
    };
    for (const adj_row& row : rows) {
        SCOPED_TRACE(row.name);
        make(row.key);
        set_pmu(row.reg, row.before);
        // Both outputs start from marks that no row expects, so a clamped step that left them
        // unset would fail the comparison.
        std::uint8_t value = 0xEE;
        std::uint16_t eep = 0xEEEE;
        EXPECT_EQ(adj(row.mode, row.step, value, eep), row.status);
        EXPECT_EQ(pmu(row.reg), row.after);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(eep, row.eep);
    }
}

TEST_F(PmuRegisterTrims, AdjustWriteNotKeptAndFailedReadHaveTheirOwnStatus)
{
    make(plain_key);
    set_pmu(0x0B, 0x0002);
    // The chip accepts writes to register 0x0B but does not hold them, so only a read-back after
    // the write can tell that code 3 did not arrive.
    with_chip([](zvsim::vdut::chip_state& s) { s.pmu.unkept.insert(0x0B); });
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    EXPECT_EQ(adj(br::pmu_boost_2v8, 1, value, eep), br::pmu_write_not_kept);

    // A read answered with status 1 must not look like a clamp.
    make(plain_key);
    zvsim::vdut::fault refused;
    refused.kind = zvsim::vdut::fault_kind::fault_kind_status;
    refused.opcode = 0xFC56;
    refused.value = 0x01;
    device->hci().inject(refused);
    EXPECT_EQ(adj(br::pmu_boost_2v8, 1, value, eep), br::pmu_read_failed);
}

TEST_F(PmuRegisterTrims, ModeTrimFailedReadEndsTheTrimWithoutStoring)
{
    make(plain_key);
    add_ldo_rails(*physics);
    zvsim::vdut::fault refused;
    refused.kind = zvsim::vdut::fault_kind::fault_kind_status;
    refused.opcode = 0xFC56;
    // Status 2 is also the number of the lower clamp, and a clamp in the middle of a trim is
    // stored and passes. Taken for a clamp, this failed read would therefore end in a stored value
    // and a success.
    refused.value = 0x02;
    refused.skip = 3;   // START, ADJ 0 and its read-back pass; the first step's read fails
    device->hci().inject(refused);
    br::pmu_trim_result result;
    EXPECT_FALSE(br::pmu_trim_mode(ctx(), br::pmu_boost_2v8, 2750, 2900, true, result));
    EXPECT_EQ(ctx().last_error.code, br::pmu_read_failed);
    EXPECT_TRUE(take(0xFC2A).empty() && take(0xFC2B).empty());
    // 0xFF is what the cell holds when nothing has been written to it.
    EXPECT_EQ(eeprom(0x02CE), 0xFF);
}

struct mode_row {
    const char* name;
    std::uint32_t key;
    int mode;
    std::uint8_t reg;
    std::uint16_t before;
    // Target and upper are in millivolts, whereas the expected voltage of the row is in volts.
    int target;
    int upper;
    // Chooses the side to end on: set, the trim keeps the code at or above the target; clear, the
    // neighbouring code below it.
    bool target_upper;
    bool ok;
    std::uint16_t after;
    double voltage;
    std::uint16_t eeprom_address;   // 0: nothing stored
    std::uint8_t stored;
};

TEST_F(PmuRegisterTrims, ModeTrimEndsOnTheRightSideOfTheTarget)
{
    // The boost rail rises 40 mV a code from 2.6005 V. Around a 2750 mV target, code 3 reads
    // 2.7205 V and code 4 reads 2.7605 V, so the flag alone decides between them. Code 7 is the
    // last one: its 2.8805 V misses the 3000 mV target and still counts as success.
    const mode_row rows[] = {
        // 3.4505 V - 50 mV a code: down until 3.2505 V < 3.30 V, one step back, the reading before.
        {"from above, target upper", plain_key, br::pmu_ldo_3v3, 0x07, 0x0000, 3300, 3500, true, true, 0x3000, 3.3005,
         0x02D6, 0xB0},
        {"from below, target upper", plain_key, br::pmu_boost_2v8, 0x0B, 0x0000, 2750, 2900, true, true, 0x0004,
         2.7605, 0x02CE, 0x04},
        {"from below, target upper clear", plain_key, br::pmu_boost_2v8, 0x0B, 0x0000, 2750, 2900, false, true,
         0x0003, 2.7205, 0x02CE, 0x03},
        {"clamped mid-trim: stored, success", plain_key, br::pmu_boost_2v8, 0x0B, 0x0000, 3000, 3100, true, true,
         0x0007, 2.8805, 0x02CE, 0x07},
        {"out of range at the start: nothing stored", plain_key, br::pmu_pmu_1v8, 0x0C, 0x0000, 1900, 2000, false,
         true, 0x0001, 1.7505, 0, 0},
        {"0xA016 inside (target, upper): kept", list_b_key, br::pmu_ldo_1v8, 0x03, 0x0100, 1700, 1800, true, true,
         0x0100, 1.7605, 0x02D0, 0x01},
    };
    for (const mode_row& row : rows) {
        SCOPED_TRACE(row.name);
        make(row.key);
        // The rails need the same list answer as the trim, because the LDO_1V8 code sits in a
        // different field on list B and a board decoding the other field would give voltages for
        // the wrong code.
        add_ldo_rails(*physics, zvbttool::benchrun::pmu_list_b(row.key & 0xFFFF));
        set_pmu(row.reg, row.before);
        br::pmu_trim_result result;
        // A true return does not mean that a value was stored. For PMU_1V8 at field 0 the opening
        // ADJ 0 already answers 2, and the trim ends there with code 1 in the register and no
        // EEPROM write.
        EXPECT_EQ(br::pmu_trim_mode(ctx(), row.mode, row.target, row.upper, row.target_upper, result), row.ok);
        EXPECT_EQ(pmu(row.reg), row.after);
        EXPECT_NEAR(result.voltage, row.voltage, 1e-9);
        if (row.eeprom_address != 0)
            EXPECT_EQ(eeprom(row.eeprom_address), row.stored);
        else
            EXPECT_TRUE(take(0xFC2A).empty() && take(0xFC2B).empty());
    }
}

TEST_F(PmuRegisterTrims, ModeTrimStartFinishAndTheLdoResult)
{
    make(plain_key);
    add_buck_rails(*physics, false);
    add_ldo_rails(*physics);
    // Only bit 2 is set beforehand, so clearing it must show up as a write of 0x0000 to register
    // 3.
    set_pmu(0x03, 0x0004);
    br::pmu_trim_result result;
    ASSERT_TRUE(br::pmu_trim_mode(ctx(), br::pmu_buck_pwm, 1800, 1900, true, result));
    // START: register 5 <- 7, register 3 bit 2 cleared, receiver on, 200 ms; FINISH: receiver off, 5 <- 4.
    const auto writes = take(0xFC55);
    // Guards the indexed accesses and back() below. Each write carries the register number, then
    // the high and the low byte.
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], (zvbttool::byte_vector{0x05, 0x00, 0x07}));
    EXPECT_EQ(writes[1], (zvbttool::byte_vector{0x03, 0x00, 0x00}));
    EXPECT_EQ(writes.back(), (zvbttool::byte_vector{0x05, 0x00, 0x04}));
    const auto tests = take(0xFC24);
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0][0], 3);
    EXPECT_EQ(tests[1][0], 0);
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{200}));
    // Only the LDO_1V8 mode leaves its voltage in the context. The straddle trim takes its
    // reference from there and fails with 53 when there is none, so the LDO trim has to run before
    // it.
    EXPECT_FALSE(ctx().ldo1v8_result.valid);

    ASSERT_TRUE(br::pmu_trim_mode(ctx(), br::pmu_ldo_1v8, 1800, 1900, true, result));
    EXPECT_TRUE(ctx().ldo1v8_result.valid);
    EXPECT_NEAR(ctx().ldo1v8_result.voltage, 1.8205, 1e-9);
}

TEST_F(PmuRegisterTrims, SensorShutdownByVersion)
{
    // The two versions stand on either side of the limit: 0x0313 is sent the sensor command once,
    // 0x0312 not at all. The ROM id is the same in both passes, so the version alone makes the
    // difference.
    for (const std::uint16_t version : {std::uint16_t{0x0312}, std::uint16_t{0x0313}}) {
        SCOPED_TRACE(version);
        make(plain_key);
        add_ldo_rails(*physics);
        set_version(version);
        br::pmu_trim_result result;
        EXPECT_TRUE(br::pmu_trim_mode(ctx(), br::pmu_boost_2v8, 2750, 2900, true, result));
        EXPECT_EQ(take(0xFC57).size(), version == 0x0313 ? 1u : 0u);
    }
    make(plain_key);
    add_ldo_rails(*physics);
    set_version(0x0313);
    zvsim::vdut::fault refused;
    refused.kind = zvsim::vdut::fault_kind::fault_kind_status;
    refused.opcode = 0xFC57;
    refused.value = 0x0C;
    device->hci().inject(refused);
    br::pmu_trim_result result;
    EXPECT_FALSE(br::pmu_trim_mode(ctx(), br::pmu_boost_2v8, 2750, 2900, true, result));
    // The sensor command goes out before START touches a register, so its refusal leaves the PMU
    // as it was.
    EXPECT_TRUE(take(0xFC55).empty());
}

TEST_F(PmuRegisterTrims, EepromStoreByModeAndList)
{
    make(list_b_key);
    // On list B the LDO_1V8 value is a whole register and takes two cells, high byte first.
    EXPECT_EQ(br::pmuWrieep_hid(ctx(), br::pmu_ldo_1v8, 0x0384), 0);
    EXPECT_EQ(eeprom(0x02D0), 0x03);
    EXPECT_EQ(eeprom(0x02D1), 0x84);

    // Outside list A the store writes a pair: the low byte of the argument goes to 0x00FB, and the
    // high byte of register 1, read from the chip, goes to 0x00FA.
    make(plain_key);
    set_pmu(0x01, 0x5A03);
    EXPECT_EQ(br::pmuWrieep_hid(ctx(), br::pmu_buck_pfm, 0x0003), 0);
    EXPECT_EQ(eeprom(0x00FB), 0x03);
    EXPECT_EQ(eeprom(0x00FA), 0x5A);

    // On list A the same register contents lead to one write only; 0x00FA stays at 0xFF.
    make(both_lists_key);
    set_pmu(0x01, 0x5A03);
    EXPECT_EQ(br::pmuWrieep_hid(ctx(), br::pmu_buck_pfm, 0x005A), 0);
    EXPECT_EQ(eeprom(0x00FB), 0x5A);
    EXPECT_EQ(eeprom(0x00FA), 0xFF);
}

TEST_F(PmuRegisterTrims, UndefinedEepromItemsFailBeforeAnyTraffic)
{
    auto items = zv_test::pmu_item_map();
    items.erase(6012);
    items.erase(6006);
    make(plain_key, items);
    EXPECT_EQ(br::pmuWrieep_hid(ctx(), br::pmu_boost_2v8, 4), 3);
    EXPECT_EQ(ctx().last_error.code, 3);
    EXPECT_EQ(ctx().last_error.category, 10);

    // The merge list reads item 6006's address less one: none, or address 0, fails without a read.
    for (const zvbttool::zvbtdev::item_location at : {zvbttool::zvbtdev::item_location{},
                                                      zvbttool::zvbtdev::item_location{0, 1}}) {
        // Address 0 less one would wrap below the start of the EEPROM, so it has to be refused
        // just like a missing item.
        auto merged = zv_test::pmu_item_map();
        merged[6006] = at;
        make(both_lists_key, merged);
        std::uint8_t value = 0;
        std::uint16_t eep = 0;
        EXPECT_NE(br::pmu_trim(ctx(), br::pmu_op_start, br::pmu_pmu_1v8, 0, value, eep), 0);
        EXPECT_TRUE(take(0xFC29).empty());
        EXPECT_EQ(pmu(0x0C), 0);
    }
    // With the item defined, the cell below its address supplies the high byte and its own cell
    // the low byte: 0x12 and 0x02 become 0x1202 in register 0x0C.
    make(both_lists_key);
    with_chip([](zvsim::vdut::chip_state& s) {
        s.eeprom[0x02CA] = 0x12;
        s.eeprom[0x02CB] = 0x02;
    });
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    EXPECT_EQ(br::pmu_trim(ctx(), br::pmu_op_start, br::pmu_pmu_1v8, 0, value, eep), 0);
    EXPECT_EQ(pmu(0x0C), 0x1202);
}

TEST_F(PmuRegisterTrims, TheRomIdOfTheDutInHandServesEveryCall)
{
    make(both_lists_key);
    set_pmu(0x01, 0x0008);
    std::uint8_t value = 0;
    std::uint16_t eep = 0;
    EXPECT_EQ(adj(br::pmu_buck_pwm, 1, value, eep), 0);
    EXPECT_EQ(pmu(0x01), 0x0007);
    // Another product afterwards: its own (narrow) field.
    make(plain_key);
    // The same register contents as before tell the two layouts apart: bit 3 lies outside the
    // narrow field, so the code is 0 here, while a list A id kept from the previous DUT would give
    // 8.
    set_pmu(0x01, 0x0008);
    EXPECT_EQ(adj(br::pmu_buck_pwm, 0, value, eep), 0);
    EXPECT_EQ(value, 0);
    // ROM id 0: no traffic, 30.
    make(0x01000000);
    EXPECT_EQ(adj(br::pmu_buck_pwm, 0, value, eep), br::pmu_no_rom_id);
    EXPECT_TRUE(take(0xFC56).empty());
}

// ---- the straddle trim ---------------------------------------------------------------------

struct straddle_row {
    const char* name;
    double ldo;            // the LDO 1.8 V result; 0: none
    double pwm_v0;         // the buck's PWM law from code 0 down
    double step;
    unsigned algorithm;
    bool ok;
    int code;
    double pwm_s;          // chosen PWM point
    double pfm_reference;
};

TEST_F(PmuRegisterTrims, StraddleTrimChoosesByLimitsAndFailsWithItsCodes)
{
    // The reference is the LDO result in whole millivolts, 1800 for 1.8005 V. The high point may
    // lie up to 30 mV above it and the low point up to 40 mV below. Algorithm 1 adds 50 mV to the
    // chosen PWM point for the PFM reference, so 1810 gives 1860; algorithm 2 takes 1810 itself.
    const straddle_row rows[] = {
        // 1.9005, 1.8705, 1.8405, 1.8105, 1.7805: H 1810, L 1780, both in their limits, H nearer.
        {"both in limits: nearer", 1.8005, 1.9005, 0.030, 1, true, 0, 1.8105, 1.860},
        // H = ref + 30 (in), L = ref - 41 (out): the high point.
        {"high 30 above, low 41 below", 1.8005, 1.9015, 0.071, 1, true, 0, 1.8305, 1.880},
        // H = ref + 31 (out), L = ref - 35 (in): the low point though H is nearer.
        {"only the low point in its limit", 1.8005, 1.8975, 0.066, 1, true, 0, 1.7655, 1.815},
        // LDO 1871 mV: always the low point.
        {"LDO above 1870 mV", 1.8715, 1.8805, 0.030, 1, true, 0, 1.8505, 1.900},
        {"both beyond their limits", 1.8005, 1.9035, 0.072, 1, false, 51, -1.0, -1.0},
        {"reference not between: clamped above", 1.8005, 2.2005, 0.010, 1, false, 52, -1.0, -1.0},
        {"a point below 1700 mV", 1.6505, 1.7005, 0.030, 1, false, 55, -1.0, -1.0},
        {"no LDO result", 0.0, 1.9005, 0.030, 1, false, 53, -1.0, -1.0},
        {"algorithm 2: PFM reference is the S voltage", 1.8005, 1.9005, 0.030, 2, true, 0, 1.8105, 1.810},
    };
    for (const straddle_row& row : rows) {
        SCOPED_TRACE(row.name);
        make(plain_key);
        // The second law starts 50 mV above the first, matching the offset passed to the trim, so
        // a PFM code near the raised reference exists.
        add_buck_rails(*physics, false, row.pwm_v0, row.pwm_v0 + 0.05, row.step, 0.0);
        if (row.ldo > 0.0)
            ctx().ldo1v8_result = {true, row.ldo};
        br::straddle_result result;
        EXPECT_EQ(br::buck_straddle_trim(ctx(), row.algorithm, 0, 50, 30, 40, result), row.ok);
        EXPECT_EQ(ctx().last_error.code, row.code);
        // A failing row carries -1.0 in its voltages as a filler, which must not be compared.
        if (!row.ok)
            continue;
        EXPECT_NEAR(result.pwm.s, row.pwm_s, 1e-9);
        EXPECT_NEAR(result.pfm.reference, row.pfm_reference, 1e-9);
        EXPECT_EQ(eeprom(0x02D4), result.pwm.eep);
        EXPECT_EQ(eeprom(0x00FB), result.pfm.eep);
    }
}

TEST_F(PmuRegisterTrims, StraddleTrimLowAboveHighIsCode50)
{
    make(plain_key);
    add_buck_rails(*physics, false, 1.9005, 1.9505, 0.030, 0.0);
    ctx().ldo1v8_result = {true, 1.8005};
    // Starting at 5 leaves only codes 6 and 7 below it, so the field ends just as the three
    // scripted readings run out. The last pair is then 1.85 V for the high point and 1.88 V for
    // the low one; both are above the 1.80 V reference too, yet the inverted order is what gets
    // reported.
    set_pmu(0x01, 0x0005);
    // Down from code 5: 1.90 first, then 1.85 and 1.88 before the field's end.
    physics->script_readings(1, {1.90, 1.85, 1.88});
    br::straddle_result result;
    EXPECT_FALSE(br::buck_straddle_trim(ctx(), 1, 0, 50, 30, 40, result));
    EXPECT_EQ(ctx().last_error.code, 50);
}

}  // namespace
