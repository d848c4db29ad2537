// The whole-file read: a regular file read whole, bytes unchanged, also one
// whose size says less than it holds; what is not a regular file refused
// unopened and named (a folder, a named pipe, a device through a link); a
// link refused where the caller asks; a file past the limit refused; a read
// that fails gives no bytes; the descriptor kept when asked for; each
// defence against what is no regular file on its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/not_regular_files.h"
#include "support/pipe_failsafe.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/whole_file.h"

namespace test_whole_file {

namespace fs = std::filesystem;
using namespace zvbttool::platform;

TEST(WholeFile, ReadsARegularFileAndRefusesWhatItCannotReadNamingWhy)
{
    zv_test::scratch_dir dir;
    const std::string bytes("a\0b\r\nc", 6);
    const fs::path regular = dir.write("regular.bin", bytes);
    fs::create_symlink(regular, dir.file("link.bin"));
    whole_file_options refuse_links;
    refuse_links.links = link_policy::refuse;
    whole_file_options four_bytes;
    four_bytes.limit = 4;
    whole_file_options six_bytes;
    six_bytes.limit = 6;

    const struct {
        const char* name;
        fs::path path;
        whole_file_options options;
        int error;
        std::string why;     // also the bytes, when read
    } rows[] = {
        {"a regular file", regular, {}, 0, bytes},
        {"a link to it, followed", dir.file("link.bin"), {}, 0, bytes},
        {"a file at the limit", regular, six_bytes, 0, bytes},
        {"an empty file", dir.write("empty", ""), {}, 0, ""},
        {"missing", dir.file("missing"), {}, ENOENT, "No such file or directory"},
        {"a link refused", dir.file("link.bin"), refuse_links, ELOOP, "a symbolic link stands at its name"},
        {"over the limit", regular, four_bytes, EFBIG, "larger than 4 bytes"},
        {"under a file, not a folder", regular / "x", {}, ENOTDIR, "Not a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const whole_file file = read_whole_file(row.path, row.options);
        EXPECT_EQ(file.error, row.error);
        EXPECT_EQ(file.read(), row.error == 0);
        EXPECT_EQ(row.error == 0 ? file.bytes : file.why, row.why);
        if (row.error != 0) {
            EXPECT_EQ(file.bytes, "");
            EXPECT_EQ(file.refusal(row.path), row.path.string() + ": " + row.why);
        }
        EXPECT_FALSE(file.descriptor.valid()) << "kept unasked";
    }

    // What is no regular file is never opened: the pipe has no writer, so an
    // open would wait for one; the device would give bytes without end.
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        const fs::path at = dir.file("not_regular");
        made.make(at);
        const whole_file file = read_whole_file(at);
        EXPECT_EQ(file.error, made.error);
        EXPECT_EQ(file.why, made.named);
        EXPECT_EQ(file.bytes, "");
    }
}

// A file whose size says 0 while it holds bytes (as the kernel's own files
// do) is read to its end; one whose read fails gives no bytes at all.
TEST(WholeFile, ReadsToTheEndWhateverTheSizeSaysAndGivesNothingOfAFailedRead)
{
    const whole_file command_line = read_whole_file("/proc/self/cmdline");
    ASSERT_TRUE(command_line.read()) << command_line.why;
    EXPECT_NE(command_line.bytes, "");

    // The process's memory at address 0 is not mapped: its read fails.
    const whole_file memory = read_whole_file("/proc/self/mem");
    EXPECT_EQ(memory.error, EIO);
    EXPECT_EQ(memory.why, "Input/output error");
    EXPECT_EQ(memory.bytes, "");
}

// Read at a name in a folder held, the descriptor kept when asked for: it is
// the file read, open for reading.
TEST(WholeFile, ReadsAtANameInAFolderAndKeepsTheDescriptorWhenAsked)
{
    zv_test::scratch_dir dir;
    dir.write("kept.ini", "[a]\r\n");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const file_descriptor held_folder(folder);
    whole_file_options keep;
    keep.keep_descriptor = true;
    const whole_file file = read_whole_file_at(folder, "kept.ini", keep);
    ASSERT_TRUE(file.read()) << file.why;
    EXPECT_EQ(file.bytes, "[a]\r\n");
    ASSERT_TRUE(file.descriptor.valid());
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(::fstat(file.descriptor.get(), &held), 0);
    ASSERT_EQ(::stat(dir.file("kept.ini").c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    EXPECT_EQ(held.st_dev, named.st_dev);
    EXPECT_EQ(::fcntl(file.descriptor.get(), F_GETFL) & O_ACCMODE, O_RDONLY);

    EXPECT_FALSE(read_whole_file_at(folder, "missing.ini", keep).descriptor.valid());
    EXPECT_EQ(read_whole_file_at(folder, "missing.ini", keep).error, ENOENT);
}

// A pipe at the name is refused by the look before the open: it is never
// opened (an open, even one that waits for no writer, is an event on it).
TEST(WholeFile, APipeAtTheNameIsNeverOpened)
{
    zv_test::scratch_dir dir;
    const fs::path pipe = dir.file("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const file_descriptor events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(events.valid());
    ASSERT_GE(::inotify_add_watch(events.get(), pipe.c_str(), IN_OPEN), 0);
    const whole_file file = read_whole_file(pipe);
    EXPECT_EQ(file.error, EINVAL);
    EXPECT_EQ(file.why, "a named pipe, not a regular file");
    alignas(inotify_event) char buffer[4096];
    EXPECT_LT(::read(events.get(), buffer, sizeof buffer), 0) << "the pipe was opened";
}

// The name the swap below puts a pipe at.
fs::path swapped_name;

void swap_for_a_pipe()
{
    fs::remove(swapped_name);
    ASSERT_EQ(::mkfifo(swapped_name.c_str(), 0600), 0);
}

// A regular file swapped for a pipe between the look and the open: the open
// waits for no writer, and the look on the descriptor refuses the pipe, never
// read as an empty file.
TEST(WholeFile, AFileSwappedForAPipeBeforeTheOpenIsNotWaitedOnAndRefused)
{
    zv_test::scratch_dir dir;
    swapped_name = dir.write("swapped.ini", "[a]\r\n");
    struct hook_scope {
        whole_file_before_open_hook before = set_whole_file_before_open_hook(swap_for_a_pipe);
        ~hook_scope() { set_whole_file_before_open_hook(before); }
    } hook;
    const whole_file file = zv_test::without_waiting_on(swapped_name, zv_test::pipe_end::read,
                                                        [] { return read_whole_file(swapped_name); });
    EXPECT_EQ(file.error, EINVAL);
    EXPECT_EQ(file.why, "a named pipe, not a regular file");
    EXPECT_EQ(file.bytes, "");
    struct stat status {};
    ASSERT_EQ(::lstat(swapped_name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the swap was made";
}

}  // namespace test_whole_file
