/*
 * Checks the text forms of settings and the round trip between a settings map and the programmer's
 * INI file. saved_settings gives a complete map and expected_file the exact text that saving it
 * must produce; the file tests start from these two and remove or damage one thing. Saving is all
 * or nothing, with the old file kept on failure. Loading accepts a file with some known entries
 * and blanks the absent ones, but refuses a file with none and leaves the map alone.
 */
#include <gtest/gtest.h>

#include "burnix/flash_config.h"
#include "burnix/settings_file.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

namespace test_settings {

using zvbttool::settings_map;

// Fills every entry that the file holds, because a save is refused when one is missing. Slot 0
// differs from the others so that a mix-up of slots shows.
settings_map saved_settings()
{
    settings_map map;
    for (int n = 0; n < zvbttool::device_slot_count; ++n) {
        map[zvbttool::key_port(n)] = "COM1";
        map[zvbttool::key_baudrate(n)] = "115200:32";
        map[zvbttool::key_enable(n)] = "off";
    }
    map[zvbttool::key_enable(0)] = "on";
    map[zvbttool::key_port(0)] = "COM7";
    map[zvbttool::key_log_enable] = "on";
    map[zvbttool::key_log_path] = "/var/log/burnix";
    map[zvbttool::key_alarm] = "off";
    map[zvbttool::key_msf_path] = "/srv/p.msf";
    map[zvbttool::key_write_mode] = "0";
    map[zvbttool::key_device_key] = "12345";  // not part of the file
    return map;
}

// Spelled out by hand and not built from the key table, so a changed entry name, order or line end
// in the table or the writer fails the comparison.
std::string expected_file()
{
    std::string text;
    for (int n = 0; n < 8; ++n) {
        text += "[INTERFACE" + std::to_string(n) + "]\r\n";
        text += n == 0 ? "ENABLE=on\r\nPORT=COM7\r\n" : "ENABLE=off\r\nPORT=COM1\r\n";
        text += "BAUDRATE_s=115200:32\r\n";
    }
    text += "[SYSTEM]\r\nENLOG=on\r\nLOGPATH=/var/log/burnix\r\nALARM=off\r\nMSFPATH=/srv/p.msf\r\nWRIMODE=0\r\n";
    return text;
}

TEST(settings, setters_store_text_forms_and_readers_take_them_back)
{
    settings_map map;
    zvbttool::settings_set_bool(map, 6, true);
    zvbttool::settings_set_bool(map, 7, false);
    zvbttool::settings_set_int(map, 49, -1);
    EXPECT_EQ(map[6], "on");
    EXPECT_EQ(map[7], "off");
    EXPECT_EQ(map[49], "-1");
    std::uint32_t value = 0;
    // The text "-1" is read into an unsigned 32-bit value and wraps to 2^32 - 1 = 4294967295; it
    // is not an error.
    ASSERT_TRUE(zvbttool::settings_get_uint(map, 49, value));
    EXPECT_EQ(value, 4294967295u);

    // Flags in any case; other words are not found and keep the reader's default.
    const struct {
        const char* text;
        bool found;
        bool value;
    } flags[] = {{"True", true, true}, {"ENABLE", true, true}, {"Disable", true, false}, {"yes", false, false}};
    for (const auto& f : flags) {
        map[8] = f.text;
        bool flag = false;
        EXPECT_EQ(zvbttool::settings_get_bool(map, 8, flag), f.found) << f.text;
        EXPECT_EQ(flag, f.value) << f.text;
    }
}

TEST(settings_file, save_writes_table_sections_in_order_and_replaces_old_file)
{
    zv_test::scratch_dir dir;
    // EXTRA and [OTHER] are not known settings. They must be gone afterwards, since a save
    // replaces the file and does not merge into it.
    const auto file = dir.write("b.ini", "[SYSTEM]\r\nEXTRA=1\r\n[OTHER]\r\nX=2\r\n");
    EXPECT_EQ(zvbttool::save_settings_file(file, saved_settings()), "");
    EXPECT_EQ(zv_test::scratch_dir::read(file), expected_file());

    settings_map loaded;
    ASSERT_EQ(zvbttool::load_settings_file(file, loaded), "");
    settings_map expected = saved_settings();
    // The device key is never written, so it cannot come back from the file.
    expected.erase(zvbttool::key_device_key);
    EXPECT_EQ(loaded, expected);
}

TEST(settings_file, a_missing_key_leaves_the_old_file_as_it_was)
{
    zv_test::scratch_dir dir;
    const std::string old = "[SYSTEM]\r\nENLOG=off\r\n";
    const auto file = dir.write("b.ini", old);
    settings_map map = saved_settings();
    map.erase(zvbttool::key_write_mode);
    EXPECT_EQ(zvbttool::save_settings_file(file, map), "save script file failed!");
    EXPECT_EQ(zv_test::scratch_dir::read(file), old);

    // A value that would read back as another line is refused the same way.
    map = saved_settings();
    // Written as it stands, this path would end its line early and open a second [SYSTEM] section
    // on the next load.
    map[zvbttool::key_log_path] = "/tmp\r\n[SYSTEM]";
    EXPECT_EQ(zvbttool::save_settings_file(file, map), "save script file failed!");
    EXPECT_EQ(zv_test::scratch_dir::read(file), old);
}

TEST(settings_file, a_failed_write_leaves_the_old_file_as_it_was)
{
    zv_test::scratch_dir dir;
    // The old file is 64 bytes and the limit 16, so writing over it in place would destroy it
    // before the failure was known.
    const std::string old(64, 'x');
    const auto file = dir.write("b.ini", old);
    std::string result;
    {
        zv_test::file_size_limit limit(16);
        result = zvbttool::save_settings_file(file, saved_settings());
    }
    EXPECT_EQ(result, "save script file failed!");
    EXPECT_EQ(zv_test::scratch_dir::read(file), old);
}

TEST(settings_file, load_without_system_section_stores_empty_texts)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("b.ini", "[INTERFACE0]\r\nENABLE=on\r\nPORT=COM3\r\nBAUDRATE_s=57600:32\r\n");
    // The map starts full, so an empty text after the load shows that an absent entry was
    // overwritten and did not merely stay unset.
    settings_map map = saved_settings();
    ASSERT_EQ(zvbttool::load_settings_file(file, map), "");
    for (int key : {2, 3, 4, 6, 7})
        EXPECT_EQ(map.at(key), "") << key;
    EXPECT_EQ(map.at(26), "on");
    EXPECT_EQ(map.at(24), "COM3");
    EXPECT_EQ(map.at(25), "57600:32");
    EXPECT_EQ(map.at(29), "");  // INTERFACE1 missing
    EXPECT_EQ(map.at(zvbttool::key_device_key), "12345");  // not in the file: untouched
}

TEST(settings_file, a_file_without_any_settings_is_refused_and_changes_nothing)
{
    zv_test::scratch_dir dir;
    // In other.ini the [SYSTEM] section exists but holds only an unknown entry: a known section
    // name alone is not enough. A missing file gives the same message as an empty one.
    const struct {
        const char* name;
        const char* text;  // nullptr: no such file
    } files[] = {
        {"line.msf", "PRODUCTNAME VLINE DEMO\r\nDUT 06108A1C\r\nITEM 15 ALGORITHM 0\r\nENDS 1234"},
        {"other.ini", "[SETTING]\r\nVERSION=1\r\n[SYSTEM]\r\nUNKNOWN=1\r\n"},
        {"empty.ini", ""},
        {"missing.ini", nullptr},
    };
    for (const auto& f : files) {
        const auto file = f.text != nullptr ? dir.write(f.name, f.text) : dir.file(f.name);
        settings_map map = saved_settings();
        EXPECT_EQ(zvbttool::load_settings_file(file, map), file.string() + " holds no flash programmer settings")
            << f.name;
        EXPECT_EQ(map, saved_settings()) << f.name;
    }
}

TEST(settings_file, key_table_ends_with_53)
{
    int rows = 0;
    while (zvbttool::settings_key_table[rows].key != 53)
        ++rows;
    // Eight slots with three entries each and five system entries make 8 * 3 + 5 = 29 rows, so the
    // last one is at index 28. Key 53 ends the table and has no row of its own.
    EXPECT_EQ(rows, 29);
    EXPECT_STREQ(zvbttool::settings_key_table[28].entry, "WRIMODE");
}

}  // namespace
