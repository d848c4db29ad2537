/*
 * Checks path splitting, module information, the serial port list, typed access to settings and
 * the 64-bit tick. Tests that need a fixed version, date or tick install their own source; the
 * setter returns the previous one, which must be put back at the end because the sources outlive
 * the test. The port list is read from a directory tree built in a scratch directory, so it does
 * not depend on the machine's devices.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/settings_map.h"
#include "zvbttool/util/system.h"

namespace test_system {

namespace fs = std::filesystem;

TEST(path_file_name, splits_on_both_separators)
{
    struct row {
        const char* path;
        const char* name;
    };
    // The last separator of either kind counts, so "a/b\\c" gives "c", and a path that ends in a
    // separator has an empty name.
    const row rows[] = {
        {"C:\\dir\\prog.exe", "prog.exe"},
        {"/usr/bin/prog", "prog"},
        {"prog.exe", "prog.exe"},
        {"C:\\dir\\", ""},
        {"/dir/", ""},
        {"a/b\\c", "c"},
        {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(zvbttool::path_file_name(r.path), r.name) << r.path;
        // Widening char by char is enough here because the rows are plain ASCII.
        EXPECT_EQ(zvbttool::path_file_name_w(std::wstring(r.path, r.path + std::strlen(r.path))),
                  std::wstring(r.name, r.name + std::strlen(r.name)));
    }
}

TEST(module, version_and_file_name_of_the_running_program)
{
    EXPECT_EQ(zvbttool::get_module_version(), "1.0.0.0");
    // This is the name of the test program itself, so renaming the program breaks this check.
    EXPECT_EQ(zvbttool::get_module_file_name(), "test_zvbttool_util");
}

TEST(module, version_text_and_local_date_come_from_replaceable_sources)
{
    namespace platform = zvbttool::platform;
    // The "x" shows that the text is passed on as it is and not parsed into four numbers.
    const auto previous_version = platform::set_module_version_source([] { return std::string("2.1.x.7"); });
    const auto previous_date = platform::set_date_source([] { return platform::local_date_type{2024, 7, 15}; });
    EXPECT_EQ(zvbttool::get_module_version(), "2.1.x.7");
    const platform::local_date_type fixed = platform::local_date();
    EXPECT_EQ((std::vector<int>{fixed.year, fixed.month, fixed.day}), (std::vector<int>{2024, 7, 15}));

    platform::set_module_version_source(previous_version);
    platform::set_date_source(previous_date);
    EXPECT_EQ(zvbttool::get_module_version(), "1.0.0.0");
    const platform::local_date_type today = platform::local_date();
    // The date now comes from the real clock again, so only ranges can be checked.
    EXPECT_GE(today.year, 2024);
    EXPECT_TRUE(today.month >= 1 && today.month <= 12);
    EXPECT_TRUE(today.day >= 1 && today.day <= 31);
}

TEST(list_serial_ports, devices_with_a_device_link_sorted_ordinally)
{
    const zv_test::scratch_dir root;
    const fs::path tty = root.path() / "class" / "tty";
    for (const char* name : {"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyUSB1"}) {
        fs::create_directories(tty / name / "device");
    }
    fs::create_directories(tty / "tty1");  // virtual terminal: no device link
    // The first path is the root that holds class/tty, the second is put in front of each name
    // found.
    const auto ports = zvbttool::list_serial_ports({root.path(), "/dev"});
    // Names are compared character by character, not by number: ttyUSB10 comes before ttyUSB2
    // because '1' sorts before '2'.
    EXPECT_EQ(ports, (std::vector<std::wstring>{L"/dev/ttyACM0", L"/dev/ttyUSB1", L"/dev/ttyUSB10", L"/dev/ttyUSB2"}));
    EXPECT_TRUE(zvbttool::list_serial_ports({root.file("missing"), "/dev"}).empty());
}

TEST(settings_readers, string_bool_and_uint)
{
    const zvbttool::settings_map map{
        {1, "Enable"}, {2, "DISABLE"}, {3, "yes"}, {4, "115200"}, {5, "115200:32"},
        {6, ""},       {7, " 7"},      {8, "99999999999"}, {9, "-1"}, {10, "0"},
    };
    std::string text = "keep";
    EXPECT_TRUE(zvbttool::settings_get_string(map, 4, text));
    EXPECT_EQ(text, "115200");
    text = "keep";
    // A missing key answers false and leaves the caller's value alone, so a default can be set
    // beforehand.
    EXPECT_FALSE(zvbttool::settings_get_string(map, 99, text));
    EXPECT_EQ(text, "keep");

    struct bool_row {
        int key;
        bool ok;
        bool value;
    };
    // The words match in any case and "0" reads as false, but "yes" is refused.
    for (const auto& r : {bool_row{1, true, true}, bool_row{2, true, false}, bool_row{3, false, true},
                          bool_row{10, true, false}, bool_row{99, false, true}}) {
        // Starting from true shows both outcomes: a refused value leaves it true, and an accepted
        // false must overwrite it.
        bool out = true;
        EXPECT_EQ(zvbttool::settings_get_bool(map, r.key, out), r.ok) << r.key;
        EXPECT_EQ(out, r.value) << r.key;
    }

    struct uint_row {
        int key;
        bool ok;
        std::uint32_t value;
    };
    // Trailing text as in "115200:32" is refused, while an empty value counts as 0 and a leading
    // blank is skipped. 99999999999 does not fit 32 bits and gives the largest value, 4294967295,
    // as does "-1".
    for (const auto& r : {uint_row{4, true, 115200}, uint_row{5, false, 42}, uint_row{6, true, 0},
                          uint_row{7, true, 7}, uint_row{8, true, 4294967295u}, uint_row{9, true, 4294967295u},
                          uint_row{1, false, 42}, uint_row{99, false, 42}}) {
        // No setting holds 42, so finding it afterwards proves that nothing was written.
        std::uint32_t out = 42;
        EXPECT_EQ(zvbttool::settings_get_uint(map, r.key, out), r.ok) << r.key;
        EXPECT_EQ(out, r.value) << r.key;
    }
}

// A settable 32-bit tick for the clock tests.
std::atomic<std::uint32_t> fake_now{0};
// Reads an atomic, so threads may call it while a test changes the value.
std::uint32_t fake_tick() { return fake_now.load(); }

TEST(tick_ms64, counts_across_a_wrap_of_the_32_bit_tick)
{
    // 0x100 ms before the 32-bit tick wraps.
    fake_now = 0xFFFFFF00u;
    const auto previous = zvbttool::platform::set_tick_source(&fake_tick);
    const std::uint64_t start = zvbttool::tick_ms64();
    fake_now = 0xFFFFFFF0u;
    EXPECT_EQ(zvbttool::tick_ms64(), start + 0xF0);
    fake_now = 0x00000010u;  // wrapped
    // 0x100 up to the wrap and 0x10 after it make 0x110; without carrying the wrap the result
    // would fall below start.
    EXPECT_EQ(zvbttool::tick_ms64(), start + 0x110);
    zvbttool::platform::set_tick_source(previous);
}

TEST(tick_ms64, never_decreases_across_threads)
{
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&ok] {
            std::uint64_t last = 0;
            for (int i = 0; i < 20000; ++i) {
                const std::uint64_t now = zvbttool::tick_ms64();
                // Equal values are fine, since many calls fall within one millisecond. Each thread
                // compares only with its own last value, and 0 is refused even on the first call.
                if (now < last || now == 0)
                    ok = false;
                last = now;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(ok);
}

}  // namespace
