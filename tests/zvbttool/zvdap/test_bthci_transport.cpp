// The debug-access transport against the virtual DUT's agent on a pseudo-terminal.

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>

#include "dap_fixture.h"
#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "zvbttool/platform/clock.h"

using namespace dap_test;

namespace test_bthci_transport {

// Little-endian opcode 0x0100 and body length 3, then the three body bytes.
const byte_vector lock_request = {0x00, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00};
const byte_vector lock_reply = {0x00, 0x01, 0x02, 0x00, 0x00, 0x00};

// The header is the first four bytes, opcode and length, and the body is the rest. Each call
// builds a new packet, so tests can queue several without sharing one.
handle<zvdap_packet> lock_packet()
{
    auto packet = create_zvdap_packet(1021);
    static_cast<void>(packet->set_header({lock_request.begin(), lock_request.begin() + 4}));
    static_cast<void>(packet->set_body({lock_request.begin() + 4, lock_request.end()}));
    return packet;
}

// HCI commands the DUT received.
std::vector<byte_vector> commands(zvsim::vdut::controller& hci)
{
    // Packet type 0x01 marks an HCI command; the log can also hold ACL data the host sent.
    std::vector<byte_vector> found;
    for (const auto& packet : hci.host_packets())
        if (!packet.empty() && packet[0] == 0x01)
            found.push_back(packet);
    return found;
}

using bthci_transport_test = dap_fixture;

TEST_F(bthci_transport_test, connect_takes_buffer_sizes_and_limits_credits_by_rate)
{
    struct row {
        std::uint32_t baud;
        bool connects;
        std::uint32_t credits;
    };
    // At 115200 and 230400 baud the link takes all 8 buffers the controller reports; at 460800 and
    // 921600 it limits itself to 2. 57600 is not accepted at all.
    const row rows[] = {{115200, true, 8}, {230400, true, 8}, {460800, true, 2}, {921600, true, 2}, {57600, false, 0}};
    for (const row& r : rows) {
        // A new DUT and link for each row, so the command log below holds this row's commands
        // only.
        start(r.baud);
        EXPECT_EQ(link->connect(1000), r.connects) << r.baud;
        EXPECT_EQ(link->is_connected(), r.connects) << r.baud;
        int size = -1;
        EXPECT_EQ(link->max_packet_size(size), r.connects) << r.baud;
        if (!r.connects) {
            // Refused in the first step: only Read_Buffer_Size went out.
            EXPECT_EQ(commands(rig->hci()), (std::vector<byte_vector>{{0x01, 0x05, 0x10, 0x00}}));
            continue;
        }
        EXPECT_EQ(size, 1021);
        EXPECT_EQ(link->credit_limit(), r.credits) << r.baud;
        EXPECT_EQ(link->connection_handle(), 0x42);
        // The order is Read_Buffer_Size (0x1005), Host_Buffer_Size (0x0C33) with an ACL length of
        // 0x0FFC, then Create_Connection (0x0405) with its 13 parameter bytes all zero. Opcodes
        // are little endian, so 0x0C33 goes out as 33 0C.
        EXPECT_EQ(commands(rig->hci()),
                  (std::vector<byte_vector>{
                      {0x01, 0x05, 0x10, 0x00},
                      {0x01, 0x33, 0x0C, 0x07, 0xFC, 0x0F, 0xFF, 0x01, 0x00, 0x01, 0x00},
                      {0x01, 0x05, 0x04, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  }));
    }
}

TEST_F(bthci_transport_test, controller_without_buffers_is_refused)
{
    start(115200, {}, 1021, 0);
    // The rate is a supported one, so the refusal comes from the buffer count of 0: with no credit
    // no packet could ever be sent.
    EXPECT_FALSE(link->connect(1000));
    EXPECT_FALSE(link->is_connected());
}

TEST_F(bthci_transport_test, packets_beyond_the_credits_wait_in_the_queue)
{
    start(921600);
    ASSERT_TRUE(link->connect(1000));
    agent().inject({zvsim::vdut::dap_fault_kind::dap_fault_kind_no_reply, zvsim::vdut::dap_any_request, 0, true});
    EXPECT_TRUE(link->send(lock_packet()));
    EXPECT_TRUE(link->send(lock_packet()));
    // Both credits of this rate are used up, yet the send still answers true: it means accepted,
    // not sent.
    EXPECT_TRUE(link->send(lock_packet()));
    EXPECT_EQ(link->in_flight(), 2u);
    EXPECT_EQ(link->queued_packets(), 1u);

    // No reply in time: the packets in flight are taken as lost and the
    // waiting one is dropped with its transfer; the link does not stall.
    EXPECT_EQ(link->receive(50), receive_no_reply);
    EXPECT_EQ(link->in_flight(), 0u);
    EXPECT_EQ(link->queued_packets(), 0u);
    // Only two requests reached the agent, so the third was dropped from the queue and not sent
    // when the credits were freed.
    EXPECT_EQ(agent().requests().size(), 2u);

    agent().clear_faults();
    ASSERT_TRUE(link->send(lock_packet()));
    ASSERT_EQ(link->receive(1000), receive_reply_queued);
    byte_vector reply;
    ASSERT_TRUE(link->pop_packet()->serialize(reply));
    EXPECT_EQ(reply, lock_reply);
    EXPECT_EQ(link->in_flight(), 0u);
}

TEST_F(bthci_transport_test, reply_checks)
{
    start(115200);
    ASSERT_TRUE(link->connect(1000));
    // Number_Of_Completed_Packets (0x13) for one handle, 0x0042, with a count of 1: the event that
    // gives back one credit.
    const byte_vector event = {0x04, 0x13, 0x05, 0x01, 0x42, 0x00, 0x01, 0x00};
    const byte_vector acl_head = {0x02, 0x42, 0x00, 0x06, 0x00};
    auto join = [](std::initializer_list<byte_vector> parts) {
        byte_vector out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct row {
        const char* what;
        byte_vector bytes;
        int result;
    };
    // Each refused row changes one thing in the good exchange. An event with the wrong handle or
    // count rejects the reply that follows, while a missing event is tolerated; 0x7E is no packet
    // type and is skipped.
    const row rows[] = {
        {"event and reply", join({event, acl_head, lock_reply}), receive_reply_queued},
        {"event names another handle", join({{0x04, 0x13, 0x05, 0x01, 0x43, 0x00, 0x01, 0x00}, acl_head, lock_reply}),
         receive_no_reply},
        {"event completes two packets", join({{0x04, 0x13, 0x05, 0x01, 0x42, 0x00, 0x02, 0x00}, acl_head, lock_reply}),
         receive_no_reply},
        {"reply on another handle", join({event, {0x02, 0x43, 0x00, 0x06, 0x00}, lock_reply}), receive_no_reply},
        {"opcode 0xC101", join({event, acl_head, {0x01, 0xC1, 0x02, 0x00, 0x00, 0x00}}), receive_no_reply},
        {"opcode 0x0020 (the 0xC101 reply)", join({event, acl_head, {0x20, 0x00, 0x02, 0x00, 0x00, 0x00}}),
         receive_reply_queued},
        {"status 1", join({event, acl_head, {0x00, 0x01, 0x02, 0x00, 0x01, 0x00}}), receive_no_reply},
        {"body longer than the packet", join({event, acl_head, {0x00, 0x01, 0x04, 0x00, 0x00, 0x00}}),
         receive_no_reply},
        {"packet shorter than 6 bytes", join({event, {0x02, 0x42, 0x00, 0x05, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00}}),
         receive_no_reply},
        {"reply without its event", join({acl_head, lock_reply}), receive_reply_queued},
        {"stray byte before the event", join({{0x7E}, event, acl_head, lock_reply}), receive_reply_queued},
    };
    for (const row& r : rows) {
        // The bytes are handed straight to the link with no request sent. All rows share one link,
        // so bytes left by one row would be read as the start of the next.
        link->on_receive(r.bytes);
        EXPECT_EQ(link->receive(200), r.result) << r.what;
        const auto reply = link->pop_packet();
        EXPECT_EQ(static_cast<bool>(reply), r.result == receive_reply_queued) << r.what;
        // Whatever the verdict, the whole reply was taken off the link.
        byte_vector rest;
        EXPECT_EQ(link->read_exact(0, 1, rest), -1) << r.what;
    }
}

TEST_F(bthci_transport_test, reply_longer_than_the_controller_acl_length_is_taken)
{
    // The controller's ACL length bounds what the host sends; its replies may be
    // longer (a read reply of a 256-byte packet on a link of 64).
    start(115200, {}, 64);
    ASSERT_TRUE(link->connect(1000));
    // A read reply, opcode 0x0110: length 0x62 is 98, two status bytes and 96 data bytes. With the
    // 4-byte header that makes 102, the ACL length in the wire bytes below and well above the
    // link's 64.
    byte_vector reply = {0x10, 0x01, 0x62, 0x00, 0x00, 0x00};
    for (int i = 0; i < 96; ++i)
        reply.push_back(static_cast<std::uint8_t>(i));
    byte_vector wire = {0x04, 0x13, 0x05, 0x01, 0x42, 0x00, 0x01, 0x00, 0x02, 0x42, 0x00, 102, 0x00};
    wire.insert(wire.end(), reply.begin(), reply.end());
    link->on_receive(wire);
    ASSERT_EQ(link->receive(200), receive_reply_queued);
    const auto packet = link->pop_packet();
    ASSERT_TRUE(packet);
    byte_vector taken;
    ASSERT_TRUE(packet->serialize(taken));
    EXPECT_EQ(taken, reply);
    byte_vector rest;
    EXPECT_EQ(link->read_exact(0, 1, rest), -1);
}

// A tick that moves tick_step ms at every reading on the test's thread.
std::atomic<std::uint32_t> fake_tick{1000};
std::atomic<std::uint32_t> tick_step{200};
// Set before stepping_tick is installed, since the tick may be read from other threads without a
// lock.
boost::thread::id test_thread;

// Only the test's own thread moves the clock; readings on other threads return it unchanged, so
// they cannot add steps to the test's count. With a step of 200 the readings from 1000 are 1200,
// 1400 and so on.
std::uint32_t stepping_tick()
{
    if (boost::this_thread::get_id() == test_thread) {
        const std::uint32_t step = tick_step.load();
        return fake_tick.fetch_add(step) + step;
    }
    return fake_tick.load();
}

TEST_F(bthci_transport_test, read_exact_late_bytes_are_consumed_and_fail)
{
    start(115200);
    byte_vector out;
    link->on_receive({1, 2, 3});
    // 200 ms per reading: the deadline passes between two readings of one read_exact.
    test_thread = boost::this_thread::get_id();
    tick_step = 200;
    const auto previous = zvbttool::platform::set_tick_source(&stepping_tick);
    // The time-out of 250 ms covers one step of 200 but not two. The two bytes asked for are taken
    // off the buffer even so, which leaves only the 3.
    const int late = link->read_exact(250, 2, out);
    // The real clock comes back before any check or later read, as those depend on time passing by
    // itself.
    zvbttool::platform::set_tick_source(previous);
    EXPECT_EQ(late, -1);
    ASSERT_EQ(link->read_exact(100, 1, out), 1);
    EXPECT_EQ(out, byte_vector{3});

    // Nothing arriving: -1 after the time-out; a closed port: -2.
    EXPECT_EQ(link->read_exact(20, 1, out), -1);
    static_cast<void>(link->close(0));
    EXPECT_EQ(link->read_exact(20, 1, out), -2);
}

TEST_F(bthci_transport_test, each_part_of_a_reply_has_its_own_time)
{
    start(115200);
    ASSERT_TRUE(link->connect(1000));
    byte_vector wire = {0x04, 0x13, 0x05, 0x01, 0x42, 0x00, 0x01, 0x00, 0x02, 0x42, 0x00, 0x06, 0x00};
    wire.insert(wire.end(), lock_reply.begin(), lock_reply.end());
    link->on_receive(wire);
    // 30 ms per reading: each read of the reply fits its own time-out of 100 ms,
    // the whole reply does not.
    test_thread = boost::this_thread::get_id();
    tick_step = 30;
    const auto previous = zvbttool::platform::set_tick_source(&stepping_tick);
    // At 30 ms a reading, a single read has room for three steps (90 ms) before its 100 ms are
    // over; a deadline shared by all the reads would run out part way.
    const int result = link->receive(100);
    zvbttool::platform::set_tick_source(previous);
    EXPECT_EQ(result, receive_reply_queued);
    EXPECT_TRUE(link->pop_packet());
}

TEST_F(bthci_transport_test, change_baudrate_with_and_without_reopening)
{
    start(115200);
    auto request = [](std::uint32_t rate, bool with_reopen, bool reopen) {
        auto p = properties_info::create();
        // A new set holds none of these names yet: every set succeeds.
        (void)p->set("BAUDRATE", rate);
        (void)p->set("timeout", std::int64_t{1000});
        if (with_reopen)
            (void)p->set("re_opep_port", reopen);
        return p;
    };
    const std::size_t before = commands(rig->hci()).size();
    // The request must say whether to reopen the host port; without that setting it fails before
    // any command goes out.
    EXPECT_FALSE(link->change_baudrate(request(921600, false, false)));
    EXPECT_EQ(commands(rig->hci()).size(), before);

    // Chip only: the host port keeps its rate.
    ASSERT_TRUE(link->change_baudrate(request(460800, true, false)));
    // Vendor command 0xFC5D carries the rate as four little-endian bytes: 460800 is 0x00070800,
    // sent as 00 08 07 00.
    EXPECT_EQ(commands(rig->hci()).back(), (byte_vector{0x01, 0x5D, 0xFC, 0x04, 0x00, 0x08, 0x07, 0x00}));
    EXPECT_EQ(agent().baud_rate(), 460800u);
    EXPECT_EQ(link->port_baud(), 115200u);

    // Chip and host: the port is reopened at the new rate and the link works on.
    ASSERT_TRUE(link->change_baudrate(request(921600, true, true)));
    EXPECT_EQ(link->port_baud(), 921600u);
    // The chip's line takes the new rate once its reply has gone out.
    for (int i = 0; i < 100 && rig->dut().pty()->line_rate() != 92160u; ++i)
        boost::this_thread::sleep(boost::posix_time::milliseconds(10));
    // 92160 is a tenth of 921600: ten line bits for each byte.
    EXPECT_EQ(rig->dut().pty()->line_rate(), 92160u);
    ASSERT_TRUE(link->connect(1000));
    EXPECT_EQ(link->credit_limit(), 2u);
    ASSERT_TRUE(link->send(lock_packet()));
    EXPECT_EQ(link->receive(1000), receive_reply_queued);
}

TEST_F(bthci_transport_test, reopen_port_and_close)
{
    start(115200);
    auto rate = properties_info::create();
    (void)rate->set("BAUDRATE", std::uint32_t{230400});  // a new set
    ASSERT_TRUE(link->reopen_port(rate));
    EXPECT_EQ(link->port_baud(), 230400u);
    ASSERT_TRUE(link->connect(1000));
    EXPECT_FALSE(link->reopen_port(properties_info::create()));

    ASSERT_TRUE(link->open(0));
    ASSERT_TRUE(link->connect(1000));
    EXPECT_TRUE(link->close(0));
    EXPECT_FALSE(link->is_connected());
    int size = 0;
    EXPECT_FALSE(link->max_packet_size(size));
    EXPECT_FALSE(link->send(nullptr));
}

TEST_F(bthci_transport_test, writeXMem_sends_the_vendor_command)
{
    start(115200);
    ASSERT_TRUE(link->writeXMem(0x358E, 2, {0xFF, 0xFF}));
    // The address goes out high byte first, unlike the opcode: 35 8E for 0x358E, then the count
    // and the data, 2 + 1 + 2 = 5 parameter bytes.
    EXPECT_EQ(commands(rig->hci()).back(), (byte_vector{0x01, 0x0A, 0xFC, 0x05, 0x35, 0x8E, 0x02, 0xFF, 0xFF}));
    {
        boost::lock_guard<boost::recursive_mutex> lock(rig->hci().mutex());
        EXPECT_EQ(rig->hci().chip().xmem[0x358E], 0xFF);
        EXPECT_EQ(rig->hci().chip().xmem[0x358F], 0xFF);
    }
    // The count of 3 does not match the single data byte.
    EXPECT_FALSE(link->writeXMem(0x0000, 3, {0x01}));

    zvsim::vdut::fault refuse;
    refuse.kind = zvsim::vdut::fault_kind::fault_kind_status;
    refuse.opcode = 0xFC0A;
    refuse.value = 0x12;
    rig->hci().inject(refuse);
    // The controller answers with the nonzero status 0x12, which must turn into false.
    EXPECT_FALSE(link->writeXMem(0x358E, 2, {0xFF, 0xFF}));
}

TEST_F(bthci_transport_test, without_port_settings_there_is_no_port)
{
    link = create_bthci_transport(properties_info::create());
    std::uint32_t credits = 5;
    // The output is set to 0 even on failure, so the 5 put in before must not survive.
    EXPECT_FALSE(link->acl_credits(credits));
    EXPECT_EQ(credits, 0u);
    EXPECT_FALSE(link->open(0));
    EXPECT_FALSE(link->connect(100));
}

TEST(bthci_transport_flood, a_peer_flooding_8_mib_fails_the_link_with_the_buffer_bounded)
{
    zvsim::pty_pair peer;
    const auto link = create_bthci_transport(port_properties(zvbttool::to_wide(peer.slave_path()), 115200));
    ASSERT_EQ(link->port_error(), 0);
    const byte_vector flood(64 * 1024, 0x00);  // bytes out of step, never a packet
    for (int piece = 0; piece < 128; ++piece)
        peer.post(flood);
    std::size_t most = 0;
    // The buffer is sampled at each poll while the flood runs, so a passing overshoot can be seen
    // and not only the final size.
    EXPECT_TRUE(zv_test::eventually([&] {
        most = std::max(most, link->buffered());
        return link->port_error() == ENOBUFS;
    }));
    EXPECT_LE(most, bthci_transport::receive_limit);
    EXPECT_LE(link->buffered(), bthci_transport::receive_limit);
    // The link is down like after any line fault.
    byte_vector out;
    // -2 is the answer for a closed port, not the -1 of a time-out.
    EXPECT_EQ(link->read_exact(100, 1, out), -2);
    EXPECT_EQ(link->receive(100), receive_no_reply);
}

}  // namespace test_bthci_transport
