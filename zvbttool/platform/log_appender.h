#pragma once
// Appending rows to a log file that outlives runs and programs (the design's
// CreateFile with OPEN_ALWAYS and no sharing, WriteFile, FlushFileBuffers).
//
// A row survives a kill and a power loss: each append goes out in one write
// (so a kill loses nothing written), and close() syncs the file before it
// reports success. A file that does not end its last line may hold a row that
// was cut by a kill, a crash or a power loss (which may also leave a run of
// NUL bytes where the last write's bytes never reached the disk) and that was
// never acknowledged. The caller names the beginning every header of its own
// has: in a file whose first line begins so, the unended last line is the
// caller's own cut row whatever its length (NUL bytes included), and open()
// cuts it back to the last line end and says what it dropped; a file without
// any line end that holds no more than the caller's header cut short (NUL
// bytes after it included) goes whole. A file with another first line is
// another program's: its unended last line (a whole row without its line
// end, a file with CR line ends, a long line, NUL bytes) stays, and the next
// append ends it with CR LF first. An append that fails is cut back off the
// file, and a file this appender created and that holds nothing is removed,
// so a failure leaves whole rows only. drop_cut_row() makes the same cut in
// a file that no row is appended to any more, without appending.
//
// open() takes an exclusive flock on the file until close(): appenders in
// other threads and processes take turns, and each sees the file as the
// one before left it (a file removed meanwhile is opened again). The wait
// for the lock goes in slices: it gives up after a bound, or when the
// caller's check says to stop, so a hung holder never blocks for ever.
//
// The station's result log and the flash programmer's result log use it.
// An appender belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zvbttool::platform {

// How long open() waits for the lock another appender holds.
struct log_lock_wait {
    // Give up after this many milliseconds (ETIMEDOUT).
    std::uint32_t limit_ms = 30000;
    // Asked between slices; false abandons the wait (ECANCELED). None: wait to the bound.
    std::function<bool()> keep_waiting;
};

class log_appender {
public:
    // The longest pause between two attempts at the lock, in ms.
    static constexpr std::uint32_t lock_slice_ms = 20;

    log_appender() = default;
    ~log_appender();
    log_appender(const log_appender&) = delete;
    log_appender& operator=(const log_appender&) = delete;

    // Opens the file for appending, creating it when missing (the folder must
    // exist), and waits for its lock as wait says, then cuts off a row of the
    // caller's cut short. header_start is the beginning every header of the
    // caller has (no line end in it; empty: no file is the caller's). In a
    // file whose first line begins with it the unended last line goes, back
    // to the last line end. A file without a line end goes whole when what
    // stands before the NUL bytes that end it is a beginning of header_start,
    // or begins with it, and has no CR before its last byte. 0, else the
    // errno of the failed call (ETIMEDOUT or ECANCELED when the lock stayed
    // with another holder).
    [[nodiscard]] int open(const std::filesystem::path& file, std::string_view header_start,
                           const log_lock_wait& wait = {});

    // How many bytes open() cut off the end of the file (a row cut short),
    // and a text of them to trace: their first dropped_shown bytes before a
    // run of NUL bytes that ends them (a NUL among those shown as "\0"), then
    // the length of that run ("00:11:22 and 61 NUL bytes", "64 NUL bytes");
    // 0 and empty when nothing was cut.
    static constexpr std::size_t dropped_shown = 256;
    [[nodiscard]] std::uint64_t dropped_bytes_at_open() const noexcept { return dropped_bytes; }
    [[nodiscard]] const std::string& dropped_at_open() const noexcept { return dropped; }

    // True when the file held nothing when opened (created or empty): the
    // caller's header goes first.
    [[nodiscard]] bool is_new() const noexcept { return size_at_open == 0; }

    // Appends bytes with one write (after a line end when the file did not
    // end its last line). 0, else the errno of the failed write; the file is
    // then as it was before this call.
    [[nodiscard]] int append(std::string_view bytes);

    // Syncs the file to disk and closes it. 0, else the errno of the failed
    // call; a failed sync cuts everything this appender wrote back off.
    [[nodiscard]] int close();

    [[nodiscard]] bool is_open() const noexcept { return fd >= 0; }

    // Cuts a row of the caller's cut short off a file that no row is
    // appended to any more, by the rule open() cuts with, and closes it:
    // only a regular file that stands at the name itself (no file is made,
    // no link followed), only when its first bytes are header_start whole (a
    // shorter file may be another program's), and only when its lock is free
    // at once. The file is looked at through a read-only descriptor; only
    // one whose last line is unended is opened for writing, and the cut is
    // decided again under the lock. A whole file is neither written nor
    // opened for writing (a read-only one is no failure). 0 when the file
    // was taken or is whole (dropped_bytes_at_open and dropped_at_open say
    // what went, the cut synced to disk), EWOULDBLOCK when another appender
    // holds a file with an unended line (it stays as it is), ENOENT when no
    // regular file stands at the name, else the errno of the failed call.
    [[nodiscard]] int drop_cut_row(const std::filesystem::path& file, std::string_view header_start);

private:
    void cut_back(std::uint64_t size);
    [[nodiscard]] int lock(const log_lock_wait& wait);
    [[nodiscard]] int cut_unended_line(std::string_view header_start);
    [[nodiscard]] int look_for_cut_row(std::string_view header_start, bool& cut);
    [[nodiscard]] int read_at(std::uint64_t offset, char* into, std::size_t count) const;
    void release();

    std::filesystem::path path;
    int fd = -1;
    bool created = false;          // this appender made the file
    bool line_open = false;        // the file's last line has no end yet
    bool last_is_cr = false;       // ... and its last byte is CR
    std::uint64_t size_at_open = 0;
    std::uint64_t size = 0;        // the file's size as this appender left it
    std::uint64_t dropped_bytes = 0;   // cut off by open()
    std::string dropped;               // their text to trace
};

}  // namespace zvbttool::platform
