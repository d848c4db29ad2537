#pragma once
// A stream transport on a pseudo-terminal: the host opens the slave path like
// a serial port; the line's own thread reads the master, hands the bytes to a
// device_core and writes the core's deliveries back on the line.
//
// The line is a pty_pair, paced like a UART both ways at one rate: the core
// gets the host's bytes one at a time as they are read, and whatever it
// answers while handling a byte goes out no earlier than that byte would have
// crossed the line, so every reply is timed from its own command's last byte,
// even when several commands came in one read. The link holds the slave open
// itself, so the host may close and reopen the path at will. An idle or busy
// link waits in poll() and absolute-time timers, never spinning.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty/lateness_meter.h"
#include "sim/pty/pty_pair.h"
#include "sim/vdut/device_core.h"

namespace zvsim::vdut {

struct pty_options {
    std::uint32_t bytes_per_second = 0;   // line rate (0: unpaced)
    std::string link_path;                // optional symbolic link to the slave path (see path_link.h)
};

class pty_link : public output_port {
public:
    // Creates the pseudo-terminal and starts serving; throws std::system_error on
    // failure, link_refused when the link path may not or cannot be made.
    pty_link(device_core& core, pty_options options = {});
    ~pty_link() override;
    pty_link(const pty_link&) = delete;
    pty_link& operator=(const pty_link&) = delete;

    // The slave path the host opens (the symbolic link when one was asked for).
    std::string path() const;

    // Changes the pacing now (for bytes scheduled from now on).
    void set_line_rate(std::uint32_t bytes_per_second);
    std::uint32_t line_rate() const;
    // The bit rate the host set on its end (0 when unknown).
    std::uint32_t host_baud() const;

    // The link disappears at once: the master closes and the host's port fails.
    void vanish();
    bool vanished() const;
    // A fresh pseudo-terminal after vanish() (or in place of the current one);
    // path() then names the new slave.
    void reopen();

    // Blocks until every delivery handed over so far has been written (or the link vanished).
    void drain();

    // Waits until the device has taken every byte the host wrote before the
    // call (or the link vanished): what a pause of the host gives a real line
    // time for. False when limit passed first.
    bool wait_input_taken(std::chrono::milliseconds limit);
    // The line takes none of the host's bytes from now on until the next
    // wait_input_taken(): they wait in the system's buffer, where the host's
    // purge when it opens the port again discards them, as behind a line
    // thread that a loaded machine runs only while the host's thread waits.
    void hold_input();

    // Bytes that went each way.
    std::uint64_t bytes_in() const;
    std::uint64_t bytes_out() const;
    // Bytes the host wrote that the link has not read yet, and bytes written
    // to the host that it has not read yet.
    std::size_t unread_input() const;
    std::size_t unread_output() const;
    // When the last sends went out and when the host's last byte came in (see pty_pair).
    std::vector<send_times> recent_sends() const;
    std::int64_t input_end_ns() const;

    // How late the paced output went out so far (see pty_pair), and a fresh count.
    lateness_figures lateness() const;
    void reset_lateness();
    // Processor time the link's line thread used, in seconds.
    double cpu_seconds() const;

    void deliver(delivery d) override;

private:
    struct impl;
    std::unique_ptr<impl> p;
};

}  // namespace zvsim::vdut
