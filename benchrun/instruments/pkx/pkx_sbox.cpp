/*
 * Talks to the box in strict question and answer: a word goes out, its echo must come back, and
 * the status line after it decides the result. The public calls go through exchange, which uses
 * command for the echo and read_line for the status. They share one line buffer, so bytes read
 * past the echo are kept for the status line.
 */
#include "benchrun/instruments/pkx/pkx_sbox.h"

#include "zvbttool/util/clock.h"

namespace zvbttool::benchrun {

namespace {
constexpr const char* open_port_fail = "open com port fail !";
constexpr const char* line_timeout = "get_line timeout";
}  // namespace

bool cut_line(std::string& buffer, std::string& line)
{
    const std::size_t cr = buffer.find('\r');
    if (cr == std::string::npos)
        return false;
    // With "OPEN\r\nOP" in the buffer, the line is "OPEN"; no further CR is found, the LF goes,
    // and "OP" stays as the start of the next line.
    line = buffer.substr(0, cr);
    buffer.erase(0, cr + 1);
    // With short reads two lines rarely meet in the buffer; what stands up to
    // the last CR (then the last LF) is an old or broken line and goes.
    const std::size_t last_cr = buffer.rfind('\r');
    if (last_cr != std::string::npos)
        buffer.erase(0, last_cr + 1);
    const std::size_t last_lf = buffer.rfind('\n');
    if (last_lf != std::string::npos)
        buffer.erase(0, last_lf + 1);
    return true;
}

handle<pkx_sbox> make_pkx_sbox(const std::wstring& port_name, std::uint32_t baud)
{
    return handle<pkx_sbox>(new pkx_sbox(port_name, baud));
}

pkx_sbox::pkx_sbox(const std::wstring& port_name, std::uint32_t baud) : port(make_comsync_type(port_name, baud)) {}

std::size_t pkx_sbox::read_more()
{
    std::uint8_t bytes[comsync_type::read_max];
    const std::size_t n = port->read(bytes);
    buffer.append(reinterpret_cast<const char*>(bytes), n);
    return n;
}

void pkx_sbox::drain()
{
    const std::uint64_t deadline = tick_ms64() + line_timeout_ms;
    std::string line;
    // Ends at the first read that brings nothing; the deadline stops it when the box keeps
    // sending.
    while (tick_ms64() < deadline) {
        if (read_more() == 0)
            break;
        while (cut_line(buffer, line)) {
        }
    }
    port->clear_rx();
    buffer.clear();
}

std::string pkx_sbox::read_line()
{
    if (!port->open()) {
        error_text = open_port_fail;
        return {};
    }
    const std::uint64_t deadline = tick_ms64() + line_timeout_ms;
    // A line already in the buffer is returned without a read. The time is checked between reads,
    // so the last read may end after the deadline.
    while (buffer.find('\r') == std::string::npos && tick_ms64() < deadline)
        read_more();
    std::string line;
    if (!cut_line(buffer, line)) {
        error_text = line_timeout;
        return {};
    }
    return line;
}

std::string pkx_sbox::command(const std::string& text)
{
    error_text.clear();
    if (!port->open()) {
        error_text = open_port_fail;
        return {};
    }
    // A late answer to an earlier command would otherwise be taken for this one's echo.
    drain();
    const std::string bytes = text + "\r";
    if (!port->write(write_timeout_ms, static_cast<int>(bytes.size()),
                     reinterpret_cast<const std::uint8_t*>(bytes.data())))
        return {};
    return read_line();
}

pkx_sbox::outcome pkx_sbox::exchange(const std::string& word, const std::string& expected_a,
                                     const std::string& expected_b)
{
    if (command(word) != word)
        return outcome::no_echo;
    const std::string status = read_line();
    // A timed-out status reads as "", which would equal an unused expected_b without the empty
    // check.
    if (status == expected_a || (!expected_b.empty() && status == expected_b))
        return outcome::matched;
    return outcome::mismatch;
}

bool pkx_sbox::open()
{
    const outcome result = exchange("OPEN", "OPEN READY", {});
    // A status time-out also counts as a mismatch, so this text replaces the time-out's; after
    // no_echo, the text from command stays.
    if (result == outcome::mismatch)
        error_text = "shiedling box open fail";
    return result == outcome::matched;
}

bool pkx_sbox::close()
{
    const outcome result = exchange("CLOSE", "CLOSE READY", {});
    if (result == outcome::mismatch)
        error_text = "shiedling box close fail";
    return result == outcome::matched;
}

// False also covers a box that did not answer, so it does not prove the box closed.
bool pkx_sbox::is_opened() { return exchange("Status", "OPEN READY", {}) == outcome::matched; }

bool pkx_sbox::is_closed() { return exchange("Status", "CLOSE READY", {}) == outcome::matched; }

bool pkx_sbox::query_state()
{
    // Either position is a success; the caller does not learn which one.
    const outcome result = exchange("Status", "OPEN READY", "CLOSE READY");
    if (result == outcome::mismatch)
        error_text = "Query Status Get None Support Result";
    return result == outcome::matched;
}

}  // namespace zvbttool::benchrun
