/*
 * Runs part of a test in a forked child that first gives up root, if it has it. The child sends
 * its text through a pipe and its outcome as an exit code; the parent reads to end of file, then
 * waits and turns the status into a plain_user_run.
 */
#include "support/plain_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <sstream>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv_test {

namespace {

// The child's exit codes besides 0 (the part ended with no failure).
constexpr int part_failed = 1;
constexpr int said_not_sent = 2;
constexpr int no_plain_user = 77;

constexpr unsigned child_limit_seconds = 120;

// The child's side: becomes the plain user, runs the part, sends what it said.
[[noreturn]] void run_part(const std::function<void(std::ostream& said)>& part, int channel)
{
    ::alarm(child_limit_seconds);
    if (plain_user_is_nobody() && !become_user(nobody_user))
        ::_exit(no_plain_user);
    std::ostringstream said;
    try {
        part(said);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the part run as the plain user threw: " << e.what();
    } catch (...) {
        ADD_FAILURE() << "the part run as the plain user threw";
    }
    // The fork copies the test's state, so a failure recorded before it counts here too.
    const bool failed = ::testing::Test::HasFailure();
    const std::string text = said.str();
    const bool sent = ::write(channel, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit skips stdio's own flush, so buffered output would be lost without this.
    std::fflush(nullptr);   // the failures the child printed
    ::_exit(!sent ? said_not_sent : failed ? part_failed : 0);
}

}  // namespace

bool plain_user_is_nobody() { return ::geteuid() == 0; }

void hand_to_plain_user(const std::filesystem::path& path)
{
    if (!plain_user_is_nobody())
        return;
    ASSERT_EQ(::lchown(path.c_str(), nobody_user, nobody_user), 0) << path;
    // symlink_status looks at the link itself, so a link to a folder is not walked.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody_user, nobody_user), 0) << entry.path();
}

bool become_user(uid_t user)
{
    // The user goes last: once setuid drops root, the groups could no longer be changed.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
}

plain_user_run run_as_plain_user(const std::function<void(std::ostream& said)>& part)
{
    int channel[2] = {};
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::fflush(nullptr);   // what this process printed is not printed again by the child
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        run_part(part, channel[1]);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        ADD_FAILURE() << "fork";
        return {};
    }
    plain_user_run run;
    char chunk[512];
    // Reading ends only when every write end is closed, hence the parent's own close above;
    // reading before waitpid keeps a child with much to say from blocking on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        run.said.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid";
        return {};
    }
    // A child ended by a signal, such as the alarm, leaves became true and ended false.
    run.became = !(WIFEXITED(status) && WEXITSTATUS(status) == no_plain_user);
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace zv_test
