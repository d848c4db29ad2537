#pragma once
// The PKX shielding box on a serial port. Every command is ASCII text ending
// with CR; the box echoes the command word on one line, then sends a status
// line ("OPEN READY" or "CLOSE READY"); lines end with CR, a following LF is
// skipped. Lines are compared whole and with case.

#include <cstdint>
#include <string>

#include "benchrun/instruments/links/comsync.h"
#include "benchrun/instruments/shielding_box_base.h"

namespace zvbttool::benchrun {

// Cuts the first line (the text before the first CR) from the buffer. The
// buffer then loses everything up to its last CR and after that up to its
// last LF. False, buffer unchanged, when it holds no CR.
bool cut_line(std::string& buffer, std::string& line);

class pkx_sbox : public shielding_box_base {
public:
    // Time-out of a command's write (ms).
    static constexpr std::int64_t write_timeout_ms = 1000;
    // Longest wait for a line, and longest drain before a command (ms, on tick_ms64).
    static constexpr std::uint64_t line_timeout_ms = 3000;

    bool open() override;
    bool close() override;
    bool is_opened() override;
    bool is_closed() override;
    bool query_state() override;

    // Sends a command (with its CR) and returns the first answer line; empty
    // on a failure, with error_text set where the step has a text.
    std::string command(const std::string& text);
    // Reads and discards what the box sent before a command.
    void drain();
    // The next answer line; empty with error_text set on a time-out.
    std::string read_line();
    // Bytes the box sent that wait in the port, not yet read.
    std::size_t unread_bytes() const { return port->buffered(); }

private:
    friend handle<pkx_sbox> make_pkx_sbox(const std::wstring& port_name, std::uint32_t baud);
    pkx_sbox(const std::wstring& port_name, std::uint32_t baud);

    // Reads once (up to 11 bytes, up to 200 ms) into the line buffer; the byte count.
    std::size_t read_more();
    enum class outcome { matched, no_echo, mismatch };
    // Sends the command and checks its echo, then the status line against the expected ones.
    outcome exchange(const std::string& word, const std::string& expected_a, const std::string& expected_b);

    handle<comsync_type> port;
    std::string buffer;
};

// A box on the port and rate; the port opens with the first command.
handle<pkx_sbox> make_pkx_sbox(const std::wstring& port_name, std::uint32_t baud);

}  // namespace zvbttool::benchrun
