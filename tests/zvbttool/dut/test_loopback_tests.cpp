// The band-pass-filter (loopback DEVM) and synthesizer tests against the
// virtual DUT, whose DEVM and frequency-detector bytes answer programmed series.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_scripts_fixture.h"

namespace test_loopback_tests {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zv_test::hex;

// Reads one byte at B68B. The DUT reports the byte as a negative DEVM, so 0x05 becomes -5.
const char* const devm_read = "01 09 FC 03 B6 8B 01";
// Reads one byte at B711, the value that decides between pass and fail in the synthesizer test.
const char* const detector_read = "01 09 FC 03 B7 11 01";

// The fields start at 9, which no test expects, so a result of 0 proves that the call wrote the
// output itself.
struct bpf_outputs {
    double daad = 9;
    double analog = 9;
    double rf = 9;
};

class loopback_tests : public zv_test::script_fixture {
protected:
    // The packets a named script sends, taken by running it on its own.
    std::vector<byte_vector> packets_of(bool (dutbase_type::*script)())
    {
        // Drops whatever was sent before, so the result holds this script's packets alone.
        take_sent();
        // The script really runs on the DUT and leaves traces and pauses behind. Tests that check
        // those build their expected packets first and then clear the recorders.
        EXPECT_TRUE((dut().*script)());
        return take_sent();
    }

    static void append(std::vector<byte_vector>& to, const std::vector<byte_vector>& more)
    {
        to.insert(to.end(), more.begin(), more.end());
    }

    static void append(std::vector<byte_vector>& to, const char* packet, std::size_t times = 1)
    {
        for (std::size_t i = 0; i < times; ++i)
            to.push_back(hex(packet));
    }

    // The whole exchange of one loopback path with the given number of DEVM reads.
    std::vector<byte_vector> path_packets(bool (dutbase_type::*setup)(), bool (dutbase_type::*restore)(),
                                          std::size_t reads)
    {
        std::vector<byte_vector> p;
        append(p, packets_of(setup));
        append(p, packets_of(&dutbase_type::BB_kw6301_RF_loopback_vodx_3DH5));
        // With 0 reads nothing is added here, while all the steps around the reads stay in the
        // sequence.
        append(p, devm_read, reads);
        // Turns off continuous RX; the matching TX write follows. Both must come before the
        // restore script.
        append(p, "01 0A FC 04 BA 2B 01 80");
        append(p, "01 0A FC 04 BA 23 01 80");
        append(p, packets_of(restore));
        // After the restore script, the loopback packet is turned off here and the loopback clock
        // by the next write.
        append(p, "01 0A FC 04 BA 07 01 00");
        append(p, "01 0A FC 04 BA 0F 01 00");
        return p;
    }

    bool bpf(bool daad, bool analog, bool rf, bpf_outputs& out, double daad_reads, double analog_reads,
             double rf_reads)
    {
        // The enables are passed by pointer, so the addresses of this helper's own parameters are
        // used for the length of the call. Arguments go in the order DAAD, analog, RF, although
        // the paths run in the reverse order.
        return dut().bandpass_filter_test(&daad, &analog, &rf, &out.daad, &out.analog, &out.rf, -10, -10, -10,
                                          daad_reads, analog_reads, rf_reads, nullptr);
    }
};

TEST_F(loopback_tests, no_path_enabled_sends_nothing)
{
    bpf_outputs out;
    EXPECT_TRUE(bpf(false, false, false, out, 3, 3, 3));
    // A path that is not enabled still has its output set from 9 to 0.
    EXPECT_EQ(0, out.daad);
    EXPECT_EQ(0, out.analog);
    EXPECT_EQ(0, out.rf);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_TRUE(sleeps.pauses().empty());
}

TEST_F(loopback_tests, rf_path_keeps_the_lowest_devm)
{
    const std::vector<byte_vector> expected =
        path_packets(&dutbase_type::RF_Loopback_PL3_BT, &dutbase_type::RF_LoopBack_BT_back, 3);
    // Programmed only after the expected packets have been collected, one byte for each of the
    // three reads.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.readings.program_devm({0x05, 0x27, 0x01}); });
    traces.clear();
    sleeps.clear();

    bpf_outputs out;
    EXPECT_TRUE(bpf(false, false, true, out, 0, 0, 3));
    // The lowest value wins, not the last one: the reads give -5, -7 and -1, and -7 is kept.
    EXPECT_EQ(-7, out.rf);
    EXPECT_EQ(0, out.analog);
    EXPECT_EQ(0, out.daad);
    EXPECT_EQ(expected, take_sent());
    // One pause for three reads, so it does not belong to the read loop. The scripts of this path
    // contain no wait line, so it comes from the test operation itself.
    EXPECT_EQ(std::vector<std::uint32_t>{1}, sleeps.pauses());
    // The two warnings come from the mrx line that ends the baseband script. In the read lines,
    // Max_DEVM is the lowest value so far, so it stays at -7.00 when the third read gives -1.00.
    EXPECT_EQ((std::vector<std::string>{
                  "[WARNING] vodx_load_script unsupported cmd_type mrx",
                  "[WARNING] vodx_load_script unload: >cmd mrx 0xb890 0x04",
                  "[INFO] RF Current DEVM value = -5.00 , Max_DEVM value = -5.00",
                  "[INFO] BPF - RF : DEVM -5.00",
                  "[INFO] RF Current DEVM value = -7.00 , Max_DEVM value = -7.00",
                  "[INFO] BPF - RF : DEVM -7.00",
                  "[INFO] RF Current DEVM value = -1.00 , Max_DEVM value = -7.00",
                  "[INFO] BPF - RF : DEVM -1.00",
              }),
              traces.lines());
}

TEST_F(loopback_tests, paths_run_rf_analog_daad_into_their_own_outputs)
{
    std::vector<byte_vector> expected =
        path_packets(&dutbase_type::RF_Loopback_PL3_BT, &dutbase_type::RF_LoopBack_BT_back, 1);
    append(expected, path_packets(&dutbase_type::Analog_Loopback_Drv_BT, &dutbase_type::Analog_LoopBack_BT_back, 1));
    append(expected, path_packets(&dutbase_type::DAAD_LoopBack_DRV_BT, &dutbase_type::DAAD_LoopBack_BT_back, 1));
    // One series serves all three paths, a byte per read in running order: 3 goes to RF, 4 to
    // analog and 5 to DAAD. A changed path order would therefore show up in the outputs as well as
    // in the packets.
    link.with_chip([](zvsim::vdut::chip_state& s) { s.readings.program_devm({0x03, 0x04, 0x05}); });

    bpf_outputs out;
    EXPECT_TRUE(bpf(true, true, true, out, 1, 1, 1));
    EXPECT_EQ(-3, out.rf);
    EXPECT_EQ(-4, out.analog);
    EXPECT_EQ(-5, out.daad);
    EXPECT_EQ(expected, take_sent());
}

TEST_F(loopback_tests, number_of_reads)
{
    struct reads_case {
        double reads;
        std::size_t made;
    };
    // The count is a double and a read is made while the index is below it: 2.5 allows indexes 0,
    // 1 and 2, so three reads. Zero and negative counts allow none.
    for (const reads_case c : {reads_case{2.5, 3}, reads_case{1, 1}, reads_case{0, 0}, reads_case{-1, 0}}) {
        SCOPED_TRACE(c.reads);
        const std::vector<byte_vector> expected =
            path_packets(&dutbase_type::Analog_Loopback_Drv_BT, &dutbase_type::Analog_LoopBack_BT_back, c.made);
        link.with_chip([](zvsim::vdut::chip_state& s) {
            // Drops bytes left over from the previous case. Four are programmed and at most three
            // are read, so one would otherwise remain.
            s.readings.clear();
            s.readings.program_devm({0x02, 0x02, 0x02, 0x02});
        });
        bpf_outputs out;
        EXPECT_TRUE(bpf(false, true, false, out, 0, c.reads, 0));
        // Without a read the output is 0, not the 9 it started with.
        EXPECT_EQ(c.made == 0 ? 0.0 : -2.0, out.analog);
        EXPECT_EQ(expected, take_sent()) << "set-up, turn-off and restore run whatever the count";
    }
}

TEST_F(loopback_tests, a_failing_step_ends_the_test_there)
{
    // RF path with one read: the set-up sends 2 XMemory and 10 RF writes, the
    // baseband script 191 XMemory writes, the restore 6 RF writes.
    struct failing_step {
        std::uint16_t opcode;
        // How many commands with this opcode are let through before one is refused. Commands with
        // other opcodes do not count.
        std::uint32_t skip;
        const char* error;
    };
    // The XMemory skips are running sums. The set-up's 2 writes and the script's 191 make 193, so
    // skip 193 refuses the RX turn-off and 194 the TX turn-off. The restore has no XMemory writes,
    // so 195 and 196 hit the last two steps directly. Adding an XMemory write to either script
    // shifts these numbers.
    const failing_step steps[] = {
        {0xFC0A, 0, "[ERROR] RF loopback script"},
        {0xFC0A, 2, "[ERROR] BB_kw6301_RF_loopback_vodx_3DH5 script"},
        {0xFC09, 0, "[ERROR] RF read DEVM XMem:B68B"},
        {0xFC0A, 193, "[ERROR] RF turn off continuous RX"},
        {0xFC0A, 194, "[ERROR] RF turn off continuous TX"},
        {0xFC2E, 10, "[ERROR] RF back script"},
        {0xFC0A, 195, "[ERROR] RF turn off loopback packet"},
        {0xFC0A, 196, "[ERROR] RF turn off loopback clk"},
    };
    for (const failing_step& step : steps) {
        SCOPED_TRACE(step.error);
        // Removes the refusal of the previous step, which would otherwise stop this run early.
        link.chip().clear_faults();
        take_sent();
        traces.clear();
        refuse(step.opcode, step.skip);
        bpf_outputs out;
        // All three paths are enabled, but RF runs first and its failure also keeps analog and
        // DAAD from starting.
        EXPECT_FALSE(bpf(true, true, true, out, 1, 1, 1));
        ASSERT_FALSE(traces.lines().empty());
        EXPECT_EQ(step.error, traces.lines().back());
        const std::vector<byte_vector> sent = take_sent();
        ASSERT_FALSE(sent.empty());
        // The opcode is sent low byte first, after the packet type byte: 01 0A FC reads back as
        // 0xFC0A.
        EXPECT_EQ(step.opcode, sent.back()[1] | sent.back()[2] << 8) << "nothing after the refused command";
    }
}

TEST_F(loopback_tests, a_failing_setup_is_traced_twice_and_not_restored)
{
    refuse(0xFC2E);
    bpf_outputs out;
    EXPECT_FALSE(bpf(true, false, false, out, 1, 1, 1));
    // Three levels report the same failure: the script loader names the register, the named script
    // names itself, and the filter test names its path.
    EXPECT_EQ((std::vector<std::string>{"[ERROR] vodx_load_script writeRf(0B00) Val:7F30",
                                        "[ERROR] DAAD_LoopBack_DRV_BT script", "[ERROR] DAAD loopback script"}),
              traces.lines());
    // The two XMemory writes at the head of the script and the refused RF write. The restore
    // script would have added more.
    EXPECT_EQ(3u, take_sent().size());
    EXPECT_EQ(0, out.daad);
}

// ---- synthesizer ------------------------------------------------------------------------

class synthesizer_tests : public loopback_tests {
protected:
    bool synthesizer(bool at_2400, bool at_2480, std::uint8_t& pass_2400, std::uint8_t& pass_2480, double reads_2400,
                     double reads_2480)
    {
        return dut().synthesizer_test(&at_2400, &at_2480, &pass_2400, &pass_2480, reads_2400, reads_2480, nullptr);
    }
};

TEST_F(synthesizer_tests, nothing_enabled_sends_only_the_reset)
{
    // Starts at neither 0 nor 1, so the checks below prove that the call sets the result even for
    // a frequency that is not enabled.
    std::uint8_t pass_2400 = 7;
    std::uint8_t pass_2480 = 7;
    EXPECT_TRUE(synthesizer(false, false, pass_2400, pass_2480, 5, 5));
    EXPECT_EQ(0, pass_2400);
    EXPECT_EQ(0, pass_2480);
    EXPECT_EQ(std::vector<byte_vector>{hex("01 03 0C 00")}, take_sent());
}

TEST_F(synthesizer_tests, reads_stop_at_the_first_lock)
{
    // The reset comes once, ahead of both frequencies, and is not repeated before 2480.
    std::vector<byte_vector> expected{hex("01 03 0C 00")};
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Init_2400_BT));
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Setting_BT));
    append(expected, detector_read, 3);
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Back_BT));
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Init_2480_BT));
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Setting_BT));
    append(expected, detector_read, 5);
    append(expected, packets_of(&dutbase_type::RF_SYNZ_Back_BT));
    link.with_chip([](zvsim::vdut::chip_state& s) {
        // The first three bytes go to 2400 and the other five to 2480. Only the value 1 counts as
        // a lock: 0x02 and also 0x03, which has bit 0 set, are traced as fail.
        s.readings.program_detector({0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x03});
    });
    traces.clear();
    sleeps.clear();
    refuse(0x0C03);   // the reset's status is ignored

    std::uint8_t pass_2400 = 7;
    std::uint8_t pass_2480 = 7;
    // The return value tells whether the steps could be carried out, not whether the synthesizer
    // locked: it is true although 2480 fails all five reads.
    EXPECT_TRUE(synthesizer(true, true, pass_2400, pass_2480, 5, 5));
    EXPECT_EQ(1, pass_2400);
    EXPECT_EQ(0, pass_2480);
    EXPECT_EQ(expected, take_sent());
    // Each frequency pauses 1, 1 and 50 ms, whether it makes three reads or five. One of the 1 ms
    // pauses is the wait line of the setting script.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 50, 1, 1, 50}), sleeps.pauses());
    EXPECT_EQ((std::vector<std::string>{"[INFO] Test 2400 : fail", "[INFO] Test 2400 : fail",
                                        "[INFO] Test 2400 : pass", "[INFO] Test 2480 : fail",
                                        "[INFO] Test 2480 : fail", "[INFO] Test 2480 : fail",
                                        "[INFO] Test 2480 : fail", "[INFO] Test 2480 : fail"}),
              traces.lines());
}

TEST_F(synthesizer_tests, fractional_and_zero_reads)
{
    link.with_chip([](zvsim::vdut::chip_state& s) { s.readings.program_detector({0x00, 0x00, 0x00, 0x00}); });
    std::uint8_t pass_2400 = 0;
    std::uint8_t pass_2480 = 0;
    EXPECT_TRUE(synthesizer(true, true, pass_2400, pass_2480, 2.5, 0));
    std::size_t reads = 0;
    for (const byte_vector& packet : take_sent())
        reads += packet == hex(detector_read) ? 1 : 0;
    // All three belong to 2400, where 2.5 is rounded up by the loop. The count of 0 gives 2480
    // none, and it ends as not passed.
    EXPECT_EQ(3u, reads);
    EXPECT_EQ(0, pass_2400);
    EXPECT_EQ(0, pass_2480);
}

TEST_F(synthesizer_tests, a_failing_step_ends_the_test_there)
{
    // 2400 MHz: the start script sends 4 RF and 1 XMemory write, the detector
    // script 5 XMemory writes, the restore 2 RF and 6 XMemory writes.
    struct failing_step {
        std::uint16_t opcode;
        std::uint32_t skip;
        // The complete trace expected for the run, not just its last line.
        std::vector<std::string> errors;
    };
    // Skips count per opcode. XMemory skip 1 lets the start script's single write through and
    // refuses the first one of the setting script. RF skip 4 passes the start script's four writes
    // and refuses the first RF write of the restore. By then the one read has been made, which is
    // why that row begins with a fail line.
    const failing_step steps[] = {
        {0xFC2E, 0, {"[ERROR] vodx_load_script writeRf(0B00) Val:7F00", "[ERROR] RF_SYNZ_Init_2400_BT script",
                     "[ERROR] 2400 funcinit script"}},
        {0xFC0A, 1, {"[ERROR] vodx_load_script writeXMem(B703) Val:80", "[ERROR] RF_SYNZ_Setting_BT script",
                     "[ERROR] 2400 RF_SYNZ_Setting_BT script"}},
        {0xFC09, 0, {"[ERROR] 2400 read DEVM XMem:B711"}},
        {0xFC2E, 4, {"[INFO] Test 2400 : fail", "[ERROR] vodx_load_script writeRf(1E00) Val:21DC", "[ERROR] RF_SYNZ_Back_BT script",
                     "[ERROR] 2400 back script"}},
    };
    for (const failing_step& step : steps) {
        SCOPED_TRACE(step.errors.back());
        link.chip().clear_faults();
        take_sent();
        traces.clear();
        refuse(step.opcode, step.skip);
        std::uint8_t pass_2400 = 0;
        std::uint8_t pass_2480 = 0;
        EXPECT_FALSE(synthesizer(true, true, pass_2400, pass_2480, 1, 1));
        // The lists name 2400 alone, so an exact match also proves that 2480 was never started.
        EXPECT_EQ(step.errors, traces.lines());
        const std::vector<byte_vector> sent = take_sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(step.opcode, sent.back()[1] | sent.back()[2] << 8) << "nothing after the refused command";
    }
}

}  // namespace
