#include "benchrun/core/result_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/log_appender.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr const char* line_end = "\r\n";

// A named probe: this prefix and mkostemp's six letters or digits.
constexpr std::string_view probe_prefix = ".benchrun-log-check-";
constexpr std::size_t probe_random_length = 6;

bool is_probe_name(std::string_view name)
{
    if (name.size() != probe_prefix.size() + probe_random_length || name.substr(0, probe_prefix.size()) != probe_prefix)
        return false;
    const auto letter_or_digit = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(probe_prefix.size()), name.end(), letter_or_digit);
}

// Removes the named probes that checks killed between making and removing
// them left in the folder: regular files of a probe's name last written
// more than log_probe_stale_after ago. A younger one may be another
// station's check under way.
void remove_stale_log_probes(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::file_time_type now = fs::file_time_type::clock::now();
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (!is_probe_name(entry->path().filename().string()))
            continue;
        std::error_code look;
        if (entry->symlink_status(look).type() != fs::file_type::regular)
            continue;
        const fs::file_time_type written = fs::last_write_time(entry->path(), look);
        if (!look && now - written > log_probe_stale_after)
            stale.push_back(entry->path());
    }
    for (const fs::path& probe : stale)
        fs::remove(probe, error);
}

// Makes the probe: a file without a name where the file system makes one;
// else (no unnamed file there, or no file at all: the named way says why) a
// file under a name made anew by each check, given back to be removed.
// -1 with errno set when no file can be made.
int make_log_probe(const std::string& folder, std::string& named)
{
    named.clear();
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0)
        return unnamed;
    named = (std::filesystem::path(folder) / (std::string(probe_prefix) + "XXXXXX")).string();
    return ::mkostemp(named.data(), O_CLOEXEC);
}

void trace_dropped_row(const std::filesystem::path& file, const platform::log_appender& log)
{
    get_trace_printer()("[WARN] %s ended in an unfinished row: %llu bytes dropped: %s", file.string().c_str(),
                        static_cast<unsigned long long>(log.dropped_bytes_at_open()), log.dropped_at_open().c_str());
}

// Writes log_probe_bytes into the file and syncs it: 0, or the errno of the
// write or the sync that failed.
int write_log_probe(int fd)
{
    const std::string bytes(log_probe_bytes, ',');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        if (wrote == 0)
            return EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

std::string file_title(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string log_name_in_folder(const std::string& logger_name)
{
    const std::size_t leaf = logger_name.find_first_not_of("\\/");
    return leaf == std::string::npos ? std::string() : logger_name.substr(leaf);
}

std::string log_name_refusal(const std::string& logger_name)
{
    const std::string leaf = log_name_in_folder(logger_name);
    if (leaf.find_first_of("\\/") == std::string::npos && leaf != "." && leaf != "..")
        return {};
    return format_string("The log name %s leaves the log folder", logger_name.c_str());
}

log_row_status write_result_row(const std::string& logger_path, const std::string& logger_name,
                                const std::string& header, const std::string& row, const platform::log_lock_wait& wait)
{
    if (logger_path.empty()) {
        get_trace_printer()("[ERROR] can't get log path");
        return {log_error_missing_setting, "get log path from DCenter", {}};
    }
    // The name stands inside the folder even when it begins with a separator.
    const std::string leaf = log_name_in_folder(logger_name);
    if (leaf.empty()) {
        get_trace_printer()("[ERROR] can't get log file name");
        return {log_error_missing_setting, "get log name from DCenter", {}};
    }
    if (std::string refusal = log_name_refusal(logger_name); !refusal.empty()) {
        get_trace_printer()("[ERROR] %s", refusal.c_str());
        return {log_error_write, std::move(refusal), {}};
    }
    const std::filesystem::path file = std::filesystem::path(logger_path) / leaf;
    platform::log_appender log;
    // A file that begins with the station's header takes its rows alone: an
    // unended last line there is a row of its own cut short.
    const int opened = log.open(file, log_header_start, wait);
    if (opened == ETIMEDOUT || opened == ECANCELED) {
        get_trace_printer()("[ERROR] open file error");
        return {log_error_open, format_string("The log %s is held by another process", file.string().c_str()), {}};
    }
    if (opened != 0) {
        get_trace_printer()("[ERROR] open file error");
        return {log_error_open, "open logger file handle", platform::system_error_text(opened)};
    }
    if (log.dropped_bytes_at_open() != 0)
        trace_dropped_row(file, log);
    std::string text;
    if (log.is_new())
        text = header + line_end;
    text += row + line_end;
    int error = log.append(text);
    if (error == 0)
        error = log.close();
    if (error != 0)
        return {log_error_write, format_string("[ERROR] write file err:%d", error), platform::system_error_text(error)};
    return {};
}

std::string log_folder_reason(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return platform::system_error_text(errno);
    if (!S_ISDIR(status.st_mode))
        return "not a folder";
    // A folder may still refuse new files (permissions, a read-only file
    // system) or their bytes (a full disk, a file-size limit): a probe of a
    // row's size is written, synced and removed.
    remove_stale_log_probes(folder);
    std::string named;
    const int fd = make_log_probe(folder, named);
    if (fd < 0)
        return "no new file can be made in it: " + platform::system_error_text(errno);
    const int written = write_log_probe(fd);
    ::close(fd);
    if (!named.empty())
        ::unlink(named.c_str());
    if (written != 0)
        return "no log row can be written in it: " + platform::system_error_text(written);
    return {};
}

void drop_cut_log_rows(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code look;
        if (entry->symlink_status(look).type() == fs::file_type::regular)
            files.push_back(entry->path());
    }
    if (error)
        get_trace_printer()("[WARN] %s: its logs cannot be listed: %s", folder.c_str(),
                            platform::system_error_text(error.value()).c_str());
    for (const fs::path& file : files) {
        platform::log_appender log;
        const int result = log.drop_cut_row(file, log_header_start);
        if (result == 0 && log.dropped_bytes_at_open() != 0)
            trace_dropped_row(file, log);
        // Held by a station writing its row, or gone: nothing to do here.
        if (result != 0 && result != EWOULDBLOCK && result != ENOENT)
            get_trace_printer()("[WARN] %s: an unfinished row cannot be looked for: %s", file.string().c_str(),
                                platform::system_error_text(result).c_str());
    }
}

std::string log_folder_fault(const std::string& folder)
{
    const std::string reason = log_folder_reason(folder);
    return reason.empty() ? reason : format_string("The log folder %s: %s", folder.c_str(), reason.c_str());
}

std::string log_row_failure(const std::string& logger_path, const std::string& logger_name,
                            const log_row_status& status)
{
    if (std::string fault = log_folder_fault(logger_path); !fault.empty())
        return fault;
    const std::string file = (std::filesystem::path(logger_path) / log_name_in_folder(logger_name)).string();
    std::string text = format_string("The log row was not written into %s: %s", file.c_str(), status.text.c_str());
    if (!status.reason.empty())
        text += " (" + status.reason + ")";
    return text;
}

}  // namespace zvbttool::benchrun
