#include "benchrun/views/view_counters.h"

#include <cstdio>

namespace zvbttool::benchrun {

void view_counters::reset(std::uint32_t address_count, std::uint32_t address_mode)
{
    pass_ = 0;
    fail_ = 0;
    total_ = 0;
    address_count_ = address_count;
    address_mode_ = address_mode;
}

void view_counters::count(bool pass)
{
    if (pass) {
        ++pass_;
    } else {
        ++fail_;
    }
    ++total_;
}

std::string view_counters::counter_text(std::uint32_t value)
{
    // "%05d" of the count as the views print it (an int).
    char text[16];
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(value));
    return text;
}

}  // namespace zvbttool::benchrun
