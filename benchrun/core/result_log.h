#pragma once
// The station's per-DUT result log: one CSV file (the logger folder joined
// with the configuration's log name) that every run appends one row to,
// the header first when the file is new. This holds what the save-log step
// needs besides its tester: the display text of file names and the row's
// write with the step's failure codes (column titles: result_columns.h).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "benchrun/core/result_columns.h"
#include "zvbttool/platform/log_appender.h"

namespace zvbttool::benchrun {

// The beginning of every header the station writes: the titles of the
// standard columns whose keys sort before any other column's. A log whose
// first line begins so is the station's own.
inline constexpr std::string_view log_header_start = "BTADDRESS,SN,TESTRESULT,ERRORCODE,";

// The save-log step's failure codes (item 0).
inline constexpr int log_error_missing_setting = 97;
inline constexpr int log_error_open = 70;
inline constexpr int log_error_write = 71;

// The file name of a path without its folder (split at "\" and "/") and
// without its last extension: "C:\run\run1.csv" and "logs/run1.csv" give
// "run1"; a name without "." stays whole.
[[nodiscard]] std::string file_title(const std::string& path);

// The log's name as it stands inside the logger folder: without leading
// separators ("\\run1.csv" is "run1.csv"); empty when nothing else is left.
[[nodiscard]] std::string log_name_in_folder(const std::string& logger_name);

// Why a log name (LOGGER_FNAME) would leave the log folder: a text naming it
// when, without its leading separators, it holds a path separator or is a
// "." or ".." part; empty when it stays inside. The row's write refuses such
// a name (code 71); the apply step that builds LOGGER_FNAME from the product
// name asks the same.
[[nodiscard]] std::string log_name_refusal(const std::string& logger_name);

// What the row's write answers: code 0 when the row is on disk, else the
// step's code and text.
struct log_row_status {
    int code = 0;
    std::string text;
    std::string reason;   // the system's reason of a failed open, write or sync; empty otherwise
};

// The bytes of the probe the folder check writes: a long row with the header
// a new log begins with.
inline constexpr std::size_t log_probe_bytes = 4096;

// A named probe (".benchrun-log-check-" and six letters or digits) last
// written longer ago than this was left by a check that was killed: far
// longer than any check takes, so another station's check under way keeps
// its probe.
inline constexpr std::chrono::minutes log_probe_stale_after{60};

// Why the log folder cannot take the log's files (the system's reason when it
// cannot be reached, "not a folder", why no new file can be made in it, or
// why no row's bytes can be written in it: a full disk, a file-size limit);
// empty when it can. Nothing is created but a probe of log_probe_bytes,
// synced and removed at once: a file without a name where the file system
// makes one, so a check killed halfway leaves nothing; else a file under a
// name of its own, so checks may run at once. Named probes older than
// log_probe_stale_after are removed, no other file.
[[nodiscard]] std::string log_folder_reason(const std::string& folder);
// The same as "The log folder <folder>: <reason>"; empty when it can.
[[nodiscard]] std::string log_folder_fault(const std::string& folder);

// Cuts the row that a power loss or a kill cut short off the end of every log
// of the station's in the folder (a regular file whose first bytes are
// log_header_start and whose last line is unended), by the rule the row's
// write cuts with: a log that no row is appended to any more (each APPLY
// starts a new one) ends in whole rows. A log another process holds (a
// station writing its row) stays as it is; no other file, no sub-folder and
// nothing a link leads to is touched, and a whole log is neither written
// nor opened for writing (a read-only one raises no warning). What goes is
// traced, as the row's write traces it.
void drop_cut_log_rows(const std::string& folder);

// The reason a row was not written, for the station's log alarm: the
// folder's fault, else the file and the row's own failure.
[[nodiscard]] std::string log_row_failure(const std::string& logger_path, const std::string& logger_name,
                                          const log_row_status& status);

// Appends row (and, before it, header when the file is new or empty; both
// without their line end) to logger_name in the logger_path folder: one
// write of the lines with CR LF, starting a line of its own when the file
// does not end its last one, then synced to disk. In a file whose first
// line begins with log_header_start an unended last line is a row of the
// station's cut by a kill or a power loss, whatever its length (NUL bytes
// included), and a file without a line end that holds no more than a header
// cut short goes whole: what goes is dropped first, and traced. In any other
// file the unended last line is another program's and stays. The lock of a
// file another process holds is waited for as wait says. Failures: 97 when
// the path or the name is empty, 70 when the file cannot be opened or
// created (a missing folder is not created) or its lock stays with another
// process past the bound or the stop, 71 when the name leaves the folder
// (log_name_refusal) and when the write or the sync fails (nothing of the
// row stays then). The 97 and 70 failures are traced.
[[nodiscard]] log_row_status write_result_row(const std::string& logger_path, const std::string& logger_name,
                                              const std::string& header, const std::string& row,
                                              const platform::log_lock_wait& wait = {});

}  // namespace zvbttool::benchrun
