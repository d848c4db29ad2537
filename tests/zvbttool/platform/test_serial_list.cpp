// The FTDI scan of the serial port list seam on fake sysfs trees.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/fake_usb_tree.h"
#include "zvbttool/platform/serial_list.h"

namespace platform = zvbttool::platform;

namespace {

TEST(FtdiScan, DevicesComeInUsbPathOrderWithTheirTtys)
{
    zv_test::fake_usb_tree tree;
    tree.add_ft232h("2-1", 4);
    tree.add_ft232h("1-1.10", 3);
    tree.add("1-1.3", "0403", "6001", 2);   // an FT232R
    tree.add_ft232h("1-1.2");               // no tty bound
    tree.add("1-1.1", "1d6b", "6014", 1);   // another maker
    std::filesystem::create_directories(tree.devices() / "usb1");
    std::filesystem::create_directories(tree.devices() / "1-1.10:1.0");

    const platform::ftdi_scan scan = platform::find_ftdi_devices();
    ASSERT_TRUE(scan.readable);
    ASSERT_EQ(scan.devices.size(), 4u);
    EXPECT_EQ(scan.devices[0].usb_path, "1-1.2");
    EXPECT_EQ(scan.devices[0].tty, "");
    EXPECT_EQ(scan.devices[1].usb_path, "1-1.3");
    EXPECT_EQ(scan.devices[1].product_id, 0x6001);
    EXPECT_EQ(scan.devices[2].usb_path, "1-1.10");
    EXPECT_EQ(scan.devices[2].product_id, platform::ft232h_product_id);
    EXPECT_EQ(scan.devices[2].tty, (tree.dev() / "ttyUSB3").string());
    EXPECT_EQ(scan.devices[3].usb_path, "2-1");
    EXPECT_EQ(scan.devices[3].tty, (tree.dev() / "ttyUSB4").string());
}

TEST(FtdiScan, AnUnreadableTreeIsToldFromAnEmptyOne)
{
    zv_test::fake_usb_tree tree;
    EXPECT_TRUE(platform::find_ftdi_devices().readable);
    EXPECT_TRUE(platform::find_ftdi_devices().devices.empty());
    tree.remove_tree();
    EXPECT_FALSE(platform::find_ftdi_devices().readable);
}

TEST(FtdiScan, TheLatencyTimerIsWrittenAndARefusalReported)
{
    zv_test::fake_usb_tree tree;
    tree.add_ft232h("1-2", 0);
    tree.add_ft232h("1-3", 1);
    tree.add_ft232h("1-4");
    tree.refuse_latency("1-3", 1);
    const platform::ftdi_scan scan = platform::find_ftdi_devices();
    ASSERT_EQ(scan.devices.size(), 3u);
    EXPECT_EQ(platform::set_latency_timer(scan.devices[0], 1), 0);
    EXPECT_EQ(tree.latency("1-2", 0), "1");
    EXPECT_EQ(platform::set_latency_timer(scan.devices[1], 1), EISDIR);
    EXPECT_EQ(platform::set_latency_timer(scan.devices[2], 1), ENOENT);
}

}  // namespace
