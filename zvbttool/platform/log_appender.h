#pragma once
// Appending rows to a log file that outlives runs and programs (the design's
// CreateFile with OPEN_ALWAYS and no sharing, WriteFile, FlushFileBuffers).
//
// A row survives a kill and a power loss: each append goes out in one write
// (so a kill loses nothing written), and close() syncs the file before it
// reports success. A file that does not end its last line (a row cut by a
// kill, or by a crash of another program) gets the line ended before the
// first append, so the new row never joins the cut one. An append that
// fails is cut back off the file, and a file this appender created and
// that holds nothing is removed, so a failure leaves whole rows only.
//
// open() takes an exclusive flock on the file until close(): appenders in
// other threads and processes take turns, and each sees the file as the
// one before left it (a file removed meanwhile is opened again).
//
// The station's result log and the flash programmer's result log use it.
// An appender belongs to one thread.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zvbttool::platform {

class log_appender {
public:
    log_appender() = default;
    ~log_appender();
    log_appender(const log_appender&) = delete;
    log_appender& operator=(const log_appender&) = delete;

    // Opens the file for appending, creating it when missing (the folder must
    // exist), and waits for its lock. 0, else the errno of the failed call.
    [[nodiscard]] int open(const std::filesystem::path& file);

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

private:
    void cut_back(std::uint64_t size);
    void release();

    std::filesystem::path path;
    int fd = -1;
    bool created = false;          // this appender made the file
    bool line_open = false;        // the file's last line has no end yet
    bool last_is_cr = false;       // ... and its last byte is CR
    std::uint64_t size_at_open = 0;
    std::uint64_t size = 0;        // the file's size as this appender left it
};

}  // namespace zvbttool::platform
