#pragma once
// Timing of a step repeated a fixed number of times: the median and the
// fastest run in milliseconds, for the benchmarks that print both.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zv_bench {

struct figures {
    double median_ms = 0;
    double fastest_ms = 0;
};

// Runs the step `runs` times; false as soon as one run fails.
inline bool measure(int runs, const std::function<bool()>& step, figures& out)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!step())
            return false;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (times.empty())
        return false;
    std::sort(times.begin(), times.end());
    out.median_ms = times[times.size() / 2];
    out.fastest_ms = times.front();
    return true;
}

}  // namespace zv_bench
