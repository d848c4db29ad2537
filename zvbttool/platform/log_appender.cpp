#include "zvbttool/platform/log_appender.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"

namespace zvbttool::platform {

namespace {

// How often open() starts again when the file it locked was removed or
// replaced meanwhile (each time another appender undid a file it created).
constexpr int open_attempts = 8;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

log_appender::~log_appender() { release(); }

void log_appender::release()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
}

int log_appender::open(const std::filesystem::path& file, std::size_t longest_row, const log_lock_wait& wait)
{
    release();
    path = file;
    dropped.clear();
    dropped_bytes = 0;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        created = false;
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;   // made by another appender just now: open that one
            created = fd >= 0;
        }
        if (fd < 0)
            return errno;
        if (const int error = lock(wait); error != 0) {
            release();
            return error;
        }
        struct stat own {};
        struct stat named {};
        if (::fstat(fd, &own) != 0) {
            const int error = errno;
            release();
            return error;
        }
        if (::stat(path.c_str(), &named) != 0 || !same_file(own, named)) {
            release();
            continue;
        }
        size = static_cast<std::uint64_t>(own.st_size);
        line_open = false;
        last_is_cr = false;
        if (const int error = cut_unended_line(longest_row); error != 0) {
            release();
            return error;
        }
        size_at_open = size;
        return 0;
    }
    return ESTALE;
}

// Takes the lock in slices: another holder may be stopped or hung.
int log_appender::lock(const log_lock_wait& wait)
{
    const std::uint32_t start = time_get_time();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const std::uint32_t waited = time_get_time() - start;
        if (waited >= wait.limit_ms)
            return ETIMEDOUT;
        if (wait.keep_waiting && !wait.keep_waiting())
            return ECANCELED;
        sleep_ms(std::min(lock_slice_ms, wait.limit_ms - waited));
    }
}

// A last line without its end is a row whose writer died before it was
// acknowledged only when it can be one: shorter than the caller's longest row
// with its CR LF, and no line end before its last byte (a cut may fall
// between CR and LF). Such a line goes, back to the last line end (the whole
// file when there is none). Any other unended line is text of another
// program: it stays, and the next append ends it first.
int log_appender::cut_unended_line(std::size_t longest_row)
{
    if (size == 0)
        return 0;
    // A cut row is shorter than longest_row: the tail that long, or the file
    // when it is shorter, holds its line end unless the line is longer (at
    // least the last byte is read, which says how the line ends).
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::size_t>(longest_row, 1)));
    std::string tail(want, '\0');
    for (;;) {
        const ssize_t got = ::pread(fd, tail.data(), want, static_cast<off_t>(size - want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(want))
            return got < 0 ? errno : EIO;
        break;
    }
    if (tail.back() == '\n')
        return 0;   // the file ends its last line
    const std::size_t line_end = tail.rfind('\n');
    const bool whole_file = want == size;
    const std::size_t begin = line_end != std::string::npos ? line_end + 1 : 0;
    const std::string_view line = std::string_view(tail).substr(begin);
    const bool short_enough = line_end != std::string::npos || whole_file;
    const bool no_line_end_inside = line.substr(0, line.size() - 1).find('\r') == std::string_view::npos;
    if (!short_enough || !no_line_end_inside || line.size() >= longest_row) {
        line_open = true;
        last_is_cr = tail.back() == '\r';
        return 0;
    }
    const std::uint64_t end = size - line.size();
    dropped_bytes = line.size();
    dropped = std::string(line.substr(0, std::min(line.size(), dropped_shown)));
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0)
        return errno;
    size = end;
    return 0;
}

int log_appender::append(std::string_view bytes)
{
    if (fd < 0)
        return EBADF;
    std::string text;
    if (line_open)
        text = last_is_cr ? "\n" : "\r\n";
    text += bytes;
    const std::uint64_t before = size;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : EIO;
            cut_back(before);
            return error;
        }
        done += static_cast<std::size_t>(put);
    }
    size = before + text.size();
    if (!text.empty()) {
        line_open = text.back() != '\n';
        last_is_cr = text.back() == '\r';
    }
    return 0;
}

int log_appender::close()
{
    if (fd < 0)
        return EBADF;
    if (::fsync(fd) != 0) {
        const int error = errno;
        cut_back(size_at_open);
        release();
        return error;
    }
    // The descriptor is gone whatever close answers; EINTR is not a failure.
    const int result = ::close(fd);
    fd = -1;
    return result != 0 && errno != EINTR ? errno : 0;
}

// Takes the file back to `to` bytes. A file this appender created goes
// entirely when nothing of it stays, so the next appender starts it afresh.
void log_appender::cut_back(std::uint64_t to)
{
    if (created && to == 0) {
        ::unlink(path.c_str());
        release();
        return;
    }
    if (::ftruncate(fd, static_cast<off_t>(to)) == 0)
        size = to;
}

}  // namespace zvbttool::platform
