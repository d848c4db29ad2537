/*
 * Holds the process-wide trace sink in one atomic pointer that is never null, so callers may call
 * what they get untested.
 */
#include "zvbttool/util/trace.h"

#include <atomic>

namespace zvbttool {

namespace {
std::atomic<trace_printer> current_sink{&trace_nop};
}

void trace_nop(const char*, ...) {}

trace_printer get_trace_printer() noexcept { return current_sink.load(std::memory_order_acquire); }

trace_printer set_trace_printer(trace_printer sink) noexcept
{
    return current_sink.exchange(sink != nullptr ? sink : &trace_nop, std::memory_order_acq_rel);
}

}  // namespace zvbttool
