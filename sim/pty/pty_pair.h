#pragma once
// A pseudo-terminal pair that plays the device end of a serial line.
//
// The code under test opens slave_path() like any serial device; a simulator
// or a test drives the master end through this class: it reads what the host
// sent and sends the device's bytes, optionally delayed, split into pieces,
// with bytes dropped, paced at a byte rate, or cut off by the line vanishing
// (the master closes, so the host sees a hang-up). Both ends are raw: no echo,
// no CR/LF translation, no signals, so binary protocols pass byte for byte.
//
// Sending runs on the pair's own writer thread in the order of the calls:
// post() returns at once, send() returns when the bytes are out. Reads run on
// the caller's thread. All operations are safe from any thread, vanish()
// included; after vanish() reads return nothing and sends are discarded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

namespace zvsim {

using bytes = std::vector<std::uint8_t>;

// How one send goes out on the line.
struct send_plan {
    std::chrono::milliseconds delay{0};  // pause before the first byte
    std::size_t piece = 0;               // bytes per piece (0 = all at once)
    std::chrono::milliseconds gap{0};    // pause between two pieces
    std::size_t drop_from = 0;           // bytes [drop_from, drop_from + drop_count) are not sent
    std::size_t drop_count = 0;
    // After this many bytes of this send have gone out the line vanishes
    // (0 = before the first byte; npos = never).
    std::size_t vanish_after = std::numeric_limits<std::size_t>::max();
};

class pty_pair {
public:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    // Opens the pair in raw mode; throws std::system_error when the system has no ptys.
    pty_pair();
    ~pty_pair();
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    // The device path the code under test opens (/dev/pts/N).
    const std::string& slave_path() const noexcept { return path; }

    // Paces every later send at this many bytes per second (0 = as fast as the
    // line takes them). 921600 baud 8N1 is 92160 bytes per second.
    void set_byte_rate(std::uint32_t bytes_per_second);

    // Queues bytes for the writer thread and returns at once.
    void post(const bytes& data, const send_plan& plan = {});
    // Sends and returns when the bytes (and everything posted before) are out.
    void send(const bytes& data, const send_plan& plan = {});
    // Waits until every posted send is out (or the line vanished).
    void flush();

    // Bytes the host sent: whatever has arrived, waiting up to timeout for the
    // first byte; at most max bytes.
    bytes read_some(std::chrono::milliseconds timeout, std::size_t max = npos);
    // Exactly n bytes, or fewer when the timeout passes first (all that arrived).
    bytes read_exact(std::size_t n, std::chrono::milliseconds timeout);
    // Everything that arrives until the line stays quiet for quiet.
    bytes read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
    // Discards what the host sent so far.
    void discard_input();

    // Closes the device end now: the host sees a hang-up; pending sends are dropped.
    void vanish();
    bool vanished() const;

    // Total bytes the writer has put on the line.
    std::size_t bytes_sent() const;

private:
    struct job {
        bytes data;
        send_plan plan;
    };

    void writer_loop();
    // Writes one run of bytes, paced; false when the line vanished or stop was asked.
    bool write_paced(const std::uint8_t* data, std::size_t n);
    bool pause(std::chrono::steady_clock::duration d);
    void close_line();  // with the line lock held exclusively

    std::string path;

    // The master and the slave the pair keeps open (so the line stays up while
    // the host closes and reopens it). Guarded by line_lock: shared for I/O,
    // exclusive to close. wake_fd interrupts blocked reads and writes.
    mutable boost::shared_mutex line_lock;
    int master = -1;
    int slave = -1;
    int wake_fd = -1;

    mutable boost::mutex queue_lock;  // guards everything below
    boost::condition_variable queue_changed;
    std::deque<job> queue;
    bool writing = false;     // the writer is sending a job
    bool stopping = false;    // the destructor runs
    bool gone = false;        // vanish() was called or a plan vanished the line
    std::uint32_t rate = 0;   // bytes per second, 0 = unpaced
    std::size_t sent = 0;

    boost::thread writer;
};

}  // namespace zvsim
