#pragma once
// The trace sink: library code formats diagnostic lines printf-style and hands
// them to the sink from get_trace_printer(). Every program keeps the default
// sink, which discards them; nothing in the system reads trace lines.

namespace zvbttool {

using trace_printer = void (*)(const char* format, ...);

// The sink that does nothing.
void trace_nop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The current sink (trace_nop unless a build or a test routed lines elsewhere).
trace_printer get_trace_printer() noexcept;

// Routes trace lines to another sink (nullptr restores trace_nop); returns the previous one.
// Used by tests that check which lines an operation writes.
trace_printer set_trace_printer(trace_printer sink) noexcept;

}  // namespace zvbttool
