#include "support/trace_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zv_test {

namespace {

std::mutex captured_mutex;
std::vector<std::string> captured;

void capture_line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(captured_mutex);
    captured.emplace_back(text);
}

}  // namespace

trace_capture::trace_capture()
{
    {
        std::lock_guard<std::mutex> lock(captured_mutex);
        captured.clear();
    }
    previous = zvbttool::set_trace_printer(&capture_line);
}

trace_capture::~trace_capture() { zvbttool::set_trace_printer(previous); }

const std::vector<std::string>& trace_capture::lines() const { return captured; }

}  // namespace zv_test
