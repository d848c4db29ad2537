#include "zvbttool/platform/log_appender.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

int log_appender::open(const std::filesystem::path& file)
{
    release();
    path = file;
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
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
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
        size_at_open = size = static_cast<std::uint64_t>(own.st_size);
        line_open = false;
        last_is_cr = false;
        if (size > 0) {
            char last = 0;
            const ssize_t got = ::pread(fd, &last, 1, static_cast<off_t>(size - 1));
            if (got != 1) {
                const int error = got < 0 ? errno : EIO;
                release();
                return error;
            }
            line_open = last != '\n';
            last_is_cr = last == '\r';
        }
        return 0;
    }
    return ESTALE;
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
