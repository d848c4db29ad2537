/*
 * Exchanges text commands and newline-terminated replies with one GPIB instrument. open obtains
 * the descriptor and builds the address that send and read_line use, so it has to come before any
 * traffic. Commands are formatted by vwrite and passed to send, which polls until the transfer
 * completes. Replies collect in pending, from which read_line cuts one line at a time and keeps
 * the rest for the next call. Register queries combine both directions and retry when the answer
 * is not a short number.
 */
#include "benchrun/instruments/links/gpib_link.h"

#include <cstdio>
#include <cstdlib>

#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace gp = zvbttool::platform;

gpib_link::gpib_link() : chunk(receive_chunk_size) {}

gpib_link::gpib_link(const gpib_link_options& link_options) : chunk(receive_chunk_size), options(link_options) {}

bool gpib_link::open(int board_index, int primary_address, int secondary_address)
{
    primary = primary_address;
    secondary = secondary_address;
    int descriptor = -1;
    gp::gpib_library& bus = gp::gpib();
    gp::gpib_status status =
        bus.ibdev(board_index, primary_address, secondary_address, gp::gpib_t3s, 1, 0, descriptor);
    if (!status.failed()) {
        status = bus.ibclr(descriptor);
    }
    gp::sleep_ms(300);
    if (status.failed()) {
        // A descriptor exists here when ibdev succeeded but the clear failed; it is taken offline
        // so that it does not leak.
        if (descriptor >= 0) {
            bus.ibonl(descriptor, 0);
        }
        return false;
    }
    device = descriptor;
    wait_device = descriptor;
    // Packs the primary address into the low byte and the secondary into the high byte: primary 5
    // with secondary 96 gives 0x6005.
    address = static_cast<std::uint16_t>((primary_address & 0xFF) | (secondary_address << 8));
    board = board_index;
    short listener = 0;
    bus.ibln(descriptor, primary_address, secondary_address, listener);
    // Set before the listener result is returned, so close() still releases the descriptor when
    // open reports false because no listener answered.
    opened = 1;
    return listener == 1;
}

bool gpib_link::close()
{
    if (opened != 0) {
        gp::gpib_library& bus = gp::gpib();
        bus.ibclr(device);
        bus.ibonl(device, 0);
        opened = 0;
        device = 0;
    }
    // Drops leftover reply bytes, which would otherwise be returned as the first line after the
    // next open.
    pending.clear();
    address = 0xFFFF;
    wait_device = -1;
    board = -1;
    return true;
}

std::uint64_t gpib_link::now_ms()
{
    return clock.read();
}

bool gpib_link::send(std::uint64_t timeout, const char* bytes, std::size_t length)
{
    // Taken before the transfer starts, so time spent inside Send counts against the timeout too.
    const std::uint64_t deadline = now_ms() + timeout;
    gp::gpib_library& bus = gp::gpib();
    if (options.trace_traffic) {
        get_trace_printer()("[INFO] send : %s", std::string(bytes, length).c_str());
    }
    gp::gpib_status status = bus.Send(board, address, bytes, static_cast<long>(length), gp::gpib_nlend);
    if (status.failed()) {
        get_trace_printer()("[ERROR] send : %s", std::string(bytes, length).c_str());
        return false;
    }
    while ((status.ibsta & gp::gpib_cmpl) == 0) {
        // A write still pending at the deadline did not complete.
        if (now_ms() >= deadline) {
            return false;
        }
        // A zero wait mask makes ibwait return at once with the current status, so this loop polls
        // and the deadline check above ends it.
        status = bus.ibwait(options.poll_board ? board : wait_device, 0);
        if (status.failed()) {
            return false;
        }
    }
    return true;
}

bool gpib_link::vwrite(std::uint64_t timeout, const char* format, va_list args)
{
    char command[command_limit + 1];
    const int length = std::vsnprintf(command, sizeof command, format, args);
    // vsnprintf returns the length the full text would have had, so a command that did not fit is
    // refused here instead of being sent cut short.
    if (length < 0 || static_cast<std::size_t>(length) > command_limit) {
        get_trace_printer()("[ERROR] command over %d characters : %.64s", static_cast<int>(command_limit),
                            command);
        return false;
    }
    return send(timeout, command, static_cast<std::size_t>(length));
}

bool gpib_link::write(std::uint64_t timeout, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool sent = vwrite(timeout, format, args);
    va_end(args);
    return sent;
}

bool gpib_link::write_verified(std::uint64_t timeout, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool sent = vwrite(timeout, format, args);
    va_end(args);
    if (!sent) {
        return false;
    }
    std::uint8_t esr = 0;
    return GetESR(esr) && (esr & 0x20) == 0;
}

// Returns the next line without its newline. A line already in pending is returned without
// touching the bus. An empty result stands for a timeout, a bus error, an overlong reply or a line
// that really is empty. On a timeout the partial text stays in pending, while the other two
// failures discard it.
std::string gpib_link::read_line()
{
    const std::uint64_t deadline = now_ms() + read_window_ms;
    gp::gpib_library& bus = gp::gpib();
    std::size_t end = pending.find('\n');
    while (end == std::string::npos) {
        if (now_ms() >= deadline) {
            return {};
        }
        const gp::gpib_status status = bus.Receive(board, address, chunk.data(), receive_chunk_size,
                                                   gp::gpib_stopend);
        if ((status.ibsta & (gp::gpib_err | gp::gpib_timo)) != 0) {
            pending.clear();
            return {};
        }
        // Keeps the count between 0 and the chunk size, so the append below cannot read past the
        // buffer.
        const long count = status.ibcntl < 0 ? 0 : std::min(status.ibcntl, receive_chunk_size);
        const std::size_t searched = pending.size();
        pending.append(chunk.data(), static_cast<std::size_t>(count));
        // Searches only the new bytes, since the earlier ones are known to hold no newline.
        end = pending.find('\n', searched);
        // A peer that never ends its line must not fill memory: no reply is this long.
        if (end == std::string::npos && pending.size() > pending_limit) {
            get_trace_printer()("[ERROR] GPIB reply over %zu bytes without a line end: %zu bytes dropped",
                                pending_limit, pending.size());
            pending.clear();
            return {};
        }
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (options.trace_traffic) {
        get_trace_printer()("[ info ] receive : %s", line.c_str());
    }
    return line;
}

bool gpib_link::query_register(const char* query, std::uint8_t& value, const char* format_trace,
                               const char* over_trace, bool every_failure)
{
    // A failed write gives up at once; an unusable reply sends the query again. value is written
    // only on success.
    for (int attempt = 0; attempt < register_attempts; ++attempt) {
        if (!write(command_timeout_ms, "%s", query)) {
            return false;
        }
        const std::string reply = read_line();
        if (!reply.empty() && reply.size() <= 3) {
            char* end = nullptr;
            const unsigned long number = std::strtoul(reply.c_str(), &end, 10);
            // The whole reply has to be digits: "32" is accepted, while "3x" stops at the x and is
            // retried.
            if (end != nullptr && *end == '\0') {
                value = static_cast<std::uint8_t>(number);
                return true;
            }
        }
        if (every_failure || reply.size() <= 3) {
            get_trace_printer()(format_trace, reply.c_str());
        }
    }
    get_trace_printer()(over_trace, register_attempts);
    return false;
}

bool gpib_link::GetESR(std::uint8_t& value)
{
    return query_register("*ESR?", value, "[ERROR] ESR format :%s", "[ERROR] Get ESR over %d times", false);
}

// Empty pieces are dropped: "a,,b" split at the comma gives "a" and "b", so positions shift when a
// field is empty.
std::vector<std::string> split_text(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        // When no delimiter is left, end equals the text size, and this step moves start past it
        // and ends the loop.
        start = end + 1;
    }
    return pieces;
}

unsigned to_ulong_or(const std::string& text, unsigned fallback)
{
    if (text.empty()) {
        // Empty text counts as 0, not as the fallback.
        return 0;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The length comparison also rejects text with an embedded null character, where strtoul stops
    // early on what looks like a proper end.
    if (end == nullptr || *end != '\0' || static_cast<std::size_t>(end - text.c_str()) != text.size()) {
        return fallback;
    }
    return static_cast<unsigned>(value);
}

}  // namespace zvbttool::zvbtdev
