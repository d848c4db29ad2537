/*
 * Tests the checks that turn a script item's parameter text into the text the station runs, or
 * refuse it. A check reads the device key held in the script object, then returns the text with
 * missing defaults appended, or an empty text and a reason kept beside it. The first tests compare
 * the registered item numbers with a hand-kept list, the items the groups bind and the name
 * catalogue. Tables of single calls then pin the completed texts, the reasons and the traced
 * lines. The last tests write whole script files and load them, so the same checks run behind the
 * script reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "benchrun/core/script_base.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/items/rf/rf_groups.h"
#include "support/device_keys.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/util/item_catalogue.h"

namespace test_script_item_checks {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// All ones also has bit 16 set, so item 20 accepts a script without a DUT line, while item 50
// refuses this value by name.
constexpr std::uint32_t no_dut = 0xFFFFFFFF;         // no checked DUT line
constexpr std::uint32_t key_8013 = 0x02538013;       // chip id 0x8013, bit 16 set
constexpr std::uint32_t key_8a1c = zv_test::kw6301_001_key;   // chip id 0x8A1C, bit 16 clear
// An empty text can stand for a refusal because an accepted text is not empty: an item given
// nothing either gains defaults, as item 10 does, or is refused, as item 45 is.
const std::string rejected;                          // a check rejects with an empty text

// The station's checks, called one at a time with a chosen device key.
class station_checks : public script_base {
public:
    // Runs one check without a script file. The key goes in through the object because the check
    // itself is passed only the text; items 20 and 50 give different answers for the same text
    // under different keys.
    std::string check(unsigned item, const std::string& text, std::uint32_t key)
    {
        dut_key = key;
        // Cleared before the call, so a reason read afterwards belongs to this call and not to an
        // earlier refusal on the same object.
        item_rejection.clear();
        // A lookup with at() throws for an item that has no check, so a wrong number in a case
        // table fails the test and adds no empty entry to the map.
        return item_checks.at(item)(text);
    }
    // Refers to the member itself, so the next check() changes what it shows; read it straight
    // after the call it belongs to.
    const std::string& rejection() const { return item_rejection; }
    // Returns the numbers as an ordered set by value, so the result can be compared with
    // checked_items directly and outlives a temporary station_checks.
    std::set<unsigned> registered() const
    {
        std::set<unsigned> numbers;
        for (const auto& entry : item_checks) numbers.insert(entry.first);
        return numbers;
    }
};

// The item numbers a script may hold.
const std::set<unsigned> checked_items = {
    // with a parameter table
    5, 10, 15, 40, 20, 50, 55, 57, 1450, 60, 80, 100, 150, 70, 120, 250, 500, 550, 560, 580, 590, 595,
    1025, 1030, 1050, 1100, 1200, 1300, 2100, 2101, 2110, 2111, 2120, 2121, 2125, 2130, 2131, 2140, 2141, 2150,
    1150, 1160, 1180, 1185, 1250, 1310, 1320, 1330, 1350, 1355, 1370, 1375, 1400, 1410, 1460, 1500, 1560, 1550,
    1600, 1650, 1800, 2025, 2050, 2080, 2081, 2180, 2200, 2201, 2298, 2301, 2525, 7140, 7145, 7155, 7185, 7150,
    7180, 7160, 7175, 7165, 7205, 7170, 7200, 7250, 7255, 7260, 7262, 7264, 7270, 7300, 8000, 8905, 9600,
    // passed through
    8, 9, 45, 110, 260, 1010, 1380, 1385, 1505, 1510, 1520, 2320, 2550, 2580, 2581, 2590, 2591, 2640, 2641,
    2671, 2680, 2681, 2701, 2801, 2811, 2911, 7162, 7167, 7172, 7177, 7202, 7207, 7400, 7450, 7455, 7460,
    7462, 7464, 7466, 7467, 7468, 9705, 9800, 9850, 9870,
    // whole pairs: N4010A, MT8852 BDR and BLE
    7700, 7705, 7710, 7715, 7720, 7725, 7730, 7735, 7740, 7805, 7810, 7815, 7820, 7825, 7830, 7835,
    8050, 8100, 8150, 8200, 8250, 8300, 8350, 8400, 8805, 8810, 8815, 8820, 8825, 8830,
    // MT8852 EDR
    8605, 8610, 8615, 8620, 8625, 8630,
};

TEST(item_checks, the_station_registers_exactly_the_script_item_numbers)
{
    // A number typed twice would vanish in the set, and only the size would tell. The count is 93
    // items with a table, 45 passed through, 30 whole pairs and 6 EDR items, 174 in all; an added
    // item must raise it.
    ASSERT_EQ(checked_items.size(), 174u);
    station_checks checks;
    // Comparing whole sets fails both ways: for a check the list lacks and for a listed number
    // that has no check.
    EXPECT_EQ(checks.registered(), checked_items);
    // Items with a step but no check stay unknown.
    for (unsigned item : {6050u, 6100u, 6200u, 6250u, 7530u, 7535u}) EXPECT_FALSE(checks.registered().contains(item));
}

// The item numbers of a group's binding table.
template <class Binding>
std::vector<unsigned> bound_items(const std::vector<Binding>& table)
{
    // Keeps only the item numbers, so binding tables with different row types can stand side by
    // side in one array.
    std::vector<unsigned> items;
    for (const Binding& row : table) items.push_back(row.item);
    return items;
}

// An item a group binds runs only from a script that names it, and a script
// can name only a checked item. The tester's own steps the registry binds
// directly (6050, 7530, ...) are no group's and stay unknown to scripts.
TEST(item_checks, every_item_a_group_binds_has_a_script_check)
{
    const struct {
        const char* table;
        std::vector<unsigned> items;
    } groups[] = {
        {"system_bindings", bound_items(system_type::bindings())},
        {"pmu_bindings", bound_items(pmu_type::bindings())},
        {"rf_bindings", bound_items(rf_type::bindings())},
        {"mt8852_bindings", bound_items(mt8852_type::bindings())},
        {"n4010_bindings", bound_items(n4010_type::bindings())},
        {"audio_bindings", bound_items(audio_type::bindings())},
    };
    const std::set<unsigned> registered = station_checks().registered();
    for (const auto& group : groups) {
        // An empty table would pass the loop below without testing anything, so it is a failure of
        // its own.
        EXPECT_FALSE(group.items.empty()) << group.table;
        for (unsigned item : group.items) {
            EXPECT_TRUE(registered.contains(item))
                << "item " << item << " of " << group.table << " has no script check, so a script naming it "
                << "is refused \"test item " << item << " is unknown\": give it one in "
                << "benchrun/core/script_item_checks.cpp (and count it in checked_items here)";
        }
    }
}

TEST(item_checks, every_checked_item_has_a_catalogue_name)
{
    const test_item_dictionary catalogue = test_item_catalog();
    // The number is printed on failure because the loop goes on, and several items may lack a name
    // in one run.
    for (unsigned item : checked_items) EXPECT_FALSE(test_item_name(item, catalogue).empty()) << item;
}

TEST(item_checks, complete_or_reject_each_text_as_the_item_requires)
{
    // The expected text is compared whole, blanks included. Defaults are appended with a leading
    // blank even to an empty text, which is why item 10 given nothing yields " CODETYPE 0 ...".
    struct check_case {
        unsigned item;
        std::string text;
        std::uint32_t key;
        std::string expected;
    };
    // Ends just before the value of VERIFY, so a case adds only that: flash + "2" reads VERIFY 2,
    // the largest value accepted, and flash + "3" is refused.
    const std::string flash = "PATH a.bin CHECKSUM 1F2E FLASHDATA DATA VFYONLY 0 VERIFY ";
    // Leaves out BATLIMIT and CHKADIN, the two parameters whose defaults depend on the chip id.
    // Ids 0x800E to 0x80FF get BATLIMIT 200 and CHKADIN ON; 0x8A1C gets CHKADIN OFF and must be
    // given a BATLIMIT.
    const std::string verify = "LIMIT 3.3 RETRY 1 ALGORITHM 0";
    // The full set item 1250 takes with ALGORITHM 0. With ALGORITHM 1 the item is content with
    // RETRY alone, so the same short text passes or fails by that one value.
    const std::string buck = "MIN 1.1 MAX 1.3 POSLIM 5 NEGLIM 5 PWMOFFSET 0.1 PFMOFFSET -0.1 RETRY 0 ALGORITHM 0";
    const std::string battery = " SLOPEMAX 9 SLOPEMIN 1";
    // Defaults belong to the item, not to the name: RETRY and ALGORITHM are filled in here for
    // items 1500 and 1560, while item 70 is refused when neither is given.
    const std::string battery_defaults = " AVETIMES 10 RETRY 0 ALGORITHM 0 SARDELTA 10";
    const std::string bpf_limits = " LIMIT_DAAD_THR 1 LIMIT_ANALOG_THR 2.5 LIMIT_RF_THR 3 RETRY 0 ALGORITHM 0";
    // ENEXT has no default: the same item 8000 text passes with this piece and is refused without
    // it.
    const std::string environment = " ENEXT ON";
    const std::string environment_defaults = " PARAM_EN_RF_AUTO_CAL DISABLE PARAM_TX_POWER -40.0";
    std::string switches_off;
    // Builds the thirteen defaults of item 70 in the order its table appends them. The order of
    // the names matters, since the result is compared as one string.
    for (const char* name : {"ADAP_SAR_EN", "BAT_SAR_EN", "PMIC_OUT_EN", "LDO31_CODEC_EN", "LDO31_IO_EN", "CLDO1V2_EN",
                             "RFLDO1V2_EN", "PALDO_EN", "ULPC_EN", "BUCK_PWM_EN", "BUCK_SW_EN", "ADAP_INDIC_EN",
                             "MFB_INDIC_EN"})
        switches_off += format_string(" %s false", name);

    // A value that cannot be read is no refusal where the table has a default: item 10 keeps
    // PARAM_I2C_ENABLE yes and gains PARAM_I2C_ENABLE 0 behind it, so the name then stands twice.
    // Items 1500 and 1560 look at both names of a limit: MIN42 x is passed over because MINHV 10
    // can be read, but MAX30 9.5 alone is refused, as a limit must be an unsigned decimal number.
    // A quoted value counts as one word, so A 1 B "2 3" is two whole pairs.
    const std::vector<check_case> cases = {
        // Table checks: defaults appended in table order, mandatory rows reject.
        {10, "", no_dut, " CODETYPE 0 PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1"},
        {10, "CODETYPE 2 PARAM_I2C_ENABLE yes", no_dut,
         "CODETYPE 2 PARAM_I2C_ENABLE yes PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1"},
        {15, "", no_dut, " TESTMODE Quick"},
        {15, "TESTMODE anything", no_dut, "TESTMODE anything"},
        {40, "", no_dut, " TESTMODE Quick"},
        {70, "RETRY 1 ALGORITHM 0", no_dut, "RETRY 1 ALGORITHM 0" + switches_off},
        {70, "", no_dut, rejected},
        {5, "LIMIT_LEAKAGE 1.5", no_dut, rejected},
        {5, "LIMIT_LEAKAGE 1.5 OPTION x", no_dut, "LIMIT_LEAKAGE 1.5 OPTION x"},
        {250, "TESTPINS 0xFF00 TESTDATA ff PROCESS_TYPE 1", no_dut, "TESTPINS 0xFF00 TESTDATA ff PROCESS_TYPE 1"},
        {250, "TESTPINS FG TESTDATA ff PROCESS_TYPE 1", no_dut, rejected},
        {1025, "MIN 1.7 MAX 1.9 RETRY 2 ALGORITHM 1", no_dut, "MIN 1.7 MAX 1.9 RETRY 2 ALGORITHM 1"},
        {2150, "MIN 1.7 MAX high RETRY 2 ALGORITHM 1", no_dut, rejected},
        {7270, "PWRLIMIT 1 HMDELTA 2 HMDELTA2 3 PWRLIMIT2 4 EXT_AMP off EXT_AMP_DELAY 5 RETRY 0 ALGORITHM 0", no_dut,
         "PWRLIMIT 1 HMDELTA 2 HMDELTA2 3 PWRLIMIT2 4 EXT_AMP off EXT_AMP_DELAY 5 RETRY 0 ALGORITHM 0"
         " LIMIT_LR_POWER_DELTA 999.99"},
        // Names compare upper-cased; an appended default is named as the table writes it.
        {2525, "ENABLE_ANALOG false" + bpf_limits, no_dut,
         "ENABLE_ANALOG false" + bpf_limits +
             " ENABLE_SYNZ_2400MHz false SYNZ_2400MHz_MEASURE_LOOP 5 ENABLE_SYNZ_2480MHz false"
             " SYNZ_2480MHz_MEASURE_LOOP 5 ENABLE_DAAD true DAAD_MEASURE_LOOP 5 ANALOG_MEASURE_LOOP 5 ENABLE_RF true"
             " RF_MEASURE_LOOP 5 MEASURE_LOOP 1"},
        {2525, bpf_limits + " ENABLE_Analog maybe", no_dut,
         bpf_limits + " ENABLE_Analog maybe" +
             " ENABLE_SYNZ_2400MHz false SYNZ_2400MHz_MEASURE_LOOP 5 ENABLE_SYNZ_2480MHz false"
             " SYNZ_2480MHz_MEASURE_LOOP 5 ENABLE_DAAD true DAAD_MEASURE_LOOP 5 ENABLE_Analog true"
             " ANALOG_MEASURE_LOOP 5 ENABLE_RF true RF_MEASURE_LOOP 5 MEASURE_LOOP 1"},
        // Item 20: the device key's bit 16, then VERIFY at most 2.
        {20, flash + "3", key_8013, rejected},
        {20, flash + "2", key_8013, flash + "2 DELAY 500"},
        {20, flash + "2", key_8a1c, rejected},
        {20, flash + "2", no_dut, flash + "2 DELAY 500"},
        {20, flash + "x", key_8013, rejected},
        // Item 50: a DUT line, and the defaults by chip id.
        {50, verify, no_dut, rejected},
        {50, verify, key_8013, verify + " BATLIMIT 200 CHKADIN ON"},
        {50, verify, key_8a1c, rejected},
        {50, verify + " BATLIMIT 150", key_8a1c, verify + " BATLIMIT 150 CHKADIN OFF"},
        {50, verify, 0x0000800E, verify + " BATLIMIT 200 CHKADIN ON"},
        {50, verify, 0x000080FF, verify + " BATLIMIT 200 CHKADIN ON"},
        {50, verify, 0x0000800D, rejected},
        {50, verify, 0x00008100, rejected},
        // Item 1250: ALGORITHM chooses the table.
        {1250, "ALGORITHM 1 RETRY 0", no_dut, "ALGORITHM 1 RETRY 0"},
        {1250, "ALGORITHM 0 RETRY 0", no_dut, rejected},
        {1250, buck, no_dut, buck},
        {1250, "RETRY 0", no_dut, rejected},
        // Items 1500 and 1560: each limit under either name.
        {1500, "MINHV 10 MAX42 20 MINLV 5 MAX30 9" + battery, no_dut,
         "MINHV 10 MAX42 20 MINLV 5 MAX30 9" + battery + battery_defaults},
        {1560, "MIN42 x MINHV 10 MAXHV 20 MIN30 5 MAXLV 9" + battery, no_dut,
         "MIN42 x MINHV 10 MAXHV 20 MIN30 5 MAXLV 9" + battery + battery_defaults},
        {1500, "MIN42 10 MAX42 20 MIN30 5" + battery, no_dut, rejected},
        {1560, "MIN42 10 MAX42 20 MIN30 5 MAX30 9.5" + battery, no_dut, rejected},
        // Item 8000: SCRIPTNUM 3 to 10, ENV at most 2.
        {8000, "SCRIPTNUM 3 ENV 2" + environment, no_dut, "SCRIPTNUM 3 ENV 2" + environment + environment_defaults},
        {8000, "SCRIPTNUM 10 ENV 0" + environment, no_dut, "SCRIPTNUM 10 ENV 0" + environment + environment_defaults},
        {8000, "SCRIPTNUM 2 ENV 0" + environment, no_dut, rejected},
        {8000, "SCRIPTNUM 11 ENV 0" + environment, no_dut, rejected},
        {8000, "SCRIPTNUM 5" + environment, no_dut, rejected},
        {8000, "SCRIPTNUM 5 ENV 3" + environment, no_dut, rejected},
        {8000, "SCRIPTNUM 5 ENV 1", no_dut, rejected},
        // Pass-through items.
        {45, "", no_dut, rejected},
        {45, "ODD", no_dut, "ODD"},
        {9870, "PATH 'x y'", no_dut, "PATH 'x y'"},
        // Whole pairs.
        {7705, "A 1 B 2 C", no_dut, rejected},
        {7705, "", no_dut, rejected},
        {7705, "A 1 B \"2 3\"", no_dut, "A 1 B \"2 3\""},
        {8400, "NUMPKTS 10", no_dut, "NUMPKTS 10"},
        {8830, "NUMPKTS", no_dut, rejected},
        // MT8852 EDR items: not both packet types off.
        {8605, "DHXPKT3M OFF DHXPKT2M OFF", no_dut, rejected},
        {8605, "dhxpkt2m off DHXPKT3M Off", no_dut, rejected},
        {8630, "DHXPKT2M ON DHXPKT3M OFF", no_dut, "DHXPKT2M ON DHXPKT3M OFF"},
        {8610, "DHXPKT2M OFF DHXPKT3M OFF DHXPKT3M ON", no_dut, "DHXPKT2M OFF DHXPKT3M OFF DHXPKT3M ON"},
        {8620, "DHXPKT2M OFF", no_dut, "DHXPKT2M OFF"},
        {8615, "DHXPKT2M OFF DHXPKT3M", no_dut, rejected},
        {8625, "", no_dut, rejected},
    };
    // One object serves the whole table; check() sets the key and clears the reason on each call,
    // so cases can be added or moved freely.
    station_checks checks;
    for (const check_case& c : cases) {
        // The key is printed as eight hexadecimal digits, the form a DUT line gives it in, so a
        // failing row can be found and tried in a script.
        SCOPED_TRACE(format_string("item %u \"%s\" key %08X", c.item, c.text.c_str(), c.key));
        EXPECT_EQ(checks.check(c.item, c.text, c.key), c.expected);
    }
}

// What the operator reads under "load test item %d failed".
TEST(item_checks, a_rejection_names_the_parameter_and_what_is_wrong)
{
    struct reason_case {
        unsigned item;
        std::string text;
        std::uint32_t key;
        std::string why;
    };
    // Several faults of one text are joined by semicolons and share the closing words about
    // defaults; a single fault carries those words itself. A rule of the item's own can end the
    // check before its table is gone through: SCRIPTNUM 11 ENV 1 also lacks ENEXT, yet only
    // SCRIPTNUM is named.
    const std::vector<reason_case> cases = {
        {5, "LIMIT_LEAKAGE 1.5", no_dut, "OPTION is missing and has no default"},
        {20, "PATH a CHECKSUM 1 FLASHDATA D VFYONLY 1", key_8013, "VERIFY is missing and has no default"},
        {20, "PATH a CHECKSUM 1 FLASHDATA D", key_8013,
         "VERIFY is missing; VFYONLY is missing; none of these has a default"},
        {20, "PATH a CHECKSUM xyz FLASHDATA D VERIFY 1 VFYONLY maybe", key_8013,
         "CHECKSUM \"xyz\" is not an unsigned hexadecimal number; VFYONLY \"maybe\" is not on, off, true, false, 1, 0,"
         " enable or disable; none of these has a default"},
        {20, "PATH a CHECKSUM 1 FLASHDATA D VERIFY 3 VFYONLY 1", key_8013, "VERIFY 3 is above 2"},
        {20, "PATH a CHECKSUM 1 FLASHDATA D VERIFY 1 VFYONLY 1", key_8a1c,
         "DUT 06108A1C has no flash to write: bit 16 of its device key is clear"},
        {50, "LIMIT 1 RETRY 0 ALGORITHM 0", no_dut, "the script has no DUT line to choose its parameters by"},
        {120, "MIN 1 RETRY", no_dut, "its 3 words are not NAME VALUE pairs"},
        {2150, "MIN 1.7 MAX high RETRY 2 ALGORITHM 1", no_dut, "MAX \"high\" is not a number and has no default"},
        {1250, "RETRY 1", no_dut, "ALGORITHM is missing and has no default"},
        {1250, "RETRY 1 ALGORITHM x", no_dut, "ALGORITHM \"x\" is not an unsigned decimal number and has no default"},
        {1500, "MINHV 1 MAX42 2 MINLV 3", no_dut, "neither MAX30 nor MAXLV is given as an unsigned decimal number"},
        {8000, "SCRIPTNUM 11 ENV 1", no_dut, "SCRIPTNUM 11 is not between 3 and 10"},
        {8000, "ENV 1", no_dut, "SCRIPTNUM is missing and has no default"},
        {8000, "SCRIPTNUM 4", no_dut, "ENV is missing and has no default"},
        {8000, "SCRIPTNUM 4 ENV 3", no_dut, "ENV 3 is above 2"},
        {45, "", no_dut, "it has no parameters"},
        {7705, "", no_dut, "it has no parameters"},
        {7705, "A 1 B", no_dut, "its 3 words are not NAME VALUE pairs"},
        {8605, "DHXPKT3M OFF DHXPKT2M off", no_dut, "DHXPKT2M and DHXPKT3M are both OFF"},
    };
    zv_test::trace_capture trace;
    station_checks checks;
    for (const reason_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.text);
        EXPECT_EQ(checks.check(c.item, c.text, c.key), rejected);
        // Reads the reason left by the call on the line above, so the two must stay together and
        // in this order.
        EXPECT_EQ(checks.rejection(), c.why);
    }
    // VERIFY 2 is the highest value allowed. check() has already cleared the last refusal's
    // reason, so the empty reason below means that the accepting check wrote none.
    EXPECT_NE(checks.check(20, "PATH a CHECKSUM 1 FLASHDATA D VERIFY 2 VFYONLY 1", key_8013), rejected);
    EXPECT_EQ(checks.rejection(), "") << "an accepted text leaves no reason";
}

TEST(item_checks, pair_and_mt8852_rejections_are_traced)
{
    station_checks checks;
    zv_test::trace_capture trace;
    EXPECT_EQ(checks.check(7700, "A 1 B", no_dut), rejected);
    EXPECT_EQ(checks.check(8605, "DHXPKT2M OFF DHXPKT3M OFF", no_dut), rejected);
    // The EDR items go through the whole-pairs rule as well: a single word is traced as a format
    // error, not as both packet types being off.
    EXPECT_EQ(checks.check(8610, "X", no_dut), rejected);
    // Item 10 has a default for all its parameters, so a stray word is kept, the defaults follow
    // it, and nothing is traced.
    EXPECT_EQ(checks.check(10, "X", no_dut), "X CODETYPE 0 PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1");
    // Four calls leave three lines. The list is compared whole, so a further line or another order
    // fails too.
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                 " the format error :A 1 B",
                                 "[ERROR] MT8852 EDR item DHXPKT2M and DHXPKT3M both OFF : DHXPKT2M OFF DHXPKT3M OFF",
                                 " the format error :X",
                             }));
}

// The test framework builds a new fixture for each test, so the tests do not share a scratch
// folder.
class station_script_test : public ::testing::Test {
protected:
    // The file name is fixed, so the returned path stands for the lines written last; load a
    // script before writing the next one.
    std::string write(const std::vector<std::wstring>& lines)
    {
        // The text is built from the full byte range, so a zero byte in the encoded lines does not
        // cut the file short.
        const byte_vector bytes = zv_test::msf_bytes(lines);
        return dir.write("station.msf", std::string(bytes.begin(), bytes.end())).string();
    }

    zv_test::scratch_dir dir;
};

TEST_F(station_script_test, a_script_loads_end_to_end_with_its_completed_item_texts)
{
    // Stops the test here if the key of the DUT line below is not known, so that a gap in the
    // device list is not mistaken for a fault in loading.
    ASSERT_TRUE(zvbtdev::device_is_known(key_8013, false));
    script_base script;
    // The DUT line stands ahead of the items and carries key_8013, which lets item 20 pass and
    // gives item 50 its defaults. "ITEM 10 " ends in a blank and so gives the item an empty text.
    const std::string path = write({
        L"PRODUCTNAME headset",
        L"GU 1",
        L"DUT 02538013",
        L"RFINDEVICE 2002",
        L"METERDEVICE 2003",
        L"ITEM 10 ",
        L"ITEM 15 TESTMODE Full",
        L"ITEM 20 PATH app.bin CHECKSUM 00C0FFEE FLASHDATA APP VERIFY 1 VFYONLY off",
        L"ITEM 50 LIMIT 3.3 RETRY 1 ALGORITHM 0",
        L"ITEM 8000 SCRIPTNUM 4 ENV 1 ENEXT OFF",
        L"ITEM 8050 NUMPKTS 10",
        L"ITEM 8605 DHXPKT2M ON DHXPKT3M OFF",
        L"ITEM 9800 NAME 'my tag'",
        L"EXTDATA APP",
        L"0011",
        L"EXTDATAEND APP",
    });
    // An empty return means the script loaded. The test ends here otherwise, since the contents
    // compared below would mean nothing.
    ASSERT_EQ(script.load(path), "");
    // These are the completed texts, not the script's own: item 20 gained DELAY 500, and item 50
    // gained BATLIMIT 200 CHKADIN ON through the DUT line.
    EXPECT_EQ(script.items(), (msf_item_map{
                                  {10, L" CODETYPE 0 PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1"},
                                  {15, L"TESTMODE Full"},
                                  {20, L"PATH app.bin CHECKSUM 00C0FFEE FLASHDATA APP VERIFY 1 VFYONLY off DELAY 500"},
                                  {50, L"LIMIT 3.3 RETRY 1 ALGORITHM 0 BATLIMIT 200 CHKADIN ON"},
                                  {8000, L"SCRIPTNUM 4 ENV 1 ENEXT OFF PARAM_EN_RF_AUTO_CAL DISABLE PARAM_TX_POWER -40.0"},
                                  {8050, L"NUMPKTS 10"},
                                  {8605, L"DHXPKT2M ON DHXPKT3M OFF"},
                                  {9800, L"NAME 'my tag'"},
                              }));
    // The five lines ahead of the first item, PRODUCTNAME to METERDEVICE; items and extra data are
    // not counted in the header.
    EXPECT_EQ(script.header().size(), 5u);
    // Only the line between the two markers is kept, under the name the markers carry.
    EXPECT_EQ(script.ext_data().at(L"APP"), std::vector<std::wstring>{L"0011"});
}

TEST_F(station_script_test, a_script_fails_at_its_first_rejected_item)
{
    // The items are those the script still holds after the load has failed, with their defaults
    // filled in.
    struct script_case {
        std::vector<std::wstring> lines;
        std::string error;
        msf_item_map items;
    };
    // A refusal gives the item number, a line break and the reason; an item with no check gives
    // one line only. In the third case ITEM 10 is written after the failing ITEM 45 and is still
    // completed and kept, so a failed load can leave later lines of the script among the items.
    const std::vector<script_case> cases = {
        // Item 50 needs a DUT line; item 20 passes without one.
        {{L"GU 1", L"ITEM 20 PATH a CHECKSUM 1 FLASHDATA D VERIFY 0 VFYONLY 1 DELAY 9", L"ITEM 50 LIMIT 1 RETRY 0 ALGORITHM 0"},
         "load test item 50 failed\nthe script has no DUT line to choose its parameters by",
         {{20, L"PATH a CHECKSUM 1 FLASHDATA D VERIFY 0 VFYONLY 1 DELAY 9"}}},
        // A device key whose bit 16 is clear rejects item 20.
        {{L"DUT 06108A1C", L"ITEM 15 ", L"ITEM 20 PATH a CHECKSUM 1 FLASHDATA D VERIFY 0 VFYONLY 1"},
         "load test item 20 failed\nDUT 06108A1C has no flash to write: bit 16 of its device key is clear",
         {{15, L" TESTMODE Quick"}}},
        {{L"GU 1", L"ITEM 45 ", L"ITEM 10 "}, "load test item 45 failed\nit has no parameters",
         {{10, L" CODETYPE 0 PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1"}}},
        {{L"GU 1", L"ITEM 10 ", L"ITEM 6050 A 1"}, "test item 6050 is unknown",
         {{10, L" CODETYPE 0 PARAM_I2C_ENABLE 0 PARAM_I2C_CLOCK 1 PARAM_PAGE_SIZE 1"}}},
    };
    for (const script_case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(zvbtdev::device_is_known(key_8a1c, false));
        // A new object for each case, so items accepted in one script cannot show up in the next
        // comparison.
        script_base script;
        EXPECT_EQ(script.load(write(c.lines)), c.error);
        // Checked although the load failed: items already accepted stay in the object, so a caller
        // must go by the error text and not by whether items are present.
        EXPECT_EQ(script.items(), c.items);
    }
}

}  // namespace
