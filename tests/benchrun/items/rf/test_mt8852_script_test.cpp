// The MT8852 group's script test (8000) on the MT8852B simulator and a
// virtual DUT: parameters, the DUT's preparation, its address, the offsets,
// the EUT connection over the air or through the instrument's EUT port, the
// run's end and the time; and the group's own checks of its devices.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "mt8852_rig.h"
#include "sim/rfinst/eut_rs232.h"
#include "support/dut_on_vdut.h"
#include "support/trace_capture.h"

namespace test_mt8852_script_test {

namespace br = zvbttool::benchrun;
using model = zvsim::rfinst::mt885x_model;

class Mt8852ScriptTest : public zv_test::mt8852_item_test {
protected:
    // The loss is set before any rig is built. It reaches the instrument with its sign turned: 1.0
    // becomes "FIXEDOFF 3,-1.0DB" for script 3.
    Mt8852ScriptTest() { zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.0); }
};

// Script 3 and a power of -10 come back in the expected commands as "SCPTSEL 3" and "TXPWR
// 3,-10.0". ENEXT on turns the group's extended results on.
constexpr const char* good_params = "SCRIPTNUM 3 ENV 1 ENEXT on PARAM_TX_POWER -10";
// The virtual DUT's own address, most significant byte first.
constexpr const char* dut_address = "005A00123456";

// The full command sequence of a run over the air, in order. The table below replaces the entry at
// index 5, the address line, so that line has to keep its place.
const std::vector<std::string> direct_run = {
    "OPMD?",
    "FIXEDOFF 3,-1.0DB",
    "TXPWR 3,-10.0",
    "SCPTSEL 3",
    "SYSCFG EUTSRCE,MANUAL",
    std::string("SYSCFG EUTADDR,") + dut_address,
    "RUN",
    "DISCONNECT",
};

TEST_F(Mt8852ScriptTest, ScriptRunsAndFailsByTheTable)
{
    struct row {
        const char* name;
        std::uint32_t key;
        const char* params;
        // Called after make() and before the item runs, so it changes the devices that this row
        // will use.
        std::function<void(Mt8852ScriptTest&)> prepare;
        const char* code;   // "" passes
        std::vector<std::string> sent;
        bool time_written;
    };
    const auto none = [](Mt8852ScriptTest&) {};
    // The EEPROM holds the address in the reverse of the order in which it is sent: bytes 11 22 33
    // 44 55 66 go out as 665544332211.
    std::vector<std::string> from_eeprom = direct_run;
    from_eeprom[5] = "SYSCFG EUTADDR,665544332211";
    // Parameter errors give 8000-98 with no command sent and no time written. Once the parameters
    // are read, the time is written whatever happens next. The command lists show where each run
    // stops: a power of 5 is refused after the offset and before TXPWR, and a refused PA LDO
    // switch or calibration leaves only the first query.
    const std::vector<row> rows = {
        {"empty text", key_plain, "", none, "8000-98", {}, false},
        {"the DUT answers the page", key_plain, good_params, none, "", direct_run, true},
        {"ENEXT neither on nor off", key_plain, "SCRIPTNUM 3 ENV 1 ENEXT maybe PARAM_TX_POWER -10", none, "8000-98",
         {}, false},
        {"TX power above 0 dBm", key_plain, "SCRIPTNUM 3 ENV 1 ENEXT on PARAM_TX_POWER 5", none, "8000-01",
         {"OPMD?", "FIXEDOFF 3,-1.0DB"}, true},
        {"address from the EEPROM", key_plain, good_params,
         [](Mt8852ScriptTest& t) {
             // The start-up reads the address; the item's own read is refused.
             const auto standard = t.device->hci().handler(0x1009);
             // The handler is stored as a copyable function object, so the count sits behind a
             // shared pointer and all copies advance the same one.
             auto reads = std::make_shared<int>(0);
             t.device->hci().set_handler(0x1009, [standard, reads](zvsim::vdut::controller& c,
                                                                   const zvsim::vdut::hci_command& cmd) {
                 // The count is compared before it is raised, so the first read goes to the
                 // standard handler and each later one gets the refusal.
                 if ((*reads)++ == 0)
                     return standard(c, cmd);
                 return std::optional<zvsim::vdut::byte_vector>(zvsim::vdut::byte_vector{0x0C});
             });
             t.with_chip([](zvsim::vdut::chip_state& s) {
                 const std::uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
                 std::copy(std::begin(bytes), std::end(bytes), s.eeprom.begin());
             });
         },
         "8000-89", from_eeprom, true},
        {"a DUT that stays out of DUT mode", key_plain, good_params,
         [](Mt8852ScriptTest& t) {
             // The answer reports success without calling the standard handler, so the DUT's state
             // never changes. Preparation therefore goes on, the whole command sequence is sent,
             // and the failure shows only at the end as 8000-89.
             t.device->hci().set_handler(0x1803, [](zvsim::vdut::controller&, const zvsim::vdut::hci_command&) {
                 return std::optional<zvsim::vdut::byte_vector>(zvsim::vdut::byte_vector{0x00});
             });
         },
         "8000-89", direct_run, true},
        // 0x07C0A01C switches its PA LDO and calibrates its radio first.
        {"the PA LDO switch refused", 0x07C0A01C, good_params,
         [](Mt8852ScriptTest& t) { t.device->hci().inject(zv_test::status_fault(0xFC2E)); }, "8000-09", {"OPMD?"},
         true},
        {"the radio's calibration refused", 0x07C0A01C, good_params,
         [](Mt8852ScriptTest& t) { t.device->hci().inject(zv_test::status_fault(0xFC72)); }, "8000-01", {"OPMD?"},
         true},
        {"the instrument refuses the script", key_plain, good_params,
         [](Mt8852ScriptTest& t) { t.program([](model& m) { m.refused = {"SCPTSEL"}; }); }, "8000-01",
         {"OPMD?", "FIXEDOFF 3,-1.0DB", "TXPWR 3,-10.0", "SCPTSEL 3"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make(r.key);
        r.prepare(*this);
        const auto outcome = run(8000, r.params);
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_EQ(outcome.message, "");
        // The complete list is compared, so an extra command, a missing one or a changed order
        // fails the row.
        EXPECT_EQ(commands(), r.sent);
        EXPECT_EQ(result(std::string("800000:ITEM NO")), "8000");
        EXPECT_EQ(has_result("800099:TIME"), r.time_written);
    }
}

TEST_F(Mt8852ScriptTest, ParametersGoToTheirColumnsAndTheExtendedSwitch)
{
    make();
    ASSERT_FALSE(run(8000, good_params).failed);
    EXPECT_EQ(result("800010:SCRIPT_NUM"), "3");
    EXPECT_EQ(result("800001:TESTENV"), "1");
    // The column holds the power with six decimals, while the command sent for the same value has
    // one.
    EXPECT_EQ(result("800020:TX_POWER"), "-10.000000");
    EXPECT_TRUE(group->extended_results);
    // Only the prefix is compared, because the measured time differs from run to run.
    EXPECT_EQ(notes.last_output().rfind("time:", 0), 0u);
    for (const char* key : {"800000:ITEM NO", "800001:TESTENV", "800010:SCRIPT_NUM", "800020:TX_POWER", "800099:TIME"})
        EXPECT_TRUE(declared(key)) << key;

    // The script ended: the DUT's scans are off again.
    with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.scan_enable, 0); });
}

TEST_F(Mt8852ScriptTest, AnInvalidParameterStopsAfterTheColumnsReadBeforeIt)
{
    make();
    // The parameters are taken in the order SCRIPTNUM, ENV, ENEXT, PARAM_TX_POWER. The bad ENEXT
    // therefore leaves the first two columns written and the power column empty, though its own
    // text is valid.
    const auto r = run(8000, "SCRIPTNUM 3 ENV 1 ENEXT maybe PARAM_TX_POWER -10");
    EXPECT_EQ(br::errline_code_text(r), "8000-98");
    EXPECT_EQ(result("800010:SCRIPT_NUM"), "3");
    EXPECT_EQ(result("800001:TESTENV"), "1");
    EXPECT_FALSE(has_result("800020:TX_POWER"));
    EXPECT_FALSE(group->extended_results);
}

TEST_F(Mt8852ScriptTest, FailedIncomingStillWritesTheParameters)
{
    make();
    const br::errline_type incoming(2080, 4, "earlier");
    const auto r = run(8000, good_params, incoming);
    // The earlier failure is returned with its own item and code. The parameters and the extended
    // switch are still taken from the text.
    EXPECT_EQ(r.item, 2080u);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(result("800010:SCRIPT_NUM"), "3");
    EXPECT_EQ(result("800020:TX_POWER"), "-10.000000");
    EXPECT_TRUE(group->extended_results);
    EXPECT_TRUE(commands().empty());
    // No script was started, so there is no time to store.
    EXPECT_FALSE(has_result("800099:TIME"));
}

TEST_F(Mt8852ScriptTest, DutPreparationFollowsTheDeviceKey)
{
    struct row {
        std::uint32_t key;
        bool hci_start;
        bool paldo;
    };
    // 0x02908A03 in neither list; 0x07C0A01C without the HCI start-up, with
    // the PA LDO switch and the radio's calibration.
    const row rows[] = {{key_plain, true, false}, {0x07C0A01C, false, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.key);
        make(r.key);
        // A DUT that starts in DUT mode with its scans on needs no start-up.
        with_chip([](zvsim::vdut::chip_state& s) {
            // The state is set by hand for both keys, because 0x07C0A01C sends neither the reset
            // nor the test mode command and its DUT would otherwise not be ready for the page.
            s.dut_mode = true;
            s.scan_enable = 3;
        });
        const auto outcome = run(8000, good_params);
        EXPECT_FALSE(outcome.failed) << br::errline_code_text(outcome);
        const auto opcodes = take_opcodes();
        // The test mode command and the HCI reset belong to the same start-up, so one flag covers
        // both.
        EXPECT_EQ(has_opcode(opcodes, 0x1803), r.hci_start);
        EXPECT_EQ(has_opcode(opcodes, 0x0C03), r.hci_start);
        EXPECT_EQ(has_opcode(opcodes, 0xFC2E), r.paldo);   // the PA LDO's register written
        EXPECT_EQ(has_opcode(opcodes, 0xFC72), r.paldo);   // the radio's calibration
    }
}

TEST_F(Mt8852ScriptTest, AScriptThatNeverEndsMeetsTheDeadline)
{
    make();
    // A limit of two seconds, together with the fast tick below, lets the deadline pass quickly.
    ASSERT_EQ(zvbttool::platform::settings_write_string("Instruments", "mt885x_script_timeout_s", "2"), 0);
    // The tick runs fast only from the script's start, so the DUT's own
    // exchanges before it keep their time.
    program([](model& m) {
        // So many busy answers keep the script from ending by itself before the deadline.
        m.run_busy_polls = 1000000;
        // The page comes with the script's start, which makes this hook the place to speed up the
        // tick. Returning true lets the page succeed, so the run goes on to the wait that is under
        // test.
        m.page_eut = [](const std::string&) {
            zv_test::stepped_tick::step = 100;
            return true;
        };
    });
    const auto r = run(8000, good_params);
    // The step is shared state outside the fixture. It is put back before the checks so that later
    // tests do not run on the fast tick.
    zv_test::stepped_tick::step = 0;
    EXPECT_EQ(br::errline_code_text(r), "8000-89");
    EXPECT_TRUE(has_result("800099:TIME"));
}

TEST_F(Mt8852ScriptTest, BridgeModeFailuresReopenTheDutLink)
{
    struct row {
        const char* name;
        bool usb;
        const char* port;   // nullptr: no setting
        const char* code;
    };
    const row rows[] = {
        {"no port setting", false, nullptr, "8000-98"},
        {"a port text that is no serial port", false, "../dev/x", "8000-98"},
        {"a DUT on the USB driver", true, "ttyS0", "8000-89"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make(key_plain, r.usb);
        // Set after make(), which gives each row its own rig, so the mode has to be switched on
        // again every time.
        owner->uart_bridge_mode = true;
        if (r.port == nullptr)
            zvbttool::dc_remove_element(br::STRI_RF_VST_EXT_COM_PORT);
        else
            zvbttool::dc_set_string(br::STRI_RF_VST_EXT_COM_PORT, r.port);
        const auto outcome = run(8000, good_params);
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_TRUE(dut->is_open());
        // The bridge is prepared after the offsets and before the script is selected, so a failure
        // there leaves SCPTSEL unsent.
        EXPECT_EQ(commands(), (std::vector<std::string>{"OPMD?", "FIXEDOFF 3,-1.0DB", "TXPWR 3,-10.0"}));
        EXPECT_TRUE(has_result("800099:TIME"));
    }
}

// Through the bridge the instrument's EUT port reaches the DUT's HCI: the
// script's LE tests answered, the DUT's own link open again afterwards.
TEST_F(Mt8852ScriptTest, BridgeModeThroughTheEutPort)
{
    struct row {
        const char* name;
        bool link_vanishes;
        const char* code;
    };
    const row rows[] = {
        {"a DUT that answers", false, ""},
        {"a DUT link that will not reopen", true, "8000-89"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        make();
        owner->uart_bridge_mode = true;
        zvsim::rfinst::eut_rs232_port eut;
        zvbttool::dc_set_string(br::STRI_RF_VST_EXT_COM_PORT, eut.host_path());
        std::string reached;
        zvsim::vdut::virtual_dut* dut_sim = device.get();
        program([&](model& m) {
            // The callback holds references to the port and the string, which live only for this
            // row, but takes its own copies of the row and the DUT pointer.
            m.rs232_eut = [&eut, &reached, dut_sim, r] {
                // The exchange finishes before the link is taken away, so the instrument's part
                // succeeds and only the reopening afterwards can fail.
                reached = eut.run_exchange();
                if (r.link_vanishes)
                    dut_sim->pty()->vanish();
                return reached;
            };
        });
        const auto outcome = run(8000, good_params);
        // The callback is cleared before the port it refers to goes out of scope at the end of the
        // row.
        program([](model& m) { m.rs232_eut = nullptr; });
        EXPECT_EQ(br::errline_code_text(outcome), r.code);
        EXPECT_EQ(reached, dut_address);
        // The HCI commands that arrived through the bridge, in order: reset, address read, then
        // the LE receiver test and the LE transmitter test, each closed by a test end.
        EXPECT_EQ(eut.answered, (std::vector<std::uint16_t>{0x0C03, 0x1009, 0x201D, 0x201F, 0x201E, 0x201F}));
        // Unlike the run over the air, this one sends no DUT address and no DISCONNECT. The source
        // is RS232 with its baud rate.
        EXPECT_EQ(commands(), (std::vector<std::string>{"OPMD?", "FIXEDOFF 3,-1.0DB", "TXPWR 3,-10.0", "SCPTSEL 3",
                                                        "SYSCFG EUTSRCE,RS232", "SYSCFG EUTRS232,115200", "RUN"}));
        EXPECT_EQ(dut->is_open(), !r.link_vanishes);
        EXPECT_TRUE(has_result("800099:TIME"));
    }
}

TEST_F(Mt8852ScriptTest, TheGroupTakesOnlyTheMt885xDriver)
{
    // The meter is handed over as a raw pointer, so it has to outlive the runs below.
    auto meter = zvbttool::zvbtdev::make_agi_4010();
    make(key_plain, false, zvbttool::handle<zvbttool::zvbtdev::CRfIn>(meter.get()));
    // The driver is checked before the parameters: this text lacks the packet switches of 8605,
    // which would give 8605-98, yet the answer is 8605-97.
    for (const std::uint32_t item : {8000u, 8050u, 8605u}) {
        const auto r = run(item, good_params);
        EXPECT_EQ(br::errline_code_text(r), std::to_string(item) + "-97");
        EXPECT_EQ(r.message, "instrument point");
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(Mt8852ScriptTest, BindingTableInOrder)
{
    const auto table = br::mt8852_type::bindings();
    // The size is asserted because the checks below index the table; without it a short table
    // would be read past its end.
    ASSERT_EQ(table.size(), 21u);
    EXPECT_EQ(table.front().item, 8000u);
    EXPECT_STREQ(table.front().function, "item_mt885x_script_test");
    EXPECT_EQ(table[9].item, 8605u);
    EXPECT_STREQ(table.back().function, "item_mt8852_ble_mp");
}

}  // namespace
