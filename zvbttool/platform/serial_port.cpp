#include "zvbttool/platform/serial_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "zvbttool/platform/serial_rate.h"
#include "zvbttool/platform/sliced_wait.h"

namespace zvbttool::platform {

namespace {

using steady = sliced_wait::clock;
constexpr std::chrono::milliseconds wait_slice{serial_wait_slice_ms};
// A read sleeping for the rest of its bytes wakes this much before their
// line time ends: the last piece is waited for and taken as it arrives, so
// the reader's own delay in waking does not add to the read.
constexpr std::chrono::milliseconds line_wait_margin{2};

// The rates with a standard termios code; open() sets any other through
// set_serial_rate.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> baud_table{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

bool find_speed(std::uint32_t baud, speed_t& code) noexcept
{
    for (const auto& [rate, value] : baud_table) {
        if (rate != baud)
            continue;
        code = value;
        return true;
    }
    return false;
}

thread_local serial_thread_counts this_thread_counts;

}  // namespace

serial_thread_counts serial_counts_of_this_thread() noexcept { return this_thread_counts; }

serial_port::serial_port() { cancel_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

serial_port::~serial_port()
{
    close();
    if (cancel_fd >= 0)
        ::close(cancel_fd);
}

std::string serial_port::device_path(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::string(name);
    return "/dev/" + std::string(name);
}

bool serial_port::baud_supported(std::uint32_t baud) noexcept
{
    speed_t code{};
    return find_speed(baud, code);
}

serial_open_result serial_port::open(std::string_view name, std::uint32_t baud, const serial_timeouts& timeouts)
{
    close();
    if (cancel_fd < 0) {
        cancel_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (cancel_fd < 0)
            return {errno, serial_open_step::serial_open_step_open};
    }
    clear_cancel();

    const auto fail = [this](serial_open_step step) {
        const int code = errno;
        close();
        return serial_open_result{code, step};
    };

    const std::string path = device_path(name);
    if (path.empty()) {
        errno = ENOENT;
        return fail(serial_open_step::serial_open_step_open);
    }
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(serial_open_step::serial_open_step_open);
    // No sharing: a device this process or another one of the suite holds is busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        return fail(serial_open_step::serial_open_step_open);
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail(serial_open_step::serial_open_step_get_state);
    if (baud == 0) {
        errno = EINVAL;
        return fail(serial_open_step::serial_open_step_set_state);
    }
    speed_t speed{};
    const bool standard = find_speed(baud, speed);
    // Raw 8N1: no echo, no line editing, no CR/LF translation, no signals, no
    // software or hardware flow control; the modem lines are ignored.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // A read of the non-blocking descriptor returns what is there, EAGAIN when
    // nothing is, and 0 only when the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // A standard rate by its code; the input rate follows the output rate, also
    // on a device an arbitrary rate was set on before.
    tio.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
    if (standard && (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0))
        return fail(serial_open_step::serial_open_step_set_state);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(serial_open_step::serial_open_step_set_state);
    if (!standard) {
        if (const int error = set_serial_rate(fd, baud); error != 0) {
            errno = error;
            return fail(serial_open_step::serial_open_step_set_state);
        }
    }
    // A driver may round a rate it cannot make: the line would run at another
    // rate than the one asked and its peer would seem silent.
    if (const std::uint32_t set = read_back_serial_rate(fd); !serial_rate_close_enough(baud, set)) {
        errno = EINVAL;
        serial_open_result refused = fail(serial_open_step::serial_open_step_set_state);
        refused.rate_asked = baud;
        refused.rate_set = set;
        return refused;
    }
    if (::tcflush(fd, TCIOFLUSH) != 0)
        return fail(serial_open_step::serial_open_step_purge);

    current = timeouts;
    byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud);   // 8N1: start, 8 data and stop bits
    wrote_last.store(false, std::memory_order_relaxed);
    return {};
}

bool serial_port::is_open() const noexcept { return fd >= 0; }

void serial_port::set_timeouts(const serial_timeouts& timeouts) noexcept { current = timeouts; }

serial_timeouts serial_port::timeouts() const noexcept { return current; }

bool serial_port::cancelled() const noexcept { return cancel_flag.load(std::memory_order_acquire); }

int serial_port::wait_ready(wait_for what, int ms) const noexcept
{
    pollfd p[2]{};
    p[0].fd = fd;
    p[0].events = what == wait_for::readable ? POLLIN : POLLOUT;
    p[1].fd = cancel_fd;
    p[1].events = POLLIN;
    const nfds_t count = cancel_fd >= 0 ? 2 : 1;
    ++this_thread_counts.polls;
    const int n = ::poll(p, count, ms);
    if (n < 0)
        return errno == EINTR ? 0 : errno;  // a signal: the caller looks again
    if (n == 0)
        return ETIMEDOUT;
    if (count == 2 && (p[1].revents & POLLIN) != 0)
        return ECANCELED;
    if ((p[0].revents & POLLNVAL) != 0)
        return EBADF;
    if ((p[0].revents & p[0].events) != 0)
        return 0;
    if ((p[0].revents & (POLLHUP | POLLERR)) != 0)
        return EIO;
    return 0;
}

int serial_port::sleep_until(steady::time_point until) const noexcept
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - steady::now()).count();
    if (left <= 0)
        return 0;
    const timespec span{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    pollfd p{cancel_fd, POLLIN, 0};
    ++this_thread_counts.polls;
    ++this_thread_counts.line_waits;
    const int n = ::ppoll(&p, cancel_fd >= 0 ? 1 : 0, &span, nullptr);
    return n > 0 && (p.revents & POLLIN) != 0 ? ECANCELED : 0;
}

serial_result serial_port::read(void* buffer, std::size_t n, const serial_wait_hook& hook)
{
    if (fd < 0 || n == 0)
        return {fd < 0 ? EBADF : 0, 0};
    ++this_thread_counts.read_calls;

    const serial_timeouts t = current;
    const auto start = steady::now();
    // The two special forms: return at once with what is there, or wait for the first byte only.
    const bool immediate = t.read_interval == serial_timeout_max && t.read_total_multiplier == 0
                           && t.read_total_constant == 0;
    const bool first_byte = t.read_interval == serial_timeout_max && t.read_total_multiplier == serial_timeout_max
                            && t.read_total_constant != 0 && t.read_total_constant != serial_timeout_max;
    const bool has_total = first_byte || t.read_total_multiplier != 0 || t.read_total_constant != 0;
    const std::uint64_t total_ms = first_byte
        ? t.read_total_constant
        : static_cast<std::uint64_t>(t.read_total_multiplier) * n + t.read_total_constant;
    const bool has_interval = t.read_interval != 0 && t.read_interval != serial_timeout_max;
    const auto total_deadline = start + std::chrono::milliseconds(total_ms);

    auto* out = static_cast<std::uint8_t*>(buffer);
    sliced_wait waiter(start, wait_slice);
    std::size_t got = 0;
    steady::time_point last_byte{};
    bool hung_up = false;
    // Right after a write the answer is not there yet: wait before the first look.
    bool look = !wrote_last.exchange(false, std::memory_order_relaxed) || immediate;
    bool looked = false;
    bool flowing = false;   // the last look brought bytes and more are to come
    bool slept = false;     // the read has slept for its rest once
    for (;;) {
        if (cancelled())
            return {ECANCELED, got};
        if (look) {
            looked = true;
            ++this_thread_counts.reads;
            const ssize_t r = ::read(fd, out + got, n - got);
            if (r > 0) {
                got += static_cast<std::size_t>(r);
                last_byte = steady::now();
                if (got == n || immediate || first_byte)
                    return {0, got};
                flowing = true;
            } else {
                if (r == 0 || (r < 0 && errno == EIO) || hung_up)
                    return {EIO, got};
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    return {errno, got};
                ++this_thread_counts.empty_reads;
                if (immediate)
                    return {0, got};
                flowing = false;
            }
        }
        look = true;

        // The nearest deadline: the total time-out, and the interval once bytes came.
        sliced_wait::deadline_type deadline;
        if (has_total)
            deadline = total_deadline;
        if (has_interval && got > 0) {
            const auto interval_end = last_byte + std::chrono::milliseconds(t.read_interval);
            deadline = deadline ? std::min(*deadline, interval_end) : interval_end;
        }

        // The rest is on its way: sleep its line time, less the reader's own
        // delay in waking, then look once; what is still missing then is
        // waited for as it arrives, so the last piece is taken when it comes.
        const auto rest_time = byte_time * static_cast<std::int64_t>(n - got);
        if (flowing && !slept && !hung_up && rest_time > line_wait_margin) {
            if (deadline && steady::now() >= *deadline)
                return {0, got};   // ended by the time-outs: not an error
            slept = true;
            auto until = steady::now() + (rest_time - line_wait_margin);
            until = std::min(until, waiter.hook_due());
            if (deadline)
                until = std::min(until, *deadline);
            const int s = sleep_until(until);
            if (s != 0)
                return {s, got};
            if (waiter.after_own_wait(hook) != 0)
                return {ECANCELED, got};
            continue;
        }

        // Nothing there: wait for the next byte until the nearest deadline.
        const int w = waiter.step([this](int ms) { return wait_ready(wait_for::readable, ms); }, deadline, hook);
        if (w == ETIMEDOUT && !looked)
            continue;   // a read that ran out before its first look still takes what is there
        if (w == ETIMEDOUT)
            return {0, got};  // ended by the time-outs: not an error
        if (w == EIO)
            hung_up = true;  // read what is left, then report the hang-up
        else if (w != 0)
            return {w, got};
    }
}

serial_result serial_port::write(const void* bytes, std::size_t n, const serial_wait_hook& hook,
                                 std::uint32_t limit_ms)
{
    if (fd < 0 || n == 0)
        return {fd < 0 ? EBADF : 0, 0};
    ++this_thread_counts.write_calls;

    const serial_timeouts t = current;
    const auto start = steady::now();
    sliced_wait::deadline_type deadline;
    if (t.write_total_multiplier != 0 || t.write_total_constant != 0) {
        const std::uint64_t total = static_cast<std::uint64_t>(t.write_total_multiplier) * n + t.write_total_constant;
        deadline = start + std::chrono::milliseconds(total);
    }
    if (limit_ms != serial_no_limit) {
        const auto own = start + std::chrono::milliseconds(limit_ms);
        deadline = deadline ? std::min(*deadline, own) : own;
    }

    const auto* in = static_cast<const std::uint8_t*>(bytes);
    sliced_wait waiter(start, wait_slice);
    std::size_t sent = 0;
    for (;;) {
        if (cancelled())
            return {ECANCELED, sent};
        ++this_thread_counts.writes;
        const ssize_t r = ::write(fd, in + sent, n - sent);
        if (r > 0) {
            wrote_last.store(true, std::memory_order_relaxed);
            sent += static_cast<std::size_t>(r);
            if (sent == n)
                return {0, sent};
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            return {errno, sent};

        const int w = waiter.step([this](int ms) { return wait_ready(wait_for::writable, ms); }, deadline, hook);
        if (w != 0)
            return {w, sent};
    }
}

int serial_port::purge_receive() noexcept
{
    if (fd < 0)
        return EBADF;
    return ::tcflush(fd, TCIFLUSH) == 0 ? 0 : errno;
}

int serial_port::purge_transmit() noexcept
{
    if (fd < 0)
        return EBADF;
    return ::tcflush(fd, TCOFLUSH) == 0 ? 0 : errno;
}

std::size_t serial_port::available() const noexcept
{
    if (fd < 0)
        return 0;
    int count = 0;
    if (::ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<std::size_t>(count);
}

void serial_port::cancel() noexcept
{
    cancel_flag.store(true, std::memory_order_release);
    if (cancel_fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(cancel_fd, &one, sizeof one);
}

void serial_port::clear_cancel() noexcept
{
    cancel_flag.store(false, std::memory_order_release);
    if (cancel_fd < 0)
        return;
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t r = ::read(cancel_fd, &value, sizeof value);
}

void serial_port::close() noexcept
{
    if (fd < 0)
        return;
    ::close(fd);  // also releases the exclusive lock
    fd = -1;
    byte_time = std::chrono::nanoseconds{0};
}

}  // namespace zvbttool::platform
