// The serial port seam on pseudo-terminals: opening, the read and write
// time-out rules, purge, cancel, the wait hook and a vanishing peer.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "zvbttool/platform/serial_port.h"

namespace test_serial_port {

using namespace std::chrono_literals;
using zvbttool::platform::serial_open_step;
using zvbttool::platform::serial_port;
using zvbttool::platform::serial_counts_of_this_thread;
using zvbttool::platform::serial_result;
using zvbttool::platform::serial_timeout_max;
using zvbttool::platform::serial_timeouts;
using zvbttool::platform::serial_wait_hook;
using steady = std::chrono::steady_clock;

using ms = std::chrono::milliseconds;

ms since(steady::time_point start) { return std::chrono::duration_cast<ms>(steady::now() - start); }

class serial_port_test : public ::testing::Test {
protected:
    void open(const serial_timeouts& timeouts, std::uint32_t baud = 115200)
    {
        const auto r = port.open(pty.slave_path(), baud, timeouts);
        ASSERT_EQ(r.error, 0);
        ASSERT_TRUE(port.is_open());
    }

    // Fills the line towards the peer (which never reads) until a write would wait.
    void fill_line()
    {
        port.set_timeouts({0, 0, 0, 0, 20});
        const std::vector<std::uint8_t> chunk(65536, 0x55);
        while (port.write(chunk.data(), chunk.size()).error == 0) {
        }
    }

    zvsim::pty_pair pty;
    serial_port port;
};

TEST(serial_port, device_path_of_a_bare_name_is_under_dev)
{
    struct row {
        const char* name;
        const char* path;
    };
    const row rows[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"serial/by-path/pci-0:1", "serial/by-path/pci-0:1"},
        {"", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(serial_port::device_path(r.name), r.path) << r.name;
}

TEST(serial_port, open_failures_name_the_step_and_leave_the_port_closed)
{
    zvsim::pty_pair pty;
    struct row {
        std::string name;
        std::uint32_t baud;
        int error;
        serial_open_step step;
    };
    const row rows[] = {
        {"/dev/zv-no-such-port", 115200, ENOENT, serial_open_step::serial_open_step_open},
        {"", 115200, ENOENT, serial_open_step::serial_open_step_open},
        {"/dev/null", 115200, ENOTTY, serial_open_step::serial_open_step_get_state},
        {pty.slave_path(), 0, EINVAL, serial_open_step::serial_open_step_set_state},
    };
    for (const row& r : rows) {
        serial_port port;
        const auto result = port.open(r.name, r.baud, {});
        EXPECT_EQ(result.error, r.error) << r.name;
        EXPECT_EQ(result.step, r.step) << r.name;
        EXPECT_FALSE(port.is_open()) << r.name;
    }
}

TEST(serial_port, standard_rates_up_to_3000000_are_supported)
{
    for (std::uint32_t baud : {1200u, 9600u, 115200u, 230400u, 460800u, 921600u, 1000000u, 2000000u, 3000000u})
        EXPECT_TRUE(serial_port::baud_supported(baud)) << baud;
    EXPECT_FALSE(serial_port::baud_supported(0));
    EXPECT_FALSE(serial_port::baud_supported(12345));
}

// A rate without a standard code goes through the driver's arbitrary-rate
// setting; the line reads every rate back the same way, and bytes still pass.
TEST_F(serial_port_test, any_rate_is_set_on_the_line_and_read_back)
{
    for (const std::uint32_t baud : {28800u, 14400u, 12345u, 115200u, 2400u, 921600u}) {
        SCOPED_TRACE(baud);
        open({}, baud);
        EXPECT_EQ(pty.host_baud(), baud);
        const std::uint8_t byte = 0xA5;
        EXPECT_EQ(port.write(&byte, 1).error, 0);
        EXPECT_EQ(pty.read_exact(1, 1000ms), std::vector<std::uint8_t>{0xA5});
    }
    // Reopening at a standard rate leaves the arbitrary setting behind.
    open({}, 28800);
    open({}, 9600);
    EXPECT_EQ(pty.host_baud(), 9600u);
}

TEST_F(serial_port_test, a_second_open_of_the_device_is_refused_until_the_first_closes)
{
    open({});
    serial_port second;
    const auto busy = second.open(pty.slave_path(), 115200, {});
    EXPECT_EQ(busy.error, EBUSY);
    EXPECT_FALSE(second.is_open());

    port.close();
    EXPECT_FALSE(port.is_open());
    EXPECT_EQ(second.open(pty.slave_path(), 115200, {}).error, 0);
    // Reopening an open port closes it first.
    EXPECT_EQ(second.open(pty.slave_path(), 921600, {}).error, 0);
}

TEST_F(serial_port_test, operations_on_a_closed_port_report_ebadf)
{
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1).error, EBADF);
    EXPECT_EQ(port.write(&byte, 1).error, EBADF);
    EXPECT_EQ(port.purge_receive(), EBADF);
    EXPECT_EQ(port.purge_transmit(), EBADF);
    port.close();  // harmless
}

// One row of the read time-out table: what the peer sends, the time-outs,
// what the read returns and how long it may take.
struct read_case {
    const char* name;
    serial_timeouts timeouts;
    std::size_t asked;
    zvsim::bytes sent;
    zvsim::send_plan plan;
    std::size_t expected;
    ms at_least;
    ms below;
};

TEST_F(serial_port_test, read_time_out_rules)
{
    const read_case cases[] = {
        // Nothing arrives: the total time-out 20 + 2 x 10 ms ends the read empty.
        {"nothing", {0, 2, 20, 0, 0}, 10, {}, {}, 0, 38ms, 1000ms},
        // Part arrives: returned when the total time-out passes.
        {"partial", {0, 0, 60, 0, 0}, 10, {1, 2, 3}, {}, 3, 55ms, 1000ms},
        // All arrives: returned at once, long before the total time-out.
        {"complete", {0, 0, 5000, 0, 0}, 4, {1, 2, 3, 4}, {.delay = 20ms}, 4, 15ms, 1000ms},
        // No rule set: the read waits until every byte has arrived.
        {"no time-outs", {}, 4, {1, 2, 3, 4}, {.piece = 2, .gap = 40ms}, 4, 35ms, 1000ms},
        // Interval at its maximum, totals 0: at once, with what is there.
        {"immediate", {serial_timeout_max, 0, 0, 0, 0}, 4, {}, {}, 0, 0ms, 50ms},
        // Interval and multiplier at their maximum: as soon as one byte is there...
        {"first byte", {serial_timeout_max, serial_timeout_max, 2000, 0, 0}, 4, {7}, {.delay = 20ms}, 1, 15ms, 1000ms},
        // ... or empty after the constant.
        {"first byte none", {serial_timeout_max, serial_timeout_max, 40, 0, 0}, 4, {}, {}, 0, 38ms, 1000ms},
        // The interval rule: 30 ms of silence after the first piece ends the read
        // (last row: the second piece is never waited for).
        // Pieces closer than the interval keep the read going to the last one
        // (the reader sleeps the rest's line time between them, then waits).
        {"interval kept", {30, 0, 0, 0, 0}, 6, {1, 2, 3, 4, 5, 6}, {.piece = 2, .gap = 10ms}, 6, 15ms, 1000ms},
        {"interval", {30, 0, 0, 0, 0}, 4, {1, 2, 3, 4}, {.piece = 2, .gap = 600ms}, 2, 25ms, 500ms},
    };
    open({});
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        port.set_timeouts(c.timeouts);
        ASSERT_EQ(port.purge_receive(), 0);
        std::vector<std::uint8_t> buffer(c.asked);
        // The clock starts before the bytes are posted: a delay or gap of the
        // peer runs from the post, a time-out from the read, both after this.
        const auto start = steady::now();
        // Bytes that are to be there when the read begins are sent first.
        const bool at_once = c.plan.delay == ms(0) && c.plan.gap == ms(0);
        if (!c.sent.empty() && at_once)
            pty.send(c.sent, c.plan);
        else if (!c.sent.empty())
            pty.post(c.sent, c.plan);
        const serial_result r = port.read(buffer.data(), buffer.size());
        const ms took = since(start);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.count, c.expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count), c.sent.begin()));
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.below);
        if (&c != &cases[std::size(cases) - 1])
            pty.flush();
    }
}

TEST_F(serial_port_test, write_that_cannot_finish_in_time_reports_etimedout_with_the_count)
{
    open({0, 0, 0, 0, 50});
    const std::vector<std::uint8_t> big(1 << 20, 0xAA);
    const auto start = steady::now();
    const serial_result r = port.write(big.data(), big.size());
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_LT(r.count, big.size());
    EXPECT_GE(since(start), 45ms);
    EXPECT_LT(since(start), 1000ms);
}

TEST_F(serial_port_test, the_callers_own_limit_ends_a_write_without_port_time_outs)
{
    open({});
    fill_line();
    port.set_timeouts({});
    const std::uint8_t byte = 1;
    const auto start = steady::now();
    const serial_result r = port.write(&byte, 1, {}, 40);
    EXPECT_EQ(r.error, ETIMEDOUT);
    EXPECT_EQ(r.count, 0u);
    EXPECT_GE(since(start), 35ms);
}

TEST_F(serial_port_test, written_bytes_reach_the_peer_exactly)
{
    open({0, 0, 0, 2, 1000}, 3000000);
    const std::uint8_t frame[] = {0x01, 0x03, 0x0C, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0xFF};
    const serial_result r = port.write(frame, sizeof frame);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, sizeof frame);
    EXPECT_EQ(pty.read_exact(sizeof frame, 1000ms), zvsim::bytes(frame, frame + sizeof frame));
}

TEST_F(serial_port_test, purge_receive_discards_what_arrived)
{
    open({serial_timeout_max, 0, 0, 0, 0});
    pty.send({1, 2, 3, 4, 5});
    zv_test::eventually([&] { return port.available() >= 5; }, 1000ms);
    ASSERT_EQ(port.available(), 5u);
    EXPECT_EQ(port.purge_receive(), 0);
    EXPECT_EQ(port.available(), 0u);
    std::uint8_t buffer[5];
    EXPECT_EQ(port.read(buffer, sizeof buffer).count, 0u);
    // The line still works after a purge.
    pty.send({6});
    port.set_timeouts({0, 0, 1000, 0, 0});
    ASSERT_EQ(port.read(buffer, 1).count, 1u);
    EXPECT_EQ(buffer[0], 6);
}

TEST_F(serial_port_test, purge_transmit_succeeds_on_an_open_port)
{
    open({});
    EXPECT_EQ(port.purge_transmit(), 0);
}

// A call of the port that waits, run on a thread of its own. It waits in
// slices, and its wait hook, which runs at each slice's end, counts them and
// marks one that ended once the cancel was under way.
struct waiting_call {
    std::atomic<int> slices{0};
    std::atomic<bool> slice_ended_after_cancel{false};
    std::atomic<bool> returned{false};
    std::atomic<int> error{0};
    boost::thread thread;

    template <class Call>
    void start(const std::atomic<bool>& cancelling, Call call)
    {
        thread = boost::thread([this, &cancelling, call] {
            const auto hook = [this, &cancelling] {
                if (cancelling)
                    slice_ended_after_cancel = true;
                ++slices;
                return true;
            };
            error = call(hook);
            returned = true;
        });
    }
};

// A read of a silent line and a write to a full one, both without time-outs
// of their own so that nothing but the cancel (or a hang-up) ends them, wait
// on two threads; cancel() from a third wakes both, at once: each returns
// ECANCELED within the slice it was waiting in, with no slice end after the
// cancel. (A call the cancel only marks returns too, at its next slice end,
// where the port looks at the cancel again.) A slice may end by chance just
// as a cancel comes, so a few tries are allowed; a call that is not woken
// reaches a slice end on every one.
TEST_F(serial_port_test, cancel_from_another_thread_wakes_a_blocked_read_and_write_at_once)
{
    constexpr auto safety = 60000ms;   // far longer than any run: only a call never ended reaches it
    constexpr int tries = 10;
    open({});
    fill_line();
    port.set_timeouts({});   // no time-outs: both calls wait for ever
    bool woken = false;
    for (int attempt = 0; attempt < tries && !woken; ++attempt) {
        SCOPED_TRACE(attempt);
        std::atomic<bool> cancelling{false};
        waiting_call reader;
        waiting_call writer;
        reader.start(cancelling, [this](const serial_wait_hook& hook) {
            std::uint8_t byte = 0;
            return port.read(&byte, 1, hook).error;
        });
        writer.start(cancelling, [this](const serial_wait_hook& hook) {
            const std::uint8_t byte = 0;
            return port.write(&byte, 1, hook).error;
        });
        // Each has waited a whole slice: it waits.
        const bool waiting = zv_test::eventually([&] { return reader.slices > 0 && writer.slices > 0; }, safety);
        cancelling = true;
        port.cancel();
        const bool returned = zv_test::eventually([&] { return reader.returned && writer.returned; }, safety);
        if (!returned)
            pty.vanish();   // the hang-up ends both, so the threads can be joined
        reader.thread.join();
        writer.thread.join();
        ASSERT_TRUE(waiting) << "a call that returned before the cancel: " << reader.error << " " << writer.error;
        ASSERT_TRUE(returned) << "the cancel ended neither call";
        EXPECT_EQ(reader.error.load(), ECANCELED);
        EXPECT_EQ(writer.error.load(), ECANCELED);
        woken = !reader.slice_ended_after_cancel && !writer.slice_ended_after_cancel;
        port.clear_cancel();
    }
    EXPECT_TRUE(woken) << "on every try a call returned at a slice end after the cancel, not at the cancel";

    // A cancel stays in force: a read and a write that would wait return at once.
    port.cancel();
    std::uint8_t byte = 0;
    EXPECT_EQ(port.write(&byte, 1).error, ECANCELED);
    EXPECT_EQ(port.read(&byte, 1).error, ECANCELED);
    port.clear_cancel();
    pty.send({0x42});
    const auto r = port.read(&byte, 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(serial_port_test, cancel_wakes_a_write_waiting_for_the_line)
{
    open({});
    fill_line();
    port.set_timeouts({});
    std::atomic<int> write_error{0};
    boost::thread writer([&] {
        const std::uint8_t byte = 0;
        write_error = port.write(&byte, 1).error;
    });
    std::this_thread::sleep_for(30ms);
    port.cancel();
    writer.join();
    EXPECT_EQ(write_error.load(), ECANCELED);
}

TEST_F(serial_port_test, wait_hook_runs_between_slices_and_can_abandon_the_read)
{
    open({});
    std::vector<steady::time_point> calls;
    const auto start = steady::now();
    const auto hook = [&] {
        // The first call is late as a preempted thread would be: the next
        // slice is due a period after the wait turned to the hook, not after
        // the hook ran, so a gap between two calls may be shorter than 100 ms.
        if (calls.empty())
            std::this_thread::sleep_for(15ms);
        calls.push_back(steady::now());
        return calls.size() < 3;
    };
    std::uint8_t byte = 0;
    const auto counts_before = serial_counts_of_this_thread();
    const serial_result r = port.read(&byte, 1, hook);
    const auto waits = serial_counts_of_this_thread().polls - counts_before.polls;
    EXPECT_EQ(r.error, ECANCELED);
    ASSERT_EQ(calls.size(), 3u);
    // Every slice that passes ends in one hook call: none is skipped, and
    // the wait never goes on past the slice that has come.
    EXPECT_EQ(waits, calls.size());
    // Slices of 100 ms: call n comes no sooner than n periods after the start.
    for (std::size_t n = 0; n < calls.size(); ++n)
        EXPECT_GE(calls[n] - start, 100ms * static_cast<int>(n + 1)) << n;
}

TEST_F(serial_port_test, wait_hook_runs_every_slice_while_bytes_trickle_in)
{
    // One byte every 40 ms never leaves a whole slice quiet; the hook still runs.
    open({});
    pty.post(zvsim::bytes(8, 0x61), {.piece = 1, .gap = 40ms});
    int calls = 0;
    std::uint8_t buffer[8];
    const serial_result r = port.read(buffer, sizeof buffer, [&] {
        ++calls;
        return true;
    });
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, sizeof buffer);
    EXPECT_GE(calls, 2);
}

TEST_F(serial_port_test, wait_hook_is_not_called_when_the_read_finishes_first)
{
    // The reply comes 20 ms into the read, well within its first slice: the
    // hook is not called then. A machine that runs the peer late may let the
    // read outlast its slice, and only then may the hook run: every call it
    // gets comes a whole slice or more after the read began.
    open({0, 0, 2000, 0, 0});
    std::vector<std::chrono::steady_clock::duration> calls;
    pty.post({1, 2}, {.delay = 20ms});
    std::uint8_t buffer[2];
    const auto began = std::chrono::steady_clock::now();
    const serial_result r = port.read(buffer, 2, [&] {
        calls.push_back(std::chrono::steady_clock::now() - began);
        return true;
    });
    EXPECT_EQ(r.count, 2u);
    for (const auto& at : calls)
        EXPECT_GE(at, std::chrono::milliseconds(zvbttool::platform::serial_wait_slice_ms));
}

TEST_F(serial_port_test, a_long_reply_in_many_pieces_wakes_the_reader_once_for_its_rest)
{
    // 255 bytes at 9600 baud. Asked for its head, then its rest, the reader
    // sleeps the rest's line time instead of waking for each piece. The head
    // and the rest's first piece are there before the reads; the rest's line
    // time (242 ms) outlasts a wait slice, so the sleep ends at the slice and
    // the wait hook runs on the reader's thread: it sends the rest in pieces
    // of 2 ms of line time each and waits until the port holds them all, so
    // the reader finds them at one look however late the machine runs it.
    open({5000, 2, 1000, 2, 1000}, 9600);
    pty.set_byte_rate(11520);
    zvsim::bytes reply(255);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(i);
    const std::size_t first = 3 + 20;   // the head and the rest's first piece
    const std::uint8_t command[3] = {1, 2, 3};
    ASSERT_EQ(port.write(command, sizeof command).error, 0);
    pty.send(zvsim::bytes(reply.begin(), reply.begin() + first));
    ASSERT_TRUE(zv_test::eventually([&] { return port.available() == first; }, 5000ms));
    int hook_calls = 0;
    const auto send_the_rest = [&] {
        if (hook_calls++ == 0) {
            pty.send(zvsim::bytes(reply.begin() + first, reply.end()), {.piece = 23});
            (void)zv_test::eventually([&] { return port.available() == reply.size() - first; }, 5000ms);
        }
        return true;
    };
    const auto before = serial_counts_of_this_thread();
    std::vector<std::uint8_t> got(255);
    ASSERT_EQ(port.read(got.data(), 3).count, 3u);
    ASSERT_EQ(port.read(got.data() + 3, 252, send_the_rest).count, 252u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reply.begin()));
    const auto after = serial_counts_of_this_thread();
    EXPECT_EQ(hook_calls, 1);
    // Right after the write the head is waited for before the first look.
    EXPECT_EQ(after.empty_reads - before.empty_reads, 0u);
    EXPECT_EQ(after.read_calls - before.read_calls, 2u);
    // One wake for the head, one line-time sleep for the rest, then one look
    // takes every piece.
    EXPECT_EQ(after.polls - before.polls, 2u);
    EXPECT_EQ(after.line_waits - before.line_waits, 1u);
}

TEST_F(serial_port_test, a_read_sleeps_for_its_rest_once_then_takes_the_pieces_as_they_come)
{
    // 64 bytes in pieces of 16 at 115200 baud: after the first piece the read
    // sleeps the rest's line time (4.2 ms) less 2 ms once, then wakes for each
    // later piece. The first piece is there before the read; each later one
    // is sent once the reader has taken the one before, so the read meets the
    // reply piece by piece however late the machine runs it.
    open({});
    zvsim::bytes sent(64);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i);
    pty.send(zvsim::bytes(sent.begin(), sent.begin() + 16));
    ASSERT_TRUE(zv_test::eventually([&] { return port.available() == 16; }, 5000ms));
    boost::thread sender([&] {
        for (std::size_t at = 16; at < sent.size(); at += 16) {
            if (!zv_test::eventually([&] { return port.available() == 0; }, 5000ms))
                return;
            pty.send(zvsim::bytes(sent.begin() + static_cast<std::ptrdiff_t>(at),
                                  sent.begin() + static_cast<std::ptrdiff_t>(at + 16)));
        }
    });
    const auto before = serial_counts_of_this_thread();
    std::uint8_t buffer[64];
    const serial_result r = port.read(buffer, sizeof buffer);
    sender.join();
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, sizeof buffer);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer));
    EXPECT_EQ(serial_counts_of_this_thread().line_waits - before.line_waits, 1u);
}

TEST_F(serial_port_test, a_read_sleeping_for_the_rest_wakes_at_cancel_hook_and_hang_up)
{
    // At 50 baud the rest of 100 bytes is 20 s of line time: the read sleeps
    // in slices. Two bytes are there, the rest never comes.
    const auto start_sleeping = [this] {
        pty.send({7, 8});
        zv_test::eventually([&] { return port.available() >= 2; }, 1000ms);
        ASSERT_EQ(port.available(), 2u);
    };
    std::uint8_t buffer[100];
    {
        SCOPED_TRACE("cancel");
        open({}, 50);
        start_sleeping();
        boost::thread canceller([this] {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
            port.cancel();
        });
        const auto start = steady::now();
        const serial_result r = port.read(buffer, sizeof buffer);
        canceller.join();
        EXPECT_EQ(r.error, ECANCELED);
        EXPECT_EQ(r.count, 2u);
        EXPECT_LT(since(start), 2000ms);
        port.close();
    }
    {
        SCOPED_TRACE("hook");
        open({}, 50);
        start_sleeping();
        int calls = 0;
        const serial_result r = port.read(buffer, sizeof buffer, [&] { return ++calls < 2; });
        EXPECT_EQ(r.error, ECANCELED);
        EXPECT_EQ(r.count, 2u);
        EXPECT_EQ(calls, 2);
        port.close();
    }
    {
        SCOPED_TRACE("hang-up");
        open({}, 50);
        start_sleeping();
        pty.post({}, {.delay = 50ms, .vanish_after = 0});
        const auto start = steady::now();
        const serial_result r = port.read(buffer, sizeof buffer);
        EXPECT_EQ(r.error, EIO);
        EXPECT_EQ(r.count, 2u);
        EXPECT_LT(since(start), 2000ms);
    }
}

TEST_F(serial_port_test, a_vanished_peer_is_a_hang_up_and_the_device_is_gone)
{
    open({0, 0, 2000, 0, 2000});
    pty.post({}, {.delay = 30ms, .vanish_after = 0});
    std::uint8_t byte = 0;
    const auto start = steady::now();
    const serial_result r = port.read(&byte, 1);
    EXPECT_EQ(r.error, EIO);
    EXPECT_LT(since(start), 1000ms);
    EXPECT_EQ(port.write(&byte, 1).error, EIO);
    const std::string path = pty.slave_path();
    port.close();
    serial_port again;
    EXPECT_NE(again.open(path, 115200, {}).error, 0);
}

}  // namespace
