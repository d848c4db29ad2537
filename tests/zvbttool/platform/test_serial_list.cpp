// The FTDI scan of the serial port list seam on fake sysfs trees.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/station/sysfs_tree.h"
#include "support/fake_usb_tree.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/serial_list.h"

namespace platform = zvbttool::platform;

namespace test_serial_list {

// The devices are added out of order on purpose. Port numbers compare as numbers, giving 1-1.2,
// 1-1.3, 1-1.10, 2-1; compared as text, 1-1.10 would come first.
TEST(FtdiScan, DevicesComeInUsbPathOrderWithTheirTtys)
{
    zv_test::fake_usb_tree tree;
    tree.add_ft232h("2-1", 4);
    tree.add_ft232h("1-1.10", 3);
    tree.add("1-1.3", "0403", "6001", 2);   // an FT232R
    tree.add_ft232h("1-1.2");               // no tty bound
    // Carries the FT232H's product number under a different vendor number, so a scan that matched
    // the product alone would wrongly list it.
    tree.add("1-1.1", "1d6b", "6014", 1);   // another maker
    // Sysfs lists root hubs (usb1) and interfaces (1-1.10:1.0) beside the devices; neither may add
    // an entry, which leaves four of the seven folders.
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
    // With the tree gone the device list would be empty as well, so only the readable flag tells a
    // failed scan from one that found nothing.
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
    // The result is 0 or an errno value. The scan sorts by path, so indexes 0, 1 and 2 are 1-2,
    // 1-3 and 1-4.
    EXPECT_EQ(platform::set_latency_timer(scan.devices[0], 1), 0);
    EXPECT_EQ(tree.latency("1-2", 0), "1");
    EXPECT_EQ(platform::set_latency_timer(scan.devices[1], 1), EISDIR);
    // 1-4 was added without a tty, so there is no latency timer to write to.
    EXPECT_EQ(platform::set_latency_timer(scan.devices[2], 1), ENOENT);
}

// The roots a program takes from ZV_SYSFS_ROOT and ZV_DEV_ROOT.
TEST(SerialRoots, TakenFromTheEnvironmentOrRefusedWithTheVariable)
{
    const zv_test::scratch_dir sys;
    const zv_test::scratch_dir dev;
    // A path inside the scratch folder that is never created, so it is sure not to exist.
    const std::string missing = sys.file("missing").string();
    struct row {
        const char* sysfs;   // nullptr: unset
        const char* dev;
        std::string refusal;
        platform::usb_serial_roots installed;
    };
    const std::string sys_path = sys.path().string();
    const std::string dev_path = dev.path().string();
    // An empty variable counts as unset. A refusal installs neither root: in the last row the
    // sysfs folder is valid, yet both roots stay at their defaults.
    const row rows[] = {
        {nullptr, nullptr, "", {"/sys", "/dev"}},
        {"", "", "", {"/sys", "/dev"}},
        {sys_path.c_str(), dev_path.c_str(), "", {sys.path(), dev.path()}},
        {sys_path.c_str(), nullptr, "", {sys.path(), "/dev"}},
        {missing.c_str(), dev_path.c_str(), "ZV_SYSFS_ROOT names no folder: " + missing, {"/sys", "/dev"}},
        {sys_path.c_str(), missing.c_str(), "ZV_DEV_ROOT names no folder: " + missing, {"/sys", "/dev"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.refusal);
        // Each row starts from default roots, so nothing installed by the row before can make it
        // pass. The roots found here are kept to be put back.
        const platform::usb_serial_roots before = platform::set_usb_serial_roots({});
        // The lookup is passed in as a function, so the rows need not change the real environment
        // of the test process.
        const std::string refusal = platform::install_serial_roots_from_environment([&r](const char* name) {
            return std::string(name) == "ZV_SYSFS_ROOT" ? r.sysfs : std::string(name) == "ZV_DEV_ROOT" ? r.dev : nullptr;
        });
        // One call does two things: it restores the earlier roots and returns those the row
        // installed, for the checks below.
        const platform::usb_serial_roots now = platform::set_usb_serial_roots(before);
        EXPECT_EQ(refusal, r.refusal);
        EXPECT_EQ(now.sysfs, r.installed.sysfs);
        EXPECT_EQ(now.dev, r.installed.dev);
    }
}

// The port list names a tty of the installed tree below the installed /dev root.
TEST(SerialRoots, ThePortListNamesTheInstalledDevRoot)
{
    const zv_test::scratch_dir folder;
    const zvsim::sysfs_tree tree(folder.path());
    tree.add_tty("ttyDUT1", "/dev/null");
    // A class entry without a device link must stay out of the list, so the single expected path
    // also proves that tty1 was dropped.
    std::filesystem::create_directories(tree.sys() / "class" / "tty" / "tty1");   // no device link
    const platform::usb_serial_roots before = platform::set_usb_serial_roots({tree.sys(), tree.dev()});
    const std::vector<std::string> ports = platform::serial_device_paths();
    // Restored before the check, so the temporary roots do not reach later tests whatever the
    // outcome.
    platform::set_usb_serial_roots(before);
    EXPECT_EQ(ports, std::vector<std::string>{(tree.dev() / "ttyDUT1").string()});
}

}  // namespace
