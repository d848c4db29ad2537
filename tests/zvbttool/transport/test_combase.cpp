// The serial port with its reader thread, on pseudo-terminals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "sim/pty/pty_pair.h"
#include "support/eventually.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/notify_queue.h"
#include "zvbttool/transport/combase.h"
#include "zvbttool/base/strings.h"

namespace test_combase {

using namespace std::chrono_literals;
using zvbttool::byte_vector;
using zvbttool::comasync_type;
using zvbttool::handle;
using zvbttool::port_settings;
using steady = std::chrono::steady_clock;
using zv_test::eventually;

// The settings the debug-access transport uses: reads end 1 ms after the last byte.
constexpr port_settings quick{1, 1, 1, 2, 1000};

// comasync_type::create takes a wide name, while the pseudo-terminal gives its slave path as a
// narrow string.
std::wstring wide(const std::string& text) { return zvbttool::to_wide(text); }


// Collects what the callback receives, for the test thread.
struct collector {
    // The callback adds on the port's reader thread while the test thread polls, so bytes is
    // copied and measured under the same lock that add holds.
    boost::mutex lock;
    byte_vector bytes;
    int calls = 0;

    // Appends each delivery, so the bytes form one stream however the reader split them; calls
    // counts the deliveries, not the bytes.
    void add(const byte_vector& data)
    {
        boost::lock_guard<boost::mutex> guard(lock);
        bytes.insert(bytes.end(), data.begin(), data.end());
        ++calls;
    }
    // Returns a copy made under the lock, so a test can compare it while further deliveries go on.
    byte_vector get()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return bytes;
    }
    std::size_t size()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return bytes.size();
    }
};

// Each test gets its own pseudo-terminal pair: the port opens the slave side and the test plays
// the peer through pty. Results that come from the reader thread are awaited with eventually;
// checking them at once would race with that thread.
class combase_test : public ::testing::Test {
protected:
    // Creates the port without opening it, so a test can set its callback or notification before
    // the reader starts. An unusable rate is not refused here but by open, as the case with rate 0
    // shows.
    handle<comasync_type> make(std::uint32_t baud = 115200)
    {
        return comasync_type::create(wide(pty.slave_path()), baud);
    }

    // As a fixture member the pair outlives the ports, which the tests hold as locals.
    zvsim::pty_pair pty;
};

TEST_F(combase_test, open_close_and_reopen)
{
    // Declared before the port and so destroyed after it: the reader may call back into this
    // object until the port is gone.
    collector got;
    const auto port = make();
    EXPECT_FALSE(port->is_open());
    ASSERT_TRUE(port->open(quick));
    EXPECT_TRUE(port->is_open());
    EXPECT_EQ(port->last_error(), 0);
    port->close();
    EXPECT_FALSE(port->is_open());
    port->close();  // safe when closed
    ASSERT_TRUE(port->open());
    EXPECT_TRUE(port->is_open());

    // Reopened, it still moves bytes both ways.
    port->set_callback([&](const byte_vector& data) { got.add(data); });
    pty.send({1, 2, 3});
    EXPECT_TRUE(eventually([&] { return got.size() == 3; }));
    const std::uint8_t out[] = {4, 5};
    // The arguments are the time limit in milliseconds, the count and the data.
    EXPECT_TRUE(port->write(1000, 2, out));
    EXPECT_EQ(pty.read_exact(2, 1000ms), (zvsim::bytes{4, 5}));
}

TEST_F(combase_test, open_on_an_open_port_keeps_it_as_it_is)
{
    collector got;
    const auto port = make();
    port->set_callback([&](const byte_vector& data) { got.add(data); });
    ASSERT_TRUE(port->open(quick));
    EXPECT_TRUE(port->open());        // true, nothing reapplied
    EXPECT_TRUE(port->open(quick));
    // The byte's arrival shows that the reader and its callback survived both further opens.
    pty.send({7});
    EXPECT_TRUE(eventually([&] { return got.size() == 1; }));
}

// What an open left behind, for a failure message: its error with the
// system's text and the lines it traced.
std::string open_outcome(const comasync_type& port, zv_test::trace_capture& trace)
{
    std::string text = "error " + std::to_string(port.last_error()) + " (" + std::strerror(port.last_error()) + ")";
    for (const std::string& line : trace.lines())
        text += "\n  traced: " + line;
    // The next message then shows only lines traced after this one. gtest evaluates streamed text
    // only when a check fails, so a passing check clears nothing.
    trace.clear();
    return text;
}

TEST_F(combase_test, open_failures_are_a_false_result_with_the_reason)
{
    zv_test::trace_capture trace;
    const auto missing = comasync_type::create(L"zv-no-such-port", 115200);
    EXPECT_FALSE(missing->open());
    EXPECT_FALSE(missing->is_open());
    EXPECT_EQ(missing->last_error(), ENOENT) << open_outcome(*missing, trace);
    EXPECT_TRUE(missing->read().empty());

    // This port stays open while the second one tries the same line, which is what makes that open
    // fail with EBUSY.
    const auto first = make();
    ASSERT_TRUE(first->open()) << pty.slave_path() << ": " << open_outcome(*first, trace);
    const auto second = make();
    EXPECT_FALSE(second->open());
    EXPECT_EQ(second->last_error(), EBUSY) << pty.slave_path() << ": " << open_outcome(*second, trace);

    const auto odd_rate = make(0);   // rate 0 would hang the line up
    // Frees the line first, so the next refusal comes from the rate and not, as for the second
    // port, from a line in use.
    first->close();
    EXPECT_FALSE(odd_rate->open());
    EXPECT_EQ(odd_rate->last_error(), EINVAL) << pty.slave_path() << ": " << open_outcome(*odd_rate, trace);
}

TEST_F(combase_test, callback_receives_every_byte_in_order)
{
    collector got;
    const auto port = make(921600);
    port->set_callback([&](const byte_vector& data) { got.add(data); });
    ASSERT_TRUE(port->open(quick));
    zvsim::bytes sent(3000);
    // The step of 7 is odd, so all 256 values occur before one repeats, and a lost or swapped byte
    // shows up. The cast wraps: byte 37 is 259 - 256 = 3.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    pty.set_byte_rate(92160);
    // In pieces of 700 the 3000 bytes make four full ones and a last one of 200.
    pty.post(sent, {.piece = 700, .gap = 5ms});
    // Waiting for at least the sent size lets surplus bytes end the wait too; the comparison after
    // it then reports them.
    EXPECT_TRUE(eventually([&] { return got.size() >= sent.size(); }));
    EXPECT_EQ(got.get(), sent);
    EXPECT_TRUE(port->read().empty());  // the callback took everything
}

TEST_F(combase_test, notification_carries_its_values_and_leaves_the_bytes_for_read)
{
    zvbttool::platform::notify_queue window;
    const auto port = make();
    port->set_notify(&window, 0x8001, 17, -5);
    ASSERT_TRUE(port->open(quick));
    pty.send({0xAA, 0xBB});
    const auto message = window.take(2000ms);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->id, 0x8001u);
    EXPECT_EQ(message->wparam, 17u);
    EXPECT_EQ(message->lparam, -5);
    byte_vector got;
    // The message may come when only the first byte is buffered, so the parts are collected until
    // both are there.
    EXPECT_TRUE(eventually([&] {
        const byte_vector part = port->read();
        got.insert(got.end(), part.begin(), part.end());
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (byte_vector{0xAA, 0xBB}));
}

TEST_F(combase_test, clear_notify_forgets_only_the_registered_target)
{
    zvbttool::platform::notify_queue window;
    zvbttool::platform::notify_queue other;
    const auto port = make();
    port->set_notify(&window, 1, 0, 0);
    // Naming a target that is not registered must change nothing: the message taken below still
    // reaches the first queue.
    port->clear_notify(&other);
    ASSERT_TRUE(port->open(quick));
    pty.send({1});
    EXPECT_TRUE(window.take(2000ms).has_value());

    port->clear_notify(&window);
    (void)port->read();
    pty.send({2});
    // Waits until the reader has buffered the byte. Without this the empty queues below would
    // prove nothing, since the byte might not have been seen yet.
    EXPECT_TRUE(eventually([&] { return !port->read().empty(); }));
    // The message for the first byte was taken above, so a size of 0 means that none followed it.
    EXPECT_EQ(window.size(), 0u);
    EXPECT_EQ(other.size(), 0u);
}

// A target that records, with the callback, the order in which both run.
struct ordering_target : zvbttool::platform::notify_target {
    // Guards events, which the reader thread extends through post and record while the test thread
    // copies it.
    boost::mutex lock;
    std::vector<std::string> events;

    // Drops the message's values, since only its place among the events matters here.
    void post(std::uint32_t, std::uintptr_t, std::intptr_t) override
    {
        boost::lock_guard<boost::mutex> guard(lock);
        events.push_back("post");
    }
    void record(const std::string& e)
    {
        boost::lock_guard<boost::mutex> guard(lock);
        events.push_back(e);
    }
    std::vector<std::string> get()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return events;
    }
};

TEST_F(combase_test, window_is_posted_first_then_the_callback_takes_all_bytes)
{
    ordering_target target;
    const auto port = make();
    port->set_notify(&target, 1, 0, 0);
    port->set_callback([&](const byte_vector& data) { target.record("callback " + std::to_string(data.size())); });
    ASSERT_TRUE(port->open(quick));
    pty.send({1, 2, 3, 4});
    // The four bytes may arrive in several reads and give more than two events, so only the first
    // two are checked.
    EXPECT_TRUE(eventually([&] { return target.get().size() >= 2; }));
    const auto events = target.get();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "post");
    // rfind from position 0 is a starts-with test. The count is left open, because the first
    // delivery may hold fewer than four bytes.
    EXPECT_EQ(events[1].rfind("callback ", 0), 0u);
    EXPECT_TRUE(port->read().empty());  // the window finds the buffer empty
}

// A port that reports a packet only when five bytes are buffered.
class five_byte_port : public comasync_type {
public:
    static handle<five_byte_port> create(const std::wstring& name)
    {
        // The constructor is private, so a port made here is owned by a handle from the start.
        return handle<five_byte_port>(new five_byte_port(name));
    }
    // Closes here and not only in the base class: the reader calls packet_complete, and after this
    // destructor both the override and largest_asked would be gone.
    ~five_byte_port() override { close(); }
    // Only peeks, so a refusal leaves the bytes buffered for the next question. With 3 bytes the
    // answer is no; two more make 5, and the callback gets all five together.
    bool packet_complete() override
    {
        const std::size_t size = peek_received().size();
        // This reads and then stores in two steps, which is enough as long as one thread at a time
        // asks; the atomic is for the test thread that reads it.
        largest_asked = std::max<std::size_t>(largest_asked, size);
        return size >= 5;
    }

    // The most bytes the port was asked about: once it said no for them, their callback never comes.
    std::atomic<std::size_t> largest_asked{0};

private:
    explicit five_byte_port(const std::wstring& name) : comasync_type(name, 115200) {}
};

TEST_F(combase_test, packet_complete_holds_bytes_back_until_a_whole_packet_is_there)
{
    collector got;
    const auto port = five_byte_port::create(wide(pty.slave_path()));
    port->set_callback([&](const byte_vector& data) { got.add(data); });
    ASSERT_TRUE(port->open(quick));
    pty.send({1, 2, 3});
    ASSERT_TRUE(eventually([&] { return port->largest_asked == 3; }));
    EXPECT_EQ(got.calls, 0);
    pty.send({4, 5});
    EXPECT_TRUE(eventually([&] { return got.size() == 5; }));
    EXPECT_EQ(got.get(), (byte_vector{1, 2, 3, 4, 5}));
}

TEST_F(combase_test, written_bytes_reach_the_line_exactly)
{
    const auto port = make(3000000);
    ASSERT_TRUE(port->open(quick));
    std::vector<std::uint8_t> frame(300);
    // Counts down from 255 to 0 and wraps to 255 at byte 256, so every byte value is sent. A
    // terminal that still processed output, for example turning 0x0A into 0x0D 0x0A, would break
    // the comparison.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(255 - i);
    EXPECT_TRUE(port->write(1000, static_cast<int>(frame.size()), frame.data()));
    EXPECT_EQ(pty.read_exact(frame.size(), 1000ms), frame);
    EXPECT_TRUE(port->write(1000, 0, nullptr));  // nothing to send is no failure
}

TEST_F(combase_test, a_write_that_times_out_closes_the_port)
{
    zvbttool::platform::notify_queue window;
    const auto port = make();
    port->set_notify(&window, 1, 0, 0);
    ASSERT_TRUE(port->open(quick));
    pty.send({9});
    ASSERT_TRUE(window.take(2000ms).has_value());  // a byte waits in the buffer
    // The peer never reads: 1 MB cannot leave within 50 ms.
    const std::vector<std::uint8_t> big(1 << 20, 0x33);
    const auto start = steady::now();
    EXPECT_FALSE(port->write(50, static_cast<int>(big.size()), big.data()));
    // Far above the 50 ms asked for, to leave room for a slow machine, yet it still fails a write
    // that ignores its limit.
    EXPECT_LT(steady::now() - start, 1000ms);
    EXPECT_FALSE(port->is_open());
    EXPECT_EQ(port->last_error(), ETIMEDOUT);
    // The byte 9 that was waiting is gone too: the close on a time-out drops the buffer, unlike
    // the overrun below, after which read still returns the bytes.
    EXPECT_TRUE(port->read().empty());
    const std::uint8_t one = 1;
    EXPECT_FALSE(port->write(1000, 1, &one));
    ASSERT_TRUE(port->open(quick));  // the owner opens it again
}

TEST_F(combase_test, a_peer_flooding_8_mib_ends_the_reader_with_an_overrun)
{
    // Nobody takes the bytes (no callback): the buffer stops at its bound.
    auto port = make();
    ASSERT_TRUE(port->open(quick));
    // 128 posts of this 64 KiB block make the 8 MiB.
    const byte_vector flood(64 * 1024, 0x55);
    for (int piece = 0; piece < 128; ++piece)
        pty.post(flood);
    // Nobody calls close here; the port reports itself closed because its reader ended.
    EXPECT_TRUE(eventually([&] { return !port->is_open(); }));
    EXPECT_EQ(port->last_error(), ENOBUFS);
    const byte_vector kept = port->read();
    EXPECT_LE(kept.size(), comasync_type::receive_limit);
    // With the check above this puts the end less than one read below the bound: the reader gives
    // up only when a further full read might not fit.
    EXPECT_GT(kept.size(), comasync_type::receive_limit - comasync_type::read_size);
    ASSERT_TRUE(port->open(quick));  // the owner opens it again
}

}  // namespace
