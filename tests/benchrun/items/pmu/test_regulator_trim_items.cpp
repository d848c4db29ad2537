// The regulator trim items on chip models of the two lines (audio zv_test::kw6301_001_key,
// kw6303 0x07C0A01C) whose rails the site fixture turns into the board
// double's readings (pmu_trim_rig.h): parameters, columns, the order of the
// run phase and where each finish stores the trimmed code.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "benchrun/items/pmu/pmu_trim_rig.h"
#include "support/device_keys.h"
#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/chips/eflash_dut.h"

namespace br = zvbttool::benchrun;
using zv_test::audio_line_key;
using zv_test::kw6303_line_key;

namespace test_regulator_trim_items {

// Stands in the expected columns for a key the run must leave unset, so a row can check that an
// item stopped before it wrote that value.
constexpr const char* none = "(none)";
// Starts with a space because it is appended straight after a limit string. The tail holds the
// parameters that follow the limits, here a Close search on the buck channel.
const std::string search = " RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH 1V8_BUCK TRIM_UP 0";
const std::string pwm = "PWM_MAX 1.83 PWM_MIN 1.77";
// Switches the PFM half on as well as giving its limits. A run without PFM puts " BUCK_PFM_EN off"
// in this place, so the switch still sits between the PWM limits and the search tail.
const std::string pfm = " BUCK_PFM_EN on PFM_MAX 1.78 PFM_MIN 1.72";

// Runs single items against a chip model and reads back what the chip kept. The two readers match
// the two ways of storing: eeprom_item looks at EEPROM bytes, as the audio line tests need, and
// committed_pmu looks at the SRAM image of the kw6303 line.
class RegulatorTrimItems : public zv_test::pmu_trim_test {
protected:
    // The default incoming result stands for a run with no earlier failure. Passing a failed one
    // shows how the item behaves after another item has gone wrong.
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }
    // The bytes of an EEPROM item of the DUT's catalogue as the chip holds them.
    std::vector<std::uint8_t> eeprom_item(int item_id)
    {
        // Address and length come from the DUT's own catalogue, so the tests name an item and hold
        // no addresses themselves.
        const auto location = dut->eeprom_item_location(item_id);
        std::vector<std::uint8_t> bytes;
        // The bytes are copied out inside the callback, so the caller gets a snapshot that later
        // runs do not change. This lets a test compare the contents before and after an item.
        with_chip([&](zvsim::vdut::chip_state& s) {
            bytes.assign(s.eeprom.begin() + location.address, s.eeprom.begin() + location.address + location.length);
        });
        return bytes;
    }
    // A PMU register of the kw6303 chip's committed SRAM image.
    std::uint16_t committed_pmu(std::uint8_t reg)
    {
        // Only a DUT of the eflash type offers the SRAM image calls used below, so this helper is
        // meant for tests that made the kw6303 line.
        auto* eflash = dynamic_cast<zvbttool::zvbtdev::eflash_dut_type*>(dut.get());
        std::uint16_t value = 0;
        EXPECT_NE(eflash, nullptr);
        // A gtest ASSERT needs a function returning void, so the null case is recorded with EXPECT
        // and then left by hand, before the pointer is used. The caller gets 0.
        if (eflash == nullptr)
            return value;
        // The host's buffer is cleared and loaded again from the DUT before the register is looked
        // up. Without this the value could be one the trim left in the buffer and not what the
        // chip holds.
        EXPECT_TRUE(eflash->clear_ib_sram_buf());
        EXPECT_TRUE(eflash->load_ib_sram_from_dut(1000));
        EXPECT_TRUE(eflash->get_pmu_from_ib_sram_buf(reg, 0xFFFF, value));
        return value;
    }
};

// One case of the table test. An empty code means the item must pass. Only the columns listed are
// compared, so a row names just those that matter to its case.
struct item_row {
    const char* name;
    std::uint32_t key;
    std::uint32_t item;
    std::string params;
    std::function<void(zv_test::pmu_trim_test&)> physics;   // changes before the run (may be empty)
    const char* code;
    const char* message;
    std::map<std::string, std::string> columns;              // "(none)": not set
};

// Failing rows tell the stages apart by the two digits after the item number: 98 for a parameter
// that is missing or cannot be read, or an unknown loop name, 04 for a refused multiplexer
// channel, 60 for a trim that ends out of range.
TEST_F(RegulatorTrimItems, ParametersPhysicsResultsAndColumns)
{
    // The buck reads 1.79 V at PWM code 8 (the receiver's 10 mV taken off) and
    // 1.75 V at PFM code 8, 12.5 mV a code; both start at code 0.
    const auto pwm_far_off = [](zv_test::pmu_trim_test& t) {
        // The usual rails go first, so that the flat one is the only answer left. With 1.0 V at
        // code 0 and no slope, no step reaches the 1.77 V limit, and the search runs on to code 15
        // and fails there.
        t.physics->clear_rails(1);
        zvsim::fixture::rail stuck = zv_test::linear_rail(zvsim::fixture::audio_line::buck_pwm, 1.0, 0, 0.0);
        t.physics->add_rail(1, stuck);
    };
    // With the rails above, PWM code 6 reads 1.7650 V, under the 1.77 V limit, and code 7 reads
    // 1.7775 V, so 7 is kept. For PFM, code 5 reads 1.7125 V, under 1.72 V, and code 6 reads
    // 1.7250 V. Limits reach their columns as they are read, so a row whose later parameter is bad
    // still shows the earlier ones.
    const item_row rows[] = {
        {"1185 PWM only", audio_line_key, 1185, pwm + " BUCK_PFM_EN off" + search, {}, "", "",
         {{"118500:ITEM NO", "1185"}, {"118510:LIMT_PWM_MAX", "1.8300"}, {"118515:PWM_VOLTA", "1.7775"},
          {"118520:LIMT_PWM_MIN", "1.7700"}, {"118525:PWM_STEP", "7"}, {"118540:PFM_VOLTA", none},
          {"118535:LIMT_PFM_MAX", none}}},
        {"1185 PWM and PFM", audio_line_key, 1185, pwm + pfm + search, {}, "", "",
         {{"118515:PWM_VOLTA", "1.7775"}, {"118525:PWM_STEP", "7"}, {"118535:LIMT_PFM_MAX", "1.7800"},
          {"118540:PFM_VOLTA", "1.7250"}, {"118545:LIMT_PFM_MIN", "1.7200"}, {"118550:PFM_STEP", "6"}}},
        {"1185 PWM failing skips PFM", audio_line_key, 1185, pwm + pfm + search, pwm_far_off, "1185-60",
         "[ERROR] step_close_to_lower_search out of range max:15, min:0, current:15",
         {{"118515:PWM_VOLTA", "1.0000"}, {"118525:PWM_STEP", "15"}, {"118540:PFM_VOLTA", none},
          {"118599:TIME", none}}},
        {"1185 PFM_MIN missing", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN on PFM_MAX 1.78 RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH 1V8_BUCK TRIM_UP 0", {},
         "1185-98", "", {{"118535:LIMT_PFM_MAX", "1.7800"}, {"118545:LIMT_PFM_MIN", none}, {"118515:PWM_VOLTA", none}}},
        {"1185 RETRY three", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN off RETRY three ALGORITHM 0 TEST_MODE Close TEST_CH 1V8_BUCK TRIM_UP 0", {}, "1185-98",
         "", {{"118510:LIMT_PWM_MAX", "1.8300"}}},
        {"1185 ALGORITHM Close", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN off RETRY 0 ALGORITHM Close TEST_MODE Close TEST_CH 1V8_BUCK TRIM_UP 0", {}, "1185-98",
         "", {}},
        {"1185 a limit nan", audio_line_key, 1185, "PWM_MAX nan PWM_MIN 1.77 BUCK_PFM_EN off" + search, {},
         "1185-98", "", {{"118510:LIMT_PWM_MAX", none}}},
        {"1185 TEST_MODE close", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN off RETRY 0 ALGORITHM 0 TEST_MODE close TEST_CH 1V8_BUCK TRIM_UP 0", {}, "", "",
         {{"118525:PWM_STEP", "7"}}},
        {"1185 TEST_MODE close_to_lower_search", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN off RETRY 0 ALGORITHM 0 TEST_MODE close_to_lower_search TEST_CH 1V8_BUCK TRIM_UP 0", {},
         "1185-98", "[ERROR] trim adjust algorithm fail", {{"118525:PWM_STEP", none}, {"118599:TIME", none}}},
        {"1185 TEST_CH CB_SW_BUCK", audio_line_key, 1185,
         pwm + " BUCK_PFM_EN off RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH CB_SW_BUCK TRIM_UP 0", {}, "1185-04",
         "[ERROR] GU init set multiplexer", {{"118525:PWM_STEP", none}}},
        {"1180 LDO 1.8 V", audio_line_key, 1180,
         "LDO18_MAX 1.85 LDO18_MIN 1.77 RETRY 0 ALGORITHM 0 TEST_MODE Binary TEST_CH 1V8_LDO TRIM_UP 0", {}, "", "",
         {{"118010:LIMT_LDO18_MAX", "1.8500"}, {"118015:MLDO_VOLTA", "1.7800"}, {"118025:MLDO_STEP", "3"}}},
        {"1350 codec LDO, range not reported", audio_line_key, 1350,
         "MIN3V1 3.04 MAX3V1 3.16 MIN1V8 1.7 MAX1V8 1.9 RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH 2V8_BOOST "
         "TRIM_UP 0",
         [](zv_test::pmu_trim_test& t) { t.device->hci().inject(zv_test::status_fault(0xFC56)); }, "", "",
         {{"135005:MODE3V1", "1"}, {"135020:LIMT_MAX", "3.1600"}, {"135030:LIMT_MIN", "3.0400"},
          {"135025:TRIM_VOLTAGE", "3.0500"}, {"135035:TRIM_VALUE", "3"}}},
        {"1355 LDO 3.1 V", audio_line_key, 1355,
         "MIN3V1 3.04 MAX3V1 3.16 MIN1V8 1.7 MAX1V8 1.9 RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH 3V3_LDO "
         "TRIM_UP 0",
         {}, "", "", {{"135505:MODE3V1", "1"}, {"135525:TRIM_VOLTAGE", "3.0500"}, {"135535:TRIM_VALUE", "3"}}},
        {"1370 CLDO", audio_line_key, 1370,
         "LIMIT_MAX 1.27 LIMIT_MIN 1.18 RETRY 0 ALGORITHM 0 TEST_MODE All_step TEST_CH VOL2 TRIM_UP 1", {}, "", "",
         {{"137010:LIMT_MAX", "1.2700"}, {"137015:VOLT", "1.2500"}, {"137025:STEP", "5"}}},
        {"1375 RF LDO", audio_line_key, 1375,
         "LIMIT_MAX 1.23 LIMIT_MIN 1.17 RETRY 0 ALGORITHM 0 TEST_MODE Binary TEST_CH VOL1 TRIM_UP 0", {}, "", "",
         {{"137515:VOLT", "1.2000"}, {"137525:STEP", "3"}}},
        {"1380 PA LDO", kw6303_line_key, 1380,
         "LIMIT_MAX 1.56 LIMIT_MIN 1.49 RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH VOL1 TRIM_UP 0", {}, "", "",
         {{"138015:VOLT", "1.5000"}, {"138025:STEP", "3"}}},
        {"1385 ULPCO", kw6303_line_key, 1385,
         "LIMIT_MAX 1.22 LIMIT_MIN 1.18 RETRY 0 ALGORITHM 0 TEST_MODE All_step TEST_CH VOL2 TRIM_UP 0", {}, "", "",
         {{"138515:VOLT", "1.2000"}, {"138525:STEP", "2"}}},
    };
    // Each row makes its line anew before its physics are applied, so the changes act on that
    // row's device and a code trimmed by one row is not the starting point of the next.
    for (const item_row& r : rows) {
        SCOPED_TRACE(r.name);
        make(r.key);
        if (r.physics)
            r.physics(*this);
        const br::errline_type result = run(r.item, r.params);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        for (const auto& [key, value] : r.columns)
            EXPECT_EQ(column(key), value) << key;
        // A passing item must also write its time column, whose key is the item number times 100
        // plus 99: 1185 gives 118599. This is checked here for the passing rows, so they need not
        // list it.
        if (*r.code == '\0') {
            EXPECT_NE(column(zvbttool::format_string("%06u:TIME", r.item * 100 + 99)), none);
        }
    }
}

// Looks at which keys are registered in the owner's columns, not at their values: a PFM column
// that is present but unset would still appear in the log.
TEST_F(RegulatorTrimItems, BuckPfmColumnsJoinTheLogOnlyWhenSwitchedOn)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        // A new setup for each setting keeps the columns of one pass out of the count of the
        // other.
        make(audio_line_key);
        (void)run(1185, pwm + (on ? pfm : " BUCK_PFM_EN off") + search);
        EXPECT_EQ(owner->columns.count("118540:PFM_VOLTA"), on ? 1u : 0u);
        EXPECT_EQ(owner->columns.count("118515:PWM_VOLTA"), 1u);
    }
    // Registered even when a later parameter is missing.
    make(audio_line_key);
    // The parameters stop after PFM_MAX, so the item fails for want of PFM_MIN. The four PFM
    // columns are there all the same, because they are registered before that parameter is looked
    // for.
    EXPECT_TRUE(run(1185, pwm + " BUCK_PFM_EN on PFM_MAX 1.78").failed);
    for (const char* key : {"118535:LIMT_PFM_MAX", "118540:PFM_VOLTA", "118545:LIMT_PFM_MIN", "118550:PFM_STEP"})
        EXPECT_EQ(owner->columns.count(key), 1u) << key;
    // The missing parameter is found before the first measurement, so the board was not asked for
    // a voltage.
    EXPECT_EQ(calls("GetVoltage()"), 0u);
}

// An item given a failed result hands back the same code and message. Items 1350 and 1355 do so
// without filling their limit column, while the other items in the table have already read their
// limits.
TEST_F(RegulatorTrimItems, AFailedIncomingResultComesBackWithOnlyTheLimitsRead)
{
    // Item 60 with code 7 is not a result of the items under test, so "60-07" at the end can only
    // be the incoming one passed through.
    const br::errline_type failed(60, 7, "earlier");
    struct row {
        std::uint32_t key;
        std::uint32_t item;
        std::string params;
        const char* limit_column;
        const char* limit;   // as read from the parameters, or (none)
    } rows[] = {
        {audio_line_key, 1185, pwm + " BUCK_PFM_EN off" + search, "118510:LIMT_PWM_MAX", "1.8300"},
        {audio_line_key, 1180, "LDO18_MAX 1.85 LDO18_MIN 1.77" + search, "118010:LIMT_LDO18_MAX", "1.8500"},
        {audio_line_key, 1370, "LIMIT_MAX 1.27 LIMIT_MIN 1.18" + search, "137010:LIMT_MAX", "1.2700"},
        {audio_line_key, 1375, "LIMIT_MAX 1.27 LIMIT_MIN 1.18" + search, "137510:LIMT_MAX", "1.2700"},
        {kw6303_line_key, 1380, "LIMIT_MAX 1.27 LIMIT_MIN 1.18" + search, "138010:LIMT_MAX", "1.2700"},
        {kw6303_line_key, 1385, "LIMIT_MAX 1.27 LIMIT_MIN 1.18" + search, "138510:LIMT_MAX", "1.2700"},
        {audio_line_key, 1350, "MIN3V1 3 MAX3V1 3.2 MIN1V8 1.7 MAX1V8 1.9" + search, "135020:LIMT_MAX", none},
        {audio_line_key, 1355, "MIN3V1 3 MAX3V1 3.2 MIN1V8 1.7 MAX1V8 1.9" + search, "135520:LIMT_MAX", none},
    };
    // The key belongs to the row because 1380 and 1385 run on the kw6303 line and the others on
    // the audio line.
    for (const row& r : rows) {
        SCOPED_TRACE(r.item);
        make(r.key);
        const br::errline_type result = run(r.item, r.params, failed);
        EXPECT_EQ(br::errline_code_text(result), "60-07");
        EXPECT_EQ(result.message, "earlier");
        EXPECT_EQ(column(r.limit_column), r.limit);
        // An empty board log and no 0xFC56 command show that the item returned before it set up
        // the measurement.
        EXPECT_TRUE(board->log().empty());
        EXPECT_TRUE(take(0xFC56).empty());
    }
}

// The loop name is not checked along with the parameters. It is turned down only when the search
// is to start, after the board and the buck have been set up, so this failure leaves traces on
// both.
TEST_F(RegulatorTrimItems, AnUnknownLoopNameReachesTheDutFirst)
{
    make(audio_line_key);
    // Taken before the run, so the last check compares against what this chip really held and
    // assumes no particular contents.
    const std::vector<std::uint8_t> stored = eeprom_item(zvbttool::zvbtdev::eeprom_item::pmu_03);
    const br::errline_type result = run(
        1185, pwm + " BUCK_PFM_EN off RETRY 0 ALGORITHM 0 TEST_MODE close_to_lower_search TEST_CH 1V8_BUCK TRIM_UP 0");
    EXPECT_EQ(result.code, 98);
    // The whole log is compared: the voltage mode was set, and no reading followed.
    EXPECT_EQ(board->log(), (std::vector<std::string>{"SetVoltageMode(1)"}));
    // The buck mode was switched on (PMU register 1 written), nothing stored.
    bool switched = false;
    // The payload looked for has three bytes, the register number first. One such write among the
    // commands is enough, whatever else was sent.
    for (const auto& p : take(0xFC55))
        switched = switched || (p.size() == 3 && p[0] == 0x01);
    EXPECT_TRUE(switched);
    EXPECT_EQ(eeprom_item(zvbttool::zvbtdev::eeprom_item::pmu_03), stored);
}

// Follows the failing PWM row of the table further, into the chip: the item returns at once,
// without storing a code or putting the buck back.
TEST_F(RegulatorTrimItems, APwmFailureLeavesTheBuckInTrimModeUnstored)
{
    make(audio_line_key);
    physics->clear_rails(1);
    physics->add_rail(1, zv_test::linear_rail(zvsim::fixture::audio_line::buck_pwm, 1.0, 0, 0.0));
    EXPECT_EQ(run(1185, pwm + pfm + search).code, 60);
    // Both bytes still read 0xFF, the erased value, so not even the failed code 15 was written.
    EXPECT_EQ(eeprom_item(zvbttool::zvbtdev::eeprom_item::pmu_03), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    // Still receiving (the buck's PWM trim mode) on the last step written.
    with_chip([](zvsim::vdut::chip_state& s) {
        EXPECT_EQ(s.rf_test.at(0), 3);
        // The PWM code is the low four bits of PMU register 3, so the mask leaves out the PFM code
        // held in the same register.
        EXPECT_EQ(s.pmu_registers[0x03] & 0x0F, 15);
    });
}

// The audio runs share one chip on purpose: the RF LDO and CLDO codes go into the same EEPROM
// byte, so the second trim has to keep what the first one stored.
TEST_F(RegulatorTrimItems, EachFinishStoresWhereItsLineKeepsIt)
{
    // Audio line: PMU register 3 into item 6022, the LDO codes into item 6024.
    make(audio_line_key);
    ASSERT_FALSE(run(1185, pwm + pfm + search).failed);
    // The register is stored high byte first: PFM code 6 in its top four bits gives 0x60, and PWM
    // code 7 in its lowest four gives 0x07.
    EXPECT_EQ(eeprom_item(zvbttool::zvbtdev::eeprom_item::pmu_03), (std::vector<std::uint8_t>{0x60, 0x07}));
    ASSERT_FALSE(run(1375, "LIMIT_MAX 1.23 LIMIT_MIN 1.17 RETRY 0 ALGORITHM 0 TEST_MODE Binary TEST_CH VOL1 TRIM_UP 0")
                     .failed);
    ASSERT_FALSE(run(1370, "LIMIT_MAX 1.27 LIMIT_MIN 1.18 RETRY 0 ALGORITHM 0 TEST_MODE All_step TEST_CH VOL2 TRIM_UP 1")
                     .failed);
    // RF LDO code 3 in bits 6..4, CLDO code 5 in bits 2..0 of an erased byte.
    EXPECT_EQ(eeprom_item(zvbttool::zvbtdev::eeprom_item::ldo_codes), (std::vector<std::uint8_t>{0xBD}));
    ASSERT_FALSE(run(1355, "MIN3V1 3.04 MAX3V1 3.16 MIN1V8 1.7 MAX1V8 1.9 RETRY 0 ALGORITHM 0 TEST_MODE Close "
                           "TEST_CH 3V3_LDO TRIM_UP 0")
                     .failed);
    // Trim value 3 sits in the top four bits of the first byte, which gives 0x30.
    EXPECT_EQ(eeprom_item(zvbttool::zvbtdev::eeprom_item::pmu_05), (std::vector<std::uint8_t>{0x30, 0x00}));

    // kw6303 line: the committed SRAM image.
    make(kw6303_line_key);
    ASSERT_FALSE(run(1385, "LIMIT_MAX 1.22 LIMIT_MIN 1.18 RETRY 0 ALGORITHM 0 TEST_MODE All_step TEST_CH VOL2 TRIM_UP 0")
                     .failed);
    // Code 2 is the step the table test expects for the same parameters, here read from the low
    // three bits of the register.
    EXPECT_EQ(committed_pmu(0x85) & 0x7, 2);
}

// The order matters here: the supply goes low before the voltage mode is set, and it is raised
// again only after the last reading, so the whole trim is measured on the low supply.
TEST_F(RegulatorTrimItems, PaLdoTrimsOnTheLowSupplyAndComesBack)
{
    const std::string params = "RETRY 0 ALGORITHM 0 TEST_MODE Close TEST_CH VOL1 TRIM_UP 0";
    make(kw6303_line_key);
    // Emptied after the setup, so that the pauses looked at below come from the item alone.
    pauses.clear();
    ASSERT_FALSE(run(1380, "LIMIT_MAX 1.56 LIMIT_MIN 1.49 " + params).failed);
    std::vector<std::string> log = board->log();
    // Has to stop the test when it fails, since the lines below index the first two and the last
    // two entries.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "PowerControl(3,1)");
    EXPECT_EQ(log[1], "SetVoltageMode(5)");
    EXPECT_EQ(log[log.size() - 2], "GetVoltage()");
    EXPECT_EQ(log.back(), "PowerControl(2,1)");
    const std::vector<std::uint32_t> waited = pauses.pauses();
    // Shows that a pause of 100 was asked for during the run, but not at which step.
    EXPECT_NE(std::find(waited.begin(), waited.end(), 100u), waited.end());
    // The PA LDO code lies in bits 10..8, so code 3 reads as 0x0300 under the mask.
    EXPECT_EQ(committed_pmu(0x86) & 0x0700, 0x0300);

    // A failed trim leaves the board on the low supply and stores nothing.
    make(kw6303_line_key);
    // The window of 2.49 to 2.56 V lies about a volt above the 1.50 V this rail gives at code 3,
    // so the search ends without a match and the item fails with 60.
    const br::errline_type failed = run(1380, "LIMIT_MAX 2.56 LIMIT_MIN 2.49 " + params);
    EXPECT_EQ(failed.code, 60);
    // Supply type 3 is the state left by PowerControl(3,1). The count below confirms that the call
    // back to 2 was not made.
    EXPECT_EQ(board->state().supply_type, 3);
    log = board->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "PowerControl(2,1)"), 0);

    // The supply refused on the way down.
    make(kw6303_line_key);
    // Set after the setup, so the refusal meets the item's own first call, the change to the low
    // supply.
    board->fail("PowerControl");
    const br::errline_type refused = run(1380, "LIMIT_MAX 1.56 LIMIT_MIN 1.49 " + params);
    EXPECT_EQ(br::errline_code_text(refused), "1380-99");
    EXPECT_EQ(refused.message, "Wendmark power control high to low");
    // The item gives up at the refused supply, before it sets the voltage mode for a measurement.
    EXPECT_EQ(calls("SetVoltageMode(5)"), 0u);
}

}  // namespace
