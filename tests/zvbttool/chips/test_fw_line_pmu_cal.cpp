// Power-management hooks of the audio lines against the virtual DUT: the
// supply switch, the buck, LDO, CLDO and RF LDO trims, on the PMU registers,
// XMemory and EEPROM items 6022 to 6024.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fw_line_fixture.h"
#include "support/vdut_link.h"

namespace test_fw_line_pmu_cal {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::fw_jx7204_type;
using zvbttool::zvbtdev::fw_kw6301_002_type;
using zv_test::fw_line_test;
using zv_test::hook_case;
using steps = std::vector<std::string>;

// Each test hands run_cases a table of hook calls; a row ties a prepared chip state to the
// traffic, return value, outputs and log lines the hook must give. Traffic is compared as text, in
// order: pmu is a PMU register, x is XMemory, e is EEPROM, and a question mark makes it a read.
// The core LDO test ends with a direct call, because that hook fills a vector instead of the int
// outputs.
class pmu_cal : public fw_line_test {};

// Register 3 gets a different digit in each field, so the result shows which one a hook touched.
// A5C7 holds PWM code 7 in bits 0 to 3, ldo18 code 5 in bits 8 to 11 and PFM code 10 in bits 12 to
// 15.
void pmu_a5c7(fw_line_test& t)
{
    t.set_pmu(0x03, 0xA5C7);
}

TEST_F(pmu_cal, supply_switch)
{
    // A row holds its name, whether the model has a buck, the preparation, the call, then the
    // expected traffic, return value, outputs and log lines. A refused command still shows in the
    // traffic. The buck switch writes register 1 twice with a wait between, and touches XMemory
    // after the second write is accepted.
    run_cases<fw_kw6301_002_type>({
        {"no buck on the model: nothing sent", false, nullptr, [](dutbase_type& d, int*) { return d.switch_BUCK_mode(); },
         {}, true, {}, {}},
        {"buck 0x1234 -> 0x2234 -> 0x3234", true,
         [](fw_line_test& t) {
             t.set_pmu(0x01, 0x1234);
             // All bits start set, so the expected DF proves that bit 5 alone is cleared.
             t.set_xmem(0xA4E5, {0xFF});
         },
         [](dutbase_type& d, int*) { return d.switch_BUCK_mode(); },
         {"pmu? 01", "pmu 01=2234", "wait 2", "pmu 01=3234", "x? A4E5+1", "x A4E5=DF"}, true, {}, {}},
        {"buck second write refused", true,
         [](fw_line_test& t) {
             t.set_pmu(0x01, 0x1234);
             // The count lets one write pass first: 2234 lands, 3234 is refused, and XMemory must
             // stay untouched.
             t.refuse(0xFC55, 1);
         },
         [](dutbase_type& d, int*) { return d.switch_BUCK_mode(); }, {"pmu? 01", "pmu 01=2234", "wait 2", "pmu 01=3234"},
         false, {}, {"[ERROR] pmu spi Write 3234 in switch BUCK"}},
        {"buck register read refused", true, [](fw_line_test& t) { t.refuse(0xFC56); },
         [](dutbase_type& d, int*) { return d.switch_BUCK_mode(); }, {"pmu? 01"}, false, {},
         {"[ERROR] pmu spi(01) Read in switch BUCK"}},
        {"LDO18", false, [](fw_line_test& t) { t.set_pmu(0x01, 0x3234); },
         [](dutbase_type& d, int*) { return d.switch_LDO18_mode(); }, {"pmu? 01", "pmu 01=1234"}, true, {}, {}},
    });
}

TEST_F(pmu_cal, buck_trim)
{
    // Init clears bit 5 of XMemory A4E5 for PWM and sets it for PFM, then starts the RF test; its
    // outputs are the highest, lowest and current code. Set replaces one field of register 3, so 9
    // gives 95C7 for PFM and A5C9 for PWM. A PWM value is ORed in whole: 0x15 also reaches bit 4,
    // and C0 | 15 = D5.
    run_cases<fw_kw6301_002_type>({
        {"init PWM", false,
         [](fw_line_test& t) {
             pmu_a5c7(t);
             t.set_xmem(0xA4E5, {0x21});
         },
         [](dutbase_type& d, int* out) { return d.buck_cal_init(true, &out[0], &out[1], &out[2]); },
         {"x? A4E5+1", "pmu? 03", "x A4E5=01", "rftest 03 27 03"}, true, {15, 0, 7}, {"[INFO] buck_cal_init PWM mode"}},
        {"init PFM", false, pmu_a5c7,
         [](dutbase_type& d, int* out) { return d.buck_cal_init(false, &out[0], &out[1], &out[2]); },
         {"x? A4E5+1", "pmu? 03", "x A4E5=20", "rftest 00 27 03"}, true, {15, 0, 10}, {"[INFO] buck_cal_init PFM mode"}},
        {"init with a short XMemory reply", false,
         [](fw_line_test& t) { t.chip().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, 0xFC09, 4)); },
         [](dutbase_type& d, int* out) { return d.buck_cal_init(true, &out[0], &out[1], &out[2]); }, {"x? A4E5+1"},
         false, {-1, -1, -1}, {"[ERROR] XMemory(A4E5) data size 0 in buck_cal_init"}},
        {"init loading refused: outputs already set", false,
         [](fw_line_test& t) {
             pmu_a5c7(t);
             // The refusal hits the last step, when XMemory is already written, so a false result
             // does not mean the chip or the outputs are unchanged.
             t.refuse(0xFC24);
         },
         [](dutbase_type& d, int* out) { return d.buck_cal_init(true, &out[0], &out[1], &out[2]); },
         {"x? A4E5+1", "pmu? 03", "x A4E5=00", "rftest 03 27 03"}, false, {15, 0, 7},
         {"[ERROR] Enable RF Rx loading in buck_cal_init"}},
        {"set PFM 9", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.buck_cal_set(false, 9); },
         {"pmu? 03", "pmu 03=95C7"}, true, {}, {}},
        {"set PWM 9", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.buck_cal_set(true, 9); },
         {"pmu? 03", "pmu 03=A5C9"}, true, {}, {}},
        {"set PWM 0x15 not masked", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.buck_cal_set(true, 0x15); },
         {"pmu? 03", "pmu 03=A5D5"}, true, {}, {}},
        {"trim is set", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.buck_cal_trim(false, 9); },
         {"pmu? 03", "pmu 03=95C7"}, true, {}, {}},
        {"finish stores register 3 and switches back to LDO18", false,
         [](fw_line_test& t) {
             t.set_pmu(0x03, 0x95C7);
             t.set_pmu(0x01, 0x3234);
         },
         [](dutbase_type& d, int*) { return d.buck_cal_finish(); },
         {"rftest 00 00 00", "pmu? 03", "e 02A2=95C7", "pmu? 01", "pmu 01=1234"}, true, {}, {}},
        {"finish: the store stays when the switch back fails", false,
         [](fw_line_test& t) {
             t.set_pmu(0x03, 0x95C7);
             // Finish reads register 3 first and register 1 second, so letting one read pass puts
             // the refusal inside the switch back, after the EEPROM write.
             t.refuse(0xFC56, 1);
         },
         [](dutbase_type& d, int*) { return d.buck_cal_finish(); },
         {"rftest 00 00 00", "pmu? 03", "e 02A2=95C7", "pmu? 01"}, false, {}, {"[ERROR] switch back to LDO18_mode"}},
    });
}

TEST_F(pmu_cal, ldo18_and_ldo_trims)
{
    const auto wide_03 = [](fw_line_test& t) {
        pmu_a5c7(t);
        t.with_chip([](zvsim::vdut::chip_state& s) { s.pmu.wide_reads.insert(0x03); });
    };
    // Register 5 packs two codes: 7A00 gives codec 10 in bits 8 to 11 and 3.1 V code 7 in bits 12
    // to 15. Setting one must keep the other, hence 7300 for codec 3 and 3A00 for 3.1 V 3.
    run_cases<fw_kw6301_002_type>({
        {"ldo18 init", false, pmu_a5c7,
         [](dutbase_type& d, int* out) { return d.ldo18_cal_init(&out[0], &out[1], &out[2]); }, {"pmu? 03"}, true,
         {7, 0, 5}, {}},
        {"ldo18 set 2", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.ldo18_cal_set(1, 2); },
         {"pmu? 03", "pmu 03=A2C7"}, true, {}, {}},
        {"ldo18 trim 2", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.ldo18_cal_trim(0, 2); },
         {"pmu? 03", "pmu 03=A2C7"}, true, {}, {}},
        {"ldo18 finish", false, pmu_a5c7, [](dutbase_type& d, int*) { return d.ldo18_cal_finish(); },
         {"pmu? 03", "e 02A2=A5C7"}, true, {}, {}},
        {"ldo18 finish with a three-byte register read writes nothing", false, wide_03,
         [](dutbase_type& d, int*) { return d.ldo18_cal_finish(); }, {"pmu? 03"}, false, {},
         {"[ERROR] write SPI data size(3) Unequal defined size(2)"}},
        {"check codec LDO: bit 15 clear", false, [](fw_line_test& t) { t.set_pmu(0x0C, 0x4000); },
         [](dutbase_type& d, int* out) {
             // Starts at 9, so that a 0 or 1 afterwards can only come from the call.
             std::uint8_t v = 9;
             const bool ok = d.check_ldo_mode(true, &v);
             out[0] = v;
             return ok;
         },
         {"pmu? 0C"}, true, {1}, {}},
        {"check 3.1 V LDO: bit 14 set", false, [](fw_line_test& t) { t.set_pmu(0x0C, 0x4000); },
         [](dutbase_type& d, int* out) {
             std::uint8_t v = 9;
             // The same 4000 is read through the other bit. Bit 14 is set and gives 0, while bit
             // 15 is clear and gives 1 in the row above, so the mode is the inverse of the bit.
             const bool ok = d.check_ldo_mode(false, &v);
             out[0] = v;
             return ok;
         },
         {"pmu? 0C"}, true, {0}, {}},
        {"ldo init codec", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
         [](dutbase_type& d, int* out) { return d.ldo_cal_init(true, &out[0], &out[1], &out[2]); }, {"pmu? 05"}, true,
         {10, 0, 10}, {}},
        {"ldo init 3.1 V", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
         [](dutbase_type& d, int* out) { return d.ldo_cal_init(false, &out[0], &out[1], &out[2]); }, {"pmu? 05"}, true,
         {10, 0, 7}, {}},
        {"ldo set codec 3", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
         [](dutbase_type& d, int*) { return d.ldo_cal_set(true, 3); }, {"pmu? 05", "pmu 05=7300"}, true, {}, {}},
        {"ldo trim 3.1 V 3", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
         [](dutbase_type& d, int*) { return d.ldo_cal_trim(false, 3); }, {"pmu? 05", "pmu 05=3A00"}, true, {}, {}},
        {"ldo finish", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
         [](dutbase_type& d, int*) { return d.ldo_cal_finish(); }, {"pmu? 05", "e 02A6=7A00"}, true, {}, {}},
    });
}

TEST_F(pmu_cal, core_and_rf_ldo_codes)
{
    const auto codes = [](fw_line_test& t) {
        // The CLDO code is the low three bits of the first byte, 5 here; the RF LDO code is the
        // low three bits of the second, so 0B gives 3.
        t.set_xmem(0xA4BC, {0x05, 0x0B});
        // 684 is 0x02AC, the byte both finish hooks merge their code into. Starting from FF shows
        // which bits each one changes: CLDO 5 leaves FD, RF LDO 3 leaves BF.
        t.set_eeprom(684, {0xFF});
    };
    const auto short_read = [](fw_line_test& t) {
        // A length of 5 leaves one data byte of the two asked for; the 4 used in the buck test
        // leaves none.
        t.chip().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, 0xFC09, 5));
    };
    // Both bytes at A4BC are read and written back together, so a hook must carry the other's byte
    // through. The RF LDO write forces bit 3 beside the code: 5 goes in as D and F2 becomes FD.
    // The CLDO write forces bit 2, so 0 and 4 both turn 13 into 14.
    run_cases<fw_kw6301_002_type>({
        {"rf ldo code through ldo_cal_set", false, [](fw_line_test& t) { t.set_xmem(0xA4BC, {0x11, 0xF2}); },
         [](dutbase_type& d, int*) { return d.ldo_cal_set(5); }, {"x? A4BC+2", "x A4BC=11FD"}, true, {}, {}},
        {"rf ldo trim", false, [](fw_line_test& t) { t.set_xmem(0xA4BC, {0x11, 0xF2}); },
         [](dutbase_type& d, int*) { return d.rfldo1v2_cal_trim(5); }, {"x? A4BC+2", "x A4BC=11FD"}, true, {}, {}},
        {"rf ldo code with a one-byte reply writes nothing", false, short_read,
         [](dutbase_type& d, int*) { return d.rfldo1v2_cal_trim(5); }, {"x? A4BC+2"}, false, {}, {}},
        {"cldo set 0 forces bit 2", false, [](fw_line_test& t) { t.set_xmem(0xA4BC, {0x13, 0x00}); },
         [](dutbase_type& d, int*) { return d.cldo1v2_cal_set(0); }, {"x? A4BC+2", "x A4BC=1400"}, true, {}, {}},
        {"cldo set 4 is the same", false, [](fw_line_test& t) { t.set_xmem(0xA4BC, {0x13, 0x00}); },
         [](dutbase_type& d, int*) { return d.cldo1v2_cal_set(4); }, {"x? A4BC+2", "x A4BC=1400"}, true, {}, {}},
        {"cldo finish", false, codes, [](dutbase_type& d, int*) { return d.cldo1v2_cal_finish(); },
         {"x? A4BC+2", "e? 02AC+1", "e 02AC=FD"}, true, {}, {}},
        {"rf ldo init", false, codes,
         [](dutbase_type& d, int* out) { return d.rfldo1v2_cal_init(&out[0], &out[1], &out[2]); },
         {"rftest 03 27 03", "x? A4BC+2"}, true, {7, 0, 3}, {}},
        {"rf ldo finish 0x05 0x0B on 0xFF writes 0xBF", false, codes,
         [](dutbase_type& d, int*) { return d.rfldo1v2_cal_finish(); },
         {"rftest 00 00 00", "x? A4BC+2", "e? 02AC+1", "e 02AC=BF"}, true, {}, {}},
        {"rf ldo finish with the EEPROM read refused", false,
         [&](fw_line_test& t) {
             codes(t);
             // Without the old EEPROM byte there is nothing to merge the code into, so no write
             // may follow the refused read.
             t.refuse(0xFC29);
         },
         [](dutbase_type& d, int*) { return d.rfldo1v2_cal_finish(); }, {"rftest 00 00 00", "x? A4BC+2", "e? 02AC+1"},
         false, {}, {"[ERROR] EEPROM data != 1 in rfldo1v2_cal_finish"}},
    });
    // The CLDO search codes are appended to what the list holds.
    fresh_chip();
    dutbase_type& d = open<fw_kw6301_002_type>();
    // The two entries present beforehand would expose a hook that cleared the list or wrote over
    // it.
    std::vector<int> list = {1, 2};
    EXPECT_TRUE(d.cldo1v2_cal_init(list));
    EXPECT_EQ(list, (std::vector<int>{1, 2, 7, 6, 0, 5, 4}));
    EXPECT_EQ(take_steps(), steps{"x? A4BC+2"});
}

TEST_F(pmu_cal, the_jx7204_lines_store_through_the_gpio_step)
{
    // Same hook and register value as the last row of the ldo test; on this line the GPIO step
    // must come after the register read and before the EEPROM write.
    run_cases<fw_jx7204_type>(
        {
            {"ldo finish", false, [](fw_line_test& t) { t.set_pmu(0x05, 0x7A00); },
             [](dutbase_type& d, int*) { return d.ldo_cal_finish(); }, {"pmu? 05", "gpio 200 200 0", "e 02A6=7A00"},
             true, {}, {}},
        },
        0x07F0A018);
}

}  // namespace
