#include "sim/pty/path_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zvsim {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw link_refused("cannot link " + path + " to the pseudo-terminal: " + why);
}

// What stops a link at path whose creation failed with error: the folder it
// goes in when that is missing or no folder, else the system's text.
std::string creation_problem(const std::string& path, int error)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if ((error == ENOENT || error == ENOTDIR) && !folder.empty()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            return "the folder " + folder.string() + " does not exist";
        if (!S_ISDIR(st.st_mode))
            return folder.string() + " is not a folder";
    }
    if (error == EEXIST)
        return path + " exists and is not a symbolic link (left as it is)";
    return std::strerror(error);
}

// The target of the symbolic link at path; nothing when path is no symbolic link.
bool read_link(const std::string& path, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

void make_path_link(const std::string& path, const std::string& target)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            refuse(path, path + " exists and is not a symbolic link (left as it is)");
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            refuse(path, std::strerror(errno));
    }
    if (::symlink(target.c_str(), path.c_str()) != 0)
        refuse(path, creation_problem(path, errno));
}

bool remove_path_link(const std::string& path, const std::string& target)
{
    std::string current;
    if (!read_link(path, current) || current != target)
        return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace zvsim
