// Item 2180: the interpolation of a code for a target power, the curve's
// shape check, and the codes written to the DUT's EEPROM.

#include <gtest/gtest.h>

#include "benchrun/items/rf/rf_tx_power_trim.h"
#include "rf_item_rig.h"
#include "support/dut_on_vdut.h"
#include "support/thread_virtual_clock.h"

namespace test_rf_tx_power_trim {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

// With this device key the item finds no EEPROM location for its bytes and ends with code 03.
constexpr std::uint32_t key_unlocated = 0x0001FFF7;
constexpr std::uint16_t opcode_eeprom_write = 0xFC27;
constexpr std::uint16_t opcode_e2p_to_xmem = 0xFC30;

// The twelve codes' powers of a curve rising 2 dB a step from -20 dBm.
const std::vector<double> rising = {-20, -18, -16, -14, -12, -10, -8, -6, -4, -2, 0, 2};

// The default ceiling of 127 is the last code of the sweep, and the default low limit of -30 dBm
// lies under the whole rising curve, so neither check fires unless a test overrides it.
std::string trim_params(const char* targets, const char* max_vga = "127", const char* low = "-30")
{
    return std::string("PARAM_FREQ 2441 ") + targets + " PARAM_MAX_VGA " + max_vga + " LIMIT_LOW_THRESHOLD " + low +
           " ALGORITHM 0";
}
// The curve's points are even numbers of dBm and these targets odd ones, so each target falls
// between two measured codes and has to be interpolated.
const char* const targets = "PARAM_BDR_L0 -15 PARAM_BDR_L1 -11 PARAM_BDR_L2 -7 PARAM_BDR_MAX -1 PARAM_EDR_MAX -3";

class RfTxPowerTrim : public zv_test::rf_item_test {};

// For -7 dBm the neighbours are 0x08 at -10 and 0x10 at -4, a slope of 0.75 dB a code. The
// estimate is 8 + 3 / 0.75 = 12, and the answer is one code higher, 13, with -10 + 5 * 0.75 =
// -6.25 dBm. A ceiling of 12 therefore refuses it, and -3 dBm fails because no point of the curve
// reaches it.
TEST(VgaForPower, InterpolatesBetweenTheNeighbours)
{
    const br::power_curve curve = {{0x00, -20.0}, {0x08, -10.0}, {0x10, -4.0}};
    std::uint32_t code = 0;
    double power = 0.0;
    ASSERT_TRUE(br::vga_for_power(curve, 127, -7.0, code, power));
    EXPECT_EQ(code, 13u);
    EXPECT_DOUBLE_EQ(power, -6.25);
    EXPECT_FALSE(br::vga_for_power(curve, 12, -7.0, code, power));
    EXPECT_FALSE(br::vga_for_power(curve, 127, -3.0, code, power));
}

// The first point already exceeds -6 dBm, so there is no lower neighbour to take a slope from; the
// answer is that point's own code and measured power. Starting code at 99 shows that the call
// really writes the 0.
TEST(VgaForPower, ATargetTheFirstCodeReachesDividesNothing)
{
    const br::power_curve curve = {{0x00, -5.0}, {0x08, -1.0}};
    std::uint32_t code = 99;
    double power = 0.0;
    ASSERT_TRUE(br::vga_for_power(curve, 127, -6.0, code, power));
    EXPECT_EQ(code, 0u);
    EXPECT_DOUBLE_EQ(power, -5.0);
}

TEST_F(RfTxPowerTrim, WritesEachLevelAndTheEdrMaximumTwice)
{
    make();
    program_powers(rising);
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets))), "");
    // L0 -15: between 0x10 (-16) and 0x18 (-14), slope 0.25: estimate 20 -> 21.
    EXPECT_EQ(result("218021:RES_L0_VAG"), "21");
    EXPECT_EQ(result("218022:RES_L0_POWER"), "-14.75");
    EXPECT_EQ(eeprom_byte(3001), 21);
    // The EDR code is read back from the results rather than fixed here, so the test pins where it
    // is stored, at 3004 and again at 3007, and not its value.
    const std::uint8_t edr = static_cast<std::uint8_t>(std::stoi(result("218029:RES_EDRMAX_VGA")));
    EXPECT_EQ(eeprom_byte(3004), edr);
    EXPECT_EQ(eeprom_byte(3007), edr);
    EXPECT_EQ(eeprom_byte(3005), std::stoi(result("218027:RES_BDRMAX_VGA")));
    EXPECT_EQ(result("218071:PWR_0x00"), "-20.00");
    EXPECT_EQ(result("218082:PWR_0x7F"), "2.00");
    EXPECT_EQ(result("218016:PARAM_MAX_VGA"), "127");
    EXPECT_EQ(result("218011:PARAM_L0"), "-15.00");
    const auto opcodes = take_opcodes();
    // Five targets make six writes because the EDR maximum is stored twice; a single copy to
    // working memory covers them all.
    EXPECT_EQ(count_of(opcodes, opcode_eeprom_write), 6u);
    EXPECT_EQ(count_of(opcodes, opcode_e2p_to_xmem), 1u);
    EXPECT_EQ(last_output().substr(0, 26), "'L0 VGA:21 PWR:-14.7500, L");
}

// Code 0x28 measures -10 dBm, so 0x30 is set to -10.25 or -10.5. The later codes keep rising,
// which leaves every target reachable, and only the dip decides between a pass and code 52.
TEST_F(RfTxPowerTrim, TheCurveMayFallAQuarterDecibelButNotHalf)
{
    struct shape_case {
        double fall;
        const char* code;
    } cases[] = {{0.25, ""}, {0.5, "2180-52"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fall);
        make();
        std::vector<double> curve = rising;
        curve[6] = curve[5] - c.fall;   // code 0x30 below code 0x28
        program_powers(curve);
        EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets))), c.code);
    }
}

// Code 0x10 measures -16 dBm on this curve, just under the -15.5 limit. The check comes before the
// EEPROM is touched, so a failing DUT keeps its old codes.
TEST_F(RfTxPowerTrim, LowPowerAtCode0x10Fails50)
{
    // The sweep's time on this thread's clock: the TIME column and the message read it once.
    zv_test::thread_virtual_clock clock;
    make();
    program_powers(rising);
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets, "127", "-15.5"))), "2180-50");
    EXPECT_EQ(last_output(), "'LimitPWR: -16.0000' 'time:" + result("218099:TIME") + " msec'");
    EXPECT_EQ(count_of(take_opcodes(), opcode_eeprom_write), 0u);
}

TEST_F(RfTxPowerTrim, ACodeAboveTheHighestStopsTheTargets)
{
    make();
    program_powers(rising);
    // L0 gets 21, L1 (-11: 0x28 and above) is past 30.
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets, "30"))), "2180-00");
    // Each level is stored as soon as it is found, so L0 stays in the EEPROM when L1 fails. L1
    // still reports zeros, L2 is not tried and has no column, and the bytes after L0 keep their
    // erased 0xFF.
    EXPECT_EQ(eeprom_byte(3001), 21);
    EXPECT_EQ(result("218023:RES_L1_VAG"), "0");
    EXPECT_EQ(result("218024:RES_L1_POWER"), "0.00");
    EXPECT_FALSE(has_result("218025:RES_L2_VAG"));
    EXPECT_EQ(eeprom_byte(3002), 0xFF);
    EXPECT_EQ(eeprom_byte(3004), 0xFF);
}

TEST_F(RfTxPowerTrim, ATargetReachedAtCodeZeroGetsItsMeasuredPower)
{
    make();
    program_powers(rising);
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(
                                               "PARAM_BDR_L0 -21 PARAM_BDR_L1 -11 PARAM_BDR_L2 -7 PARAM_BDR_MAX -1 "
                                               "PARAM_EDR_MAX -3"))),
              "");
    EXPECT_EQ(result("218021:RES_L0_VAG"), "0");
    EXPECT_EQ(result("218022:RES_L0_POWER"), "-20.00");
    EXPECT_EQ(eeprom_byte(3001), 0);
}

// Locations are resolved before the first write, so this failure cannot leave the EEPROM partly
// updated.
TEST_F(RfTxPowerTrim, AMissingLocationFailsBeforeAnyWrite)
{
    make(key_unlocated);
    program_powers(rising);
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets))), "2180-03");
    EXPECT_EQ(count_of(take_opcodes(), opcode_eeprom_write), 0u);
}

// The copy runs after the EEPROM writes, so its failure gives code 1 while the new codes, down to
// the second EDR byte, are already stored.
TEST_F(RfTxPowerTrim, AFailedCopyToWorkingMemoryFails1)
{
    make();
    program_powers(rising);
    device->hci().inject(zv_test::status_fault(opcode_e2p_to_xmem));
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets))), "2180-01");
    EXPECT_EQ(eeprom_byte(3007), std::stoi(result("218029:RES_EDRMAX_VGA")));
}

// The checks run in a fixed order: a bad parameter gives 98 even without an instrument, then an
// incoming failure is handed on unchanged, and only then does the missing instrument give 97. None
// of the three sends anything to the DUT.
TEST_F(RfTxPowerTrim, WithoutInstrumentTheParametersAndIncomingResultComeFirst)
{
    make(key_plain, rf_kind::none);
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets, "40.5"))), "2180-98");
    const br::errline_type incoming(2050, 5, "earlier");
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets), incoming)), "2050-05");
    const auto r = run(2180, trim_params(targets));
    EXPECT_EQ(br::errline_code_text(r), "2180-97");
    EXPECT_EQ(r.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

// With an instrument present the fraction is still refused, not rounded, and before any command
// goes out.
TEST_F(RfTxPowerTrim, MaxVgaIsAWholeNumber)
{
    make();
    EXPECT_EQ(br::errline_code_text(run(2180, trim_params(targets, "40.5"))), "2180-98");
    EXPECT_TRUE(take_opcodes().empty());
}

}  // namespace
