// The supply checks against the board double and a virtual DUT: the
// battery-input IC check (120), the power verify items (50, 57) and the
// kw6301 power verify (70), whose embedded-flash line switches the DUT's
// regulators while the board measures.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/supply_checks.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/vdut/vdut.h"
#include "support/host_commands.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/dut_factory.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvbttool::zvbtdev::dutbase_type;
using zvsim::vdut::chip_state;
using strings = std::vector<std::string>;

namespace test_supply_checks {

// Runs the battery-input, power verify, SPP supply and kw6301 items on a system group built over a
// scripted board and a virtual DUT. A test calls make() for a device key, sets the board's
// readings and the chip's registers, runs one item with a parameter string, and then checks the
// error code, the recorded results, the board's call log and the DUT traffic. The board double
// lives as long as the fixture, while make() replaces the DUT, the tester and the group. Readings
// and refusals are therefore set after make(), and the log is cleared once set-up is done.
constexpr std::uint32_t key_audio = 0x02908A03;
// This key and the next differ in what item 50 assumes when its parameters leave out the SAR limit
// and the ADIN check.
constexpr std::uint32_t key_rom_8013 = 0x00018013;
constexpr std::uint32_t key_rom_8a1c = 0x00018A1C;
constexpr std::uint32_t key_eflash = 0x0771A015;   // an embedded-flash model without flow rules

// Holds the board, virtual DUT, tester and item group that a test works on. The members are
// declared in order of dependence, so destruction drops the group, the tester and the DUT before
// the device they talk to, as make() does by hand.
class SupplyChecks : public zv_test::tester_test {
protected:
    // A DUT of the key on a fresh virtual DUT: a plain DUT, or the key's chip
    // model as the device factory makes it.
    void make(std::uint32_t key, bool chip_model = false)
    {
        // Users go before what they use: the group and the tester hold the DUT, and the DUT talks
        // to the virtual device that is replaced next.
        group.reset();
        owner.reset();
        dut.reset();
        device = zvsim::vdut::virtual_dut::on_pty();
        // Most tests need only a plain DUT of the key; the embedded-flash test asks for the
        // factory's chip model, whose behaviour depends on the key.
        dut = chip_model ? zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key)
                         : dutbase_type::create(device->port_name(), 115200, key);
        ASSERT_TRUE(dut);
        ASSERT_TRUE(dut->open());
        br::site_run_config config;
        // Routes the tester's posts into the fixture's notes, which last_output() reads.
        config.callback = notes.callback();
        owner = handle<br::tester>(
            new br::tester(1, config, dut, handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*owner);
        owner->settings.device_key = key;
        // The group gets the same DUT and board as the tester, so results, the board log and the
        // traffic all belong to one site.
        group = br::make_system_type(owner.get(), 1, dut, owner->instruments.board);
        // Only the log is cleared. Readings set on the board before an earlier make() are not
        // reset here, so each case sets what it relies on.
        board->clear_log();
    }
    template <class F>
    void with_chip(F f)
    {
        // Holds the controller's mutex while f reads or changes the chip state. It is recursive,
        // so code called from f may lock it again on the same thread.
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
    }
    std::vector<zvbttool::byte_vector> take_sent()
    {
        // Returns a copy and empties the list, so each call reports only the packets since the
        // last one. Call it between items, when the DUT is not being driven.
        auto sent = device->hci().host_packets();
        device->hci().clear_host_packets();
        return sent;
    }
    void power_board()
    {
        (void)board->PowerOnCB(true, false);
        (void)board->PowerControl(1, true);
        // Connects the board to the current virtual DUT, so supply changes on the board show up in
        // the chip. make() creates a new device, so call power_board() again after each make()
        // that needs the link.
        board->wire(&device->hci());
        board->clear_log();
    }
    // Looking up a key that is not there inserts an empty entry, after which has_result() would
    // find it. Use has_result() first when a test expects a key to be absent.
    std::string result(const std::string& key) { return owner->results[key]; }
    bool has_result(const std::string& key) { return owner->results.count(key) != 0; }
    // Compares whole log entries, arguments included: "GetVoltage()" is counted, while a bare
    // "GetVoltage" would match nothing.
    std::size_t calls(const std::string& name)
    {
        const strings log = board->log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), name));
    }
    std::string last_output() const { return notes.last_output(); }

    handle<zv_test::board_double> board{new zv_test::board_double};
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    handle<dutbase_type> dut;
    handle<br::tester> owner;
    handle<br::system_type> group;
    zv_test::sleep_recorder pauses;
};

// ---- item 120 -------------------------------------------------------------------------------

TEST_F(SupplyChecks, BatteryInputComparedInWholeMillivolts)
{
    // The two readings lie on either side of the 3.6 V limit: 3.5999 V is 3599.9 mV, whose whole
    // part 3599 is under 3600. Rounding to the nearest millivolt would wrongly let it pass.
    struct batin_case {
        double battery;
        const char* code;
        const char* bat;
    } cases[] = {{3.5999, "120-00", "0"}, {3.6000, "", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.battery);
        make(key_audio);
        // The recorder belongs to the fixture and not to make(), so the pauses of the previous
        // case are dropped here.
        pauses.clear();
        // The first list holds the readings with the adapter on, the second those on the battery
        // input.
        board->set_battery_input({3.7}, {c.battery});
        const auto r = group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 0 DELAY 20", {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        // The limit is recorded with two decimals, so the 3.6 in the parameters becomes "3.60".
        EXPECT_EQ(result("012005:MIN"), "3.60");
        EXPECT_EQ(result("012015:BAT"), c.bat);
        EXPECT_EQ(result("012010:ADAP_INPUT"), "1");
        EXPECT_TRUE(has_result("012099:TIME"));
        // One attempt: adapter reading, then the battery input after the delay.
        EXPECT_EQ(board->log(), (strings{"SetVoltageMode(6)", "SetDUTAdpater(1)", "PowerControl(1,0)", "GetVoltage()",
                                         "PowerControl(1,1)", "SetDUTAdpater(0)", "GetVoltage()", "SetDUTAdpater(1)"}));
        // The DELAY value becomes exactly one pause per attempt, and RETRY 0 allows a single
        // attempt.
        EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{20}));
    }
    // Describes the second case, the last to run. Only the start is compared because the measured
    // time follows it.
    EXPECT_EQ(last_output().rfind("'min:3.60, bat:3.60V, adp:3.70V' 'time:", 0), 0u);
}

// A limit whose millivolts are not exact as a double (4.02 x 1000 is
// 4019.9999999999995) still stands for its own millivolt.
TEST_F(SupplyChecks, BatteryInputLimitIsItsOwnMillivolt)
{
    // 4.0195 V lies between 4019 and 4020 mV, so it tells the two possible limits apart: against
    // 4019 it would pass, against 4020 it fails. A reading of exactly 4.02 V must still pass,
    // although it scales to the same inexact double.
    struct limit_case {
        double battery;
        const char* code;
        const char* bat;
    } cases[] = {{4.0195, "120-00", "0"}, {4.02, "", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.battery);
        make(key_audio);
        board->set_battery_input({4.2}, {c.battery});
        const auto r = group->item_pmu_chk_batin_ic(120, "MIN 4.02 RETRY 0 DELAY 0", {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        EXPECT_EQ(result("012015:BAT"), c.bat);
    }
}

TEST_F(SupplyChecks, BatteryInputRetries)
{
    make(key_audio);
    // The battery reads low twice and reaches 3.6 V on the third attempt. Each attempt measures
    // the adapter and then the battery, so three attempts make six readings.
    board->set_battery_input({3.7}, {3.5, 3.5, 3.6});
    EXPECT_FALSE(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 2 DELAY 0", {}).failed);
    EXPECT_EQ(calls("GetVoltage()"), 6u);
    EXPECT_EQ(result("012015:BAT"), "1");

    make(key_audio);
    board->set_battery_input({3.7}, {3.5});
    EXPECT_EQ(br::errline_code_text(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 2 DELAY 0", {})), "120-00");
    // RETRY counts the attempts after the first, so RETRY 2 gives three, each starting by
    // selecting voltage mode 6.
    EXPECT_EQ(calls("SetVoltageMode(6)"), 3u);

    // A refused board command is 99; the next attempt starts afresh.
    make(key_audio);
    board->set_battery_input({3.7}, {3.6});
    board->fail("PowerControl");
    EXPECT_EQ(br::errline_code_text(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 0 DELAY 0", {})), "120-99");
    // A refusal set this way is used up by one call, so it is set again here: the first attempt
    // fails on it and the one retry passes.
    board->fail("PowerControl");
    EXPECT_FALSE(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 1 DELAY 0", {}).failed);

    make(key_audio);
    // Without DELAY the parameters are incomplete and the item ends with 98 before any board call.
    // MIN is already recorded by then, since it is read first.
    EXPECT_EQ(br::errline_code_text(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 0", {})), "120-98");
    EXPECT_EQ(result("012005:MIN"), "3.60");
    EXPECT_TRUE(board->log().empty());
}

// ---- item 50 --------------------------------------------------------------------------------

TEST_F(SupplyChecks, PowerVerifyDefaultsByRomId)
{
    // Holds what each ROM id should lead to when BATLIMIT and CHKADIN are left out: 8013 uses a
    // SAR limit of 200 and skips the ADIN check, 8A1C uses 0 and does it.
    struct default_case {
        std::uint32_t key;
        const char* sar_limit;
        const char* check_adin;
        std::size_t status_reads;
        bool buck_trace;
    } cases[] = {{key_rom_8013, "200", "0", 0, true}, {key_rom_8a1c, "0", "1", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        make(c.key);
        board->set_voltage(1, 3.3);
        with_chip([](chip_state& s) {
            // SAR channel 12 supplies the battery reading recorded as BATSAR.
            s.sar.program(12, {300});
            // Bit 1 of this status byte is what the ADIN check looks at; with the bit clear the
            // item fails with reason 22.
            s.xmem[0xA4F5] = 0x02;
        });
        zv_test::trace_capture trace;
        // Drops the packets of opening the DUT, so the count below covers only the item.
        take_sent();
        const auto r = group->item_sys_pwrverify(50, "RETRY 0 LIMIT 3.0 ALGORITHM 0", {});
        EXPECT_FALSE(r.failed) << br::errline_code_text(r) << r.message;
        EXPECT_EQ(result("005015:SARLIMIT"), c.sar_limit);
        EXPECT_EQ(result("005025:CHKADIN"), c.check_adin);
        EXPECT_EQ(result("005005:LIMIT"), "3.0000");
        EXPECT_EQ(result("005010:SYSPOWER"), "3.3000");
        EXPECT_EQ(result("005020:BATSAR"), "300");
        // The ADIN result follows the check setting: a skipped check is recorded as "0" even
        // though the status bit is set.
        EXPECT_EQ(result("005030:ADINRES"), c.check_adin);
        // The status is read from the DUT only when the check is on, so the first key must send no
        // such command.
        EXPECT_EQ(zv_test::commands(take_sent(), 0xFC09).size(), c.status_reads);
        EXPECT_EQ(trace.contains("[site1][INFO] set Wendmark voltage mode to CB_BUCK"), c.buck_trace);
    }
    EXPECT_EQ(last_output().rfind("'system pwr:3.30, sar:300, adin:1, time:", 0), 0u);
}

TEST_F(SupplyChecks, PowerVerifySecondAttemptPasses)
{
    make(key_rom_8a1c);
    board->set_voltage(1, 3.3);
    with_chip([](chip_state& s) { s.sar.program(12, {300}); });
    // One refused measurement spoils the first attempt only. RETRY 2 would allow three, but the
    // item stops at its first pass, hence two voltage mode calls.
    board->fail("GetVoltage");
    EXPECT_FALSE(group->item_sys_pwrverify(50, "RETRY 2 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 0", {}).failed);
    EXPECT_EQ(calls("SetVoltageMode(1)"), 2u);
    // A failure that a later attempt makes good must leave nothing in the error detail.
    EXPECT_EQ(owner->error_detail, "");
}

// A stopped tester's supply checks end after the attempt under way: the
// failure of that attempt, however many RETRY still allows.
TEST_F(SupplyChecks, AStoppedTesterStartsNoFurtherAttempt)
{
    make(key_audio);
    board->set_battery_input({3.7}, {3.5});
    // Set before the item starts, so the first attempt is still carried out in full and only the
    // retries are dropped. The item returns that attempt's own code and not one for the stop.
    owner->stop_flag = true;
    EXPECT_EQ(br::errline_code_text(group->item_pmu_chk_batin_ic(120, "MIN 3.6 RETRY 2 DELAY 0", {})), "120-00");
    EXPECT_EQ(calls("SetVoltageMode(6)"), 1u);

    make(key_rom_8a1c);
    board->set_voltage(1, 3.3);
    with_chip([](chip_state& s) { s.sar.program(12, {300}); });
    // The refusal would affect just one attempt, so a second would have passed; the 99 shows that
    // none was made.
    board->fail("GetVoltage");
    owner->stop_flag = true;
    EXPECT_EQ(br::errline_code_text(
                  group->item_sys_pwrverify(50, "RETRY 2 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 0", {})),
              "50-99");
    EXPECT_EQ(calls("SetVoltageMode(1)"), 1u);

    make(key_audio);
    // The second reading would reach 1.8 V, so ending at 57-00 after one reading shows that the
    // stop flag was looked at between readings.
    board->set_voltage_series(2, {1.79, 1.80});
    owner->stop_flag = true;
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify_spp(57, "SYSPWR 1.8 RETRY 3", {})), "57-00");
    EXPECT_EQ(calls("GetVoltage()"), 1u);
}

TEST_F(SupplyChecks, PowerVerifyReasonsJoinTheErrorCode)
{
    // Each failed check adds its own reason: 20 for the voltage, 21 for the SAR and 22 for the
    // status bit. So 2.9 V under a 3.0 limit and SAR 150 under 200 give ":20:21". A refused SAR
    // reading is not a low one: it gives code 01 and no reason.
    struct reason_case {
        const char* name;
        double volts;
        std::uint16_t sar;
        std::uint8_t status;
        const char* params;
        const char* code;
        const char* reasons;
    } cases[] = {
        {"voltage and SAR low", 2.9, 150, 0x02, "RETRY 0 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 0", "50-00", ":20:21"},
        {"status bit clear", 3.3, 300, 0x00, "RETRY 1 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 1", "50-00", ":22"},
        {"all three", 2.9, 150, 0x00, "RETRY 0 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN on", "50-00", ":20:21:22"},
        {"SAR refused (-1)", 3.3, 0x8001, 0x02, "RETRY 0 LIMIT 3.0 ALGORITHM 0 BATLIMIT 200 CHKADIN 0", "50-01", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(key_rom_8a1c);
        board->set_voltage(1, c.volts);
        with_chip([&](chip_state& s) {
            s.sar.program(12, {c.sar});
            s.xmem[0xA4F5] = c.status;
        });
        owner->error_detail = "";
        const auto r = group->item_sys_pwrverify(50, c.params, {});
        EXPECT_EQ(br::errline_code_text(r), c.code);
        // The second case runs with RETRY 1, so both attempts fail on the status bit, yet ":22"
        // appears once: the reasons come from one attempt and do not pile up.
        EXPECT_EQ(r.message, c.reasons);
        EXPECT_EQ(owner->error_detail, c.reasons);
    }
    // A refused voltage mode: 99 without a reason.
    make(key_rom_8a1c);
    // The extra true makes the refusal last, unlike the single refusals elsewhere, so the retry is
    // refused as well and both attempts show in the log.
    board->fail("SetVoltageMode", true);
    const auto r = group->item_sys_pwrverify(50, "RETRY 1 LIMIT 3.0 ALGORITHM 0", {});
    EXPECT_EQ(br::errline_code_text(r), "50-99");
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(calls("SetVoltageMode(1)"), 2u);
}

TEST_F(SupplyChecks, PowerVerifyParameters)
{
    make(key_rom_8a1c);
    // ALGORITHM is absent. The limits are recorded only once all parameters have been read, so
    // even the LIMIT that is present leaves no result.
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify(50, "RETRY 0 LIMIT 3.0", {})), "50-98");
    EXPECT_FALSE(has_result("005005:LIMIT"));
    // A BATLIMIT that is not a number is an error and does not fall back to the default for the
    // ROM id.
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify(50, "RETRY 0 LIMIT 3.0 ALGORITHM 0 BATLIMIT x", {})),
              "50-98");
    // The limits are recorded also when the incoming result has failed.
    const br::errline_type earlier(10, 4, "earlier");
    // The earlier failure is returned and nothing is measured, but the limits still reach the
    // results. CHKADIN is not given, so the "1" below is this key's default.
    EXPECT_EQ(group->item_sys_pwrverify(50, "RETRY 0 LIMIT 3.1 ALGORITHM 0 BATLIMIT 7", earlier).message, "earlier");
    EXPECT_EQ(result("005005:LIMIT"), "3.1000");
    EXPECT_EQ(result("005015:SARLIMIT"), "7");
    EXPECT_EQ(result("005025:CHKADIN"), "1");
    EXPECT_TRUE(board->log().empty());
}

// ---- item 57 --------------------------------------------------------------------------------

TEST_F(SupplyChecks, SppSupplyUntilItReachesTheLimit)
{
    make(key_audio);
    // Readings in voltage mode 2, one per measurement: the first is 10 mV short, the second equals
    // the limit and passes.
    board->set_voltage_series(2, {1.79, 1.80});
    EXPECT_FALSE(group->item_sys_pwrverify_spp(57, "SYSPWR 1.8 RETRY 1", {}).failed);
    // The recorded supply is the last reading taken, not the first or the lowest.
    EXPECT_EQ(result("005710:SYSPWRRET"), "1.8000");
    EXPECT_EQ(result("005705:SYSPWRLIMIT"), "1.8000");
    EXPECT_EQ(calls("GetVoltage()"), 2u);

    make(key_audio);
    board->set_voltage_series(2, {1.79, 1.80});
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify_spp(57, "SYSPWR 1.8 RETRY 0", {})), "57-00");
    EXPECT_EQ(result("005710:SYSPWRRET"), "1.7900");
    EXPECT_EQ(last_output().rfind("'syspwr:1.79V, time:", 0), 0u);

    make(key_audio);
    // If the board refuses the mode, the item ends before measuring, so neither a supply value nor
    // a time is recorded.
    board->fail("SetVoltageMode");
    const auto refused = group->item_sys_pwrverify_spp(57, "SYSPWR 1.8 RETRY 0", {});
    EXPECT_EQ(br::errline_code_text(refused), "57-99");
    EXPECT_EQ(refused.message, "GU switch voltage mode");
    EXPECT_FALSE(has_result("005710:SYSPWRRET"));
    EXPECT_FALSE(has_result("005799:TIME"));

    make(key_audio);
    board->fail("GetVoltage");
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify_spp(57, "SYSPWR 1.8 RETRY 3", {})), "57-99");
    // A refused measurement ends this item at once, although RETRY 3 remains; only a reading below
    // the limit is tried again. Item 50 differs here, as it repeats after a refusal.
    EXPECT_EQ(calls("GetVoltage()"), 1u);
    // RETRY is required, so leaving it out is a parameter error rather than zero retries.
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify_spp(57, "SYSPWR 1.8", {})), "57-98");
}

// ---- item 70 --------------------------------------------------------------------------------

// Every flag in reading order, off unless given with its limit; then ALGORITHM and RETRY.
std::string kw6301_params(const std::map<std::string, std::string>& on, int algorithm)
{
    // Keep this order: the item reads its keys in sequence and stops at the first one it cannot
    // find. A null second entry marks a flag that has no limit.
    static const std::pair<const char*, const char*> flags[] = {
        {"ADAP_SAR_EN", "LIMIT_ADAP_SAR"},   {"BAT_SAR_EN", "LIMIT_BAT_SAR"},
        {"PMIC_OUT_EN", "LIMIT_PMIC_OUT_VOLT"}, {"LDO31_CODEC_EN", "LIMIT_LDO31_CODEC_VOLT"},
        {"LDO31_IO_EN", "LIMIT_LDO31_IO_VOLT"}, {"CLDO1V2_EN", "LIMIT_CLDO1V2_VOLT"},
        {"RFLDO1V2_EN", "LIMIT_RFLDO1V2_VOLT"}, {"PALDO_EN", "LIMIT_PALDO_VOLT"},
        {"ULPC_EN", "LIMIT_ULPC_VOLT"},         {"BUCK_PWM_EN", "LIMIT_BUCK_PWM_VOLT"},
        {"BUCK_SW_EN", "LIMIT_BUCK_SW_VOLT"},   {"ADAP_INDIC_EN", nullptr},
        {"MFB_INDIC_EN", nullptr},
    };
    std::string text;
    for (const auto& [flag, limit] : flags) {
        // Looks up by flag name, so a misspelt name in the map is not reported; the real flag is
        // just written as 0.
        const auto found = on.find(flag);
        if (found == on.end()) {
            text += std::string(flag) + " 0 ";
            continue;
        }
        // For example, LDO31_IO_EN with "3.1" becomes "LDO31_IO_EN 1 LIMIT_LDO31_IO_VOLT 3.1 ".
        // For the two indicator flags the mapped text is ignored, so tests give an empty one.
        text += std::string(flag) + " 1 ";
        if (limit != nullptr)
            text += std::string(limit) + " " + found->second + " ";
    }
    // RETRY is fixed at 0, so every test built on this helper sees a single attempt.
    return text + "ALGORITHM " + std::to_string(algorithm) + " RETRY 0";
}

TEST_F(SupplyChecks, Kw6301AllFlagsOffMeasuresNothing)
{
    make(key_audio);
    // Clears the traffic from opening the DUT; otherwise the empty check below would fail for
    // reasons unrelated to the item.
    take_sent();
    const br::errline_type incoming;
    const auto r = group->item_sys_pwrverify_kw6301(70, kw6301_params({}, 2), incoming);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(board->log().empty());
    EXPECT_TRUE(has_result("007099:TIME"));
    EXPECT_EQ(last_output().rfind("'time:", 0), 0u);
    // The opening "'time:" is six characters long, so the search starts right after it. The next
    // quote being the last character proves that the output holds the time field and nothing else.
    EXPECT_EQ(last_output().find("'", 6), last_output().size() - 1);
    // A flag that is off does not even declare its column.
    EXPECT_EQ(owner->columns.count("007005:ADAP_SAR"), 0u);
}

TEST_F(SupplyChecks, Kw6301SarReadingsBelowTheirLimits)
{
    make(key_audio);
    with_chip([](chip_state& s) {
        // Channel 10 is the adapter's SAR and channel 12 the battery's.
        s.sar.program(10, {900});
        s.sar.program(12, {700});
    });
    const auto r = group->item_sys_pwrverify_kw6301(
        70, kw6301_params({{"ADAP_SAR_EN", "1000"}, {"BAT_SAR_EN", "650"}}, 2), {});
    // The adapter is under its limit, 900 against 1000, but the battery is still read afterwards.
    // The item fails at the end with the adapter's message, and both readings are recorded.
    EXPECT_EQ(br::errline_code_text(r), "70-00");
    EXPECT_EQ(r.message, "[ERROR] SAR 900 < LIMIT:1000");
    EXPECT_EQ(result("007005:ADAP_SAR"), "900");
    EXPECT_EQ(result("007008:ADAP_SAR_LIM"), "1000");
    EXPECT_EQ(result("007015:BAT_SAR"), "700");
    EXPECT_EQ(result("007018:BAT_SAR_LIM"), "650");
    EXPECT_EQ(owner->columns["007005:ADAP_SAR"], br::kind_integer);
    EXPECT_EQ(last_output().rfind("'ADAP: SAR 900(LIM 1000) ''BAT: SAR 700(LIM 650) ''time:", 0), 0u);

    // A refused SAR reading ends the item at once.
    with_chip([](chip_state& s) { s.sar.program(12, {0x8000}); });
    const auto refused = group->item_sys_pwrverify_kw6301(
        70, kw6301_params({{"ADAP_SAR_EN", "0"}, {"BAT_SAR_EN", "0"}}, 2), {});
    EXPECT_EQ(br::errline_code_text(refused), "70-01");
    EXPECT_EQ(refused.message, "[ERROR] DUT Read Sar Error (Ch:12)");
}

TEST_F(SupplyChecks, Kw6301VoltageAtItsLimitPasses)
{
    make(key_audio);
    // Mode 7 measures LDO31_IO and mode 4 LDO31_CODEC, so the first sits exactly at the 3.1 limit
    // used below and the second 0.1 V under it.
    board->set_voltage(7, 3.1);
    board->set_voltage(4, 3.0);
    with_chip([](chip_state& s) { s.pmu_registers[8] = 0xA000; });
    // The comparison is "less than", so 3.1 against a limit of 3.1 passes.
    EXPECT_FALSE(group->item_sys_pwrverify_kw6301(70, kw6301_params({{"LDO31_IO_EN", "3.1"}}, 0), {}).failed);
    EXPECT_EQ(result("007045:LDO31_IO_VOLT"), "3.100");
    EXPECT_EQ(result("007048:LDO31_IO_VOLT_LIM"), "3.100");
    EXPECT_EQ(owner->columns["007045:LDO31_IO_VOLT"], br::kind_real);

    // The codec supply fails first, yet the IO supply is measured after it, as the log shows: a
    // low voltage does not cut the item short.
    const auto low = group->item_sys_pwrverify_kw6301(
        70, kw6301_params({{"LDO31_CODEC_EN", "3.1"}, {"LDO31_IO_EN", "3.1"}}, 0), {});
    EXPECT_EQ(br::errline_code_text(low), "70-00");
    EXPECT_EQ(low.message, "[ERROR] voltage 3.000 < LIMIT:3.100");
    // The log covers both calls, since it was not cleared between them: one measurement from the
    // passing call, two from the failing one.
    EXPECT_EQ(board->log(), (strings{"SetVoltageMode(7)", "GetVoltage()", "SetVoltageMode(4)", "GetVoltage()",
                                     "SetVoltageMode(7)", "GetVoltage()"}));

    // Unlike a low value, a measurement the board refuses gives 99 and a message without figures.
    board->fail("GetVoltage");
    const auto unmeasured = group->item_sys_pwrverify_kw6301(70, kw6301_params({{"LDO31_IO_EN", "3.1"}}, 0), {});
    EXPECT_EQ(br::errline_code_text(unmeasured), "70-99");
    EXPECT_EQ(unmeasured.message, "GU measure voltage");
}

TEST_F(SupplyChecks, Kw6301IndicatorBits)
{
    make(key_audio);
    // Sets only the top bit, which the adapter indicator reads; the MFB indicator uses another bit
    // and stays 0.
    with_chip([](chip_state& s) { s.pmu_registers[8] = 0x8000; });
    const auto r = group->item_sys_pwrverify_kw6301(
        70, kw6301_params({{"ADAP_INDIC_EN", ""}, {"MFB_INDIC_EN", ""}}, 0), {});
    EXPECT_EQ(br::errline_code_text(r), "70-00");
    EXPECT_EQ(r.message, "mfb_indicate = 0");
    EXPECT_EQ(result("007075:ADAP_INDICATE"), "1");
    EXPECT_EQ(result("007085:MFB_INDICATE"), "0");
    EXPECT_EQ(owner->columns["007075:ADAP_INDICATE"], br::kind_boolean);
    // This failure returns before the time is recorded, so the time result cannot be counted on
    // when the item fails.
    EXPECT_FALSE(has_result("007099:TIME"));

    // Through the board: the adapter input and control bit 30 set both.
    make(key_audio);
    // Now the bits are not written into the chip by hand: the board is linked to the virtual DUT,
    // and its own switches have to set them.
    power_board();
    ASSERT_TRUE(board->SetDUTAdpater(true));
    ASSERT_TRUE(board->SetControlBit30(true));
    EXPECT_FALSE(group->item_sys_pwrverify_kw6301(
                          70, kw6301_params({{"ADAP_INDIC_EN", ""}, {"MFB_INDIC_EN", ""}}, 0), {})
                     .failed);
    // Taking the adapter away must clear the bit again, which shows that the chip follows the
    // board and does not latch the earlier state.
    ASSERT_TRUE(board->SetDUTAdpater(false));
    EXPECT_EQ(group->item_sys_pwrverify_kw6301(70, kw6301_params({{"ADAP_INDIC_EN", ""}}, 0), {}).message,
              "adap_indicate = 0");
}

TEST_F(SupplyChecks, Kw6301EmbeddedFlashPreparesThenSwitchesTheBuck)
{
    // ALGORITHM 1 needs the embedded-flash chip model from the factory; a plain DUT is turned
    // down, as the next test shows.
    make(key_eflash, true);
    power_board();
    // The first value is what the board reads with the buck switching, the second with it in PWM.
    // Both use voltage mode 1, so the state of the DUT decides which one is returned.
    board->set_buck_readings(1.25, 1.35);
    board->set_voltage(5, 1.5);
    const auto r = group->item_sys_pwrverify_kw6301(
        70,
        kw6301_params({{"PMIC_OUT_EN", "1.7"}, {"BUCK_SW_EN", "1.2"}, {"BUCK_PWM_EN", "1.3"}, {"PALDO_EN", "1.4"}}, 1),
        {});
    EXPECT_FALSE(r.failed) << br::errline_code_text(r) << r.message;
    EXPECT_EQ(result("007051:BUCK_SW_VOLT"), "1.250");
    EXPECT_EQ(result("007049:BUCK_PWM_VOLT"), "1.350");
    EXPECT_EQ(result("007069:PALDO_VOLT"), "1.500");
    // PMIC is declared and its limit set, yet ALGORITHM 1 does not measure it.
    EXPECT_EQ(owner->columns.count("007025:PMIC_OUT_VOLT"), 1u);
    EXPECT_EQ(result("007028:PMIC_OUT_VOLT_LIM"), "1.700");
    EXPECT_FALSE(has_result("007025:PMIC_OUT_VOLT"));
    // Only three supplies are measured. BUCK_SW comes before BUCK_PWM although the parameters name
    // PWM first, and the two look alike in the log because they share mode 1.
    EXPECT_EQ(board->log(), (strings{"SetVoltageMode(1)", "GetVoltage()", "SetVoltageMode(1)", "GetVoltage()",
                                     "SetVoltageMode(5)", "GetVoltage()"}));
    // The regulator switches in the chip's write log: PALDO to LDO, buck to
    // PWM, buck to switching for BUCK_SW and back to PWM.
    with_chip([](chip_state& s) {
        // Keeps the register addresses of the RF writes in order and drops writes to other spaces,
        // so the check is about the switching sequence and not about unrelated preparation.
        std::vector<std::uint16_t> registers;
        for (const auto& w : s.rf.writes)
            if (w.space == zvsim::vdut::write_space::rf)
                registers.push_back(w.address);
        // After the single 0x86 write come three pairs: 0x84, 0x82 selects PWM, 0x82, 0x84
        // switching, and 0x84, 0x82 PWM again. Changing the measuring order would change this
        // list.
        EXPECT_EQ(registers, (std::vector<std::uint16_t>{0x86, 0x84, 0x82, 0x82, 0x84, 0x84, 0x82}));
        // The item must leave the buck in PWM, seen here as bit 0x0800 of register 0x84 being
        // clear at the end.
        EXPECT_EQ(s.rf_registers[0x84] & 0x0800, 0);
    });
}

TEST_F(SupplyChecks, Kw6301AlgorithmOneNeedsEmbeddedFlash)
{
    make(key_audio);
    take_sent();
    // The adapter SAR is enabled, but the preparation for ALGORITHM 1 fails first on this plain
    // DUT, so nothing is sent, measured or recorded.
    const auto r = group->item_sys_pwrverify_kw6301(70, kw6301_params({{"ADAP_SAR_EN", "1"}}, 1), {});
    EXPECT_EQ(br::errline_code_text(r), "70-03");
    EXPECT_EQ(r.message, "[ERROR] DUT clear ib sram buf fail");
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(board->log().empty());
    EXPECT_FALSE(has_result("007005:ADAP_SAR"));
}

TEST_F(SupplyChecks, Kw6301ReadingStopsAtTheFirstMissingKey)
{
    make(key_audio);
    // LIMIT_BAT_SAR is left out. Everything read before the gap has already taken effect: both
    // columns are declared and the adapter's limit is recorded, but the battery's limit is not.
    const auto r = group->item_sys_pwrverify_kw6301(70, "ADAP_SAR_EN 1 LIMIT_ADAP_SAR 5 BAT_SAR_EN 1", {});
    EXPECT_EQ(br::errline_code_text(r), "70-98");
    EXPECT_EQ(owner->columns.count("007005:ADAP_SAR"), 1u);
    EXPECT_EQ(owner->columns.count("007015:BAT_SAR"), 1u);
    EXPECT_EQ(result("007008:ADAP_SAR_LIM"), "5");
    EXPECT_FALSE(has_result("007018:BAT_SAR_LIM"));
    EXPECT_EQ(br::errline_code_text(group->item_sys_pwrverify_kw6301(70, "", {})), "70-98");
    // The time column is declared even though both calls ended with a parameter error.
    EXPECT_EQ(owner->columns.count("007099:TIME"), 1u);
}

}  // namespace
