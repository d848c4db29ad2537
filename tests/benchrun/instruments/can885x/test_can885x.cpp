/*
 * Runs the driver against the simulated instrument and judges it by return values, the last error
 * text, the command log, the recorded pauses and the trace. A test programs the instrument's
 * replies or refusals first, calls one driver method, then compares the log with the exact traffic
 * expected. The log accumulates until it is cleared, so tests that count commands clear it before
 * each case. The cases cover opening and identification, CW readings, mode switching, error
 * polling, and recovery after a power cycle or a change of unit.
 */
#include <gtest/gtest.h>

#include "can885x_fixture.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_can885x {

using zv_test::Can885xTest;
using zvsim::rfinst::fault_kind;

TEST_F(Can885xTest, OpenResetsPausesClearsAndIdentifies)
{
    driver->close();
    bench.core.clear_log();
    bench.sleeps.clear();
    open_driver();
    EXPECT_EQ(driver->identity().model_code, 11);
    EXPECT_EQ(driver->identity().serial, "6201234567");
    driver->close();
    bench.core.clear_log();
    bench.sleeps.clear();

    // Built by hand instead of through open_driver, which would clear the log and the pauses that
    // the next checks read.
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_gpib;
    cfg.gpib_primary = 1;
    ASSERT_TRUE(driver->open(cfg));
    // Both written commands are followed by a status query, while the identification query is not.
    EXPECT_EQ(bench.core.log(), (std::vector<std::string>{"*RST", "*ESR?", "*CLS", "*ESR?", "*IDN?"}));
    EXPECT_EQ(bench.sleeps.pauses(), (std::vector<std::uint32_t>{300, 5000}));
    EXPECT_EQ(driver->type_id(), 2002);
    EXPECT_EQ(driver->model_name(), "MT8852B");
    EXPECT_TRUE(driver->is_open());
    driver->close();
    EXPECT_FALSE(driver->is_open());
    // Closing resets what was learned from the instrument: the serial is empty and the mode is
    // back to 999, the value for an unknown mode.
    EXPECT_EQ(driver->identity().serial, "");
    EXPECT_EQ(driver->cached_mode(), 999);
}

TEST_F(Can885xTest, OpenRefusesOtherKindsAndReportsAFailedReset)
{
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_lan;
    EXPECT_FALSE(driver->open(cfg));

    driver->close();
    bench.program([](auto& m) { m.refused = {"*RST"}; });
    cfg.kind = instrument_cfg_type::kind_gpib;
    cfg.gpib_primary = 1;
    EXPECT_FALSE(driver->open(cfg));
    // The error text names the step that failed, and the driver is left closed.
    EXPECT_EQ(driver->last_error_text(), "reset instrument");
    EXPECT_FALSE(driver->is_open());

    // An unlisted address: no listener, no text.
    cfg.gpib_primary = 9;
    EXPECT_FALSE(driver->open(cfg));
}

TEST_F(Can885xTest, OpenKeepsADefaultIdentityForAnotherInstrument)
{
    driver->close();
    bench.program([](auto& m) { m.model = "N4010A"; });
    instrument_cfg_type cfg;
    cfg.kind = instrument_cfg_type::kind_gpib;
    cfg.gpib_primary = 1;
    // Opening succeeds although the reply names a model the driver does not identify; callers have
    // to look at model_code, which stays 0.
    EXPECT_TRUE(driver->open(cfg));
    EXPECT_EQ(driver->identity().model_code, 0);
    EXPECT_EQ(driver->identity().version, 0u);
}

TEST_F(Can885xTest, IdentificationTable)
{
    // The version packs major, minor and build as 8, 8 and 16 bits: 4.16 gives 0x04100000, since
    // 16 is 0x10. In C4.16.902c the leading letter becomes the top hex digit C and 902 becomes
    // 0x0386. MT8851X is accepted with code 0, but N4010A is refused. A comma in the firmware adds
    // a field to the reply, which is refused as well.
    const struct {
        const char* model;
        const char* firmware;
        bool ok;
        unsigned version;
        int code;
    } cases[] = {
        {"MT8852B", "4.16", true, 0x04100000, 11},
        {"MT8852B", "C4.16.902c", true, 0xC4100386, 11},
        {"MT8852A", "3.2.1", true, 0x03020001, 10},
        {"MT8850A", "4.14", true, 0x040E0000, 1},
        {"MT8851X", "4.14", true, 0x040E0000, 0},
        {"MT8852B", "4.16,extra", false, 0, 0},
        {"MT8852B", "4", false, 0, 0},
        {"MT8852B", "4.x6", false, 0, 0},
        {"N4010A", "4.16", false, 0, 0},
    };
    for (const auto& c : cases) {
        bench.program([&](auto& m) {
            m.model = c.model;
            m.firmware = c.firmware;
        });
        // Fresh for each row, so the zeros of a refused row cannot be left over from the row
        // before.
        instrument_identity identity;
        EXPECT_EQ(driver->GetIdentification(identity), c.ok) << c.firmware;
        EXPECT_EQ(identity.version, c.version) << c.firmware;
        EXPECT_EQ(identity.model_code, c.code) << c.model;
        if (c.ok) {
            EXPECT_EQ(identity.maker, "ANRITSU");
            EXPECT_EQ(identity.firmware, c.firmware);
        }
    }
}

TEST_F(Can885xTest, CwFrequencyOffsetReadings)
{
    // Reading stops when two readings share the same whole kHz, and the later one is returned:
    // 1200 and 1900 are both 1 kHz, so 1900. The second row is spaced 2 kHz apart, so ten queries
    // pass without a match and the result is 999999. In the third row the empty and non-numeric
    // replies each use up a query but are not compared.
    const struct {
        std::deque<std::string> readings;
        int offset;
        std::size_t queries;
    } cases[] = {
        {{"1200", "1900"}, 1900, 2},
        {{"1000", "3000", "5000", "7000", "9000", "11000", "13000", "15000", "17000", "19000"}, 999999, 10},
        {{"", "abc", "-2500.7", "-2100"}, -2100, 4},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        bench.program([&](auto& m) { m.freq_offsets = c.readings; });
        int offset = 0;
        // The call returns true even when the offset is the no-reading value, so the caller must
        // check the value itself.
        EXPECT_TRUE(driver->read_cw_freq_offset(offset));
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(count("CWRESULT FREQOFF"), c.queries);
    }
}

TEST_F(Can885xTest, CwPowerReadingsIncludeTheCableLoss)
{
    // Added to the reading, not subtracted: -10.2 + 1.5 gives -8.7 dBm from the second of the two
    // agreeing readings.
    driver->cw_power_offset = 1.5;
    bench.program([](auto& m) { m.powers = {"-10.05", "-10.2"}; });
    float power = 0.0f;
    EXPECT_TRUE(driver->read_cw_power(power));
    EXPECT_FLOAT_EQ(power, static_cast<float>(-10.2 + 1.5));

    bench.program([](auto& m) { m.powers = {"-10", "-11", "-12", "-13", "-14", "-15", "-16", "-17", "-18", "-19"}; });
    EXPECT_TRUE(driver->read_cw_power(power));
    // Ten readings 1 dB apart never agree; the fallback is -100 exactly, without the 1.5 of cable
    // loss showing in it.
    EXPECT_FLOAT_EQ(power, -100.0f);
}

// Replies far beyond any offset or power the instrument measures (a reading
// of 4.4e116 Hz, beyond the whole kHz or tenths of dB a long long holds):
// such a reading agrees with none other than itself, and an offset beyond
// the whole Hz an int holds is the no-reading 999999, as when no two
// readings agree.
TEST_F(Can885xTest, CwReadingsFarOutOfRangeAgreeWithNoOtherAndGiveNoOffset)
{
    driver->cw_power_offset = 1.5;
    // The two readings near 3e9 agree at 3000000 kHz, so polling ends after two queries, yet the
    // value exceeds the int limit of 2147483647 and becomes 999999. In the first and last rows the
    // two huge values match nothing, so the third and fourth readings decide.
    const struct {
        const char* name;
        bool frequency;
        std::deque<std::string> readings;
        double result;
        std::size_t queries;
    } rows[] = {
        {"offsets beyond a long long of kHz, then two that agree", true, {"4.4e116", "9.9e300", "1200", "1900"}, 1900,
         4},
        {"an offset of -4.4e116 twice", true, {"-4.4e116", "-4.4e116"}, 999999, 2},
        {"an offset of 3e9 Hz twice", true, {"3000000000", "3000000400"}, 999999, 2},
        {"powers beyond a long long of tenths of dB, then two that agree", false,
         {"4.4e116", "-9.9e300", "-10.05", "-10.2"}, -10.2 + 1.5, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bench.core.clear_log();
        if (row.frequency) {
            bench.program([&](auto& m) { m.freq_offsets = row.readings; });
            int offset = 0;
            EXPECT_TRUE(driver->read_cw_freq_offset(offset));
            EXPECT_EQ(offset, static_cast<int>(row.result));
            EXPECT_EQ(count("CWRESULT FREQOFF"), row.queries);
            continue;
        }
        bench.program([&](auto& m) { m.powers = row.readings; });
        float power = 0.0f;
        EXPECT_TRUE(driver->read_cw_power(power));
        EXPECT_FLOAT_EQ(power, static_cast<float>(row.result));
        EXPECT_EQ(count("CWRESULT POWER"), row.queries);
    }
}

TEST_F(Can885xTest, GetFrequencySwitchesModeAndMeasurement)
{
    bench.program([](auto& m) { m.freq_offsets = {"1200", "1900"}; });
    float offset = 0.0f;
    // The frequency is given in MHz and the gate in ms; the command carries them as 2441e6 and
    // 3e-3. Mode comes first, then the measurement settings, then the readings.
    ASSERT_TRUE(driver->GetFrequency({{_RfIn_Freq, 2441.0f}, {_RfIn_Cw_Gate, 3.0f}}, offset));
    EXPECT_FLOAT_EQ(offset, 1900.0f);
    EXPECT_EQ(commands(), (std::vector<std::string>{"OPMD?", "OPMD CWMEAS; *OPC", "CWMEAS?",
                                                     "CWMEAS FREQ,2441e6,3e-3", "CWRESULT FREQOFF",
                                                     "CWRESULT FREQOFF"}));
    // Everything in place: no set-up commands.
    bench.core.clear_log();
    // The power call shares mode and settings with the frequency call, so it queries both and
    // changes neither.
    ASSERT_TRUE(driver->GetPower({{_RfIn_Freq, 2441.0f}, {_RfIn_Cw_Gate, 3.0f}}, offset));
    EXPECT_EQ(commands(), (std::vector<std::string>{"OPMD?", "CWMEAS?", "CWRESULT POWER", "CWRESULT POWER"}));
}

TEST_F(Can885xTest, CwParametersMissingOrOutOfRange)
{
    float value = 0.0f;
    EXPECT_FALSE(driver->GetFrequency({{_RfIn_Freq, 2441.0f}}, value));
    EXPECT_EQ(driver->last_error_text(), "GetFrequency Loss _RfIn_Cw_Gate Parameter !!");
    EXPECT_FALSE(driver->GetFrequency({{_RfIn_Cw_Gate, 3.0f}}, value));
    EXPECT_EQ(driver->last_error_text(), "GetFrequency Loss _RfIn_Freq Parameter !!");
    // With both parameters absent, the frequency is the one reported.
    EXPECT_FALSE(driver->GetPower({}, value));
    EXPECT_EQ(driver->last_error_text(), "GetPower Loss _RfIn_Freq Parameter !!");
    EXPECT_EQ(bench.core.command_count(), 0u);

    // The gate width is the first argument and the frequency in MHz the second. Both are checked
    // before anything is sent, so the command count stays at 0.
    EXPECT_FALSE(driver->set_cw_measure(3, 2401));
    EXPECT_EQ(driver->last_error_text(), "Frequency Value Out off Range");
    EXPECT_FALSE(driver->set_cw_measure(11, 2480));
    EXPECT_EQ(driver->last_error_text(), "Gate Width Value Out off Range");
    EXPECT_EQ(bench.core.command_count(), 0u);
}

TEST_F(Can885xTest, CachedModeSendsNothingAndTwentyPollsWithoutCompletionFail)
{
    // This first call fills the cache that lets the second return without any traffic.
    ASSERT_TRUE(driver->set_operation_mode(Can885x::mode_cwmeas));
    bench.core.clear_log();
    EXPECT_TRUE(driver->set_operation_mode(Can885x::mode_cwmeas));
    EXPECT_EQ(bench.core.command_count(), 0u);
    EXPECT_FALSE(driver->set_operation_mode(4));

    // Without a completed *OPC the driver polls the status register 20 times and pauses 19 times,
    // between polls and not after the last. The cache keeps the old mode, because the new one was
    // never confirmed.
    bench.program([](auto& m) { m.refused = {"*OPC"}; });
    bench.sleeps.clear();
    EXPECT_FALSE(driver->set_operation_mode(Can885x::mode_siggen));
    EXPECT_EQ(count("*ESR?"), 20u);
    EXPECT_EQ(bench.sleeps.pauses(), std::vector<std::uint32_t>(19, 100));
    EXPECT_EQ(driver->cached_mode(), Can885x::mode_cwmeas);
}

TEST_F(Can885xTest, CheckOperationModeReadsTheInstrument)
{
    bool same = false;
    // The return value tells whether the mode could be read; the comparison itself comes back in
    // the second argument. The query also refreshes the cached mode.
    ASSERT_TRUE(driver->check_operation_mode(Can885x::mode_script, same));
    EXPECT_TRUE(same);
    bench.program([](auto& m) { m.mode = "SIGGEN"; });
    ASSERT_TRUE(driver->check_operation_mode(Can885x::mode_script, same));
    EXPECT_FALSE(same);
    EXPECT_EQ(driver->cached_mode(), Can885x::mode_siggen);
    bench.program([](auto& m) { m.mode = "CW"; });   // too short a reply
    EXPECT_FALSE(driver->check_operation_mode(Can885x::mode_script, same));
}

TEST(Can885xParse, OperationModeNames)
{
    // Names match in either case and after a leading word; any other text gives 999.
    const struct {
        const char* text;
        int mode;
    } cases[] = {{"SCRIPT", 0}, {"stest", 1}, {"MODE SIGGEN", 2}, {"CWMEAS", 3}, {"CW", 999}, {"", 999}};
    for (const auto& c : cases) {
        EXPECT_EQ(Can885x::parse_operation_mode(c.text), c.mode) << c.text;
    }
}

TEST_F(Can885xTest, CheckErrorsTable)
{
    // The rows show that bit 0x04 must be set in two readings in a row: in 4, 0, 4, 4 the zero
    // restarts the wait, so it ends at the fourth. The end flag is 1 if bit 0x01 is clear in the
    // last reading and 0 if it is set. An error in the event status is reported before *INS? is
    // read at all, hence 0 readings, and failures leave the end flag at -1.
    const struct {
        std::deque<std::uint8_t> ins;
        std::uint8_t esr;
        bool ok;
        int end_flag;
        std::size_t readings;
        const char* error;
    } cases[] = {
        {{5, 4}, 0, true, 1, 2, ""},
        {{4, 5}, 0, true, 0, 2, ""},
        {{4, 0, 4, 4}, 0, true, 1, 4, ""},
        {std::deque<std::uint8_t>(10, 0x40), 0, false, -1, 10, "[ERROR] Error count over : 10"},
        {{4, 4}, 0x10, false, -1, 0, "[ERROR][0x10] -200,Execution error"},
    };
    for (const auto& c : cases) {
        bench.core.clear_log();
        bench.program([&](auto& m) {
            m.ins_series = c.ins;
            m.esr = c.esr;
            m.error_list = "-200,Execution error";
        });
        int end_flag = -1;
        EXPECT_EQ(driver->check_errors(end_flag), c.ok) << c.readings;
        EXPECT_EQ(end_flag, c.end_flag) << c.readings;
        EXPECT_EQ(count("*INS?"), c.readings);
        if (!c.ok) {
            EXPECT_EQ(driver->last_error_text(), c.error);
        }
    }
}

TEST_F(Can885xTest, CheckErrorsGivesUpAtTheScriptDeadline)
{
    ASSERT_EQ(platform::settings_write_string("Instruments", "mt885x_script_timeout_s", "2"), 0);
    // A thousand zero readings never signal an end, so the deadline has to stop the loop.
    bench.program([](auto& m) { m.ins_series = std::deque<std::uint8_t>(1000, 0); });
    zv_test::trace_capture trace;
    zv_test::stepped_tick::step = 100;
    int end_flag = -1;
    EXPECT_FALSE(driver->check_errors(end_flag));
    // The step is static state shared beyond this test, so it is put back to 0 before the
    // remaining checks.
    zv_test::stepped_tick::step = 0;
    EXPECT_EQ(driver->last_error_text(), "[ERROR] script run timeout");
    EXPECT_TRUE(trace.contains("[ERROR] script run timeout"));
    EXPECT_LT(count("*INS?"), 20u);
}

TEST_F(Can885xTest, CheckAliveFindsAPowerCycle)
{
    EXPECT_TRUE(driver->check_alive());
    bench.program([](auto& m) { m.power_cycle(); });
    zv_test::trace_capture trace;
    // The two failures have different causes: the first check finds the event left by the power
    // cycle, the second gets as far as comparing serial numbers.
    EXPECT_FALSE(driver->check_alive());
    EXPECT_TRUE(trace.contains("[INFO] MT8852 is reopen!"));
    EXPECT_FALSE(driver->check_alive());   // the register is cleared; the serial differs
    EXPECT_TRUE(trace.contains("[ERROR] serialNumber_ is not match"));
}

TEST_F(Can885xTest, SelfTest)
{
    EXPECT_TRUE(driver->self_test_passed());
    // A reply beginning with engrelease counts as a pass, as does the simulator's default one.
    bench.program([](auto& m) { m.self_test = "engrelease 4.16"; });
    EXPECT_TRUE(driver->self_test_passed());
    bench.program([](auto& m) { m.self_test = "FAILED 3"; });
    EXPECT_FALSE(driver->self_test_passed());
}

TEST_F(Can885xTest, FixedOffsetUsesTheCurrentScript)
{
    // The loss is given as a positive number and sent with its sign reversed.
    EXPECT_TRUE(driver->set_fixed_offset(3, 1.5));
    EXPECT_TRUE(logged("FIXEDOFF 3,-1.5DB"));
}

TEST_F(Can885xTest, ReopenKeepsTheUnitAndRefusesAnother)
{
    EXPECT_TRUE(driver->reopen());
    EXPECT_TRUE(logged("*RST"));
    EXPECT_EQ(driver->identity().serial, "6201234567");

    // Reopening compares serial numbers, so another unit at the same address is refused.
    bench.program([](auto& m) { m.serial = "6209999999"; });
    EXPECT_FALSE(driver->reopen());

    // A driver that was never opened has no earlier connection to restore.
    Can885x never_opened;
    EXPECT_FALSE(never_opened.reopen());
}

}  // namespace
}  // namespace zvbttool::zvbtdev
