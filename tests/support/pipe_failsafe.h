#pragma once
// A call that must never wait on a named pipe, run so that a test of it
// cannot hang the suite when it does wait: the call runs on a thread of its
// own, the test waits for it to return, and if it has not returned after a
// failsafe far beyond any busy machine's delay, the pipe's other end is
// opened to let it go on and the test fails.

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zv_test {

inline constexpr std::chrono::seconds pipe_failsafe{30};

// The end of the pipe the call opens: what releases it is the other one.
enum class pipe_end {
    write,   // a writer waits for a reader: one is opened and reads to the end
    read,    // a reader waits for a writer: one is opened and closed
};

// Opens the other end without waiting itself (the call waiting in its open
// counts as the peer); a reader reads blocking until the writer closes.
inline void release_pipe(const std::filesystem::path& pipe, pipe_end waiting)
{
    if (waiting == pipe_end::read) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        return;
    }
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
        return;
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
    ::close(reader);
}

// Runs call() and gives what it returned; a call still waiting after
// pipe_failsafe fails the test, and is released at the pipe's other end.
template <class Call>
auto without_waiting_on(const std::filesystem::path& pipe, pipe_end waiting, Call call) -> decltype(call())
{
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto returned = task.get_future();
    std::thread runner(std::move(task));
    if (returned.wait_for(pipe_failsafe) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on the named pipe " << pipe << " after " << pipe_failsafe.count() << " s";
        release_pipe(pipe, waiting);
    }
    runner.join();
    return returned.get();
}

}  // namespace zv_test
