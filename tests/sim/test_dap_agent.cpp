// The debug-access agent in the virtual DUT, seen from a raw serial port:
// the exact bytes of its connection, replies and rate change.

#include <gtest/gtest.h>

#include <boost/thread/lock_guard.hpp>

#include "sim/vdut/dap_agent_dut.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/base/strings.h"

using zvbttool::byte_vector;
using zvbttool::hex_to_bytes;
using namespace zvsim::vdut;

namespace test_dap_agent {

// Exchanges whole packets, written as hex, with a dap_agent_dut over a plain serial port and
// compares the answers byte for byte. The rig is created before the host, which opens the port by
// the rig's name. Lock and verify requests travel on handle 0x0042, which the connection reply
// hands out, so those tests connect first. Each ask names the exact answer length, because unread
// bytes would run into the next answer; silence is tested by asking for one byte and getting none.
class raw_host {
public:
    explicit raw_host(dap_agent_dut& rig)
    {
        // EXPECT is used because an ASSERT cannot return from a constructor; after a failed open
        // the test carries on.
        const auto result = port.open(zvbttool::to_multibyte(rig.port_name()), 115200, {20, 1, 50, 2, 1000});
        EXPECT_EQ(result.error, 0);
    }

    // Writes the bytes and reads exactly n bytes of answer (fewer on time-out).
    byte_vector ask(const std::string& hex, std::size_t n)
    {
        const byte_vector bytes = hex_to_bytes(hex);
        port.write(bytes.data(), bytes.size());
        return take(n);
    }

    byte_vector take(std::size_t n)
    {
        byte_vector answer(n);
        std::size_t got = 0;
        // One read may bring only part of an answer, so up to four are joined. A silent line uses
        // up all four before the result comes back empty.
        for (int tries = 0; tries < 4 && got < n; ++tries)
            got += port.read(answer.data() + got, n - got).count;
        answer.resize(got);
        return answer;
    }

    zvbttool::platform::serial_port port;
};

TEST(dap_agent, connection_reply_and_dropped_packets_on_the_wire)
{
    dap_agent_dut rig(0, {}, 1021, 8);
    raw_host host(rig);
    // The six address bytes 01 to 06 come back in the connection event, after the new handle 42
    // 00, low byte first.
    EXPECT_EQ(host.ask("01 05 04 0D 01 02 03 04 05 06 00 00 00 00 00 00 00", 21),
              hex_to_bytes("04 0F 04 00 01 05 04 04 03 0B 00 42 00 01 02 03 04 05 06 01 00"));
    EXPECT_TRUE(rig.agent().connected());

    // Lock: completed-packets event for the handle, then the reply on it.
    EXPECT_EQ(host.ask("02 42 00 07 00 00 01 03 00 03 00 00", 19),
              hex_to_bytes("04 13 05 01 42 00 01 00 02 42 00 06 00 00 01 02 00 00 00"));

    // Another handle, and a packet longer than the ACL length: dropped, no answer.
    EXPECT_TRUE(host.ask("02 43 00 07 00 00 01 03 00 03 00 00", 1).empty());
    // The packet carries 7 bytes after its length field, one more than the new limit of 6.
    rig.set_buffers(6, 8);
    EXPECT_TRUE(host.ask("02 42 00 07 00 00 01 03 00 03 00 00", 1).empty());
    EXPECT_EQ(rig.agent().dropped_packets(), 2u);
    // Only the first lock reached the agent as a request; dropped packets are not recorded there.
    EXPECT_EQ(rig.agent().requests().size(), 1u);
}

TEST(dap_agent, faults_shape_the_reply)
{
    dap_agent_dut rig(0, {}, 1021, 8);
    raw_host host(rig);
    // The connection answer is read and thrown away, so that it does not mix with the replies
    // checked below.
    host.ask("01 05 04 0D 00 00 00 00 00 00 00 00 00 00 00 00 00", 21);
    const std::string lock = "02 42 00 07 00 00 01 03 00 03 00 00";

    dap_fault lost;
    lost.kind = dap_fault_kind::dap_fault_kind_lost_completed;
    rig.agent().inject(lost);
    // Without the completed-packets event, only the 11 bytes of the reply remain of the usual 19.
    EXPECT_EQ(host.ask(lock, 11), hex_to_bytes("02 42 00 06 00 00 01 02 00 00 00"));

    dap_fault handle;
    handle.kind = dap_fault_kind::dap_fault_kind_completed_handle;
    handle.value = 0x0043;
    dap_fault count;
    count.kind = dap_fault_kind::dap_fault_kind_completed_count;
    count.value = 2;
    dap_fault status;
    status.kind = dap_fault_kind::dap_fault_kind_status;
    status.value = 0x0007;
    // Three faults queued together all shape the next exchange: handle 43 00, count 02 00 and
    // status 07 00. The completed event is back, so the earlier fault was used up by one request.
    rig.agent().inject(handle);
    rig.agent().inject(count);
    rig.agent().inject(status);
    EXPECT_EQ(host.ask(lock, 19), hex_to_bytes("04 13 05 01 43 00 02 00 02 42 00 06 00 00 01 02 00 07 00"));

    dap_fault missing;
    missing.kind = dap_fault_kind::dap_fault_kind_no_reply;
    missing.opcode = 0x0100;
    // The first request with this opcode still gets its full answer; the second gets nothing, not
    // even the completed event.
    missing.skip = 1;
    rig.agent().inject(missing);
    EXPECT_EQ(host.ask(lock, 19).size(), 19u);
    EXPECT_TRUE(host.ask(lock, 1).empty());
}

TEST(dap_agent, rate_change_answers_at_the_old_rate_then_moves_the_line)
{
    dap_agent_dut rig(11520, {}, 1021, 8);
    raw_host host(rig);
    // The rate is sent low byte first: 00 10 0E 00 is 0x000E1000 = 921600.
    EXPECT_EQ(host.ask("01 5D FC 04 00 10 0E 00", 7), hex_to_bytes("04 0E 04 01 5D FC 00"));
    EXPECT_EQ(rig.agent().baud_rate(), 921600u);
    // Waits until the reply has left at the old rate; the line rate is read only after that. It
    // counts bytes per second at ten bits a byte, so 921600 becomes 92160.
    rig.dut().pty()->drain();
    EXPECT_EQ(rig.dut().pty()->line_rate(), 92160u);
    // A rate of 0 is refused with status 0x12.
    EXPECT_EQ(host.ask("01 5D FC 04 00 00 00 00", 7), hex_to_bytes("04 0E 04 01 5D FC 12"));
}

TEST(dap_agent, verify_needs_the_xmemory_arming)
{
    dap_agent_dut rig(0, {}, 1021, 8);
    raw_host host(rig);
    host.ask("01 05 04 0D 00 00 00 00 00 00 00 00 00 00 00 00 00", 21);
    {
        // The agent's memory is changed under its mutex. The block ends before the next ask, so
        // the lock is not held while waiting for an answer.
        boost::lock_guard<boost::recursive_mutex> lock(rig.agent().mutex());
        rig.agent().core().poke(0, {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    }
    const std::string verify = "02 42 00 12 00 14 01 0E 00 03 00 01 00 00 00 00 00 00 00 09 00 00 00";
    // The request covers 9 bytes from address 0, the digits stored above. Before arming, the reply
    // has status 1 and no result.
    EXPECT_EQ(host.ask(verify, 19), hex_to_bytes("04 13 05 01 42 00 01 00 02 42 00 06 00 14 01 02 00 01 00"));
    EXPECT_EQ(host.ask("01 0A FC 05 35 8E 02 FF FF", 7), hex_to_bytes("04 0E 04 01 0A FC 00"));
    // The same request again, with only the arming command in between: status 0 now, and the reply
    // grows by six bytes, from 19 to 25 in all.
    EXPECT_EQ(host.ask(verify, 25),
              hex_to_bytes("04 13 05 01 42 00 01 00 02 42 00 0C 00 14 01 08 00 00 00 01 00 00 00 F6 89"));
}

}  // namespace test_dap_agent
