// The tester's PMU check items (55, 1400, 1410, 1450) on a virtual DUT read
// through the site fixture: limits, verdicts, codes, the tags item 55 puts
// behind the run's error code, and the columns.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "benchrun/support/eeprom_preload.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
namespace f = zvsim::fixture;

namespace test_pmu_check_items {

constexpr std::uint32_t sensor_key = 0x01008011;
constexpr const char* none = "(none)";

class PmuCheckItems : public zv_test::pmu_spi_test {
public:
    // The text goes into the script as well as into the call, so both sources hold the same
    // parameters. Numbers other than 55, 1400 and 1410 run the 1450 function, so a further item
    // needs its own case here.
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        owner->script.items[item] = params;
        switch (item) {
        case 55: return owner->item_sys_pwrverify_ob(item, params, incoming);
        case 1400: return owner->item_pmu_chkbuck(item, params, incoming);
        case 1410: return owner->item_pmu_chkbuck_kw6105(item, params, incoming);
        default: return owner->item_pmu_1V8_verify(item, params, incoming);
        }
    }
    // Clearing the channel first leaves the fixed voltage as its one rail; a rail added earlier
    // would otherwise still take part.
    void stuck(int channel, double volts)
    {
        f::rail r;
        r.stuck = volts;
        physics->clear_rails(channel);
        physics->add_rail(channel, r);
    }
    // Boost 2.8 V on channel 3, system power 1.8 V on channel 2, battery SAR
    // 0x400 (or the code given).
    void outputs(std::uint16_t battery = 0x0400)
    {
        stuck(3, 2.8);
        stuck(2, 1.8);
        // 0x0400 is 1024, the number BATLIMIT is compared with and BATRET shows; the failing SAR
        // row passes 0x8400 instead.
        with_chip([battery](zvsim::vdut::chip_state& s) { s.sar.program(12, {battery}); });
    }
    // The buck's channel selected and read at the volts given.
    void buck_channel(double volts)
    {
        stuck(1, volts);
        (void)board->SetVoltageMode(1);
    }
    // The buck: 1.9005 V - 30 mV a code of register 1's field, 10 mV lower
    // while the DUT receives, 10 mV lower on the 2.2 V supply.
    void kw6105_buck()
    {
        // With the 3 stored below for item 6008 the rail gives 1.9005 - 0.090 = 1.8105 V. The
        // receive drop leaves 1.8005 V, and the drop of the 2.2 V supply (index 3) on top leaves
        // 1.7905 V: the 1800 and 1790 mV, 10 mV apart, that the 1410 rows rest on.
        f::rail buck = zv_test::linear_rail(f::pmu_spi::buck_pwm, 1.9005, 0, 0.030, -1);
        buck.rx_drop = 0.010;
        buck.line_volts[3] = -0.010;
        physics->clear_rails(1);
        physics->add_rail(1, buck);
        zv_test::eeprom_preload p;
        p.items = {{6008, {0x03}}};
        zv_test::preload_eeprom(device->hci(), zv_test::preload_image(*dut, p));
    }
};

using setup = std::function<void(PmuCheckItems&)>;

// One run of one item on a fresh DUT. Columns and calls are compared just for the keys a row
// lists, so an empty map checks nothing.
struct item_row {
    const char* name;
    std::uint32_t item;
    std::string params;
    setup physics;
    bool passed;
    // Compared on failing rows alone. 0 there means the item ran and its verdict was bad, 98 that
    // the parameters were refused, 99 that a voltage reading failed, and 1 that the SAR reading
    // failed.
    int code;
    std::string detail;   // the run's error-code suffix afterwards
    std::map<std::string, std::string> columns;
    std::map<std::string, std::size_t> calls;
};

TEST_F(PmuCheckItems, VerdictsCodesAndColumns)
{
    // Each limit equals what outputs() supplies (2.8 V, 1.8 V, 0x0400 = 1024), so a pass shows
    // that item 55 accepts equality.
    const std::string power = "BOOST 2.8 SYSPWR 1.8 BATLIMIT 1024 RETRY 0 ALGORITHM 0";
    const auto outputs = [](PmuCheckItems& t) { t.outputs(); };
    // The scripted readings are used up in order. With an empty list the readings come from the
    // 1.8 V rail, as the RAVG 0 row shows. The list is captured by value because the setup runs
    // long after this call has returned.
    const auto buck_readings = [](std::vector<double> volts) {
        return [volts](PmuCheckItems& t) {
            t.stuck(1, 1.8);
            t.physics->script_readings(1, volts);
        };
    };
    // Tags: 20 is system power, 21 battery, 23 boost. Scaled limits must fit a signed 32-bit
    // number: 2147484 x 1000 and 214749 x 10000 both pass 2147483647 and are refused before a
    // reading. In 1400 the first reading is HV_LL and the second HV_HL, so 1.75 - 1.5 = 0.25 meets
    // LOAD 0.25 and fails: that limit is strict, while HV_HL equal to TARGET passes. RAVG 2 takes
    // two readings per point, so 1.5, 1.5, 1.25, 1.25 gives LINE_RET 0.25.
    const std::vector<item_row> rows = {
        {"55 all at their limits", 55, power, outputs, true, 0, "",
         {{"005505:BOOSTLIMIT", "2.8000"}, {"005525:BATLIMIT", "1024"}, {"005530:BATRET", "1024"}}, {}},
        {"55 boost below", 55, "BOOST 2.81 SYSPWR 1.8 BATLIMIT 1024 RETRY 0 ALGORITHM 0", outputs, false, 0, ":23",
         {{"005510:BOOSTRET", "2.8000"}}, {}},
        {"55 all three below", 55, "BOOST 2.81 SYSPWR 1.81 BATLIMIT 1025 RETRY 0 ALGORITHM 0", outputs, false, 0,
         ":20:21:23", {}, {}},
        {"55 a failing voltage reading", 55, "BOOST 2.8 SYSPWR 1.8 BATLIMIT 1024 RETRY 2 ALGORITHM 0",
         [](PmuCheckItems& t) {
             t.outputs();
             // The refusal stays in force over the tries: RETRY 2 gives three, each ending at its
             // first reading, hence three calls. In the SAR row below, two tries each read both
             // voltages before the SAR fails, hence four.
             t.physics->refuse_reading(0, true);
         },
         false, 99, "", {}, {{"GetVoltage()", 3}}},
        {"55 a failing SAR reading", 55, "BOOST 2.8 SYSPWR 1.8 BATLIMIT 1024 RETRY 1 ALGORITHM 0",
         [](PmuCheckItems& t) { t.outputs(0x8400); },
         false, 1, "", {}, {{"GetVoltage()", 4}}},
        {"55 a limit that is not finite", 55, "BOOST inf SYSPWR 1.8 BATLIMIT 1024 RETRY 0 ALGORITHM 0", outputs, false,
         98, "", {{"005505:BOOSTLIMIT", none}}, {{"GetVoltage()", 0}}},
        {"55 a limit whose x1000 passes 32 bits", 55, "BOOST 2.8 SYSPWR 2147484 BATLIMIT 1024 RETRY 0 ALGORITHM 0",
         outputs, false, 98, "", {}, {{"GetVoltage()", 0}}},
        {"1400 a limit whose x10000 passes 32 bits", 1400,
         "TYPE 0 RAVG 1 TARGET 214749 LOAD 0.3 LINE 1 RETRY 0 ALGORITHM 0", buck_readings({}), false, 98, "", {},
         {{"GetVoltage()", 0}}},
        {"1400 LOAD_RET equal to LOAD", 1400, "TYPE 0 RAVG 1 TARGET 1.5 LOAD 0.25 LINE 1 RETRY 0 ALGORITHM 0",
         buck_readings({1.75, 1.5}), false, 0, "",
         {{"140015:HV_HL", "1.5000"}, {"140020:HV_LL", "1.7500"}, {"140040:LOAD_RET", "0.2500"},
          {"140025:LV_HL", "0.0000"}, {"140005:TYPE", "0"}},
         {}},
        {"1400 HV_HL equal to TARGET", 1400, "TYPE 0 RAVG 1 TARGET 1.5 LOAD 0.3 LINE 1 RETRY 0 ALGORITHM 0",
         buck_readings({1.75, 1.5}), true, 0, "", {}, {}},
        {"1400 HV_HL below TARGET", 1400, "TYPE 1 RAVG 2 TARGET 1.6 LOAD 0.3 LINE 1 RETRY 0 ALGORITHM 0",
         buck_readings({1.5, 1.5, 1.25, 1.25}), false, 0, "", {{"140050:LINE_RET", "0.2500"}}, {}},
        {"1400 TYPE 3", 1400, "TYPE 3 RAVG 1 TARGET 1.5 LOAD 0.3 LINE 1 RETRY 1 ALGORITHM 0", buck_readings({}), false,
         0, "", {{"140015:HV_HL", "0.0000"}}, {{"GetVoltage()", 0}}},
        {"1400 RAVG 0", 1400, "TYPE 2 RAVG 0 TARGET 1.5 LOAD 1 LINE 1 RETRY 0 ALGORITHM 0", buck_readings({}), true,
         0, "", {{"140030:LV_LL", "1.8000"}}, {{"GetVoltage()", 4}}},
        {"1410 delta equal to the limit", 1410, "RAVG 2 TARGETVOL 1.8 LOADDLTLIM 10 RETRY 0 ALGORITHM 0",
         [](PmuCheckItems& t) { t.kw6105_buck(); }, true, 0, "",
         {{"141015:HV_LOAD_mV", "1800"}, {"141020:LV_LOAD_mV", "1790"}, {"141030:LOADDELA_mV", "10"},
          {"141005:RTIMES", "2"}, {"141025:LOADLIM_mV", "10"}},
         {{"GetVoltage()", 4}}},
        {"1410 delta above the limit", 1410, "RAVG 1 TARGETVOL 1.8 LOADDLTLIM 9 RETRY 0 ALGORITHM 0",
         [](PmuCheckItems& t) { t.kw6105_buck(); }, false, 0, "", {}, {}},
        {"1450 passes whatever SYSPWR", 1450, "SYSPWR 4000000 RETRY 0 ALGORITHM 0",
         [](PmuCheckItems& t) { t.buck_channel(1.2); }, true, 0, "", {{"145003:VOLTAGE", "1.2000"}}, {}},
        {"1450 a refused reading", 1450, "SYSPWR 1 RETRY 1 ALGORITHM 0",
         [](PmuCheckItems& t) {
             t.buck_channel(1.2);
             t.physics->refuse_reading(0, true);
         },
         false, 99, "", {}, {{"GetVoltage()", 2}}},
        {"1450 an empty text", 1450, "", [](PmuCheckItems& t) { t.buck_channel(1.2); }, false, 98, "",
         {{"145000:ITEM NO", "1450"}}, {{"GetVoltage()", 0}}},
    };
    for (const item_row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig per row keeps the error-code suffix, the columns and unused scripted readings
        // of one row out of the next. The row's physics has to follow, since it changes what
        // make() builds.
        make(sensor_key);
        row.physics(*this);
        // Setups may call the board themselves, as buck_channel() does, so the log is emptied
        // after them and the counts cover the item alone.
        board->clear_log();
        const br::errline_type result = run(row.item, row.params);
        EXPECT_EQ(!result.failed, row.passed);
        if (!row.passed) {
            EXPECT_EQ(result.code, row.code);
            EXPECT_EQ(result.item, row.item);
            EXPECT_EQ(result.message, "");
        }
        EXPECT_EQ(owner->error_detail, row.detail);
        for (const auto& [key, value] : row.columns)
            EXPECT_EQ(column(key), value) << key;
        for (const auto& [call, times] : row.calls)
            EXPECT_EQ(count(call), times) << call;
    }
}

TEST_F(PmuCheckItems, Item55TagsFollowTheItemAndCodeInTheLoggedErrorCode)
{
    make(sensor_key);
    outputs();
    const br::errline_type result = run(55, "BOOST 2.81 SYSPWR 1.8 BATLIMIT 1024 RETRY 0 ALGORITHM 0");
    // The failure has code 0, so the logged text is the item and a two-digit code, 55-00, followed
    // by the suffix :23 that the item left in the tester.
    ASSERT_TRUE(result.failed);
    (void)owner->extitem_save_log(9999300, "", result);
    EXPECT_EQ(column("000015:ERRORCODE"), "'55-00:23");
}

TEST_F(PmuCheckItems, MessagesByType)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"TYPE 0 RAVG 1 TARGET 1 LOAD 1 LINE 1 RETRY 0 ALGORITHM 0", "'[load] HV_HL:1.5000, HV_LL:1.7500, Load:0.2500' "},
        {"TYPE 3 RAVG 1 TARGET 1 LOAD 1 LINE 1 RETRY 0 ALGORITHM 0", ""},
    };
    for (const auto& [params, start] : rows) {
        make(sensor_key);
        stuck(1, 1.8);
        // 1.75 V is taken as HV_LL and 1.5 V as HV_HL, which gives the load difference of 0.2500
        // in the text.
        physics->script_readings(1, {1.75, 1.5});
        // Posts made while the rig was set up are skipped by starting from this count.
        const std::size_t before = notes.posts().size();
        (void)run(1400, params);
        std::vector<std::string> texts;
        const auto posts = notes.posts();
        for (std::size_t i = before; i < posts.size(); ++i)
            if (posts[i].kind == br::ui_info::kind_output)
                texts.push_back(posts[i].text);
        // TYPE 3 measures nothing but still posts one output, an empty one.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].substr(0, start.size()), start);
        // An empty start matches the beginning of any text, so the whole text has to be compared
        // here.
        if (start.empty()) {
            EXPECT_EQ(texts[0], "");
        }
    }
}

}  // namespace
