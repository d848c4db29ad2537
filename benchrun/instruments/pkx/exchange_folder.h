#pragma once
// The files of a folder that another party writes into: the PKX ATS
// handler's exchange folder of one site. That side can put anything at a
// name where the station expects a small INI file (a symbolic link to a file
// outside or to /dev/zero, a named pipe, a file of many megabytes) and can
// replace the folder itself by a link. So every operation opens the folder
// by descriptor without following a link at its own name, and takes each
// file by name relative to that descriptor: never through a link, opened
// without blocking, refused unless it is a regular file, read only up to
// exchange_file_limit bytes. A write replaces the name atomically with a new
// file of a fixed mode (platform::write_file_atomic_at); nothing is ever
// written through what stood there.
//
// A refusal is a text "<path>: <why>" naming the file (or the folder) and
// the reason, for the trace and for the message the DUT fails with.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zvbttool::benchrun {

// The most a file of the exchange folder may hold (the handler's files are
// a few hundred bytes).
inline constexpr std::size_t exchange_file_limit = 64 * 1024;

// What stands at one name of the folder, and for a read its bytes.
struct exchange_file {
    enum status_type {
        regular,          // a regular file (read: bytes holds it whole)
        missing,          // nothing at the name, or no folder
        refused,          // something else at the name, or too large: refusal says what
        folder_refused,   // the folder itself cannot be used: refusal says why
    };
    status_type status = missing;
    std::string bytes;
    std::string refusal;
};

class exchange_folder {
public:
    // No file access happens here.
    explicit exchange_folder(std::filesystem::path folder) : folder_path(std::move(folder)) {}

    const std::filesystem::path& path() const noexcept { return folder_path; }

    // What stands at the name, without opening it.
    exchange_file look(std::string_view name) const;
    // The file's bytes when it is a regular file of at most exchange_file_limit bytes.
    exchange_file read(std::string_view name) const;
    // Removes the name (a link, not what it points to); "" when done or when
    // nothing stood there, else the refusal.
    std::string remove(std::string_view name) const;
    // Makes the name a new empty file: whatever stood there (other than a
    // symbolic link, which is refused) loses the name first. "" or the refusal.
    std::string create_empty(std::string_view name) const;
    // Replaces the name with a new file holding bytes (at most
    // exchange_file_limit). "" or the refusal.
    std::string replace(std::string_view name, std::string_view bytes) const;

private:
    const std::filesystem::path folder_path;
};

}  // namespace zvbttool::benchrun
