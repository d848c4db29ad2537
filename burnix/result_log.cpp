#include "burnix/result_log.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/csv_field.h"

namespace zvbttool {

namespace {

std::mutex& log_lock()
{
    static std::mutex lock;
    return lock;
}

// Opens or creates the file; the header goes only into a new one.
std::string open_log(const std::filesystem::path& file, std::FILE*& out)
{
    std::error_code error;
    const bool existed = std::filesystem::exists(file, error);
    out = std::fopen(file.c_str(), existed ? "ab" : "wb");
    if (out == nullptr)
        return existed ? "The file was not opened" : "The file was not created";
    if (!existed)
        std::fprintf(out, "%s\r\n", log_header);
    return {};
}

}  // namespace

std::string log_file_name(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return format_string("%04d%02d%02d%02d%02d%02d.csv", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

std::string append_log_row(const std::filesystem::path& folder, const std::string& name, int device, bool pass,
                           const std::string& port, const std::string& baud, const std::function<unsigned()>& serial)
{
    std::lock_guard<std::mutex> guard(log_lock());
    if (folder.empty())
        return "Logger path is empty";
    // The name may carry the leading separator of the design's form.
    std::string leaf = name;
    while (!leaf.empty() && (leaf.front() == '\\' || leaf.front() == '/'))
        leaf.erase(leaf.begin());
    if (leaf.empty())
        return "Logger name is empty";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);

    std::FILE* out = nullptr;
    std::string text = open_log(folder / leaf, out);
    if (!text.empty())
        return text;
    const unsigned number = serial ? serial() : 0;
    std::fprintf(out, "%04u,%02d,%s,%s,%s,,\r\n", number, device, pass ? "PASS" : "FAIL", csv_field(port).c_str(),
                 csv_field(baud).c_str());
    // The row is on disk before the job reports its end.
    bool written = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
    written = std::fclose(out) == 0 && written;
    return written ? std::string() : std::string("The file was not written");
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
    if (!settings_get_bool(settings, key_log_enable, enabled) || !settings_get_string(settings, key_log_path, log_path) ||
        !settings_get_string(settings, key_log_name, log_name) || !slot ||
        !settings_get_string(settings, key_port(device_), port) ||
        !settings_get_string(settings, key_baudrate(device_), baud))
        return "get log parameter failed";
    if (!enabled)
        return {};
    return append_log_row(log_path, log_name, device_, pass, port, baud, [&] {
        ui_type record;
        record.kind = ui_kind_serial;
        record.serial = 0;
        notify(record);
        return static_cast<unsigned>(record.serial);
    });
}

}  // namespace zvbttool
