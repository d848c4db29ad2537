// The lock of a program's whole life: a second holder is refused while the
// first lives, in this process or another, and the lock is free again once
// the holder is gone, also when it was killed.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch_dir.h"
#include "zvbttool/platform/instance_lock.h"

namespace test_instance_lock {

namespace platform = zvbttool::platform;

TEST(instance_lock, a_second_holder_is_refused_until_the_first_is_gone)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("held.lock", "");
    auto first = std::make_unique<platform::instance_lock>();
    ASSERT_EQ(first->take(file), 0);
    EXPECT_TRUE(first->held());
    platform::instance_lock second;
    EXPECT_EQ(second.take(file), EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    // Moved, it is still held.
    platform::instance_lock moved = std::move(*first);
    first.reset();
    EXPECT_EQ(second.take(file), EWOULDBLOCK);
    moved = platform::instance_lock();
    EXPECT_EQ(second.take(file), 0);
    EXPECT_TRUE(second.held());
}

TEST(instance_lock, a_holder_killed_with_sigkill_frees_it)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("held.lock", "");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::instance_lock held;
        const char taken = held.take(file) == 0 ? '1' : '0';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, '1');
    platform::instance_lock other;
    EXPECT_EQ(other.take(file), EWOULDBLOCK);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(other.take(file), 0);
}

// A read-only descriptor is all the lock needs: a file this user may only
// read and a folder lock as a file does; nothing is made where nothing stands.
TEST(instance_lock, a_folder_or_a_file_it_may_only_read_locks_and_nothing_is_made)
{
    zv_test::scratch_dir dir;
    const auto read_only = dir.write("read_only.lock", "");
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);
    for (const auto& path : {read_only, dir.path()}) {
        SCOPED_TRACE(path);
        platform::instance_lock first;
        ASSERT_EQ(first.take(path), 0);
        platform::instance_lock second;
        EXPECT_EQ(second.take(path), EWOULDBLOCK);
    }

    platform::instance_lock lock;
    EXPECT_EQ(lock.take(dir.file("missing.lock")), ENOENT);
    EXPECT_FALSE(lock.held());
    const auto plain = dir.write("plain", "");
    EXPECT_EQ(lock.take(plain / "held.lock"), ENOTDIR);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), (std::set<std::string>{"plain", "read_only.lock"}));
}

// What a lock holds is told by what it is, not by the path it was taken
// by: a folder moved aside, and another made at its name, tell apart.
TEST(instance_lock, tells_what_it_holds_after_its_path_now_names_another)
{
    zv_test::scratch_dir dir;
    const auto folder = dir.file("held");
    std::filesystem::create_directory(folder);
    platform::instance_lock lock;
    platform::file_identity held;
    EXPECT_EQ(lock.held_identity(held), EBADF);
    ASSERT_EQ(lock.take(folder), 0);
    std::filesystem::rename(folder, dir.file("moved"));
    std::filesystem::create_directory(folder);
    ASSERT_EQ(lock.held_identity(held), 0);
    struct stat moved {};
    struct stat made {};
    ASSERT_EQ(::stat(dir.file("moved").c_str(), &moved), 0);
    ASSERT_EQ(::stat(folder.c_str(), &made), 0);
    EXPECT_EQ(held, (platform::file_identity{moved.st_dev, moved.st_ino}));
    EXPECT_NE(held, (platform::file_identity{made.st_dev, made.st_ino}));
}

}  // namespace test_instance_lock
