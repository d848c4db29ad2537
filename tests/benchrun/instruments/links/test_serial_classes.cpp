// The station's serial classes on pseudo-terminals: the blocking short read,
// the H4 packet framing of the proxy port and the HCI bridge.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "benchrun/instruments/links/bridge_uart.h"
#include "benchrun/instruments/links/comsync.h"
#include "benchrun/instruments/links/hciproxy.h"
#include "sim/pty/pty_pair.h"
#include "sim/vdut/vdut.h"
#include "support/eventually.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/serial_list.h"

namespace test_serial_classes {

using namespace std::chrono_literals;
using zvbttool::byte_vector;
using zvbttool::comsync_type;
using zvbttool::handle;
using zvbttool::hciproxy_type;
using zvbttool::benchrun::bridge_uart;
using zv_test::eventually;
using zv_test::hex;
using steady = std::chrono::steady_clock;

std::wstring wide(const std::string& text) { return zvbttool::to_wide(text); }

zvsim::bytes text_bytes(const std::string& text) { return zvsim::bytes(text.begin(), text.end()); }

// Builds the string from exactly n bytes, so a read buffer that has no terminating zero can still
// be compared as text.
std::string text_of(const std::uint8_t* bytes, std::size_t n) { return std::string(bytes, bytes + n); }

long long ms_since(steady::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start).count();
}

// A port that shows its receive buffer to the test.
class probe_port : public zvbttool::comasync_type {
public:
    explicit probe_port(const std::wstring& name) : comasync_type(name, 115200) {}
    // Closing here runs before the base destructor starts, while the object is still a complete
    // probe_port.
    ~probe_port() override { close(); }
    using combase_type::received_empty;
};

TEST(ComsyncRead, ShortAnswerWaitsOutTheDeadlineLongAnswerReturnsAtOnce)
{
    zvsim::pty_pair box;
    const handle<comsync_type> port = zvbttool::make_comsync_type(wide(box.slave_path()), 9600);
    ASSERT_TRUE(port->open());
    std::uint8_t out[comsync_type::read_max] = {};

    box.send(text_bytes("OPEN READY"));  // 10 bytes: one short of a full read
    auto start = steady::now();
    // A full read is 11 bytes, so with 10 present the call must go on waiting for one more and
    // hand over what it has only at its deadline.
    ASSERT_EQ(port->read(out), 10u);
    EXPECT_EQ(text_of(out, 10), "OPEN READY");
    EXPECT_GE(ms_since(start), 190);

    box.send(text_bytes("CLOSE READY\r"));  // 12 bytes
    ASSERT_TRUE(eventually([&] { return port->is_open(); }));
    start = steady::now();
    std::size_t n = 0;
    // The first read may start before all 12 bytes arrived; it then returns once 11 are there.
    n = port->read(out);
    EXPECT_EQ(text_of(out, n), "CLOSE READY");
    // The limit lies well under the 190 ms of the short read above, so a read that waited for its
    // deadline cannot pass as a full one.
    EXPECT_LT(ms_since(start), 150);
    // 12 bytes sent less the 11 returned leaves one, the carriage return; a read that discarded
    // its surplus would return 0 here.
    ASSERT_EQ(port->read(out), 1u);  // the rest stayed for the next read
    EXPECT_EQ(out[0], '\r');

    port->close();
    box.send(text_bytes("late"));
    // A read on a closed port returns 0 even though the peer has just sent four bytes.
    EXPECT_EQ(port->read(out), 0u);
}

TEST(Combase, ClearRxEmptiesTheReceiveBuffer)
{
    zvsim::pty_pair peer;
    const handle<probe_port> port(new probe_port(wide(peer.slave_path())));
    ASSERT_TRUE(port->open());
    peer.send(text_bytes("left over"));
    // Clearing before anything had arrived would prove nothing, so the test first waits until the
    // buffer holds data.
    ASSERT_TRUE(eventually([&] { return !port->received_empty(); }));
    port->clear_rx();
    EXPECT_TRUE(port->received_empty());
    EXPECT_TRUE(port->read().empty());
}

// One row of the settle() table: the input, the expected result, the number of leading bytes to be
// dropped and the exact trace lines in order.
struct h4_case {
    const char* name;
    byte_vector bytes;
    bool complete;
    std::size_t dropped;
    std::vector<std::string> traces;
};

// The count in present includes the 3 header bytes, so a whole event with 255 parameters needs 258
// and 257 is one short. A length above 255 would wrap in the single length byte, and a present
// below 3 would cut the header.
byte_vector event_with_length(std::size_t length, std::size_t present)
{
    byte_vector bytes{0x04, 0x0E, static_cast<std::uint8_t>(length)};
    bytes.resize(present, 0x5A);
    return bytes;
}

TEST(HciProxy, PacketCompleteTable)
{
    const std::string acl = "[ERROR]HCI HCI_TYPE_ACL event";
    const std::string other = "[ERROR]HCI other event";
    // ACL data has a 5-byte header with a two-byte length, low byte first: 02 01 20 02 00 AA BB is
    // 5 + 2 = 7 bytes, dropped as one piece with one trace. With length 5 and only 7 of 10 bytes
    // present, nothing is dropped yet. Unknown bytes go one at a time, each with its own trace.
    // The result is true only if a whole command or event stands at the front after the dropping.
    const std::vector<h4_case> cases{
        {"empty", {}, false, 0, {}},
        {"event 255 short by one", event_with_length(255, 257), false, 0, {}},
        {"event 255 whole", event_with_length(255, 258), true, 0, {}},
        {"event header only", hex("04 0E"), false, 0, {}},
        {"command of 4 bytes", hex("01 03 0C 00"), true, 0, {}},
        {"command waiting for parameters", hex("01 01 10 02 00"), false, 0, {}},
        {"command and the start of the next", hex("01 03 0C 00 01 03"), true, 0, {}},
        {"ACL whole, event behind", hex("02 01 20 02 00 AA BB 04 0E 01 00"), true, 7, {acl}},
        {"ACL not whole yet", hex("02 01 20 05 00 AA BB"), false, 0, {}},
        {"ACL alone", hex("02 01 20 00 00"), false, 5, {acl}},
        {"unknown byte, command behind", hex("FF 01 03 0C 00"), true, 1, {other}},
        {"two unknown bytes", hex("00 09"), false, 2, {other, other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zv_test::trace_capture trace;
        // No row expects 99, so a call that leaves the count unwritten fails the comparison.
        std::size_t dropped = 99;
        EXPECT_EQ(hciproxy_type::settle(c.bytes.data(), c.bytes.size(), &dropped), c.complete);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(trace.lines(), c.traces);
    }
}

// Collects what a proxy port delivers.
struct deliveries {
    // Guards packets, because the port's callback may add to it while the test thread is polling.
    boost::mutex lock;
    std::vector<byte_vector> packets;
    void add(const byte_vector& bytes)
    {
        boost::lock_guard<boost::mutex> guard(lock);
        packets.push_back(bytes);
    }
    // Returns a copy made under the lock, so the caller can look through it while further packets
    // are being added.
    std::vector<byte_vector> get()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return packets;
    }
};

TEST(HciProxy, DropsLeadingAclAndDeliversTheEventBehindIt)
{
    zvsim::pty_pair peer;
    const handle<hciproxy_type> port = zvbttool::make_hciproxy_type(wide(peer.slave_path()));
    EXPECT_EQ(port->baud(), 115200u);
    deliveries got;
    // Set before open(), so that a packet arriving right after the opening already finds its
    // receiver.
    port->set_callback([&got](const byte_vector& bytes) { got.add(bytes); });
    ASSERT_TRUE(port->open());
    peer.send(hex("02 01 20 02 00 AA BB"));
    peer.send(hex("04 0E 04 01 03 0C 00"));
    ASSERT_TRUE(eventually([&] { return !got.get().empty(); }));
    // Checking the first delivery shows that the 7 ACL bytes were not handed over ahead of the
    // event.
    EXPECT_EQ(got.get().front(), hex("04 0E 04 01 03 0C 00"));
    // The callback refers to got, which is declared after port and so is destroyed before it;
    // removing the callback keeps a late packet from reaching a dead object.
    port->set_callback({});
}

TEST(HciProxy, DeliversWholePacketsAndKeepsTheUnfinishedOne)
{
    // Here packets holds all whole packets joined into one vector, while consumed also counts the
    // bytes that were dropped between them.
    struct collect_case {
        const char* name;
        byte_vector bytes;
        byte_vector packets;
        std::size_t consumed;
    };
    // In the second row 4 event bytes, 5 ACL bytes and 3 event bytes make 12 consumed, of which 7
    // are delivered. In the first row the trailing 04 0E stays unconsumed, and in the last the
    // command needs 5 bytes but has 4.
    const std::vector<collect_case> cases{
        {"event and the start of the next", hex("04 0E 01 00 04 0E"), hex("04 0E 01 00"), 4},
        {"two events, ACL between", hex("04 0E 01 00 02 01 20 00 00 04 0F 00"), hex("04 0E 01 00 04 0F 00"), 12},
        {"unfinished only", hex("01 03 0C 01"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t consumed = 99;
        EXPECT_EQ(hciproxy_type::collect(c.bytes.data(), c.bytes.size(), &consumed), c.packets);
        EXPECT_EQ(consumed, c.consumed);
    }

    // On a port: the second event's start waits for its rest.
    zvsim::pty_pair peer;
    const handle<hciproxy_type> port = zvbttool::make_hciproxy_type(wide(peer.slave_path()));
    deliveries got;
    port->set_callback([&got](const byte_vector& bytes) { got.add(bytes); });
    ASSERT_TRUE(port->open());
    peer.send(hex("04 0E 04 01 03 0C 00 04 0E"));
    // The rest is sent only after the first delivery, so the second event really is split: its two
    // start bytes must be kept by the port across separate arrivals.
    ASSERT_TRUE(eventually([&] { return got.get().size() == 1; }));
    peer.send(hex("04 01 03 0C 00"));
    ASSERT_TRUE(eventually([&] { return got.get().size() == 2; }));
    EXPECT_EQ(got.get()[0], hex("04 0E 04 01 03 0C 00"));
    // The 2 bytes held back and the 5 sent later make the 7-byte event; losing the held bytes
    // would leave 04 01 03 0C 00, which starts no valid event.
    EXPECT_EQ(got.get()[1], hex("04 0E 04 01 03 0C 00"));
    port->set_callback({});
}

// A lower-case com name, a bare tty name and an absolute device path are accepted; a relative path
// such as dev/ttyS0 is not, nor is the empty name.
TEST(PortNames, SerialPortNameTest)
{
    using zvbttool::platform::is_serial_port_name;
    EXPECT_TRUE(is_serial_port_name("com3"));
    EXPECT_TRUE(is_serial_port_name("ttyUSB0"));
    EXPECT_TRUE(is_serial_port_name("/dev/pts/4"));
    EXPECT_FALSE(is_serial_port_name("USB"));
    EXPECT_FALSE(is_serial_port_name(""));
    EXPECT_FALSE(is_serial_port_name("dev/ttyS0"));
}

TEST(BridgeUart, NamesAreCheckedBeforeAnyOpen)
{
    zvsim::pty_pair tester;
    const handle<bridge_uart> bridge = zvbttool::benchrun::make_bridge_uart();
    zv_test::trace_capture trace;
    EXPECT_FALSE(bridge->open("USB", tester.slave_path()));
    // The silence tells the two refusals apart: a bad name returns false without a trace, while a
    // failed open leaves an error line.
    EXPECT_TRUE(trace.lines().empty());

    // com3 is a serial port name; there is no such device here.
    EXPECT_FALSE(bridge->open("com3", tester.slave_path()));
    EXPECT_TRUE(trace.contains("[ERROR] bridge_uart open com3 Fail"));
    // The second name is a usable terminal, yet one side that fails to open is enough to leave the
    // bridge unjoined.
    EXPECT_FALSE(bridge->joined());
}

TEST(BridgeUart, ForwardsBothWaysBetweenVirtualDutAndTester)
{
    auto dut = zvsim::vdut::virtual_dut::on_pty();
    zvsim::pty_pair tester;
    const handle<bridge_uart> bridge = zvbttool::benchrun::make_bridge_uart();
    zv_test::trace_capture trace;
    ASSERT_TRUE(bridge->open(tester.slave_path(), dut->pty()->path()));
    EXPECT_TRUE(trace.contains("[INFO] bridge_uart open " + tester.slave_path()));
    EXPECT_TRUE(bridge->joined());

    // HCI_Reset from the tester reaches the DUT; its Command Complete comes back.
    for (int round = 0; round < 3; ++round) {
        // Repeating the exchange shows up stray bytes: anything extra after one reply would shift
        // the next 7-byte read and break its comparison.
        tester.send(hex("01 03 0C 00"));
        const zvsim::bytes reply = tester.read_exact(7, 5000ms);
        EXPECT_EQ(byte_vector(reply.begin(), reply.end()), hex("04 0E 04 01 03 0C 00"));
    }
    // ACL data is never forwarded; the command behind it is.
    tester.send(hex("02 01 20 01 00 55 01 03 0C 00"));
    // The first 6 bytes sent are ACL data and the last 4 are the reset command, so the one reply
    // expected is the answer to that command.
    const zvsim::bytes reply = tester.read_exact(7, 5000ms);
    EXPECT_EQ(byte_vector(reply.begin(), reply.end()), hex("04 0E 04 01 03 0C 00"));

    bridge->close();
    EXPECT_FALSE(bridge->joined());
}

// Events of the largest size, as one burst.
zvsim::bytes event_burst(std::size_t count)
{
    zvsim::bytes burst;
    // Each event adds 258 bytes, so 20 events make 5,160 bytes and 1,000 make 258,000.
    for (std::size_t i = 0; i < count; ++i) {
        const byte_vector event = event_with_length(255, 258);
        burst.insert(burst.end(), event.begin(), event.end());
    }
    return burst;
}

TEST(BridgeUart, BothWritesFailingAtOnceCloseItOnce)
{
    // Neither side reads what the bridge writes: both directions fill their
    // line, and both forwards time out together.
    zvsim::pty_pair a;
    zvsim::pty_pair b;
    const handle<bridge_uart> bridge = zvbttool::benchrun::make_bridge_uart();
    ASSERT_TRUE(bridge->open(a.slave_path(), b.slave_path()));
    const zvsim::bytes burst = event_burst(1000);
    a.post(burst);
    b.post(burst);
    // Nothing has called close() yet, so the bridge has to leave the joined state by itself after
    // its failed writes.
    EXPECT_TRUE(eventually([&] { return !bridge->joined(); }));
    // An explicit close after the bridge has shut itself down must return normally and change
    // nothing.
    bridge->close();
    EXPECT_FALSE(bridge->joined());
    a.vanish();
    b.vanish();
}

TEST(BridgeUart, CloseWhileBothDirectionsForward)
{
    zvsim::pty_pair a;
    zvsim::pty_pair b;
    // Limiting the byte rate stretches the 5,160-byte bursts, so traffic is still under way when
    // close() is called.
    a.set_byte_rate(11520);
    b.set_byte_rate(11520);
    const handle<bridge_uart> bridge = zvbttool::benchrun::make_bridge_uart();
    ASSERT_TRUE(bridge->open(a.slave_path(), b.slave_path()));
    const zvsim::bytes burst = event_burst(20);
    a.post(burst);
    b.post(burst);
    // Both sides read, so forwarding keeps going until the close.
    std::atomic<bool> done{false};
    // Each read waits only a short time, so the loop comes back to look at done even when no more
    // data arrives.
    std::thread drain_a([&] { while (!done) a.read_some(5ms); });
    std::thread drain_b([&] { while (!done) b.read_some(5ms); });
    // Both counts must pass 1,000, so the close meets traffic in both directions and not just in
    // one.
    ASSERT_TRUE(eventually([&] { return b.bytes_sent() > 1000 && a.bytes_sent() > 1000; }));
    const auto start = steady::now();
    bridge->close();
    // Closing has to interrupt forwarding in progress within a bounded time instead of waiting for
    // the traffic to end.
    EXPECT_LT(ms_since(start), 1500);
    EXPECT_FALSE(bridge->joined());
    // Must be set before the joins, since the drain loops have no other way to end.
    done = true;
    drain_a.join();
    drain_b.join();
    a.vanish();
    b.vanish();
}

}  // namespace
