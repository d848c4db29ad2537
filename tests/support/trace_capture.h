#pragma once
// Routes the library's trace sink into a list of formatted lines for as long
// as the object lives, so a test can check what an operation traced.
// One capture at a time; the lines are process-wide while it is active and
// may be written from any thread.

#include <string>
#include <vector>

#include "zvbttool/util/trace.h"

namespace zv_test {

class trace_capture {
public:
    trace_capture();
    ~trace_capture();
    trace_capture(const trace_capture&) = delete;
    trace_capture& operator=(const trace_capture&) = delete;

    // The lines traced since the capture started (or was last cleared).
    std::vector<std::string> lines() const;
    // Whether a line equals text exactly.
    bool contains(const std::string& text) const;
    // Whether a line contains fragment.
    bool contains_text(const std::string& fragment) const;
    void clear();

private:
    zvbttool::trace_printer previous;
};

}  // namespace zv_test
