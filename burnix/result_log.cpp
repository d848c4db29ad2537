/*
 * Appends one CSV row for a run to the result log and words the alarm when a row is lost. A job's
 * write_log reads folder, name, port and baud rate from the settings and passes them to
 * append_log_row with a callback that gets the serial number through notify. One process-wide lock
 * covers the whole append, so parallel jobs take turns. Errors travel back as text, empty meaning
 * success.
 */
#include "burnix/result_log.h"

#include <cerrno>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/log_appender.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/csv_field.h"

namespace zvbttool {

namespace {

std::mutex& log_lock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string log_file_name(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give a name starting 202401.
    return format_string("%04d%02d%02d%02d%02d%02d.csv", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

std::string check_log_folder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return "Logger path is empty";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder, error))
            return format_string("Cannot create the log folder %s: %s", folder.c_str(),
                                 error ? error.message().c_str() : "not a folder");
    }
    // The process id keeps the probes of two running processes apart; without O_EXCL a leftover of
    // that name is opened again, not refused.
    const std::filesystem::path probe = folder / format_string(".burnix-write-check-%d", static_cast<int>(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return format_string("Cannot write the log folder %s: %s", folder.c_str(), platform::system_error_text(errno).c_str());
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

std::string append_log_row(const std::filesystem::path& folder, const std::string& name, int device, bool pass,
                           const std::string& port, const std::string& baud, const std::function<unsigned()>& serial)
{
    // Held until return, so serial() runs under it and must not append a row itself: the mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(log_lock());
    if (folder.empty())
        return "Logger path is empty";
    // The name may carry the leading separator of the design's form.
    std::string leaf = name;
    // A leading slash would make the name absolute, and folder / leaf would then drop the folder.
    while (!leaf.empty() && (leaf.front() == '\\' || leaf.front() == '/'))
        leaf.erase(leaf.begin());
    if (leaf.empty())
        return "Logger name is empty";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);

    const std::filesystem::path file = folder / leaf;
    const bool existed = std::filesystem::exists(file, error);
    // Number 7 on device 2 with a pass starts 0007,02,PASS; the widths are minimums, so 12345
    // keeps five digits.
    const auto row_of = [&](unsigned number) {
        return format_string("%04u,%02d,%s,%s,%s,,\r\n", number, device, pass ? "PASS" : "FAIL",
                             csv_field(port).c_str(), csv_field(baud).c_str());
    };
    const std::string header = std::string(log_header) + "\r\n";
    platform::log_appender log;
    // A file that begins with the programmer's header takes its rows alone:
    // an unended last line there is a row of its own cut short.
    if (log.open(file, log_header) != 0)
        return existed ? "The file was not opened" : "The file was not created";
    if (log.dropped_bytes_at_open() != 0)
        get_trace_printer()("[WARN] %s ended in an unfinished row: %llu bytes dropped: %s", file.string().c_str(),
                            static_cast<unsigned long long>(log.dropped_bytes_at_open()),
                            log.dropped_at_open().c_str());
    // A file without its header would take the next rows without one: a
    // header that fails takes the new file with it.
    if (log.is_new() && log.append(header) != 0)
        return "The file was not written";
    // Asked for only once the file is open and a new one has its header, so an earlier failure
    // uses up no number; without a callback the row gets 0000.
    const std::string row = row_of(serial ? serial() : 0);
    // The row is on disk before the job reports its end.
    if (log.append(row) != 0 || log.close() != 0)
        return "The file was not written";
    return {};
}

std::string tester::write_log(bool pass)
{
    std::string log_path;
    std::string log_name;
    std::string port;
    std::string baud;
    bool enabled = false;
    const settings_map& settings = config_.settings;
    const bool slot = device_ >= 0 && device_ < device_slot_count;
    // The slot test precedes key_port and key_baudrate, so neither gets a device number out of
    // range. A failed lookup fails the call even when logging is off.
    if (!settings_get_bool(settings, key_log_enable, enabled) || !settings_get_string(settings, key_log_path, log_path) ||
        !settings_get_string(settings, key_log_name, log_name) || !slot ||
        !settings_get_string(settings, key_port(device_), port) ||
        !settings_get_string(settings, key_baudrate(device_), baud))
        return "get log parameter failed";
    if (!enabled)
        return {};
    // The number is read as soon as notify returns, so it must be filled in by then; untouched it
    // stays 0.
    return append_log_row(log_path, log_name, device_, pass, port, baud, [&] {
        ui_type record;
        record.kind = ui_kind_serial;
        record.serial = 0;
        notify(record);
        return static_cast<unsigned>(record.serial);
    });
}

// Never returns an empty text: if the folder passes a fresh probe, the append's own failure is
// reported instead.
std::string tester::log_failure_alarm(const std::string& failure) const
{
    std::string log_path;
    (void)settings_get_string(config_.settings, key_log_path, log_path);
    // The folder check names the folder and the system's reason; a folder that
    // takes files again by now still lost this row.
    std::string reason = check_log_folder(log_path);
    if (reason.empty())
        reason = format_string("The log row was not written into %s: %s", log_path.c_str(), failure.c_str());
    return reason;
}

}  // namespace zvbttool
