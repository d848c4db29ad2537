#pragma once
// Waiting in tests for something another thread does: polls a condition every
// millisecond up to a limit, so a test takes only as long as the event does.
// The limit is generous so a heavily loaded machine does not fail a test.

#include <chrono>
#include <thread>

namespace zv_test {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zv_test
