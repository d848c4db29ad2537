#pragma once
// The serial port seam: one serial device (a real tty or a pseudo-terminal)
// opened raw 8N1 without flow control, with the classic serial driver's read
// and write time-out rules emulated on a non-blocking descriptor with poll().
//
// Every link to a device (the HCI link, the flash-port boot protocol, the
// asynchronous port with its reader thread) sits on this class; nothing above
// it sees termios. Errors are errno values (0 = success), so callers can turn
// them into zvbttool::exception_from_code(error, ...).
//
// Time-out rules (all values in milliseconds, 0 = rule not used):
// - read of n bytes: returns when n bytes have arrived; or when read_interval
//   passes between two bytes (counted from the first byte on); or when
//   read_total_multiplier x n + read_total_constant has passed since the
//   call. With none of the rules set the read waits until n bytes arrived.
//   read_interval = serial_timeout_max with both totals 0 returns at once with
//   what is there (possibly nothing); read_interval = serial_timeout_max and
//   read_total_multiplier = serial_timeout_max with a constant between 0 and
//   serial_timeout_max returns as soon as at least one byte is there, or with
//   nothing after the constant.
//   A read that ends by a time-out is not an error: it returns what arrived.
// - write of n bytes: every byte must be handed to the driver within
//   write_total_multiplier x n + write_total_constant (no limit when both are
//   0); a write that moves fewer bytes is reported as ETIMEDOUT with the count
//   that did go out.
//
// Waking: a read wakes once for its first bytes. When they are fewer than
// asked, the rest is on its way at the line's rate: the read sleeps the line
// time of the rest (10 bit times a byte) less 2 ms before it looks again,
// instead of waking for every piece the line delivers (a USB bridge or the
// pseudo-terminal hands a long reply over in many pieces); what is still
// missing after that is waited for as it arrives, as before (once per read:
// the last piece is taken when it comes, not when a sleep ends). The line's settings stay
// as opened (a change of them is a control transfer to a USB bridge). A read
// that follows a write on the same port waits before it first looks: the
// answer to what was just sent is not there yet. While it sleeps a read does
// not see when a byte arrives: a byte found after the sleep counts as
// arrived when it was found, so the interval rule may end such a read up to
// the sleep (at most the rest's line time, never more than the interval)
// later than it would with every byte watched.
//
// Waiting: a read or write that has to wait does so in slices of at most
// serial_wait_slice_ms. Once per slice while it is unfinished (also while
// bytes trickle in) it calls the caller's hook, when one is given; a false
// return abandons the operation with ECANCELED and the bytes moved so far.
// An operation that finishes within its first slice never calls the hook.
// cancel() from any thread wakes a waiting read or write at once.
//
// Threads: one read and one write may run at the same time on different
// threads; cancel() may be called from any thread at any time. open() and
// close() must not run while another thread is inside read() or write():
// cancel() first, let the operation return, then close().

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zvbttool::platform {

inline constexpr std::uint32_t serial_timeout_max = 0xFFFFFFFFu;
inline constexpr std::uint32_t serial_wait_slice_ms = 100;
// No limit of the caller's own on a write.
inline constexpr std::uint32_t serial_no_limit = 0xFFFFFFFFu;

// The five time-outs of a port, in the classic driver's field order.
struct serial_timeouts {
    std::uint32_t read_interval = 0;           // longest gap between two received bytes
    std::uint32_t read_total_multiplier = 0;   // per requested byte
    std::uint32_t read_total_constant = 0;     // added once per read
    std::uint32_t write_total_multiplier = 0;  // per byte to send
    std::uint32_t write_total_constant = 0;    // added once per write
};

// Called between wait slices of a read or write; false abandons the operation.
using serial_wait_hook = std::function<bool()>;

// Outcome of a read or a write: error 0 or an errno value, and the bytes moved.
// A read that ended by its time-outs has error 0 and count < requested.
// ECANCELED: cancel() or the hook abandoned it; EIO: the line hung up (the peer
// of a pseudo-terminal closed, a USB bridge was unplugged); EBADF: port closed.
struct serial_result {
    int error = 0;
    std::size_t count = 0;
};

// The step of open() that failed (so callers can name it in their errors).
enum class serial_open_step {
    serial_open_step_none,       // nothing failed
    serial_open_step_open,       // opening the device (ENOENT, EACCES, EBUSY when in use)
    serial_open_step_purge,      // discarding the queues
    serial_open_step_get_state,  // reading the line settings (ENOTTY: not a serial device)
    serial_open_step_set_state,  // applying the line settings (EINVAL: rate 0 or one the driver refuses or rounds)
};

struct serial_open_result {
    int error = 0;
    serial_open_step step = serial_open_step::serial_open_step_none;
    // A rate the driver set off by more than the tolerance (EINVAL): the rate
    // asked and the rate the device reads back (0: none could be read); both
    // 0 otherwise.
    std::uint32_t rate_asked = 0;
    std::uint32_t rate_set = 0;
};

// What the serial ports did on the calling thread, all ports together, since
// the thread started: the calls and the system calls behind them. Plain
// per-thread counters (no lock, no sharing); benchmarks read them around a run
// to count the wake-ups of a link.
struct serial_thread_counts {
    std::uint64_t read_calls = 0;    // serial_port::read
    std::uint64_t reads = 0;         // read() system calls
    std::uint64_t empty_reads = 0;   // of them, the ones that found nothing (EAGAIN)
    std::uint64_t polls = 0;         // poll() system calls of reads and writes, line waits included
    std::uint64_t line_waits = 0;    // of them, waits for the line time of a read's rest
    std::uint64_t write_calls = 0;   // serial_port::write
    std::uint64_t writes = 0;        // write() system calls
};
serial_thread_counts serial_counts_of_this_thread() noexcept;

class serial_port {
public:
    serial_port();
    ~serial_port();
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    // The device path of a port name: a name without '/' means /dev/<name>.
    static std::string device_path(std::string_view name);

    // Whether the rate has a standard termios code (50 to 4000000 bit/s).
    [[nodiscard]] static bool baud_supported(std::uint32_t baud) noexcept;

    // Opens the device exclusively (a second open of the same device fails with
    // EBUSY while this one is open), sets raw 8N1 at the rate (a rate without a
    // standard code through the driver's arbitrary-rate setting, serial_rate.h;
    // 0 is refused with EINVAL), reads the rate back and refuses one that is
    // off by more than serial_rate_tolerance_percent (EINVAL, with both rates
    // in the result), no flow control,
    // applies the time-outs, discards both queues and clears a previous cancel.
    // A port that is open is closed first. On failure the port is closed.
    serial_open_result open(std::string_view name, std::uint32_t baud, const serial_timeouts& timeouts);

    [[nodiscard]] bool is_open() const noexcept;

    // Replaces the time-outs for the following reads and writes (not while one runs).
    void set_timeouts(const serial_timeouts& timeouts) noexcept;
    serial_timeouts timeouts() const noexcept;

    // Reads up to n bytes by the time-out rules above.
    serial_result read(void* buffer, std::size_t n, const serial_wait_hook& hook = {});

    // Writes all n bytes by the write time-out rule; limit_ms is a further limit of the
    // caller's own on the whole call (ETIMEDOUT when it passes).
    serial_result write(const void* bytes, std::size_t n, const serial_wait_hook& hook = {},
                        std::uint32_t limit_ms = serial_no_limit);

    // Discard what the driver holds: received bytes not yet read, bytes not yet sent.
    // 0 or an errno value (EBADF when closed).
    [[nodiscard]] int purge_receive() noexcept;
    [[nodiscard]] int purge_transmit() noexcept;

    // Bytes received and not yet read (0 when closed).
    std::size_t available() const noexcept;

    // Any thread: the read or write in progress, and every one started later,
    // returns ECANCELED at once, until open() or clear_cancel().
    void cancel() noexcept;
    void clear_cancel() noexcept;

    // Closes the device (safe when closed). A cancel stays in force.
    void close() noexcept;

private:
    enum class wait_for { readable, writable };
    // Waits up to ms for the descriptor or the cancel event: 0 ready, ETIMEDOUT,
    // ECANCELED or EIO (hang-up).
    [[nodiscard]] int wait_ready(wait_for what, int ms) const noexcept;
    // Sleeps until the time point (the line time of a read's rest) or the cancel
    // event: 0 or ECANCELED.
    [[nodiscard]] int sleep_until(std::chrono::steady_clock::time_point until) const noexcept;
    [[nodiscard]] bool cancelled() const noexcept;

    int fd = -1;         // the device, non-blocking; -1 while closed
    int cancel_fd = -1;  // eventfd, readable while a cancel is in force; lives as long as the object
    std::atomic<bool> cancel_flag{false};
    // A write went out since the last read began (set by write, taken by read).
    std::atomic<bool> wrote_last{false};
    serial_timeouts current{};
    std::chrono::nanoseconds byte_time{0};   // 10 bit times at the rate opened; 0 while closed
};

}  // namespace zvbttool::platform
