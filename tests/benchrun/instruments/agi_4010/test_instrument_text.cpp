/*
 * Checks the conversions between numeric ids and instrument text in both directions, including the
 * empty string or end id that an unknown input gives. A trace capture that lives for the whole
 * test holds what the converters report, so defined input can be shown to leave no trace and
 * undefined input to leave its error line.
 */
#include "benchrun/instruments/agi_4010/instrument_text.h"

#include <gtest/gtest.h>

#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_instrument_text {

TEST(InstrumentText, TablesAndUndefinedIds)
{
    zv_test::trace_capture trace;
    EXPECT_EQ(conv_seq_type2str(SEQ_OPOWER), "OPOWer");
    EXPECT_EQ(conv_seq_type2str(SEQ_GTIME), "GTIMe");
    EXPECT_EQ(conv_pkt_type2str(PKT_EDR_3DH5), "EDR_3DH5");
    EXPECT_EQ(conv_chan_in2str(CHAN_MEDIUM), "MEDium");
    EXPECT_EQ(conv_fetch_type2str(FETCH_SUMMARY), "SUMMary");
    EXPECT_EQ(conv_fopt_type2str(FOPT_AVERAGE), "AVERage");
    EXPECT_EQ(conv_fslot_type2str(FSLOT_S5), "S5");
    EXPECT_TRUE(trace.lines().empty());

    // Each row pairs a converter with its end id, the first value past its list; -1 covers the
    // other side of the range.
    const struct {
        std::string (*convert)(int);
        int sentinel;
        const char* trace;
    } undefined[] = {
        {conv_seq_type2str, SEQ_END, "[ERROR] Undefined DEFI_SEQ_TYPE"},
        {conv_pkt_type2str, PKT_END, "[ERROR] Undefined DEFI_PKT_TYPE"},
        {conv_chan_in2str, CHAN_END, "[ERROR] Undefined DEFI_CHAN_INFO"},
        {conv_fetch_type2str, FETCH_END, "[ERROR] Undefined DEFI_FETCH_TYPE"},
        {conv_fopt_type2str, FOPT_END, "[ERROR] Undefined DEFI_FETCH_OPT_TYPE"},
        {conv_fslot_type2str, FSLOT_END, "[ERROR] Undefined DEFI_FETCH_SLOT_TYPE"},
    };
    for (const auto& c : undefined) {
        trace.clear();
        EXPECT_EQ(c.convert(c.sentinel), "");
        EXPECT_EQ(c.convert(-1), "");
        EXPECT_TRUE(trace.contains(c.trace)) << c.trace;
    }
    // Pins the end ids, which shift when a type is added before them.
    EXPECT_EQ(PKT_END, 11);
    EXPECT_EQ(SEQ_END, 15);
}

TEST(InstrumentText, PacketTypeFromText)
{
    zv_test::trace_capture trace;
    // Lower case matches too.
    EXPECT_EQ(conv_str2pkt_type("edr_3dh5"), PKT_EDR_3DH5);
    EXPECT_EQ(conv_str2pkt_type("DH1"), PKT_DH1);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(conv_str2pkt_type("DH7"), PKT_END);
    EXPECT_TRUE(trace.contains("[ERROR] Undefined DEFI_PKT_TYPE"));
}

}  // namespace
}  // namespace zvbttool::zvbtdev
