#pragma once
// The wake-ups of a thread's serial links: the serial layer's own counters
// of the thread (zvbttool/platform/serial_port.h) and the thread's voluntary
// context switches (each time it went to sleep, in a poll or elsewhere),
// taken around a run and printed per DUT and per command written.

#include <cstdint>
#include <string>

#include <sys/resource.h>
#include <sys/time.h>

#include "zvbttool/base/strings.h"
#include "zvbttool/platform/serial_port.h"

namespace zvbench {

struct wakeups {
    zvbttool::platform::serial_thread_counts serial;
    std::uint64_t sleeps = 0;   // voluntary context switches of the thread

    // The calling thread's counts now.
    static wakeups of_this_thread()
    {
        wakeups now;
        now.serial = zvbttool::platform::serial_counts_of_this_thread();
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        now.sleeps = static_cast<std::uint64_t>(usage.ru_nvcsw);
        return now;
    }

    wakeups& operator+=(const wakeups& b)
    {
        serial.read_calls += b.serial.read_calls;
        serial.reads += b.serial.reads;
        serial.empty_reads += b.serial.empty_reads;
        serial.polls += b.serial.polls;
        serial.write_calls += b.serial.write_calls;
        serial.writes += b.serial.writes;
        serial.line_waits += b.serial.line_waits;
        sleeps += b.sleeps;
        return *this;
    }
};

inline wakeups operator-(const wakeups& a, const wakeups& b)
{
    wakeups d;
    d.serial.read_calls = a.serial.read_calls - b.serial.read_calls;
    d.serial.reads = a.serial.reads - b.serial.reads;
    d.serial.empty_reads = a.serial.empty_reads - b.serial.empty_reads;
    d.serial.polls = a.serial.polls - b.serial.polls;
    d.serial.write_calls = a.serial.write_calls - b.serial.write_calls;
    d.serial.writes = a.serial.writes - b.serial.writes;
    d.serial.line_waits = a.serial.line_waits - b.serial.line_waits;
    d.sleeps = a.sleeps - b.sleeps;
    return d;
}

// "per DUT: ..." of a total over `duts` runs, with the averages per command
// written (a write call is one command, whose reply the reads wait for) and
// per read call (one read of a known length: an event's head or its rest).
inline std::string wakeups_text(const wakeups& total, double duts)
{
    const auto& s = total.serial;
    const double commands = static_cast<double>(s.write_calls) / duts;
    const double per_command = commands > 0 ? 1.0 / commands : 0.0;
    const double read_calls = static_cast<double>(s.read_calls) / duts;
    const double per_read_call = read_calls > 0 ? 1.0 / read_calls : 0.0;
    const double polls = static_cast<double>(s.polls) / duts;
    const double reads = static_cast<double>(s.reads) / duts;
    return zvbttool::format_string(
        "serial wake-ups of the site thread per DUT: %.0f writes (%.0f write calls), %.0f read calls, %.0f polls, "
        "%.0f reads (%.0f found nothing), %.0f of the polls line-time waits, %.0f sleeps of the thread; per command %.2f polls and "
        "%.2f reads (goal at most 1 and 2: %s); per read call %.2f polls and %.2f reads",
        static_cast<double>(s.writes) / duts, commands, read_calls, polls, reads,
        static_cast<double>(s.empty_reads) / duts, static_cast<double>(s.line_waits) / duts,
        static_cast<double>(total.sleeps) / duts, polls * per_command, reads * per_command,
        polls * per_command <= 1.0 && reads * per_command <= 2.0 ? "met" : "NOT met", polls * per_read_call,
        reads * per_read_call);
}

}  // namespace zvbench
