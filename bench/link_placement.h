#pragma once
// Where a benchmark's simulated link runs. On a virtual machine a thread woken
// on another, idle processor starts tens of microseconds late (the halted
// processor is woken by the host first), and a request-and-reply exchange
// hands over between threads four or five times (host, pseudo-terminal,
// simulator and back), which the figures would count against the library.
// So a link can run on one processor: the host's threads and the simulated
// device's line thread inherit the processors of the thread that creates
// them, and links are spread round robin over the processors the process may
// use (under `taskset -c 0,1` four of eight links share each). The free
// variant of a benchmark leaves the threads to the scheduler.

#include <cstddef>

#include <sched.h>

#include <benchmark/benchmark.h>

namespace zvbench {

class link_placement {
public:
    // Keeps the calling thread (and every thread it starts) on the link-th
    // processor it may use, counted round robin; does nothing unless pin.
    link_placement(std::size_t link, bool pin)
    {
        if (!pin || ::sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        const int count = CPU_COUNT(&before);
        if (count == 0)
            return;
        int wanted = static_cast<int>(link % static_cast<std::size_t>(count));
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &before) || wanted-- > 0)
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            placed = ::sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
    }
    // The calling thread may use its processors of before again.
    ~link_placement()
    {
        if (placed)
            ::sched_setaffinity(0, sizeof before, &before);
    }
    link_placement(const link_placement&) = delete;
    link_placement& operator=(const link_placement&) = delete;

private:
    cpu_set_t before{};
    bool placed = false;
};

// The benchmark argument of the two placements, and how the figures name them.
inline constexpr long one_core_per_link = 1;
inline constexpr long threads_free = 0;

inline const char* placement_text(long placement)
{
    return placement == one_core_per_link ? "link on one core" : "threads free";
}

// Registers a benchmark's run with each placement (Apply(each_placement)).
inline void each_placement(benchmark::internal::Benchmark* b)
{
    b->ArgName("one_core_per_link")->Arg(one_core_per_link)->Arg(threads_free);
}

}  // namespace zvbench
