// The pseudo-terminal pair: raw both ways, and each fault it can inject.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "zvbttool/platform/serial_port.h"

namespace test_pty_pair {

using namespace std::chrono_literals;
using zvbttool::platform::serial_port;
using zvbttool::platform::serial_timeout_max;
using zvbttool::platform::serial_timeouts;
using steady = std::chrono::steady_clock;

constexpr serial_timeouts wait_up_to_1s{0, 0, 1000, 0, 1000};

zvsim::bytes every_byte_value()
{
    zvsim::bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

// Reads until n bytes arrived or the read time-outs ended a read with nothing.
zvsim::bytes host_read(serial_port& port, std::size_t n)
{
    zvsim::bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        const auto r = port.read(out.data() + got, n - got);
        got += r.count;
        if (r.count == 0 || r.error != 0)
            break;
    }
    out.resize(got);
    return out;
}

class pty_pair_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto r = host.open(pty.slave_path(), 115200, wait_up_to_1s);
        ASSERT_EQ(r.error, 0);
    }

    zvsim::pty_pair pty;
    serial_port host;
};

TEST_F(pty_pair_test, every_byte_value_passes_unchanged_both_ways)
{
    const zvsim::bytes all = every_byte_value();
    pty.send(all);
    EXPECT_EQ(host_read(host, all.size()), all);

    const auto w = host.write(all.data(), all.size());
    ASSERT_EQ(w.error, 0);
    EXPECT_EQ(pty.read_exact(all.size(), 1000ms), all);
}

TEST_F(pty_pair_test, dropped_bytes_never_reach_the_host)
{
    pty.send({0, 1, 2, 3, 4, 5, 6, 7}, {.drop_from = 3, .drop_count = 2});
    EXPECT_EQ(host_read(host, 6), (zvsim::bytes{0, 1, 2, 5, 6, 7}));
    EXPECT_EQ(pty.bytes_sent(), 6u);
}

TEST_F(pty_pair_test, split_send_arrives_in_pieces)
{
    // A read that gives up 30 ms after the last byte sees only the first piece.
    host.set_timeouts({30, 0, 0, 0, 0});
    pty.post({1, 2, 3, 4, 5, 6}, {.piece = 2, .gap = 300ms});
    std::uint8_t buffer[6] = {};
    const auto first = host.read(buffer, sizeof buffer);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
}

TEST_F(pty_pair_test, delayed_send_is_not_there_before_its_delay)
{
    pty.post({9, 8, 7}, {.delay = 200ms});
    host.set_timeouts({serial_timeout_max, 0, 0, 0, 0});  // return at once
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(host.read(buffer, sizeof buffer).count, 0u);
    host.set_timeouts(wait_up_to_1s);
    EXPECT_EQ(host_read(host, 3), (zvsim::bytes{9, 8, 7}));
}

TEST_F(pty_pair_test, line_vanishes_after_part_of_a_send)
{
    pty.post({1, 2, 3, 4, 5, 6, 7, 8}, {.vanish_after = 3});
    std::uint8_t buffer[8] = {};
    std::size_t got = 0;
    int error = 0;
    while (error == 0 && got < sizeof buffer) {
        const auto r = host.read(buffer + got, sizeof buffer - got);
        got += r.count;
        error = r.error;
        if (r.count == 0 && r.error == 0)
            break;
    }
    EXPECT_EQ(error, EIO);
    EXPECT_LE(got, 3u);
    EXPECT_TRUE(pty.vanished());
    // Everything after the vanish is discarded, and reads find nothing.
    pty.send({1});
    EXPECT_TRUE(pty.read_some(10ms).empty());
}

TEST_F(pty_pair_test, paced_send_takes_its_line_time)
{
    // 2000 bytes at 40000 bytes per second is 50 ms of line time.
    pty.set_byte_rate(40000);
    const zvsim::bytes data(2000, 0x5A);
    const auto start = steady::now();
    pty.post(data);
    EXPECT_EQ(host_read(host, data.size()), data);
    pty.flush();
    EXPECT_GE(steady::now() - start, 45ms);
}

TEST_F(pty_pair_test, short_sends_queue_on_one_line_clock)
{
    // 125 sends of 16 bytes at 40000 bytes per second: 50 ms of line time in
    // all, however short each send is.
    pty.set_byte_rate(40000);
    const auto start = steady::now();
    for (int i = 0; i < 125; ++i)
        pty.post(zvsim::bytes(16, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(host_read(host, 2000).size(), 2000u);
    pty.flush();
    EXPECT_GE(steady::now() - start, 45ms);
    EXPECT_EQ(pty.lateness().bytes, 2000u);
}

TEST_F(pty_pair_test, a_reply_waits_for_its_command_to_cross_the_line)
{
    // 20 bytes at 1000 bytes per second take 20 ms to arrive; the answer to
    // the last one leaves after that, and its own 2 bytes take 2 ms more.
    pty.set_byte_rate(1000);
    const zvsim::bytes command(20, 0x11);
    const auto start = steady::now();
    ASSERT_EQ(host.write(command.data(), command.size()).error, 0);
    const zvsim::received got = pty.receive(1000ms);
    ASSERT_FALSE(got.data.empty());
    EXPECT_EQ(got.byte_ns, 1000000);
    pty.post({0x22, 0x33}, {.not_before_ns = got.arrived_ns(got.data.size() - 1)});
    EXPECT_EQ(host_read(host, 2), (zvsim::bytes{0x22, 0x33}));
    EXPECT_GE(steady::now() - start, std::chrono::milliseconds(got.data.size() + 2) - 1ms);
}

// A served line: the line thread itself reads the host's bytes and hands them
// to the handler, which answers from there.
TEST_F(pty_pair_test, a_served_line_answers_each_command_from_its_own_arrival)
{
    // At 1000 bytes per second the first answer (200 bytes) is due 201 ms
    // after its 1-byte command; the second command, written once the handler
    // has taken the first, must reach the handler while that answer is still
    // on its way, and its own answer queues behind it on the line. (Written
    // after a fixed pause instead, both commands can arrive in one read on a
    // loaded machine.)
    constexpr std::size_t answer_size = 200;
    pty.set_byte_rate(1000);
    boost::mutex lock;
    std::vector<zvsim::received> seen;
    bool on_line_thread = true;
    pty.serve([&](const zvsim::received& got) {
        {
            boost::lock_guard<boost::mutex> guard(lock);
            seen.push_back(got);
            on_line_thread = on_line_thread && pty.on_line_thread();
        }
        for (std::size_t i = 0; i < got.data.size(); ++i)
            pty.post(zvsim::bytes(answer_size, got.data[i]), {.not_before_ns = got.arrived_ns(i)});
    });
    const std::uint8_t first = 0xA1;
    const std::uint8_t second = 0xB2;
    const auto start = steady::now();
    ASSERT_EQ(host.write(&first, 1).error, 0);
    ASSERT_TRUE(zv_test::eventually([&] {
        boost::lock_guard<boost::mutex> guard(lock);
        return !seen.empty();
    }));
    ASSERT_EQ(host.write(&second, 1).error, 0);

    zvsim::bytes expected(answer_size, first);
    expected.insert(expected.end(), answer_size, second);
    EXPECT_EQ(host_read(host, expected.size()), expected);
    EXPECT_GE(steady::now() - start, 2 * answer_size * 1ms);
    pty.stop_serving();

    boost::lock_guard<boost::mutex> guard(lock);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(on_line_thread);
    EXPECT_FALSE(pty.on_line_thread());
    // The second command was taken while the first answer was still due.
    const std::int64_t first_answer_due = seen[0].arrived_ns(0) + std::int64_t{answer_size} * 1000000;
    EXPECT_LT(seen[1].start_ns, first_answer_due - 100 * 1000000);
}

TEST_F(pty_pair_test, a_line_no_longer_served_leaves_the_bytes_to_the_reads)
{
    int calls = 0;
    pty.serve([&](const zvsim::received&) { ++calls; });
    pty.stop_serving();
    const std::uint8_t byte = 0x42;
    ASSERT_EQ(host.write(&byte, 1).error, 0);
    EXPECT_EQ(pty.read_exact(1, 1000ms), zvsim::bytes{0x42});
    EXPECT_EQ(calls, 0);
}

// A wait for "the device took every byte the host wrote" ends on 0 unread.
// The kernel moves the host's bytes to the master's read buffer from a worker
// of its own and, once that buffer is full, holds the rest until a read makes
// room: right after a read that emptied the buffer nothing may show there yet.
TEST_F(pty_pair_test, bytes_the_kernel_still_holds_count_as_unread)
{
    const zvsim::bytes block(5000, 0x5A);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.write(block.data(), block.size()).error, 0);
        std::size_t taken = 0;
        while (taken < block.size()) {
            const std::size_t got = pty.read_some(1000ms).size();
            ASSERT_GT(got, 0u);
            taken += got;
            EXPECT_EQ(pty.unread_by_device() == 0, taken == block.size()) << taken << " of " << block.size();
        }
    }
}

// On a served line the bytes are the device's once its handler has returned.
TEST_F(pty_pair_test, bytes_in_the_served_handler_count_as_unread)
{
    boost::mutex lock;
    boost::condition_variable changed;
    bool entered = false;
    bool release = false;
    pty.serve([&](const zvsim::received&) {
        boost::unique_lock<boost::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    const zvsim::bytes command{0x01, 0x02, 0x03};
    ASSERT_EQ(host.write(command.data(), command.size()).error, 0);
    {
        boost::unique_lock<boost::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, boost::chrono::seconds(10), [&] { return entered; }));
    }
    EXPECT_EQ(pty.unread_by_device(), command.size());
    {
        boost::lock_guard<boost::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(zv_test::eventually([&] { return pty.unread_by_device() == 0; }));
    pty.stop_serving();
}

TEST(pty_pair, a_served_line_comes_back_after_every_vanish)
{
    // The line thread must never hold the line while it waits on a vanished
    // line, or reopen() waits for it for ever.
    zvsim::pty_pair pty;
    pty.serve([&](const zvsim::received& got) { pty.post(got.data); });
    for (int round = 0; round < 300; ++round) {
        pty.vanish();
        pty.reopen();
    }
    serial_port host;
    ASSERT_EQ(host.open(pty.slave_path(), 115200, wait_up_to_1s).error, 0);
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(host.write(&byte, 1).error, 0);
    EXPECT_EQ(host_read(host, 1), zvsim::bytes{0x5A});
}

// The descriptors this process has open.
std::size_t open_descriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

TEST(pty_pair, a_pair_that_goes_closes_the_terminals_of_every_line_it_reopened)
{
    // Each pseudo-terminal left open holds one of the system's few numbers.
    const std::size_t before = open_descriptors();
    {
        zvsim::pty_pair pty;
        for (int round = 0; round < 5; ++round)
            pty.reopen();
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(pty_pair_test, read_exact_returns_what_came_in_time)
{
    const std::uint8_t two[2] = {0xA5, 0x5A};
    ASSERT_EQ(host.write(two, 2).error, 0);
    const auto start = steady::now();
    EXPECT_EQ(pty.read_exact(4, 60ms), (zvsim::bytes{0xA5, 0x5A}));
    EXPECT_GE(steady::now() - start, 55ms);
}

TEST(pty_pair, vanish_wakes_a_blocked_host_read)
{
    zvsim::pty_pair pty;
    serial_port host;
    ASSERT_EQ(host.open(pty.slave_path(), 921600, serial_timeouts{}).error, 0);  // no time-outs: waits for ever
    pty.post({}, {.delay = 50ms, .vanish_after = 0});
    std::uint8_t byte = 0;
    const auto r = host.read(&byte, 1);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.count, 0u);
}

}  // namespace
