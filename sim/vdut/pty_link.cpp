#include "sim/vdut/pty_link.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace zvsim::vdut {

namespace {

// Output goes out in pieces of at most this many bytes, each when its last byte is due.
constexpr std::size_t pace_piece = 16;
// Longest single sleep, so a stop request is noticed soon.
constexpr std::int64_t sleep_piece_ns = 10'000'000;
// Paced output spins through the last stretch before a due time: a sleeping
// thread wakes tens of microseconds late, a large share of a byte time.
constexpr std::int64_t spin_ns = 60'000;
// How long one wait for the host's bytes lasts before the stop flag is checked.
constexpr int read_wait_ms = 20;
// A paced line counts as busy this long after its last byte in or out.
constexpr std::int64_t busy_window_ns = 20'000'000;

void sleep_until_ns(std::int64_t target, const std::atomic<bool>& stop)
{
    for (;;) {
        const std::int64_t now = monotonic_ns();
        if (now >= target || stop.load())
            return;
        const std::int64_t until = std::min(target, now + sleep_piece_ns);
        timespec ts{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

// Waits for a due time precisely: sleeps to just before it, then spins.
void wait_due(std::int64_t due, const std::atomic<bool>& stop)
{
    sleep_until_ns(due - spin_ns, stop);
    while (monotonic_ns() < due && !stop.load()) {
    }
}

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Precise timers for the calling thread (the default slack delays every timed wait by ~50 us).
void tighten_timers() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// One pseudo-terminal: the master the link reads and writes directly, the
// slave held open so the host may close and reopen it, and an event that
// wakes a blocked read.
class pty_line {
public:
    pty_line()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (master < 0)
            throw_errno("posix_openpt");
        char name[128] = {};
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
            const int error = errno;
            ::close(master);
            throw std::system_error(error, std::generic_category(), "pseudo-terminal slave");
        }
        slave_path = name;
        slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        termios raw{};
        if (slave < 0 || wake < 0 || ::tcgetattr(slave, &raw) != 0) {
            const int error = errno;
            close_all();
            throw std::system_error(error, std::generic_category(), "pseudo-terminal set-up");
        }
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    ~pty_line() { close_all(); }
    pty_line(const pty_line&) = delete;
    pty_line& operator=(const pty_line&) = delete;

    const std::string& path() const { return slave_path; }

    // What the host sent, waiting up to wait_ms for the first byte; empty on
    // time-out, after vanish() or on a wake-up.
    byte_vector read_some(int wait_ms)
    {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake, POLLIN, 0}};
        if (gone.load() || ::poll(fds, 2, wait_ms) <= 0 || (fds[1].revents & POLLIN) != 0)
            return {};
        byte_vector out;
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t r = ::read(master, buffer, sizeof buffer);
            if (r > 0) {
                out.insert(out.end(), buffer, buffer + r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            return out;
        }
    }

    // Writes every byte now (waiting while the host's queue is full); false once vanished.
    bool write_all(const std::uint8_t* data, std::size_t n)
    {
        while (n > 0) {
            if (gone.load())
                return false;
            const ssize_t r = ::write(master, data, n);
            if (r > 0) {
                data += r;
                n -= static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && errno != EAGAIN)
                return false;
            pollfd fds[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
            ::poll(fds, 2, read_wait_ms);
        }
        return true;
    }

    // The line drops: the host's port sees a hang-up once the master closes.
    void vanish()
    {
        gone = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t r = ::write(wake, &one, sizeof one);
    }

private:
    void close_all()
    {
        for (int* fd : {&slave, &master, &wake}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    std::string slave_path;
    int master = -1;
    int slave = -1;
    int wake = -1;
    std::atomic<bool> gone{false};
};

}  // namespace

struct pty_link::impl {
    impl(device_core& c, pty_options o) : core(c), options(std::move(o)) {}

    struct queued {
        delivery d;
        std::int64_t not_before = 0;        // the command it answers has crossed the line
    };

    device_core& core;
    const pty_options options;

    mutable boost::mutex lock;              // guards everything below but the atomics
    boost::condition_variable changed;
    std::shared_ptr<pty_line> line;         // the current line; replaced by reopen()
    std::deque<queued> queue;               // deliveries not yet written
    std::int64_t feeding_until = 0;         // while the reader feeds the core: when its bytes arrive
    bool writing = false;                   // the writer works on a delivery
    bool gone = false;                      // vanished
    line_pacer out_pacer;
    line_pacer in_pacer;

    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> in_count{0};
    std::atomic<std::uint64_t> out_count{0};
    std::atomic<std::int64_t> last_activity{0};   // last byte in or out
    boost::thread reader;
    boost::thread writer;

    std::shared_ptr<pty_line> current()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return gone ? nullptr : line;
    }

    void open_line()
    {
        auto fresh = std::make_shared<pty_line>();
        if (!options.link_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(options.link_path, ignored);
            std::filesystem::create_symlink(fresh->path(), options.link_path);
        }
        std::shared_ptr<pty_line> old;
        boost::lock_guard<boost::mutex> guard(lock);
        old = std::move(line);
        line = std::move(fresh);
        gone = false;
        queue.clear();
        out_pacer = line_pacer(out_pacer.bytes_per_second());
        in_pacer = line_pacer(in_pacer.bytes_per_second());
        changed.notify_all();
    }

    void vanish_line()
    {
        std::shared_ptr<pty_line> old;
        {
            boost::lock_guard<boost::mutex> guard(lock);
            gone = true;
            queue.clear();
            old = std::move(line);
            changed.notify_all();
        }
        // The last holder of the line closes it (the reader or writer may still use it briefly).
        if (old)
            old->vanish();
    }

    void set_rate(std::uint32_t rate)
    {
        boost::lock_guard<boost::mutex> guard(lock);
        out_pacer.set_rate(rate);
        in_pacer.set_rate(rate);
    }

    // Reads what the host sent and hands it to the core at once; whatever the
    // core answers goes out no earlier than the moment the last of those bytes
    // would have crossed the line.
    void read_loop()
    {
        tighten_timers();
        while (!stopping.load()) {
            std::shared_ptr<pty_line> l = current();
            if (!l) {
                sleep_until_ns(monotonic_ns() + read_wait_ms * 1000000LL, stopping);
                continue;
            }
            // While a paced line is busy it is watched continuously, as a UART
            // receiver does: waking from a sleep would add its latency to every
            // exchange. An idle line is waited for without spinning.
            bool paced = false;
            {
                boost::lock_guard<boost::mutex> guard(lock);
                paced = in_pacer.bytes_per_second() != 0;
            }
            const bool busy = paced && monotonic_ns() - last_activity.load() < busy_window_ns;
            const byte_vector got = l->read_some(busy ? 0 : read_wait_ms);
            if (got.empty())
                continue;
            last_activity = monotonic_ns();
            {
                boost::lock_guard<boost::mutex> guard(lock);
                feeding_until = in_pacer.schedule(monotonic_ns(), got.size());
            }
            in_count += got.size();
            core.receive_stream(got.data(), got.size());
            boost::lock_guard<boost::mutex> guard(lock);
            feeding_until = 0;
        }
    }

    // Writes the deliveries in order, paced.
    void write_loop()
    {
        tighten_timers();
        for (;;) {
            queued q;
            std::shared_ptr<pty_line> l;
            {
                boost::unique_lock<boost::mutex> guard(lock);
                changed.wait(guard, [this] { return stopping.load() || !queue.empty(); });
                if (stopping.load())
                    return;
                q = std::move(queue.front());
                queue.pop_front();
                writing = true;
                l = gone ? nullptr : line;
            }
            if (q.d.delay_ms != 0)
                sleep_until_ns(monotonic_ns() + static_cast<std::int64_t>(q.d.delay_ms) * 1000000, stopping);
            const byte_vector out = stream_bytes(q.d);
            if (l && !out.empty())
                write_paced(*l, out, q.not_before);
            if (q.d.line_rate)
                set_rate(*q.d.line_rate);
            if (q.d.vanish)
                vanish_line();
            boost::lock_guard<boost::mutex> guard(lock);
            writing = false;
            changed.notify_all();
        }
    }

    // Puts the bytes on the line from their start slot on: each piece goes out
    // when its last byte is due, all due times taken from one start so a late
    // wake-up never delays the pieces after it.
    void write_paced(pty_line& l, const byte_vector& out, std::int64_t not_before)
    {
        std::int64_t start = 0;
        std::uint32_t rate = 0;
        {
            boost::lock_guard<boost::mutex> guard(lock);
            const std::int64_t earliest = std::max(monotonic_ns(), not_before);
            start = std::max(earliest, out_pacer.busy_until());
            out_pacer.schedule(earliest, out.size());
            rate = out_pacer.bytes_per_second();
        }
        const std::size_t piece = rate == 0 ? out.size() : pace_piece;
        for (std::size_t at = 0; at < out.size() && !stopping.load(); at += piece) {
            const std::size_t n = std::min(piece, out.size() - at);
            if (rate != 0)
                wait_due(start + static_cast<std::int64_t>((at + n) * 1000000000ull / rate), stopping);
            if (!l.write_all(out.data() + at, n))
                return;
            out_count += n;
            last_activity = monotonic_ns();
        }
    }
};

pty_link::pty_link(device_core& core, pty_options options) : p(std::make_unique<impl>(core, std::move(options)))
{
    p->out_pacer.set_rate(p->options.bytes_per_second);
    p->in_pacer.set_rate(p->options.bytes_per_second);
    p->open_line();
    p->reader = boost::thread([this] { p->read_loop(); });
    p->writer = boost::thread([this] { p->write_loop(); });
}

pty_link::~pty_link()
{
    p->stopping = true;
    {
        boost::lock_guard<boost::mutex> guard(p->lock);
        p->changed.notify_all();
    }
    if (std::shared_ptr<pty_line> l = p->current())
        l->vanish();   // wakes a blocked read at once
    p->reader.join();
    p->writer.join();
    if (!p->options.link_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove(p->options.link_path, ignored);
    }
}

std::string pty_link::path() const
{
    if (!p->options.link_path.empty())
        return p->options.link_path;
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->line ? p->line->path() : std::string();
}

void pty_link::set_line_rate(std::uint32_t bytes_per_second) { p->set_rate(bytes_per_second); }

std::uint32_t pty_link::line_rate() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->out_pacer.bytes_per_second();
}

void pty_link::vanish() { p->vanish_line(); }

bool pty_link::vanished() const
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    return p->gone;
}

void pty_link::reopen()
{
    p->vanish_line();
    p->open_line();
}

void pty_link::drain()
{
    boost::unique_lock<boost::mutex> guard(p->lock);
    p->changed.wait(guard, [this] { return p->gone || (p->queue.empty() && !p->writing); });
}

std::uint64_t pty_link::bytes_in() const { return p->in_count.load(); }
std::uint64_t pty_link::bytes_out() const { return p->out_count.load(); }

void pty_link::deliver(delivery d)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    if (p->gone || p->stopping.load())
        return;
    const bool from_reader = p->reader.get_id() == boost::this_thread::get_id();
    p->queue.push_back({std::move(d), from_reader ? p->feeding_until : 0});
    p->changed.notify_all();
}

}  // namespace zvsim::vdut
