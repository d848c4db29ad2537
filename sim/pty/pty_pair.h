#pragma once
// A pseudo-terminal pair that plays the device end of a serial line, paced
// like a UART: the one line model every simulator's serial port stands on.
//
// The code under test opens slave_path() like any serial device; a simulator
// or a test drives the master end through this class: it reads what the host
// sent and sends the device's bytes, optionally delayed, split into pieces,
// with bytes dropped, paced at a byte rate, or cut off by the line vanishing
// (the master closes, so the host sees a hang-up). Both ends are raw: no echo,
// no CR/LF translation, no signals, so binary protocols pass byte for byte.
//
// Pacing: with a byte rate both directions run on one clock (line_pacer). A
// received byte counts as arrived one byte time after the byte before it, and
// never before it was read; receive() tells each byte's arrival, so an answer
// can be timed from its own command's last byte (send_plan::not_before_ns).
// Sent bytes are scheduled back to back on the line whoever posted them: a
// send starts no earlier than the last byte of the send before it ended. They
// go out in pieces of at most 2 ms of line time, each written when its last
// byte is due; the line thread waits for that moment with an absolute timer and
// poll(), never by spinning, and measures how late each piece went out.
//
// Sending runs on the pair's own line thread in the order of the calls:
// post() returns at once, send() returns when the bytes are out. The host's
// bytes are either read on the caller's thread (receive() and the other
// reads) or, once serve() was called, read by the line thread itself and
// handed to a handler there: a simulator then answers, waits for due times
// and watches for input on one thread, so a request and its answer cost one
// wake-up for the command and one for the answer's due time, both on the
// same processor. All operations are safe from any thread, vanish()
// included; after vanish() reads return nothing and sends are discarded until
// reopen() brings up a fresh pseudo-terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "sim/pty/lateness_meter.h"
#include "sim/pty/line_pacer.h"

namespace zvsim {

using bytes = std::vector<std::uint8_t>;

// How one send goes out on the line.
struct send_plan {
    std::chrono::milliseconds delay{0};  // pause before the first byte
    std::size_t piece = 0;               // bytes per piece (0 = as the pacing goes)
    std::chrono::milliseconds gap{0};    // pause between two pieces
    std::size_t drop_from = 0;           // bytes [drop_from, drop_from + drop_count) are not sent
    std::size_t drop_count = 0;
    // After this many bytes of this send have gone out the line vanishes
    // (0 = before the first byte; npos = never).
    std::size_t vanish_after = std::numeric_limits<std::size_t>::max();
    // The first byte starts no earlier than this (CLOCK_MONOTONIC ns, e.g. the
    // arrival of the command this answers; 0 = when posted), before the delay.
    std::int64_t not_before_ns = 0;
    // Once these bytes are out the line runs at this byte rate.
    std::optional<std::uint32_t> rate_after = std::nullopt;
};

// When one send crossed the line (CLOCK_MONOTONIC ns on the line's clock):
// the start of its first byte and the end of its last.
struct send_times {
    std::int64_t first_ns = 0;
    std::int64_t last_ns = 0;
    std::size_t count = 0;   // bytes that went out
};

// Bytes the host sent and when they crossed the line.
struct received {
    bytes data;
    std::int64_t start_ns = 0;   // when the first byte started on the line
    std::int64_t byte_ns = 0;    // one byte time (0 unpaced: all arrived at start_ns)

    // When byte i had fully arrived.
    std::int64_t arrived_ns(std::size_t i) const noexcept
    {
        return start_ns + static_cast<std::int64_t>(i + 1) * byte_ns;
    }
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
    std::string slave_path() const;

    // Paces both directions at this many bytes per second from now on (0 = as
    // fast as the line takes them). 921600 baud 8N1 is 92160 bytes per second.
    void set_byte_rate(std::uint32_t bytes_per_second);
    std::uint32_t byte_rate() const;
    // The bit rate the host set on its end of the line (any rate, standard or
    // not), 0 when unknown: a device that reads only at its own rate compares it.
    std::uint32_t host_baud() const;

    // Queues bytes for the line thread and returns at once.
    void post(const bytes& data, const send_plan& plan = {});
    // Sends and returns when the bytes (and everything posted before) are out.
    void send(const bytes& data, const send_plan& plan = {});
    // Waits until every posted send is out (or the line vanished).
    void flush();

    // Bytes the host sent: whatever has arrived, waiting up to timeout for the
    // first byte; at most max bytes.
    bytes read_some(std::chrono::milliseconds timeout, std::size_t max = npos);
    // The same with the bytes' arrival on the paced line.
    received receive(std::chrono::milliseconds timeout, std::size_t max = npos);
    // Exactly n bytes, or fewer when the timeout passes first (all that arrived).
    bytes read_exact(std::size_t n, std::chrono::milliseconds timeout);
    // Bytes sent to the host that it has not read yet, and bytes the host
    // sent that the device has not taken yet: those in the system's line
    // buffers and, on a served line, those the line thread read whose handler
    // call has not returned. While the master's read buffer holds bytes the
    // kernel may hold more behind them, uncounted; 0 comes only once the
    // device has taken every byte the host wrote before the call.
    std::size_t unread_by_host() const;
    std::size_t unread_by_device() const;
    // Discards what the host sent so far.
    void discard_input();

    // From now on the line thread reads what the host sends and hands it to
    // handler as it arrives (the reads above are then not used). The handler
    // runs on the line thread and may post(); it must not call stop_serving().
    // While it runs (a simulated erase that takes its time, say) the line
    // puts nothing out: the simulators answer one request at a time.
    using input_handler = std::function<void(const received&)>;
    void serve(input_handler handler);
    // Hands no more input over; returns once no handler call is running.
    void stop_serving();
    // True on the line thread, where posts and the served handler run.
    bool on_line_thread() const;

    // Ends every blocked and later read and line wait at once (a reader
    // thread stopping); sending goes on.
    void interrupt_reads();
    // Waits until the line is up (not vanished), reads are interrupted or the
    // timeout passes; true when the line is up.
    bool wait_until_up(std::chrono::milliseconds timeout);

    // Closes the device end now: the host sees a hang-up; pending sends are dropped.
    void vanish();
    bool vanished() const;
    // A fresh pseudo-terminal in place of the current (or vanished) one; the
    // pacing restarts with an idle line at the same rate.
    void reopen();

    // Total bytes the line thread has put on the line.
    std::size_t bytes_sent() const;
    // The times of the last sends that went out whole (at most
    // recent_send_limit), oldest first; a send is on record before the host
    // can read its last byte.
    static constexpr std::size_t recent_send_limit = 64;
    std::vector<send_times> recent_sends() const;
    // When the last byte the host sent so far ended on the line (0 before any).
    std::int64_t input_end_ns() const;
    // How late the paced bytes went out so far, and a fresh count.
    lateness_figures lateness() const;
    void reset_lateness();
    // Processor time the line thread used, in seconds.
    double thread_cpu_seconds() const;

private:
    struct job {
        bytes data;            // what goes out: the plan's dropped bytes are gone already
        std::size_t keep = 0;  // bytes before the plan vanishes the line
        send_plan plan;
        std::int64_t posted_ns = 0;
        std::uint64_t generation = 0;   // the line it was posted for
    };

    void open_line();    // with the line lock held exclusively
    void close_line();   // with the line lock held exclusively
    void line_loop();
    void write_job(const job& next);
    // Keeps a whole send's times (the last recent_send_limit), and drops the
    // last one again when its last piece could not be written after all.
    void record_send(const send_times& times);
    void forget_last_send();
    // Reads whatever the host sent and stamps its arrival on the paced line;
    // the line lock is held (shared) by the caller.
    received take_input(std::size_t max);
    // What the line thread waits for besides the host's input.
    enum wait_for : unsigned { for_timer = 1, for_post = 2, for_room = 4 };
    // One wait of the line thread: returns when one of the awaited events,
    // host input (handed to the served handler), the line vanishing or the
    // pair stopping happened, or after timeout_ms (-1: no limit).
    void wait_line(unsigned events, int timeout_ms);
    // Waits for the absolute time due; false when the job's line is gone or stop was asked.
    bool wait_until(std::int64_t due, std::uint64_t generation);
    // Writes bytes now (waiting while the host's queue is full); false when the line went.
    bool write_now(const std::uint8_t* data, std::size_t n, std::uint64_t generation);
    bool alive(std::uint64_t generation) const;
    bool still_serving() const;  // served and the line up
    // When the job's first byte may start: after its post, its not_before_ns and
    // the line's last byte, plus its delay. post() times an idle line thread's
    // wake-up with it and write_job() the first piece, so the two agree.
    // queue_lock held.
    std::int64_t job_start(const job& j) const;
    // Bytes per piece of a job on a line of this rate.
    static std::size_t piece_size(std::uint32_t rate, const job& j);

    // The master and the slave the pair keeps open (so the line stays up while
    // the host closes and reopens it). Guarded by line_lock: shared for I/O,
    // exclusive to open and close. wake_fd (sticky once written, drained by
    // reopen) interrupts waits when the line vanishes or the pair stops;
    // read_wake_fd interrupts reads for good.
    mutable boost::shared_mutex line_lock;
    std::string path;
    int master = -1;
    int slave = -1;
    // The slaves of lines that vanished before a reopen: kept open until the
    // pair goes, as the current one is, then closed with it.
    std::vector<int> earlier_slaves;
    int wake_fd = -1;
    int read_wake_fd = -1;
    int timer_fd = -1;   // the line thread's absolute timer
    int post_fd = -1;    // wakes the idle line thread

    mutable boost::mutex queue_lock;  // guards everything below
    boost::condition_variable queue_changed;
    std::deque<job> queue;
    bool writing = false;     // the line thread is sending a job
    bool idle = false;        // the line thread waits for a job (timer_fd, post_fd, served input)
    bool stopping = false;    // the destructor runs
    bool gone = false;        // vanish() was called or a plan vanished the line
    bool reads_interrupted = false;
    std::uint64_t generation = 0;   // counts reopenings
    line_pacer out_line;
    line_pacer in_line;
    std::size_t sent = 0;
    std::deque<send_times> sends;
    lateness_meter late;

    // The served handler; the line thread holds serve_lock while it runs.
    boost::mutex serve_lock;
    // Held by the line thread from its check that the line is served to the
    // end of its read of the host's bytes, and taken by stop_serving() after
    // it cleared `serving`: once stop_serving() returns, the line thread takes
    // no more of the host's bytes, which are left to the reads. Order: line
    // lock, input_lock, queue_lock.
    mutable boost::mutex input_lock;
    // Bytes the line thread read for the handler whose call has not returned
    // (guarded by input_lock, set in the same hold as their read).
    std::size_t in_hand = 0;
    input_handler handler;
    bool serving = false;     // guarded by queue_lock: the line thread watches the host's input

    boost::thread line_thread;
};

}  // namespace zvsim
