// The HT3000 handler with the handler's peer on a pseudo-terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchrun/instruments/ht3000/ht3000.h"
#include "sim/handler/ht3000_peer.h"
#include "support/eventually.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_ht3000 {

using namespace std::chrono_literals;
using zvbttool::handle;
using zvbttool::benchrun::ats_result_type;
using zvbttool::benchrun::ht3000;
using zv_test::eventually;

constexpr std::uint32_t start_message = 0x8200;

class Ht3000 : public ::testing::Test {
protected:
    void start(bool bd_address)
    {
        handler = zvbttool::benchrun::make_ht3000("HT3000", zvbttool::to_wide(peer.path()), 38400, bd_address);
        handler->reg_msg(1, &window, start_message, 1, 0);
        ASSERT_TRUE(handler->open());
        ASSERT_TRUE(handler->start_wait_signal());
    }

    bool state_becomes(int state)
    {
        return eventually([&] { return handler->state() == state; }, 5000ms);
    }

    static ats_result_type result(bool passed, int bin)
    {
        ats_result_type r;
        r.site = 1;
        r.passed = passed;
        r.bin = bin;
        return r;
    }

    // Waits until the handler has taken the frame's bytes and handled them;
    // what it answered is then on the line.
    bool handled(const zv_test::trace_capture& trace, const std::string& payload)
    {
        if (!eventually([&] { return trace.contains_text("receive #" + payload + "%"); }, 5000ms))
            return false;
        (void)handler->state();   // the handling holds the handler's lock
        return true;
    }

    zvsim::handler::ht3000_peer peer;
    zvbttool::platform::notify_queue window;
    handle<ht3000> handler;
};

// The bytes the handler has taken from the line, by its trace of each chunk it received.
std::size_t bytes_taken(const zv_test::trace_capture& trace)
{
    const std::string mark = ", receive ";
    std::size_t total = 0;
    for (const std::string& line : trace.lines())
        if (const std::size_t at = line.find(mark); at != std::string::npos)
            total += line.size() - at - mark.size();
    return total;
}

TEST_F(Ht3000, HandshakeAndBinLine)
{
    start(true);
    ASSERT_TRUE(peer.handshake("00 11 22 33 44 AA", 5000ms));
    ASSERT_TRUE(state_becomes(ht3000::testing));
    const auto posted = window.take(1000ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, start_message);
    EXPECT_EQ(handler->get_barcode(1).mac, "00 11 22 33 44 AA");

    ASSERT_TRUE(handler->end_test({result(true, 1)}));
    EXPECT_EQ(peer.read_result(2000ms), "ERR PASS0001 00000000 00000000");
    EXPECT_EQ(handler->state(), ht3000::waiting_dut);

    // The next DUT, failing with bin 11.
    ASSERT_TRUE(peer.handshake("0011223344BB", 5000ms));
    ASSERT_TRUE(state_becomes(ht3000::testing));
    ASSERT_TRUE(handler->end_test({result(false, 11)}));
    EXPECT_EQ(peer.read_result(2000ms), "ERR FAIL0B0B 00000000 00000000");
}

TEST_F(Ht3000, StartInLowerCaseWithoutAddressRequest)
{
    start(false);
    EXPECT_TRUE(handler->support_bt_address());
    EXPECT_FALSE(handler->need_bt_address());
    peer.send_frame("start");
    EXPECT_TRUE(peer.expect("DOSOK", 2000ms));
    peer.send_frame("next");
    ASSERT_TRUE(state_becomes(ht3000::testing));
    EXPECT_TRUE(window.take(1000ms));
    EXPECT_EQ(handler->get_barcode(1).mac, "");
}

TEST_F(Ht3000, ShortAddressReturnsToWaiting)
{
    start(true);
    zv_test::trace_capture trace;
    peer.send_frame("00112233");
    ASSERT_TRUE(eventually([&] { return trace.contains_text("receive #00112233%"); }));
    EXPECT_EQ(handler->state(), ht3000::waiting_dut);
    peer.send_frame("START");  // taken as the address now: not 6 bytes
    ASSERT_TRUE(handled(trace, "START"));
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_EQ(handler->state(), ht3000::waiting_dut);
}

// Every whole frame of the received bytes is handled, in order, whether the
// frames came in one write or one after the other; a frame that arrives
// while testing is dropped.
TEST(Ht3000Frames, EveryWholeFrameIsHandledInOrder)
{
    struct piece {
        std::string text;
        std::chrono::milliseconds delay;   // after the piece before it
    };
    struct row {
        const char* name;
        bool bd_address;
        std::vector<piece> pieces;
        std::string answers;   // what the station sent back
        int state;
        std::size_t starts;    // start messages posted
        std::string mac;
    };
    const row rows[] = {
        {"start and next in one write", false, {{"#START%#NEXT%", 0ms}}, "DOSOK", ht3000::testing, 1, ""},
        {"start and next 30 ms apart", false, {{"#START%", 0ms}, {"#NEXT%", 30ms}}, "DOSOK", ht3000::testing, 1,
         ""},
        {"address, start and next in one write", true, {{"#0011223344AA%#START%#NEXT%", 0ms}},
         "SERIALNO_OKDOSOK", ht3000::testing, 1, "0011223344AA"},
        {"a frame after next while testing is dropped", false, {{"#START%#NEXT%#START%", 0ms}}, "DOSOK",
         ht3000::testing, 1, ""},
        {"a wrong frame starts over and the next start counts", false, {{"#START%#BAD%#START%", 0ms}},
         "DOSOKDOSOK", ht3000::started, 0, ""},
        {"a half frame waits for its end", false, {{"#START%#NE", 0ms}, {"XT%", 30ms}}, "DOSOK", ht3000::testing,
         1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zv_test::trace_capture trace;
        zvsim::handler::ht3000_peer peer;
        zvbttool::platform::notify_queue window;
        const handle<ht3000> handler =
            zvbttool::benchrun::make_ht3000("HT3000", zvbttool::to_wide(peer.path()), 38400, r.bd_address);
        handler->reg_msg(1, &window, start_message, 1, 0);
        ASSERT_TRUE(handler->open());
        ASSERT_TRUE(handler->start_wait_signal());
        std::size_t sent = 0;
        for (const piece& p : r.pieces) {
            // Each piece goes out in one write to the line.
            zvsim::send_plan plan;
            plan.delay = p.delay;
            plan.piece = p.text.size();
            peer.send_raw(p.text, plan);
            sent += p.text.size();
        }
        // Once the handler has taken and handled every byte, its answers are on the line.
        EXPECT_TRUE(eventually([&] { return bytes_taken(trace) == sent; }, 5000ms)) << bytes_taken(trace);
        (void)handler->state();   // the handling holds the handler's lock
        EXPECT_EQ(peer.read_written(), r.answers);
        EXPECT_TRUE(eventually([&] { return handler->state() == r.state; }, 2000ms)) << handler->state();
        EXPECT_EQ(window.size(), r.starts);
        EXPECT_EQ(handler->get_barcode(1).mac, r.mac);
        handler->close();
    }
}

TEST_F(Ht3000, GarbageAndOverlongFramesAreDropped)
{
    start(false);
    peer.send_raw("noise without a frame start %%");
    peer.send_raw("#" + std::string(2048, 'Z'));  // an unfinished 2 KiB frame
    peer.send_raw("garbage#START%");
    EXPECT_TRUE(peer.expect("DOSOK", 2000ms));
    EXPECT_EQ(handler->state(), ht3000::started);
}

TEST_F(Ht3000, EndTestSendsNothingOutOfTurn)
{
    start(false);
    zv_test::trace_capture trace;
    EXPECT_FALSE(handler->end_test({result(true, 1)}));
    EXPECT_TRUE(trace.contains("[ERR] state machine :1"));
    ASSERT_TRUE(peer.handshake("", 5000ms));
    ASSERT_TRUE(state_becomes(ht3000::testing));
    EXPECT_FALSE(handler->end_test({result(true, 1), result(true, 1)}));
    EXPECT_FALSE(handler->end_test({}));
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_EQ(handler->state(), ht3000::testing);

    // A frame while testing is dropped; stop_wait_signal ends the wait.
    trace.clear();
    peer.send_frame("START");
    ASSERT_TRUE(handled(trace, "START"));
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_TRUE(handler->stop_wait_signal());
    EXPECT_EQ(handler->state(), ht3000::idle);
    // An idle handler traces nothing: once its port has read the frame, the
    // close ends the reader and with it any handling of the frame.
    peer.send_frame("START");
    EXPECT_TRUE(eventually([&] { return peer.line().unread_by_host() == 0; }, 5000ms));
    handler->close();
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_FALSE(handler->end_test({result(true, 1)}));
}

// Waiting again (the view shown again) leaves a handshake or a DUT under test
// as it is: the result line still goes out for it.
TEST_F(Ht3000, StartWaitSignalLeavesAHandshakeAndATestAsTheyAre)
{
    start(true);
    peer.send_frame("0011223344AA");
    ASSERT_TRUE(peer.expect("SERIALNO_OK", 2000ms));
    ASSERT_TRUE(state_becomes(ht3000::waiting_start));
    EXPECT_TRUE(handler->holds_dut(1));
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_EQ(handler->state(), ht3000::waiting_start);
    EXPECT_EQ(handler->get_barcode(1).mac, "0011223344AA");
    peer.send_frame("START");
    ASSERT_TRUE(peer.expect("DOSOK", 2000ms));
    peer.send_frame("NEXT");
    ASSERT_TRUE(state_becomes(ht3000::testing));
    ASSERT_TRUE(handler->start_wait_signal());
    EXPECT_EQ(handler->state(), ht3000::testing);
    EXPECT_EQ(handler->get_barcode(1).mac, "0011223344AA");
    ASSERT_TRUE(handler->end_test({result(true, 1)}));
    EXPECT_EQ(peer.read_result(2000ms), "ERR PASS0001 00000000 00000000");
    EXPECT_FALSE(handler->holds_dut(1));
}

// A handshake counts as a DUT in hand until the hand-over time-out; a DUT
// under test until its result; a held site answers no frame of a next DUT.
TEST_F(Ht3000, HandOverTimeOutAndSiteHold)
{
    zv_test::trace_capture trace;
    start(false);
    handler->hold_site_next_dut(1, true);
    peer.send_frame("START");
    ASSERT_TRUE(eventually([&] { return trace.contains_text("receive #START%"); }));
    // state() waits for the handler's lock: the frame has been handled.
    EXPECT_EQ(handler->state(), ht3000::waiting_dut);
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_FALSE(handler->holds_dut(1));
    handler->hold_site_next_dut(1, false);
    peer.send_frame("START");
    ASSERT_TRUE(peer.expect("DOSOK", 2000ms));
    EXPECT_TRUE(handler->holds_dut(1));
    EXPECT_FALSE(handler->holds_dut(2));
    handler->set_handover_timeout(0ms);
    EXPECT_FALSE(handler->holds_dut(1));
    peer.send_frame("NEXT");
    ASSERT_TRUE(state_becomes(ht3000::testing));
    EXPECT_TRUE(handler->holds_dut(1));
}

// Until DOSOK the DUT is the handler's: a hold stored after the address was
// answered leaves START unanswered (the handshake starts over) and the
// handshake holds no DUT any more. DOSOK takes the DUT: a hold stored after
// it finds the DUT taken, and NEXT starts its test.
TEST_F(Ht3000, AHoldBeforeDosokLeavesTheDutWithTheHandlerAndAfterItFindsItTaken)
{
    zv_test::trace_capture trace;
    start(true);
    peer.send_frame("0011223344AA");
    ASSERT_TRUE(peer.expect("SERIALNO_OK", 2000ms));
    EXPECT_TRUE(handler->holds_dut(1));
    handler->hold_next_dut(true);
    EXPECT_FALSE(handler->holds_dut(1)) << "nothing comes of the handshake now";
    peer.send_frame("START");
    ASSERT_TRUE(handled(trace, "START"));
    EXPECT_EQ(peer.read_written(), "");
    EXPECT_EQ(handler->state(), ht3000::waiting_dut);
    EXPECT_EQ(window.size(), 0u);

    handler->hold_next_dut(false);
    peer.send_frame("0011223344BB");
    ASSERT_TRUE(peer.expect("SERIALNO_OK", 2000ms));
    peer.send_frame("START");
    ASSERT_TRUE(peer.expect("DOSOK", 2000ms));
    handler->hold_next_dut(true);
    EXPECT_TRUE(handler->holds_dut(1)) << "taken: the running test the view waits for";
    peer.send_frame("NEXT");
    ASSERT_TRUE(state_becomes(ht3000::testing));
    EXPECT_TRUE(window.take(1000ms));
    EXPECT_EQ(handler->get_barcode(1).mac, "0011223344BB");
    ASSERT_TRUE(handler->end_test({result(true, 1)}));
    EXPECT_EQ(peer.read_result(2000ms), "ERR PASS0001 00000000 00000000");
}

// Every refusal says why, for the view's alarm; a result taken clears it.
TEST_F(Ht3000, EndTestSaysWhyItRefuses)
{
    start(false);
    EXPECT_FALSE(handler->end_test({result(true, 1)}));
    EXPECT_EQ(handler->refusal(1), "the handler is not waiting for a result (state 1)");
    ASSERT_TRUE(peer.handshake("", 5000ms));
    ASSERT_TRUE(state_becomes(ht3000::testing));
    EXPECT_FALSE(handler->end_test({result(true, 1), result(true, 1)}));
    EXPECT_EQ(handler->refusal(1), "the handler takes one result at a time, not 2");
    ASSERT_TRUE(handler->end_test({result(true, 1)}));
    EXPECT_EQ(handler->refusal(1), "");
}

TEST(Ht3000Port, OpenFailureIsTraced)
{
    zv_test::trace_capture trace;
    const handle<ht3000> handler = zvbttool::benchrun::make_ht3000("HT3000", L"/nonexistent/ttyH", 38400, false);
    EXPECT_FALSE(handler->open());
    EXPECT_TRUE(trace.contains("[ERROR] Open Port:/nonexistent/ttyH BRate:38400 Fail"));
}

TEST(Ht3000Frames, TakeFrameAndBound)
{
    struct frame_case {
        std::string buffer;
        bool taken;
        std::string payload;
        std::string rest;
    };
    const std::vector<frame_case> cases{
        {"#START%", true, "START", ""},
        {"ab#START%#NE", true, "START", "#NE"},
        {"#START", false, "", "#START"},
        {"START%", false, "", "START%"},
        {"%#X%", true, "X", ""},
        {"#%", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        std::string buffer = c.buffer;
        std::string payload;
        EXPECT_EQ(ht3000::take_frame(buffer, payload), c.taken);
        EXPECT_EQ(payload, c.payload);
        EXPECT_EQ(buffer, c.rest);
    }
    std::string buffer = "junk#AB";
    ht3000::bound_receive(buffer);
    EXPECT_EQ(buffer, "#AB");
    buffer = "#" + std::string(1100, 'x') + "#NEXT";
    ht3000::bound_receive(buffer);
    EXPECT_EQ(buffer, "#NEXT");
    buffer = "#" + std::string(1100, 'x');
    ht3000::bound_receive(buffer);
    EXPECT_EQ(buffer, "");
    buffer = "#" + std::string(1100, 'x') + "%";
    ht3000::bound_receive(buffer);
    EXPECT_EQ(buffer.size(), 1102u);  // a finished frame stays
}

}  // namespace
