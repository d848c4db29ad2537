#pragma once
// The test views' bin counters: PASS, FAIL, TOTAL and REMAIN (the address
// count minus PASS, unsigned, so more passes than addresses wrap), each shown
// as "%05d"; REMAIN is shown only in RANGE address mode.

#include <cstdint>
#include <string>

#include "benchrun/core/bt_address.h"

namespace zvbttool::benchrun {

inline constexpr std::uint32_t colour_remain = 0x80FFFF;
inline constexpr std::uint32_t colour_hidden = 0x000000;   // black on the black background

class view_counters {
public:
    // Zeroes the counts and takes the address count and mode (at a show
    // after APPLIED changed).
    void reset(std::uint32_t address_count, std::uint32_t address_mode);
    void count(bool pass);

    std::uint32_t pass() const { return pass_; }
    std::uint32_t fail() const { return fail_; }
    std::uint32_t total() const { return total_; }
    std::uint32_t remain() const { return address_count_ - pass_; }
    bool remain_shown() const { return address_mode_ == address_mode_range; }
    std::uint32_t remain_colour() const { return remain_shown() ? colour_remain : colour_hidden; }

    std::string pass_text() const { return counter_text(pass_); }
    std::string fail_text() const { return counter_text(fail_); }
    std::string total_text() const { return counter_text(total_); }
    std::string remain_text() const { return counter_text(remain()); }

    static std::string counter_text(std::uint32_t value);

private:
    std::uint32_t pass_ = 0;
    std::uint32_t fail_ = 0;
    std::uint32_t total_ = 0;
    std::uint32_t address_count_ = 0;
    std::uint32_t address_mode_ = address_mode_no_write;
};

}  // namespace zvbttool::benchrun
