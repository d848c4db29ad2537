// Item 2050 on a virtual DUT whose thermal sensor reads a code per ISW
// setting: the choice order, the EEPROM copy and the reset after it.

#include <gtest/gtest.h>

#include <array>

#include "benchrun/items/rf/rf_thermal.h"
#include "rf_item_rig.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"

namespace test_rf_thermal {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

// Item 2050 is run on a DUT whose thermal sensor answers with a code for each of eight settings.
// The item sweeps the settings, picks one by its code and derives from it a value for register
// 0x0C and one for 0x11. With PARAM_WEEP on, a key that has EEPROM locations gets both values
// written to items 3008 and 3009, followed by a reset. The device key passed to make decides which
// of these paths is taken, and fit_sensor must follow make, as it changes the chip of that rig.
constexpr std::uint32_t key_default_registers = 0x03019002;
constexpr std::uint32_t key_unlocated = 0x0001FFF7;   // a ROM id without an EEPROM layout
constexpr std::uint16_t opcode_eeprom_read = 0xFC29;
constexpr std::uint16_t opcode_eeprom_write = 0xFC27;
constexpr std::uint16_t opcode_reset = 0x0C03;

class RfThermal : public zv_test::rf_item_test {
protected:
    // Besides the eight codes this sets the starting values 0x0716 and 0x0072, from which the
    // expected trim values in the tests are derived.
    void fit_sensor(const std::array<std::uint8_t, 8>& codes)
    {
        with_chip([&](zvsim::vdut::chip_state& s) {
            s.rf.thermal.fitted = true;
            s.rf.thermal.codes = codes;
            s.rf_registers[0x0C] = 0x0716;
            s.rf_registers[0x11] = 0x0072;
        });
    }
    zv_test::sleep_recorder pauses;
};

TEST_F(RfThermal, ChoosesTheFirstTargetInSettingOrder)
{
    // In the first row settings 2 and 5 both read 0x0C and 5 is taken, so the order is not
    // ascending. In the second, setting 3 with 0x0D wins over setting 5 with 0x0B.
    struct choice_case {
        const char* name;
        std::array<std::uint8_t, 8> codes;
        br::isw_index chosen;
        const char* code;
    } cases[] = {
        {"5 before 2", {1, 1, 0x0C, 1, 1, 0x0C, 1, 1}, 5, "C"},
        {"0x0D before 0x0B", {1, 1, 1, 0x0D, 1, 0x0B, 1, 1}, 3, "D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(key_plain, rf_kind::none);
        fit_sensor(c.codes);
        EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP off")), "");
        const unsigned trim_0c = br::isw_register_0c(0x0716, c.chosen);
        // The chosen code fills the top four bits: 0x0D adds 0xD000 to the register value.
        const unsigned trim_11 = br::isw_register_11(0x0072, c.chosen) | (c.codes[c.chosen] << 12);
        EXPECT_EQ(result("205006:TRIM_0C"), zvbttool::format_string("%04X", trim_0c));
        EXPECT_EQ(result("205007:TRIM_11"), zvbttool::format_string("%04X", trim_11));
        EXPECT_EQ(result("205008:THM_SEL"), c.code);
        EXPECT_EQ(result("205025:THMVAL5"), zvbttool::format_string("%X", static_cast<unsigned>(c.codes[5])));
        EXPECT_EQ(result("205015:PARAM_WEEP"), "0");
        EXPECT_EQ(last_output(), zvbttool::format_string("'TRF0C:0x%04X, TRF11:0x%04X, INIT:0x1, CODE:0x%s' "
                                                         "'time:%s msec'",
                                                         trim_0c, trim_11, c.code, result("205099:TIME").c_str()));
        // The registers keep the last setting of the sweep.
        with_chip([](zvsim::vdut::chip_state& s) {
            // The setting sits in bit 12 of 0x0C and bits 6 and 7 of 0x11. All three set means
            // setting 7, the last one swept, and not the chosen 5 or 3.
            EXPECT_EQ(s.rf_registers[0x0C] & 0x1000, 0x1000);
            EXPECT_EQ(s.rf_registers[0x11] & 0x00C0, 0x00C0);
        });
    }
}

TEST_F(RfThermal, WritesTheChosenRegistersAndResets)
{
    make(key_plain, rf_kind::none);
    fit_sensor({1, 1, 1, 1, 0x0C, 1, 1, 1});
    with_chip([&](zvsim::vdut::chip_state& s) {
        const auto at = dut->eeprom_item_location(3008).address;
        // The word is stored high byte first, as 0x1716. Item 3009 is left as it is, which the
        // RF_11 column shows as FFFF: these columns hold the contents from before the write.
        s.eeprom[at] = 0x17;
        s.eeprom[at + 1] = 0x16;
    });
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP on")), "");
    EXPECT_EQ(result("205003:RF_0C"), "1716");
    EXPECT_EQ(result("205004:RF_11"), "FFFF");
    const auto w0c = dut->eeprom_item_location(3008).address;
    const auto w11 = dut->eeprom_item_location(3009).address;
    with_chip([&](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.eeprom[w0c] << 8 | s.eeprom[w0c + 1], 0x1716);   // setting 4: bit 12 set
        // Setting 4 clears bits 6 and 7, turning 0x0072 into 0x0032, and code 0x0C on top gives
        // 0xC032.
        EXPECT_EQ(s.eeprom[w11] << 8 | s.eeprom[w11 + 1], 0xC032);
    });
    EXPECT_EQ(count_of(take_opcodes(), opcode_reset), 1u);
}

TEST_F(RfThermal, AFailingResetAfterTheWriteFailsTheItem)
{
    make(key_plain, rf_kind::none);
    fit_sensor({0x0C, 1, 1, 1, 1, 1, 1, 1});
    // The sweep itself succeeds, so THM_SEL is filled, but the status of the reset decides the
    // verdict.
    device->hci().inject(zv_test::status_fault(opcode_reset));
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP on")), "2050-12");
    EXPECT_EQ(result("205008:THM_SEL"), "C");
}

TEST_F(RfThermal, KeysWithDefaultRegistersTouchNoEeprom)
{
    make(key_default_registers, rf_kind::none);
    fit_sensor({1, 1, 1, 1, 1, 0x0B, 1, 1});
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP on")), "");
    EXPECT_EQ(result("205003:RF_0C"), "1716");
    // The top digit is C although the sensor matched with 0x0B, so for this key the column does
    // not carry the chosen code.
    EXPECT_EQ(result("205004:RF_11"), "C072");
    const auto opcodes = take_opcodes();
    EXPECT_EQ(count_of(opcodes, opcode_eeprom_read) + count_of(opcodes, opcode_eeprom_write), 0u);
    EXPECT_EQ(count_of(opcodes, opcode_reset), 0u);
}

TEST_F(RfThermal, AnItemWithoutLocationFailsBeforeAnyEepromTraffic)
{
    make(key_unlocated, rf_kind::none);
    // The test means nothing if this key had an address, hence an assertion before the run.
    ASSERT_FALSE(dut->eeprom_item_location(3008).has_address());
    // Setting 0 would match; the run must end before the sensor is even asked.
    fit_sensor({0x0C, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 1 ALGORITHM 0 PARAM_WEEP on")), "2050-03");
    EXPECT_TRUE(take_opcodes().empty());
    // A failed run leaves the record at zero.
    EXPECT_EQ(result("205003:RF_0C"), "0000");
    EXPECT_EQ(result("205020:THMVAL0"), "0");
}

TEST_F(RfThermal, NoMatchReportsZeroColumns)
{
    make(key_plain, rf_kind::none);
    // None of the codes is 0x0B, 0x0C or 0x0D. THMVAL7 then reads 0 although the sensor gave 8, as
    // a failed run clears the record.
    fit_sensor({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP off")), "2050-00");
    EXPECT_EQ(result("205027:THMVAL7"), "0");
    EXPECT_EQ(result("205006:TRIM_0C"), "0000");
}

TEST_F(RfThermal, WeepOutsideTheSwitchWordsIsBadInput)
{
    make(key_plain, rf_kind::none);
    EXPECT_EQ(br::errline_code_text(run(2050, "RETRY 0 ALGORITHM 0 PARAM_WEEP yes")), "2050-98");
    // The switch word is refused before its column is written.
    EXPECT_FALSE(has_result("205015:PARAM_WEEP"));
}

}  // namespace
