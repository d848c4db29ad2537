#pragma once
// The PKX shielding box on a pseudo-terminal: it takes commands ending with
// CR (a following LF is skipped), echoes the command word on one line, then
// sends the status line "OPEN READY" or "CLOSE READY", and keeps the lid
// state. "OPEN" and "CLOSE" move the lid, "Status" reports it; any other
// line gets no answer.
//
// Faults: the answers can go out delayed, split into pieces or with bytes
// dropped (a send_plan); the status line can be left out or sent in the
// wrong case; a stray line (an answer left over from an earlier exchange)
// can be put on the line at any time.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/thread/mutex.hpp>

#include "sim/pty/pty_pair.h"

namespace zvsim::sbox {

// The box's own protocol texts.
inline constexpr const char* open_word = "OPEN";
inline constexpr const char* close_word = "CLOSE";
inline constexpr const char* status_word = "Status";
inline constexpr const char* open_ready = "OPEN READY";
inline constexpr const char* close_ready = "CLOSE READY";

struct box_faults {
    bool missing_status = false;  // only the echo is sent
    bool wrong_case = false;      // the status line in lower case
    bool line_feed = false;       // lines end with CR LF instead of CR
    send_plan answer_plan{};      // how each answer goes out
};

class pkx_box {
public:
    // A box on a fresh pseudo-terminal paced at the rate (9600 baud: 960 bytes a second).
    explicit pkx_box(std::uint32_t bytes_per_second = 960);
    ~pkx_box();
    pkx_box(const pkx_box&) = delete;
    pkx_box& operator=(const pkx_box&) = delete;

    // The path the station opens as the box's port.
    std::string path() const;

    bool lid_closed() const;
    void set_lid_closed(bool closed);
    void set_faults(const box_faults& faults);

    // Puts a line (with the line end in use) on the line now, unasked.
    void send_stray(const std::string& line);

    // Command lines taken so far, in order.
    std::vector<std::string> commands() const;

    pty_pair& line() { return pty; }

private:
    void on_input(const received& input);
    void answer(const std::string& command, std::int64_t arrived_ns);
    std::string line_end() const;

    mutable boost::mutex lock;  // guards everything below
    bool closed = false;
    box_faults faults;
    std::vector<std::string> taken;
    std::string pending;        // the line being received (line thread only)
    bool skip_line_feed = false;

    pty_pair pty;
};

}  // namespace zvsim::sbox
