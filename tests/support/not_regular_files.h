#pragma once
// What may stand at a path a program reads whole and is no regular file: a
// folder (what a path cut to its folder names), a named pipe (no writer:
// an open of it waits for ever) and a link to /dev/zero (a device without
// end), each with the words the whole-file read names it by. A reader given
// one refuses it naming those words; it never blocks, aborts or reads on.
// unreadable_files() puts a missing file before them.

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zv_test {

struct not_regular_file {
    const char* kind;    // for SCOPED_TRACE
    const char* named;   // the whole-file read's words for it
    int error;           // and its error
    // Puts it at the path, in place of whatever stood there.
    void (*make)(const std::filesystem::path& at);
};

inline void clear_for_not_regular(const std::filesystem::path& at)
{
    std::error_code ignored;
    std::filesystem::remove_all(at, ignored);
}

inline const not_regular_file not_regular_files[] = {
    {"a folder", "a folder, not a regular file", EISDIR,
     [](const std::filesystem::path& at) {
         clear_for_not_regular(at);
         ASSERT_TRUE(std::filesystem::create_directory(at)) << at;
     }},
    {"a named pipe", "a named pipe, not a regular file", EINVAL,
     [](const std::filesystem::path& at) {
         clear_for_not_regular(at);
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
     }},
    {"a link to /dev/zero", "a device, not a regular file", EINVAL,
     [](const std::filesystem::path& at) {
         clear_for_not_regular(at);
         std::filesystem::create_symlink("/dev/zero", at);
     }},
};

// Every file a reader cannot read by its kind: nothing at the name, then
// each of not_regular_files.
inline std::vector<not_regular_file> unreadable_files()
{
    std::vector<not_regular_file> files{{"missing", "No such file or directory", ENOENT, clear_for_not_regular}};
    files.insert(files.end(), std::begin(not_regular_files), std::end(not_regular_files));
    return files;
}

}  // namespace zv_test
