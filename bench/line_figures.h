#pragma once
// What every benchmark on a simulated serial line prints beside its figures:
// how late the simulator's pacer put its bytes out (median and 90th
// percentile), so a loaded machine is told apart from a slow library, and the
// processor time the simulated line used as a share of one core.

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "sim/pty/lateness_meter.h"

namespace zvbench {

// "pacer late median 12 us, p90 40 us (3% of 65536 bytes late)"
inline std::string lateness_text(const zvsim::lateness_figures& f)
{
    char text[160];
    std::snprintf(text, sizeof text, "pacer late median %.0f us, p90 %.0f us (%.0f%% of %llu bytes late)",
                  f.median_us, f.p90_us, f.bytes == 0 ? 0.0 : 100.0 * f.late_bytes / f.bytes,
                  static_cast<unsigned long long>(f.bytes));
    return text;
}

inline void add_lateness(benchmark::State& state, const zvsim::lateness_figures& f)
{
    state.counters["late_median_us"] = f.median_us;
    state.counters["late_p90_us"] = f.p90_us;
}

}  // namespace zvbench
