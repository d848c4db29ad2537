#pragma once
// The flash programmer's result log: one CSV file per accepted configuration
// in the LOGPATH folder, one row per logged run, appended by the jobs under
// one process-wide lock. The job's write_log uses it; the main dialog names
// the file with log_file_name.

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace zvbttool {

inline constexpr const char* log_header = "S/N,DeviceNo,Result,Port,Baudrate,";

// "%04d%02d%02d%02d%02d%02d.csv" of the local time (seconds included, so two
// configurations accepted within one minute get two files).
std::string log_file_name(std::time_t when);

// Appends one row under the log lock: creates the folder and the file (with
// the header) when missing, asks serial() for the row's serial number once the
// file is open, writes "%04d,%02d,%s,%s,%s,," and CR LF, flushes it to disk.
// A last row cut short (shorter than such a row) is dropped first; any other
// unended last line stays and is ended.
// Empty on success, else the failure text.
[[nodiscard]] std::string append_log_row(const std::filesystem::path& folder, const std::string& name, int device, bool pass,
                           const std::string& port, const std::string& baud, const std::function<unsigned()>& serial);

// Whether rows can land in folder: creates it with its missing parents, then
// creates and removes a file in it (permission bits alone say nothing to a
// privileged user). Empty when it can, else a text naming the folder and why.
[[nodiscard]] std::string check_log_folder(const std::filesystem::path& folder);

}  // namespace zvbttool
