/*
 * Drives the IQ tester class against a simulated measuring library, from loading and connecting
 * through measuring, generating and sending to the end of the session. The simulator writes every
 * library call into a log as text, and the tests compare that log to prove which calls were made,
 * in what order and with which arguments. Tests steer it through preset measurement values, result
 * codes and missing entries. Measuring and generating need a loaded library and an open
 * connection, which connect() sets up before it empties the log. Waiting is checked through
 * recorded pauses and a stepped tick, so timeouts depend on counted polls and not on real time.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "sim/iqtester/iqtester_sim.h"
#include "support/scratch_settings_store.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::zvbtdev {
namespace test_lpiq_tester {

using zvsim::iqtester::iqtester_sim;

// A tick that moves 10 ms on every read.
std::atomic<std::uint32_t> virtual_now{5000};
// fetch_add returns the old value, so 10 is added again to return the new one: the first read
// gives 5010, the next 5020.
std::uint32_t stepping_tick()
{
    return virtual_now.fetch_add(10) + 10;
}

class LpiqTesterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values are looked up by measurement name. Code 7 is the failure code the tests inject,
        // and its text is what the error traces must show.
        sim.scalars["frequency"] = -2125.5;
        sim.scalars["P_av_no_gap_all_dBm"] = -18.75;
        sim.error_texts[7] = "tester not found";
    }

    // Loads the library and connects.
    void connect()
    {
        ASSERT_TRUE(tester->load_iqmeasure());
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_lan;
        cfg.address = "127.0.0.1";
        ASSERT_TRUE(tester->open(cfg));
        // Drops the calls made while connecting, so a test can compare the whole log with just the
        // calls it caused itself.
        sim.clear_log();
    }

    // Matching the name together with its opening bracket keeps entries with a common beginning
    // apart: LP_Init does not count LP_InitTester.
    std::size_t calls_of(const std::string& entry) const
    {
        const auto log = sim.log();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& call) {
            return call.rfind(entry + "(", 0) == 0;
        }));
    }

    zv_test::scratch_settings_store store;
    zv_test::sleep_recorder sleeps;
    iqtester_sim sim;
    // Declared last and so destroyed first: its destructor still makes library calls, and the
    // simulator has to be alive to take them.
    handle<LPIQtester> tester = make_lpiq_tester();
};

TEST_F(LpiqTesterTest, ConstructionDefaults)
{
    EXPECT_EQ(tester->type_id(), 2501);
    EXPECT_EQ(tester->model_name(), "IQFLEX");
    EXPECT_EQ(tester->external_attenuation(), 0.0);
    EXPECT_EQ(tester->first_rf_port(), 2);
    EXPECT_EQ(tester->second_rf_port(), 2);
    EXPECT_FALSE(tester->iqmeasure_loaded());
    // Construction alone must not touch the library; loading is a separate step.
    EXPECT_TRUE(sim.loaded_paths.empty());
}

TEST_F(LpiqTesterTest, LoadsByAbsolutePathWithoutChangingDirectory)
{
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_TRUE(tester->load_iqmeasure());
    ASSERT_TRUE(tester->load_iqmeasure());   // already loaded: no second open
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    ASSERT_EQ(sim.loaded_paths.size(), 1u);
    EXPECT_EQ(sim.loaded_paths[0], platform::iq_dll_folder() + "/libIQmeasure.so");
    // A leading slash makes the path absolute, which is why the load needs no change of working
    // directory.
    EXPECT_EQ(sim.loaded_paths[0].front(), '/');
    EXPECT_NE(sim.loaded_paths[0].find("/IQ_DLL/"), std::string::npos);
}

TEST_F(LpiqTesterTest, AMissingEntryUnloadsAndALaterLoadTriesAgain)
{
    // Hides a single entry, so the library itself opens but cannot be bound completely.
    sim.left_out = {"LP_TxDone"};
    zv_test::trace_capture trace;
    EXPECT_FALSE(tester->load_iqmeasure());
    EXPECT_TRUE(trace.contains("[ERROR] IQmeasure has no LP_TxDone"));
    EXPECT_FALSE(tester->iqmeasure_loaded());
    // The library was opened, as loaded_paths records, so a count of 0 means that the failed load
    // released it again.
    EXPECT_EQ(sim.open_modules, 0);
    EXPECT_FALSE(tester->load_iqmeasure());
    // The failure is not remembered: the second attempt opens the library afresh, and releases it
    // afresh as well.
    EXPECT_EQ(sim.loaded_paths.size(), 2u);
    EXPECT_EQ(sim.open_modules, 0);

    // Nothing runs on a half-bound library.
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_lan;
    cfg.address = "127.0.0.1";
    EXPECT_FALSE(tester->open(cfg));
    EXPECT_TRUE(sim.log().empty());

    sim.left_out.clear();
    EXPECT_TRUE(tester->load_iqmeasure());
    EXPECT_EQ(sim.open_modules, 1);

    sim.refuse_load = true;
    // A new tester is needed because the first is loaded by now and would report success without
    // opening the library again.
    auto other = make_lpiq_tester();
    trace.clear();
    EXPECT_FALSE(other->load_iqmeasure());
    EXPECT_TRUE(trace.contains("[ERROR]Load Library IQmeasure.dll Fail"));
}

TEST_F(LpiqTesterTest, OpenChecksTheRecordBeforeTheLibrary)
{
    ASSERT_TRUE(tester->load_iqmeasure());
    // The address is valid here and only the kind is wrong; the next record has the right kind but
    // no address. Each check is thus tested alone.
    instrument_cfg_type gpib;
    gpib.kind = instrument_cfg_type::kind_gpib;
    gpib.address = "127.0.0.1";
    EXPECT_FALSE(tester->open(gpib));
    instrument_cfg_type empty;
    empty.kind = instrument_cfg_type::kind_lan;
    EXPECT_FALSE(tester->open(empty));
    // The library is loaded, so the empty log shows that the record itself was refused before any
    // call.
    EXPECT_TRUE(sim.log().empty());
    EXPECT_FALSE(tester->is_open());
}

TEST_F(LpiqTesterTest, InitTriesTheTesterTypes)
{
    ASSERT_TRUE(tester->load_iqmeasure());
    // In each row failing names the entry that returns code, log is the full expected call
    // sequence, and type is the tester type left initialised, with -1 for none.
    const struct {
        const char* name;
        const char* failing;
        int code;
        bool ok;
        std::vector<std::string> log;
        int type;
    } cases[] = {
        {"first type connects", nullptr, 0, true,
         {"LP_Init(0,0)", "LP_InitTester(127.0.0.1,0)", "LP_ConOpen()", "LP_GetVersion(2048)"}, 0},
        {"LP_Init fails: no second type", "LP_Init", 7, false, {"LP_Init(0,0)"}, -1},
        {"LP_InitTester fails: IQxel next", "LP_InitTester", 7, true,
         {"LP_Init(0,0)", "LP_InitTester(127.0.0.1,0)", "LP_Init(1,0)", "LP_InitTester(127.0.0.1,0)", "LP_ConOpen()",
          "LP_GetVersion(2048)"},
         1},
        {"LP_ConOpen fails: IQxel next", "LP_ConOpen", 7, true,
         {"LP_Init(0,0)", "LP_InitTester(127.0.0.1,0)", "LP_ConOpen()", "LP_Init(1,0)",
          "LP_InitTester(127.0.0.1,0)", "LP_ConOpen()", "LP_GetVersion(2048)"},
         1},
    };
    for (const auto& c : cases) {
        sim.clear_log();
        // The simulator is shared by all rows, so the type and the result codes of the previous
        // row must be cleared first.
        sim.initialised_type = -1;
        sim.results.clear();
        if (c.failing != nullptr) {
            // The one code serves one call: in the third row the first LP_InitTester gets 7, and
            // the second, after LP_Init(1,0), succeeds.
            sim.results[c.failing] = {c.code};
        }
        zv_test::trace_capture trace;
        EXPECT_EQ(tester->init("127.0.0.1"), c.ok) << c.name;
        EXPECT_EQ(sim.log(), c.log) << c.name;
        if (c.ok) {
            EXPECT_EQ(sim.initialised_type, c.type) << c.name;
            EXPECT_TRUE(trace.contains("IQmeasure 3.1.2")) << c.name;
            EXPECT_TRUE(trace.contains("IQ tester FW 1.5.0")) << c.name;
        } else {
            EXPECT_TRUE(trace.contains("[ERROR:IQTESTER] Init MATLAB ENV : tester not found")) << c.name;
        }
    }
    // With a version result of 0 the tester returns an empty version text.
    sim.version_result = 0;
    EXPECT_TRUE(tester->get_version().empty());
}

TEST_F(LpiqTesterTest, ChannelBoundsBeforeAnyLibraryCall)
{
    connect();
    // Shows up as the fourth argument, 1.5, in every LP_SetVsa call expected below.
    tester->set_external_attenuation(1.5);
    const struct {
        float mhz;
        bool ok;
        const char* frequency_vsa;
        // The frequency measurement tunes 10 kHz above the channel, so 2402 MHz gives 2402010000
        // Hz, while the power measurement tunes to the channel itself.
        const char* power_vsa;
    } cases[] = {
        {2401.0f, false, nullptr, nullptr},
        {2402.0f, true, "LP_SetVsa(2402010000,-15,2,1.5,-3,1e-05,0)", "LP_SetVsa(2402000000,-15,2,1.5,-3,1e-05,0)"},
        {2480.0f, true, "LP_SetVsa(2480010000,-15,2,1.5,-3,1e-05,0)", "LP_SetVsa(2480000000,-15,2,1.5,-3,1e-05,0)"},
        {2481.0f, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        sim.clear_log();
        // Preset to a value no row expects, so the 0 on a refused channel must have been written
        // by the call.
        float offset = -1.0f;
        EXPECT_EQ(tester->GetFrequency({{_RfIn_Freq, c.mhz}}, offset), c.ok) << c.mhz;
        float power = -1.0f;
        EXPECT_EQ(tester->GetPower({{_RfIn_Freq, c.mhz}}, power), c.ok) << c.mhz;
        if (!c.ok) {
            // Neither measurement may reach the library for a channel outside 2402 to 2480 MHz.
            EXPECT_TRUE(sim.log().empty()) << c.mhz;
            EXPECT_EQ(offset, 0.0f);
            EXPECT_EQ(power, 0.0f);
            continue;
        }
        // The analyser stands 10,000 Hz above the channel, so its reading of -2125.5 Hz means
        // 7874.5 Hz relative to the channel.
        EXPECT_FLOAT_EQ(offset, -2125.5f + 10000.0f) << c.mhz;
        EXPECT_FLOAT_EQ(power, -18.75f) << c.mhz;
        EXPECT_EQ(sim.log(), (std::vector<std::string>{
                                 c.frequency_vsa, "LP_Agc(0,1)", "LP_VsaDataCapture(0.001,1,80000000,0,0)",
                                 "LP_AnalyzeCW()", "LP_GetScalarMeasurement(frequency,0)", c.power_vsa, "LP_Agc(0,1)",
                                 "LP_VsaDataCapture(0.001,1,80000000,0,0)", "LP_AnalyzePower(3.2e-06,1)",
                                 "LP_GetScalarMeasurement(P_av_no_gap_all_dBm,0)"}))
            << c.mhz;
    }
    // A direct analyser set-up keeps its own check.
    sim.clear_log();
    // This is the very frequency that GetFrequency uses for 2480 MHz, but a direct call is held to
    // the channel limit and refuses it.
    EXPECT_FALSE(tester->set_vsa(2, 2480010000.0, -15.0, 0.0));
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(LpiqTesterTest, AMissingValueIsAFailure)
{
    connect();
    sim.scalars.clear();
    float value = -1.0f;
    EXPECT_FALSE(tester->GetFrequency({{_RfIn_Freq, 2441.0f}}, value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(tester->GetPower({{_RfIn_Freq, 2441.0f}}, value));
    EXPECT_EQ(value, 0.0f);
    // The parameters name no _RfIn_Freq, so there is no channel to measure and the call fails.
    EXPECT_FALSE(tester->GetPower({{_RfIn_Cw_Gate, 1.0f}}, value));

    // The reading is put back so that the failing analysis is the only possible cause of the next
    // failure.
    sim.scalars["frequency"] = 12.0;
    sim.results["LP_AnalyzeCW"] = {7};
    zv_test::trace_capture trace;
    EXPECT_FALSE(tester->GetFrequency({{_RfIn_Freq, 2441.0f}}, value));
    EXPECT_TRUE(trace.contains("[ERROR:IQTESTER] Analyze CW Freq Fail : tester not found"));
}

// With carriers on air the analyser reads the power at its own frequency:
// nothing there is the no-signal level, two carriers add and collide.
TEST_F(LpiqTesterTest, PowerOnAirAtTheAnalysersFrequency)
{
    connect();
    // Once set, this function decides the power by analyser frequency, and the preset -18.75 dBm
    // no longer counts.
    sim.cw_input = [](long long hz) {
        using carriers = std::vector<zvsim::rfinst::cw_carrier>;
        // Two carriers of -10 dBm are 0.1 mW each; together 0.2 mW, or about -6.99 dBm. Powers add
        // in milliwatts, not in dBm.
        if (hz == 2441000000LL)
            return carriers{{-10.0, 0.0}, {-10.0, 0.0}};
        if (hz == 2402000000LL)
            return carriers{{-12.5, 0.0}};
        return carriers{};
    };
    const struct {
        float mhz;
        float dbm;
        int collisions;
    } rows[] = {{2402.0f, -12.5f, 0}, {2480.0f, -99.0f, 0}, {2441.0f, -6.99f, 1}};
    for (const auto& row : rows) {
        float value = 0.0f;
        ASSERT_TRUE(tester->GetPower({{_RfIn_Freq, row.mhz}}, value)) << row.mhz;
        EXPECT_NEAR(value, row.dbm, 0.01) << row.mhz;
        EXPECT_EQ(sim.collisions, row.collisions) << row.mhz;
    }
}

TEST_F(LpiqTesterTest, AnalyserAndGeneratorArguments)
{
    connect();
    EXPECT_TRUE(tester->set_vsa(3, 2441e6, -10.0, 2.25));
    // The capture time is given in milliseconds and reaches the library in seconds, so 2.5 becomes
    // 0.0025; the gain control runs before the capture.
    EXPECT_TRUE(tester->capture(2.5));
    EXPECT_TRUE(tester->set_vsg(2, 2402e6, -40.5, L"bt_dh1.mod"));
    // 2401 MHz is below the lowest channel, and the log compared next holds no generator call for
    // it.
    EXPECT_FALSE(tester->set_vsg(2, 2401e6, -40.5, L"bt_dh1.mod"));
    EXPECT_EQ(sim.log(), (std::vector<std::string>{
                             "LP_SetVsa(2441000000,-10,3,2.25,-3,1e-05,0)", "LP_Agc(0,1)",
                             "LP_VsaDataCapture(0.0025,1,80000000,0,0)", "LP_SetVsg(2402000000,-40.5,2,1,0)",
                             "LP_SetVsgModulation(bt_dh1.mod,0)", "LP_SetFrameCnt(1)"}));
    EXPECT_EQ(sim.vsa.level_dbm, -7.5);   // the level the AGC chose
    EXPECT_EQ(sim.vsg.modulation, "bt_dh1.mod");

    sim.results["LP_SetVsgModulation"] = {7};
    zv_test::trace_capture trace;
    EXPECT_FALSE(tester->set_vsg(2, 2480e6, -40.0, L"missing.mod"));
    EXPECT_TRUE(trace.contains("[ERROR:IQTESTER] Set VSG Modulation file : missing.mod"));
}

TEST_F(LpiqTesterTest, SendPacketsIsBoundedOnVirtualTime)
{
    connect();
    // Three polls report unfinished and the fourth reports done, which gives 4 calls with a 10 ms
    // pause between each two.
    sim.tx_done_polls = 3;
    EXPECT_TRUE(tester->send_packets(100));
    EXPECT_EQ(calls_of("LP_TxDone"), 4u);
    EXPECT_EQ(sleeps.pauses(), (std::vector<std::uint32_t>{10, 10, 10}));

    const platform::tick_source previous = platform::set_tick_source(&stepping_tick);
    ASSERT_EQ(platform::settings_write_string("Instruments", "iq_tx_done_timeout_ms", "500"), 0);
    // A value of -1 means that sending never finishes, so only the timeout can end the wait.
    sim.tx_done_polls = -1;
    sim.clear_log();
    zv_test::trace_capture trace;
    EXPECT_FALSE(tester->send_packets(10));   // 500 ms and 10 ms a packet
    const std::size_t polls = calls_of("LP_TxDone");
    platform::set_tick_source(previous);
    EXPECT_TRUE(trace.contains("[ERROR:IQTESTER] packet sending timeout"));
    // The bound is 500 + 10 * 10 = 600 ms, and at 10 ms a tick read that is about 60 polls. The
    // margin of 2 allows for reads outside the polling.
    EXPECT_GE(polls, 58u);
    EXPECT_LE(polls, 62u);

    // The setting is read as the wait starts; without it the bound is 10 s.
    ASSERT_EQ(platform::settings_write_string("Instruments", "iq_tx_done_timeout_ms", "x"), 0);
    platform::set_tick_source(&stepping_tick);
    sim.clear_log();
    EXPECT_FALSE(tester->send_packets(0));
    const std::size_t default_polls = calls_of("LP_TxDone");
    platform::set_tick_source(previous);
    // No packets add nothing to the 10,000 ms default, so at 10 ms a read about 1,000 polls fit.
    EXPECT_GE(default_polls, 998u);
    EXPECT_LE(default_polls, 1002u);

    sim.results["LP_SetFrameCnt"] = {7};
    sim.clear_log();
    EXPECT_FALSE(tester->send_packets(5));
    // If the frame count is refused nothing is being sent, so the call must fail at once without
    // polling.
    EXPECT_EQ(calls_of("LP_TxDone"), 0u);
}

TEST_F(LpiqTesterTest, CloseAndDestructorEndTheSession)
{
    connect();
    EXPECT_TRUE(tester->is_open());
    sim.results["LP_ConClose"] = {7};
    // A failing LP_ConClose does not keep the session open: close() still returns true and the
    // tester counts as closed.
    EXPECT_TRUE(tester->close());
    EXPECT_FALSE(tester->is_open());
    sim.clear_log();
    tester.reset();
    // The log was emptied just before, so both calls come from the destructor, which disconnects
    // and terminates even after an earlier close() and then releases the library.
    EXPECT_EQ(sim.log(), (std::vector<std::string>{"LP_ConClose()", "LP_Term()"}));
    EXPECT_EQ(sim.open_modules, 0);
}

}  // namespace
}  // namespace zvbttool::zvbtdev
