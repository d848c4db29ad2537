// The regulator trim loops on an audio-line DUT whose LDO 1.8 V and CLDO
// rails the site fixture turns into the board double's readings, noiseless:
// LDO 1.8 V reads 1.72 V at code 0 up to 1.86 V at code 7 (20 mV a code);
// the window is 1.77 V to 1.85 V, so codes 3 to 6 lie inside.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "benchrun/items/pmu/pmu_trim_rig.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"

namespace br = zvbttool::benchrun;
using zv_test::audio_line_key;

namespace test_trim_loops {

// These numbers select the board's voltage mode and also name the fixture channel whose rail is
// read, so both uses must agree.
constexpr int ldo18_channel = 2;
constexpr int cldo_channel = 6;

// start_ldo18 puts the regulator at a code and clears the records, trim runs the loop under test,
// and the checks then compare the error text, the number of GetVoltage calls, the codes written
// and the two report columns. Those counts hold only if nothing else measures or writes between
// start_ldo18 and the checks.
class TrimLoops : public zv_test::pmu_trim_test {
protected:
    void SetUp() override
    {
        zv_test::pmu_trim_test::SetUp();
        make(audio_line_key);
    }
    // The LDO 1.8 V at a code, its channel selected.
    void start_ldo18(int code)
    {
        // The code sits in the low three bits of the register's high byte, so code 5 is stored as
        // 0x0500.
        set_pmu(0x03, static_cast<std::uint16_t>(code << 8));
        // A failed ASSERT leaves this helper only; the calling test goes on, with the log and the
        // old writes not cleared.
        ASSERT_TRUE(board->SetVoltageMode(ldo18_channel));
        board->clear_log();
        (void)take(0xFC55);
    }
    static br::pmu_trim_config ldo18(const char* algorithm, int max_count = 20, int trim_up = 0)
    {
        // The fields are filled by position, with the upper limit before the lower one.
        return {"LDO18", 1, 1.85, 1.77, "118015:MLDO_VOLTA", "118025:MLDO_STEP", algorithm, max_count, 0.05, trim_up};
    }
    static br::pmu_trim_config cldo(int trim_up, double limit_max = 1.27, double limit_min = 1.18)
    {
        return {"CLDO1V2", 1, limit_max, limit_min, "137015:VOLT", "137025:STEP", "All_step", 15, 0.1, trim_up};
    }
    br::errline_type trim(const br::pmu_trim_config& config, const char* set = "ldo18_cal_set",
                          const char* init = "ldo18_cal_init")
    {
        // The item number 1180 comes back as the prefix of the error text, as in 1180-60.
        return group->trim_adjust(1180, config, set, init, {});
    }
    // The LDO 1.8 V codes written to PMU register 3 since the last call.
    std::vector<int> ldo18_writes()
    {
        std::vector<int> codes;
        // Taking the packets also empties the record, so a second call would return nothing. A
        // write carries the register number and then the value with its high byte first, which is
        // why the code is found in p[1].
        for (const auto& p : take(0xFC55))
            if (p.size() == 3 && p[0] == 0x03)
                codes.push_back(p[1] & 0x07);
        return codes;
    }
    // Replaces the LDO 1.8 V rail.
    void ldo18_rail(int polarity, std::optional<double> stuck = std::nullopt)
    {
        // The fixture's own rail has to go first, or the channel would have two.
        physics->clear_rails(ldo18_channel);
        // The line passes through 1.80 V at code 4. With polarity +1 code 3 gives 1.78 V; with -1
        // the slope turns round and code 5 gives 1.78 V.
        zvsim::fixture::rail r = zv_test::linear_rail(zvsim::fixture::audio_line::ldo18, 1.80, 4, 0.020, polarity);
        r.stuck = stuck;
        physics->add_rail(ldo18_channel, r);
    }
};

struct loop_row {
    const char* name;
    // Written in mixed case in the rows, because the loops are chosen by name whatever the case.
    const char* algorithm;
    int start;
    int polarity;                 // of the rail: +1 a higher code raises the output
    // Goes with the polarity: the row with a falling rail sets it to 1, the rows with a rising
    // rail to 0.
    int trim_up;
    // Counts the repeats after the first reading: with 3 the held binary row takes four readings,
    // and with 0 the close row takes one.
    int max_count;
    // At 1.70 V Close climbs from 5 to 7 and runs out of codes. At 1.90 V Binary starts at 1,
    // pulls its upper bound down to 1 and has nothing left between 0 and 1. At 1.85 V, exactly the
    // limit, the reading is not accepted and moves no bound, so the midpoint stays at (0 + 7) / 2
    // = 3 until the count runs out.
    std::optional<double> stuck;  // the rail's output whatever the code
    const char* code;             // errline_code_text, "" for a pass
    const char* message;
    std::size_t readings;
    // Codes in the order they were written, without the start code, which start_ldo18 has already
    // drained.
    std::vector<int> writes;
    const char* volts;            // the columns at the end
    const char* step;
};

TEST_F(TrimLoops, CloseAndBinaryOnTheLdo18Rail)
{
    // Close first walks into the window and then on towards the lower limit until a reading falls
    // outside, and steps back by one. From code 0 it reads 1.72, 1.74, 1.76, 1.78 and, back at
    // code 2, 1.76 V. It then writes 3 again without another reading, which makes five readings
    // and five writes. Binary stops at the first reading inside the window: from 0 it jumps to the
    // midpoint 3 and is done.
    const loop_row rows[] = {
        {"close from below", "Close", 0, 1, 0, 20, {}, "", "", 5, {1, 2, 3, 2, 3}, "1.7800", "3"},
        {"close from above", "Close", 7, 1, 0, 20, {}, "", "", 6, {6, 5, 4, 3, 2, 3}, "1.7800", "3"},
        {"close inside", "close", 5, 1, 0, 20, {}, "", "", 4, {4, 3, 2, 3}, "1.7800", "3"},
        {"close trimming up", "CLOSE", 7, -1, 1, 20, {}, "", "", 4, {6, 5, 6, 5}, "1.7800", "5"},
        {"close without iterations", "Close", 4, 1, 0, 0, {}, "1180-96", "[ERROR] LDO18_cal trim to max counter", 1,
         {3}, "1.8000", "4"},
        {"close leaving the range", "Close", 5, 1, 0, 20, 1.70, "1180-60",
         "[ERROR] step_close_to_lower_search out of range max:7, min:0, current:7", 3, {6, 7}, "1.7000", "7"},
        {"binary inside at once", "Binary", 4, 1, 0, 20, {}, "", "", 1, {}, "1.8000", "4"},
        {"binary from below", "binary", 0, 1, 0, 20, {}, "", "", 2, {3}, "1.7800", "3"},
        {"binary bounds adjacent", "Binary", 1, 1, 0, 20, 1.90, "1180-60",
         "[ERROR] binary_search out of range max:1, min:0, current:1", 1, {}, "1.9000", "1"},
        {"binary held at the limit", "Binary", 4, 1, 0, 3, 1.85, "1180-96", "[ERROR] LDO18_cal trim to max counter", 4,
         {3, 3, 3, 3}, "1.8500", "3"},
    };
    for (const loop_row& r : rows) {
        SCOPED_TRACE(r.name);
        // Replaced for each row, so that the polarity or stuck voltage of the row before does not
        // carry over.
        ldo18_rail(r.polarity, r.stuck);
        start_ldo18(r.start);
        const br::errline_type result = trim(ldo18(r.algorithm, r.max_count, r.trim_up));
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        EXPECT_EQ(calls("GetVoltage()"), r.readings);
        EXPECT_EQ(ldo18_writes(), r.writes);
        EXPECT_EQ(column("118015:MLDO_VOLTA"), r.volts);
        EXPECT_EQ(column("118025:MLDO_STEP"), r.step);
    }
}

TEST_F(TrimLoops, EveryStepIsReportedWithItsWindow)
{
    start_ldo18(2);
    EXPECT_FALSE(trim(ldo18("Close")).failed);
    const std::vector<std::string> texts = outputs();
    // An ASSERT, since front and back below need a list that is not empty.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "'[LDO18] TrimVol:1.7600V(1.8500V~1.7700V), step:2' ");
    // The last line repeats the step the loop ended on with its voltage.
    EXPECT_EQ(texts.back(), "'[LDO18] TrimVol:1.7800V(1.8500V~1.7700V), step:3' ");
}

TEST_F(TrimLoops, CloseOnACodeListRegulatorRefusesItsInputs)
{
    ASSERT_TRUE(board->SetVoltageMode(cldo_channel));
    board->clear_log();
    (void)take(0xFC0A);
    br::pmu_trim_config config = cldo(0);
    config.algorithm = "Close";
    // The init hook of this regulator gives a list of codes and a step_max of 0, so Close has no
    // range to step through. One reading is taken, then the loop ends with code 97 before any
    // write.
    const br::errline_type result = trim(config, "cldo1v2_cal_set", "cldo1v2_cal_init");
    EXPECT_EQ(br::errline_code_text(result), "1180-97");
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(calls("GetVoltage()"), 1u);
    EXPECT_TRUE(take(0xFC0A).empty());
}

TEST_F(TrimLoops, AllStepWalksTheMeasuredVoltages)
{
    // Codes 7, 6, 0, 5, 4 read 1.30, 1.15, 1.20, 1.25, 1.20 V (0 and 4 set the same bits).
    struct row {
        const char* name;
        int trim_up;
        double limit_max;
        const char* code;
        const char* message;
        const char* volts;
        const char* step;
        // After a success this is the chosen code. In the failing row it is 4, the last code
        // walked, although the columns show code 7.
        int left_code;   // the CLDO bits the DUT keeps
    } rows[] = {
        {"trim up: highest in window", 1, 1.27, "", "", "1.2500", "5", 5},
        {"trim down: lowest, the later of two equal", 0, 1.27, "", "", "1.2000", "4", 4},
        {"none in window", 0, 1.29, "1180-60", "[ERROR] CLDO1V2_cal_set over of range", "1.3000", "7", 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(board->SetVoltageMode(cldo_channel));
        board->clear_log();
        // 1.28 to 1.29 V lies between the readings of 1.25 and 1.30 V, so no code fits. The exact
        // comparison works because the row holds the same literal.
        const double limit_min = r.limit_max == 1.29 ? 1.28 : 1.18;
        const br::errline_type result = trim(cldo(r.trim_up, r.limit_max, limit_min), "cldo1v2_cal_set",
                                             "cldo1v2_cal_init");
        EXPECT_EQ(br::errline_code_text(result), r.code);
        EXPECT_EQ(result.message, r.message);
        // The whole list is measured whether or not an earlier code already fits.
        EXPECT_EQ(calls("GetVoltage()"), 5u);
        EXPECT_EQ(column("137015:VOLT"), r.volts);
        EXPECT_EQ(column("137025:STEP"), r.step);
        with_chip([&](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.xmem[0xA4BC] & 0x07, r.left_code); });
    }
}

TEST_F(TrimLoops, AllStepWithoutACodeListMeasuresNothing)
{
    start_ldo18(4);
    // The LDO 1.8 V init hook returns an empty code list, so All_step has nothing to walk and ends
    // as if no code had fitted.
    const br::errline_type result = trim(ldo18("All_step"));
    EXPECT_EQ(br::errline_code_text(result), "1180-60");
    EXPECT_EQ(result.message, "[ERROR] LDO18_cal_set over of range");
    EXPECT_EQ(calls("GetVoltage()"), 0u);
}

TEST_F(TrimLoops, ARefusedReadingFailsAndTheColumnsKeepTheLastOne)
{
    start_ldo18(0);
    // Two readings succeed, 1.72 V at code 0 and 1.74 V at code 1, and the third is refused. The
    // columns therefore stay at code 1.
    physics->refuse_reading(2);
    const br::errline_type result = trim(ldo18("Close"));
    EXPECT_EQ(br::errline_code_text(result), "1180-04");
    EXPECT_EQ(result.message, "[ERROR] GU meas voltage");
    EXPECT_EQ(calls("GetVoltage()"), 3u);
    EXPECT_EQ(column("118015:MLDO_VOLTA"), "1.7400");
    EXPECT_EQ(column("118025:MLDO_STEP"), "1");
}

TEST_F(TrimLoops, AlgorithmNamesAndMalformedLimits)
{
    struct row {
        const char* algorithm;
        double limit_max;
        const char* code;
        const char* message;
        // The init hook sends 0xFC56, so its presence shows that the loop got past the checks of
        // name and limits.
        bool reaches_dut;
    } rows[] = {
        {"bInArY", 1.85, "", "", true},
        {"All_Step", 1.85, "1180-60", "[ERROR] LDO18_cal_set over of range", true},
        {"", 1.85, "1180-98", "[ERROR] trim adjust algorithm fail", false},
        {"close_to_lower_search", 1.85, "1180-98", "[ERROR] trim adjust algorithm fail", false},
        {"Close", std::numeric_limits<double>::quiet_NaN(), "1180-98", "", false},
        // An infinite limit leaves a one-sided window: the walk down still ends at 1.77 V.
        {"Close", std::numeric_limits<double>::infinity(), "", "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.algorithm);
        start_ldo18(4);
        br::pmu_trim_config config = ldo18(r.algorithm);
        config.limit_max = r.limit_max;
        const br::errline_type result = trim(config);
        EXPECT_EQ(br::errline_code_text(result), r.code);
        // Taking the packets also clears them for the next row, which start_ldo18 does not do for
        // this opcode.
        EXPECT_EQ(result.message, r.message);
        // Neither a bad name nor a bad limit reaches the DUT.
        EXPECT_EQ(take(0xFC56).empty(), !r.reaches_dut);
    }
}

TEST_F(TrimLoops, DispatchByNameInAnyCase)
{
    zv_test::trace_capture traces;
    struct row {
        const char* init;
        // False covers two cases with different traces: an init name this DUT has no hook for, and
        // a name that is no init name at all.
        bool answers;   // the audio line has the hook
        const char* trace;
    } rows[] = {
        {"BUCK_CAL_INIT", true, ""},
        {"Ldo18_Cal_Init", true, ""},
        {"cldo1v2_CAL_init", true, ""},
        {"LDO31_cal_init", true, ""},
        {"Codec_Ldo_Cal_Init", true, ""},
        {"RFLDO1V2_CAL_INIT", true, ""},
        {"paldo1v5_cal_init", false, "[ERROR] pmu_cal_init of paldo1v5_cal_init fail"},
        {"ulpco1v2_cal_init", false, "[ERROR] pmu_cal_init of ulpco1v2_cal_init fail"},
        {"rfldo_cal_set", false, "[ERROR] setting pmu_cal_init fail"},
    };
    // Code 5 in register 3 is what the LDO 1.8 V init hook must report as the current step further
    // down.
    set_pmu(0x03, 0x0500);
    for (const row& r : rows) {
        SCOPED_TRACE(r.init);
        traces.clear();
        // Starts at -1 so that the 0 expected after a refusal shows that the call itself cleared
        // it.
        int step_max = -1;
        int step_min = -1;
        int step = -1;
        std::vector<int> codes{99};
        EXPECT_EQ(br::pmu_cal_init(*dut, r.init, 1, step_max, step_min, step, codes), r.answers);
        if (*r.trace != '\0') {
            EXPECT_TRUE(traces.contains(r.trace));
        }
        if (!r.answers) {
            EXPECT_EQ(step_max, 0);
        }
    }
    int step_max = 0;
    int step_min = 0;
    int step = 0;
    std::vector<int> codes;
    ASSERT_TRUE(br::pmu_cal_init(*dut, "LDO18_CAL_INIT", 1, step_max, step_min, step, codes));
    EXPECT_EQ(step_max, 7);
    EXPECT_EQ(step, 5);
    // The two regulators report their codes in different ways: LDO 1.8 V as a range up to 7 with
    // an empty list, CLDO as a list with a step_max of 0. The loops depend on this difference.
    EXPECT_TRUE(codes.empty());
    ASSERT_TRUE(br::pmu_cal_init(*dut, "CLDO1V2_CAL_INIT", 1, step_max, step_min, step, codes));
    EXPECT_EQ(step_max, 0);
    EXPECT_EQ(codes, (std::vector<int>{7, 6, 0, 5, 4}));

    (void)take(0xFC55);
    EXPECT_TRUE(br::pmu_cal_set(*dut, "Ldo18_Cal_SET", 1, 6));
    with_chip([](zvsim::vdut::chip_state& s) { EXPECT_EQ(s.pmu_registers[0x03], 0x0600); });
    traces.clear();
    // The set dispatcher takes no init names, even for a regulator it knows.
    EXPECT_FALSE(br::pmu_cal_set(*dut, "ldo18_cal_init", 1, 6));
    EXPECT_TRUE(traces.contains("[ERROR] setting pmu_cal_set fail"));
    EXPECT_FALSE(br::pmu_cal_set(*dut, "paldo_cal_set", 1, 6));
    EXPECT_TRUE(traces.contains("[ERROR] pmu_cal_set of paldo_cal_set fail"));
    // One packet for three calls: the two refused ones sent nothing to the DUT.
    EXPECT_EQ(take(0xFC55).size(), 1u);
}

TEST_F(TrimLoops, FailingHooksEndTheLoopsWithCodeOne)
{
    struct row {
        const char* name;
        const char* algorithm;
        // 0xFC56 breaks the init hook and 0xFC55 the write of a new code. The message depends on
        // the algorithm as well as on the hook that failed.
        std::uint16_t opcode;   // answered with a status
        std::uint32_t skip;
        const char* message;
    } rows[] = {
        {"close init", "Close", 0xFC56, 0, "[ERROR] DUT switch PWM mode"},
        {"binary init", "Binary", 0xFC56, 0, "[ERROR] DUT switch PWM mode"},
        {"close set", "Close", 0xFC55, 0, "[ERROR] DUT LDO18 trim"},
        {"all-step init", "All_step", 0xFC56, 0, "[ERROR] LDO18_DUT pmu_cal_init fail"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start_ldo18(0);
        // Injected after start_ldo18, so that the fault meets the loop's own commands. Code 0
        // reads 1.72 V, below the window, so Close has to write a code.
        device->hci().inject(zv_test::status_fault(r.opcode, r.skip));
        const br::errline_type result = trim(ldo18(r.algorithm));
        EXPECT_EQ(br::errline_code_text(result), "1180-01");
        EXPECT_EQ(result.message, r.message);
        // Keeps a fault that was not used up from reaching the next row.
        device->hci().clear_faults();
    }
    // All_step's set hook.
    ASSERT_TRUE(board->SetVoltageMode(cldo_channel));
    device->hci().inject(zv_test::status_fault(0xFC0A));
    const br::errline_type result = trim(cldo(0), "cldo1v2_cal_set", "cldo1v2_cal_init");
    EXPECT_EQ(br::errline_code_text(result), "1180-01");
    EXPECT_EQ(result.message, "[ERROR] CLDO1V2_DUT pmu_cal_set fail");
}

TEST_F(TrimLoops, MultiplexerNamesTheBoardsVoltageModes)
{
    zv_test::trace_capture traces;
    EXPECT_TRUE(br::gu_set_multiplexer(*board, "1v8_buck"));
    EXPECT_TRUE(br::gu_set_multiplexer(*board, "VOL3"));
    EXPECT_FALSE(br::gu_set_multiplexer(*board, "CB_SW_BUCK"));
    EXPECT_TRUE(traces.contains("[ERROR] GU set multiplexer fail"));
    // From here the board refuses the call but still logs it, which is why SetVoltageMode(0)
    // appears in the list below. The unknown name CB_SW_BUCK left no entry, as it never got as far
    // as the board.
    board->fail("SetVoltageMode");
    EXPECT_FALSE(br::gu_set_multiplexer(*board, "PMU_1V8_LDO"));
    EXPECT_TRUE(traces.contains("[ERROR] GU set multiplexer"));
    EXPECT_EQ(board->log(), (std::vector<std::string>{"SetVoltageMode(1)", "SetVoltageMode(7)", "SetVoltageMode(0)"}));
}

}  // namespace
