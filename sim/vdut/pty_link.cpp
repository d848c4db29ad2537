#include "sim/vdut/pty_link.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include <boost/thread/lock_guard.hpp>

#include "sim/pty/pty_pair.h"

namespace zvsim::vdut {

namespace {

// Output goes out in pieces of at most this many bytes, each when its last byte is due.
constexpr std::size_t pace_piece = 16;
// Longest single sleep, so a stop request is noticed soon.
constexpr std::int64_t sleep_piece_ns = 10'000'000;
// How long one read of the master waits for the host.
constexpr std::chrono::milliseconds read_wait{20};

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

}  // namespace

struct pty_link::impl {
    impl(device_core& c, pty_options o) : core(c), options(std::move(o)) {}

    device_core& core;
    const pty_options options;

    mutable boost::mutex lock;              // guards everything below but the counters
    boost::condition_variable changed;
    std::shared_ptr<pty_pair> pair;         // the current line; replaced by reopen()
    std::deque<delivery> queue;             // deliveries not yet written
    bool writing = false;                   // the writer works on a delivery
    bool gone = false;                      // vanished
    line_pacer out_pacer;
    line_pacer in_pacer;

    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> in_count{0};
    std::atomic<std::uint64_t> out_count{0};
    boost::thread reader;
    boost::thread writer;

    std::shared_ptr<pty_pair> current()
    {
        boost::lock_guard<boost::mutex> guard(lock);
        return gone ? nullptr : pair;
    }

    void open_line()
    {
        auto fresh = std::make_shared<pty_pair>();
        if (!options.link_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(options.link_path, ignored);
            std::filesystem::create_symlink(fresh->slave_path(), options.link_path);
        }
        boost::lock_guard<boost::mutex> guard(lock);
        pair = std::move(fresh);
        gone = false;
        queue.clear();
        out_pacer = line_pacer(out_pacer.bytes_per_second());
        in_pacer = line_pacer(in_pacer.bytes_per_second());
        changed.notify_all();
    }

    void vanish_line()
    {
        std::shared_ptr<pty_pair> old;
        {
            boost::lock_guard<boost::mutex> guard(lock);
            gone = true;
            queue.clear();
            old = pair;
            changed.notify_all();
        }
        if (old)
            old->vanish();
    }

    void set_rate(std::uint32_t rate)
    {
        boost::lock_guard<boost::mutex> guard(lock);
        out_pacer.set_rate(rate);
        in_pacer.set_rate(rate);
    }

    // Reads what the host sent and hands it to the core once it would have crossed the line.
    void read_loop()
    {
        while (!stopping.load()) {
            std::shared_ptr<pty_pair> line = current();
            if (!line) {
                sleep_until_ns(monotonic_ns() + read_wait.count() * 1000000, stopping);
                continue;
            }
            const bytes got = line->read_some(read_wait, 4096);
            if (got.empty())
                continue;
            std::int64_t due = 0;
            {
                boost::lock_guard<boost::mutex> guard(lock);
                due = in_pacer.schedule(monotonic_ns(), got.size());
            }
            sleep_until_ns(due, stopping);
            in_count += got.size();
            core.receive_stream(got.data(), got.size());
        }
    }

    // Writes the deliveries in order, paced.
    void write_loop()
    {
        for (;;) {
            delivery d;
            std::shared_ptr<pty_pair> line;
            {
                boost::unique_lock<boost::mutex> guard(lock);
                changed.wait(guard, [this] { return stopping.load() || !queue.empty(); });
                if (stopping.load())
                    return;
                d = std::move(queue.front());
                queue.pop_front();
                writing = true;
                line = gone ? nullptr : pair;
            }
            if (d.delay_ms != 0)
                sleep_until_ns(monotonic_ns() + static_cast<std::int64_t>(d.delay_ms) * 1000000, stopping);
            const byte_vector out = stream_bytes(d);
            if (line && !out.empty())
                write_paced(*line, out);
            if (d.line_rate)
                set_rate(*d.line_rate);
            if (d.vanish)
                vanish_line();
            boost::lock_guard<boost::mutex> guard(lock);
            writing = false;
            changed.notify_all();
        }
    }

    void write_paced(pty_pair& line, const byte_vector& out)
    {
        std::size_t at = 0;
        while (at < out.size() && !stopping.load()) {
            const std::size_t n = std::min(pace_piece, out.size() - at);
            std::int64_t due = 0;
            bool paced = false;
            {
                boost::lock_guard<boost::mutex> guard(lock);
                paced = out_pacer.bytes_per_second() != 0;
                due = out_pacer.schedule(monotonic_ns(), paced ? n : out.size() - at);
            }
            const std::size_t take = paced ? n : out.size() - at;
            sleep_until_ns(due, stopping);
            line.post(bytes(out.begin() + static_cast<std::ptrdiff_t>(at),
                            out.begin() + static_cast<std::ptrdiff_t>(at + take)));
            out_count += take;
            at += take;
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
    if (std::shared_ptr<pty_pair> line = p->current())
        line->vanish();   // wakes a blocked read at once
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
    return p->pair ? p->pair->slave_path() : std::string();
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
    if (std::shared_ptr<pty_pair> line = p->current())
        line->vanish();
    p->open_line();
}

void pty_link::drain()
{
    std::shared_ptr<pty_pair> line;
    {
        boost::unique_lock<boost::mutex> guard(p->lock);
        p->changed.wait(guard, [this] { return p->gone || (p->queue.empty() && !p->writing); });
        line = p->gone ? nullptr : p->pair;
    }
    if (line)
        line->flush();
}

std::uint64_t pty_link::bytes_in() const { return p->in_count.load(); }
std::uint64_t pty_link::bytes_out() const { return p->out_count.load(); }

void pty_link::deliver(delivery d)
{
    boost::lock_guard<boost::mutex> guard(p->lock);
    if (p->gone || p->stopping.load())
        return;
    p->queue.push_back(std::move(d));
    p->changed.notify_all();
}

}  // namespace zvsim::vdut
