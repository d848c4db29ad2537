/*
 * Checks how the N4010A driver opens, sends single commands, reads identity and options, and waits
 * for a run or a link to end. Each test starts from the fixture's opened driver with an empty log,
 * sets the simulator's replies through bench.program, calls a driver method and then compares the
 * return value, the command log, the recorded pauses or the traces. commands() hides the *ESR?
 * queries, so a test that cares about them uses count() or the raw log. The log is cleared between
 * steps, or the counts of one step would include the commands of the step before.
 */
#include <gtest/gtest.h>

#include "agi_4010_fixture.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::zvbtdev {
namespace test_agi_4010 {

using zv_test::Agi4010Test;

// The fixture has already opened the driver, so it is closed and the log cleared to see one open
// from its start. The raw log is compared rather than commands(), which shows that neither an
// identity query nor a status query goes with the two reset commands.
TEST_F(Agi4010Test, OpenResetsWithoutIdentification)
{
    driver->close();
    bench.core.clear_log();
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_gpib;
    cfg.gpib_board = zv_test::n4010_bench::board;
    cfg.gpib_primary = zv_test::n4010_bench::primary;
    zv_test::trace_capture trace;
    ASSERT_TRUE(driver->open(cfg));
    ASSERT_TRUE(zv_test::eventually([&] { return bench.core.command_count() >= 2; }));
    EXPECT_EQ(bench.core.log(), (std::vector<std::string>{"*RST", "*CLS"}));
    EXPECT_TRUE(trace.contains("[INFO] send : *RST"));
    EXPECT_TRUE(driver->is_open());
    EXPECT_EQ(driver->type_id(), 2401);
    EXPECT_EQ(driver->model_name(), "N4010A");
}

// Two failures that last_error tells apart. A kind other than GPIB is refused before anything is
// connected or sent and leaves 0 with an empty text, while a GPIB address where nobody listens
// gives -1 and a text.
TEST_F(Agi4010Test, OpenRefusesOtherKindsAndReportsNoListener)
{
    driver->close();
    // Compared with its value at this point and not with zero, since the fixture's own open came
    // first.
    const int connections = bench.server.connections();
    bench.core.clear_log();
    instrument_cfg_type lan;
    lan.kind = instrument_cfg_type::kind_lan;
    lan.address = "127.0.0.1";
    EXPECT_FALSE(driver->open(lan));
    EXPECT_EQ(bench.server.connections(), connections);
    EXPECT_EQ(bench.core.command_count(), 0u);
    EXPECT_EQ(driver->last_error(), 0);
    EXPECT_EQ(driver->last_error_text(), "");

    // Port 1 of the loopback refuses: a descriptor without a listener.
    ASSERT_EQ(platform::settings_write_string("GPIB0", "2", "127.0.0.1:1"), 0);
    // The board keeps its default, which has to match the GPIB0 section for address 2 to find the
    // entry just written.
    instrument_cfg_type gpib;
    gpib.kind = instrument_cfg_type::kind_gpib;
    gpib.gpib_primary = 2;
    EXPECT_FALSE(driver->open(gpib));
    EXPECT_FALSE(driver->is_open());
    EXPECT_EQ(driver->last_error(), -1);
    EXPECT_EQ(driver->last_error_text(), "[ERROR]Instrument online Fail !!");
}

TEST_F(Agi4010Test, CenterFrequencyBounds)
{
    // The range is 2402 to 2480 inclusive, and each end is paired with its neighbour just outside.
    // A refused value must leave the log empty, so the range check has to come before the send.
    const struct {
        int mhz;
        bool ok;
    } cases[] = {{2401, false}, {2402, true}, {2480, true}, {2481, false}};
    for (const auto& c : cases) {
        bench.core.clear_log();
        EXPECT_EQ(driver->set_center_frequency(c.mhz), c.ok) << c.mhz;
        EXPECT_EQ(commands(), c.ok ? std::vector<std::string>{"SENSe:FREQuency:CENTer " + std::to_string(c.mhz)}
                                   : std::vector<std::string>{})
            << c.mhz;
    }
}

// The frequency is cut and not rounded: 2402.9 is sent as 2402. The log shows three rounds of
// error query and condition query, as the run is still busy for the first two, and the value is
// fetched only after the third.
TEST_F(Agi4010Test, CwMeasurementTruncatesTheChannel)
{
    // The start value differs from the expected one, so a call that returned true without writing
    // the result would be noticed.
    float offset = -1.0f;
    ASSERT_TRUE(driver->GetFrequency({{_RfIn_Freq, 2402.9f}}, offset));
    EXPECT_FLOAT_EQ(offset, 1250.5f);
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "ABORt", "INSTrument:SELect \"RFA\"", "SENSe:FREQuency:CENTer 2402", "SEQuence:LOOP SINGle",
                              "*CLS", "INITiate:IMMediate", "SYStem:ERRor?", "STATus:OPERation:CONDition?",
                              "SYStem:ERRor?", "STATus:OPERation:CONDition?", "SYStem:ERRor?",
                              "STATus:OPERation:CONDition?", "FETCh:FOFFset?"}));
    EXPECT_EQ(bench.model.personality, "RFA");

    float power = 0.0f;
    ASSERT_TRUE(driver->GetPower({{_RfIn_Freq, 2480.0f}}, power));
    EXPECT_FLOAT_EQ(power, -12.25f);
    EXPECT_TRUE(logged("FETCh:APOWer?"));

    // No frequency: nothing is sent; a reply that is no number fails.
    bench.core.clear_log();
    // power still holds -12.25 from the call before, so the 0 below shows that a failed call
    // resets the output.
    EXPECT_FALSE(driver->GetPower({{_RfIn_Cw_Gate, 1.0f}}, power));
    EXPECT_EQ(power, 0.0f);
    EXPECT_EQ(bench.core.command_count(), 0u);
    // The reply begins with a valid number. Reading up to the first bad character would give -12,
    // but the whole text has to be a number.
    bench.program([](auto& m) { m.cw_power = "-12dBm"; });
    EXPECT_FALSE(driver->GetPower({{_RfIn_Freq, 2441.0f}}, power));
    EXPECT_EQ(power, 0.0f);
}

// Both ends of -50 to 40 are accepted and a thousandth beyond either is refused before the first
// command. An accepted loss takes two commands: the correction is switched on, then the value is
// sent with three decimals.
TEST_F(Agi4010Test, CableLossBoundsSendNothingOutside)
{
    const struct {
        double loss;
        bool ok;
        const char* fixed;
    } cases[] = {
        {-50.0, true, "SENSe:CORRection:LOSS:FIXed -50.000"},
        {40.0, true, "SENSe:CORRection:LOSS:FIXed 40.000"},
        {-50.001, false, nullptr},
        {40.001, false, nullptr},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        EXPECT_EQ(driver->enable_cable_loss(c.loss), c.ok) << c.loss;
        if (c.ok) {
            EXPECT_EQ(commands(), (std::vector<std::string>{"SENSe:CORRection:LOSS 1", c.fixed}));
            // commands() strips the status queries, so they are counted apart: one for each of the
            // two checked commands.
            EXPECT_EQ(count("*ESR?"), 2u);
        } else {
            EXPECT_EQ(bench.core.command_count(), 0u) << c.loss;
        }
    }
}

TEST_F(Agi4010Test, IdentificationTakesTheVersionFromTheRevision)
{
    const struct {
        const char* serial;
        const char* firmware;
        bool ok;
        std::uint32_t version;
    } cases[] = {
        {"MY46150123", "A.05.03.00", true, 0x050300},
        {"MY46150123", "A.05.03", false, 0},
        {"MY.46.150.123", "A.05.03.00", true, 0x050300},
        {"MY46150123", "A.06.x.00", false, 0},
        {"MY46150123", "B.12.01.07", true, 0x0C0107},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) {
            m.serial = c.serial;
            m.firmware = c.firmware;
        });
        // A new info for each row keeps the version of an earlier row out of the failing ones.
        agi_4010::id_info info;
        EXPECT_EQ(driver->GetIDNumber(info), c.ok) << c.firmware << " " << c.serial;
        EXPECT_EQ(info.version_number, c.version) << c.firmware;
        if (c.ok) {
            EXPECT_EQ(info.manufacturer, "Agilent Technologies");
            EXPECT_EQ(info.model, "N4010A");
            EXPECT_EQ(info.serial_number, c.serial);
            EXPECT_EQ(info.firmware_revision, c.firmware);
        }
    }
}

// One bad token voids the whole list: 100,1x1 gives an empty list although 100 could be read.
// Between the two readable replies, 101 decides whether the check passes.
TEST_F(Agi4010Test, OptionsNeedBasicRate)
{
    const struct {
        const char* reply;
        bool listed;
        std::vector<int> list;
        bool required;
    } cases[] = {
        {"100,101", true, {100, 101}, true},
        {"100,102", true, {100, 102}, false},
        {"100,1x1", false, {}, false},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) { m.options = c.reply; });
        // The 7 has to be gone afterwards in each row, whether the call succeeds or fails.
        std::vector<int> list{7};
        EXPECT_EQ(driver->GetSysOpt(list), c.listed) << c.reply;
        EXPECT_EQ(list, c.list) << c.reply;
        EXPECT_EQ(driver->check_options(), c.required) << c.reply;
    }
}

// The wait asks for the system error first, and only code 0 lets it go on to the condition query,
// which is why the expected polls are 1 or 0. The second row has a comma inside the quoted
// message, and a code that is no number counts as a failure.
TEST_F(Agi4010Test, SystemErrorRepliesDecideTheWait)
{
    const struct {
        std::vector<std::string> queued;
        bool ok;
        std::size_t condition_polls;
    } cases[] = {
        {{"+0,\"No error\""}, true, 1},
        {{"-230,\"Data corrupt, or stale\""}, false, 0},
        {{"-230,\"Data corrupt\""}, false, 0},
        {{"x,\"No error\""}, false, 0},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) {
            m.queued_errors = c.queued;
            // Nothing is busy, so the good row ends after its first condition query.
            m.run_busy_polls = 0;
        });
        bench.core.clear_log();
        EXPECT_EQ(driver->wait_operation(), c.ok) << c.queued[0];
        EXPECT_EQ(count("STATus:OPERation:CONDition?"), c.condition_polls) << c.queued[0];
    }

    // Both outputs must be overwritten, and the message keeps its quotation marks.
    int code = -5;
    std::string message;
    bench.program([](auto& m) { m.queued_errors = {"+0,\"No error\""}; });
    ASSERT_TRUE(driver->query_sys_error(code, message));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "\"No error\"");
}

// A checked command reports its own refusal, while an unchecked one returns true although the
// instrument refuses it. The error stays queued in the instrument until the next wait reads it and
// stops there, without a condition query.
TEST_F(Agi4010Test, AnEarlierRefusedCommandFailsTheNextWait)
{
    EXPECT_FALSE(driver->send_command(true, 1000, "SENSe:NOTHing 1"));
    EXPECT_TRUE(driver->send_command(false, 1000, "SENSe:NOTHing 2"));
    // The unchecked send returns without a reply. Clearing the log before the simulator has taken
    // the command could let it land in the new log.
    ASSERT_TRUE(zv_test::eventually([&] { return logged("SENSe:NOTHing 2"); }));
    bench.core.clear_log();
    zv_test::trace_capture trace;
    EXPECT_FALSE(driver->wait_operation());
    EXPECT_EQ(bench.core.log(), std::vector<std::string>{"SYStem:ERRor?"});
    EXPECT_TRUE(trace.contains("[ERROR] SYSTem:ERRor: -113, \"Undefined header\""));
}

TEST_F(Agi4010Test, WaitOperationPollsUntilTheRunEnds)
{
    // Three busy replies and a final idle one make four condition queries, with a pause of 50
    // after each busy reply and none after the last.
    bench.program([](auto& m) { m.run_busy_polls = 3; });
    ASSERT_TRUE(driver->start_measure());
    bench.core.clear_log();
    EXPECT_TRUE(driver->wait_operation());
    EXPECT_EQ(count("STATus:OPERation:CONDition?"), 4u);
    EXPECT_EQ(bench.sleeps.pauses(), (std::vector<std::uint32_t>{50, 50, 50}));
}

TEST_F(Agi4010Test, WaitOperationTimesOutOnTheLinkClock)
{
    // With -1 the run stays busy for good, so only the timeout can end the wait.
    bench.program([](auto& m) { m.run_busy_polls = -1; });
    ASSERT_TRUE(driver->start_measure());
    zv_test::trace_capture trace;
    // The clock moves in steps of 250, so the limit of 3000000 is reached in 12000 steps and not
    // in real time. The upper bound checked below leaves room for fewer than 40 steps more.
    zv_test::stepped_tick::step = 250;
    // The reading is thrown away, so that the jump between the two tick sources falls before start
    // and not into the elapsed time.
    driver->gpib().now_ms();   // the switch to the stepped tick
    const std::uint64_t start = driver->gpib().now_ms();
    EXPECT_FALSE(driver->wait_operation());
    const std::uint64_t elapsed = driver->gpib().now_ms() - start;
    // The step is static and outlives this test, so it has to go back to 0.
    zv_test::stepped_tick::step = 0;
    EXPECT_GE(elapsed, 3000000u);
    EXPECT_LT(elapsed, 3010000u);
    EXPECT_TRUE(trace.contains("[ERROR] check TestsDone timeout(3000000)"));
}

TEST_F(Agi4010Test, DisconnectWaitsForTheLinkToDrop)
{
    bench.program([](auto& m) { m.run_busy_polls = 0; });
    ASSERT_TRUE(driver->setup_link_test(1.5));
    ASSERT_TRUE(driver->start_measure());
    ASSERT_TRUE(driver->wait_operation());
    bench.core.clear_log();
    bench.sleeps.clear();
    EXPECT_TRUE(driver->Disconnect());
    EXPECT_EQ(count("STATus:OPERation:LINK:BLUetooth:CONDition?"), 2u);

    // Now the link does not drop. Disconnect sends its command once, polls 20 times with a pause
    // of 100 for each poll, 2000 in all, and then gives up. The run is started again because the
    // first Disconnect took the link down.
    bench.program([](auto& m) { m.link_drop_polls = -1; });
    ASSERT_TRUE(driver->start_measure());
    bench.core.clear_log();
    bench.sleeps.clear();
    EXPECT_FALSE(driver->Disconnect());
    EXPECT_EQ(count("LINK:CONTrol:DISConnect:IMMediate"), 1u);
    EXPECT_EQ(count("STATus:OPERation:LINK:BLUetooth:CONDition?"), 20u);
    EXPECT_EQ(bench.sleeps.pauses(), std::vector<std::uint32_t>(20, 100));
}

// Test mode is switched off and a run aborted before the personality changes, and the cable loss
// and the single loop follow only once the link type is set.
TEST_F(Agi4010Test, SetupLinkTestSelectsTheLinkPersonality)
{
    ASSERT_TRUE(driver->setup_link_test(-3.25));
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "SEQuence:TESTmode:ACTive 0", "ABORt", "INSTrument:SELect \"LINK\"", "LINK:TYPE TESTmode",
                              "LINK:EUT:BDADdress:CLEAr", "SENSe:CORRection:LOSS 1",
                              "SENSe:CORRection:LOSS:FIXed -3.250", "SEQuence:LOOP SINGle"}));
    EXPECT_EQ(bench.model.personality, "LINK");
    EXPECT_EQ(bench.model.cable_loss, "-3.250");

    // The first failure stops it.
    bench.program([](auto& m) { m.refused = {"LINK:TYPE"}; });
    bench.core.clear_log();
    EXPECT_FALSE(driver->setup_link_test(0.0));
    EXPECT_FALSE(logged("SENSe:CORRection:LOSS 1"));
    EXPECT_FALSE(driver->select_instrument(1));

    // The duration is rounded to two decimals, so 12.345 goes out as 12.35.
    EXPECT_TRUE(driver->set_inquiry_duration(12.345));
    // Sent without the check: nothing waits for the simulator to take it.
    EXPECT_TRUE(zv_test::eventually([&] { return logged("LINK:INQuiry:DURation 12.35"); }));
}

}  // namespace
}  // namespace zvbttool::zvbtdev
