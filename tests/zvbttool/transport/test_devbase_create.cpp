// Creating a bare link: the rate check of serial ports.

#include <gtest/gtest.h>

#include "zvbttool/transport/devbase.h"
#include "zvbttool/util/exception.h"

namespace test_devbase_create {

using zvbttool::zvbtdev::devbase_type;

TEST(devbase_create, a_serial_port_below_1200_baud_is_refused_with_code_87)
{
    // 1199 is the highest rate refused; the next test takes 1200, so the two together pin the
    // limit exactly.
    try {
        (void)devbase_type::create(L"/dev/ttyS0", 1199);
        FAIL() << "no exception";
    } catch (const zvbttool::exception& e) {
        EXPECT_EQ(e.code, 87);
        EXPECT_STREQ(e.function, "zvbttool::zvbtdev::devbase_type::create");
        // A substring match, so the message may carry other text around this sentence.
        EXPECT_NE(std::string(e.what()).find("Baudrate must be greater than 1200bps"), std::string::npos);
    }
}

TEST(devbase_create, the_link_is_made_closed_for_1200_baud_and_for_usb_at_any_rate)
{
    const auto serial = devbase_type::create(L"/dev/ttyS0", 1200);
    EXPECT_FALSE(serial->is_open());
    EXPECT_EQ(serial->baud, 1200u);
    // Rate 0 would fail the serial check, so getting a link here shows that the name L"USB"
    // bypasses it.
    const auto usb = devbase_type::create(L"USB", 0);
    EXPECT_TRUE(usb->is_usb);
    EXPECT_FALSE(usb->is_open());
}

}  // namespace
