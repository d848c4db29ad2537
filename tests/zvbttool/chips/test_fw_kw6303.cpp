// The embedded-flash firmware line on the virtual DUT: the RF test-mode
// sequence, the trim arithmetic, the calibrations end to end into the SRAM
// image (committed and loaded back), the sub-lines' differences and the
// receive-sensitivity rate.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/dut_on_vdut.h"
#include "support/fixed_version_date.h"
#include "support/host_commands.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/fw_kw6303.h"
#include "zvbttool/platform/message_pump.h"

namespace test_fw_kw6303 {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::fw_jx7203clga176;
using zvbttool::zvbtdev::fw_jx7203mplga176;
using zvbttool::zvbtdev::fw_kw6303_001_type;
using zvbttool::zvbtdev::fw_kw6303_102_type;
using zvbttool::zvbtdev::fw_kw6303_base;
using zvsim::vdut::chip_state;

// A chip model as the device factory makes them: every embedded-flash model
// answers uses_buck_mode with true.
template <class Line>
class model_of : public Line {
public:
    using Line::Line;
    // switch_BUCK_mode asks this before it touches a register. The buck switch test runs the 102
    // line with and without this override.
    bool uses_buck_mode() override { return true; }
};

// Most tests go through this alias; a test that needs the bare line's own answers uses
// zv_test::dut_on_vdut directly.
template <class Line>
using on_vdut = zv_test::dut_on_vdut<model_of<Line>>;

using zv_test::commands;
using zv_test::opcodes;

// These opcodes pick commands out of the sent traffic: opcodes() gives the order across kinds,
// commands() the parameter bytes of one kind.
constexpr std::uint16_t write_rf = 0xFC2E;
constexpr std::uint16_t read_rf = 0xFC2F;
constexpr std::uint16_t write_xmem = 0xFC0A;
constexpr std::uint16_t read_xmem = 0xFC09;

class fw_kw6303_test : public ::testing::Test {
protected:
    zv_test::fixed_version_date fixed{"1.2.3.4", {2024, 7, 15}};
    // The fixture is built before the test body creates its DUT, so earlier messages can be in
    // here. Tests that compare the lines exactly, or look for the absence of errors, clear it
    // first.
    zv_test::trace_capture trace;
};

// ---- RF test mode ------------------------------------------------------------------------------

TEST_F(fw_kw6303_test, rf_test_mode_two_starts_a_carrier)
{
    on_vdut<fw_kw6303_102_type> d(0x07C0A01E);
    // Starts with the top bits set, so that the write of 0x0B shows what is kept: level 3 goes
    // into bits 12 to 14 and 0xF123 becomes 0xB123, with bit 15 and the lower twelve bits
    // unchanged.
    d.with_chip([](chip_state& s) { s.rf_registers[0x0B] = 0xF123; });
    // Drops the traffic of the setup, so that the next take holds the sequence under test alone.
    d.take_sent();
    ASSERT_EQ(d.dut().rf_test(2, 10, 3, 0), 0);
    const auto sent = d.take_sent();
    EXPECT_EQ(opcodes(sent), (std::vector<std::uint16_t>{write_rf, write_xmem, write_xmem, read_rf, write_rf, write_rf,
                                                          write_xmem}));
    // The last entry puts 0x19, which is 25, into register 0x00 for channel 10. The frequency test
    // below finds 45 there for channel 20; both fit twice the channel plus 5.
    EXPECT_EQ(commands(sent, write_rf), (std::vector<byte_vector>{zv_test::hex("00 12 00 00"),
                                                                   zv_test::hex("00 0B B1 23"),
                                                                   zv_test::hex("00 00 00 19")}));
    EXPECT_EQ(commands(sent, write_xmem), (std::vector<byte_vector>{zv_test::hex("B8 3A 01 C0"),
                                                                     zv_test::hex("BC 22 01 8A"),
                                                                     zv_test::hex("B8 E2 01 98")}));

    // A last argument of 1 is refused before the first command, so the chip keeps the state of the
    // previous call.
    EXPECT_EQ(d.dut().rf_test(2, 10, 3, 1), -1);
    EXPECT_TRUE(d.take_sent().empty());

    ASSERT_EQ(d.dut().rf_test(0, 0, 0, 0), 0);
    d.with_chip([](chip_state& s) { EXPECT_EQ(s.rf_test, zv_test::hex("00 00 00")); });

    // The first failing step's status ends the sequence.
    auto f = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, write_xmem);
    // The status the chip will answer with; rf_test hands this same number back as its result, not
    // a general -1.
    f.value = 0x12;
    d.chip().inject(f);
    d.take_sent();
    EXPECT_EQ(d.dut().rf_test(2, 10, 3, 0), 0x12);
    // The first RF write passes and the first XMemory write fails, so the other five of the seven
    // commands are not sent.
    EXPECT_EQ(opcodes(d.take_sent()), (std::vector<std::uint16_t>{write_rf, write_xmem}));
}

// ---- trim arithmetic ---------------------------------------------------------------------------

TEST_F(fw_kw6303_test, set_steps_write_the_parts_arithmetic)
{
    // Each row loads before into reg, runs set and compares the register with after. Taking the
    // base class lets one table hold hooks of different names and arguments.
    struct row {
        const char* name;
        std::uint16_t reg;
        std::uint16_t before;
        std::function<bool(fw_kw6303_base&)> set;
        std::uint16_t after;
    };
    // The values show which bits a step owns. Buck replaces the last digit without cutting its
    // input: 0xABC0 with 0x12 gives 0xABD2, so the digit above changes too. PALDO 5 turns bits 8
    // to 10 from 7 into 5, and RF LDO does the same in bits 0 to 2. The frequency trim cuts 0x25
    // to its lower five bits, 0x05. The PALDO mode sits in bits 11 and 12: 0x1005 is LDO mode and
    // 0x1805 SW mode. LDO18 clears bits 14 and 0.
    const row rows[] = {
        {"buck 0x12 is not cut to four bits", 0x83, 0xABCD, [](fw_kw6303_base& d) { return d.buck_cal_set(true, 0x12); }, 0xABD2},
        {"buck trim is the same body", 0x83, 0xABCD, [](fw_kw6303_base& d) { return d.buck_cal_trim(true, 3); }, 0xABC3},
        {"PALDO 5", 0x86, 0xFFFF, [](fw_kw6303_base& d) { return d.paldo1v5_cal_set(5); }, 0xFDFF},
        {"RF LDO 5", 0x86, 0xFFFF, [](fw_kw6303_base& d) { return d.ldo_cal_set(5); }, 0xFFFD},
        {"ULPCO 2", 0x85, 0x1234, [](fw_kw6303_base& d) { return d.ulpco1v2_cal_set(2); }, 0x1232},
        {"frequency trim 0x25 keeps bits 5 up", 0x14, 0xFFE0, [](fw_kw6303_base& d) { return d.freq_cal_set(0x25); }, 0xFFE5},
        {"PALDO to LDO mode", 0x86, 0x0805, [](fw_kw6303_base& d) { return d.switch_PALDO_LDO_mode(); }, 0x1005},
        {"PALDO to SW mode through LDO", 0x86, 0x0805, [](fw_kw6303_base& d) { return d.switch_PALDO_SW_mode(); }, 0x1805},
        {"LDO18 (buck SW) on 0x82", 0x82, 0xFFFF, [](fw_kw6303_base& d) { return d.switch_LDO18_mode(); }, 0xBFFE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new chip for each row, so no register value is carried over from the row before.
        on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
        d.with_chip([&](chip_state& s) { s.rf_registers[r.reg] = r.before; });
        ASSERT_TRUE(r.set(d.dut()));
        d.with_chip([&](chip_state& s) { EXPECT_EQ(s.rf_registers[r.reg], r.after); });
    }

    on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
    d.with_chip([](chip_state& s) { s.rf_registers[0x86] = 0x0805; });
    d.take_sent();
    // The table above sees just the end value. Here the two writes show the path: 0x0805 goes to
    // 0x1005 first and from there to 0x1805, never straight to SW mode.
    ASSERT_TRUE(d.dut().switch_PALDO_SW_mode());
    EXPECT_EQ(commands(d.take_sent(), write_rf),
              (std::vector<byte_vector>{zv_test::hex("00 86 10 05"), zv_test::hex("00 86 18 05")}));

    // A first argument of false is refused, and the trace names the mode and not the trim value.
    EXPECT_FALSE(d.dut().buck_cal_set(false, 1));
    EXPECT_TRUE(trace.contains("[ERROR] set pwm mode fail"));
}

TEST_F(fw_kw6303_test, buck_switch_asks_the_model_first)
{
    // The line without model_of, so its own uses_buck_mode answers. The switch then returns true
    // and sends nothing.
    zv_test::dut_on_vdut<fw_kw6303_102_type> line_only(0x07C0A01E);
    line_only.take_sent();
    EXPECT_TRUE(line_only.dut().switch_BUCK_mode());
    EXPECT_TRUE(line_only.take_sent().empty());

    on_vdut<fw_kw6303_102_type> model(0x07C0A01E);
    // All ones in 0x84 make a cleared bit visible and all zeros in 0x82 a set one: the switch
    // clears bit 11 of 0x84 and sets bit 0 of 0x82.
    model.with_chip([](chip_state& s) {
        s.rf_registers[0x84] = 0xFFFF;
        s.rf_registers[0x82] = 0x0000;
    });
    ASSERT_TRUE(model.dut().switch_BUCK_mode());
    model.with_chip([](chip_state& s) {
        EXPECT_EQ(s.rf_registers[0x84], 0xF7FF);
        EXPECT_EQ(s.rf_registers[0x82], 0x0001);
    });
}

TEST_F(fw_kw6303_test, ulpco_codes_by_sub_line)
{
    on_vdut<fw_kw6303_102_type> d102(0x07C0A01E);
    // The 9 is there to show that init appends to the caller's vector and does not clear it. A
    // caller who reuses a vector has to empty it, as is done below for the next line.
    std::vector<int> codes{9};
    ASSERT_TRUE(d102.dut().ulpco1v2_cal_init(codes));
    EXPECT_EQ(codes, (std::vector<int>{9, 3, 2, 1, 0, 7}));
    on_vdut<fw_jx7203mplga176> mplga(0x0771A019);
    codes.clear();
    ASSERT_TRUE(mplga.dut().ulpco1v2_cal_init(codes));
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3}));
}

// ---- calibrations end to end -------------------------------------------------------------------

// The PMU register the chip's SRAM image now holds, loaded into a fresh block.
std::uint16_t committed_pmu(zv_test::dut_on_vdut<model_of<fw_kw6303_001_type>>& d, std::uint8_t reg)
{
    // Emptied before the load, so the value returned comes from the chip and cannot be left over
    // from the calibration in the host's buffer.
    EXPECT_TRUE(d.dut().clear_ib_sram_buf());
    EXPECT_TRUE(d.dut().load_ib_sram_from_dut(1000));
    std::uint16_t v = 0;
    // The mask 0xFFFF asks for the whole register. The checks are EXPECT because gtest's ASSERT
    // macros need a void function; after a failure the test goes on with v as it stands.
    EXPECT_TRUE(d.dut().get_pmu_from_ib_sram_buf(reg, 0xFFFF, v));
    return v;
}

TEST_F(fw_kw6303_test, pmu_trims_reach_the_chips_sram_image)
{
    struct row {
        const char* name;
        // Fills the three ints in the order max, min, current.
        std::function<bool(fw_kw6303_base&, int*)> init;
        std::function<bool(fw_kw6303_base&)> set;
        std::function<bool(fw_kw6303_base&)> finish;
        std::uint8_t reg;
        int max;
        int current;
        std::uint16_t stored;
    };
    // Current and stored follow from the start values set in the loop. Buck reads the last digit
    // of 0xABCD, 0xD, and 9 gives 0xABC9. RF LDO and PALDO share 0x1505: 2 in bits 0 to 2 gives
    // 0x1502, 3 in bits 8 to 10 gives 0x1305, and each leaves the other's field alone. The ULPCO
    // init returns a code list and no range, so its lambda fills in the 3 and the 0 itself.
    const row rows[] = {
        {"buck", [](fw_kw6303_base& d, int* r) { return d.buck_cal_init(true, &r[0], &r[1], &r[2]); },
         [](fw_kw6303_base& d) { return d.buck_cal_set(true, 9); }, [](fw_kw6303_base& d) { return d.buck_cal_finish(); },
         0x83, 15, 0xD, 0xABC9},
        {"RF LDO", [](fw_kw6303_base& d, int* r) { return d.rfldo1v2_cal_init(&r[0], &r[1], &r[2]); },
         [](fw_kw6303_base& d) { return d.ldo_cal_set(2); }, [](fw_kw6303_base& d) { return d.rfldo1v2_cal_finish(); },
         0x86, 7, 5, 0x1502},
        {"PALDO", [](fw_kw6303_base& d, int* r) { return d.paldo1v5_cal_init(&r[0], &r[1], &r[2]); },
         [](fw_kw6303_base& d) { return d.paldo1v5_cal_set(3); }, [](fw_kw6303_base& d) { return d.paldo1v5_cal_finish(); },
         0x86, 7, 5, 0x1305},
        {"ULPCO", [](fw_kw6303_base& d, int* r) { std::vector<int> c; r[0] = 3; r[2] = 0; return d.ulpco1v2_cal_init(c); },
         [](fw_kw6303_base& d) { return d.ulpco1v2_cal_set(6); }, [](fw_kw6303_base& d) { return d.ulpco1v2_cal_finish(); },
         0x85, 3, 0, 0x00F6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
        d.with_chip([](chip_state& s) {
            s.rf_registers[0x83] = 0xABCD;
            s.rf_registers[0x86] = 0x1505;
            s.rf_registers[0x85] = 0x00F1;
        });
        // Starts at -1 so that an init that leaves max or current unset fails the comparison.
        int range[3] = {-1, -1, -1};
        ASSERT_TRUE(r.init(d.dut(), range));
        EXPECT_EQ(range[0], r.max);
        EXPECT_EQ(range[2], r.current);
        // The order is fixed: init reads the range, set changes the live register and finish
        // commits what the register then holds to the SRAM image.
        ASSERT_TRUE(r.set(d.dut()));
        ASSERT_TRUE(r.finish(d.dut()));
        EXPECT_EQ(committed_pmu(d, r.reg), r.stored);
    }
}

TEST_F(fw_kw6303_test, buck_finish_leaves_the_paldo_in_ldo_mode)
{
    on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
    d.with_chip([](chip_state& s) {
        s.rf_registers[0x83] = 0x0007;
        // 0x1800 is the PALDO in SW mode; finish has to bring it to 0x1000, LDO mode. No set step
        // runs here, so the buck register is committed with the 7 it started with.
        s.rf_registers[0x86] = 0x1800;
    });
    ASSERT_TRUE(d.dut().buck_cal_finish());
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.rf_registers[0x86], 0x1000);
        EXPECT_EQ(s.xmem[0xB908], 0x10);   // RF function off
    });
    EXPECT_EQ(committed_pmu(d, 0x83), 0x0007);
}

TEST_F(fw_kw6303_test, frequency_calibration_end_to_end)
{
    on_vdut<fw_kw6303_102_type> d(0x07C0A01E);
    d.with_chip([](chip_state& s) {
        s.rf_registers[0x14] = 0x1234;
        s.xmem[0xB908] = 0x41;
    });
    int max = -1, min = -1, current = -1;
    ASSERT_TRUE(d.dut().freq_cal_init(20, &max, &min, &current));
    EXPECT_EQ(max, 31);
    EXPECT_EQ(min, 0);
    // The trim is the lower five bits of 0x1234, which are 0x14; that also explains the maximum of
    // 31.
    EXPECT_EQ(current, 0x14);
    d.with_chip([](chip_state& s) {
        // 0x41 with bits 2 and 3 added is 0x4D. Finish has to put the old 0x41 back, so an init
        // without its finish would leave the chip changed.
        EXPECT_EQ(s.xmem[0xB908], 0x4D);          // bits 2 and 3 set on the 102 line
        EXPECT_EQ(s.rf_registers[0x00], 45);      // carrier on channel 20
        EXPECT_EQ(s.rf_auto_cal, zv_test::hex("08 22 19 F1 05"));
    });
    ASSERT_TRUE(d.dut().freq_cal_set(0x0B));
    ASSERT_TRUE(d.dut().freq_cal_finish());
    d.with_chip([](chip_state& s) { EXPECT_EQ(s.xmem[0xB908], 0x41); });
    ASSERT_TRUE(d.dut().clear_ib_sram_buf());
    ASSERT_TRUE(d.dut().load_ib_sram_from_dut(1000));
    std::uint16_t v = 0;
    ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x14, 0xFFFF, v));
    // 0x1234 without its lower five bits is 0x1220, and the trim 0x0B makes it 0x122B. The upper
    // bits must survive the whole way into the image.
    EXPECT_EQ(v, 0x122B);
}

TEST_F(fw_kw6303_test, golden_unit_calibrations_end_to_end)
{
    on_vdut<fw_jx7203mplga176> d(0x0771A019);
    d.with_chip([](chip_state& s) {
        // The lower five bits, 3, are the current trim. The 0xE0 above them has to come through
        // the calibration unchanged.
        s.rf_registers[0x14] = 0x00E3;
        // The power trim sits in bits 2 to 5, so 0x0004 reads as a current value of 1.
        s.rf_registers[0x36] = 0x0004;
    });
    int max = -1, min = -1, current = -1;
    ASSERT_TRUE(d.dut().freq_cal_gu_init(0, 12, &max, &min, &current));
    EXPECT_EQ(current, 3);
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.le_test, 1);
        EXPECT_EQ(s.le_channel, 12);
        EXPECT_EQ(s.rf_auto_cal, zv_test::hex("3F 4B 19 F1 05"));
    });
    ASSERT_TRUE(d.dut().freq_cal_gu_set(9));
    ASSERT_TRUE(d.dut().freq_cal_gu_finish());

    // Puts the chip back into the BLE test state for the power calibration that follows.
    d.with_chip([](chip_state& s) { s.le_test = 1; });
    ASSERT_TRUE(d.dut().txpower_cal_gu_init(4, 0, 12, &max, &min, &current));
    EXPECT_EQ(max, 15);
    EXPECT_EQ(current, 1);
    ASSERT_TRUE(d.dut().txpower_cal_gu_set(4, 0, 12, 7));
    d.with_chip([](chip_state& s) {
        // 7 moved up by two bits is 0x1C.
        EXPECT_EQ(s.rf_registers[0x36], 0x001C);
        EXPECT_EQ(s.rf_registers[0x0B] >> 12, 4);
        EXPECT_EQ(s.rf_auto_cal, zv_test::hex("08 4B 19 F1 05"));
    });
    // Read before the finish: the set step has already put the value into the host's table, which
    // is indexed by power level and then by register address.
    zvbttool::zvbtdev::tx_power_table table;
    ASSERT_TRUE(d.dut().get_tx_pwr_from_ib_ef_buf(table));
    EXPECT_EQ(table[4][0x36], 0x001C);
    ASSERT_TRUE(d.dut().txpower_cal_gu_finish(4));

    // The frequency trim went in with the first commit and stays in the image.
    ASSERT_TRUE(d.dut().clear_ib_sram_buf());
    ASSERT_TRUE(d.dut().load_ib_sram_from_dut(1000));
    std::uint16_t v = 0;
    ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x14, 0xFFFF, v));
    // 0xE3 with trim 9 is 0xE9. It was committed by the frequency finish, and the later power
    // commit did not overwrite it.
    EXPECT_EQ(v, 0x00E9);
}

TEST_F(fw_kw6303_test, clga_frequency_init_commits_and_reboots_the_sram_image_first)
{
    on_vdut<fw_jx7203clga176> d(0x0771A015);
    int max = 0, min = 0, current = 0;
    ASSERT_TRUE(d.dut().freq_cal_init(0, &max, &min, &current));
    d.with_chip([](chip_state& s) {
        // Exactly one reset, and the chip came up from the SRAM image once. The RF state checked
        // below was therefore set up after that reboot.
        EXPECT_EQ(s.reset_count, 1u);
        EXPECT_EQ(s.images.sram_reboots, 1u);
        EXPECT_EQ(s.rf_auto_cal, zv_test::hex("1F 22"));
        EXPECT_EQ(s.xmem[0xB908], 0x1C);
        EXPECT_EQ(s.rf_registers[0x0B] >> 12, 3);   // level 3
    });
    // The golden-unit steps and the TX power calibration stay the interface's.
    d.take_sent();
    EXPECT_FALSE(d.dut().freq_cal_gu_init(0, 0, &max, &min, &current));
    EXPECT_FALSE(d.dut().txpower_cal_init(1, 0, &max, &min, &current));
    EXPECT_TRUE(d.take_sent().empty());
}

TEST_F(fw_kw6303_test, txpower_init_with_level_6_sets_the_outputs_then_fails_silently)
{
    on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
    d.with_chip([](chip_state& s) { s.rf_registers[0x36] = 0x0028; });
    int max = -1, min = -1, current = -1;
    trace.clear();
    // The outputs are filled although the call fails, so a caller has to go by the result. The
    // current value is bits 2 to 5 of 0x0028, which is 0x0A.
    EXPECT_FALSE(d.dut().txpower_cal_init(6, 5, &max, &min, &current));
    EXPECT_EQ(max, 15);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(current, 0x0A);
    for (const std::string& line : trace.lines())
        EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
}

TEST_F(fw_kw6303_test, txpower_calibration_end_to_end_on_102)
{
    on_vdut<fw_kw6303_102_type> d(0x07C0A01E);
    d.with_chip([](chip_state& s) {
        s.rf_registers[0x36] = 0x0000;
        s.rf_registers[0x0B] = 0x0000;
    });
    int max = 0, min = 0, current = 0;
    ASSERT_TRUE(d.dut().txpower_cal_init(2, 5, &max, &min, &current));
    // 0x1F moved up by two bits is 0x7C; cut to the field it is 0x3C, so the neighbouring bits
    // stay clear. The level 2 shows up as 0x2000 in register 0x0B.
    ASSERT_TRUE(d.dut().txpower_cal_set(2, 0, 5, 0x1F));
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.rf_registers[0x36], 0x003C);   // only bits 2 to 5
        EXPECT_EQ(s.rf_registers[0x0B], 0x2000);
    });
    EXPECT_TRUE(trace.contains("POWER CAL SET: RF Addr 0x36, PL:2, data:3C"));

    // The 102 line stamps MP 1 in the flow record, which must be there.
    EXPECT_FALSE(d.dut().txpower_cal_finish(2, 0x1F));
    EXPECT_TRUE(trace.contains("[ERROR] set_ft_mp_flow_to_ib_ef_buf fail in txpower_cal_finish"));
    // Creates the record with MP 0. The same finish call then succeeds, so a finish that failed
    // for want of the record can be repeated without a new calibration.
    ASSERT_TRUE(d.dut().ef_block().set_ft_mp_flow(0, 7));
    ASSERT_TRUE(d.dut().txpower_cal_finish(2, 0x1F));
    std::uint8_t mp = 0, ft = 0;
    ASSERT_TRUE(d.dut().get_ft_mp_flow_from_ib_ef_buf(mp, ft));
    EXPECT_EQ(mp, 1);
    zvbttool::zvbtdev::tx_power_table table;
    ASSERT_TRUE(d.dut().get_tx_pwr_from_ib_ef_buf(table));
    // Row 2 of the table is the power level and 0x36 the register; the value is the one the chip
    // held after the set.
    EXPECT_EQ(table[2][0x36], 0x003C);
}

TEST_F(fw_kw6303_test, golden_unit_power_finish_copies_ten_or_eleven_baseband_words)
{
    {
        on_vdut<fw_jx7203mplga176> d(0x0771A019);
        d.with_chip([](chip_state& s) { s.le_test = 1; });   // the golden unit's BLE test runs
        d.take_sent();
        ASSERT_TRUE(d.dut().txpower_cal_gu_finish(0));
        // Ten words on this line against eleven on 001; the word at 0xB908 is absent here, as the
        // two lookups below show.
        EXPECT_EQ(commands(d.take_sent(), read_xmem).size(), 10u);
        std::uint32_t w = 0;
        EXPECT_TRUE(d.dut().get_bb_from_ib_sram_buf(0xBBC8, 0xFFFFFFFF, w));
        EXPECT_FALSE(d.dut().get_bb_from_ib_sram_buf(0xB908, 0xFFFFFFFF, w));
        // The trace is shared by both blocks, and the 001 line logs a [DATA] entry. This block
        // therefore has to run first.
        EXPECT_FALSE(trace.contains_text("[DATA]"));
    }
    {
        on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
        d.with_chip([](chip_state& s) {
            // Four different bytes show the order: the lowest address becomes the highest byte, so
            // the word reads 0x12345678.
            s.xmem[0xB908] = 0x12;
            s.xmem[0xB909] = 0x34;
            s.xmem[0xB90A] = 0x56;
            s.xmem[0xB90B] = 0x78;
            s.rf_registers[0x18] = 0x0A0B;
            s.le_test = 1;
        });
        d.take_sent();
        ASSERT_TRUE(d.dut().txpower_cal_gu_finish(0));
        EXPECT_EQ(commands(d.take_sent(), read_xmem).size(), 11u);
        ASSERT_TRUE(d.dut().clear_ib_sram_buf());
        ASSERT_TRUE(d.dut().load_ib_sram_from_dut(1000));
        std::uint32_t w = 0;
        ASSERT_TRUE(d.dut().get_bb_from_ib_sram_buf(0xB908, 0xFFFFFFFF, w));
        EXPECT_EQ(w, 0x12345678u);
        std::uint16_t v = 0;
        ASSERT_TRUE(d.dut().get_rf_from_ib_sram_buf(0x18, 0xFFFF, v));
        EXPECT_EQ(v, 0x0A0B);
        EXPECT_TRUE(trace.contains("[DATA] DUT read Rf BB addr : 0xB908 , data : 0x12345678 , buf=12345678"));
    }
}

TEST_F(fw_kw6303_test, open_loop_power_calibration_is_not_on_these_chips)
{
    on_vdut<fw_kw6303_001_type> d001(0x07C0A01C);
    on_vdut<fw_kw6303_102_type> d102(0x07C0A01E);
    on_vdut<fw_jx7203clga176> clga(0x0771A015);
    on_vdut<fw_jx7203mplga176> mplga(0x0771A019);
    // Reached through base pointers, so one loop covers the four sub-lines.
    for (fw_kw6303_base* d : std::initializer_list<fw_kw6303_base*>{&d001.dut(), &d102.dut(), &clga.dut(), &mplga.dut()}) {
        int max = -1, min = -1, current = -1;
        trace.clear();
        EXPECT_FALSE(d->open_loop_txpower_cal_gu_init(0, 0, 0, &max, &min, &current));
        // Starting from -1 shows that the failing init still writes its outputs.
        EXPECT_EQ(max, 12);
        EXPECT_EQ(min, 0);
        EXPECT_EQ(current, 0);
        EXPECT_FALSE(d->open_loop_txpower_cal_gu_set(0, 0, 0, 0));
        EXPECT_FALSE(d->open_loop_txpower_cal_gu_finish(0));
        // One message for each of the three calls. The clear at the top of the turn keeps the
        // count from growing with each DUT.
        EXPECT_EQ(trace.lines(), std::vector<std::string>(3, "[ERROR] Program didn't create"));
    }
}

TEST_F(fw_kw6303_test, rf_auto_calibration_waits_on_the_tick)
{
    // A frozen tick that the thread's message pump moves on: the wait of one
    // second ends after 20 turns of the pump.
    zv_test::tick_control ticks;
    int turns = 0;
    zvbttool::platform::scoped_message_pump pump([&] {
        ++turns;
        // 20 turns of 50 make the 1000 ms of the wait. The tick stands still otherwise, so without
        // this step the wait could not end.
        ticks.advance(50);
        return zvbttool::platform::pump_result::pump_result_idle;
    });
    on_vdut<fw_kw6303_001_type> d(0x07C0A01C);
    ASSERT_TRUE(d.dut().rf_auto_cal_set(0));
    // A lower bound, since any further wait would add turns of its own.
    EXPECT_GE(turns, 20);
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.rf_registers[0x16], 5);
        EXPECT_EQ(s.rf_auto_cal, zv_test::hex("30 22 19 F1 05"));
    });
}

// ---- BLE receive sensitivity ---------------------------------------------------------------------

TEST_F(fw_kw6303_test, receive_sensitivity_rate_with_wrapped_counters)
{
    on_vdut<fw_kw6303_102_type> d(0x07C0A01E);
    int total = -1, failed = -1;
    d.with_chip([](chip_state& s) {
        // Two 16-bit counters, high byte first: 0xFFFA is 65530 packets in total and 0x000A is 10
        // failed.
        const byte_vector counters = zv_test::hex("FF FA 00 0A");
        std::copy(counters.begin(), counters.end(), s.xmem.begin() + 0xB890);
    });
    ASSERT_TRUE(d.dut().Rx_Sens_Gu_Init(0, 7, &total, &failed));
    EXPECT_EQ(total, 65530);
    EXPECT_EQ(failed, 10);
    d.with_chip([](chip_state& s) {
        EXPECT_EQ(s.le_test, 2);
        // The total has passed its end and reads 20, below the 65530 at the start; the failed
        // counter has gone from 10 to 12.
        const byte_vector counters = zv_test::hex("00 14 00 0C");
        std::copy(counters.begin(), counters.end(), s.xmem.begin() + 0xB890);
    });
    double per = 0;
    // The wrapped total counts as 65535 - 65530 + 20 = 25 and the failed packets as 12 - 10 = 2,
    // which leaves 23 good ones. Of 1000 sent, 977 are missing, so the rate is 97.7 percent.
    ASSERT_TRUE(d.dut().Rx_Sens_Gu_Calculate(1000, 65530, 10, &per));
    EXPECT_NEAR(per, 97.7, 1e-9);
    EXPECT_TRUE(trace.contains("Total Packet Over MAX Counter"));
    EXPECT_TRUE(trace.contains("TotalPkt: 25 - FailPkt: 2"));

    // Nothing sent: no rate, the output stays at 99.9.
    per = 0;
    EXPECT_FALSE(d.dut().Rx_Sens_Gu_Calculate(0, 0, 0, &per));
    EXPECT_EQ(per, 99.9);
}

}  // namespace
