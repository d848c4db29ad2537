// Items 1500 (battery SAR), 1550 (adapter input), 1600 and 1650 (charger)
// on a virtual DUT whose SAR channels convert the battery and adapter
// inputs the board's lines put on them through the site fixture.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "benchrun/items/pmu/pmu_trim_items.h"
#include "benchrun/support/pmu_spi_rig.h"

namespace br = zvbttool::benchrun;

namespace test_battery_sar_items {

constexpr std::uint32_t plain_key = 0x01008011;
constexpr const char* none = "(none)";

class BatterySarItems : public zv_test::pmu_spi_test {
public:
    // Channel 12 reads counts_per_volt counts a volt of the battery input,
    // channel 10 100 a volt of the 5 V adapter.
    void make_sar(double counts_per_volt)
    {
        make(plain_key, {{6001, {0x0100, 2}}, {6002, {0x0102, 2}}});
        physics->set_sar_inputs({0.0, 4.2, 3.0, 2.2, 1.5, 1.1}, 5.0);
        board->set_adapter_voltage(5.0);
        (void)board->SetDUTAdpater(true);
        with_chip([counts_per_volt](zvsim::vdut::chip_state& s) {
            s.sar.set_law(12, {counts_per_volt, 0.0, 1.0});
            s.sar.set_law(10, {100.0, 0.0, 1.0});
        });
    }
};

struct sar_row {
    const char* name;
    double counts_per_volt;
    std::string params;
    bool passed;
    int code;
    std::map<std::string, std::string> columns;
};

TEST_F(BatterySarItems, Item1500WindowsThenSlope)
{
    const std::string windows = "MIN42 800 MAX42 950 MIN30 600 MAX30 700 AVETIMES 1 RETRY 0 ALGORITHM 0";
    const std::vector<sar_row> rows = {
        // 215 counts a volt: 903 and 645, a slope of 215 (SLOPEMAX by default).
        {"defaults, slope at SLOPEMAX", 215.0, windows, true, 0,
         {{"150024:SLOPEMAX", "215"}, {"150026:SLOPEMIN", "183"}, {"150023:SARDELTA", "10"},
          {"150004:TRIMHV", "903"}, {"150014:TRIMLV", "645"}, {"150003:MAXHV", "950"}}},
        {"a slope of 215.8333 is 215: inside", 216.0, windows, true, 0, {{"150025:SLOPERES", "215.8333"}}},
        {"a slope above SLOPEMAX", 217.0, windows, false, 51, {}},
        {"HV and LV keys only", 200.0, "MINHV 800 MAXHV 950 MINLV 590 MAXLV 700 AVETIMES 1 RETRY 0 ALGORITHM 0", true,
         0, {{"150018:MINLV", "590"}}},
        {"both forms: 42 and 30 win", 200.0,
         "MINHV 900 MIN42 800 MAXHV 810 MAX42 950 MINLV 1 MIN30 590 MAXLV 2 MAX30 700 AVETIMES 1 RETRY 0 ALGORITHM 0",
         true, 0, {{"150008:MINHV", "800"}, {"150003:MAXHV", "950"}}},
        {"a value outside with the slope also outside", 100.0, windows, false, 0, {{"150004:TRIMHV", "420"}}},
        {"an optional key malformed keeps its default", 200.0, windows + " SLOPEMAX fast", true, 0,
         {{"150024:SLOPEMAX", "215"}}},
        {"AVETIMES missing", 200.0, "MIN42 800 MAX42 950 MIN30 600 MAX30 700 RETRY 0 ALGORITHM 0", false, 98,
         {{"150003:MAXHV", none}}},
    };
    for (const sar_row& row : rows) {
        SCOPED_TRACE(row.name);
        make_sar(row.counts_per_volt);
        const br::errline_type result = owner->item_pmu_sar(1500, row.params, {});
        EXPECT_EQ(!result.failed, row.passed) << result.code;
        if (!row.passed) {
            EXPECT_EQ(result.code, row.code);
        }
        for (const auto& [key, value] : row.columns)
            EXPECT_EQ(column(key), value) << key;
    }
}

// The slope window of items 1500 and 1520 as the limits read it: the slope
// cut toward zero to a whole number, then compared with both bounds included.
TEST(SarItemVerdict, TheSlopeIsCutToAWholeNumber)
{
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double slope;
        std::uint32_t slope_min, slope_max;
        int code;   // -1: a pass
    } rows[] = {
        {215.0, 183, 215, -1},   {215.4, 183, 215, -1},   {215.8333, 183, 215, -1}, {216.0, 183, 215, 51},
        {182.9, 183, 215, 51},   {183.0, 183, 215, -1},   {0.5, 0, 0, -1},          {-0.5, 0, 215, 51},
        {nan, 0, largest, 51},   {inf, 0, largest, 51},   {-inf, 0, largest, 51},   {4294967295.9, 0, largest, -1},
        {4294967296.0, 0, largest, 51},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.slope);
        br::sar_item_limits limits;
        limits.max_hv = 1000;
        limits.max_lv = 1000;
        limits.slope_min = r.slope_min;
        limits.slope_max = r.slope_max;
        br::battery_sar_outputs out;
        out.sar_high = 900;
        out.sar_low = 640;
        out.slope = r.slope;
        const br::errline_type result = br::report_sar_item(
            1520, [](const std::string&, const std::string&) {}, [](const std::string&) {}, limits, out, true, 0, 0);
        EXPECT_EQ(result.failed, r.code >= 0);
        EXPECT_EQ(result.code, r.code >= 0 ? r.code : 0);
    }
}

TEST_F(BatterySarItems, Item1550WithoutTargetTakes5V4)
{
    // The slope from 4.2 and 3.0 V at 200 counts a volt; 500 read at 5.0 V
    // converts to 500 + 200 x 0.4 / 1.0565 at 5.4 V.
    make_sar(200.0);
    owner->script.items[1550] = "MIN 560 MAX 600 AVETIMES 2 RETRY 0 ALGORITHM 0";
    EXPECT_FALSE(owner->item_pmu_adin_volt_1(1550, "", {}).failed);
    EXPECT_EQ(column("155003:TARGET"), "5.4000");
    EXPECT_EQ(column("155005:REALVALUE"), "500");
    EXPECT_EQ(column("155006:CONVVALUE"), std::to_string(static_cast<int>(500 + 200.0 * 0.4 / 1.0565)));

    // A TARGET that is not finite is malformed: it takes 5.4 as well.
    make_sar(200.0);
    owner->script.items[1550] = "TARGET nan MIN 560 MAX 600 AVETIMES 2 RETRY 0 ALGORITHM 0";
    EXPECT_FALSE(owner->item_pmu_adin_volt_1(1550, "", {}).failed);
    EXPECT_EQ(column("155003:TARGET"), "5.4000");

    make_sar(200.0);
    owner->script.items[1550] = "TARGET 5.0 MIN 560 MAX 600 AVETIMES 2 RETRY 0 ALGORITHM 0";
    EXPECT_EQ(owner->item_pmu_adin_volt_1(1550, "", {}).code, 0);   // 500 under MIN
}

TEST_F(BatterySarItems, ChargerItemsReplaceAnIncomingFailure)
{
    make_sar(200.0);
    const br::errline_type incoming(1500, 51, "");
    for (const std::uint32_t item : {1600u, 1650u}) {
        const br::errline_type result = owner->item_pmu_charg(item, "", incoming);
        EXPECT_EQ(result.code, 97);
        EXPECT_EQ(result.message, "NOT support this item");
    }
}

}  // namespace
