/*
 * Checks how the station's settings travel from the datacenter to the settings file and back. A
 * save writes the persisted values with CRC_SUM, a seal over the script's bytes and the saved
 * names and texts; a load takes the set only while that seal matches. The usual path is to set
 * values, save, restart, load and read back, where the restart leaves nothing but defaults in
 * memory. The address and serial counters are kept in the same file outside the seal, so they can
 * move on between saves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/base/conversions.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/store_reset.h"
#include "store_fixture.h"
#include "support/descriptor_limit.h"
#include "support/file_size_limit.h"
#include "support/not_regular_files.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_env_settings {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// Gives each test a readable script and puts its path into the datacenter. Both are needed before
// a save: with an empty path it writes nothing but the seal 0, and with a script it cannot read it
// writes nothing.
class settings_test : public zv_test::station_store_test {
protected:
    settings_test()
    {
        // The seal depends on this constant, so it is put back to its own value before a test
        // saves or loads.
        fixed_setting_reset(fixed_setting_seal_constant);
        script = scripts.write("product.msf", "PRODUCTNAME demo\r\nITEM 1 RETRY 0\r\nENDS 1234\r\n");
        init_datacenter_defaults();
        dc_set_string(STRI_MSF_PATH, script.string());
    }

    // The next process start: an empty store with its defaults.
    static void restart()
    {
        // Nothing set in memory outlives this, the script path included, which is empty again
        // afterwards. A value read after it comes from the defaults or from the file, and a test
        // that wants to save again must first load or set the path.
        reset_station_store_for_tests();
        init_datacenter_defaults();
    }

    // A save that must write.
    static env_settings_save save()
    {
        // A save can be written and still have refused single settings, so the outcome is handed
        // back for its refused list. The check is an EXPECT because a fatal assertion cannot stand
        // in a function that returns a value.
        env_settings_save outcome = save_env_settings();
        EXPECT_TRUE(outcome.written) << outcome.failure;
        return outcome;
    }

    static std::string stored(const std::string& name)
    {
        // The marker tells a value that is missing from one stored as empty text. The name is the
        // one in the file, without the suffix the datacenter key carries.
        return platform::settings_read_value(name).value_or("<missing>");
    }

    static std::string string_of(const std::string& key)
    {
        // A key that is not there fails the test and gives an empty text, so the caller's
        // comparison still runs. The two readers below do the same with 0.
        std::string text;
        EXPECT_TRUE(dc_get_string(key, text)) << key;
        return text;
    }
    static std::uint32_t size_of(const std::string& key)
    {
        std::uint32_t value = 0;
        EXPECT_TRUE(dc_get_size(key, value)) << key;
        return value;
    }
    static std::uint64_t size64_of(const std::string& key)
    {
        std::uint64_t value = 0;
        EXPECT_TRUE(dc_get_size64(key, value)) << key;
        return value;
    }

    zv_test::scratch_dir scripts;
    std::filesystem::path script;
};

TEST_F(settings_test, every_type_round_trips_through_a_restart)
{
    dc_set_bool(BOOL_ENABLE_PASS_ALARM, true);
    dc_set_bool(DUAL_ON_ONE_BTN, true);
    dc_set_size(SIZE_SITE_COUNT, 2);
    // Above the largest signed 64-bit number, so a signed conversion on the way out or back would
    // show.
    dc_set_size64(SI64_SERIAL_NUM, 0xFFFFFFFFFFFFFFFEull);
    dc_set_double(DOUB_SITE1_CABLE_LOSS, 2.123456);
    dc_set_string(STRI_DUT1_COM_PORT, "/dev/ttyUSB1");
    dc_set_string(STRI_DEV_NAME_PREFIX, "caf\xC3\xA9 ");
    save();
    // Doubles are saved with four decimals, so 2.123456 becomes 2.1235. The digits cut off are
    // lost for good: the load below gives 2.1235 and not the number that was set.
    EXPECT_EQ(stored("DOUB_SITE1_CABLE_LOSS"), "2.1235");
    EXPECT_EQ(stored("SI64_SERIAL_NUM"), "18446744073709551614");
    EXPECT_EQ(stored("BOOL_ENABLE_PASS_ALARM"), "1");
    EXPECT_EQ(stored("STRI_MSF_PATH"), script.string());
    // SHA-256 has 32 bytes, hence 64 hex digits; a save without a script would have left the
    // single character 0 here.
    EXPECT_EQ(stored("CRC_SUM").size(), 64u);

    restart();
    ASSERT_TRUE(load_env_settings());
    bool flag = false;
    EXPECT_TRUE(dc_get_bool(BOOL_ENABLE_PASS_ALARM, flag) && flag);
    EXPECT_TRUE(dc_get_bool(DUAL_ON_ONE_BTN, flag) && flag);
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    EXPECT_EQ(size64_of(SI64_SERIAL_NUM), 0xFFFFFFFFFFFFFFFEull);
    double loss = 0;
    EXPECT_TRUE(dc_get_double(DOUB_SITE1_CABLE_LOSS, loss));
    EXPECT_DOUBLE_EQ(loss, 2.1235);
    EXPECT_EQ(string_of(STRI_DUT1_COM_PORT), "/dev/ttyUSB1");
    EXPECT_EQ(string_of(STRI_DEV_NAME_PREFIX), "caf\xC3\xA9 ");
    EXPECT_EQ(string_of(STRI_MSF_PATH), script.string());
}

TEST_F(settings_test, without_a_script_path_only_the_seal_0_is_saved)
{
    dc_set_string(STRI_MSF_PATH, "");
    save();
    EXPECT_EQ(stored("CRC_SUM"), "0");
    EXPECT_EQ(stored("STRI_MSF_PATH"), "<missing>");
    EXPECT_EQ(stored("SIZE_SITE_COUNT"), "<missing>");
    // The 0 is not accepted as a seal, so a start after such a save stays on its defaults.
    EXPECT_FALSE(load_env_settings());
    // A path that is missing altogether is treated like an empty one.
    dc_remove_element(STRI_MSF_PATH);
    save();
    EXPECT_EQ(stored("STRI_MSF_PATH"), "<missing>");
}

TEST_F(settings_test, a_broken_seal_refuses_the_whole_load)
{
    struct breakage {
        const char* what;
        // Returns void so that the lambdas below can use the ASSERT macros.
        void (*apply)(const std::filesystem::path& script);
    };
    const breakage cases[] = {
        {"one script byte changed",
         [](const std::filesystem::path& file) {
             std::string text = zv_test::scratch_dir::read(file);
             // P becomes p and the length stays the same, so the change shows in the content
             // alone.
             text[0] = 'p';
             std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
         }},
        {"script gone", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
        {"a value edited by hand",
         [](const std::filesystem::path&) { ASSERT_EQ(platform::settings_write_value("SIZE_SITE_COUNT", "1"), 0); }},
        {"a value removed", [](const std::filesystem::path&) {
             // The seal runs over the name followed by the text, so a missing value changes the
             // sealed bytes even where its text was empty.
             ASSERT_EQ(platform::settings_remove_key(platform::settings_values_section, "STRI_SITE2_INFO"), 0);
         }},
        {"the seal 0", [](const std::filesystem::path&) { ASSERT_EQ(platform::settings_write_value("CRC_SUM", "0"), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before left the script or the file broken. The path, the script and the saved
        // set are therefore made anew, the script before the save because the save reads it.
        restart();
        dc_set_string(STRI_MSF_PATH, script.string());
        scripts.write("product.msf", "PRODUCTNAME demo\r\nITEM 1 RETRY 0\r\nENDS 1234\r\n");
        dc_set_size(SIZE_SITE_COUNT, 2);
        save();
        c.apply(script);
        restart();
        EXPECT_FALSE(load_env_settings());
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), 1u);   // the default stays
        // Not even the path is kept from a refused file: the load takes the whole set or nothing.
        EXPECT_EQ(string_of(STRI_MSF_PATH), "");
    }
}

// The script the settings are sealed over that cannot be read (missing, or
// no regular file) refuses the load, naming the script and why, and refuses
// every save, writing nothing: the file stays sealed over the script it was
// sealed with, and loads again once the script is back.
TEST_F(settings_test, a_script_that_cannot_be_read_refuses_the_load_and_the_save_naming_it)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    save();
    // Both are kept byte for byte: the script to put it back as it was sealed, the settings file
    // to show that a refused save did not touch it.
    const std::string kept = zv_test::scratch_dir::read(script);
    const std::string sealed = zv_test::scratch_dir::read(platform::settings_store_file());
    for (const auto& r : zv_test::unreadable_files()) {
        SCOPED_TRACE(r.kind);
        r.make(script);
        const std::string named = "The script " + script.string() + " cannot be read: " + r.named;
        restart();
        std::string refusal;
        EXPECT_FALSE(load_env_settings(&refusal));
        EXPECT_EQ(refusal, named);
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), 1u) << "the default stays";

        // The refused load left the path empty. Without this line the save would take the way
        // without a script and write the seal 0, and the refusal would not be reached.
        dc_set_string(STRI_MSF_PATH, script.string());
        dc_set_size(SIZE_SITE_COUNT, 3);
        const env_settings_save refused = save_env_settings();
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(refused.failure, "Cannot save the settings to " + platform::settings_store_file().string() +
                                       " while the script they name cannot be read\n" + named);
        EXPECT_EQ(zv_test::scratch_dir::read(platform::settings_store_file()), sealed);

        // remove_all, since what stands at the path now may be a folder. The script then has to
        // come back with the same bytes, or the seal would not match.
        std::filesystem::remove_all(script);
        scripts.write("product.msf", kept);
        restart();
        refusal.clear();
        ASSERT_TRUE(load_env_settings(&refusal)) << "the script back";
        EXPECT_EQ(refusal, "");
        // The 2 that was sealed, not the 3 of the refused save.
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    }
}

TEST_F(settings_test, a_value_the_store_cannot_hold_keeps_its_saved_text_and_the_rest_saves)
{
    dc_set_string(STRI_DEV_NAME_PREFIX, "old");
    dc_set_string(STRI_SITE1_INFO, "old");
    save();
    struct row {
        const char* what;
        std::string key;
        std::string text;
        const char* refusal;
    };
    // The limit is 512 characters, so 513 is the shortest text that is refused for its length. A
    // line end is refused at any length.
    const row rows[] = {
        {"over the read limit", STRI_DEV_NAME_PREFIX, std::string(513, 'n'),
         "The setting STRI_DEV_NAME_PREFIX is longer than 512 characters and cannot be saved"},
        {"a line end", STRI_SITE1_INFO, "two\nlines", "The setting STRI_SITE1_INFO holds a line end and cannot be saved"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(setting_refusal_text(r.key, r.text), r.refusal);
        // The load brings back the script path and the saved text, so the save below differs from
        // the file in just the values set here.
        restart();
        ASSERT_TRUE(load_env_settings());
        dc_set_string(r.key, r.text);
        dc_set_size(SIZE_SITE_COUNT, 2);
        const env_settings_save outcome = save();
        // The save itself succeeded, which save() checks, and it reports the one setting it left
        // out.
        EXPECT_EQ(outcome.refused, std::vector<std::string>{r.refusal});
        restart();
        ASSERT_TRUE(load_env_settings());
        // The seal must have been made over the old text that stayed in the file, not over the
        // refused one in memory; otherwise the load above would have failed.
        EXPECT_EQ(string_of(r.key), "old");
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    }
    // The longest text the store reads back saves as it stands.
    EXPECT_EQ(setting_refusal_text(STRI_DEV_NAME_PREFIX, std::string(512, 'n')), "");
    dc_set_string(STRI_DEV_NAME_PREFIX, std::string(512, 'n'));
    EXPECT_TRUE(save().refused.empty());
    restart();
    ASSERT_TRUE(load_env_settings());
    EXPECT_EQ(string_of(STRI_DEV_NAME_PREFIX), std::string(512, 'n'));
}

TEST_F(settings_test, stored_texts_load_by_the_defaults_type)
{
    // Saved as texts under keys whose defaults have other types.
    dc_set_string(SIZE_SITE_COUNT, "12abc");
    // 4294967296 is 2 to the power of 32, one more than 32 bits hold.
    dc_set_string(SIZE_BTADDR_COUNT, "4294967296");
    dc_set_string(SIZE_BOX1_COM_BAUDRATE, " 19200");
    dc_set_string(SI64_DEVICE_NAME_SN, "12abc");
    dc_set_string(BOOL_ENABLE_PASS_ALARM, "TRUE");
    dc_set_string(BOOL_ENABLE_FAIL_ALARM, "on");
    dc_set_string(BOOL_ENABLE_LOGGER, "yes");
    dc_set_string(DOUB_SITE2_CABLE_LOSS, "1.5 dB");
    dc_set_string(STRI_SITE1_INFO, " a ");
    dc_set_string(STRI_SITE2_INFO, "\"q\"");
    dc_set_string(STRI_HANDLER_NUM, "'x'");
    save();
    // The restart replaces the string elements by the typed defaults, and it is the default's type
    // that decides how the load reads a text.
    restart();
    ASSERT_TRUE(load_env_settings());
    // A number has to fill the text to its end: 12abc gives all ones, not 12. Text after a number
    // has the same effect on the 64-bit value and on the double below, which becomes the largest
    // double and not 1.5.
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 0xFFFFFFFFu);
    EXPECT_EQ(size_of(SIZE_BTADDR_COUNT), 0xFFFFFFFFu);   // never a 64-bit number cut to 0
    // A leading blank does not spoil a number, unlike text after it.
    EXPECT_EQ(size_of(SIZE_BOX1_COM_BAUDRATE), 19200u);
    EXPECT_EQ(size64_of(SI64_DEVICE_NAME_SN), ~std::uint64_t{0});
    bool flag = false;
    EXPECT_TRUE(dc_get_bool(BOOL_ENABLE_PASS_ALARM, flag) && flag);
    EXPECT_TRUE(dc_get_bool(BOOL_ENABLE_FAIL_ALARM, flag) && flag);
    // TRUE and on are read as true, yes as false. No error is raised for it, so a word the reader
    // does not take switches the setting off.
    EXPECT_TRUE(dc_get_bool(BOOL_ENABLE_LOGGER, flag) && !flag);
    double loss = 0;
    EXPECT_TRUE(dc_get_double(DOUB_SITE2_CABLE_LOSS, loss));
    EXPECT_EQ(loss, std::numeric_limits<double>::max());
    // Blanks and quotes at the ends of a string belong to it and come back unchanged.
    EXPECT_EQ(string_of(STRI_SITE1_INFO), " a ");
    EXPECT_EQ(string_of(STRI_SITE2_INFO), "\"q\"");
    EXPECT_EQ(string_of(STRI_HANDLER_NUM), "'x'");
}

TEST_F(settings_test, a_save_that_cannot_write_reports_it_and_leaves_the_old_set)
{
    dc_set_string(STRI_SITE1_INFO, "old");
    save();
    // The 300 characters make the new file longer than the old one, so a limit of the old file's
    // size must stop the write partway.
    dc_set_string(STRI_SITE1_INFO, std::string(300, 's'));
    dc_set_size(SIZE_SITE_COUNT, 2);
    env_settings_save outcome;
    {
        // The limit ends with this block, before the checks and the later load use files again.
        zv_test::file_size_limit limit(std::filesystem::file_size(platform::settings_store_file()));
        outcome = save_env_settings();
    }
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.failure, "Cannot save the settings to " + platform::settings_store_file().string() +
                                   ": File too large");
    // Loading proves that the old file is whole: values and seal still fit together after the
    // failed write.
    restart();
    ASSERT_TRUE(load_env_settings());
    EXPECT_EQ(string_of(STRI_SITE1_INFO), "old");
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 1u);
}

// A save while this process has few descriptors left (as under a leak):
// with each count too small for the save, it is refused and writes
// nothing; where the script's read is what fails, the refusal says this
// process could not read it and why, never that the script cannot be read.
// With enough the save goes on.
TEST_F(settings_test, a_save_out_of_descriptors_names_the_process_not_the_script)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    save();
    const std::string sealed = zv_test::scratch_dir::read(platform::settings_store_file());
    dc_set_size(SIZE_SITE_COUNT, 3);
    // The texts first: a sanitizer's first check of a call's type may need
    // a descriptor of its own.
    const std::string file = platform::settings_store_file().string();
    const std::string too_many = platform::system_error_text(EMFILE);
    // Two refusals are possible, depending on which step runs out of descriptors: reading the
    // script gives this text, writing the file the next one.
    const std::string script_unread = "Cannot save the settings to " + file +
                                      ": this process could not read the script they name, being out of file "
                                      "descriptors\nThe script " +
                                      script.string() + " could not be read by this process: " + too_many;
    const std::string write_refused = "Cannot save the settings to " + file + ": " + too_many;

    env_settings_save outcome;
    int scripts_unread = 0;
    // Each pass leaves one descriptor more, until the first save that goes through. The bound of
    // 32 ends the loop if none does, and the check after it then fails.
    for (rlim_t spare = 0; spare < 32; ++spare) {
        SCOPED_TRACE(spare);
        {
            // Held for the save alone, because reading the file for the comparison below needs a
            // descriptor too.
            const zv_test::descriptor_limit few(spare);
            outcome = save_env_settings();
        }
        if (outcome.written)
            break;
        EXPECT_TRUE(outcome.failure == script_unread || outcome.failure == write_refused) << outcome.failure;
        scripts_unread += outcome.failure == script_unread;
        EXPECT_EQ(zv_test::scratch_dir::read(platform::settings_store_file()), sealed);
    }
    // Without this the test could pass with every refusal coming from the write, and the text
    // about the script would go unchecked.
    EXPECT_GT(scripts_unread, 0) << "no save was out of descriptors at the script's read";
    ASSERT_TRUE(outcome.written) << outcome.failure;
    restart();
    ASSERT_TRUE(load_env_settings());
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 3u);
}

// A link at the store's lock file (Benchrun2.ini.lock) refuses the save,
// which names the lock file on its second line and makes nothing where the
// link points.
TEST_F(settings_test, a_link_at_the_lock_file_refuses_the_save_naming_it)
{
    dc_set_string(STRI_SITE1_INFO, "old");
    save();
    const std::filesystem::path lock = platform::settings_store_file().string() + ".lock";
    const std::filesystem::path outside = scripts.path() / "made.lock";
    // The save above left its lock file here, and a link cannot be made under a name that is
    // taken.
    std::filesystem::remove(lock);
    std::filesystem::create_symlink(outside, lock);
    dc_set_string(STRI_SITE1_INFO, "new");

    const env_settings_save outcome = save_env_settings();
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.failure, "Cannot save the settings to " + platform::settings_store_file().string() +
                                   ": Too many levels of symbolic links\nThe lock file " + lock.string() +
                                   " is a symbolic link, which is never followed; remove it while no program that "
                                   "writes Benchrun2.ini runs.");
    // symlink_status does not follow links, so a link that points nowhere would also count as
    // something made here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
    restart();
    // The link is still in place, so it stops saves but not loads.
    ASSERT_TRUE(load_env_settings());
    EXPECT_EQ(string_of(STRI_SITE1_INFO), "old");
}

TEST_F(settings_test, a_save_killed_at_any_moment_leaves_the_old_set_or_the_new_one)
{
    // Two sets that differ in every value the check reads; the file holds set 0.
    const auto put_set = [](int set) {
        // The three values change together, so a file mixed from both sets can be told from either
        // of them.
        dc_set_string(STRI_SITE1_INFO, set == 0 ? "zero" : "one");
        dc_set_size(SIZE_SITE_COUNT, set == 0 ? 1 : 2);
        dc_set_double(DOUB_SITE1_CABLE_LOSS, set == 0 ? 0.5 : 1.5);
    };
    put_set(0);
    save();
    // The fixed seed gives the same delays on each run, though where in a save the kill lands
    // still depends on timing.
    std::mt19937 random(58);
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE(kill);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child leaves this loop only by being killed, so it cannot run on into the rest
            // of the test. Round 0 saves set 1, round 1 set 0, and so on in turn.
            for (int round = 0;; ++round) {
                put_set(round % 2 == 0 ? 1 : 0);
                (void)save_env_settings();
                // Tells the parent that one save is through, so the kill does not merely hit the
                // start of the process.
                if (round == 0)
                    (void)!::write(ready[1], "s", 1);
            }
        }
        ::close(ready[1]);
        // The first save is done; the kill lands somewhere in the next few.
        char byte = 0;
        // The parent has closed its own write end, so if the child dies before its first save the
        // read returns 0 instead of waiting without end.
        const bool saving = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // A delay of 0 to 2999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read; a writer still running could change it
        // between the load and the checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(saving);

        restart();
        ASSERT_TRUE(load_env_settings());
        const std::string info = string_of(STRI_SITE1_INFO);
        ASSERT_TRUE(info == "zero" || info == "one") << info;
        // The text tells which set was loaded, and the count and the cable loss must come from the
        // same one.
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), info == "zero" ? 1u : 2u);
        double loss = 0;
        EXPECT_TRUE(dc_get_double(DOUB_SITE1_CABLE_LOSS, loss));
        EXPECT_EQ(loss, info == "zero" ? 0.5 : 1.5);
    }
}

TEST_F(settings_test, a_store_written_value_by_value_loads_and_saves_to_the_same_bytes)
{
    // The form every earlier save left: the seal "0", then each persisted
    // value as its own write in key order, then the seal.
    dc_set_size(SIZE_SITE_COUNT, 2);
    dc_set_string(STRI_SITE1_INFO, " padded ");
    dc_set_string(STRI_SITE2_INFO, "\"quoted\"");
    dc_set_double(DOUB_SITE1_CABLE_LOSS, 1.25);
    dc_set_size64(SI64_SERIAL_NUM, 77);
    dc_set_bool(BOOL_ENABLE_PASS_ALARM, true);
    // With the seal 0 in place first, a run that ends between the single writes leaves a file that
    // does not load, rather than half a set under an old seal.
    ASSERT_EQ(platform::settings_write_value("CRC_SUM", "0"), 0);
    std::string seal_text = read_file_text(script.string()).bytes;
    std::vector<std::pair<std::string, std::string>> saved;
    for (const auto& [key, value] : dc_snapshot()) {
        // The suffix in the key marks what is persisted; other elements of the datacenter stay out
        // of the file and out of the seal.
        if (key.find(":ENVSETTING#") == std::string::npos || !value)
            continue;
        const std::string name = setting_value_name(key);
        const std::string text = dc_value_to_text(*value);
        ASSERT_EQ(platform::settings_write_value(name, text), 0);
        // Name and text follow each other with nothing between them, after the script's bytes: a
        // count of 2 adds SIZE_SITE_COUNT2. The order counts as well, so the walk must go through
        // the keys as the save does.
        seal_text += name + text;
        saved.emplace_back(key, text);
    }
    ASSERT_EQ(platform::settings_write_value("CRC_SUM", settings_seal(seal_text)), 0);
    const std::string earlier_form = zv_test::scratch_dir::read(platform::settings_store_file());

    restart();
    ASSERT_TRUE(load_env_settings());
    for (const auto& [key, text] : saved) {
        const datacenter::element_handle value = dc_get_element(key);
        ASSERT_TRUE(value) << key;
        EXPECT_EQ(dc_value_to_text(*value), text) << key;
    }
    // With the old file gone, the save has to write the whole file itself, so equal bytes show
    // that it gives the same form and did not just leave the old one standing.
    std::filesystem::remove(platform::settings_store_file());
    save();
    EXPECT_EQ(zv_test::scratch_dir::read(platform::settings_store_file()), earlier_form);
}

TEST_F(settings_test, the_address_range_continues_after_a_restart)
{
    dc_set_size64(SI64_BTADDR_START_ADDR, 0x1000);
    dc_set_size(SIZE_BTADDR_COUNT, 50);
    ASSERT_EQ(apply_bd_address_range(0x1000, 50), "");
    save();
    std::uint64_t value = 0;
    for (int i = 0; i < 3; ++i)
        make_serial_number(serial_kind_bd_address, serial_op_take, value);
    // Three addresses taken from 0x1000 on: 0x1000, 0x1001 and 0x1002.
    EXPECT_EQ(value, 0x1002u);

    restart();
    ASSERT_TRUE(load_env_settings());
    // The save was made before the three were taken, so the file can know of them only because
    // each hand-out is stored at once. The start moves along with the next address, and the count
    // falls from 50 to 47.
    EXPECT_EQ(size64_of(SI64_BTADDR_CURRENT_ADDR), 0x1003u);
    EXPECT_EQ(size64_of(SI64_BTADDR_START_ADDR), 0x1003u);
    EXPECT_EQ(size_of(SIZE_BTADDR_COUNT), 47u);
    make_serial_number(serial_kind_bd_address, serial_op_take, value);
    EXPECT_EQ(value, 0x1003u);
}

// The address range is no sealed setting: a store saved before it was kept
// loads whole with an empty record, and a store holding it loads whole too,
// the record back.
TEST_F(settings_test, the_addresses_given_outlive_a_restart_and_an_earlier_store_loads_whole)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    save();
    restart();
    ASSERT_TRUE(load_env_settings()) << "a store without the record";
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    EXPECT_TRUE(bd_addresses_given().empty());

    ASSERT_EQ(apply_bd_address_range(0x1000, 10), "");
    std::uint64_t value = 0;
    for (int i = 0; i < 3; ++i)
        make_serial_number(serial_kind_bd_address, serial_op_take, value);
    restart();
    ASSERT_TRUE(load_env_settings()) << "a store holding the record";
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    // Nothing was saved after the three hand-outs. A span's second number is the first address not
    // given, so 0x1000 to 0x1002 reads as {0x1000, 0x1003}.
    EXPECT_EQ(bd_addresses_given(), (std::vector<address_span>{{0x1000, 0x1003}}));
}

// A store of the earlier form (the next address and the count left as
// registry values, written at each hand-out apart from the record) loads
// with its range and record: the page shows the range as it continues and
// the next DUT gets the next address. Counter texts that are no numbers
// leave the sealed range.
TEST_F(settings_test, a_store_of_the_earlier_form_loads_with_its_range_and_record)
{
    // In the file a span is written in hex with its last address included: 1000-1001 is two
    // addresses, which in memory is {0x1000, 0x1002}.
    const std::string earlier = "000000001000-000000001001";
    const std::string three = earlier + ",000000002000-000000002002";
    const std::vector<address_span> earlier_given{{0x1000, 0x1002}};
    const std::vector<address_span> three_given{{0x1000, 0x1002}, {0x2000, 0x2003}};
    // The sealed range is 20 addresses from 0x2000, so it ends before 0x2014. 8195 is 0x2003 and
    // leaves 17. With 18 left it would run one past the end, so 17 stands. 8193 is 0x2001, already
    // given, so the range moves on to 0x2003. 4098 is 0x1002, outside the sealed range, which then
    // starts afresh at 0x2000.
    const struct {
        const char* name;
        const char* next;     // nullptr: no such value
        const char* left;
        std::string spans;
        std::uint64_t start_shown;
        std::uint32_t count_shown;
        std::vector<address_span> given;
    } rows[] = {
        {"three given", "8195", "17", three, 0x2003, 17, three_given},
        {"ended between its writes: the end stays", "8195", "18", three, 0x2003, 17, three_given},
        {"a next address among the addresses given", "8193", "19", three, 0x2003, 17, three_given},
        {"a range applied after the last hand-out", "4098", "5", earlier, 0x2000, 20, earlier_given},
        {"no hand-out yet", nullptr, nullptr, "", 0x2000, 20, {}},
        {"a next address that is no number", "12x", "4294967296", earlier, 0x2000, 20, earlier_given},
        {"all ones", "18446744073709551615", "3", earlier, 0x2000, 20, earlier_given},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The record of given addresses is in this file, so one left from the row before would
        // change what the next row loads.
        std::filesystem::remove(platform::settings_store_file());
        restart();
        dc_set_string(STRI_MSF_PATH, script.string());
        dc_set_size64(SI64_BTADDR_START_ADDR, 0x2000);
        dc_set_size(SIZE_BTADDR_COUNT, 20);
        save();
        if (row.next != nullptr) {
            // Written after the save and past the seal, and the load below still accepts the file:
            // these values are not part of what is sealed.
            ASSERT_EQ(platform::settings_write_value("SI64_BTADDR_CURRENT_ADDR", row.next), 0);
            ASSERT_EQ(platform::settings_write_value("SIZE_BTADDR_TEMP_COUNT", row.left), 0);
        }
        if (!row.spans.empty()) {
            ASSERT_EQ(platform::settings_write_string("BtAddressesGiven", "Spans", row.spans), 0);
        }
        restart();
        ASSERT_TRUE(load_env_settings());
        EXPECT_EQ(size64_of(SI64_BTADDR_START_ADDR), row.start_shown);
        EXPECT_EQ(size64_of(SI64_BTADDR_CURRENT_ADDR), row.start_shown);
        EXPECT_EQ(size_of(SIZE_BTADDR_COUNT), row.count_shown);
        EXPECT_EQ(bd_addresses_given(), row.given);
        EXPECT_EQ(apply_bd_address_range(row.start_shown, row.count_shown), "") << "the range the page shows continues";
        std::uint64_t value = 0;
        make_serial_number(serial_kind_bd_address, serial_op_take, value);
        // The first address handed out is the one shown, so no address of the record is given a
        // second time.
        EXPECT_EQ(value, row.start_shown);
    }
}

// The log's S/N a start goes on from: the next one the rows saved when it
// is greater than the sealed one (rows after the last save, then a kill),
// else the sealed one; the other settings load as sealed. A next one that
// is no number leaves the sealed one and is kept as the start's refusal.
TEST_F(settings_test, a_start_goes_on_from_the_next_sn_the_rows_saved_when_it_is_newer)
{
    const struct {
        const char* name;
        const char* next;   // nullptr: no such value
        std::uint64_t shown;
        // Left out in the rows where the stored number can be read, so it stays true there.
        bool reads = true;
    } rows[] = {
        {"no row since the save (a file of an earlier release)", nullptr, 40},
        {"rows after the save, then a kill", "47", 47},
        {"the rows' next one sealed", "40", 40},
        {"an earlier release saved after the rows", "12", 40},
        {"no number", "4x", 40, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(platform::settings_store_file());
        restart();
        dc_set_string(STRI_MSF_PATH, script.string());
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_size64(SI64_SERIAL_NUM, 40);
        save();
        // Written behind the save, as rows logged after it would do; the seal does not cover this
        // value.
        if (row.next != nullptr) {
            ASSERT_EQ(platform::settings_write_value("NEXT_SERIAL_NUM", row.next), 0);
        }
        restart();
        ASSERT_TRUE(load_env_settings()) << "the seal still matches";
        EXPECT_EQ(size64_of(SI64_SERIAL_NUM), row.shown);
        EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
        // The refusal is empty exactly where the stored number was readable. With 4x the start
        // still goes on from the sealed 40, but the reason is kept.
        EXPECT_EQ(log_serial_start_refusal().empty(), row.reads) << log_serial_start_refusal();
    }
}

// An S/N typed on the SYSTEM page (a set of the counters) and saved
// replaces the one the rows reached, a smaller one too; a store that never
// held the rows' next S/N gets none.
TEST_F(settings_test, an_sn_set_and_saved_replaces_the_one_the_rows_reached)
{
    save();
    // A save alone does not create this value; it appears once a row has taken a number.
    EXPECT_EQ(stored("NEXT_SERIAL_NUM"), "<missing>");
    dc_set_size64(SI64_SERIAL_NUM, 40);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
    // The rows have counted up from 40, so 5 lies below what they reached and 100 above.
    for (std::uint64_t set : {std::uint64_t{5}, std::uint64_t{100}}) {
        SCOPED_TRACE(set);
        access_serial_num(serial_op_set, set);
        save();
        restart();
        ASSERT_TRUE(load_env_settings());
        // A load prefers the rows' next number when it is greater than the sealed one. With 5 set,
        // the save must therefore have replaced the stored one too, or the higher number would
        // come back.
        EXPECT_EQ(size64_of(SI64_SERIAL_NUM), set);
    }
}

TEST_F(settings_test, settings_saved_by_another_process_load_and_its_writes_lose_nothing)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    dc_set_string(STRI_SITE1_INFO, "left");
    // Applied before the fork, so the child holds a copy of these counters that grows stale while
    // the parent takes addresses. A save that wrote the copy back would undo the parent's
    // hand-outs.
    ASSERT_EQ(apply_bd_address_range(0x3000, 1000), "");
    std::uint64_t value = 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child's failed checks are recorded in its own memory, so they reach the parent only
    // through the exit code. It ends with _exit, which keeps it from running the remaining tests a
    // second time.
    if (child == 0) {
        for (int i = 0; i < 5; ++i)
            save();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // Meanwhile this process takes addresses, each written to the store.
    for (int i = 0; i < 40; ++i)
        make_serial_number(serial_kind_bd_address, serial_op_take, value);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 40 addresses were taken from 0x3000 on: 40 is 0x28, so the next is 0x3028, and 1000 - 40 =
    // 960 are left.
    EXPECT_EQ(platform::settings_read_string("BtAddressesGiven", "Next", ""), "000000003028");
    EXPECT_EQ(platform::settings_read_string("BtAddressesGiven", "Left", ""), "960");

    restart();
    ASSERT_TRUE(load_env_settings());
    // The parent has not saved, so this value and the text below can only come from the child's
    // saves.
    EXPECT_EQ(size_of(SIZE_SITE_COUNT), 2u);
    EXPECT_EQ(string_of(STRI_SITE1_INFO), "left");
    EXPECT_EQ(size64_of(SI64_BTADDR_CURRENT_ADDR), 0x3000u + 40);
}

TEST(settings_seal, is_salted_sha256_in_upper_case_hex)
{
    // The expected hash holds for this constant alone, and this test has no fixture to reset it.
    fixed_setting_reset(fixed_setting_seal_constant);
    // The sealed text is a script's bytes followed directly by one name and its value.
    EXPECT_EQ(settings_seal("ENDS 1\r\nSIZE_SITE_COUNT1"),
              "BC204CB731DA4DFDEAB5A675009DB9B407F672EEC9EDFD292D650DBEFEAAB72A");
}

TEST(settings_text, value_texts_by_type)
{
    struct row {
        datacenter::element_handle value;
        std::string text;
    };
    // With four decimals, -0.00005 rounds away from zero to -0.0001. Byte vectors and pointers
    // have no text form and give an empty text.
    const row rows[] = {
        {new dc_size_type("k", 4294967295u), "4294967295"},
        {new dc_size64_type("k", 18446744073709551615ull), "18446744073709551615"},
        {new dc_boolean_type("k", true), "1"},
        {new dc_boolean_type("k", false), "0"},
        {new dc_double_type("k", -0.00005), "-0.0001"},
        {new dc_double_type("k", 1234.5), "1234.5000"},
        {new dc_string_type("k", " raw "), " raw "},
        {new dc_byte_vector_type("k", {1}), ""},
        {new dc_refptr_type("k", nullptr), ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(dc_value_to_text(*r.value), r.text) << r.value->type_name;
    EXPECT_EQ(setting_value_name("BOOL_ENABLE_LOGGER:ENVSETTING#"), "BOOL_ENABLE_LOGGER");
    // A name without the suffix passes through unchanged.
    EXPECT_EQ(setting_value_name("APPLIED"), "APPLIED");
}

TEST(settings_text, split_tokens_drops_empty_tokens)
{
    using list = std::vector<std::string>;
    EXPECT_EQ(split_tokens(",", ",one,,two,"), (list{"one", "two"}));
    EXPECT_EQ(split_tokens(",", "alone"), (list{"alone"}));
    EXPECT_EQ(split_tokens(",", ""), list{});
    EXPECT_EQ(split_tokens(" ", "a  b c"), (list{"a", "b", "c"}));
    // The separator is plain text, so a number is split at its decimal point like any other text.
    EXPECT_EQ(split_tokens(".", "1.25"), (list{"1", "25"}));
}

TEST(settings_text, check_lines_digest_sums_the_digest_bytes)
{
    // The sum runs over the 32 digest bytes as numbers: for no input they begin E3 B0 C4, that is
    // 227 + 176 + 196, and come to 4399 in all. One off is refused.
    EXPECT_TRUE(check_lines_digest(4399, {}));   // SHA-256 of no bytes
    EXPECT_FALSE(check_lines_digest(4398, {}));
    EXPECT_TRUE(check_lines_digest(3904, {":1020000000", ":00000001FF"}));
}

TEST(settings_text, read_file_text_and_wide_to_narrow)
{
    zv_test::scratch_dir dir;
    // The length is given because the text holds a zero byte, at which the string would otherwise
    // end after its first letter.
    const std::string bytes("a\0\r\nb", 5);
    EXPECT_EQ(read_file_text(dir.write("f.bin", bytes).string()).bytes, bytes);
    // What is no regular file is refused unopened, named: no wait on a pipe,
    // no read without end of a device, no abort on a folder.
    for (const auto& made : zv_test::unreadable_files()) {
        SCOPED_TRACE(made.kind);
        made.make(dir.file("script.msf"));
        const platform::whole_file read = read_file_text(dir.file("script.msf").string());
        EXPECT_FALSE(read.read());
        EXPECT_EQ(read.why, made.named);
        // No part of a refused file is handed back, so a caller that wants to tell it from an
        // empty file must ask read().
        EXPECT_EQ(read.bytes, "");
    }
    // The accented letter, U+00E9, becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(wide_to_narrow(L"caf\u00E9"), "caf\xC3\xA9");
    EXPECT_EQ(wide_to_narrow(L""), "");
}

}  // namespace
