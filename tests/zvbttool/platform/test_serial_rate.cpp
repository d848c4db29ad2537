// The rate a serial port is opened at is read back from the device: a driver
// that rounds it off by more than 2% refuses the open, on the standard-rate
// path and on the arbitrary-rate path alike.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "sim/pty/pty_pair.h"
#include "support/rounding_bridge.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/serial_rate.h"

namespace test_serial_rate {

using zvbttool::platform::serial_open_step;
using zvbttool::platform::serial_port;

TEST(serial_rate, within_two_percent_of_the_rate_asked)
{
    using zvbttool::platform::serial_rate_close_enough;
    EXPECT_TRUE(serial_rate_close_enough(100000, 100000));
    EXPECT_TRUE(serial_rate_close_enough(100000, 102000));
    EXPECT_TRUE(serial_rate_close_enough(100000, 98000));
    EXPECT_FALSE(serial_rate_close_enough(100000, 102001));
    EXPECT_FALSE(serial_rate_close_enough(100000, 97999));
    EXPECT_FALSE(serial_rate_close_enough(28800, 0));   // a rate that could not be read
    EXPECT_TRUE(serial_rate_close_enough(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST(serial_rate, a_rate_the_driver_rounds_too_far_is_refused_with_both_rates)
{
    zvsim::pty_pair pty;
    const zv_test::rounding_bridge bridge;
    const struct {
        std::uint32_t asked;
        bool standard;
        std::uint32_t set;   // 0: opens
    } cases[] = {
        {115200, true, 0},        {921600, true, 1000000},  {460800, true, 428571},
        {28800, false, 0},        {14400, false, 0},        {800000, false, 750000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(serial_port::baud_supported(c.asked), c.standard);
        serial_port port;
        const auto result = port.open(pty.slave_path(), c.asked, {});
        if (c.set == 0) {
            EXPECT_EQ(result.error, 0);
            EXPECT_TRUE(port.is_open());
            continue;
        }
        EXPECT_EQ(result.error, EINVAL);
        EXPECT_EQ(result.step, serial_open_step::serial_open_step_set_state);
        EXPECT_EQ(result.rate_asked, c.asked);
        EXPECT_EQ(result.rate_set, c.set);
        EXPECT_FALSE(port.is_open());
    }
}

}  // namespace test_serial_rate
