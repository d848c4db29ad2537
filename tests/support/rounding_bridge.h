#pragma once
// A USB serial bridge that makes a rate by dividing its clock by a whole
// number: the rate it runs at is the clock over the divisor nearest to the
// one asked, not the rate asked (3 MHz: 115200 runs at 115384, 921600 at
// 1000000). Installed as the rate serial ports read back, for the life of
// the object: a pseudo-terminal keeps any number, a bridge does not.

#include <cstdint>

#include "zvbttool/platform/serial_rate.h"

namespace zv_test {

class rounding_bridge {
public:
    static constexpr std::uint32_t clock_hz = 3000000;

    // The rate the bridge runs at for the rate asked.
    static std::uint32_t rate_for(std::uint32_t asked)
    {
        if (asked == 0)
            return 0;
        const std::uint32_t divisor = (clock_hz + asked / 2) / asked;
        return divisor == 0 ? clock_hz : clock_hz / divisor;
    }

    rounding_bridge() : previous_(zvbttool::platform::set_serial_rate_reader(&read_back)) {}
    ~rounding_bridge() { zvbttool::platform::set_serial_rate_reader(previous_); }
    rounding_bridge(const rounding_bridge&) = delete;
    rounding_bridge& operator=(const rounding_bridge&) = delete;

private:
    // What the device was set to (the pseudo-terminal keeps it), as the bridge makes it.
    static std::uint32_t read_back(int fd) { return rate_for(zvbttool::platform::serial_rate(fd)); }

    zvbttool::platform::serial_rate_reader previous_;
};

}  // namespace zv_test
