// A port another program holds: every link that opens a serial port says so by
// the port's name, never as a lost link.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/pty/pty_pair.h"
#include "support/rounding_bridge.h"
#include "support/trace_capture.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/serial_port.h"
#include "zvbttool/platform/serial_rate.h"
#include "zvbttool/transport/combase.h"
#include "zvbttool/transport/devbase.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/serial_open_error.h"

namespace test_serial_open_error {

TEST(serial_open_error, a_port_held_by_another_opener_is_named_in_use_by_every_link)
{
    zvsim::pty_pair line;
    const std::string port = line.slave_path();
    zvbttool::platform::serial_port holder;  // the other program
    ASSERT_EQ(holder.open(port, 115200, {}).error, 0);
    const std::string expected = port + " is in use by another program";

    const struct {
        const char* link;
        std::function<void()> open;
    } openers[] = {
        {"flash port", [&] { (void)zvbttool::zvbtdev::flashport::create(zvbttool::to_wide(port), 115200, 32); }},
        {"HCI link", [&] { zvbttool::zvbtdev::devbase_type::create(zvbttool::to_wide(port), 115200)->openUART(); }},
    };
    for (const auto& opener : openers) {
        try {
            opener.open();
            ADD_FAILURE() << opener.link << ": opened";
        } catch (const zvbttool::exception& e) {
            EXPECT_EQ(e.code, EBUSY) << opener.link;
            EXPECT_EQ(zvbttool::to_multibyte(e.description), expected) << opener.link;
            EXPECT_NE(std::string(e.what()).find("desc:" + expected), std::string::npos) << opener.link << e.what();
        }
    }

    // The asynchronous port (the station's) reports it through its trace and last error.
    zv_test::trace_capture trace;
    const auto async = zvbttool::comasync_type::create(zvbttool::to_wide(port), 115200);
    EXPECT_FALSE(async->open());
    EXPECT_EQ(async->last_error(), EBUSY);
    EXPECT_TRUE(trace.contains_text(expected));

    // Other failures keep the system's text for their code.
    const auto missing = zvbttool::serial_open_exception(
        "/dev/zv-no-such-port", {ENOENT, zvbttool::platform::serial_open_step::serial_open_step_open}, "f", 1);
    EXPECT_TRUE(missing.description.empty());
    EXPECT_EQ(missing.code, ENOENT);
}

// A rate asked of every link on a port: each refuses it (EINVAL) with the
// text expected, the asynchronous port through its trace and last error.
void expect_every_link_refuses(const std::string& port, std::uint32_t rate, const std::string& expected)
{
    const struct {
        const char* link;
        std::function<void()> open;
    } openers[] = {
        {"flash port", [&] { (void)zvbttool::zvbtdev::flashport::create(zvbttool::to_wide(port), rate, 32); }},
        {"HCI link", [&] { zvbttool::zvbtdev::devbase_type::create(zvbttool::to_wide(port), rate)->openUART(); }},
    };
    for (const auto& opener : openers) {
        try {
            opener.open();
            ADD_FAILURE() << opener.link << ": opened";
        } catch (const zvbttool::exception& e) {
            EXPECT_EQ(e.code, EINVAL) << opener.link;
            EXPECT_EQ(zvbttool::to_multibyte(e.description), expected) << opener.link;
            EXPECT_NE(std::string(e.what()).find("desc:" + expected), std::string::npos) << opener.link << e.what();
        }
    }

    zv_test::trace_capture trace;
    const auto async = zvbttool::comasync_type::create(zvbttool::to_wide(port), rate);
    EXPECT_FALSE(async->open());
    EXPECT_EQ(async->last_error(), EINVAL);
    EXPECT_TRUE(trace.contains_text(expected));
}

// A driver that runs the line at another rate than the one asked (a USB
// bridge rounding it) fails the open by every link, naming both rates.
TEST(serial_open_error, a_rate_the_driver_rounds_away_is_named_by_every_link)
{
    zvsim::pty_pair line;
    const std::string port = line.slave_path();
    const zv_test::rounding_bridge bridge;
    expect_every_link_refuses(port, 921600,
                              port + " runs at 1000000 baud, not at the 921600 baud asked (more than 2% off)");

    // A rate the bridge makes closely enough opens.
    EXPECT_TRUE(zvbttool::comasync_type::create(zvbttool::to_wide(port), 115200)->open());
}

// A driver that tells no rate (the read-back gives 0): the open fails, saying
// that the rate asked cannot be checked, not that the line runs at 0 baud.
TEST(serial_open_error, a_rate_that_cannot_be_read_back_is_named_so_by_every_link)
{
    zvsim::pty_pair line;
    const std::string port = line.slave_path();
    const auto previous = zvbttool::platform::set_serial_rate_reader([](int) -> std::uint32_t { return 0; });
    expect_every_link_refuses(port, 115200,
                              port + " does not tell the rate it runs at, so the 115200 baud asked cannot be checked");
    zvbttool::platform::set_serial_rate_reader(previous);
}

}  // namespace
