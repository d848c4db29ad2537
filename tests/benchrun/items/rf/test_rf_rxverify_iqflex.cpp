// Item 2320: the IQ tester simulator's generator plays its bursts to the
// virtual DUT, whose packet counters take what a rule of the level lets
// through; the FER, its limit over three runs, the waveform and the port.

#include <gtest/gtest.h>

#include <algorithm>

#include "benchrun/items/rf/rf_rxverify_iqflex.h"
#include "benchrun/base/conversions.h"
#include "rf_item_rig.h"

namespace test_rf_rxverify_iqflex {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

// Item 2320 runs here against a simulated IQ tester, and the tests check its verdict code, result
// columns, burst count and generator settings. Most tests start with make_on_air, which builds the
// rig, sets the cable port and installs the rule that fixes how many packets of a burst arrive and
// how many are bad. They then call run with a text from rx_params and read the outcome back;
// bursts takes its count from the tester's log. The rig must be made before anything is programmed
// on it, and the tester's rule and generator state are touched under its lock.
std::string rx_params(const char* type, const char* ferlim, bool pch = true, bool sch = false)
{
    return zvbttool::format_string("PKTTYPE %s PARAM_POWER_LEVEL -82.5 FERLIM %s PCHSEL %d PFREQ 2402 SCHSEL %d "
                                   "SFREQ 2441 TCHSEL 0 TFREQ 2480",
                                   type, ferlim, pch, sch);
}

class RfRxVerify : public zv_test::rf_item_test {
protected:
    // The DUT receives `received` of each 1000-packet burst, `failed` of them bad.
    void make_on_air(int received, int failed, const char* port = "LEFT(RF1)")
    {
        make(key_plain, rf_kind::litepoint);
        zvbttool::dc_set_string(br::STRI_RF_IQTESTER_CABLE_PORT, port);
        std::lock_guard<std::mutex> hold(iq->lock());
        // The level is ignored, so the scripted loss holds at any power. Bursts of another length
        // than 1000 arrive whole and good, which keeps the loss confined to the measurement. The
        // counts are captured by value because the rule outlives this call.
        iq->rule = [received, failed](double, int frames) {
            return frames == 1000 ? zvsim::iqtester::frame_outcome{received, failed}
                                  : zvsim::iqtester::frame_outcome{frames, 0};
        };
    }
    std::size_t bursts()
    {
        // Matches the whole log text, so a burst of another length is not counted.
        const auto log = iq->log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), "LP_SetFrameCnt(1000)"));
    }
};

TEST_F(RfRxVerify, FerCountsMissingSurplusAndFailedPackets)
{
    // Missing and surplus packets both count as errors: 990 received with 3 bad is 10 + 3 = 13 of
    // 1000, or 1.30; 1010 received is 10 too many, or 1.00.
    struct fer_case {
        int received;
        int failed;
        const char* fer;
    } cases[] = {{990, 3, "1.30"}, {1010, 0, "1.00"}, {1000, 0, "0.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fer);
        make_on_air(c.received, c.failed);
        br::errline_type previous;
        previous.message = "kept";
        const auto r = run(2320, rx_params("1DH5", "2", true, true), previous);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.message, "kept");   // a pass hands the previous result on
        EXPECT_EQ(result("232020:PCHFER"), c.fer);
        EXPECT_EQ(result("232035:SCHFER"), c.fer);
        EXPECT_EQ(result("232015:PCHFREQ"), "2402");
        EXPECT_FALSE(has_result("232045:TCHFREQ"));
        // One burst for the primary and one for the secondary channel: a pass ends after the first
        // run.
        EXPECT_EQ(bursts(), 2u);
        EXPECT_EQ(last_output(), std::string("'PktType:1DH5, FER Limit:2.00' 'PriFreq:2402, PriFER:") + c.fer +
                                     ", SecFreq:2441, SecFER:" + c.fer + ", ' 'time " + result("232099:TIME") +
                                     " msec'");
    }
}

// The DUT's packet counters are 16 bits: a burst that carries them past
// 0xFFFF still counts what it delivered.
TEST_F(RfRxVerify, CountersWrappingDuringTheBurstCountWhatArrived)
{
    make_on_air(990, 3);
    // Set after make_on_air, on the DUT it built. 0xFF00 is 256 short of the wrap, so 990 more
    // packets pass it; 0xFFFE is 2 short, so 3 more pass it. The FER must equal the 1.30 of the
    // same loss without a wrap.
    with_chip([](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, 0xFF00, 0xFFFE); });
    EXPECT_EQ(br::errline_code_text(run(2320, rx_params("1DH5", "2"))), "");
    EXPECT_EQ(result("232020:PCHFER"), "1.30");
}

TEST_F(RfRxVerify, FerAtTheLimitRunsThreeTimesAndFails)
{
    // The FER has to be below its limit, not equal to it: 0.00 against 0 fails, and so does 1.00
    // (10 of 1000 missing) against 1.
    struct limit_case {
        int received;
        const char* ferlim;
    } cases[] = {{1000, "0"}, {990, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ferlim);
        make_on_air(c.received, 0);
        EXPECT_EQ(br::errline_code_text(run(2320, rx_params("1DH5", c.ferlim))), "2320-00");
        EXPECT_EQ(bursts(), 3u);
    }
}

TEST_F(RfRxVerify, WaveformByPacketTypeAndPortBySetting)
{
    // The lower-case type and port in the first row must be understood like the upper-case ones in
    // the second.
    struct wave_case {
        const char* type;
        const char* port_setting;
        const char* file;
        int port;
    } cases[] = {{"2dh5", "right(rf2)", "2mDH5_125.mod", 3}, {"3DH5", "LEFT(RF1)", "3mDH5_125.mod", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        make_on_air(1000, 0, c.port_setting);
        EXPECT_EQ(br::errline_code_text(run(2320, rx_params(c.type, "1"))), "");
        std::lock_guard<std::mutex> hold(iq->lock());
        EXPECT_EQ(iq->vsg.modulation,
                  (std::filesystem::path(br::exe_directory()) / "IQ_Waveform" / c.file).string());
        EXPECT_EQ(iq->vsg.port, c.port);
        // PFREQ is given in MHz and reaches the generator in Hz, while the level arrives as
        // written in the parameters.
        EXPECT_DOUBLE_EQ(iq->vsg.frequency_hz, 2402e6);
        EXPECT_DOUBLE_EQ(iq->vsg.level_dbm, -82.5);
    }
}

TEST_F(RfRxVerify, AMeasurementThatCannotRunFails1)
{
    make_on_air(0, 0);
    EXPECT_EQ(br::errline_code_text(run(2320, rx_params("1DH5", "1"))), "2320-01");   // nothing received
    make_on_air(1000, 0);
    // Removed after make_on_air, which sets it. The zero burst count below shows that the missing
    // port ends the item before a measurement burst is played.
    zvbttool::dc_remove_element(br::STRI_RF_IQTESTER_CABLE_PORT);
    const auto r = run(2320, rx_params("1DH5", "1"));
    EXPECT_EQ(br::errline_code_text(r), "2320-01");
    EXPECT_EQ(r.message, "[ERROR] Rx_Sensitivity_IQflex fail");
    EXPECT_EQ(bursts(), 0u);
}

TEST_F(RfRxVerify, UnknownPacketTypeIsNotAvailable)
{
    make_on_air(1000, 0);
    const auto r = run(2320, rx_params("2DH3", "1"));
    EXPECT_EQ(br::errline_code_text(r), "2320-97");
    EXPECT_EQ(r.message, "[ERROR] Undefined packet type in IQflex rx test");
    // The refused type is still written to its column.
    EXPECT_EQ(result("232004:PktType"), "2DH3");
}

TEST_F(RfRxVerify, OnlyTheLitePointTesterServes)
{
    make(key_plain, rf_kind::mt8852);
    // The port is set so that the refusal can come from the kind of instrument alone.
    zvbttool::dc_set_string(br::STRI_RF_IQTESTER_CABLE_PORT, "LEFT(RF1)");
    const auto r = run(2320, rx_params("1DH5", "1"));
    EXPECT_EQ(br::errline_code_text(r), "2320-97");
    EXPECT_EQ(r.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

}  // namespace
