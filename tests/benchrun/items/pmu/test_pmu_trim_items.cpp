// The tester's PMU trim items (1025 to 1300) on a virtual DUT read through
// the site fixture (pmu_spi_rig.h): parameters, the incoming result, tries,
// windows, the codes of failed trims and the columns of both 1250 layouts.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "benchrun/items/calibration/pmu_register_trims.h"
#include "benchrun/items/pmu/pmu_trim_items.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;
namespace rails = zv_test::pmu_rails;

namespace test_pmu_trim_items {

constexpr std::uint32_t plain_key = 0x01008011;
constexpr std::uint32_t max_target_key = 0x0701A013;
// Needed for the PFM exception: for this product item 6009 may be missing, while plain_key
// requires it.
constexpr std::uint32_t list_a_key = 0x0471A00F;
constexpr const char* none = "(none)";

class PmuTrimItems : public zv_test::pmu_spi_test {
protected:
    // The parameters are also stored in the script, so the item sees one text in both places.
    // Numbers without a case run the 1300 function.
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        owner->script.items[item] = params;
        switch (item) {
        case 1025: return owner->item_pmu_pmuldo(item, params, incoming);
        case 1030: return owner->item_pmu_boost(item, params, incoming);
        case 1050: return owner->item_pmu_creldo(item, params, incoming);
        case 1100: return owner->item_pmu_buck(item, params, incoming);
        case 1150: return owner->item_pmu_buck_kw6108(item, params, incoming);
        case 1200: return owner->item_pmu_coreldo_kw6105(item, params, incoming);
        case 1250: return owner->item_pmu_buck_kw6105(item, params, incoming);
        default: return owner->item_pmu_hvldo(item, params, incoming);
        }
    }
    // A column that was not written reads as (none), which keeps it apart from one written as
    // 0.0000 and lets a row show how far an item got before it stopped.
    std::string column(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string(none) : found->second;
    }
};

using setup = std::function<void(PmuTrimItems&)>;

// Unlike the pass flag alone, code and text are compared on passing rows too, where they must be 0
// and empty.
struct item_row {
    const char* name;
    std::uint32_t key;
    std::uint32_t item;
    std::string params;
    setup physics;
    // Hands the item a failed result with code 7 and the text "before", which it must return as
    // its own.
    bool incoming_failed;
    bool passed;
    int code;
    std::string text;
    std::map<std::string, std::string> columns;
};

// The rails depend on the DUT's ROM, so this can run only after make().
void ldo_rails(PmuTrimItems& t) { rails::add_ldo_rails(*t.physics, br::pmu_list_b(t.dut->rom_id())); }
void output_rails(PmuTrimItems& t)
{
    rails::add_output_rails(*t.physics);
    t.with_chip([](zvsim::vdut::chip_state& s) { s.pmu.pwm = {2, 0, 15}; });
}
// Replaces the boost rail with one of 40 mV a step. The first step at or above MIN 2.74 is the
// third: 2.6295 + 0.120 = 2.7495 V, or 2.6305 + 0.120 = 2.7505 V. The first lies inside MIN to MAX
// and still fails, so item 1030 has a floor of its own at 2.750 V. Call it after ldo_rails(),
// whose rail on channel 3 it clears.
void boost_at(PmuTrimItems& t, double v0)
{
    t.physics->clear_rails(3);
    t.physics->add_rail(3, zv_test::linear_rail(zvsim::fixture::pmu_spi::boost, v0, 0, 0.040));
}
// Item 1250 with algorithm 1 takes its reference from an earlier LDO result, planted here; without
// one it ends with 53. The PFM rail starts 50 mV above the PWM rail, and the PWM rail falls 30 mV
// a step.
void straddle_rails(PmuTrimItems& t, double ldo, double pwm_v0)
{
    rails::add_buck_rails(*t.physics, false, pwm_v0, pwm_v0 + 0.05, 0.030, 0.0);
    t.ctx().ldo1v8_result = {true, ldo};
}

TEST_F(PmuTrimItems, ParametersWindowsAndCodes)
{
    const std::string ldo = "MIN 1.78 MAX 1.85 RETRY 0";
    // The reference is the LDO result cut to whole millivolts: 1.8005 gives 1.8000, with the PFM
    // reference 60 mV higher at 1.8600. The PWM rail from 1.9005 V reaches 1.8105 V after three
    // steps. From 1.9705 V the steps around 1.870 V are 1.8805 and 1.8505 V, which fill the DOWN
    // pair while the UP column stays 0. In item 1100 both limits are inclusive: 1.7875 V passes as
    // MIN and as MAX, and fails with text against 1.787. Refused rows keep the columns written
    // before the bad key.
    const item_row rows[] = {
        {"1025 trims up to MIN", plain_key, 1025, ldo, ldo_rails, false, true, 0, "",
         {{"102500:ITEM NO", "1025"}, {"102503:MAX", "1.8500"}, {"102505:MIN", "1.7800"},
          {"102504:TRIMVOLTAGE", "1.8005"}, {"102506:TRIMVALUE", "2"}, {"102507:EEPVALUE", "02"}}},
        {"lower-case keys", plain_key, 1025, "min 1.78 max 1.85 retry 0", ldo_rails, false, true, 0, "", {}},
        {"1025 RETRY missing", plain_key, 1025, "MIN 1.78 MAX 1.85", ldo_rails, false, false, 98, "",
         {{"102503:MAX", none}}},
        {"1025 MIN not a number", plain_key, 1025, "MIN nan MAX 1.85 RETRY 0", ldo_rails, false, false, 98, "", {}},
        {"1025 MIN beyond 32 bits", plain_key, 1025, "MIN 1e300 MAX 1.85 RETRY 0", ldo_rails, false, false, 98, "",
         {}},
        {"failed incoming after MAX and MIN", plain_key, 1025, ldo, ldo_rails, true, false, 7, "before",
         {{"102503:MAX", "1.8500"}, {"102505:MIN", "1.7800"}, {"102504:TRIMVOLTAGE", none}}},
        {"1030 at 2.749 V fails", plain_key, 1030, "MIN 2.74 MAX 3.0 RETRY 0",
         [](PmuTrimItems& t) { ldo_rails(t); boost_at(t, 2.6295); }, false, false, 0, "",
         {{"103004:TRIMVOLTAGE", "2.7495"}}},
        {"1030 at 2.750 V passes", plain_key, 1030, "MIN 2.74 MAX 3.0 RETRY 0",
         [](PmuTrimItems& t) { ldo_rails(t); boost_at(t, 2.6305); }, false, true, 0, "", {}},
        {"MAX-target ROM: aims at MAX, ends below it", max_target_key, 1200, "MIN 1.70 MAX 1.80 RETRY 0", ldo_rails,
         false, true, 0, "", {{"120004:TRIMVOLTAGE", "1.7905"}, {"120006:TRIMVALUE", "3"}}},
        {"1050 without ALGORITHM", plain_key, 1050, "MAX 1.80 MIN 1.78 RETRY 0", output_rails, false, false, 98, "",
         {{"105005:MAX", none}}},
        {"1100 equal to MIN after truncation", plain_key, 1100, "MAX 1.80 MIN 1.7875 RETRY 0 ALGORITHM 7",
         output_rails, false, true, 0, "", {{"110010:TRIMVOLTAGE", "1.7875"}, {"110020:TRIMVALUE", "7"}}},
        {"1100 equal to MAX", plain_key, 1100, "MAX 1.7875 MIN 1.78 RETRY 0 ALGORITHM 0", output_rails, false, true,
         0, "", {}},
        {"1100 above MAX", plain_key, 1100, "MAX 1.787 MIN 1.78 RETRY 0 ALGORITHM 0", output_rails, false, false, 0,
         "buck_trim : limit", {}},
        {"1150 MINHV missing keeps PWMMAX", plain_key, 1150, "MAXHV 1.85 MAXLV 1.80 MINLV 1.70 RETRY 0 ALGORITHM 0",
         output_rails, false, false, 98, "", {{"115005:PWMMAX", "1.8500"}, {"115015:PWMMIN", none}}},
        {"1250 without ALGORITHM: layout B", plain_key, 1250, "RETRY 0", {}, false, false, 98, "",
         {{"125005:ALGORITHM", "1"}}},
        {"1250 algorithm 0 without POSLIM", plain_key, 1250,
         "ALGORITHM 0 MIN 1.78 MAX 1.90 NEGLIM 40 PWMOFFSET 0 PFMOFFSET 50 RETRY 0", {}, false, false, 98, "",
         {{"125025:MIN", "1.7800"}, {"125010:MAX", "1.9000"}}},
        {"1250 without an LDO result", plain_key, 1250, "ALGORITHM 1 RETRY 0",
         [](PmuTrimItems& t) { rails::add_buck_rails(*t.physics, false); }, false, false, 53, "", {}},
        {"1250 algorithm 1 ignores the limits in the text", plain_key, 1250,
         "ALGORITHM 1 POSLIM 0 NEGLIM 0 PWMOFFSET 9 PFMOFFSET 9 RETRY 0",
         [](PmuTrimItems& t) { straddle_rails(t, 1.8005, 1.9005); }, false, true, 0, "",
         {{"125010:PWMREFVOLTAGE", "1.8000"}, {"125040:PWMSVOLTAGE", "1.8105"}, {"125055:PFMREFVOLTAGE", "1.8600"},
          {"125015:PWMUPHVOLTAGE", "0.0000"}, {"125030:PWMDOWNHVOLTAGE", "1.8105"}}},
        {"1250 reference exactly 1.870 V: DOWN columns", plain_key, 1250, "ALGORITHM 1 RETRY 0",
         [](PmuTrimItems& t) { straddle_rails(t, 1.8705, 1.9705); }, false, true, 0, "",
         {{"125010:PWMREFVOLTAGE", "1.8700"}, {"125025:MIDVOLTAGE", "1870"}, {"125015:PWMUPHVOLTAGE", "0.0000"},
          {"125030:PWMDOWNHVOLTAGE", "1.8805"}, {"125035:PWMDOWNLVOLTAGE", "1.8505"}}},
    };
    for (const item_row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rebuilt for each row, since the key selects the product and with it the trim rules. Rows
        // with {} have no setup, and calling an empty std::function would throw, hence the test
        // before the call.
        make(row.key);
        if (row.physics)
            row.physics(*this);
        // Carries the row's own item number, so the checks below tell it from a new failure by its
        // code 7 and its text.
        const br::errline_type incoming = row.incoming_failed ? br::errline_type(row.item, 7, "before")
                                                              : br::errline_type();
        const br::errline_type result = run(row.item, row.params, incoming);
        EXPECT_EQ(result.failed, !row.passed);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.get_message(), row.text);
        for (const auto& [key, value] : row.columns)
            EXPECT_EQ(column(key), value) << key;
    }
}

TEST_F(PmuTrimItems, RetriesCountFromZeroWithoutWrap)
{
    // RETRY counts the tries after the first: 0 gives one and 2 gives three.
    for (const std::uint32_t retry : {0u, 2u}) {
        make(plain_key);
        // The mode selection fails in each try and ends it with 99, so the number of these calls
        // equals the number of tries.
        board->fail("SetVoltageMode", true);
        const auto result = run(1030, "MIN 2.74 MAX 3.0 RETRY " + std::to_string(retry));
        EXPECT_EQ(result.code, 99);
        const auto log = board->log();
        // Compared by prefix, so that an entry counts whatever follows the name in the log.
        EXPECT_EQ(static_cast<std::uint32_t>(std::count_if(log.begin(), log.end(),
                                                            [](const std::string& call) {
                                                                return call.rfind("SetVoltageMode", 0) == 0;
                                                            })),
                  retry + 1);
    }
    // A stopped tester gets no further try: the first one's failure.
    make(plain_key);
    board->fail("SetVoltageMode", true);
    // Set before the item starts, and still one try is made: the flag is looked at between tries,
    // not ahead of the first.
    owner->stop_flag = true;
    EXPECT_EQ(run(1030, "MIN 2.74 MAX 3.0 RETRY 2").code, 99);
    const auto log = board->log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& call) { return call.rfind("SetVoltageMode", 0) == 0; }),
              1);
    // The largest RETRY still gives at least one try (and stops at the first success).
    make(plain_key);
    // 4294967295 + 1 wraps to 0 in 32 bits, so a loop bounded by RETRY + 1 would make no try at
    // all. The rails let the first try succeed; otherwise the test would go on retrying.
    ldo_rails(*this);
    EXPECT_FALSE(run(1025, "MIN 1.78 MAX 1.85 RETRY 4294967295").failed);
}

// A DUT that has no place for a trim's result is refused before the first
// DUT or board command, once, whatever RETRY allows: 3, as a failed store.
TEST_F(PmuTrimItems, AnUnplacedResultFailsBeforeTheTrim)
{
    // RETRY 2 would allow two more tries, so empty logs also show that none of them touched the
    // devices.
    const std::string ldo = "MIN 1.78 MAX 1.85 RETRY 2";
    const std::string buck = "ALGORITHM 0 MIN 1.78 MAX 1.90 POSLIM 30 NEGLIM 40 PWMOFFSET 0 PFMOFFSET 50 RETRY 2";
    // Each row takes away one EEPROM item that the trim has to store into. Item 1250 needs 6008,
    // 6010 and, for this product, 6009, so it appears three times.
    const struct {
        std::uint32_t item;
        int missing;
        std::string params;
    } rows[] = {
        {1025, 6006, ldo},
        {1030, 6012, "MIN 2.74 MAX 3.0 RETRY 2"},
        {1200, 6007, ldo},
        {1300, 6011, "MIN 3.28 MAX 3.40 RETRY 2"},
        {1250, 6008, buck},
        {1250, 6010, buck},
        {1250, 6009, "ALGORITHM 1 RETRY 2"},   // register 1's high byte, off list A
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        SCOPED_TRACE(row.missing);
        auto items = zv_test::pmu_item_map();
        items.erase(row.missing);
        // The map without the item has to be in place when the DUT is built; erasing it from the
        // local copy afterwards would change nothing.
        make(plain_key, items);
        ldo_rails(*this);
        // With rails and an LDO result present, the missing place is the one reason left to fail.
        // Without the result the algorithm 1 row could end with 53 instead of 3.
        ctx().ldo1v8_result = {true, 1.8005};
        const br::errline_type result = run(row.item, row.params);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.code, 3);
        EXPECT_EQ(result.get_message(), "");
        EXPECT_TRUE(board->log().empty());
        EXPECT_TRUE(device->hci().host_packets().empty());
    }
    // A list-A product's PFM trim does not store register 1: 6009 is not needed.
    auto items = zv_test::pmu_item_map();
    items.erase(6009);
    make(list_a_key, items);
    // The same reduced map is tried on both products, so the different answers come from the
    // product key alone.
    EXPECT_TRUE(br::pmu_trim_items_located(ctx(), br::pmu_buck_pfm));
    make(plain_key, items);
    EXPECT_FALSE(br::pmu_trim_items_located(ctx(), br::pmu_buck_pfm));
    // The check leaves the 3 in the context itself, which is where the item's failure code comes
    // from.
    EXPECT_EQ(ctx().last_error.code, 3);
}

TEST_F(PmuTrimItems, FailureCodeRules)
{
    struct row {
        int last;
        int absolute;
        int mapped;
    };
    // The absolute rule drops the sign. The mapped rule turns 0, 1 and 2 into 0, keeps 99, turns
    // -2 into 2 and gives 1 for the other values tried, 7 and -1. So a positive 2 and a negative 2
    // end up as different codes.
    const row rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {99, 99, 99}, {-2, 2, 2}, {7, 7, 1}, {-1, 1, 1}};
    for (const row& r : rows) {
        EXPECT_EQ(br::absolute_rule(r.last), r.absolute) << r.last;
        EXPECT_EQ(br::mapped_rule(r.last), r.mapped) << r.last;
    }
    EXPECT_EQ(br::pmu_item_trim_mode(1025), br::pmu_pmu_1v8);
    EXPECT_EQ(br::pmu_item_trim_mode(1200), br::pmu_ldo_1v8);
    EXPECT_EQ(br::pmu_item_trim_mode(1300), br::pmu_ldo_3v3);
    EXPECT_EQ(br::pmu_item_trim_mode(1030), br::pmu_boost_2v8);
    EXPECT_EQ(br::pmu_item_trim_mode(1050), br::pmu_no_mode);
    make(plain_key);
    // Item 1050 maps to no mode, and the shared LDO trim refuses such an item with 98 instead of
    // trimming something.
    EXPECT_EQ(br::trim_pmu_ldo(*owner, 1050, {}).code, 98);
}

TEST_F(PmuTrimItems, Kw6108RunsPfmAfterEveryPwmTryFailed)
{
    make(plain_key);
    output_rails(*this);
    ASSERT_TRUE(board->SetVoltageMode(1));
    // One refused command is enough to lose the PWM phase, because RETRY 0 leaves it a single try.
    // The PFM phase uses the same opcode and goes through, so the fault does not outlast that
    // phase.
    zvsim::vdut::fault refused;
    refused.kind = zvsim::vdut::fault_kind::fault_kind_status;
    refused.opcode = 0xFC36;
    refused.value = 0x0C;
    device->hci().inject(refused);
    const auto result = run(1150, "MAXHV 1.85 MINHV 1.78 MAXLV 1.80 MINLV 1.70 RETRY 0 ALGORITHM 0");
    // The verdict keeps the PWM failure although the code does not show it: a caller has to look
    // at the failed flag, not at code 0.
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, 0);   // the PFM phase succeeded: its last error is 0
    // The voltage column alone would not show that the DUT was driven, so a 0xFC36 command with
    // first byte 9 is looked for as well.
    bool pfm_seen = false;
    for (const auto& p : take(0xFC36))
        pfm_seen = pfm_seen || p[0] == 9;
    EXPECT_TRUE(pfm_seen);
    EXPECT_EQ(column("115030:PFMTRIMVOL"), "1.7000");
}

TEST_F(PmuTrimItems, Kw6105WindowFailureBelongsToItsTry)
{
    make(plain_key);
    rails::add_buck_rails(*physics, false);
    // The first PWM trim reads 2.0 V all the way to the field's end: outside the window.
    physics->script_readings(1, std::vector<double>(8, 2.0));
    const auto result =
        run(1250, "ALGORITHM 0 MIN 1.78 MAX 1.90 POSLIM 30 NEGLIM 40 PWMOFFSET 0 PFMOFFSET 50 RETRY 1");
    // The eight readings of 2.0 V, above MAX 1.90, are used up by the first try. The second reads
    // the real rail, lands on 1.8005 V inside the window and passes, so the earlier window failure
    // must not stick to the result.
    EXPECT_FALSE(result.failed) << result.code;
    EXPECT_EQ(column("125015:PWMVOLTAGE"), "1.8005");
    EXPECT_EQ(column("125020:PFMVOLTAGE"), "1.8005");

    // The counterpart with the same readings and no retry: it proves that the first try really
    // fails, and that a window failure carries code 0.
    make(plain_key);
    rails::add_buck_rails(*physics, false);
    physics->script_readings(1, std::vector<double>(8, 2.0));
    const auto once =
        run(1250, "ALGORITHM 0 MIN 1.78 MAX 1.90 POSLIM 30 NEGLIM 40 PWMOFFSET 0 PFMOFFSET 50 RETRY 0");
    EXPECT_TRUE(once.failed);
    EXPECT_EQ(once.code, 0);
}

}  // namespace
