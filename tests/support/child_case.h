#pragma once
// A test that needs a program of its own (one that gets a signal, or exits):
// the test program starts itself again on one disabled test case, with a
// folder named in its environment where the child and the parent meet.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zv_test {

// Starts this test program on the test `suite.name` (a DISABLED_ suite) with
// variable=folder added to its environment; the child's pid, or -1.
pid_t start_child_case(const std::string& test, const char* variable, const std::filesystem::path& folder);

// The same with further "NAME=value" entries, which replace the inherited
// variables of their names.
pid_t start_child_case(const std::string& test, const char* variable, const std::filesystem::path& folder,
                       const std::vector<std::string>& environment);

// The folder the parent named in variable; empty when this is no child.
std::filesystem::path child_case_folder(const char* variable);

// Waits up to limit for the child's end: its wait status, or -1 when it was
// still running (it is then killed).
int wait_child_case(pid_t pid, std::chrono::milliseconds limit);

// Ends a child a case left running (after a failure) as the case ends: a
// child that has not ended by then is killed and reaped.
struct child_reaper {
    pid_t pid;
    ~child_reaper();
};

}  // namespace zv_test
