#pragma once
// The link of one GPIB instrument: its device descriptor and address, a
// millisecond clock for deadlines and a receive buffer that turns the
// instrument's replies into lines. Commands are ASCII texts without a
// terminator (the bus adds LF with EOI); every reply is one line. Shared by
// the MT885x and N4010A drivers; used by one thread at a time.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/platform/gpib.h"
#include "zvbttool/util/clock.h"

namespace zvbttool::zvbtdev {

// Per-driver differences in how the link works.
struct gpib_link_options {
    // Trace every command before it is sent ("[INFO] send : %s") and every
    // line read ("[ info ] receive : %s").
    bool trace_traffic = false;
    // The write-completion poll refreshes the status on the board index
    // instead of the device descriptor's copy.
    bool poll_board = false;
};

class gpib_link {
public:
    // The time-out every driver passes, in ms.
    static constexpr std::uint64_t command_timeout_ms = 1000;
    // The window of one read_line, in ms.
    static constexpr std::uint64_t read_window_ms = 1000;
    // Size of the buffer handed to each Receive.
    static constexpr long receive_chunk_size = 16384;
    // Longest text kept while waiting for a line end (longer than any reply
    // a driver reads): past it the text is dropped and the read fails.
    static constexpr std::size_t pending_limit = 65536;
    // Longest command after formatting.
    static constexpr std::size_t command_limit = 8191;
    // Attempts of a status-register query.
    static constexpr int register_attempts = 10;

    gpib_link();
    explicit gpib_link(const gpib_link_options& options);
    ~gpib_link() { close(); }
    gpib_link(const gpib_link&) = delete;
    gpib_link& operator=(const gpib_link&) = delete;

    // True when the device answers as a listener. A bus error gives false
    // with the link closed; no listener gives false with the link open (the
    // driver closes it).
    bool open(int board, int primary, int secondary);
    bool close();
    bool is_open() const noexcept { return opened != 0; }

    // Monotonic milliseconds, starting at 1, over the 32-bit tick.
    std::uint64_t now_ms();

    // Writes the bytes; false on a bus error or when the write has not
    // completed by the deadline.
    bool send(std::uint64_t timeout, const char* bytes, std::size_t length);
    // Formats and sends the command; a command over command_limit characters
    // is refused and traced.
    bool write(std::uint64_t timeout, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // As write, then false also when the standard event status register
    // cannot be read or flags a Command Error (bit 5).
    bool write_verified(std::uint64_t timeout, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The next line (without its LF; a CR stays), or empty when no whole line
    // came within the window. A partial line is kept for the next call; a bus
    // error, a time-out or a text over pending_limit without a line end drops it.
    std::string read_line();

    // The standard event status register ("*ESR?"), cleared on read.
    bool GetESR(std::uint8_t& value);
    // A register query of the same shape: up to register_attempts queries;
    // a reply of at most 3 characters that is wholly a decimal number is the
    // value. An empty reply (no line in the window) is a failed attempt.
    // format_trace names the reply of a failed attempt ("%s"); over_trace the
    // end ("%d" attempts); every_failure traces each failed attempt, else only
    // short replies that are not numbers.
    bool query_register(const char* query, std::uint8_t& value, const char* format_trace,
                        const char* over_trace, bool every_failure);

    int descriptor() const noexcept { return device; }
    int board_index() const noexcept { return board; }
    std::uint16_t address488() const noexcept { return address; }
    const std::string& pending_text() const noexcept { return pending; }

private:
    bool vwrite(std::uint64_t timeout, const char* format, va_list args);

    int device = 0;            // descriptor from ibdev; 0 while closed
    int wait_device = -1;      // the copy ibwait uses; -1 while closed
    int board = -1;
    int primary = 0;
    int secondary = 0;
    std::uint16_t address = 0xFFFF;   // primary | secondary << 8; all ones while closed
    int opened = 0;
    std::string pending;       // received bytes not yet returned as a line
    std::vector<char> chunk;
    tick_counter clock;
    gpib_link_options options;
};

// The runs between delimiters; empty runs are dropped.
std::vector<std::string> split_text(const std::string& text, char delimiter);

// strtoul in base 10 over the whole text (leading blanks and a sign taken);
// fallback when the conversion stops before the end. An empty text gives 0.
unsigned to_ulong_or(const std::string& text, unsigned fallback);

}  // namespace zvbttool::zvbtdev
