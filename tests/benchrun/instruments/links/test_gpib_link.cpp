/*
 * Checks gpib_link and its text helpers, mostly against a simulated MT885x on a LAN connection,
 * and against small fake buses where the bus itself must misbehave. Reply faults are queued before
 * the write whose answer they change; then read_line shows how the link joins, keeps or drops the
 * received text. Time-outs are reached without real waiting, through a stepped clock that moves on
 * as it is read. The bus library and the tick source are global, so a test that replaces them puts
 * the previous ones back at its end.
 */
#include "benchrun/instruments/links/gpib_link.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "benchrun/instruments/mt885x_bench.h"
#include "support/eventually.h"
#include "support/trace_capture.h"

namespace zvbttool::zvbtdev {
namespace test_gpib_link {

namespace gp = zvbttool::platform;
using zvsim::rfinst::fault_kind;
using zvsim::rfinst::reply_fault;

// Since empty pieces vanish, a piece's index does not tell its field position: ",a,,b," gives a at
// 0 and b at 1. Text made only of delimiters gives no pieces, just like empty text.
TEST(SplitText, DropsEmptyPieces)
{
    const struct {
        const char* text;
        char delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {",a,,b,", ',', {"a", "b"}},
        {"a,b,c", ',', {"a", "b", "c"}},
        {"", ',', {}},
        {",,,", ',', {}},
        {"4.16", '.', {"4", "16"}},
        {"C4.16.902c", '.', {"C4", "16", "902c"}},
        {"abc", ',', {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_text(c.text, c.delimiter), c.pieces) << c.text;
    }
}

// Leading blanks and a sign are accepted, but a character left after the number selects the
// fallback, even one trailing blank. Empty text is the exception, giving 0 and not the fallback. A
// negative number wraps around as unsigned, so -100 becomes 4294967196 where unsigned has 32 bits.
TEST(ToUlongOr, WholeTextOrFallback)
{
    const struct {
        const char* text;
        unsigned fallback;
        unsigned value;
    } cases[] = {
        {"12x", 10000, 10000}, {"7", 10000, 7},     {"", 10000, 0},     {" 7", 10, 7},
        {"+7", 10, 7},         {"7 ", 10, 10},      {"abc", 3000, 3000}, {"-100", 10000, static_cast<unsigned>(-100)},
        {"0.5", 3000, 3000},   {"2", 3000, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_ulong_or(c.text, c.fallback), c.value) << '"' << c.text << '"';
    }
}

class GpibLinkLan : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.open(0, 1, 0)); }
    // Some tests close the link themselves, so closing it a second time has to be harmless.
    void TearDown() override { link.close(); }

    // Declared before the link so that it is destroyed after it, and the simulator outlives the
    // connection to it.
    zv_test::mt885x_bench bench;
    gpib_link link;
};

TEST_F(GpibLinkLan, OpenPausesAfterTheDeviceClear)
{
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(link.board_index(), 0);
    EXPECT_EQ(link.address488(), 1);
    EXPECT_EQ(bench.sleeps.pauses(), std::vector<std::uint32_t>{300});
    link.close();
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(link.address488(), 0xFFFF);
    EXPECT_EQ(link.board_index(), -1);
}

TEST_F(GpibLinkLan, ReplySplitOverTwoChunksComesWhole)
{
    bench.core.add_fault({fault_kind::split, "*IDN?", 20, {}, 0});
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    EXPECT_EQ(link.read_line(), "ANRITSU,MT8852B,6201234567,4.16");
}

TEST_F(GpibLinkLan, SecondLineOfOneChunkIsReadWithoutTraffic)
{
    bench.core.add_fault({fault_kind::stale_ahead, "*IDN?", 0, "OP0,PASS", 0});
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    EXPECT_EQ(link.read_line(), "OP0,PASS");
    // The extra line and the real reply are both received by now. An unchanged command count shows
    // that the second line came from text the link had kept.
    const std::size_t commands = bench.core.command_count();
    EXPECT_EQ(link.read_line(), "ANRITSU,MT8852B,6201234567,4.16");
    EXPECT_EQ(bench.core.command_count(), commands);
}

TEST_F(GpibLinkLan, PartialLineIsKeptForTheNextRead)
{
    bench.core.add_fault({fault_kind::no_lf, "*IDN?", 0, {}, 0});
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    // The window ends on the link clock after the partial line came.
    zv_test::stepped_tick::step = 600;
    EXPECT_EQ(link.read_line(), "");
    EXPECT_EQ(link.pending_text(), "ANRITSU,MT8852B,6201234567,4.16");
    // Stops the clock again, so the next read has its full window.
    zv_test::stepped_tick::step = 0;
    ASSERT_TRUE(link.write(1000, "*ESR?"));
    // The kept text has no line end, so the next reply is appended to it: 4.16 followed by the
    // register value 0 reads as 4.160.
    EXPECT_EQ(link.read_line(), "ANRITSU,MT8852B,6201234567,4.160");
}

// A time-out reported by the bus empties the pending text, unlike a read window that runs out on
// the link clock, which keeps it.
TEST(GpibLinkTimeout, TimeoutDropsThePendingText)
{
    zv_test::mt885x_bench bench(1000);   // T3s becomes 3 ms
    gpib_link link;
    ASSERT_TRUE(link.open(0, 1, 0));
    bench.core.add_fault({fault_kind::no_lf, "*IDN?", 0, {}, 0});
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    EXPECT_EQ(link.read_line(), "");   // the partial line, then TIMO
    EXPECT_EQ(link.pending_text(), "");
}

TEST_F(GpibLinkLan, ClosedConnectionFailsTheRead)
{
    bench.core.add_fault({fault_kind::close, "*IDN?", 0, {}, 0});
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    EXPECT_EQ(link.read_line(), "");
    // The link learns of the closed connection in the failed read, and the following write fails
    // too.
    EXPECT_FALSE(link.write(1000, "*IDN?"));
}

TEST_F(GpibLinkLan, CommandErrorFailsWriteVerified)
{
    EXPECT_TRUE(link.write_verified(1000, "*CLS"));
    EXPECT_FALSE(link.write_verified(1000, "NOSUCH 1"));
    // Starts at a value other than the expected 0, so the check proves that GetESR stored
    // something. The failed write_verified had already read the register and thereby cleared the
    // command error.
    std::uint8_t esr = 0xFF;
    ASSERT_TRUE(link.GetESR(esr));
    EXPECT_EQ(esr, 0);   // cleared on read
}

TEST_F(GpibLinkLan, SilentRegisterFailsAfterTenAttempts)
{
    zv_test::trace_capture trace;
    bench.core.add_fault({fault_kind::silence, "*ESR?", 0, {}, 0});
    // Each read's window has passed on the link clock before anything came.
    zv_test::stepped_tick::step = 1000;
    EXPECT_FALSE(link.write_verified(1000, "*CLS"));
    zv_test::stepped_tick::step = 0;
    // The link gives up without waiting for the simulator, which may still be logging the last
    // queries.
    EXPECT_TRUE(zv_test::eventually([&] {
        const auto log = bench.core.log();
        return std::count(log.begin(), log.end(), "*ESR?") == 10;
    }));
    EXPECT_TRUE(trace.contains("[ERROR] Get ESR over 10 times"));
}

// The limit is 8191 characters after formatting. At 8192 nothing is sent, not even a shortened
// command, and the link stays usable for the longest allowed one.
TEST_F(GpibLinkLan, OverlongCommandIsRefusedAndTheLinkStaysOpen)
{
    zv_test::trace_capture trace;
    const std::string long_text(8192, 'A');
    EXPECT_FALSE(link.write(1000, "%s", long_text.c_str()));
    EXPECT_TRUE(trace.contains_text("[ERROR] command over 8191 characters"));
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(bench.core.command_count(), 0u);
    const std::string longest(8191, 'B');
    EXPECT_TRUE(link.write(1000, "%s", longest.c_str()));
}

// A missing library shows up as a failed ibdev call with descriptor -1, not as a crash or a
// failure to create the library object. With no descriptor to hold, the link does not count as
// open afterwards.
TEST(GpibLinkLinuxGpib, MissingLibraryFailsTheOpen)
{
    auto library = gp::make_linux_gpib_library("libgpib-not-installed.so.0");
    int descriptor = 0;
    const gp::gpib_status status = library->ibdev(0, 1, 0, gp::gpib_t3s, 1, 0, descriptor);
    EXPECT_EQ(descriptor, -1);
    EXPECT_EQ(status.ibsta, gp::gpib_err);
    EXPECT_EQ(status.iberr, 0);
    EXPECT_NE(status.ibcntl, 0);

    zv_test::sleep_recorder sleeps;
    gp::gpib_library* previous = gp::set_gpib_library(library.get());
    gpib_link link;
    EXPECT_FALSE(link.open(0, 1, 0));
    EXPECT_FALSE(link.is_open());
    // The previous library goes back before the local one is destroyed, so the global pointer does
    // not dangle.
    gp::set_gpib_library(previous);
}

TEST(GpibSystemTable, ListedBoardGoesToTheLan)
{
    zv_test::scratch_settings_store store;
    zv_test::sleep_recorder sleeps;
    zvsim::rfinst::mt885x_model model;
    zvsim::rfinst::instrument_core core(model);
    zvsim::rfinst::tcp_server server(core);
    // The section name carries the board and the key the primary address, so board 3 with address
    // 5 leads to this server.
    ASSERT_EQ(gp::settings_write_string("GPIB3", "5", server.address()), 0);

    int descriptor = -1;
    EXPECT_FALSE(gp::gpib().ibdev(3, 5, 0, gp::gpib_t3s, 1, 0, descriptor).failed());
    EXPECT_GE(descriptor, gp::gpib_lan_descriptor_base);
    short listener = 0;
    gp::gpib().ibln(descriptor, 5, 0, listener);
    EXPECT_EQ(listener, 1);
    // The simulator serves one client at a time, so this descriptor must be released before the
    // link below can connect.
    gp::gpib().ibonl(descriptor, 0);

    // An address the section does not list is refused.
    EXPECT_TRUE(gp::gpib().ibdev(3, 6, 0, gp::gpib_t3s, 1, 0, descriptor).failed());
    EXPECT_EQ(descriptor, -1);

    gpib_link link;
    ASSERT_TRUE(link.open(3, 5, 0));
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    EXPECT_EQ(link.read_line(), "ANRITSU,MT8852B,6201234567,4.16");
}

TEST(GpibSystemTable, RefusedPeerIsNoListener)
{
    zv_test::scratch_settings_store store;
    zv_test::sleep_recorder sleeps;
    std::string address;
    {
        zvsim::rfinst::mt885x_model model;
        zvsim::rfinst::instrument_core core(model);
        zvsim::rfinst::tcp_server server(core);
        // The address is copied out because the server ends with this block; what remains is a
        // port that refuses connections.
        address = server.address();
    }   // the port is closed again
    ASSERT_EQ(gp::settings_write_string("GPIB2", "1", address), 0);
    gpib_link link;
    // A failed open can still leave a descriptor held, unlike with the missing library above. A
    // caller therefore has to close the link after a failure as well.
    EXPECT_FALSE(link.open(2, 1, 0));
    EXPECT_TRUE(link.is_open());   // the driver closes it
    link.close();
}

}  // namespace
}  // namespace zvbttool::zvbtdev

namespace zvbttool::zvbtdev {
namespace test_gpib_link {

// A bus whose writes never complete: Send and ibwait report neither CMPL nor ERR.
class stuck_bus : public platform::gpib_library {
public:
    platform::gpib_status ibdev(int, int, int, int, int, int, int& descriptor) override
    {
        // The 7 differs from the board numbers used with this bus, 0 and 3, so last_wait shows
        // which of the two was polled.
        descriptor = 7;
        return {platform::gpib_cmpl, 0, 0};
    }
    platform::gpib_status ibclr(int) override { return {platform::gpib_cmpl, 0, 0}; }
    platform::gpib_status ibln(int, int, int, short& listener) override
    {
        listener = 1;
        return {platform::gpib_cmpl, 0, 0};
    }
    platform::gpib_status ibonl(int, int) override { return {platform::gpib_cmpl, 0, 0}; }
    platform::gpib_status ibwait(int descriptor, int) override
    {
        ++waits;
        last_wait = descriptor;
        // An empty status means neither done nor failed, so only the sender's own deadline can end
        // its wait.
        return {0, 0, 0};
    }
    platform::gpib_status Send(int, std::uint16_t, const void*, long, int) override { return {0, 0, 0}; }
    platform::gpib_status Receive(int, std::uint16_t, void*, long, int) override
    {
        return {platform::gpib_err, platform::gpib_eabo, 0};
    }
    int waits = 0;
    int last_wait = 0;
};

// A bus whose instrument streams 'X' without ever ending its line.
class flooding_bus : public stuck_bus {
public:
    platform::gpib_status Receive(int, std::uint16_t, void* buffer, long count, int) override
    {
        // Fills the whole buffer and reports all of it as received, so the link sees full chunks
        // without a line end.
        std::memset(buffer, 'X', static_cast<std::size_t>(count));
        ++receives;
        return {platform::gpib_cmpl, 0, count};
    }
    int receives = 0;
};

TEST(GpibLinkFlood, TextWithoutALineEndIsBoundedDroppedAndFailsTheRead)
{
    zv_test::sleep_recorder sleeps;
    flooding_bus bus;
    platform::gpib_library* previous = platform::set_gpib_library(&bus);
    const auto previous_tick = platform::set_tick_source(&zv_test::stepped_tick::read);
    zv_test::stepped_tick::step = 1;   // a window of 1000 receives
    gpib_link link;
    ASSERT_TRUE(link.open(0, 1, 0));
    zv_test::trace_capture trace;
    // Repeated reads show that text does not pile up from one failed read to the next.
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(link.read_line(), "");
        EXPECT_LE(link.pending_text().size(), gpib_link::pending_limit);
    }
    // Three reads may take 18 receives at most, far below the 1000 that the window would allow
    // each, so it is the size bound that ends them and not the clock. The bound is checked after a
    // chunk was added, which is why 81920 bytes are dropped, 16384 more than the limit.
    EXPECT_LE(bus.receives, 3 * 6);   // each read gives up once the bound is passed
    EXPECT_TRUE(trace.contains_text("[ERROR] GPIB reply over 65536 bytes without a line end: 81920 bytes dropped"))
        << ::testing::PrintToString(trace.lines());
    zv_test::stepped_tick::step = 0;
    platform::set_tick_source(previous_tick);
    platform::set_gpib_library(previous);
}

TEST(GpibLinkSend, WriteNotCompleteByTheDeadlineFails)
{
    zv_test::sleep_recorder sleeps;
    stuck_bus bus;
    platform::gpib_library* previous = platform::set_gpib_library(&bus);
    const auto previous_tick = platform::set_tick_source(&zv_test::stepped_tick::read);
    // The bus never completes, so the clock has to advance for the wait to end: at 100 a step, the
    // limit of 1000 is reached after about ten steps.
    zv_test::stepped_tick::step = 100;
    gpib_link link;
    ASSERT_TRUE(link.open(0, 1, 0));
    EXPECT_FALSE(link.send(1000, "RUN", 3));
    EXPECT_GT(bus.waits, 0);
    EXPECT_EQ(bus.last_wait, 7);
    zv_test::stepped_tick::step = 0;
    platform::set_tick_source(previous_tick);
    platform::set_gpib_library(previous);
}

TEST(GpibLinkOptions, BoardPollAndTrafficTraces)
{
    zv_test::sleep_recorder sleeps;
    stuck_bus bus;
    platform::gpib_library* previous = platform::set_gpib_library(&bus);
    const auto previous_tick = platform::set_tick_source(&zv_test::stepped_tick::read);
    zv_test::stepped_tick::step = 100;
    // The first option turns on the traffic traces, the second makes the wait poll the board
    // instead of the device.
    gpib_link link(gpib_link_options{true, true});
    ASSERT_TRUE(link.open(3, 1, 0));
    zv_test::trace_capture trace;
    EXPECT_FALSE(link.send(1000, "RUN", 3));
    EXPECT_GT(bus.waits, 0);
    EXPECT_EQ(bus.last_wait, 3);   // the board index, not the descriptor 7
    EXPECT_TRUE(trace.contains("[INFO] send : RUN"));
    zv_test::stepped_tick::step = 0;
    platform::set_tick_source(previous_tick);
    platform::set_gpib_library(previous);
}

TEST_F(GpibLinkLan, TracedLinkTracesEveryLineRead)
{
    link.close();   // the simulator serves one client at a time
    gpib_link traced(gpib_link_options{true, false});
    ASSERT_TRUE(traced.open(zv_test::mt885x_bench::board, zv_test::mt885x_bench::primary, 0));
    zv_test::trace_capture trace;
    ASSERT_TRUE(traced.write(1000, "*ESR?"));
    EXPECT_EQ(traced.read_line(), "0");
    EXPECT_TRUE(trace.contains("[INFO] send : *ESR?"));
    EXPECT_TRUE(trace.contains("[ info ] receive : 0"));
}

TEST_F(GpibLinkLan, DeviceClearDropsUnreadInput)
{
    const std::size_t sent_before = bench.server.bytes_sent();
    ASSERT_TRUE(link.write(1000, "*IDN?"));
    // The reply is in the host's receive buffer, unread.
    ASSERT_TRUE(zv_test::eventually([&] { return bench.server.bytes_sent() > sent_before; }));
    EXPECT_FALSE(platform::gpib().ibclr(link.descriptor()).failed());
    ASSERT_TRUE(link.write(1000, "*ESR?"));
    EXPECT_EQ(link.read_line(), "0");
}

}  // namespace
}  // namespace zvbttool::zvbtdev
