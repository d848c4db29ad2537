/*
 * Runs one disabled test of this same program as a child process and sees to its end. The parent
 * passes a folder in an environment variable, and the child reads that variable back to find it.
 * The parent then waits for the pid with a time limit, and child_reaper cleans up if a test leaves
 * before that wait.
 */
#include "support/child_case.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/eventually.h"

extern char** environ;

namespace zv_test {

pid_t start_child_case(const std::string& test, const char* variable, const std::filesystem::path& folder)
{
    return start_child_case(test, variable, folder, {});
}

pid_t start_child_case(const std::string& test, const char* variable, const std::filesystem::path& folder,
                       const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=" + test};
    // These pointers refer into arguments, which must not change until the spawn.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = extra;
    environment.push_back(std::string(variable) + "=" + folder.string());
    const auto replaced = [&](const char* entry) {
        const std::string_view e(entry);
        for (const std::string& own : extra) {
            const std::size_t equals = own.find('=');
            // The '=' is part of the comparison, so an entry for A= does not remove an inherited
            // AB=.
            if (e.substr(0, equals + 1) == std::string_view(own).substr(0, equals + 1))
                return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e))
            environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

std::filesystem::path child_case_folder(const char* variable)
{
    const char* folder = std::getenv(variable);
    return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::path();
}

int wait_child_case(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    // With WNOHANG waitpid() returns 0 while the child runs, so this polls until limit.
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

child_reaper::~child_reaper()
{
    // A child already reaped gives -1 here, not 0, so its pid is not signalled again.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace zv_test
