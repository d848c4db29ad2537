// RF calibration hooks of the audio lines against the virtual DUT: every
// hook's register, EEPROM and test-mode sequence, its outputs and results.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw_line_fixture.h"
#include "support/vdut_link.h"

namespace test_fw_line_rf_cal {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::fw_kw6301_002_type;
using zvbttool::zvbtdev::fw_kw6301_203_type;
using zvbttool::zvbtdev::item_location;
using zv_test::fw_line_test;
using zv_test::hook_case;
using steps = std::vector<std::string>;
using zv_test::operator+;

// The test-mode steps print this address as a12345678, so a change here must be repeated in those
// expected strings.
constexpr std::uint32_t gu = 0x12345678;

// The RF record area update with one record, on an empty area.
steps store(const std::string& record)
{
    // A record is three bytes: the register number, then its 16-bit value with the high byte
    // first, so 0x1245 in register 0x0014 becomes 141245. The area is read before it is written,
    // and an FF follows the last record.
    return {"e? 0200+84", "e 0200=" + record + "FF"};
}

// The hooks under test come in two forms. The instrument form starts and stops an RF test
// (rftest), while the golden-unit form puts the DUT into test mode against the address gu. In
// both, init reports the highest, lowest and current setting, set changes it and finish stores the
// result in EEPROM. The tables compare the whole command sequence, so moving a reset, a wait or a
// read breaks a row even when the final values agree.
class rf_cal : public fw_line_test {};

TEST_F(rf_cal, crystal_trim_and_gain_peaking)
{
    // Register 1 and XMemory A4E5 are not prepared in this test and read as zero, which is why the
    // writes are 2000, 3000 and 00. On a buck model these steps sit between the reset and the
    // first RF read.
    const steps buck_steps = {"pmu? 01", "pmu 01=2000", "wait 2", "pmu 01=3000", "x? A4E5+1", "x A4E5=00"};
    // Channels appear in hexadecimal, so 39 is 27 and 90 is 5A; 2441 MHz gives 39 because channel
    // 0 lies at 2402 MHz. The crystal trim is bits 0 to 4 of register 0x0014: 0x25 is cut to 5 and
    // turns 1240 into 1245. Gain peaking is a field from bit 6 of register 0x0020: 8 becomes 0200
    // and replaces the 7 in 01C0. Its finish puts the new value into the stored record, 9 giving
    // 0240, without writing the RF register.
    run_cases<fw_kw6301_002_type>({
        {"thermal_value", false, [](fw_line_test& t) { t.set_rf(0x0011, 0xA123); },
         [](dutbase_type& d, int* out) {
             std::uint16_t v = 0;
             const bool ok = d.thermal_value(&v);
             // The hook reports through a 16-bit value; only the top digit of A123 comes back, as
             // 0xA.
             out[0] = v;
             return ok;
         },
         {"rf? 0011"}, true, {0xA}, {}},
        {"freq_cal_init", false, [](fw_line_test& t) { t.set_rf(0x0014, 0x1245); },
         [](dutbase_type& d, int* out) { return d.freq_cal_init(39, &out[0], &out[1], &out[2]); },
         {"reset", "rf? 0014", "rftest 02 27 03"}, true, {31, 0, 5}, {}},
        {"freq_cal_init on a buck model", true, [](fw_line_test& t) { t.set_rf(0x0014, 0x1245); },
         [](dutbase_type& d, int* out) { return d.freq_cal_init(39, &out[0], &out[1], &out[2]); },
         steps{"reset"} + buck_steps + steps{"rf? 0014", "rftest 02 27 03"}, true, {31, 0, 5}, {}},
        {"freq_cal_init RF test refused: outputs already set", false,
         [](fw_line_test& t) { t.refuse(0xFC24); },
         [](dutbase_type& d, int* out) { return d.freq_cal_init(39, &out[0], &out[1], &out[2]); },
         {"reset", "rf? 0014", "rftest 02 27 03"}, false, {31, 0, 0}, {}},
        {"freq_cal_set 0x25 on 0x1240", false, [](fw_line_test& t) { t.set_rf(0x0014, 0x1240); },
         [](dutbase_type& d, int*) { return d.freq_cal_set(0x25); }, {"rf? 0014", "rf 0014=1245"}, true, {}, {}},
        {"freq_cal_gu_set is freq_cal_set", false, [](fw_line_test& t) { t.set_rf(0x0014, 0xFFFF); },
         [](dutbase_type& d, int*) { return d.freq_cal_gu_set(3); }, {"rf? 0014", "rf 0014=FFE3"}, true, {}, {}},
        {"freq_cal_finish", false, [](fw_line_test& t) { t.set_rf(0x0014, 0x1245); },
         [](dutbase_type& d, int*) { return d.freq_cal_finish(); },
         steps{"rftest 00 00 00", "rf? 0014"} + store("141245"), true, {}, {}},
        {"freq_cal_gu_init", false, [](fw_line_test& t) { t.set_rf(0x0014, 0x0010); },
         [](dutbase_type& d, int* out) { return d.freq_cal_gu_init(gu, 39, &out[0], &out[1], &out[2]); },
         {"reset", "rf? 0014", "test m04 c27 c27 o03 t24 a12345678"}, true, {31, 0, 16}, {}},
        {"freq_cal_gu_init takes any channel", false, nullptr,
         [](dutbase_type& d, int* out) { return d.freq_cal_gu_init(gu, 90, &out[0], &out[1], &out[2]); },
         {"reset", "rf? 0014", "test m04 c5A c5A o03 t24 a12345678"}, true, {31, 0, 0}, {}},
        {"freq_cal_gu_finish", false, [](fw_line_test& t) { t.set_rf(0x0014, 0x0010); },
         [](dutbase_type& d, int*) { return d.freq_cal_gu_finish(); },
         steps{"rf? 0014"} + store("140010") + steps{"reset"}, true, {}, {}},
        {"gain_peaking_cal_init 2441 MHz is channel 39", false, nullptr,
         [](dutbase_type& d, int*) { return d.gain_peaking_cal_init(2441); }, {"reset", "rftest 02 27 03"}, true, {},
         {}},
        {"gain_peaking_cal_set 9 refused without traffic", false, nullptr,
         [](dutbase_type& d, int*) { return d.gain_peaking_cal_set(9); }, {}, false, {},
         {"[ERROR] Gain peaking trim value > Max:8"}},
        {"gain_peaking_cal_set 8 on 0x01C0", false, [](fw_line_test& t) { t.set_rf(0x0020, 0x01C0); },
         [](dutbase_type& d, int*) { return d.gain_peaking_cal_set(8); }, {"rf? 0020", "rf 0020=0200"}, true, {}, {}},
        {"gain_peaking_cal_finish does not check its value", false, [](fw_line_test& t) { t.set_rf(0x0020, 0x01C0); },
         [](dutbase_type& d, int*) { return d.gain_peaking_cal_finish(9); },
         steps{"rftest 00 00 00", "rf? 0020"} + store("200240"), true, {}, {}},
    });
}

TEST_F(rf_cal, kw6301_203_enters_the_golden_unit_link_with_option_0)
{
    // Only the crystal trim entry differs on this model, o00 against o03. The power row has no
    // EEPROM prepared, so its current value is the FF of an unwritten byte.
    run_cases<fw_kw6301_203_type>({
        {"freq_cal_gu_init", false, nullptr,
         [](dutbase_type& d, int* out) { return d.freq_cal_gu_init(gu, 39, &out[0], &out[1], &out[2]); },
         {"reset", "rf? 0014", "test m04 c27 c27 o00 t24 a12345678"}, true, {31, 0, 0}, {}},
        {"txpower_cal_gu_init keeps option 3", false, nullptr,
         [](dutbase_type& d, int* out) { return d.txpower_cal_gu_init(0, gu, 39, &out[0], &out[1], &out[2]); },
         {"reset", "e? 025A+1", "e? 0258+1", "test m04 c27 c27 o03 t24 a12345678"}, true, {80, 16, 0xFF}, {}},
    });
}

TEST_F(rf_cal, closed_loop_tx_power)
{
    const auto trims = [](fw_line_test& t) {
        // 602 is 0x025A, the first of the two items init reads. The limits come out as 80 and 16
        // with this 0x11, and also in the kw6301_203 row where the byte is not prepared.
        t.set_eeprom(602, {0x11});
        // 600 is 0x0258, which init returns as the current power and set overwrites.
        t.set_eeprom(600, {0x30});
        t.set_rf(0x0062, 0x0013);
    };
    // Set works through EEPROM: it stores the low byte of the value (0x145 becomes 45), resets,
    // and starts the test again. When the reset is refused the hook returns false, but the new
    // byte is already stored. The golden-unit init checks the channel after the reset and the buck
    // switch, so 79 still causes that traffic yet leaves the outputs at -1. Finish stores register
    // 0x0062, not the EEPROM power byte.
    run_cases<fw_kw6301_002_type>({
        {"txpower_cal_init", false, trims,
         [](dutbase_type& d, int* out) { return d.txpower_cal_init(10, &out[0], &out[1], &out[2]); },
         {"reset", "e? 025A+1", "e? 0258+1", "rftest 02 0A 03"}, true, {80, 16, 0x30}, {}},
        {"txpower_cal_set", false, trims, [](dutbase_type& d, int*) { return d.txpower_cal_set(10, 0x145); },
         {"e 0258=45", "reset", "rftest 02 0A 03"}, true, {}, {}},
        {"txpower_cal_set fails after its EEPROM write", false,
         [](fw_line_test& t) { t.refuse(0x0C03); },
         [](dutbase_type& d, int*) { return d.txpower_cal_set(10, 0x45); }, {"e 0258=45", "reset"}, false, {}, {}},
        {"txpower_cal_finish", false, trims, [](dutbase_type& d, int*) { return d.txpower_cal_finish(); },
         steps{"rftest 00 00 00", "rf? 0062"} + store("620013"), true, {}, {}},
        {"txpower_cal_gu_init channel 79 after reset and buck", true, trims,
         [](dutbase_type& d, int* out) { return d.txpower_cal_gu_init(0, gu, 79, &out[0], &out[1], &out[2]); },
         {"reset", "pmu? 01", "pmu 01=2000", "wait 2", "pmu 01=3000", "x? A4E5+1", "x A4E5=00"}, false,
         {-1, -1, -1}, {"[ERROR] channel over 78"}},
        {"txpower_cal_gu_init channel 78", false, trims,
         [](dutbase_type& d, int* out) { return d.txpower_cal_gu_init(0, gu, 78, &out[0], &out[1], &out[2]); },
         {"reset", "e? 025A+1", "e? 0258+1", "test m04 c4E c4E o03 t24 a12345678"}, true, {80, 16, 0x30}, {}},
        {"txpower_cal_gu_init test mode refused: outputs already set", false,
         [&](fw_line_test& t) {
             trims(t);
             // Test mode is the last step, so the outputs are filled by the time it is refused.
             t.refuse(0xFC02);
         },
         [](dutbase_type& d, int* out) { return d.txpower_cal_gu_init(0, gu, 78, &out[0], &out[1], &out[2]); },
         {"reset", "e? 025A+1", "e? 0258+1", "test m04 c4E c4E o03 t24 a12345678"}, false, {80, 16, 0x30}, {}},
        {"txpower_cal_gu_set takes any channel", false, trims,
         [](dutbase_type& d, int*) { return d.txpower_cal_gu_set(0, gu, 200, 0x31); },
         {"e 0258=31", "reset", "test m04 cC8 cC8 o03 t24 a12345678"}, true, {}, {}},
        {"txpower_cal_gu_finish", false, trims, [](dutbase_type& d, int*) { return d.txpower_cal_gu_finish(0); },
         steps{"rf? 0062"} + store("620013") + steps{"reset"}, true, {}, {}},
    });
}

TEST_F(rf_cal, item_reads_must_give_one_byte)
{
    auto& model = open<fw_kw6301_002_type>();
    // Gives item 3031 a length of two, so the hook reads 025A+2. Both init forms must reject that
    // reply and stop before reading the second item or starting a test.
    model.moved_items[3031] = item_location{602, 2};
    int mx = -1;
    int mn = -1;
    int cur = -1;
    EXPECT_FALSE(model.txpower_cal_init(10, &mx, &mn, &cur));
    EXPECT_EQ(take_steps(), (steps{"reset", "e? 025A+2"}));
    EXPECT_EQ(cur, -1);
    EXPECT_FALSE(model.txpower_cal_gu_init(0, gu, 10, &mx, &mn, &cur));
    // take_steps also empties the record: the steps of the first call are not seen again here.
    EXPECT_EQ(take_steps(), (steps{"reset", "e? 025A+2"}));
}

// ---- open loop ------------------------------------------------------------------------------

TEST_F(rf_cal, open_loop_init_snaps_the_code_up_to_the_table)
{
    // The power code is bits 0 to 4 of register 0x0062, and the table holds only some codes. A
    // missing code moves to the next one up: 4 and 5 both become 6 at index 4, and 8 becomes 0A at
    // index 6. The upper bits are kept, so FFF2 is looked up as 0x12 and stays FFF2.
    const struct {
        std::uint16_t reg;
        std::uint16_t written;
        int index;
    } rows[] = {
        {0x0000, 0x0000, 0}, {0x0003, 0x0003, 3},  {0x0004, 0x0006, 4},   {0x0005, 0x0006, 4},
        {0x0008, 0x000A, 6}, {0xFFF2, 0xFFF2, 10}, {0x0013, 0x0013, 11},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.reg);
        // Each row needs its own chip and a newly opened model, or registers and steps from the
        // previous row would carry over.
        fresh_chip();
        dutbase_type& d = open<fw_kw6301_002_type>();
        // Init must clear bits 12 to 14 and keep the rest, which turns F0FF into 80FF.
        set_rf(0x000B, 0xF0FF);
        set_rf(0x0062, r.reg);
        int out[3] = {-1, -1, -1};
        EXPECT_TRUE(d.txpower_open_loop_cal_init(10, &out[0], &out[1], &out[2]));
        // The write to 0x0062 is expected even when the code was already in the table, as with
        // 0000 and 0003.
        EXPECT_EQ(take_steps(), (steps{"e 0083=04", "e2x", "reset", "rf? 000B", "rf 000B=80FF", "rftest 02 0A 03",
                                       "rf? 0062", zvbttool::format_string("rf 0062=%04X", r.written), "wait 100"}));
        EXPECT_EQ(out[0], 12);
        EXPECT_EQ(out[1], 0);
        // The result is the position in the table, not the code: register value 000A gives 6.
        EXPECT_EQ(out[2], r.index);
        EXPECT_TRUE(traces.contains(zvbttool::format_string("Write 0x0062 reg_power = %x in the init", r.written)));
    }
}

TEST_F(rf_cal, open_loop_hooks)
{
    const auto regs = [](fw_line_test& t) {
        t.set_rf(0x000B, 0x7000);
        t.set_rf(0x0062, 0x0004);
    };
    // Here the golden-unit init checks the channel before it sends anything, unlike the
    // closed-loop one. Code 0x14 lies past the last table entry, 0x13, so init fails after the
    // read and 0x0062 is not written. Set takes an index and looks up the code: 11 turns FFE0 into
    // FFF3, and 5 turns 0100 into 0107. An index outside 0 to 11 is turned down before the
    // register is read.
    run_cases<fw_kw6301_002_type>({
        {"code above 19 has no entry: nothing written", false, [](fw_line_test& t) { t.set_rf(0x0062, 0x0014); },
         [](dutbase_type& d, int* out) { return d.txpower_open_loop_cal_init(10, &out[0], &out[1], &out[2]); },
         {"e 0083=04", "e2x", "reset", "rf? 000B", "rf 000B=0000", "rftest 02 0A 03", "rf? 0062"}, false,
         {-1, -1, -1}, {}},
        {"peak select read refused", false, [](fw_line_test& t) { t.refuse(0xFC2F); },
         [](dutbase_type& d, int* out) { return d.txpower_open_loop_cal_init(10, &out[0], &out[1], &out[2]); },
         {"e 0083=04", "e2x", "reset", "rf? 000B"}, false, {}, {"[ERROR] DUT readRF RFREG_TXRF_PK_SEL"}},
        {"peak select write refused", false, [](fw_line_test& t) { t.refuse(0xFC2E); },
         [](dutbase_type& d, int* out) { return d.txpower_open_loop_cal_init(10, &out[0], &out[1], &out[2]); },
         {"e 0083=04", "e2x", "reset", "rf? 000B", "rf 000B=0000"}, false, {},
         {"[ERROR] write RF reg RFREG_TXRF_PK_SEL"}},
        {"golden unit channel 79: nothing sent", false, regs,
         [](dutbase_type& d, int* out) {
             return d.open_loop_txpower_cal_gu_init(0, gu, 79, &out[0], &out[1], &out[2]);
         },
         {}, false, {}, {"[ERROR] channel over 78"}},
        {"golden unit init", false, regs,
         [](dutbase_type& d, int* out) {
             return d.open_loop_txpower_cal_gu_init(0, gu, 39, &out[0], &out[1], &out[2]);
         },
         {"e 0083=04", "e2x", "reset", "rf? 000B", "rf 000B=0000", "test m04 c27 c27 o03 t24 a12345678", "rf? 0062",
          "rf 0062=0006"},
         true, {12, 0, 4}, {}},
        {"golden unit init refused test mode", false,
         [&](fw_line_test& t) {
             regs(t);
             // Test mode is entered before 0x0062 is read, so here a refusal leaves the outputs at
             // -1, unlike in the closed-loop init.
             t.refuse(0xFC02);
         },
         [](dutbase_type& d, int* out) {
             return d.open_loop_txpower_cal_gu_init(0, gu, 39, &out[0], &out[1], &out[2]);
         },
         {"e 0083=04", "e2x", "reset", "rf? 000B", "rf 000B=0000", "test m04 c27 c27 o03 t24 a12345678"}, false,
         {-1, -1, -1}, {"DUT force_into_test Failed!"}},
        {"set index 11", false, [](fw_line_test& t) { t.set_rf(0x0062, 0xFFE0); },
         [](dutbase_type& d, int*) { return d.txpower_open_loop_cal_set(0, 11); }, {"rf? 0062", "rf 0062=FFF3"}, true,
         {}, {}},
        {"set index 12: nothing written", false, nullptr,
         [](dutbase_type& d, int*) { return d.txpower_open_loop_cal_set(0, 12); }, {}, false, {}, {}},
        {"set index -1: nothing written", false, nullptr,
         [](dutbase_type& d, int*) { return d.txpower_open_loop_cal_set(0, -1); }, {}, false, {}, {}},
        {"golden unit set index 5", false, [](fw_line_test& t) { t.set_rf(0x0062, 0x0100); },
         [](dutbase_type& d, int*) { return d.open_loop_txpower_cal_gu_set(0, 0, 0, 5u); },
         {"rf? 0062", "rf 0062=0107"}, true, {}, {}},
        {"golden unit set index 12: nothing written", false, nullptr,
         [](dutbase_type& d, int*) { return d.open_loop_txpower_cal_gu_set(0, 0, 0, 12u); }, {}, false, {}, {}},
    });
}

// The open-loop finish stores 0x0062 at 0x0200, the action flag, reloads,
// resets and then appends the six saved registers one record at a time.
steps open_loop_store_steps()
{
    // This first record is written straight to 0200, with no read before it and no FF after it.
    steps s = {"rf? 0062", "e 0200=620106", "e 0083=04", "e2x", "reset", "wait 100"};
    std::string records = "620106";
    // The order is part of the expectation, and open_loop_chip must prepare the same six
    // registers.
    const std::uint16_t saved[] = {0x0070, 0x0073, 0x0076, 0x0079, 0x007D, 0x007E};
    for (std::size_t i = 0; i < 6; ++i) {
        s.push_back(zvbttool::format_string("rf? %04X", saved[i]));
        // Records pile up because each update writes the whole list again. The first pass gives
        // 620106 700100 and the second adds 730101. The cast is there because i makes the sum a
        // size_t, which does not match %X.
        records += zvbttool::format_string("%02X%04X", saved[i], static_cast<unsigned>(0x0100 + i));
        s.push_back("e? 0200+84");
        s.push_back("e 0200=" + records + "FF");
    }
    // The byte read from XMemory B8A7 is copied to EEPROM 029D; 5A is the value open_loop_chip
    // prepares.
    s.push_back("x? B8A7+1");
    s.push_back("e 029D=5A");
    return s;
}

void open_loop_chip(fw_line_test& t)
{
    t.set_rf(0x0062, 0x0106);
    const std::uint16_t saved[] = {0x0070, 0x0073, 0x0076, 0x0079, 0x007D, 0x007E};
    // Each register gets its own value, 0x0100 to 0x0105, so a record paired with the wrong
    // register would show.
    for (std::size_t i = 0; i < 6; ++i)
        t.set_rf(saved[i], static_cast<std::uint16_t>(0x0100 + i));
    t.set_eeprom(0xB8A7, {0x5A});   // reaches XMemory with the reload
}

TEST_F(rf_cal, open_loop_finish_stores_the_result)
{
    // Both forms share one store sequence; the instrument form only adds the RF test stop in
    // front. If that stop is refused, nothing is read or stored.
    run_cases<fw_kw6301_002_type>({
        {"instrument form", false, open_loop_chip, [](dutbase_type& d, int*) { return d.txpower_open_loop_cal_finish(); },
         steps{"rftest 00 00 00"} + open_loop_store_steps(), true, {}, {}},
        {"golden-unit form", false, open_loop_chip,
         [](dutbase_type& d, int*) { return d.open_loop_txpower_cal_gu_finish(0); }, open_loop_store_steps(), true, {},
         {}},
        {"RF test stop refused", false, [](fw_line_test& t) { t.refuse(0xFC24); },
         [](dutbase_type& d, int*) { return d.txpower_open_loop_cal_finish(); }, {"rftest 00 00 00"}, false, {},
         {"[ERROR] DUT disable RfTest"}},
        {"saved register read refused", false,
         [](fw_line_test& t) {
             open_loop_chip(t);
             // Two RF reads pass, 0x0062 and 0x0070, and the one of 0x0073 is refused. The hook
             // stops there, but the two records already written stay in EEPROM and the copy to
             // 029D is not reached.
             t.refuse(0xFC2F, 2);
         },
         [](dutbase_type& d, int*) { return d.open_loop_txpower_cal_gu_finish(0); },
         {"rf? 0062", "e 0200=620106", "e 0083=04", "e2x", "reset", "wait 100", "rf? 0070", "e? 0200+84",
          "e 0200=620106700100FF", "rf? 0073"},
         false, {}, {"[ERROR] DUT readRf 0073"}},
    });
}

}  // namespace
