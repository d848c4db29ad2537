/*
 * Ties a paced pseudo-terminal to the device core. The line's thread passes the host's bytes to
 * the core, and the core's answers return through deliver(), which posts them to the same line.
 * The arrival time of the byte being handled is shared between the two directions, so an answer
 * can be held until that byte has crossed. An optional symbolic link follows the slave path across
 * reopening.
 */
#include "sim/vdut/pty_link.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/pty/path_link.h"
#include "sim/pty/pty_pair.h"

namespace zvsim::vdut {

namespace {

// How often a wait for the host's bytes looks whether the line took them.
constexpr std::chrono::microseconds input_look_interval{200};

}  // namespace

struct pty_link::impl {
    impl(device_core& c, pty_options o) : core(c), options(std::move(o)) {}

    // Held by reference, so the core has to outlive the link.
    device_core& core;
    const pty_options options;
    pty_pair line;

    // While the line thread feeds the core: when the byte being handled crossed the line.
    std::int64_t feeding_until = 0;
    // Set by the destructor before it stops the line thread; deliveries arriving from then on are
    // dropped.
    std::atomic<bool> stopping{false};
    // True while hold_input() has serving stopped. The exchanges on it make each stop pair with
    // one restart.
    std::atomic<bool> input_held{false};
    std::atomic<std::uint64_t> in_count{0};
    // The slave the link at options.link_path names ("" before it is made).
    std::string linked_to;

    void serve_input()
    {
        line.serve([this](const received& got) { feed(got); });
    }

    // Points the link at the current slave; throws link_refused.
    void link_to_line()
    {
        if (options.link_path.empty())
            return;
        const std::string target = line.slave_path();
        make_path_link(options.link_path, target);
        // Recorded only after the link was made, so when make_path_link throws, the destructor
        // does not take the new target for its own.
        linked_to = target;
    }

    // Hands what the host sent to the core byte by byte on a paced line, so
    // each answer is timed from the byte that completed its command.
    void feed(const received& got)
    {
        in_count += got.data.size();
        // Without pacing there is no time per byte, so the whole read goes to the core in one call
        // with its start time.
        if (got.byte_ns == 0) {
            feeding_until = got.start_ns;
            core.receive_stream(got.data.data(), got.data.size());
        } else {
            for (std::size_t i = 0; i < got.data.size(); ++i) {
                feeding_until = got.arrived_ns(i);
                core.receive_stream(&got.data[i], 1);
            }
        }
        // Back to 0 so that a later delivery on this thread, outside a read, is not tied to an old
        // byte.
        feeding_until = 0;
    }
};

pty_link::pty_link(device_core& core, pty_options options) : p(std::make_unique<impl>(core, std::move(options)))
{
    // Rate and link are set before serving starts: the first byte is already paced, and a refused
    // link throws before the line thread can call the core.
    p->line.set_byte_rate(p->options.bytes_per_second);
    p->link_to_line();
    p->serve_input();
}

pty_link::~pty_link()
{
    // The flag goes first so that answers made while serving winds down are not posted. The link
    // is removed last, with the target it was made for.
    p->stopping = true;
    p->line.stop_serving();
    if (!p->linked_to.empty())
        remove_path_link(p->options.link_path, p->linked_to);
}

std::string pty_link::path() const
{
    return p->options.link_path.empty() ? p->line.slave_path() : p->options.link_path;
}

void pty_link::set_line_rate(std::uint32_t bytes_per_second) { p->line.set_byte_rate(bytes_per_second); }
std::uint32_t pty_link::line_rate() const { return p->line.byte_rate(); }
std::uint32_t pty_link::host_baud() const { return p->line.host_baud(); }

void pty_link::vanish() { p->line.vanish(); }
bool pty_link::vanished() const { return p->line.vanished(); }

void pty_link::reopen()
{
    // The slave path may change, so the link is pointed again only after the new terminal exists.
    p->line.reopen();
    p->link_to_line();
}

void pty_link::drain() { p->line.flush(); }

bool pty_link::wait_input_taken(std::chrono::milliseconds limit)
{
    if (p->input_held.exchange(false))
        p->serve_input();
    const auto until = std::chrono::steady_clock::now() + limit;
    // The count is tested before the deadline, so a limit of 0 still succeeds when nothing is
    // unread. A vanished line also ends the wait with true.
    while (p->line.unread_by_device() != 0 && !p->line.vanished()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(input_look_interval);
    }
    return true;
}

void pty_link::hold_input()
{
    if (!p->input_held.exchange(true))
        p->line.stop_serving();
}

std::uint64_t pty_link::bytes_in() const { return p->in_count.load(); }
std::uint64_t pty_link::bytes_out() const { return p->line.bytes_sent(); }
std::size_t pty_link::unread_input() const { return p->line.unread_by_device(); }
std::size_t pty_link::unread_output() const { return p->line.unread_by_host(); }
std::vector<send_times> pty_link::recent_sends() const { return p->line.recent_sends(); }
std::int64_t pty_link::input_end_ns() const { return p->line.input_end_ns(); }

lateness_figures pty_link::lateness() const { return p->line.lateness(); }
void pty_link::reset_lateness() { p->line.reset_lateness(); }

double pty_link::cpu_seconds() const { return p->line.thread_cpu_seconds(); }

void pty_link::deliver(delivery d)
{
    if (p->stopping.load())
        return;
    const byte_vector out = stream_bytes(d);
    send_plan plan;
    plan.delay = std::chrono::milliseconds(d.delay_ms);
    // Only a delivery made on the line thread answers the byte in hand. Other threads get 0, no
    // lower bound, and must not read feeding_until, which is not atomic.
    plan.not_before_ns = p->line.on_line_thread() ? p->feeding_until : 0;
    plan.rate_after = d.line_rate;
    // The vanish is placed after the full length of this delivery, not at once.
    if (d.vanish)
        plan.vanish_after = out.size();
    p->line.post(out, plan);
}

}  // namespace zvsim::vdut
