#include "sim/pty/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace zvsim {

namespace {

using steady = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void make_raw(int fd, const char* what)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw_errno(what);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw_errno(what);
}

// Time left until a deadline, rounded up to whole milliseconds (0 once it passed).
std::chrono::milliseconds left_until(steady::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Waits for the descriptor or the wake event: true when fd is ready.
bool wait_fd(int fd, short events, int wake, std::chrono::milliseconds timeout)
{
    const auto deadline = steady::now() + timeout;
    for (;;) {
        pollfd p[2]{{fd, events, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(p, 2, static_cast<int>(left_until(deadline).count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (p[1].revents & POLLIN) != 0)
            return false;
        return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

}  // namespace

pty_pair::pty_pair()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw_errno("posix_openpt");
    try {
        if (::grantpt(master) != 0 || ::unlockpt(master) != 0)
            throw_errno("unlockpt");
        char name[128] = {};
        if (::ptsname_r(master, name, sizeof name) != 0)
            throw_errno("ptsname_r");
        path = name;
        if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
            throw_errno("fcntl");
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0)
            throw_errno("open slave");
        make_raw(slave, "raw slave");
        make_raw(master, "raw master");
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd < 0)
            throw_errno("eventfd");
        writer = boost::thread([this] { writer_loop(); });
    } catch (...) {
        if (slave >= 0)
            ::close(slave);
        if (wake_fd >= 0)
            ::close(wake_fd);
        ::close(master);
        throw;
    }
}

pty_pair::~pty_pair()
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        stopping = true;
    }
    queue_changed.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(wake_fd, &one, sizeof one);
    writer.join();
    {
        boost::unique_lock<boost::shared_mutex> line(line_lock);
        close_line();
    }
    ::close(wake_fd);
}

void pty_pair::set_byte_rate(std::uint32_t bytes_per_second)
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    rate = bytes_per_second;
}

void pty_pair::post(const bytes& data, const send_plan& plan)
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        if (gone)
            return;
        queue.push_back(job{data, plan});
    }
    queue_changed.notify_all();
}

void pty_pair::send(const bytes& data, const send_plan& plan)
{
    post(data, plan);
    flush();
}

void pty_pair::flush()
{
    boost::unique_lock<boost::mutex> guard(queue_lock);
    queue_changed.wait(guard, [this] { return (queue.empty() && !writing) || gone || stopping; });
}

bytes pty_pair::read_some(std::chrono::milliseconds timeout, std::size_t max)
{
    bytes out;
    boost::shared_lock<boost::shared_mutex> line(line_lock);
    if (master < 0 || max == 0)
        return out;
    if (!wait_fd(master, POLLIN, wake_fd, timeout))
        return out;
    std::uint8_t buffer[4096];
    while (out.size() < max) {
        const std::size_t want = std::min(sizeof buffer, max - out.size());
        const ssize_t r = ::read(master, buffer, want);
        if (r > 0) {
            out.insert(out.end(), buffer, buffer + r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        break;  // EAGAIN: nothing more right now
    }
    return out;
}

bytes pty_pair::read_exact(std::size_t n, std::chrono::milliseconds timeout)
{
    bytes out;
    const auto deadline = steady::now() + timeout;
    while (out.size() < n) {
        const auto left = left_until(deadline);
        if (left.count() == 0)
            break;
        const bytes part = read_some(left, n - out.size());
        if (part.empty() && vanished())
            break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

bytes pty_pair::read_until_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    bytes out;
    const auto deadline = steady::now() + limit;
    for (;;) {
        const auto left = left_until(deadline);
        if (left.count() == 0)
            break;
        const bytes part = read_some(std::min(quiet, left));
        if (part.empty())
            break;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

void pty_pair::discard_input() { (void)read_some(std::chrono::milliseconds(0)); }

void pty_pair::vanish()
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        gone = true;
        queue.clear();
    }
    queue_changed.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(wake_fd, &one, sizeof one);
    boost::unique_lock<boost::shared_mutex> line(line_lock);
    // Only the device end closes: the pair's own slave stays open until the
    // pair goes, so the system does not hand this terminal's number to a new
    // pseudo-terminal of another process while a host may still reopen the path.
    if (master >= 0)
        ::close(master);
    master = -1;
}

bool pty_pair::vanished() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return gone;
}

std::size_t pty_pair::bytes_sent() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return sent;
}

void pty_pair::close_line()
{
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
    master = -1;
    slave = -1;
}

bool pty_pair::pause(steady::duration d)
{
    boost::unique_lock<boost::mutex> guard(queue_lock);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    queue_changed.timed_wait(guard, boost::posix_time::microseconds(us), [this] { return stopping || gone; });
    return !(stopping || gone);
}

void pty_pair::writer_loop()
{
    for (;;) {
        job next;
        {
            boost::unique_lock<boost::mutex> guard(queue_lock);
            queue_changed.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            next = std::move(queue.front());
            queue.pop_front();
            writing = true;
        }

        const send_plan& plan = next.plan;
        bytes out;
        out.reserve(next.data.size());
        for (std::size_t i = 0; i < next.data.size(); ++i) {
            const bool dropped = i >= plan.drop_from && i - plan.drop_from < plan.drop_count;
            if (!dropped)
                out.push_back(next.data[i]);
        }
        const std::size_t keep = std::min(out.size(), plan.vanish_after);
        const bool vanish_now = plan.vanish_after <= out.size();

        bool alive = plan.delay.count() <= 0 || pause(plan.delay);
        const std::size_t piece = plan.piece == 0 ? std::max<std::size_t>(keep, 1) : plan.piece;
        for (std::size_t at = 0; alive && at < keep; at += piece) {
            if (at > 0 && plan.gap.count() > 0)
                alive = pause(plan.gap);
            if (alive)
                alive = write_paced(out.data() + at, std::min(piece, keep - at));
        }
        if (alive && vanish_now)
            vanish();

        {
            boost::lock_guard<boost::mutex> guard(queue_lock);
            writing = false;
        }
        queue_changed.notify_all();
    }
}

bool pty_pair::write_paced(const std::uint8_t* data, std::size_t n)
{
    std::uint32_t bytes_per_second = 0;
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        bytes_per_second = rate;
    }
    // Paced output goes out in steps of about one millisecond of line time,
    // each step starting when the line would have carried the bytes before it.
    const std::size_t step = bytes_per_second == 0 ? n : std::max<std::size_t>(bytes_per_second / 1000, 1);
    const auto start = steady::now();
    std::size_t done = 0;
    while (done < n) {
        if (bytes_per_second != 0 && done > 0) {
            const auto due = start + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                         static_cast<double>(done) * 1e9 / bytes_per_second));
            if (due > steady::now() && !pause(due - steady::now()))
                return false;
        }
        const std::size_t chunk = std::min(step, n - done);
        std::size_t chunk_done = 0;
        while (chunk_done < chunk) {
            boost::shared_lock<boost::shared_mutex> line(line_lock);
            if (master < 0)
                return false;
            const ssize_t r = ::write(master, data + done + chunk_done, chunk - chunk_done);
            if (r > 0) {
                chunk_done += static_cast<std::size_t>(r);
                boost::lock_guard<boost::mutex> guard(queue_lock);
                sent += static_cast<std::size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 && errno != EAGAIN)
                return false;
            // The host is not reading: wait until the line takes more.
            if (!wait_fd(master, POLLOUT, wake_fd, std::chrono::milliseconds(100))) {
                boost::lock_guard<boost::mutex> guard(queue_lock);
                if (stopping || gone)
                    return false;
            }
        }
        done += chunk;
    }
    return true;
}

}  // namespace zvsim
