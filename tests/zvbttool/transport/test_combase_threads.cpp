// The reader thread's life: closing under load, closing and releasing from
// the callback, a blocked write woken by close, and a peer that vanishes.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "zvbttool/platform/notify_queue.h"
#include "zvbttool/transport/combase.h"
#include "zvbttool/base/strings.h"

namespace test_combase_threads {

using namespace std::chrono_literals;
using zvbttool::byte_vector;
using zvbttool::comasync_type;
using zvbttool::handle;
using zvbttool::port_settings;
using steady = std::chrono::steady_clock;
using zv_test::eventually;

constexpr port_settings quick{1, 1, 1, 2, 1000};


class combase_threads : public ::testing::Test {
protected:
    handle<comasync_type> make() { return comasync_type::create(zvbttool::to_wide(pty.slave_path()), 921600); }

    // Keeps the line busy: far more bytes than any test waits for.
    void stream() { pty.post(zvsim::bytes(4 << 20, 0x5A), {.piece = 4096}); }

    // Waits until the stream has filled the host's side of the line: bytes
    // keep coming and no reader takes them any more.
    bool line_fills_unread() { return eventually([&] { return pty.unread_by_host() >= full_line; }); }

    // What the system buffers of a line before its writer waits (4 KiB less one byte), near enough.
    static constexpr std::size_t full_line = 4000;

    zvsim::pty_pair pty;
};

TEST_F(combase_threads, close_under_load_returns_promptly_and_stops_the_callbacks)
{
    std::atomic<std::size_t> received{0};
    std::atomic<bool> closed{false};
    std::atomic<int> late_calls{0};
    const auto port = make();
    port->set_callback([&](const byte_vector& data) {
        if (closed)
            ++late_calls;
        received += data.size();
    });
    ASSERT_TRUE(port->open(quick));
    stream();
    ASSERT_TRUE(eventually([&] { return received > 10000; }));
    // The close returns while the stream goes on (it lasts far longer than this bound).
    const auto start = steady::now();
    port->close();
    closed = true;
    EXPECT_LT(steady::now() - start, 5000ms);
    EXPECT_FALSE(port->is_open());
    ASSERT_TRUE(line_fills_unread());
    EXPECT_EQ(late_calls.load(), 0);
    EXPECT_TRUE(port->read().empty());
}

TEST_F(combase_threads, releasing_the_last_handle_under_load_stops_the_reader_first)
{
    std::atomic<std::size_t> received{0};
    {
        auto port = make();
        port->set_callback([&](const byte_vector& data) { received += data.size(); });
        ASSERT_TRUE(port->open(quick));
        stream();
        ASSERT_TRUE(eventually([&] { return received > 10000; }));
    }  // destroyed while bytes keep coming
    const std::size_t at_release = received;
    ASSERT_TRUE(line_fills_unread());
    EXPECT_EQ(received.load(), at_release);
}

TEST_F(combase_threads, close_from_the_callback_does_not_wait_for_itself)
{
    // The locals the callback uses outlive the port: its destruction waits for the callback.
    std::atomic<bool> close_returned{false};
    std::atomic<int> calls{0};
    const auto port = make();
    port->set_callback([&](const byte_vector&) {
        ++calls;
        port->close();
        close_returned = true;
    });
    ASSERT_TRUE(port->open(quick));
    stream();
    ASSERT_TRUE(eventually([&] { return close_returned.load(); }));
    EXPECT_FALSE(port->is_open());
    ASSERT_TRUE(line_fills_unread());
    EXPECT_EQ(calls.load(), 1);
    // The port opens again afterwards, from the owner's thread.
    EXPECT_TRUE(port->open(quick));
    EXPECT_TRUE(eventually([&] { return calls >= 2; }));
}

TEST_F(combase_threads, close_and_reopen_from_the_callback_start_a_new_reader)
{
    std::atomic<int> calls{0};
    std::atomic<bool> reopened{false};
    const auto port = make();
    port->set_callback([&](const byte_vector&) {
        if (++calls == 1) {
            port->close();
            reopened = port->open(quick);
        }
    });
    ASSERT_TRUE(port->open(quick));
    pty.send({1});
    ASSERT_TRUE(eventually([&] { return reopened.load(); }));
    pty.send({2});
    EXPECT_TRUE(eventually([&] { return calls >= 2; }));
    port->close();
}

TEST_F(combase_threads, the_callback_may_release_the_last_handle_to_its_port)
{
    handle<comasync_type> port = make();
    std::atomic<bool> released{false};
    comasync_type* raw = port.get();
    raw->set_callback([&](const byte_vector&) {
        if (!released) {
            port.reset();  // the port is destroyed here, on its own reader thread
            released = true;
        }
    });
    ASSERT_TRUE(raw->open(quick));
    stream();
    ASSERT_TRUE(eventually([&] { return released.load(); }));
    EXPECT_TRUE(line_fills_unread());  // the ended reader takes nothing more
}

TEST_F(combase_threads, destroying_the_port_from_another_thread_waits_for_a_running_callback)
{
    auto port = make();
    std::atomic<bool> in_callback{false};
    std::atomic<bool> callback_done{false};
    port->set_callback([&](const byte_vector&) {
        if (in_callback.exchange(true))
            return;
        std::this_thread::sleep_for(50ms);
        callback_done = true;
    });
    ASSERT_TRUE(port->open(quick));
    pty.send({1});
    ASSERT_TRUE(eventually([&] { return in_callback.load(); }));
    port.reset();
    EXPECT_TRUE(callback_done.load());
}

TEST_F(combase_threads, close_from_another_thread_wakes_a_blocked_write)
{
    const auto port = make();
    ASSERT_TRUE(port->open({1, 1, 1, 0, 0}));  // no write time-out of the port
    std::atomic<int> result{-1};
    boost::thread writer([&] {
        const std::vector<std::uint8_t> big(1 << 20, 0x11);
        result = port->write(-1, static_cast<int>(big.size()), big.data()) ? 1 : 0;  // -1: no limit
    });
    // The line towards the peer fills up: the peer reads nothing.
    ASSERT_TRUE(eventually([&] { return pty.unread_by_device() >= full_line; }));
    EXPECT_EQ(result.load(), -1);  // still blocked
    // Only the close ends a write without a limit.
    port->close();
    EXPECT_TRUE(writer.try_join_for(boost::chrono::seconds(10)));
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(port->is_open());
}

TEST_F(combase_threads, a_vanished_peer_ends_the_reader_and_the_port_says_so)
{
    zvbttool::platform::notify_queue window;
    const auto port = make();
    port->set_notify(&window, 1, 0, 0);
    ASSERT_TRUE(port->open(quick));
    pty.post({1, 2, 3}, {.vanish_after = 3});
    EXPECT_TRUE(eventually([&] { return !port->is_open(); }));
    EXPECT_EQ(port->last_error(), EIO);
    const std::uint8_t one = 1;
    EXPECT_FALSE(port->write(1000, 1, &one));
    EXPECT_FALSE(port->open(quick));  // the device is gone
    port->close();
}

TEST_F(combase_threads, writes_from_two_threads_do_not_interleave)
{
    const auto port = make();
    ASSERT_TRUE(port->open(quick));
    constexpr int frames = 50;
    const std::vector<std::uint8_t> a(64, 0xA1);
    const std::vector<std::uint8_t> b(64, 0xB2);
    std::atomic<int> ok{0};
    auto writer = [&](const std::vector<std::uint8_t>& frame) {
        for (int i = 0; i < frames; ++i)
            ok += port->write(1000, static_cast<int>(frame.size()), frame.data()) ? 1 : 0;
    };
    boost::thread t1([&] { writer(a); });
    boost::thread t2([&] { writer(b); });
    const zvsim::bytes got = pty.read_exact(2 * frames * 64, 3000ms);
    t1.join();
    t2.join();
    EXPECT_EQ(ok.load(), 2 * frames);
    ASSERT_EQ(got.size(), 2u * frames * 64);
    for (std::size_t at = 0; at < got.size(); at += 64)
        for (std::size_t i = 1; i < 64; ++i)
            ASSERT_EQ(got[at + i], got[at]) << "frame at " << at;
}

}  // namespace
