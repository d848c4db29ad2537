/*
 * Carries out one file operation per call in a site folder: each opens the folder afresh without
 * following a link at its name, then works relative to that descriptor, so a folder renamed
 * meanwhile does not divert it. look and read answer with a site_entry; replace, create and remove
 * answer with an empty text or the refusal. Before a change, write_refusal checks what stands at
 * the name.
 */
#include "sim/handler/site_folder.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/whole_file.h"

namespace zvsim::handler {

namespace {

using zvbttool::platform::file_descriptor;
using zvbttool::platform::not_regular_file_text;

const std::string symbolic_link_text = not_regular_file_text(S_IFLNK);

std::string too_large_text() { return zvbttool::format_string("larger than %zu bytes", site_file_limit); }

// ELOOP is what an open with O_NOFOLLOW gives for a link; its system text speaks of too many
// links, so the plain link wording is used instead.
std::string errno_text(int error)
{
    return error == ELOOP ? symbolic_link_text : zvbttool::platform::system_error_text(error);
}

site_entry refused_file(const std::filesystem::path& file, const std::string& why)
{
    site_entry out;
    out.status = site_entry::refused;
    out.refusal = file.string() + ": " + why;
    return out;
}

// The folder opened by descriptor, never through a link at its own name;
// without a descriptor, what stands there instead (missing or refused).
struct opened_folder {
    int fd = -1;
    site_entry failure;
};

opened_folder open_site_folder(const std::filesystem::path& folder)
{
    opened_folder opened;
    opened.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened.fd >= 0)
        return opened;
    // Kept before lstat, which may overwrite errno.
    const int error = errno;
    if (error == ENOENT) {
        // The status stays at its default, so look() and read() report the folder as missing, not
        // refused; the text is still filled because replace and create return it, and an empty one
        // would mean success.
        opened.failure.refusal = folder.string() + ": " + zvbttool::platform::system_error_text(error);
        return opened;
    }
    struct stat status {};
    // O_DIRECTORY with O_NOFOLLOW can fail with ENOTDIR for a link as for a plain file, so lstat
    // tells which of the two stands there.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        opened.failure = refused_file(folder, symbolic_link_text);
    else if (error == ENOTDIR)
        opened.failure = refused_file(folder, "not a folder");
    else
        opened.failure = refused_file(folder, errno_text(error));
    return opened;
}

// What stands at name in the open folder.
site_entry look_at(int folder, const std::filesystem::path& file, const std::string& name)
{
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, so one, dangling or not, fails the S_ISREG test
    // below.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return refused_file(file, errno_text(errno));
    }
    if (!S_ISREG(status.st_mode))
        return refused_file(file, not_regular_file_text(status.st_mode));
    // A file of exactly site_file_limit bytes still passes; one byte more is refused.
    if (static_cast<std::uintmax_t>(status.st_size) > site_file_limit)
        return refused_file(file, too_large_text());
    site_entry out;
    out.status = site_entry::regular;
    return out;
}

// Where a write or a removal may go: nothing or a regular file (of any size)
// at the name ("" then), never anything else someone put there.
std::string write_refusal(int folder, const std::filesystem::path& file, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string() : file.string() + ": " + errno_text(errno);
    return S_ISREG(status.st_mode) ? std::string() : file.string() + ": " + not_regular_file_text(status.st_mode);
}

}  // namespace

site_entry site_folder::look(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const file_descriptor held(folder.fd);
    return look_at(folder.fd, folder_path / name, std::string(name));
}

site_entry site_folder::read(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure;
    const file_descriptor held_folder(folder.fd);
    zvbttool::platform::whole_file_options options;
    options.links = zvbttool::platform::link_policy::refuse;
    options.limit = site_file_limit;
    zvbttool::platform::whole_file file = zvbttool::platform::read_whole_file_at(folder.fd, std::string(name), options);
    // A file gone since an earlier look is missing, not refused: the station deletes files here as
    // part of the exchange.
    if (file.error == ENOENT)
        return {};
    if (!file.read())
        return refused_file(folder_path / name, file.why);
    site_entry out;
    out.status = site_entry::regular;
    out.bytes = std::move(file.bytes);
    return out;
}

std::string site_folder::replace(std::string_view name, std::string_view bytes) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const file_descriptor held(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    // The rename below would also take the place of a link or a pipe; this look leaves such a
    // thing where it is and names it instead.
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    // A new file renamed over the name: nothing that stands there is written through.
    if (const int error = zvbttool::platform::write_file_atomic_at(folder.fd, file_name, bytes); error != 0)
        return file.string() + ": " + errno_text(error);
    return {};
}

// Makes the file by opening it and writing nothing. With neither O_EXCL nor O_TRUNC, a regular
// file already there is a success and keeps its bytes.
std::string site_folder::create(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    if (folder.fd < 0)
        return folder.failure.refusal;
    const file_descriptor held_folder(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    // No link followed, no wait on a pipe put there since the look.
    const int fd = ::openat(folder.fd, file_name.c_str(),
                            O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            zvbttool::platform::shared_file_mode);
    if (fd < 0)
        return file.string() + ": " + errno_text(errno);
    const file_descriptor held(fd);
    struct stat status {};
    // Asks the opened file itself, not the name: a pipe that has a reader opens for writing
    // without an error and is caught only here.
    if (::fstat(fd, &status) != 0)
        return file.string() + ": " + errno_text(errno);
    if (!S_ISREG(status.st_mode))
        return file.string() + ": " + not_regular_file_text(status.st_mode);
    return {};
}

std::string site_folder::remove(std::string_view name) const
{
    const opened_folder folder = open_site_folder(folder_path);
    // A missing folder holds nothing to remove, so that counts as done; a refused folder does not.
    if (folder.fd < 0)
        return folder.failure.status == site_entry::missing ? std::string() : folder.failure.refusal;
    const file_descriptor held(folder.fd);
    const std::filesystem::path file = folder_path / name;
    const std::string file_name(name);
    if (std::string refusal = write_refusal(folder.fd, file, file_name); !refusal.empty())
        return refusal;
    // ENOENT means the file went between the look and the unlink, which leaves just what was asked
    // for.
    if (::unlinkat(folder.fd, file_name.c_str(), 0) != 0 && errno != ENOENT)
        return file.string() + ": " + errno_text(errno);
    return {};
}

}  // namespace zvsim::handler
