#include "sim/pty/pty_pair.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "zvbttool/platform/serial_rate.h"

namespace zvsim {

namespace {

using steady = std::chrono::steady_clock;

// Paced output goes out in pieces of at most this much line time (2 ms): short
// enough that the host sees a long reply begin soon after it is due, long
// enough that a busy line wakes the line thread once per reply of a request and
// answer protocol (each wake-up is a context switch, tens of microseconds of
// processor time on a loaded virtual machine).
constexpr std::uint32_t pieces_per_second = 500;
// Longest wait for the host to make room on the line before the line thread
// looks again whether it should stop.
constexpr int room_wait_ms = 100;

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

void signal_fd(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(fd, &one, sizeof one);
}

// Arms a monotonic timer descriptor to fire once at an absolute time.
void arm_timer(int fd, std::int64_t due_ns)
{
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(due_ns / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(due_ns % 1000000000);
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &at, nullptr);
}

// Time left until a deadline, rounded up to whole milliseconds (0 once it passed).
std::chrono::milliseconds left_until(steady::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Waits for the descriptor or either wake event: true when fd is ready.
bool wait_fd(int fd, short events, int wake, int read_wake, std::chrono::milliseconds timeout)
{
    const auto deadline = steady::now() + timeout;
    for (;;) {
        pollfd p[3]{{fd, events, 0}, {wake, POLLIN, 0}, {read_wake, POLLIN, 0}};
        const int n = ::poll(p, read_wake >= 0 ? 3 : 2, static_cast<int>(left_until(deadline).count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (p[1].revents & POLLIN) != 0 || (p[2].revents & POLLIN) != 0)
            return false;
        return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

std::int64_t to_ns(std::chrono::milliseconds ms) { return std::chrono::nanoseconds(ms).count(); }

}  // namespace

pty_pair::pty_pair()
{
    try {
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        read_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        post_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd < 0 || read_wake_fd < 0 || timer_fd < 0 || post_fd < 0)
            throw_errno("eventfd/timerfd");
        open_line();
        line_thread = boost::thread([this] { line_loop(); });
    } catch (...) {
        close_line();
        for (int fd : {wake_fd, read_wake_fd, timer_fd, post_fd})
            if (fd >= 0)
                ::close(fd);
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
    signal_fd(wake_fd);
    signal_fd(read_wake_fd);
    signal_fd(post_fd);
    line_thread.join();
    {
        boost::unique_lock<boost::shared_mutex> line(line_lock);
        close_line();
    }
    ::close(wake_fd);
    ::close(read_wake_fd);
    ::close(timer_fd);
    ::close(post_fd);
}

void pty_pair::open_line()
{
    // A line that vanished keeps its slave until the pair goes.
    if (slave >= 0)
        earlier_slaves.push_back(slave);
    slave = -1;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw_errno("posix_openpt");
    master = fd;
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        close_line();
        throw std::system_error(error, std::generic_category(), "pseudo-terminal slave");
    }
    path = name;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        const int error = errno;
        close_line();
        throw std::system_error(error, std::generic_category(), "open slave");
    }
    try {
        make_raw(slave, "raw slave");
        make_raw(master, "raw master");
    } catch (...) {
        close_line();
        throw;
    }
    // A vanish before left the wake event set: the fresh line starts quiet.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
}

void pty_pair::close_line()
{
    if (master >= 0)
        ::close(master);
    if (slave >= 0)
        ::close(slave);
    for (const int earlier : earlier_slaves)
        ::close(earlier);
    earlier_slaves.clear();
    master = -1;
    slave = -1;
}

std::string pty_pair::slave_path() const
{
    boost::shared_lock<boost::shared_mutex> line(line_lock);
    return path;
}

void pty_pair::set_byte_rate(std::uint32_t bytes_per_second)
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    out_line.set_rate(bytes_per_second);
    in_line.set_rate(bytes_per_second);
}

std::uint32_t pty_pair::byte_rate() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return out_line.bytes_per_second();
}

std::uint32_t pty_pair::host_baud() const
{
    // Read the way the host's serial layer sets a rate, so a rate without a
    // standard code (28800) reads back as well as a standard one.
    boost::shared_lock<boost::shared_mutex> guard(line_lock);
    if (slave < 0)
        return 0;
    return zvbttool::platform::serial_rate(slave);
}

void pty_pair::post(const bytes& data, const send_plan& plan)
{
    job next{{}, 0, plan, monotonic_ns(), 0};
    next.data.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool dropped = i >= plan.drop_from && i - plan.drop_from < plan.drop_count;
        if (!dropped)
            next.data.push_back(data[i]);
    }
    next.keep = std::min(next.data.size(), plan.vanish_after);

    boost::lock_guard<boost::mutex> guard(queue_lock);
    if (gone || stopping)
        return;
    next.generation = generation;
    const std::uint32_t rate = out_line.bytes_per_second();
    // An idle line thread is woken once, when the first piece is due, rather than
    // now and again then: on a busy line that halves its wake-ups.
    std::int64_t first_due = 0;
    if (idle && queue.empty() && rate != 0 && next.keep != 0)
        first_due = job_start(next) + out_line.line_time(std::min(piece_size(rate, next), next.keep));
    queue.push_back(std::move(next));
    if (first_due != 0)
        arm_timer(timer_fd, first_due);
    else
        signal_fd(post_fd);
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

received pty_pair::receive(std::chrono::milliseconds timeout, std::size_t max)
{
    boost::shared_lock<boost::shared_mutex> line(line_lock);
    if (master < 0 || max == 0)
        return {};
    if (!wait_fd(master, POLLIN, wake_fd, read_wake_fd, timeout))
        return {};
    return take_input(max);
}

received pty_pair::take_input(std::size_t max)
{
    received out;
    std::uint8_t buffer[4096];
    while (out.data.size() < max) {
        const std::size_t want = std::min(sizeof buffer, max - out.data.size());
        const ssize_t r = ::read(master, buffer, want);
        if (r > 0) {
            out.data.insert(out.data.end(), buffer, buffer + r);
            // A short read took all there was: asking again would only say so.
            if (static_cast<std::size_t>(r) < want)
                break;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        break;  // EAGAIN: nothing more right now
    }
    if (out.data.empty())
        return out;
    // The bytes cannot have arrived before they were read, nor before the
    // line finished carrying the bytes ahead of them.
    const std::int64_t now = monotonic_ns();
    boost::lock_guard<boost::mutex> guard(queue_lock);
    const std::int64_t end = in_line.schedule(now, out.data.size());
    out.byte_ns = in_line.byte_ns();
    out.start_ns = end - in_line.line_time(out.data.size());
    return out;
}

bytes pty_pair::read_some(std::chrono::milliseconds timeout, std::size_t max)
{
    return receive(timeout, max).data;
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

namespace {

std::size_t bytes_to_read(int fd)
{
    int count = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0)
        return 0;
    return static_cast<std::size_t>(count);
}

}  // namespace

std::size_t pty_pair::unread_by_host() const
{
    boost::shared_lock<boost::shared_mutex> line(line_lock);
    return bytes_to_read(slave);
}

std::size_t pty_pair::unread_by_device() const
{
    boost::shared_lock<boost::shared_mutex> line(line_lock);
    if (master < 0)
        return 0;
    // The kernel hands the host's writes to the master's read buffer from a
    // worker of its own, which a loaded machine runs late: until it has,
    // FIONREAD counts nothing of them. A poll of the master with nothing in
    // the read buffer waits for that hand-over first.
    pollfd p{master, POLLIN, 0};
    (void)::poll(&p, 1, 0);
    boost::lock_guard<boost::mutex> reading(input_lock);
    return bytes_to_read(master) + in_hand;
}

void pty_pair::discard_input() { (void)read_some(std::chrono::milliseconds(0)); }

void pty_pair::serve(input_handler next)
{
    {
        boost::lock_guard<boost::mutex> guard(serve_lock);
        handler = std::move(next);
    }
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        serving = true;
    }
    // The idle line thread starts watching the host's input.
    signal_fd(post_fd);
}

void pty_pair::stop_serving()
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        serving = false;
    }
    // A read of the host's bytes that began while the line was served ends first.
    { boost::lock_guard<boost::mutex> reading(input_lock); }
    boost::lock_guard<boost::mutex> guard(serve_lock);
    handler = nullptr;
}

bool pty_pair::on_line_thread() const { return boost::this_thread::get_id() == line_thread.get_id(); }

void pty_pair::interrupt_reads()
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        reads_interrupted = true;
    }
    queue_changed.notify_all();
    signal_fd(read_wake_fd);
}

bool pty_pair::wait_until_up(std::chrono::milliseconds timeout)
{
    boost::unique_lock<boost::mutex> guard(queue_lock);
    queue_changed.wait_for(guard, boost::chrono::milliseconds(timeout.count()),
                           [this] { return !gone || reads_interrupted || stopping; });
    return !gone;
}

void pty_pair::vanish()
{
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        gone = true;
        queue.clear();
    }
    queue_changed.notify_all();
    signal_fd(wake_fd);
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

void pty_pair::reopen()
{
    vanish();
    {
        boost::unique_lock<boost::shared_mutex> line(line_lock);
        open_line();
    }
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        gone = false;
        ++generation;
        out_line = line_pacer(out_line.bytes_per_second());
        in_line = line_pacer(in_line.bytes_per_second());
    }
    queue_changed.notify_all();
    // A serving line thread starts watching the fresh line.
    signal_fd(post_fd);
}

std::size_t pty_pair::bytes_sent() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return sent;
}

void pty_pair::record_send(const send_times& times)
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    sends.push_back(times);
    if (sends.size() > recent_send_limit)
        sends.pop_front();
}

void pty_pair::forget_last_send()
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    if (!sends.empty())
        sends.pop_back();
}

std::vector<send_times> pty_pair::recent_sends() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return {sends.begin(), sends.end()};
}

std::int64_t pty_pair::input_end_ns() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return in_line.busy_until();
}

lateness_figures pty_pair::lateness() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return late.figures();
}

void pty_pair::reset_lateness()
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    late.reset();
}

double pty_pair::thread_cpu_seconds() const
{
    clockid_t id{};
    timespec ts{};
    if (::pthread_getcpuclockid(const_cast<boost::thread&>(line_thread).native_handle(), &id) != 0 ||
        ::clock_gettime(id, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool pty_pair::still_serving() const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return serving && !gone;
}

bool pty_pair::alive(std::uint64_t job_generation) const
{
    boost::lock_guard<boost::mutex> guard(queue_lock);
    return !stopping && !gone && generation == job_generation;
}

void pty_pair::wait_line(unsigned events, int timeout_ms)
{
    bool watch_input = false;
    bool line_up = false;
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        if (stopping)
            return;
        line_up = !gone;
        watch_input = serving && line_up;
    }
    received input;
    {
        // The line lock (for the master) only while the line is up: a gone
        // line's thread must not hold off reopen(), whose post it waits for.
        boost::shared_lock<boost::shared_mutex> line(line_lock, boost::defer_lock);
        if (line_up && (watch_input || (events & for_room) != 0))
            line.lock();
        pollfd p[4]{};
        nfds_t n = 0;
        if ((events & for_timer) != 0)
            p[n++] = {timer_fd, POLLIN, 0};
        // The vanish event stays set while the line is gone, so it is watched
        // only while the line is up; a gone line still hears the destructor's post.
        if ((events & for_post) != 0 || !line_up)
            p[n++] = {post_fd, POLLIN, 0};
        if (line_up)
            p[n++] = {wake_fd, POLLIN, 0};
        const bool watch_master = line.owns_lock() && master >= 0;
        const nfds_t master_at = n;
        if (watch_master) {
            const short want = static_cast<short>((watch_input ? POLLIN : 0) | ((events & for_room) != 0 ? POLLOUT : 0));
            p[n++] = {master, want, 0};
        }
        if (::poll(p, n, timeout_ms) <= 0)
            return;
        std::uint64_t count = 0;
        for (nfds_t i = 0; i < n; ++i)
            if ((p[i].fd == timer_fd || p[i].fd == post_fd) && (p[i].revents & POLLIN) != 0)
                [[maybe_unused]] const ssize_t r = ::read(p[i].fd, &count, sizeof count);
        if (watch_master && watch_input && (p[master_at].revents & POLLIN) != 0) {
            // Bytes that came after stop_serving() belong to the reads.
            boost::lock_guard<boost::mutex> reading(input_lock);
            if (still_serving()) {
                input = take_input(npos);
                in_hand = input.data.size();
            }
        }
    }
    if (input.data.empty())
        return;
    {
        // Outside the line lock: the handler may post, vanish or reopen the line.
        boost::lock_guard<boost::mutex> guard(serve_lock);
        if (handler)
            handler(input);
    }
    boost::lock_guard<boost::mutex> reading(input_lock);
    in_hand = 0;
}

bool pty_pair::wait_until(std::int64_t due, std::uint64_t job_generation)
{
    for (;;) {
        if (!alive(job_generation))
            return false;
        if (monotonic_ns() >= due)
            return true;
        arm_timer(timer_fd, due);
        wait_line(for_timer, -1);
    }
}

bool pty_pair::write_now(const std::uint8_t* data, std::size_t n, std::uint64_t job_generation)
{
    while (n > 0) {
        boost::shared_lock<boost::shared_mutex> line(line_lock);
        if (master < 0 || !alive(job_generation))
            return false;
        const ssize_t r = ::write(master, data, n);
        if (r > 0) {
            data += r;
            n -= static_cast<std::size_t>(r);
            boost::lock_guard<boost::mutex> guard(queue_lock);
            sent += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            return false;
        // The host is not reading: wait until the line takes more.
        line.unlock();
        wait_line(for_room, room_wait_ms);
    }
    return true;
}

void pty_pair::line_loop()
{
    // Precise timers for this thread (the default slack delays every timed wait by ~50 us).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    for (;;) {
        job next;
        {
            boost::unique_lock<boost::mutex> guard(queue_lock);
            while (!stopping && queue.empty()) {
                idle = true;
                guard.unlock();
                wait_line(for_timer | for_post, -1);
                guard.lock();
                idle = false;
            }
            if (stopping)
                return;
            next = std::move(queue.front());
            queue.pop_front();
            writing = true;
        }
        write_job(next);
        {
            boost::lock_guard<boost::mutex> guard(queue_lock);
            writing = false;
        }
        queue_changed.notify_all();
    }
}

std::int64_t pty_pair::job_start(const job& j) const
{
    return std::max({j.posted_ns, j.plan.not_before_ns, out_line.busy_until()}) + to_ns(j.plan.delay);
}

std::size_t pty_pair::piece_size(std::uint32_t rate, const job& j)
{
    if (j.plan.piece != 0)
        return j.plan.piece;
    if (rate == 0)
        return std::max<std::size_t>(j.keep, 1);
    // Equal pieces, as few as the longest piece allows.
    const std::size_t longest = std::max<std::uint32_t>(rate / pieces_per_second, 1);
    const std::size_t count = std::max<std::size_t>((j.keep + longest - 1) / longest, 1);
    return std::max<std::size_t>((j.keep + count - 1) / count, 1);
}

// Schedules the job's bytes on the line after everything before them and puts
// them out piece by piece, each when its last byte is due; all due times come
// from the line's clock, so a late wake-up never delays the pieces after it.
void pty_pair::write_job(const job& next)
{
    const send_plan& plan = next.plan;
    const bytes& out = next.data;
    const std::size_t keep = next.keep;

    std::int64_t start = 0;
    std::size_t piece = 0;
    {
        boost::lock_guard<boost::mutex> guard(queue_lock);
        start = job_start(next);
        piece = piece_size(out_line.bytes_per_second(), next);
    }
    std::int64_t first_ns = 0;
    for (std::size_t at = 0; at < keep; at += piece) {
        if (at > 0)
            start += to_ns(plan.gap);
        const std::size_t n = std::min(piece, keep - at);
        const bool last = at + n >= keep;
        std::int64_t due = 0;
        bool paced = false;
        {
            boost::lock_guard<boost::mutex> guard(queue_lock);
            due = out_line.schedule(start, n);
            paced = out_line.bytes_per_second() != 0;
            if (at == 0)
                first_ns = due - out_line.line_time(n);
        }
        if (!wait_until(due, next.generation))
            return;
        // The send is on record before the host can read its last byte.
        if (last)
            record_send({first_ns, due, keep});
        if (!write_now(out.data() + at, n, next.generation)) {
            if (last)
                forget_last_send();
            return;
        }
        const std::int64_t done = monotonic_ns();
        // Paced, the next piece follows on the line's clock; unpaced, it
        // follows the moment this one went out.
        start = paced ? due : std::max(due, done);
        if (paced) {
            boost::lock_guard<boost::mutex> guard(queue_lock);
            late.add(done - due, n);
        }
    }
    if (plan.vanish_after <= out.size()) {
        if (!wait_until(start, next.generation))
            return;
        vanish();
    }
    if (plan.rate_after)
        set_byte_rate(*plan.rate_after);
}

}  // namespace zvsim
