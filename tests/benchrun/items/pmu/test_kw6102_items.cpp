// The kw6102 items on a virtual DUT read through the site fixture: the buck
// trim through the firmware's output calibration command (its kw6102 field
// and 0x8A06's library path), the LDO31 trims of both register maps, VDD_IO,
// and the system power under MFB load (item 1460).

#include <gtest/gtest.h>

#include <map>

#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/support/eeprom_preload.h"
#include "benchrun/support/pmu_spi_rig.h"
#include "support/device_keys.h"

namespace br = zvbttool::benchrun;
namespace f = zvsim::fixture;

namespace test_kw6102_items {

constexpr std::uint32_t kw6102_key = 0x05C18A17;   // in both kw6102 lists
constexpr std::uint32_t off_list_key = 0x05A18A10; // in neither
constexpr std::uint32_t key_8a06 = 0x03508A06;
constexpr std::uint32_t key_8a1c = zv_test::kw6301_001_key;
// The number behind each position is the EEPROM item that kw6102_items() places there. The tests
// preset and check s.eeprom at these constants directly, so a changed position must stay in step
// with the map.
constexpr std::uint16_t pfm_item = 182;    // 6019
constexpr std::uint16_t pwm_item = 694;    // 6020
constexpr std::uint16_t step_item = 695;   // 6018
constexpr std::uint16_t option_item = 175; // 1037
constexpr std::uint16_t range_item = 181;  // 1027
constexpr std::uint16_t range_item_8a06 = 300;   // 1036
constexpr const char* none = "(none)";

// Each entry gives an item's EEPROM position and its length, one byte throughout. Tests copy the
// map and erase an entry, or set a length of 2, to provoke the refusals for unplaced and wrongly
// sized items.
std::map<int, zvbttool::zvbtdev::item_location> kw6102_items()
{
    return {{6019, {pfm_item, 1}},   {6020, {pwm_item, 1}},   {6018, {step_item, 1}},
            {1037, {option_item, 1}}, {1027, {range_item, 1}}, {1036, {range_item_8a06, 1}}};
}

// Gives each case its own virtual site: make_site() comes first, then the rails and register or
// EEPROM presets, then the item, run on the group or on the tester. A failing case therefore
// leaves nothing for the next row of a table to start from.
class Kw6102Items : public zv_test::pmu_spi_test {
public:
    void make_site(std::uint32_t key, std::map<int, zvbttool::zvbtdev::item_location> items = kw6102_items())
    {
        // The group was built on the owner, DUT and board of the previous make_site(), so it is
        // released before make() sets up the next site and is built again at the end.
        group.reset();
        make(key, items);
        // The key goes into the settings before the group is made from the owner, so that the
        // group never starts out beside another device's key.
        owner->settings.device_key = key;
        group = br::make_pmu_type(owner.get(), 1, dut, owner->instruments.board);
    }
    // The buck's field (XMemory 0xA503 bits 0-2) on channel 1: 1.80005 V at
    // field 3, 25 mV higher a field lower; the firmware steps it in its
    // kw6102 form, starting from field.
    void buck(int field)
    {
        // Clearing the channel first lets buck() be called again with another field without
        // leaving two rails on channel 1.
        physics->clear_rails(1);
        // The voltage is 1.80005 + (3 - field) x 0.025: field 4 gives 1.77505 V, field 0 gives
        // 1.87505 V. The trim reports in 0.1 mV, where these read 17750 and 18750.
        physics->add_rail(1, zv_test::linear_rail(f::kw6102_line::buck, 1.80005, 3, 0.025, -1));
        with_chip([field](zvsim::vdut::chip_state& s) {
            s.pmu.kw6102_field = true;
            s.pmu.kw6102_pwm_eeprom = pwm_item;
            s.pmu.kw6102_pfm_eeprom = pfm_item;
            // The field fills bits 0-2 only, so the argument must be 0 to 7; a larger one would
            // spill into the preset upper bits.
            s.xmem[0xA503] = static_cast<std::uint8_t>(0xA0 | field);
        });
    }
    // Item 1330's LDO31 on channel 7: 3.00005 V - 50 mV a step in the 2.7 V
    // range, 2.00005 V - 25 mV in the 1.8 V range (0xA4FD bit 5 set).
    void ldo31_ctrl()
    {
        f::rail high = zv_test::linear_rail(f::kw6102_line::ldo31, 3.00005, 0, 0.050, -1);
        // Both rails share channel 7, and the range bit decides which one is read. Step 2, for
        // example, is 2.90005 V with the bit clear and 1.95005 V with it set, so an item that sets
        // the wrong range reads a voltage far from its window.
        high.selector = f::kw6102_line::ldo31_range;
        high.selector_value = 0;
        f::rail low = zv_test::linear_rail(f::kw6102_line::ldo31, 2.00005, 0, 0.025, -1);
        low.selector = f::kw6102_line::ldo31_range;
        low.selector_value = 1;
        physics->clear_rails(7);
        physics->add_rail(7, high);
        physics->add_rail(7, low);
    }
    // The DUT's EEPROM as a programmed part's, with these items' bytes.
    void preload(std::map<int, std::vector<std::uint8_t>> items)
    {
        zv_test::eeprom_preload p;
        p.items = std::move(items);
        zv_test::preload_eeprom(device->hci(), zv_test::preload_image(*dut, p));
    }
    // The first byte of each 0xFC36 command, in the order sent, which shows the path a trim took.
    // at() throws on a command without parameters, so a malformed one fails the test instead of
    // being skipped.
    std::vector<std::uint8_t> calibration_types()
    {
        std::vector<std::uint8_t> types;
        for (const auto& p : take(0xFC36))
            types.push_back(p.at(0));
        return types;
    }
    br::errline_type run_group(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }
    // The text is put in the owner's script as well as passed as the argument, so both places
    // agree. Every item number other than 1310 goes to the VDD_IO item.
    br::errline_type run_tester(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        owner->script.items[item] = params;
        return item == 1310 ? owner->item_pmu_ldo31_codec_kw6102(item, params, incoming)
                            : owner->item_pmu_vdd_io(item, params, incoming);
    }
    zvbttool::handle<br::pmu_type> group;
};

// ---- buck2_trim and item 1160 ----------------------------------------------------------------

struct buck_row {
    // In the expected types, 1 steps the voltage up, 2 steps it down and 0 closes a finished trim.
    // The first step is up even when the target lies below, which is why start is one field higher
    // in voltage than the initial setting.
    const char* name;
    int field;          // before the first step
    int target;         // 0.1 mV
    int start;          // the reading after the first step up
    int trimmed;
    int value;          // stored in item 6020 bits 0-2
    std::vector<std::uint8_t> types;
};

TEST_F(Kw6102Items, Buck2TrimDirectionsAndTheTopOfTheField)
{
    const std::vector<buck_row> rows = {
        // Up: field 4 -> 3 (1.80005 V) below 1.81 V, one step to 2 reaches it.
        {"from below in one iteration", 4, 18100, 18000, 18250, 2, {1, 1, 0}},
        // Down: 3 (1.8000) -> 4 (1.7750) -> 5 (1.7500) under 1.76 V, one step back to 4.
        {"from above with one step back", 4, 17600, 18000, 17750, 4, {1, 2, 2, 1, 0}},
        // Up from field 1: 0 (1.8750) below 1.95 V; the next step answers 1 (the top).
        {"status 1 keeps the voltage read before it", 1, 19500, 18750, 18750, 0, {1, 1, 0}},
    };
    for (const buck_row& row : rows) {
        SCOPED_TRACE(row.name);
        make_site(kw6102_key);
        buck(row.field);
        // Bits 3-7 are set and bits 0-2 clear before the trim, so the later comparison with 0xF8 |
        // value shows both that the field was stored and that its neighbours in the byte were
        // kept.
        with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[pwm_item] = 0xF8; });
        // Commands from setting up the site are dropped here, so that the type list and the single
        // reset counted below belong to the trim alone.
        take(0xFC36);
        device->hci().clear_host_packets();
        int start = 0;
        int trimmed = 0;
        int value = -1;
        ASSERT_TRUE(group->buck2_trim(true, true, row.target, start, trimmed, value)) << group->status_word;
        EXPECT_EQ(start, row.start);
        EXPECT_EQ(trimmed, row.trimmed);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(calibration_types(), row.types);
        std::uint8_t stored = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { stored = s.eeprom[pwm_item]; });
        EXPECT_EQ(stored, 0xF8 | row.value);
        EXPECT_EQ(zv_test::received_commands(*device, 0x0C03).size(), 1u);   // the reset
    }
}

TEST_F(Kw6102Items, Item1160OnAKeyOutsideTheBuckListFailsByTheStatusWord)
{
    // buck() gives the chip model the kw6102 form whatever the key is, so the steps themselves
    // work here and the failure comes from the key being off the list.
    make_site(off_list_key);
    buck(4);
    device->hci().clear_host_packets();
    const br::errline_type result =
        run_group(1160, "PWM_MAX 1.9 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0");
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.item, 1160u);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    // Both trims stepped; neither finished nor reset the DUT.
    const std::vector<std::uint8_t> types = calibration_types();
    // Type 0 ended each successful PWM trim in the test above; its absence here, like that of
    // 0x40, means that no trim was closed, although steps were sent.
    EXPECT_EQ(std::count(types.begin(), types.end(), 0x00), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), 0x40), 0);
    EXPECT_GT(std::count(types.begin(), types.end(), 9), 0);
    EXPECT_TRUE(zv_test::received_commands(*device, 0x0C03).empty());
    // The limits are logged even though the item fails, so a filled limit column does not mean
    // that a trim succeeded.
    EXPECT_EQ(column("116010:LIMT_PWM_MAX"), "1.9000");
}

TEST_F(Kw6102Items, Item1160TrimsBothModesAndChecksTheirWindows)
{
    make_site(kw6102_key);
    buck(4);
    // The PFM value sits above the low nibble of its byte: 2 shifted by four is 0x20, and 0x8F
    // becomes 0xAF. Bits 0-3 and bit 7 must survive the store.
    with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[pfm_item] = 0x8F; });
    EXPECT_FALSE(run_group(1160, "PWM_MAX 1.9 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0").failed);
    // Field 3 reads 1.8000, under PWM_MIN, so the trim takes one more step, to field 2 at 1.8250,
    // which lies inside 1.81 to 1.9.
    EXPECT_EQ(column("116015:PWM_TRIM_VOL"), "1.8250");
    EXPECT_EQ(column("116025:PWM_TRIM_VALUE"), "2");
    EXPECT_EQ(column("116050:PFM_TRIM_VALUE"), "2");
    std::uint8_t pfm_byte = 0;
    with_chip([&](zvsim::vdut::chip_state& s) { pfm_byte = s.eeprom[pfm_item]; });
    EXPECT_EQ(pfm_byte, 0xAF);

    // A trimmed voltage above PWM_MAX.
    make_site(kw6102_key);
    // The window from 1.81 to 1.82 is narrower than the 25 mV step: field 3 reads 1.8000 and field
    // 2 reads 1.8250, so no setting can meet it.
    buck(4);
    const br::errline_type limit =
        run_group(1160, "PWM_MAX 1.82 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(limit.code, 0);
    EXPECT_EQ(limit.message, "item_pmu_buck_kw6102 : limit");

    // The board refusing readings: 99.
    make_site(kw6102_key);
    buck(4);
    physics->refuse_reading(0, true);
    EXPECT_EQ(run_group(1160, "PWM_MAX 1.9 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0").code, 99);
}

TEST_F(Kw6102Items, Buck2TrimOn8A06UsesTheLibrarysOwnField)
{
    make_site(key_8a06);
    // Field 0 would read 1.87505 V, already above the target. The expected start of 17750 is
    // therefore possible only if the library's own register value replaced this one before the
    // first step.
    buck(0);
    device->hci().clear_host_packets();
    int start = 0;
    int trimmed = 0;
    int value = -1;
    // 0x88 puts 0x8D at 0xA503 (field 5, 1.75005 V); up lowers the field.
    ASSERT_TRUE(group->buck2_trim(true, false, 18100, start, trimmed, value)) << group->status_word;
    // No calibration command may appear on this key: the field is stepped by plain register writes
    // instead.
    EXPECT_TRUE(take(0xFC36).empty());
    const auto writes = zv_test::received_commands(*device, 0xFC0A);
    ASSERT_FALSE(writes.empty());
    // The write starts at address 0xA500 and carries four bytes, so the last one, 0x8D, lands on
    // 0xA503; its low three bits are the field, 5.
    EXPECT_EQ(writes.front(), (zvbttool::byte_vector{0xA5, 0x00, 0x04, 0x00, 0x25, 0x64, 0x8D}));
    EXPECT_EQ(start, 17750);     // field 4 after the first step up
    EXPECT_EQ(trimmed, 18250);   // field 2
    EXPECT_EQ(value, 2);
    std::uint8_t stored = 0;
    with_chip([&](zvsim::vdut::chip_state& s) { stored = s.eeprom[pwm_item]; });
    EXPECT_EQ(stored & 0x07, 2);
}

// ---- trim_ldo31_ctrl and item 1330 --------------------------------------------------------

TEST_F(Kw6102Items, Item1330TrimsInTheRangeOfTheOptionByte)
{
    // Bit 4 set: the 1.8 V range (2.00005 V - 25 mV a step): from step 12
    // (held as 10) down... 10 reads 1.75005 below 1.80: up to 8 (1.80005).
    make_site(kw6102_key);
    ldo31_ctrl();
    // The low nibble holds the step, 12, and the high nibble 5 is there to show that the item
    // leaves the other bits of the register alone.
    set_xmem(0xA4F7, 0x5C);
    // Item 6018 is one byte shared by two trims: this item stores its step in the low nibble and
    // item 1310 stores its own in the high nibble. The preset A must therefore still be there
    // afterwards.
    preload({{1037, {0x10}}, {6018, {0xA7}}});
    pauses.clear();
    const br::errline_type result =
        run_group(1330, "MIN2V7 2.7 MAX2V7 2.9 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 10");
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    EXPECT_EQ(column("133005:MODE3V1"), "0");
    EXPECT_EQ(column("133015:INIT_VALUE"), "10");
    EXPECT_EQ(column("133035:TRIM_VALUE"), "8");
    EXPECT_EQ(column("133025:TRIM_VOLTAGE"), "1.8000");
    // The logged maximum is MAX1V8, which confirms that the option byte picks the window along
    // with the voltage range.
    EXPECT_EQ(column("133020:LIMIT_MAX"), "1.8500");
    std::uint8_t stored = 0;
    std::uint8_t ctrl = 0;
    std::uint8_t res = 0;
    with_chip([&](zvsim::vdut::chip_state& s) {
        stored = s.eeprom[step_item];
        ctrl = s.xmem[0xA4F7];
        res = s.xmem[0xA4FD];
    });
    EXPECT_EQ(stored, 0xA8);   // the low nibble only
    EXPECT_EQ(ctrl, 0x58);     // bits 4-7 kept
    // The item itself has to set the range bit in 0xA4FD; without it the other rail on the channel
    // would be read.
    EXPECT_EQ(res & 0x20, 0x20);
    // Trimming up: 50 ms per step, whatever ALGORITHM says.
    for (const std::uint32_t pause : pauses.pauses())
        EXPECT_EQ(pause, 50u);
}

TEST_F(Kw6102Items, TrimLdo31CtrlSettlesLongerOnceTrimmingDown)
{
    // 2.7 V range (3.00005 V - 50 mV a step): step 2 reads 2.9000, above
    // 2.8: down to 4 (2.8000), 5 under, back to 4.
    make_site(kw6102_key);
    ldo31_ctrl();
    set_xmem(0xA4F7, 0x02);
    pauses.clear();
    int start_step = 0;
    int trimmed = 0;
    int start_voltage = 0;
    int final_step = 0;
    // The outputs alternate: start step, trimmed voltage, start voltage, final step. Voltages are
    // in 0.1 mV and steps are raw register values, all plain int, so swapped arguments would still
    // compile.
    ASSERT_TRUE(group->trim_ldo31_ctrl(false, 10, 28000, start_step, trimmed, start_voltage, final_step));
    EXPECT_EQ(start_step, 2);
    EXPECT_EQ(start_voltage, 29000);
    EXPECT_EQ(final_step, 4);
    // Step 4 reads exactly the target, 28000, which does not count as under it. The trim goes on
    // to step 5, at 27500, and only then returns.
    EXPECT_EQ(trimmed, 28000);
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{50, 800, 800, 800}));

    // Up at step 0 and still below: ends there; item 1330 fails its window.
    make_site(kw6102_key);
    ldo31_ctrl();
    // Step 1 is 2.95005 V and step 0 is 3.00005 V, the highest this range offers, so a minimum of
    // 3.1 cannot be reached and the trim has to stop at 0 instead of stepping on.
    set_xmem(0xA4F7, 0x01);
    with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[option_item] = 0x00; });
    const br::errline_type low = run_group(1330, "MIN2V7 3.1 MAX2V7 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0");
    EXPECT_EQ(low.code, 0);
    EXPECT_EQ(low.message, "item_pmu_vdd_io_ldo31_kw6102 : out of limit");
    EXPECT_EQ(column("133005:MODE3V1"), "1");
    EXPECT_EQ(column("133035:TRIM_VALUE"), "0");
}

TEST_F(Kw6102Items, Item1330Refusals)
{
    const std::string params = "MIN2V7 2.7 MAX2V7 2.9 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0";
    // A chip outside its list: 98 before the DUT is asked.
    make_site(0x03508A08);
    ldo31_ctrl();
    EXPECT_EQ(run_group(1330, params).code, 98);
    EXPECT_TRUE(take(0xFC29).empty());

    auto items = kw6102_items();
    items[1037] = {option_item, 2};
    make_site(kw6102_key, items);
    // No LDO31 rails are set up for this case: the item ends at the length check of 1037 and needs
    // no voltage.
    const br::errline_type option = run_group(1330, params);
    EXPECT_EQ(option.code, 97);
    EXPECT_EQ(option.message, "The E2P_SYS_OPERATION_OPTION length defined ERROR");

    items = kw6102_items();
    items[6018] = {step_item, 2};
    make_site(kw6102_key, items);
    // Rails and a start step are in place here, which leaves the length of 2 given to item 6018 as
    // the cause of the failure.
    ldo31_ctrl();
    set_xmem(0xA4F7, 0x02);
    const br::errline_type step = run_group(1330, params);
    EXPECT_EQ(step.code, 90);
    EXPECT_EQ(step.message, "LDO31_OUT VOL define length");
}

struct unplaced_row {
    const char* name;
    std::uint32_t key;
    int removed;      // the EEPROM item the DUT's model does not place
    std::uint32_t item;
    int code;
};

TEST_F(Kw6102Items, EepromItemsWithoutLocationRefuseBeforeAnyTraffic)
{
    const std::vector<unplaced_row> rows = {
        {"1310 without 1027", kw6102_key, 1027, 1310, 98},
        {"1310 on 0x8A06 without 1036", key_8a06, 1036, 1310, 98},
        {"1160 without 6020 (PWM)", kw6102_key, 6020, 1160, 1},
        {"1160 without 6019 (PFM), before the PWM trim", kw6102_key, 6019, 1160, 1},
    };
    for (const unplaced_row& row : rows) {
        SCOPED_TRACE(row.name);
        auto items = kw6102_items();
        items.erase(row.removed);
        make_site(row.key, items);
        // Rails for both items are present in each row, so that the removed location is the only
        // thing that can stop the run.
        buck(4);
        zv_test::pmu_rails::add_ldo31_rails(*physics);
        // Both logs are emptied last, after all setup. The empty checks below then prove that
        // neither the board nor the DUT was touched, even where only the second of two trims lacks
        // its location.
        board->clear_log();
        device->hci().clear_host_packets();
        const br::errline_type result =
            row.item == 1160 ? run_group(1160, "PWM_MAX 1.9 PWM_MIN 1.81 PFM_MAX 1.9 PFM_MIN 1.81 RETRY 0 ALGORITHM 0")
                             : run_tester(1310, "MIN3V1 3.1 MAX3V1 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0");
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.item, row.item);
        EXPECT_EQ(result.code, row.code);
        EXPECT_TRUE(device->hci().host_packets().empty());
        EXPECT_TRUE(board->log().empty());
    }
}

// ---- item 1460 --------------------------------------------------------------------------------

struct loading_row {
    const char* name;
    double mfb_load;          // volts the heavy load takes off 1.80005 V
    // The regulation is the normal reading less the loaded one, in millivolts: 1.8000 - 1.7800
    // gives 20, which equals the limit and passes, while 21 fails. A negative result fails too,
    // even with both voltages inside the window.
    std::string params;
    bool fail_mfb;
    bool passed;
    int code;
    std::string regulation;
};

TEST_F(Kw6102Items, Item1460LoadsTheSystemRailWithMfb)
{
    const std::vector<loading_row> rows = {
        {"a drop within its limit", 0.020, "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 20 RETRY 0 ALGORITHM 0",
         false, true, 0, "20"},
        {"a drop above its limit", 0.021, "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 20 RETRY 0 ALGORITHM 0",
         false, false, 0, "21"},
        {"heavy above normal inside the limits", -0.010,
         "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 20 RETRY 0 ALGORITHM 0", false, false, 0, "-10"},
        {"a refused MFB switch", 0.020, "LIMIT_MAX 1.9 LIMIT_MIN 1.7 LIMIT_REGULATION 20 RETRY 0 ALGORITHM 0", true,
         false, 4, none},
        {"an empty text", 0.020, "", false, false, 98, none},
    };
    for (const loading_row& row : rows) {
        SCOPED_TRACE(row.name);
        make_site(kw6102_key);
        f::rail syspwr;
        // The rail is fixed at this voltage apart from the load, so the difference between the
        // readings comes from mfb_load alone.
        syspwr.stuck = 1.80005;
        syspwr.mfb_load = row.mfb_load;
        physics->add_rail(2, syspwr);
        // The MFB load is switched through this board call, so making it fail stops the item
        // before a regulation can be logged.
        if (row.fail_mfb)
            board->fail("SetControlBit30");
        pauses.clear();
        const br::errline_type result = run_group(1460, row.params);
        EXPECT_EQ(!result.failed, row.passed);
        if (!row.passed) {
            EXPECT_EQ(result.code, row.code);
        }
        EXPECT_EQ(column("146040:RES_REGULATION(mV)"), row.regulation);
        if (row.passed) {
            // Ten readings and two pauses of one second cover the normal and the loaded
            // measurement together. A passing run must also switch the load off again, or later
            // items would measure a loaded rail.
            EXPECT_EQ(count("GetVoltage()"), 10u);
            EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{1000, 1000}));
            EXPECT_FALSE(board->state().bit30);
        }
    }
}

// ---- items 1310 and 1320 --------------------------------------------------------------------

struct codec_row {
    const char* name;
    std::uint32_t key;
    std::uint8_t range_byte;   // item 1027, or 1036 on 0x8A06
    std::string params;
    bool passed;
    int code;
    std::string mode;
    std::uint8_t step_byte_after;   // item 6018 (0xA7 before)
    std::string limit_min;
};

TEST_F(Kw6102Items, Item1310RangeWindowAndStoredStep)
{
    // The 3.1 V range 3.30005 V - 40 mV a step of 0xA4F6's high nibble, the
    // 1.8 V range 1.95005 V - 30 mV; LDO31_CTRL starts at step 5.
    const std::string params = "MIN3V1 3.1 MAX3V1 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0";
    // Step 5 gives 3.10005 V or 1.80005 V, just inside either minimum. With a minimum of 3.02 the
    // trim goes down to step 7, 3.30005 - 7 x 0.040 = 3.02005 V, and 0xA7 becomes 0x77: the new
    // step in the high nibble, the low one kept.
    const std::vector<codec_row> rows = {
        {"0xFE: the 3.1 V range, final step 5 into 0xA7", kw6102_key, 0xFE, params, true, 0, "1", 0x57, "3.1000"},
        {"0xFF: the 1.8 V range", kw6102_key, 0xFF, params, true, 0, "0", 0x57, "1.8000"},
        {"the lower bound exactly", kw6102_key, 0xFE,
         "MIN3V1 3.02 MAX3V1 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0", true, 0, "1", 0x77, "3.0200"},
        {"above the upper bound", kw6102_key, 0xFE,
         "MIN3V1 3.1 MAX3V1 3.0999 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0", false, 0, "1", 0xA7, "3.1000"},
        {"0x8A06: bit 3 of item 1036, no step stored", key_8a06, 0x08, params, true, 0, "0", 0xA7, "1.8000"},
        {"0x8A1C: outside list A", key_8a1c, 0xFE, params, false, 98, none, 0xA7, none},
    };
    for (const codec_row& row : rows) {
        SCOPED_TRACE(row.name);
        make_site(row.key);
        zv_test::pmu_rails::add_ldo31_rails(*physics);
        set_xmem(0xA4F6, 0x50);
        // The range byte is preloaded under the item number this key reads, 1036 on 0x8A06 and
        // 1027 otherwise.
        preload({{row.key == key_8a06 ? 1036 : 1027, {row.range_byte}}, {6018, {0xA7}}});
        const br::errline_type result = run_tester(1310, row.params);
        EXPECT_EQ(!result.failed, row.passed) << result.code << " " << result.message;
        if (!row.passed) {
            EXPECT_EQ(result.code, row.code);
            if (row.code == 0) {
                EXPECT_EQ(result.message, "item_pmu_ldo31_codec_kw6102 : limit");
            }
        }
        EXPECT_EQ(column("131005:MODE3V1"), row.mode);
        EXPECT_EQ(column("131030:LIMT_MIN"), row.limit_min);
        std::uint8_t stored = 0;
        with_chip([&](zvsim::vdut::chip_state& s) { stored = s.eeprom[step_item]; });
        // A failed run must leave the byte at 0xA7, so a step outside the window is never stored.
        EXPECT_EQ(stored, row.step_byte_after);
    }
}

TEST_F(Kw6102Items, Item1310FailedIncomingAfterTheRangeIsRead)
{
    make_site(kw6102_key);
    // With bit 0 clear the 3.1 V range applies, hence the logged maximum of 3.2000. The earlier
    // failure then comes back with its own item and code, and no rail is needed because the board
    // is not used.
    with_chip([](zvsim::vdut::chip_state& s) { s.eeprom[range_item] = 0xFE; });
    const br::errline_type incoming(1200, 5, "earlier");
    const br::errline_type result =
        run_tester(1310, "MIN3V1 3.1 MAX3V1 3.2 MIN1V8 1.8 MAX1V8 1.85 RETRY 0 ALGORITHM 0", incoming);
    EXPECT_EQ(result.item, 1200u);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(column("131020:LIMT_MAX"), "3.2000");
    EXPECT_TRUE(board->log().empty());
}

TEST_F(Kw6102Items, Item1320JudgesTheTrimmedVoltageInMillivolts)
{
    // Falling from code 14: 1.9 V, then 1.8004 V at code 15, the end of the
    // field: 1800 mV against MAX 1.8 passes.
    make_site(kw6102_key);
    physics->add_rail(4, zv_test::pmu_rails::vdd_io_rail());
    // 1.8004 V is cut to 1800 mV before the comparison, so the 0.4 mV above MAX does not count.
    // Code 15 is logged in hexadecimal, as f.
    physics->script_readings(4, {1.9, 1.8004});
    set_xmem(0xA4F7, 0x0E);
    const br::errline_type result = run_tester(1320, "MAX 1.8 MIN 1.7 RETRY 0");
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    EXPECT_EQ(column("132010:TRIMVAL"), "1.80");
    EXPECT_EQ(column("132020:EEPVAL"), "f");
    EXPECT_EQ(column("132005:MAX"), "1.80");

    make_site(kw6102_key);
    physics->add_rail(4, zv_test::pmu_rails::vdd_io_rail());
    physics->script_readings(4, {1.9, 1.8004});
    set_xmem(0xA4F7, 0x0E);
    // The readings are the same as before and only MAX differs: 1800 mV is above 1790, and the
    // trim has no further code to go to.
    const br::errline_type limit = run_tester(1320, "MAX 1.79 MIN 1.7 RETRY 0");
    EXPECT_EQ(limit.code, 0);
    EXPECT_EQ(limit.message, "item_pmu_vdd_io : limit");
}

}  // namespace
