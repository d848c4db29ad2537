/*
 * Formats each trace call into a string and appends it to one process-wide list under a mutex. The
 * queries work on a copy taken by lines(), so they search without holding the lock and tracing
 * threads can go on.
 */
#include "support/trace_capture.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "zvbttool/base/strings.h"

namespace zv_test {

namespace {

std::mutex captured_mutex;
std::vector<std::string> captured;

void capture_line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = zvbttool::vformat_string(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(captured_mutex);
    captured.push_back(std::move(text));
}

}  // namespace

trace_capture::trace_capture()
{
    // Cleared before the printer is installed, so a line traced by another thread straight after
    // is kept.
    clear();
    previous = zvbttool::set_trace_printer(&capture_line);
}

trace_capture::~trace_capture() { zvbttool::set_trace_printer(previous); }

std::vector<std::string> trace_capture::lines() const
{
    std::lock_guard<std::mutex> lock(captured_mutex);
    return captured;
}

bool trace_capture::contains(const std::string& text) const
{
    const auto all = lines();
    // Compares whole lines, so a line that merely contains the text does not count.
    return std::find(all.begin(), all.end(), text) != all.end();
}

bool trace_capture::contains_text(const std::string& fragment) const
{
    const auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

void trace_capture::clear()
{
    std::lock_guard<std::mutex> lock(captured_mutex);
    captured.clear();
}

}  // namespace zv_test
