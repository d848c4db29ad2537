// Items 1510 (battery SAR offset) and 1520 (the slope through 4.2 and
// 3.0 V) of the power-management group on a virtual DUT whose SAR channels
// convert the battery input the board's supply puts on them (channel 9
// 200 counts a volt plus 10, channel 12 200 counts a volt).

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/support/pmu_spi_rig.h"
#include "zvbttool/catalogue/item_location.h"

namespace br = zvbttool::benchrun;

namespace test_sar_battery_items {

// Item1510Refusals asks the catalogue for item 6021 under this key and finds no address, so the
// passing cases run on locations the tests hand to make_site.
constexpr std::uint32_t offset_key = 0x0471A00F;
constexpr std::uint16_t item_6021 = 0x0200;
constexpr std::uint16_t item_6025 = 0x0210;
constexpr std::uint16_t item_6026 = 0x0212;
constexpr const char* none = "(none)";

// Each entry is an address and a length of two bytes. Item 6025 therefore ends at 0x0211 and 6026
// starts right behind it at 0x0212.
std::map<int, zvbttool::zvbtdev::item_location> sar_items()
{
    return {{6021, {item_6021, 2}}, {6025, {item_6025, 2}}, {6026, {item_6026, 2}}};
}

// A test calls make_site, changes the simulated chip or board where its case needs it, runs an
// item through group and then checks the result, the report columns, the EEPROM words or the
// number of conversions. make_site has to come first, because it builds the group and sets the SAR
// laws and inputs that the expected numbers rest on.
class SarBatteryItems : public zv_test::pmu_spi_test {
public:
    // The old group goes first, since it was built on the raw pointer of the previous owner. The
    // laws of channels 9 and 12 are overwritten here, so a test that wants another law must set it
    // after this call.
    void make_site(std::uint32_t key = offset_key, std::map<int, zvbttool::zvbtdev::item_location> items = sar_items())
    {
        group.reset();
        make(key, items);
        physics->set_sar_inputs({0.0, 4.2, 3.0, 2.2, 1.5, 1.1}, 5.0);
        with_chip([](zvsim::vdut::chip_state& s) {
            // Under this law 4.2 V reads 4.2 * 200 + 10 = 850 and 3.0 V reads 610. Channel 12 has
            // no constant part and gives 600 at 3.0 V.
            s.sar.set_law(9, {200.0, 10.0, 1.0});
            s.sar.set_law(12, {200.0, 0.0, 1.0});
        });
        group = br::make_pmu_type(owner.get(), 1, dut, owner->instruments.board);
        // Drops what building the site has logged, so that an empty log later speaks for the item
        // alone.
        board->clear_log();
    }
    // The count comes from the simulated chip and is compared with absolute numbers, so the item
    // under test needs a fresh site.
    std::size_t conversions(std::uint8_t channel)
    {
        std::size_t n = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { n = s.sar.conversions(channel); });
        return n;
    }
    // The high byte lies at the lower address: 820 is 0x0334, stored as 0x03 and then 0x34.
    int word(std::uint16_t address) { return eeprom(address) << 8 | eeprom(static_cast<std::uint16_t>(address + 1)); }
    // As a member of the derived class it is destroyed before the inherited owner whose raw
    // pointer it was given.
    zvbttool::handle<br::pmu_type> group;
};

// ---- item 1510 -------------------------------------------------------------------------------

TEST_F(SarBatteryItems, Item1510StoresTheOffsetAt3V)
{
    // At 3.0 V channel 9 reads 610 and channel 12 600: offset 10.
    make_site();
    const std::string params = "LIMIT_MIN_SAR0 500 LIMIT_MAX_SAR0 700 LIMIT_MIN_DELTA 5 LIMIT_MAX_DELTA 20 RETRY 0 "
                               "ALGORITHM 0";
    EXPECT_FALSE(group->run_item(1510, params, {}).failed);
    EXPECT_EQ(column("151014:SAR0_3V"), "610");
    EXPECT_EQ(column("151034:SAR_DELTA"), "10");
    EXPECT_EQ(word(item_6021), 10);
    // One averaged reading of channel 9 takes ten conversions, and RETRY 0 allows no second
    // attempt.
    EXPECT_EQ(conversions(9), 10u);
    // Checks the supply type the item leaves behind after measuring at 3.0 V.
    EXPECT_EQ(board->state().supply_type, 1);

    // SAR_BAT above SAR0 fails even with the wrapped offset inside its window.
    make_site();
    // Channel 9 now reads 590 against 600 on channel 12. The difference of -10 wraps in 16 bits to
    // 65536 - 10 = 65526, which the delta window of 0 to 65535 accepts, so the comparison of the
    // two readings has to reject it.
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.set_law(9, {200.0, -10.0, 1.0}); });
    const br::errline_type above =
        group->run_item(1510, "LIMIT_MIN_SAR0 0 LIMIT_MAX_SAR0 700 LIMIT_MIN_DELTA 0 LIMIT_MAX_DELTA 65535 RETRY 0 "
                              "ALGORITHM 0",
                        {});
    // This failure carries code 0, so the message is needed to identify it.
    EXPECT_EQ(above.code, 0);
    EXPECT_EQ(above.message, "SAR_BAT or SAR0 is Out of Limitation");
    EXPECT_EQ(column("151034:SAR_DELTA"), "65526");
}

TEST_F(SarBatteryItems, Item1510Refusals)
{
    const std::string params = "LIMIT_MIN_SAR0 500 LIMIT_MAX_SAR0 700 LIMIT_MIN_DELTA 5 LIMIT_MAX_DELTA 20 RETRY 0 "
                               "ALGORITHM 0";
    make_site();
    EXPECT_EQ(group->run_item(1510, "", {}).code, 98);
    EXPECT_TRUE(board->log().empty());

    // The item locations are the same as before, so the refusal comes from the key and not from a
    // missing location.
    make_site(0x0481A00F);
    const br::errline_type other = group->run_item(1510, params, {});
    EXPECT_EQ(other.code, 97);
    EXPECT_EQ(other.message, "Unsupported this IC");

    // An offset item of another length, or none (as the catalogue has it
    // for 0x0471A00F): refused before the supply or the DUT is touched,
    // whatever the readings would have been.
    auto other_length = sar_items();
    other_length[6021] = {item_6021, 3};
    auto without = sar_items();
    without.erase(6021);
    for (const auto& items : {other_length, without}) {
        make_site(offset_key, items);
        // The SAR0 window of 0 to 1 could not hold a reading of 610. Getting the length message
        // instead of a limit failure shows that the length is checked first.
        const br::errline_type length =
            group->run_item(1510, "LIMIT_MIN_SAR0 0 LIMIT_MAX_SAR0 1 LIMIT_MIN_DELTA 5 LIMIT_MAX_DELTA 20 RETRY 0 "
                                  "ALGORITHM 0",
                            {});
        EXPECT_EQ(length.code, 97);
        EXPECT_EQ(length.message, "E2P_PMU_SAR_BATTERY_OFFSET define length");
        EXPECT_TRUE(board->log().empty());
        EXPECT_EQ(conversions(9), 0u);
        EXPECT_TRUE(device->hci().host_packets().empty());
    }
    EXPECT_FALSE(zvbttool::zvbtdev::eeprom_item_location(6021, offset_key).has_address());

    // An average of exactly 0xFFFF counts as a failed reading.
    make_site();
    // Ten programmed values serve the ten conversions, so the average is exactly 0xFFFF. A null
    // DUT gives the same value, and a caller cannot tell the two apart.
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(9, std::vector<std::uint16_t>(10, 0xFFFF)); });
    EXPECT_EQ(br::get_avg_sar(dut.get(), 10, 9), 0xFFFF);
    EXPECT_EQ(br::get_avg_sar(nullptr, 10, 9), 0xFFFF);
}

// ---- item 1520 -------------------------------------------------------------------------------

struct slope_row {
    const char* name;
    std::string params;
    // Gain of channel 9; its constant part stays at 10 counts.
    double counts_per_volt;
    bool passed;
    // Compared for failing rows only.
    int code;
    std::size_t readings;   // of channel 9
    // Columns left out of the map are not checked.
    std::map<std::string, std::string> columns;
    // Runs after make_site and before the law of channel 9 is set, so it may rebuild the site.
    std::function<void(SarBatteryItems&)> setup = {};
    bool nothing_written = false;   // no EEPROM write reaches the DUT
};

TEST_F(SarBatteryItems, Item1520ReadingsWindowsAndSlope)
{
    const std::string windows = "MIN42 700 MAX42 900 MIN30 500 MAX30 700";
    // The points are (3.0 V, 610) and (4.2 V, 850). On the line through them 4.05 V gives 610 +
    // 1.05 * 200 = 820 and 3.15 V gives 610 + 0.15 * 200 = 640. The conversion counts cover both
    // points, so three readings a point make 6 and seven make 14.
    const std::vector<slope_row> rows = {
        // 200 a volt: 850 and 610, slope 200; 4.05 V -> 820, 3.15 V -> 640.
        {"AVETIMES 0: three readings a point", windows + " AVETIMES 0 RETRY 0 ALGORITHM 0", 200.0, true, 0, 6,
         {{"152004:TRIMHV", "820"}, {"152014:TRIMLV", "640"}, {"152024:SLOPEMAX", "215"}}},
        {"AVETIMES 5: seven", windows + " AVETIMES 5 RETRY 0 ALGORITHM 0", 200.0, true, 0, 14, {}},
        {"slope above SLOPEMAX", windows + " AVETIMES 0 RETRY 0 ALGORITHM 0 SLOPEMAX 198", 200.0, false, 51, 6, {}},
        // 240 counts over 4.2 - 3.0 V (1.2000000000000002 in binary) is
        // 199.99999999999997, shown as 200.0000 and cut to 199.
        {"a slope shown as 200.0000 is cut to 199", windows + " AVETIMES 0 RETRY 0 ALGORITHM 0 SLOPEMAX 199", 200.0,
         true, 0, 6, {{"152025:SLOPERES", "200.0000"}}},
        {"6025 and 6026 without location: 3 before any EEPROM write", windows + " AVETIMES 0 RETRY 0 ALGORITHM 0",
         200.0, false, 3, 6, {{"152004:TRIMHV", "820"}},
         [](SarBatteryItems& t) { t.make_site(offset_key, {{6021, {item_6021, 2}}}); }, true},
        // Board offsets making 4.2 V read 3.7 V and 3.0 V 3.9 V: readings
        // rise, volts fall: no slope.
        {"volts not rising: 50", windows + " AVETIMES 0 RETRY 0 ALGORITHM 0", 200.0, false, 50, 6, {},
         [](SarBatteryItems& t) {
             // The offsets move the volts the board reports, not the DUT's readings. Those stay
             // inside their windows, which leaves the order of the volts as the reason for code
             // 50.
             t.board->set_offset(1, -0.5);
             t.board->set_offset(2, 0.9);
         },
         true},
    };
    for (const slope_row& row : rows) {
        SCOPED_TRACE(row.name);
        make_site();
        if (row.setup)
            row.setup(*this);
        const double k = row.counts_per_volt;
        // Set after the setup, which may have built a new site with the standard law.
        with_chip([k](zvsim::vdut::chip_state& s) { s.sar.set_law(9, {k, 10.0, 1.0}); });
        const br::errline_type result = group->run_item(1520, row.params, {});
        EXPECT_EQ(!result.failed, row.passed) << result.code;
        if (!row.passed) {
            EXPECT_EQ(result.code, row.code);
        }
        EXPECT_EQ(conversions(9), row.readings);
        for (const auto& [key, value] : row.columns)
            EXPECT_EQ(column(key), value) << key;
        if (row.nothing_written) {
            EXPECT_TRUE(take(0xFC27).empty());
        }
    }
}

TEST_F(SarBatteryItems, Item1520SlopesAtTheDefaultLimitsPass)
{
    // Board offsets of 0.8 and 1.0 V make the points 5.0 and 4.0 V, one volt apart.
    for (const int slope : {215, 183}) {
        SCOPED_TRACE(slope);
        make_site();
        board->set_offset(1, 0.8);
        board->set_offset(2, 1.0);
        const auto high = static_cast<std::uint16_t>(610 + slope);
        // The series is consumed in measuring order, three readings for the upper point and then
        // three for the lower. For 215 that is (825 - 610) / (5.0 - 4.0).
        with_chip([high](zvsim::vdut::chip_state& s) { s.sar.program(9, {high, high, high, 610, 610, 610}); });
        EXPECT_FALSE(
            group->run_item(1520, "MIN42 0 MAX42 2000 MIN30 0 MAX30 2000 AVETIMES 0 RETRY 0 ALGORITHM 0", {}).failed);
        EXPECT_EQ(column("152025:SLOPERES"), zvbttool::format_string("%d.0000", slope));
    }
}

TEST_F(SarBatteryItems, Item1520RetriesReuseTheSlope)
{
    // The EEPROM write fails in the first two attempts: one measurement, a pass on the third.
    make_site();
    // The fault with skip 0 meets the first EEPROM write, and the one with skip 1 lets that write
    // go by and meets the second.
    for (const std::uint32_t skip : {0u, 1u}) {
        zvsim::vdut::fault f;
        f.kind = zvsim::vdut::fault_kind::fault_kind_status;
        f.opcode = 0xFC27;
        f.value = 0x01;
        f.skip = skip;
        device->hci().inject(f);
    }
    EXPECT_FALSE(
        group->run_item(1520, "MIN42 700 MAX42 900 MIN30 500 MAX30 700 AVETIMES 0 RETRY 2 ALGORITHM 0", {}).failed);
    // Two points of three readings make 6; measuring again on each attempt would have given 18.
    EXPECT_EQ(conversions(9), 6u);
    EXPECT_EQ(word(item_6025), 820);
    EXPECT_EQ(word(item_6026), 640);
}

TEST_F(SarBatteryItems, Item1520SpreadBoundary)
{
    const std::string params = "MIN42 700 MAX42 900 MIN30 500 MAX30 700 AVETIMES 1 RETRY 0 ALGORITHM 0 SARDELTA 10";
    make_site();
    // The spread is 860 - 850 = 10, equal to SARDELTA, and still passes. One count more, 861 - 850
    // = 11 below, fails with code 52.
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(9, {850, 860, 855, 610, 610, 610}); });
    EXPECT_FALSE(group->run_item(1520, params, {}).failed);
    EXPECT_EQ(column("152007:DELTAHV"), "10");

    make_site();
    with_chip([](zvsim::vdut::chip_state& s) { s.sar.program(9, {850, 861, 855}); });
    EXPECT_EQ(group->run_item(1520, params, {}).code, 52);
    EXPECT_EQ(column("152007:DELTAHV"), "11");
    EXPECT_EQ(column("152005:HMAX"), "861");
    EXPECT_EQ(column("152006:HMIN"), "850");
}

}  // namespace
