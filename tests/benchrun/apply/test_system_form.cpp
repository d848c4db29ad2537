/*
 * Exercises the system page's form without a window: scripts go in as files, and the results are
 * read back from the form's controls and messages and from the shared key store. Loading tests
 * write a script into a scratch directory and pass its path to load_script, whose returned text is
 * empty on success. Start tests save the settings, change a file on disk, reset the store, set the
 * defaults again and let a new form load itself, because the keys outlive a form. Leaving tests
 * begin from a page that would pass and change one field at a time, so a refusal points at that
 * field.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/own_values_file.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/core/store_reset.h"
#include "support/device_keys.h"
#include "support/file_fixtures.h"
#include "support/not_regular_files.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"

namespace test_system_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// Device keys the catalogue knows: the rig's, and one that allows the high baud rates.
constexpr const wchar_t* rig_dut = L"DUT 6108A1C";
constexpr const wchar_t* high_baud_dut = L"DUT 7c0a01e";
// Together with RFINDEVICE 2002 this one item satisfies the RF item check, so a script that holds
// it fails only for what a test leaves out or adds.
constexpr const wchar_t* rf_item = L"ITEM 2100 MIN 1 MAX 2 RETRY 1 ALGORITHM 0";

// Common ground for the page's tests: a form whose page requests go to a real sheet model, and
// helpers that write scripts. The members are built before the constructor body runs, so the form
// exists before the defaults are set and must not need them until it is used.
class system_form_test : public zv_test::station_store_test {
protected:
    system_form_test()
    {
        init_datacenter_defaults();
        // The form asks for pages through this callback. Only the pages the sheet returns are
        // recorded, so a request that brings in nothing new leaves the list as it was. It captures
        // this, which holds because form, sheet and list live in the same fixture object.
        form.show_pages = [this](int mode) {
            for (const auto page : sheet.show_pages(mode))
                added.push_back(page);
        };
    }

    // Writes the lines in the script's byte form and returns the path to load. Calls with the same
    // name reuse one path, so a loop over cases replaces its script on each round and a path kept
    // from an earlier call then names the newer text.
    std::string script(const std::vector<std::wstring>& lines, const char* name = "test.msf")
    {
        const byte_vector bytes = zv_test::msf_bytes(lines);
        return dir.write(name, std::string(bytes.begin(), bytes.end())).string();
    }
    // A good script with extra lines.
    std::string good_script(std::vector<std::wstring> extra = {}, const wchar_t* dut = rig_dut,
                            const char* name = "good.msf")
    {
        std::vector<std::wstring> lines = {L"PRODUCTNAME speaker", dut, L"RFINDEVICE 2002", rf_item};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return script(lines, name);
    }
    // Gives false both for a key that is absent and for one that holds false. A test that must
    // tell the two apart calls dc_get_bool and checks its result as well.
    bool flag(const std::string& key)
    {
        bool value = false;
        return dc_get_bool(key, value) && value;
    }

    zv_test::scratch_dir dir;
    system_form form;
    config_sheet_model sheet;
    // Pages in the order the sheet gave them, over the whole test. It is not cleared between
    // loads, so comparing it after a second load also shows whether that load added any.
    std::vector<config_page> added;
};

// Needs neither store nor form, so it runs without the fixture: the check works on the device text
// and the item list alone.
TEST(system_rf_items, fit_the_instrument_the_script_names)
{
    struct rf_case {
        const char* rf_in_device;
        std::vector<std::uint32_t> items;
        bool fits;
    };
    // The verdict belongs to the pair, not to the item: 7700 fits 2401 but not 2001, and 8000 is
    // refused for 2501. An empty list passes for 2003.
    const rf_case cases[] = {
        {"2401", {8000, 9800}, false},   // MT8852 items for an N4010A
        {"2401", {7700}, true},
        {"2002", {2100}, true},          // the common list
        {"2001", {8999}, true},
        {"2001", {7700}, false},
        {"2501", {2320}, true},
        {"2501", {8000}, false},
        {"2001x", {9800}, true},         // not a number: 0, no check
        {"2003", {}, true},              // the test board needs none
    };
    // Some device names appear twice, but with opposite expectations, so the name together with
    // the expected value in the failure text identifies the row.
    for (const auto& c : cases)
        EXPECT_EQ(check_rf_items(c.rf_in_device, c.items), c.fits) << c.rf_in_device;
}

TEST_F(system_form_test, a_script_without_a_header_key_or_with_a_bad_item_fails_with_its_text)
{
    struct load_case {
        std::vector<std::wstring> lines;
        const char* error;
    };
    const load_case cases[] = {
        {{L"PRODUCTNAME p", rig_dut, rf_item}, "NO RFINDEVICE infomation in MSF file"},
        {{L"PRODUCTNAME p", rig_dut, L"RFINDEVICE 2401", L"ITEM 8050 A 1", L"ITEM 9800 x"},
         "Not Select Any RF Test Item  in MSF file!"},
        {{rig_dut, L"RFINDEVICE 2002", rf_item}, "NO Product infomation in MSF file"},
        {{L"PRODUCTNAME p", L"RFINDEVICE 2002", rf_item}, "NO DUT infomation in MSF file"},
        {{L"PRODUCTNAME p", rig_dut, L"RFINDEVICE 2002", rf_item, L"ITEM 9850 OPERATION_MODE x"},
         "get permission operation mode failed"},
        {{L"PRODUCTNAME p", rig_dut, L"RFINDEVICE 2002", rf_item, L"ITEM 9850 PERMISSION_STATUS x"},
         "get permission operation mode failed"},
        // The script reader's refusal, naming the line, is the page's text.
        {{L"PRODUCTNAME p", rig_dut, L"RFINDEVICE 2002", rf_item, L"ITEM 6x5 VALUE 7"},
         "Error: script line 5 \"ITEM 6x5 VALUE 7\": the item number is not a whole decimal number !!"},
        // A line an operator reads as an item line is one or refuses the script.
        {{L"PRODUCTNAME p", rig_dut, L"RFINDEVICE 2002", rf_item, L" ITEM 9850 OPERATION_MODE x"},
         "Error: script line 5 \" ITEM 9850 OPERATION_MODE x\": the word ITEM is not at the line's start !!"},
    };
    // One form takes all the scripts in turn, so this also shows that a refusal leaves no
    // half-loaded state behind for the next attempt.
    for (const auto& c : cases) {
        EXPECT_EQ(form.load_script(script(c.lines)), c.error);
        EXPECT_FALSE(form.script_loaded());
    }
    EXPECT_TRUE(added.empty()) << "no page comes in before a good load";
    // A path with no file must give some text. Which text is not fixed here, only that it is not
    // the empty string that means success.
    EXPECT_EQ(form.load_script(dir.file("missing.msf").string()).empty(), false);
}

TEST_F(system_form_test, a_good_load_fills_the_store_and_the_page_and_brings_in_the_pages_once)
{
    // Set beforehand so that the load has something to clear; otherwise the check for false below
    // would pass even if the load never touched the key.
    dc_set_bool(APPLIED, true);
    const std::string path = good_script({L"ITEM 590 PREFIX A OPTION autosn",
                                          L"ITEM 595 PREFIX ZV SN_LENGTH 6 PARAM_ENABLE_MODIFY enable"});
    ASSERT_EQ(form.load_script(path), "");
    EXPECT_TRUE(form.script_loaded());
    EXPECT_EQ(form.messages(), std::vector<std::wstring>{L"LOAD SCRIPT SUCCESS"});
    EXPECT_EQ(get_control_text(sys_product_name, form), "speaker");
    EXPECT_EQ(get_control_text(sys_script_path, form), path);
    EXPECT_EQ(get_control_text(sys_customer_prefix, form), "ZV");
    EXPECT_EQ(form.sn_length(), 6u);
    EXPECT_EQ(get_device_id(), zv_test::kw6301_001_key);
    EXPECT_FALSE(flag(APPLIED));
    EXPECT_FALSE(form.applied());
    // The path is kept in the store as well as on the page because the start finds the script to
    // reload through this key.
    std::string stored;
    ASSERT_TRUE(dc_get_string(STRI_MSF_PATH, stored));
    EXPECT_EQ(stored, path);
    EXPECT_EQ(get_msf_header().at("PRODUCTNAME"), "speaker");
    EXPECT_EQ(get_msf_items().count(2100), 1u);

    // The loaded column, with 1254 by item 590 and 1255/1256 by item 595.
    for (const int id : {sys_save_log, sys_pass_alarm, sys_load_file, sys_change_password, sys_serial_number,
                         sys_accessory_sn, sys_device_name_sn, sys_customer_prefix})
        EXPECT_TRUE(form.control(id)->enabled) << id;
    // The load by itself leaves this button off. With logging on it is enabled by update_controls,
    // as the last test in the file shows.
    EXPECT_FALSE(form.control(sys_browse_log)->enabled);
    EXPECT_FALSE(form.control(sys_check_calibration)->visible);

    // Compared as a whole vector, so the order in which the pages come in is checked along with
    // the set.
    const std::vector<config_page> seven = {config_page::device,   config_page::instrument,
                                            config_page::bt_address, config_page::rf_meter,
                                            config_page::handler,  config_page::manufacture_info,
                                            config_page::apply};
    EXPECT_EQ(added, seven);
    // The second script has MANUAL in item 590 and no item 595, so the fields the first script
    // enabled must go off again and the prefix and length must empty. Each load works these out
    // anew instead of adding to what the last one left.
    ASSERT_EQ(form.load_script(good_script({L"ITEM 590 PREFIX A OPTION MANUAL"})), "");
    EXPECT_EQ(added, seven) << "a second load adds nothing";
    EXPECT_FALSE(form.control(sys_accessory_sn)->enabled);
    EXPECT_FALSE(form.control(sys_device_name_sn)->enabled);
    EXPECT_EQ(get_control_text(sys_customer_prefix, form), "") << "no item 595 empties the prefix";
    EXPECT_EQ(form.sn_length(), 0u);
}

TEST_F(system_form_test, later_scripts_never_clear_the_high_baud_rate_or_the_permission_mode)
{
    // Without quotes the blank ends the value after the word verify, the rest no longer reads as
    // the item's parameters, and the load is refused. The next script puts quotes around the same
    // values and passes.
    ASSERT_EQ(form.load_script(good_script(
                  {L"ITEM 9850 OPERATION_MODE verify only PERMISSION_STATUS has permission"}, high_baud_dut)),
              "get permission operation mode failed")
        << "a value with blanks is not one token";
    ASSERT_EQ(form.load_script(good_script({L"ITEM 9850 OPERATION_MODE \"verify only\" PERMISSION_STATUS "
                                            L"\"has permission\""},
                                           high_baud_dut)),
              "");
    EXPECT_TRUE(flag(HIGH_BAUDRATE));
    EXPECT_TRUE(flag(APP_OPERATION_MODE));
    // This script has the device without high rates and no item 9850, so it would expose a load
    // that writes false for whatever a script does not mention.
    ASSERT_EQ(form.load_script(good_script()), "");
    EXPECT_TRUE(flag(HIGH_BAUDRATE)) << "a device without high rates leaves it";
    EXPECT_TRUE(flag(APP_OPERATION_MODE)) << "a script without item 9850 leaves it";
    // The permission mode goes off only when an item 9850 says so. Both of its parameters are
    // given here, because an item with just one of them is refused in the table of bad scripts.
    ASSERT_EQ(form.load_script(good_script({L"ITEM 9850 OPERATION_MODE Normal PERMISSION_STATUS x"})), "");
    EXPECT_FALSE(flag(APP_OPERATION_MODE));
}

TEST_F(system_form_test, item_595_decides_the_second_device_name)
{
    struct name_case {
        const wchar_t* item;
        bool second;
    };
    // Only a value that reads as true turns the second name on; a missing parameter and an unknown
    // word both count as off and do not fail the load.
    const name_case cases[] = {
        {L"ITEM 595 PREFIX ZV SN_LENGTH 4 ENABLE_SECOND_NAME false", false},
        {L"ITEM 595 PREFIX ZV SN_LENGTH 4 ENABLE_SECOND_NAME enable", true},
        {L"ITEM 595 PREFIX ZV SN_LENGTH 4", false},
        {L"ITEM 595 PREFIX ZV SN_LENGTH 4 ENABLE_SECOND_NAME maybe", false},
    };
    for (const auto& c : cases) {
        // Set to true before each round, so a row that expects false proves that the load wrote it
        // and not that the key had been false all along.
        dc_set_bool(DC_BOOL_SUPPORT_TWO_DEV_NAME, true);
        ASSERT_EQ(form.load_script(good_script({c.item})), "") << to_multibyte(c.item);
        EXPECT_EQ(flag(DC_BOOL_SUPPORT_TWO_DEV_NAME), c.second) << to_multibyte(c.item);
        EXPECT_FALSE(form.control(sys_customer_prefix)->enabled) << "PARAM_ENABLE_MODIFY defaults to DISABLE";
    }
}

TEST_F(system_form_test, a_failing_load_after_a_good_one_changes_nothing)
{
    // Loaded with the high baud device, while the failing script names the other one, so device
    // key, flags and product name would all differ if the bad load let anything through.
    ASSERT_EQ(form.load_script(good_script({}, high_baud_dut)), "");
    dc_set_bool(APPLIED, true);
    // Copies the key into the form. Both must be true before the failing load, since a good load
    // resets both, and a load that clears them too early would show in either place.
    form.read_applied();
    const auto keys_before = dc_snapshot();
    const auto controls_before = form.controls();

    // Fails at the permission item, after the device key and the flags were read.
    const std::string bad = script({L"PRODUCTNAME other", rig_dut, L"RFINDEVICE 2002", rf_item,
                                    L"ITEM 9850 OPERATION_MODE x"},
                                   "bad.msf");
    EXPECT_EQ(form.load_script(bad), "get permission operation mode failed");

    const auto keys_after = dc_snapshot();
    // Equal size, together with every old key found again with its old value, means that no key
    // was added, dropped or changed. Without the size check an added key would go unnoticed.
    ASSERT_EQ(keys_after.size(), keys_before.size());
    for (const auto& [key, value] : keys_before)
        EXPECT_EQ(keys_after.at(key), value) << key;
    EXPECT_TRUE(form.script_loaded());
    EXPECT_TRUE(form.applied());
    for (const auto& [id, state] : controls_before) {
        EXPECT_EQ(form.control(id)->text, state.text) << id;
        EXPECT_EQ(form.control(id)->enabled, state.enabled) << id;
        EXPECT_EQ(form.control(id)->entries, state.entries) << id;
    }
}

TEST_F(system_form_test, start_reloads_the_saved_script_or_names_a_store_whose_seal_fails)
{
    const std::string path = good_script();
    dc_set_string(STRI_MSF_PATH, path);
    dc_set_string(STRI_DEV_NAME_PREFIX, "SAVED");
    ASSERT_TRUE(save_env_settings().written);
    // Emptied in memory after the save, so the value SAVED found later can only have come from the
    // settings file.
    dc_set_string(STRI_DEV_NAME_PREFIX, "");

    // A second form stands for the program starting again. It has no show_pages callback, unlike
    // the fixture's form, and its load still has to succeed.
    system_form restored;
    restored.load();
    EXPECT_TRUE(restored.script_loaded());
    EXPECT_EQ(restored.messages(), std::vector<std::wstring>{L"LOAD SCRIPT SUCCESS"});
    std::string prefix;
    ASSERT_TRUE(dc_get_string(STRI_DEV_NAME_PREFIX, prefix));
    EXPECT_EQ(prefix, "SAVED");

    // A hand-edited value breaks the seal: defaults kept, the file named.
    ASSERT_TRUE(reg_write_string(setting_value_name(STRI_DEV_NAME_PREFIX), "EDITED"));
    // Emptied once more so that a refused file that was taken over anyway, wholly or in part,
    // would show up as a prefix that is not empty.
    dc_set_string(STRI_DEV_NAME_PREFIX, "");
    system_form refused;
    refused.load();
    EXPECT_FALSE(refused.script_loaded());
    ASSERT_EQ(refused.messages().size(), 1u);
    EXPECT_EQ(refused.messages()[0], to_wide(std::string(text_settings_refused) + " "
                                             + platform::settings_store_file().string()));
    ASSERT_TRUE(dc_get_string(STRI_DEV_NAME_PREFIX, prefix));
    EXPECT_EQ(prefix, "");

    // A saved script that no longer loads is listed too (its seal then fails
    // as well, since the seal covers the script's text).
    dir.write("good.msf", "broken");
    system_form broken;
    broken.load();
    EXPECT_FALSE(broken.script_loaded());
    EXPECT_EQ(broken.messages().size(), 1u);
}

// A script the saved settings name that cannot be read (missing, or no
// regular file: never opened, so the start neither waits on a pipe nor reads
// a device on) leaves the page on the defaults: the seal's line, and the
// script and why on the line after it.
TEST_F(system_form_test, start_names_a_script_that_cannot_be_read_on_the_line_after_the_seals)
{
    const std::string path = good_script();
    dc_set_string(STRI_MSF_PATH, path);
    // The save has to come before the script is made unreadable, because the seal covers the
    // script's text and is computed while that text can still be read.
    ASSERT_TRUE(save_env_settings().written);
    for (const auto& r : zv_test::unreadable_files()) {
        SCOPED_TRACE(r.kind);
        r.make(path);
        // Drops what the last round left in memory and sets the defaults again, so that the form
        // built next sees only what is on disk. Without this pair the keys of the earlier round
        // would hide a start that reads nothing.
        reset_station_store_for_tests();
        init_datacenter_defaults();
        system_form started;
        started.load();
        EXPECT_FALSE(started.script_loaded());
        EXPECT_EQ(started.messages(),
                  (std::vector<std::wstring>{
                      to_wide(std::string(text_settings_refused) + " " + platform::settings_store_file().string()),
                      to_wide("The script " + path + " cannot be read: " + r.named)}));
    }
}

// A settings file that stands but does not read (NUL bytes, as a power cut
// leaves a file: all of them, or from a line on; or what the store's load
// refuses) leaves the page on the defaults and says so: the file, and why
// on the line after. A fresh station, with no settings file, lists nothing.
TEST_F(system_form_test, start_names_a_settings_file_that_does_not_read_and_why)
{
    dc_set_string(STRI_MSF_PATH, good_script());
    ASSERT_TRUE(save_env_settings().written);
    const std::filesystem::path file = platform::settings_store_file();
    std::string cut = zv_test::scratch_dir::read(file);   // its bytes NUL from its third line on
    // The inner search finds the first line break, the outer one the second, and one more is the
    // first byte of line three. For "a\nbb\nccc\n" the breaks are at 1 and 4, so the result is 5
    // and the last 4 of 9 bytes are overwritten. The file keeps its length.
    const std::size_t third_line = cut.find('\n', cut.find('\n') + 1) + 1;
    cut.replace(third_line, std::string::npos, cut.size() - third_line, '\0');
    const std::string unreadable = std::string(text_settings_unreadable) + " " + file.string();
    // Builds a step that fills the settings file with the given bytes. The bytes are copied into
    // the step, since it runs later in the loop, while the path is held by reference and must
    // outlive the cases. The step ignores its argument; it is there to match the makers for files
    // that are not regular.
    const auto write = [&](const std::string& bytes) {
        return [&file, bytes](const std::filesystem::path&) { std::ofstream(file, std::ios::binary) << bytes; };
    };
    struct start_case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::vector<std::string> messages;
    };
    std::vector<start_case> cases = {
        {"every byte a NUL", write(std::string(4096, '\0')), {unreadable, "it holds nothing but NUL bytes"}},
        {"NUL bytes from its third line on", write(cut), {unreadable, "its line 3 holds a NUL byte"}},
        {"missing: a fresh station", zv_test::clear_for_not_regular, {}},
    };
    // These kinds give three lines, not two: the log's next S/N is read from the same file and
    // reports its own failure first, followed by the file's name and the reason.
    for (const auto& kind : zv_test::not_regular_files)
        cases.push_back({kind.kind, kind.make,
                         {"The log's next S/N in " + file.string() + " cannot be read: " + kind.named, unreadable,
                          kind.named}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters from here: first spoil the file, then forget the state in memory, then set
        // the defaults, and only then build and load the form.
        c.make(file);
        reset_station_store_for_tests();
        init_datacenter_defaults();
        system_form started;
        started.load();
        EXPECT_FALSE(started.script_loaded());
        std::vector<std::wstring> messages;
        for (const std::string& message : c.messages)
            messages.push_back(to_wide(message));
        EXPECT_EQ(started.messages(), messages);
    }
}

// The station's own file that does not read, beside settings that load:
// nothing is handed out, and the page lists why first at the start, as the
// start box says it.
TEST_F(system_form_test, start_lists_an_own_file_that_does_not_read_first)
{
    dc_set_string(STRI_MSF_PATH, good_script());
    ASSERT_TRUE(save_env_settings().written);
    const std::filesystem::path own = own_values_file_of(platform::settings_store_file());
    std::ofstream(own, std::ios::binary) << "not the station's\n";
    reset_station_store_for_tests();
    init_datacenter_defaults();
    // Taken after the reset and held while the form loads. The saves scope is built on it and
    // declared later, so it ends before the lock is released.
    station_settings_lock settings = lock_station_settings();
    ASSERT_TRUE(settings.lock.held()) << settings.refusal;
    const station_saves_scope saves(settings);
    system_form started;
    started.load();
    // A refused own file does not stop the script from loading; the two failures are independent,
    // and only the refusal text is added to the page's list.
    EXPECT_TRUE(started.script_loaded());
    const std::string refusal = own_file_refusal();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The reason after the colon is left open.
    EXPECT_EQ(refusal.rfind("The values this station handed out, kept in " + own.string() + ", cannot be read: ", 0),
              0u)
        << refusal;
    ASSERT_FALSE(started.messages().empty());
    EXPECT_EQ(started.messages().front(), to_wide(refusal));
    EXPECT_EQ(own_values_start_notices(), std::vector<std::string>{refusal});
}

// At start the page shows the log's S/N the rows go on from: the next one
// the rows saved, also when the seal no longer matches (it lies outside the
// seal). One that does not read leaves the sealed S/N and is listed first,
// naming the file and the text.
TEST_F(system_form_test, start_shows_the_sn_the_rows_go_on_from_and_lists_one_that_does_not_read)
{
    dc_set_string(STRI_MSF_PATH, good_script());
    // The sealed number. The rows put a different one beside it, so the number on the page tells
    // which was used: 47 for the saved next one, 40 for this fallback.
    dc_set_size64(SI64_SERIAL_NUM, 40);
    ASSERT_TRUE(save_env_settings().written);
    const std::string seal_refused = std::string(text_settings_refused) + " " + platform::settings_store_file().string();
    // The next S/N is written as raw text so that a row can hold one that does not parse. In the
    // last row the seal is broken and the script is not loaded, yet 47 is still shown.
    const struct {
        const char* name;
        const char* next;
        const char* edited_prefix;   // a sealed value edited by hand; nullptr: none
        const wchar_t* shown;
        std::vector<std::string> messages;
    } rows[] = {
        {"the rows went on after the save", "47", nullptr, L"47", {text_script_loaded}},
        {"a next S/N that does not read", "4x", nullptr, L"40",
         {"The log's next S/N in " + platform::settings_store_file().string() +
              " cannot be read: [Benchrun2] NEXT_SERIAL_NUM=4x: not an S/N of at most 20 decimal digits below "
              "18446744073709551615",
          text_script_loaded}},
        {"the seal no longer matching", "47", "EDITED", L"47", {seal_refused}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(platform::settings_write_value("NEXT_SERIAL_NUM", row.next), 0);
        if (row.edited_prefix != nullptr) {
            // The edit is not undone afterwards, so the row that breaks the seal has to stay the
            // last one.
            ASSERT_EQ(platform::settings_write_value(setting_value_name(STRI_DEV_NAME_PREFIX), row.edited_prefix), 0);
        }
        reset_station_store_for_tests();
        init_datacenter_defaults();
        system_form started;
        started.load();
        // Loading fills the store; showing copies the store into the controls. The text of the S/N
        // field is checked only after both.
        started.show();
        EXPECT_EQ(started.control(sys_serial_number)->text, row.shown);
        std::vector<std::wstring> messages;
        for (const std::string& message : row.messages)
            messages.push_back(to_wide(message));
        EXPECT_EQ(started.messages(), messages);
    }
}

TEST_F(system_form_test, load_file_shows_the_address_range_as_it_continues)
{
    constexpr std::uint64_t start = 0x005A0D001000ull;
    using state = std::vector<platform::ini_entry>;
    // Next minus Start is hexadecimal 320, which is 800 addresses given, and 1000 less 800 leaves
    // 200. The span's end is inclusive, so it is one below Next.
    const state given_800{{"Start", "005A0D001000"}, {"Count", "1000"}, {"Next", "005A0D001320"}, {"Left", "200"},
                          {"Spans", "005A0D001000-005A0D00131F"}};
    // Hexadecimal 3E8 is 1000, so Next lies just past the range and nothing is left. The start
    // still moves there although the count becomes 0.
    const state used_up{{"Start", "005A0D001000"}, {"Count", "1000"}, {"Next", "005A0D0013E8"}, {"Left", "0"},
                        {"Spans", "005A0D001000-005A0D0013E7"}};
    struct range_case {
        const char* name;
        std::uint32_t mode;
        state section;
        std::uint64_t start_after;
        std::uint32_t count_after;
    };
    const range_case cases[] = {
        {"800 given", 0, given_800, start + 800, 200},
        {"used up", 0, used_up, start + 1000, 0},
        {"no range applied: both stay", 0, {}, start, 1000},
        {"a record that does not read: both stay", 0, {{"Spans", "junk"}}, start, 1000},
        {"FIX ADDR: the count is 1000", 5, given_800, start, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the section that the round before wrote, so that the row with no range applied
        // really finds none.
        std::filesystem::remove(platform::settings_store_file());
        if (!c.section.empty()) {
            ASSERT_EQ(platform::settings_write_strings("BtAddressesGiven", c.section), 0);
        }
        reset_station_store_for_tests();   // the state read anew, as at a start
        init_datacenter_defaults();
        // The keys go in after the reset and the defaults, which would otherwise replace them. The
        // full range of 1000 is given each time, so any difference afterwards comes from the saved
        // section.
        dc_set_size(SIZE_BTADDR_TYPE, c.mode);
        dc_set_size64(SI64_BTADDR_START_ADDR, start);
        dc_set_size(SIZE_BTADDR_COUNT, 1000);
        // A value that is not empty, so that its clearing can be seen. Every row expects it gone,
        // whatever the address mode and whether or not the range moved.
        dc_set_string(MANUFACTURE_INFO, "batch");
        form.after_script_load();
        std::uint64_t start_after = 0;
        std::uint32_t count_after = 0;
        ASSERT_TRUE(dc_get_size64(SI64_BTADDR_START_ADDR, start_after));
        ASSERT_TRUE(dc_get_size(SIZE_BTADDR_COUNT, count_after));
        EXPECT_EQ(start_after, c.start_after);
        EXPECT_EQ(count_after, c.count_after);
        // Only where the range moved on: the current address must then follow the new start, not
        // the one set above.
        if (c.mode == 0 && c.start_after != start) {
            EXPECT_EQ(get_btaddr_setting(1), c.start_after) << "Current";
        }
        std::string info;
        ASSERT_TRUE(dc_get_string(MANUFACTURE_INFO, info));
        EXPECT_EQ(info, "");
    }
    // Removed, not set to some value, since the rule under test concerns a key that does not
    // exist. The call must create it.
    dc_remove_element(SIZE_BTADDR_TYPE);
    form.after_script_load();
    std::uint32_t mode = 0;
    ASSERT_TRUE(dc_get_size(SIZE_BTADDR_TYPE, mode));
    EXPECT_EQ(mode, 3u) << "an absent mode becomes NO WRITE";
}

// Begins from a loaded script and a page that may be left, so each test can spoil one field and
// attribute the refusal to it.
class system_leave_test : public system_form_test {
protected:
    system_leave_test()
    {
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor. The length of 20 leaves 12 characters for the prefix under the limit of 32.
        EXPECT_EQ(form.load_script(good_script({L"ITEM 595 PREFIX ZV SN_LENGTH 20"})), "");
        set_control_text(sys_serial_number, form, L"5");
        set_control_text(sys_accessory_sn, form, L"6");
        set_control_text(sys_device_name_sn, form, L"7");
        set_control_text(sys_customer_prefix, form, L"");
        // Logging is off so that the empty log folder set below is no reason to refuse.
        form.control(sys_save_log)->check = check_unchecked;
        set_control_text(sys_log_folder, form, L"");
    }
    // Tries to leave the page and returns the refusal text, empty when leaving is allowed. It also
    // checks on each call that the verdict and the text agree, so the tests compare only the text.
    std::wstring leave()
    {
        const auto result = form.kill_active();
        EXPECT_EQ(result.may_leave, result.message.empty());
        return result.message;
    }
};

TEST_F(system_leave_test, checks_each_number_field_and_keeps_the_stores_before_a_refusal)
{
    struct field_case {
        int id;
        std::wstring text;
        const wchar_t* error;
    };
    // A null error means accepted. Length is checked before format: the value of 20 digits is
    // refused as longer than 16, while sixteen nines pass. The accessory number has a lower limit,
    // as its 11 digits show, and takes no sign. The prefix has 13 letters, and 13 plus 20 is 33,
    // one over the limit.
    const field_case cases[] = {
        {sys_serial_number, L"", L"S/N is empty"},
        {sys_serial_number, L"12345678901234567", L"S/N length > 16"},
        {sys_serial_number, L"12a", L"Get S/N value failed"},
        {sys_serial_number, L"18446744073709551615", L"S/N length > 16"},   // all ones: too long first
        {sys_serial_number, L"9999999999999999", nullptr},
        {sys_accessory_sn, L"", L"The accessory serial number is empty"},
        {sys_accessory_sn, L"12345678901", L"Accessory serial number Length over range"},
        {sys_accessory_sn, L"+1", L"get Accessory serial number information failed."},
        {sys_device_name_sn, L"", L"The Start of Device Name Serial Number is empty"},
        {sys_device_name_sn, L"12345678901234567", L"The Start of Device Name Serial Number is too long"},
        {sys_device_name_sn, L"x", L"The Device Name Serial Number format error"},
        {sys_customer_prefix, L"ABCDEFGHIJKLM", L"Customer Prefix + SN length > 32"},
    };
    for (const auto& c : cases) {
        const std::wstring before = form.control(c.id)->text;
        set_control_text(c.id, form, c.text);
        EXPECT_EQ(leave(), c.error != nullptr ? c.error : L"") << to_multibyte(c.text);
        // Puts the good text back so that the next row again has just one bad field.
        set_control_text(c.id, form, before);
    }
    // The bad prefix came after the numbers: they are stored.
    std::uint64_t value = 0;
    // The accepted row had stored sixteen nines. Finding 5 here shows that a later leave, though
    // refused at the prefix, wrote the restored number.
    access_serial_num(serial_op_get, value);
    EXPECT_EQ(value, 5u);
    make_serial_number(serial_kind_device_name, serial_op_get, value);
    EXPECT_EQ(value, 7u);

    // Twelve letters plus the length of 20 make exactly 32, the longest that is allowed.
    set_control_text(sys_customer_prefix, form, L"ABCDEFGHIJKL");
    EXPECT_EQ(leave(), L"");
    std::string prefix;
    ASSERT_TRUE(dc_get_string(STRI_DEV_NAME_PREFIX, prefix));
    EXPECT_EQ(prefix, "ABCDEFGHIJKL");
}

// Only a number typed is set: a counter that went on since the page showed
// it (the station's own file may keep it ahead of the page) is neither set
// back by an APPLY that typed none nor has its pool of numbers given back
// emptied; a number typed is set as typed, lower too, and empties the pool.
TEST_F(system_leave_test, only_a_counter_typed_is_set)
{
    for (const auto& [id, kind] : {std::pair{sys_device_name_sn, int{serial_kind_device_name}},
                                   std::pair{sys_accessory_sn, int{serial_kind_accessory}}}) {
        SCOPED_TRACE(kind);
        std::uint64_t value = 7;
        make_serial_number(kind, serial_op_set, value);
        // Must come before the numbers are taken: the page then still shows 7 while the counter
        // moves on, which is the situation under test.
        form.show();
        EXPECT_EQ(form.control(id)->text, L"7");
        std::uint64_t taken = 0;
        // Two takes move the counter from 7 to 9. The release gives back the number from the
        // second take, so one number is free in the pool when the page is left.
        make_serial_number(kind, serial_op_take, taken);
        make_serial_number(kind, serial_op_take, taken);
        make_serial_number(kind, serial_op_release, taken);
        EXPECT_EQ(leave(), L"");
        make_serial_number(kind, serial_op_get, value);
        EXPECT_EQ(value, 9u) << "the page's 7 left as shown sets nothing";
        EXPECT_EQ(serial_pool_count(kind).free, 1u) << "the number given back stays in the pool";

        set_control_text(id, form, L"3");
        EXPECT_EQ(leave(), L"");
        make_serial_number(kind, serial_op_get, value);
        EXPECT_EQ(value, 3u) << "typed lower, set as typed";
        EXPECT_EQ(serial_pool_count(kind).free, 0u);
    }
}

TEST_F(system_leave_test, the_log_folder_must_be_named_and_usable_when_logging)
{
    EXPECT_EQ(leave(), L"") << "not logging: an empty folder is stored";
    std::string folder;
    ASSERT_TRUE(dc_get_string(STRI_LOGGER_PATH, folder));
    EXPECT_EQ(folder, "");

    // From here on the folder matters: the same empty text that was stored a moment ago is
    // refused.
    form.control(sys_save_log)->check = check_checked;
    EXPECT_EQ(leave(), L"Log path is empty, please check!");

    // A folder that cannot be made says so; one that stands and takes no file
    // says that it takes no row.
    const std::wstring not_created = L"Log path can not be created, please check!\n";
    // A plain file in the place of the parent folder makes creation fail for every user, root
    // included.
    const auto file = dir.write("plain_file", "x");
    std::vector<std::pair<std::filesystem::path, std::wstring>> unusable = {{file / "log", not_created}};
    // Permission bits do not hold root back, so these two cases would not fail for root and are
    // left out there. Without write permission a subfolder cannot be made, while the folder itself
    // exists but takes no new file.
    if (geteuid() != 0) {
        const auto locked = dir.path() / "locked";
        std::filesystem::create_directory(locked);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        unusable.emplace_back(locked / "log", not_created);
        unusable.emplace_back(locked, L"The log folder cannot take a row, please check!\n");
    }
    for (const auto& [path, title] : unusable) {
        set_control_text_a(path.string(), sys_log_folder, form);
        const std::wstring message = leave();
        // Compares only the title, path and colon; the reason that follows depends on the system.
        EXPECT_EQ(message.rfind(title + to_wide(path.string()) + L": ", 0), 0u) << to_multibyte(message);
        bool logging = false;
        // The first leave stored false, so the key must be present. The box is checked by now, and
        // a leave that stored it before testing the folder would give true.
        EXPECT_TRUE(dc_get_bool(BOOL_ENABLE_LOGGER, logging));
        EXPECT_FALSE(logging) << "nothing of the last step is stored";
    }

    // Two missing levels, so the parent has to be created as well.
    const auto made = dir.path() / "new" / "log";
    set_control_text_a(made.string(), sys_log_folder, form);
    form.control(sys_pass_alarm)->check = check_checked;
    EXPECT_EQ(leave(), L"");
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_TRUE(zv_test::scratch_dir::names(made).empty()) << "the write check leaves no file";
    EXPECT_TRUE(flag(BOOL_ENABLE_LOGGER));
    EXPECT_TRUE(flag(BOOL_ENABLE_PASS_ALARM));
}

TEST_F(system_form_test, applied_shows_only_load_and_change_and_leaving_stores_nothing)
{
    ASSERT_EQ(form.load_script(good_script()), "");
    dc_set_bool(APPLIED, true);
    // The key reaches the controls in steps: the store holds it, the form reads it, then the
    // controls are updated from the form. Leaving one out keeps the controls in the loaded state.
    form.read_applied();
    form.update_controls();
    for (const auto& row : system_control_states)
        EXPECT_EQ(form.control(row.id)->enabled, row.applied) << row.id;
    // An empty S/N is refused on a page that is not applied, so being allowed to leave shows that
    // the field checks are skipped here.
    set_control_text(sys_serial_number, form, L"");
    EXPECT_TRUE(form.kill_active().may_leave);
}

TEST_F(system_form_test, the_log_switches_follow_save_output_log_once_a_script_is_loaded)
{
    // Both boxes are checked by hand, so that the missing script is the only reason left for the
    // switches to stay off. The dump box must lose its check as well, not just be disabled.
    form.control(sys_save_log)->check = check_checked;
    form.control(sys_dump_eeprom)->check = check_checked;
    form.enable_log_controls();
    EXPECT_FALSE(form.control(sys_browse_log)->enabled) << "no script yet";
    EXPECT_EQ(form.control(sys_dump_eeprom)->check, check_unchecked);

    ASSERT_EQ(form.load_script(good_script()), "");
    form.update_controls();   // the default: logging on
    EXPECT_TRUE(form.control(sys_browse_log)->enabled);
    EXPECT_TRUE(form.control(sys_dump_eeprom)->enabled);
    // Changing the check does not move the dependent controls by itself; enable_log_controls has
    // to run after it, as it would after a click.
    form.control(sys_save_log)->check = check_unchecked;
    form.enable_log_controls();
    EXPECT_FALSE(form.control(sys_browse_log)->enabled);
    EXPECT_FALSE(form.control(sys_dump_eeprom)->enabled);
}

}  // namespace
