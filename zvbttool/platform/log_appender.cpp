#include "zvbttool/platform/log_appender.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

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

// How many bytes open() reads at a time while it looks back for the last line end.
constexpr std::size_t scan_chunk = 64 * 1024;

// What a trace shows of a dropped tail: the bytes shown, a NUL among them as
// "\0", then the length of the NUL run that ended the tail.
std::string dropped_text(std::string_view shown, std::uint64_t nul_run)
{
    std::string text;
    for (const char c : shown)
        text += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    if (nul_run == 0)
        return text;
    if (!text.empty())
        text += " and ";
    return text + std::to_string(nul_run) + " NUL bytes";
}

}  // namespace

log_appender::~log_appender() { release(); }

void log_appender::release()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
}

int log_appender::open(const std::filesystem::path& file, std::string_view header_start, const log_lock_wait& wait)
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
        if (const int error = cut_unended_line(header_start); error != 0) {
            release();
            return error;
        }
        size_at_open = size;
        return 0;
    }
    return ESTALE;
}

int log_appender::drop_cut_row(const std::filesystem::path& file, std::string_view header_start)
{
    release();
    path = file;
    created = false;
    dropped.clear();
    dropped_bytes = 0;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0)
        return errno;
    if (!S_ISREG(named.st_mode))
        return ENOENT;
    // No link is followed, and what stands at the name since the look is
    // taken only when it is a regular file (a pipe or a device is not
    // waited for). A log is looked at through a read-only descriptor first:
    // a whole one is neither written nor opened for writing, so a read-only
    // one is no failure and a watcher of written files sees nothing.
    constexpr int open_flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = ::open(path.c_str(), O_RDONLY | open_flags);
    if (fd < 0)
        return errno == ELOOP ? ENOENT : errno;
    bool cut = false;
    int error = look_for_cut_row(header_start, cut);
    release();
    if (error != 0 || !cut)
        return error;

    // The cut is decided again under the lock a row's append takes: a row
    // another appender was writing is unended until its line end is written.
    fd = ::open(path.c_str(), O_RDWR | open_flags);
    if (fd < 0)
        return errno == ELOOP ? ENOENT : errno;
    error = lock(log_lock_wait{.limit_ms = 0, .keep_waiting = {}});
    if (error == ETIMEDOUT)
        error = EWOULDBLOCK;
    if (error == 0)
        error = look_for_cut_row(header_start, cut);
    if (error == 0 && cut)
        error = cut_unended_line(header_start);
    if (error == 0 && dropped_bytes != 0 && ::fsync(fd) != 0)
        error = errno;
    release();
    return error;
}

// What drop_cut_row() looks at before it cuts: a regular file whose first
// bytes are header_start whole and whose last byte is no line end may end
// in a row of the caller's cut short. Takes the file's size.
int log_appender::look_for_cut_row(std::string_view header_start, bool& cut)
{
    cut = false;
    struct stat own {};
    if (::fstat(fd, &own) != 0)
        return errno;
    if (!S_ISREG(own.st_mode))
        return ENOENT;
    size = static_cast<std::uint64_t>(own.st_size);
    if (header_start.empty() || size < header_start.size())
        return 0;
    std::string begin(header_start.size(), '\0');
    if (const int error = read_at(0, begin.data(), begin.size()); error != 0)
        return error;
    if (begin != header_start)
        return 0;
    char last = 0;
    if (const int error = read_at(size - 1, &last, 1); error != 0)
        return error;
    cut = last != '\n';
    return 0;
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

int log_appender::read_at(std::uint64_t offset, char* into, std::size_t count) const
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// A last line without its end in a file of the caller's (its first line
// begins with header_start) is a row of the caller's that a kill, a crash or
// a power loss cut before it was acknowledged, however long it is: the
// caller writes nothing else there. It goes, back to the last line end. A
// file without a line end is the caller's first write cut (its header) when
// what stands before the NUL run that ends it is a beginning of the header
// with no CR before its last byte (a cut may fall between CR and LF; a CR
// before that is another program's line end): it goes whole. Any other
// unended line is text of another program: it stays, and the next append
// ends it first.
int log_appender::cut_unended_line(std::string_view header_start)
{
    if (size == 0)
        return 0;
    char last = 0;
    if (const int error = read_at(size - 1, &last, 1); error != 0)
        return error;
    if (last == '\n')
        return 0;   // the file ends its last line

    // Back from the end to the last line end, noting the run of NUL bytes that
    // ends the file and whether a CR stands before the last byte that is no NUL.
    bool has_line_end = false;
    std::uint64_t line_begin = 0;   // the unended line's first byte
    std::uint64_t text_end = size;  // where the NUL run that ends the file begins
    bool in_nul_run = true;
    bool inner_cr = false;
    std::string chunk;
    for (std::uint64_t end = size; end > 0 && !has_line_end;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end, scan_chunk));
        const std::uint64_t from = end - count;
        chunk.resize(count);
        if (const int error = read_at(from, chunk.data(), count); error != 0)
            return error;
        for (std::size_t i = count; i > 0; --i) {
            const char c = chunk[i - 1];
            if (c == '\n') {
                has_line_end = true;
                line_begin = from + i;
                break;
            }
            if (in_nul_run && c == '\0') {
                text_end = from + i - 1;
                continue;
            }
            if (!in_nul_run)
                inner_cr = inner_cr || c == '\r';
            in_nul_run = false;
        }
        end = from;
    }

    // The file's beginning beside the caller's header: all of it when the
    // file has a line end, else as far as the text before the NUL run goes.
    const auto compared = static_cast<std::size_t>(
        std::min<std::uint64_t>(header_start.size(), has_line_end ? size : text_end));
    std::string begin(compared, '\0');
    if (const int error = read_at(0, begin.data(), compared); error != 0)
        return error;
    const bool own = !header_start.empty() &&
                     (has_line_end ? begin == header_start : !inner_cr && header_start.substr(0, compared) == begin);
    if (!own) {
        line_open = true;
        last_is_cr = last == '\r';
        return 0;
    }

    std::string shown(static_cast<std::size_t>(std::min<std::uint64_t>(text_end - line_begin, dropped_shown)), '\0');
    if (const int error = read_at(line_begin, shown.data(), shown.size()); error != 0)
        return error;
    if (::ftruncate(fd, static_cast<off_t>(line_begin)) != 0)
        return errno;
    dropped_bytes = size - line_begin;
    dropped = dropped_text(shown, size - text_end);
    size = line_begin;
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
