#pragma once
// The handler's side of one site folder of the PKX ATS exchange (SITE1,
// SITE2), which the station writes into as well, and into which a test (or
// a careless line) can put anything: a symbolic link to a file outside, a
// named pipe, a folder, a file of many megabytes, or the site folder itself
// replaced by a link. So the folder is opened by descriptor without following
// a link at its own name, and every file is taken by name relative to it:
// never through a link, opened without blocking, refused unless it is a
// regular file, read only up to site_file_limit bytes. A write replaces the
// name with a new file (platform::write_file_atomic_at) and only where
// nothing or a regular file stands: nothing is written through, or over,
// what someone else put there.
//
// A refusal is a text "<path>: <why>" naming the file (or the folder).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zvsim::handler {

// The most the handler reads of a file of a site folder (the station's files
// are a few hundred bytes).
inline constexpr std::size_t site_file_limit = 64 * 1024;

// What stands at one name of the folder, and for a read its bytes.
struct site_entry {
    enum status_type {
        regular,   // a regular file (read: bytes holds it whole)
        missing,   // nothing at the name, or no folder
        refused,   // something else at the name, too large, or the folder refused: refusal says what
    };
    status_type status = missing;
    std::string bytes;
    std::string refusal;
};

class site_folder {
public:
    // No file access happens here.
    explicit site_folder(std::filesystem::path folder) : folder_path(std::move(folder)) {}

    const std::filesystem::path& path() const noexcept { return folder_path; }

    // What stands at the name, without opening it.
    site_entry look(std::string_view name) const;
    // The file's bytes when it is a regular file of at most site_file_limit bytes.
    site_entry read(std::string_view name) const;
    // Replaces a regular file (or nothing) at the name with a new file holding
    // bytes. "" or the refusal.
    std::string replace(std::string_view name, std::string_view bytes) const;
    // An empty regular file at the name: made when nothing stands there, one
    // standing already is kept. "" or the refusal.
    std::string create(std::string_view name) const;
    // Removes the regular file at the name; "" when done or when nothing stood
    // there, else the refusal (anything else is left where it is).
    std::string remove(std::string_view name) const;

private:
    const std::filesystem::path folder_path;
};

}  // namespace zvsim::handler
