#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ended_process.h"
#include "support/no_exchange.h"
#include "support/pipe_failsafe.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/whole_file.h"

namespace test_atomic_file {

namespace platform = zvbttool::platform;

// A settings writer killed at any moment of its saves: no temporary file of
// it stays beside the settings once the next save has run.
TEST(write_file_atomic, writers_killed_at_any_moment_leave_no_temporary)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("settings.ini", "[S]\r\n");
    const std::string content(4096, 'x');
    std::mt19937 random(28);
    for (int kill = 0; kill < 200; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                (void)platform::write_file_atomic(file, content);  // the child only writes until it is killed
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    }
    const std::size_t left = zv_test::scratch_dir::names(dir.path()).size() - 1;
    RecordProperty("temporaries_left_by_200_kills", static_cast<int>(left));
    std::cout << "temporaries left by 200 kills before the next save: " << left << "\n";

    EXPECT_EQ(platform::write_file_atomic(file, "[S]\r\nK=1\r\n"), 0);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{"settings.ini"});
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[S]\r\nK=1\r\n");
}

// Where the temporary has its name from the start, the next write removes
// the temporaries of its own file whose process is gone, and only those; one
// given another name is left, with that name: removed, nothing would show
// that the other name is a stale copy.
TEST(write_file_atomic, the_next_write_removes_temporaries_of_writers_that_are_gone)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("s.ini", "old");
    const std::string gone = std::to_string(zv_test::ended_process());
    const std::string live = std::to_string(::getpid());
    for (const std::string& name : std::vector<std::string>{"s.ini." + gone + ".0.tmp", "s.ini." + gone + ".12.tmp", "s.ini." + live + ".77.tmp",
                                    "other.ini." + gone + ".0.tmp", "s.ini.notes.tmp", "s.ini." + gone + ".x.tmp",
                                    "s.ini." + gone + ".3.tmp"})
        dir.write(name, "partial");
    std::filesystem::create_hard_link(dir.file("s.ini." + gone + ".3.tmp"), dir.file("copy.ini"));
    EXPECT_EQ(platform::write_file_atomic(file, "new"), 0);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()),
              (std::set<std::string>{"s.ini", "s.ini." + live + ".77.tmp", "other.ini." + gone + ".0.tmp",
                                     "s.ini.notes.tmp", "s.ini." + gone + ".x.tmp", "s.ini." + gone + ".3.tmp",
                                     "copy.ini"}));
    EXPECT_TRUE(std::filesystem::equivalent(dir.file("s.ini." + gone + ".3.tmp"), dir.file("copy.ini")));
    EXPECT_EQ(zv_test::scratch_dir::read(file), "new");
}

// A new file gets the permissions a newly created file gets.
TEST(write_file_atomic, a_new_file_has_the_permissions_of_the_process_mask)
{
    zv_test::scratch_dir dir;
    const mode_t mask = ::umask(027);
    const int result = platform::write_file_atomic(dir.file("new.ini"), "x");
    ::umask(mask);
    ASSERT_EQ(result, 0);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("new.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{"new.ini"});
}

// Refusing links: a symbolic link at the name is refused and the file it
// points to (or the missing file a dangling link names) is left alone;
// anything else at the name is replaced by the rename, never written through:
// the other name of a hard link keeps its content, a pipe does not block.
TEST(write_file_atomic, refusing_links_replaces_only_the_name)
{
    zv_test::scratch_dir dir;
    const std::string outside_content = "someone else's 23 bytes";
    const auto outside = dir.write("outside.txt", outside_content);

    std::filesystem::create_symlink(outside, dir.file("link.ini"));
    EXPECT_EQ(platform::write_file_atomic(dir.file("link.ini"), "new", platform::link_policy::refuse), ELOOP);
    std::filesystem::create_symlink(dir.file("missing.txt"), dir.file("dangling.ini"));
    EXPECT_EQ(platform::write_file_atomic(dir.file("dangling.ini"), "new", platform::link_policy::refuse), ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));

    std::filesystem::create_hard_link(outside, dir.file("hard.ini"));
    EXPECT_EQ(platform::write_file_atomic(dir.file("hard.ini"), "new", platform::link_policy::refuse), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("hard.ini")), "new");

    ASSERT_EQ(::mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(platform::write_file_atomic(dir.file("pipe.ini"), "new", platform::link_policy::refuse), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("pipe.ini")));

    EXPECT_EQ(zv_test::scratch_dir::read(outside), outside_content);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()),
              (std::set<std::string>{"outside.txt", "link.ini", "dangling.ini", "hard.ini", "pipe.ini"}));
}

// Refusing links, the new file never takes the mode of what stood at the
// name (a hard link to another file may carry setuid bits): it is created
// with 0644 less the process mask. Writing relative to an open folder does
// the same, and a link put at the folder's name after it was opened is not
// followed.
TEST(write_file_atomic, refusing_links_creates_the_file_with_a_fixed_mode)
{
    zv_test::scratch_dir dir;
    const auto outside = dir.write("outside.bin", "set-id program");
    ASSERT_EQ(::chmod(outside.c_str(), 06777), 0);
    std::filesystem::create_hard_link(outside, dir.file("hard.ini"));
    const mode_t mask = ::umask(002);
    const int result = platform::write_file_atomic(dir.file("hard.ini"), "new", platform::link_policy::refuse);
    ::umask(mask);
    ASSERT_EQ(result, 0);
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("hard.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 06777u);
    EXPECT_EQ(zv_test::scratch_dir::read(outside), "set-id program");

    std::filesystem::create_directory(dir.file("site"));
    const int folder = ::open(dir.file("site").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::filesystem::rename(dir.file("site"), dir.file("moved"));
    std::filesystem::create_directory(dir.file("elsewhere"));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("site"));
    EXPECT_EQ(platform::write_file_atomic_at(folder, "s.ini", "x"), 0);
    std::filesystem::create_symlink(outside, dir.file("moved/link.ini"));
    EXPECT_EQ(platform::write_file_atomic_at(folder, "link.ini", "x"), ELOOP);
    ::close(folder);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.file("moved")), (std::set<std::string>{"s.ini", "link.ini"}));
    EXPECT_TRUE(zv_test::scratch_dir::names(dir.file("elsewhere")).empty());
    EXPECT_EQ(zv_test::scratch_dir::read(outside), "set-id program");
}

// What is no regular file is written in place, and the write waits for
// nothing: a named pipe no program reads refuses it at once (ENXIO), named
// as the reads name it, and stays as it was; a pipe that is read takes
// every byte, more than its buffer holds at once; a device is written.
TEST(write_file_atomic, a_pipe_without_a_reader_refuses_at_once_a_pipe_read_or_a_device_is_written)
{
    zv_test::scratch_dir dir;
    const auto pipe = dir.file("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int refused = zv_test::without_waiting_on(pipe, zv_test::pipe_end::write,
                                                    [&] { return platform::write_file_atomic(pipe, "[S]\r\n"); });
    EXPECT_EQ(refused, ENXIO);
    EXPECT_EQ(platform::write_failure_text(pipe, refused),
              "No such device or address (a named pipe, not a regular file)");
    struct stat status {};
    ASSERT_EQ(::lstat(pipe.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{"pipe.ini"});

    EXPECT_EQ(platform::write_file_atomic("/dev/null", "[S]\r\n"), 0);

    // A reader there before the write, reading until the writer closes.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received;
    std::thread reading([&] {
        char buffer[4096];
        for (;;) {
            pollfd ready{reader, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    std::string bytes(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    EXPECT_EQ(platform::write_file_atomic(pipe, bytes), 0);
    // A writer opened and closed here ends the reader even where the write
    // never opened the pipe.
    const int ender = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ender >= 0)
        ::close(ender);
    reading.join();
    ::close(reader);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

// The replace of a file read: what stands at the name when it puts its
// file in place decides. Only the file read, unchanged and with one name,
// is replaced; anything else stays as it stood, and no temporary is left.
// Where the file system takes no exchange, a look just before the rename
// decides alike, and the same new file is renamed in and held.
TEST(replace_file_read_in, replaces_only_the_file_read_unchanged_with_one_name)
{
    namespace fs = std::filesystem;
    const struct {
        const char* state;
        bool read_a_file;                               // a file stood at the name when it was read
        std::function<void(const fs::path&)> meanwhile; // done after the read, before the replace
        platform::replace_outcome outcome;
        const char* at_the_name;                        // the file's bytes after; nullptr: no file to read
    } cases[] = {
        {"the file read, unchanged", true, [](const fs::path&) {}, platform::replace_outcome::replaced, "new"},
        {"an editor's file by rename", true,
         [](const fs::path& file) {
             std::ofstream(file.string() + ".sed", std::ios::binary) << "edited";
             fs::rename(file.string() + ".sed", file);
         },
         platform::replace_outcome::changed, "edited"},
        {"the file read rewritten in place", true,
         [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "longer than it was"; },
         platform::replace_outcome::changed, "longer than it was"},
        {"the file read with a second name", true,
         [](const fs::path& file) { fs::create_hard_link(file, file.string() + ".other"); },
         platform::replace_outcome::second_name, "old"},
        {"a folder", true,
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         platform::replace_outcome::not_regular, nullptr},
        {"nothing", true, [](const fs::path& file) { fs::remove(file); }, platform::replace_outcome::missing,
         nullptr},
        {"none read, nothing there", false, [](const fs::path& file) { fs::remove(file); },
         platform::replace_outcome::replaced, "new"},
        {"none read, a file there since", false, [](const fs::path&) {}, platform::replace_outcome::changed, "old"},
    };
    for (const bool exchange : {true, false}) {
        if (exchange && zv_test::without_exchange_run())
            continue;   // this run has no exchange: the pass without it below
        SCOPED_TRACE(exchange ? "with the exchange" : "without the exchange");
        std::optional<zv_test::no_exchange_scope> no_exchange;
        if (!exchange)
            no_exchange.emplace();
        // What a replace gives where it put its file in place.
        const platform::replace_outcome put =
            exchange ? platform::replace_outcome::replaced : platform::replace_outcome::renamed;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.state);
            zv_test::scratch_dir dir;
            const fs::path file = dir.write("settings.ini", "old");
            platform::file_read_stamp read;
            if (c.read_a_file) {
                const platform::file_descriptor kept(::open(file.c_str(), O_PATH | O_CLOEXEC));
                read = platform::read_stamp_of(kept.get());
                ASSERT_TRUE(read.read);
            }
            c.meanwhile(file);
            const platform::file_descriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const platform::replace_result result =
                platform::replace_file_read_in(folder.get(), "settings.ini", "new", read);
            const bool put_in_place = c.outcome == platform::replace_outcome::replaced;
            EXPECT_EQ(result.outcome, put_in_place ? put : c.outcome);
            EXPECT_EQ(result.error, 0);
            EXPECT_EQ(result.held.valid(), put_in_place);
            if (c.at_the_name != nullptr) {
                EXPECT_EQ(zv_test::scratch_dir::read(file), c.at_the_name);
            }
            if (put_in_place) {
                struct stat held {};
                struct stat named {};
                ASSERT_EQ(::fstat(result.held.get(), &held), 0);
                ASSERT_EQ(::stat(file.c_str(), &named), 0);
                EXPECT_EQ(held.st_ino, named.st_ino) << "the file held is the one at the name";
            }
            for (const auto& entry : fs::directory_iterator(dir.path()))
                EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary left: " << entry.path();
        }
    }
}

}  // namespace
