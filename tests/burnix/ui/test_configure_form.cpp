// The configuration dialog's decisions without a window: the lists, the
// write mode, ShowSettings and ValidateSettings.
#include <gtest/gtest.h>

#include "burnix/apply_worker.h"
#include "burnix/flash_config.h"
#include "burnix/ui/configure_form.h"
#include "zvbttool/ui/pickers.h"
#include "burnix/ui/script_choice.h"
#include "sim/pty/pty_pair.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"

namespace test_configure_form {

using burnix::configure_form;
using zvbttool::settings_map;

// Tests the configuration dialog's decisions on plain data, with no window. init_form fills the
// lists, SelectWriteMode picks the mode and makes the devices usable, ShowSettings carries a
// settings map into the form, and ValidateSettings carries the form back into a map and returns an
// error text, empty when all is well. Device n has its port under key 24 + 3n and its on/off
// switch under 26 + 3n, so device 2 uses 30 and 32. Later tests run the apply worker on such a
// form and check the reading of scripts and folder texts.
configure_form started_form(const std::vector<std::string>& ports = {"/dev/ttyS1", "/dev/ttyS0", "/dev/ttyUSB0"})
{
    configure_form form;
    // Key 4 is the log folder, the only setting the started form is given.
    burnix::init_form(form, ports, settings_map{{4, "/var/log/burnix"}});
    return form;
}

// A form after a script was chosen: devices usable, BOOT mode.
configure_form script_form()
{
    configure_form form = started_form();
    form.script_path = "/srv/line.msf";
    (void)burnix::SelectWriteMode(form, false);  // the started form holds both modes
    return form;
}

TEST(ConfigureForm, StartShowsSortedPortsFixedBaudAndDisabledDevices)
{
    const configure_form form = started_form();
    for (const auto& device : form.devices) {
        // The ports were passed with ttyS1 first, so this order shows that init_form sorts them.
        EXPECT_EQ(device.port.items, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
        // Every device starts on the same first port. Ticking two without choosing ports therefore
        // gives a collision, which later tests use.
        EXPECT_EQ(device.port.index, 0);
        EXPECT_FALSE(device.port.enabled);
        EXPECT_FALSE(device.usable);
        EXPECT_EQ(device.baud.items.size(), 10u);
        EXPECT_EQ(device.baud.text(), "115200:32");
        EXPECT_FALSE(device.baud.enabled);
    }
    EXPECT_EQ(form.write_mode.text(), "BOOT Mode");
    EXPECT_EQ(form.log_folder, "/var/log/burnix");
}

TEST(ConfigureForm, EmbeddedFlashKeyHoldsVodxAndOtherKeysLeaveTheListUsable)
{
    configure_form form = started_form();
    // true stands for an embedded-flash key: VODX is chosen and the list locked, so the operator
    // can't pick another mode.
    ASSERT_TRUE(burnix::SelectWriteMode(form, true));
    EXPECT_EQ(form.write_mode.text(), "VODX Mode");
    EXPECT_FALSE(form.write_mode.enabled);
    EXPECT_TRUE(form.devices[5].usable);
    EXPECT_EQ(form.devices[5].baud.text(), "115200:32");

    // Going back must undo both effects: BOOT is selected again and the list unlocked. The baud
    // list stays fixed in either case.
    ASSERT_TRUE(burnix::SelectWriteMode(form, false));
    EXPECT_EQ(form.write_mode.text(), "BOOT Mode");
    EXPECT_TRUE(form.write_mode.enabled);
    EXPECT_FALSE(form.devices[0].baud.enabled);

    // With the wanted mode absent from the list there is nothing to select, and the caller learns
    // it from the result.
    form.write_mode.items = {"other"};
    EXPECT_FALSE(burnix::SelectWriteMode(form, true));
}

TEST(ConfigureForm, ComboTextIsMatchedWholeIgnoringCase)
{
    burnix::combo_state combo{{"/dev/ttyS0", "/dev/ttyS10"}, 0, true};
    EXPECT_TRUE(burnix::SelectComboText(combo, "/DEV/TTYS10"));
    EXPECT_EQ(combo.index, 1);
    // /dev/ttyS1 is the beginning of /dev/ttyS10; a prefix match would wrongly accept it. A failed
    // search also leaves the earlier choice in place.
    EXPECT_FALSE(burnix::SelectComboText(combo, "/dev/ttyS1"));
    EXPECT_EQ(combo.index, 1);
}

// One row: the ticked devices with their port texts, and the error expected. An empty error means
// the selection is accepted.
struct validate_case {
    const char* name;
    std::vector<std::pair<int, std::string>> ticked;  // device, port
    std::string error;
};

TEST(ValidateSettings, PortCollisionsAndEmptySelections)
{
    // In the first row device 3 has a port of its own, yet the selection fails for the pair 0 and
    // 2. In the last row two empty ports count as equal, so they are reported as a collision, not
    // as a missing port.
    const validate_case cases[] = {
        {"devices 0 and 2 share a port", {{0, "/dev/ttyS0"}, {2, "/dev/ttyS0"}, {3, "/dev/ttyS1"}},
         "DEVICE0 and DEVICE2 use port is same"},
        {"distinct ports", {{0, "/dev/ttyS0"}, {2, "/dev/ttyS1"}}, ""},
        {"nothing ticked", {}, "Please Select COM Port"},
        {"two ticked devices without any port", {{1, ""}, {4, ""}}, "DEVICE1 and DEVICE4 use port is same"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure_form form = script_form();
        // Adds an empty entry to each list; without it SelectComboText could not choose the empty
        // port of the last row.
        for (auto& device : form.devices)
            device.port.items.push_back("");
        for (const auto& [n, port] : c.ticked) {
            form.devices[n].ticked = true;
            ASSERT_TRUE(burnix::SelectComboText(form.devices[n].port, port));
        }
        // A new map for each row, so no row sees keys written by the one before.
        settings_map settings;
        EXPECT_EQ(burnix::ValidateSettings(form, settings), c.error);
    }
}

TEST(ValidateSettings, ACollisionStopsBeforeLaterDevices)
{
    configure_form form = script_form();
    for (const int n : {0, 2, 3})
        form.devices[n].ticked = true;
    // Devices 0 and 2 stay on the first port, /dev/ttyS0, while device 3 moves to the third,
    // /dev/ttyUSB0. Only 0 and 2 collide.
    form.devices[3].port.index = 2;
    settings_map settings;
    EXPECT_EQ(burnix::ValidateSettings(form, settings), "DEVICE0 and DEVICE2 use port is same");
    // The map is filled while the devices are walked, so an error leaves it partly written: device
    // 0 is complete, device 2 has its switch (32) but not its port (30), and device 3 (35) and the
    // log switch (6) are not reached.
    EXPECT_EQ(settings.at(26), "on");
    EXPECT_EQ(settings.at(24), "/dev/ttyS0");
    EXPECT_EQ(settings.at(32), "on");
    EXPECT_EQ(settings.count(30), 0u);
    EXPECT_EQ(settings.count(35), 0u);
    EXPECT_EQ(settings.count(6), 0u);
}

TEST(ValidateSettings, AnUntickedDeviceMaySharePortAndKeepsItsOldPort)
{
    configure_form form = script_form();
    form.devices[0].ticked = true;
    form.devices[1].ticked = false;  // on the same first port
    form.log_directory = true;
    form.log_folder = "/srv/log";
    form.alarm = true;
    // An old port for device 1, to show that validation doesn't overwrite it.
    settings_map settings{{27, "/dev/old"}};
    ASSERT_EQ(burnix::ValidateSettings(form, settings), "");
    EXPECT_EQ(settings.at(26), "on");
    EXPECT_EQ(settings.at(24), "/dev/ttyS0");
    EXPECT_EQ(settings.at(25), "115200:32");
    // An unticked device is still written as off, so an earlier "on" can't survive in the map. Its
    // port is left as it was, even though its list stands on the port device 0 uses.
    EXPECT_EQ(settings.at(29), "off");
    EXPECT_EQ(settings.at(27), "/dev/old");
    EXPECT_EQ(settings.at(3), "/srv/line.msf");
    // BOOT is stored as "0"; the ShowSettings test below reads "1" as VODX.
    EXPECT_EQ(settings.at(2), "0");
    EXPECT_EQ(settings.at(6), "on");
    EXPECT_EQ(settings.at(4), "/srv/log");
    EXPECT_EQ(settings.at(7), "on");
}

TEST(ValidateSettings, NoScriptIsRefusedFirst)
{
    configure_form form = started_form();
    settings_map settings;
    EXPECT_EQ(burnix::ValidateSettings(form, settings), "Please Select MSF File!");
    // The script is checked before anything is written, so this error leaves the map untouched.
    EXPECT_TRUE(settings.empty());
}

TEST(ShowSettings, NothingWithoutAScriptPath)
{
    configure_form form = started_form();
    // An empty script path under key 3 makes the whole map count for nothing: the log folder and
    // the tick of device 0 are ignored as well.
    burnix::ShowSettings(form, settings_map{{3, ""}, {4, "/elsewhere"}, {26, "on"}});
    EXPECT_EQ(form.log_folder, "/var/log/burnix");
    EXPECT_FALSE(form.devices[0].usable);
}

TEST(ShowSettings, ShowsTheMapAndFoldersWithoutTrailingSeparator)
{
    configure_form form = started_form();
    // "ON" and ttyusb0 are in the wrong case on purpose: switches and ports are both matched
    // ignoring case.
    settings_map settings{{3, "/srv/line.msf"}, {2, "1"}, {4, "/dir/"}, {6, "ON"}, {7, "off"},
                          {26, "on"}, {24, "/dev/ttyusb0"}, {29, "off"}, {27, "/dev/ttyS1"}};
    burnix::ShowSettings(form, settings);
    EXPECT_EQ(form.script_path, "/srv/line.msf");
    EXPECT_EQ(form.write_mode.text(), "VODX Mode");
    EXPECT_EQ(form.log_folder, "/dir");
    EXPECT_TRUE(form.log_directory);
    EXPECT_TRUE(form.log_browse_enabled);
    EXPECT_FALSE(form.alarm);
    EXPECT_TRUE(form.devices[0].ticked);
    // The list's own spelling is shown, not the one in the map.
    EXPECT_EQ(form.devices[0].port.text(), "/dev/ttyUSB0");
    EXPECT_FALSE(form.devices[1].ticked);
    // The map says nothing of device 7; a script path is enough to make all devices usable.
    EXPECT_TRUE(form.devices[7].usable);

    // Removing the separator from the root would leave an empty folder, so "/" stays.
    settings[4] = "/";
    burnix::ShowSettings(form, settings);
    EXPECT_EQ(form.log_folder, "/");
}

TEST(ShowSettings, APortThatIsNotListedButExistsAsADeviceIsOffered)
{
    configure_form form = started_form();
    // /dev/null is a device that exists on the machine but isn't in the port list; the other name
    // doesn't exist at all.
    settings_map settings{{3, "/srv/line.msf"}, {26, "on"}, {24, "/dev/null"}, {29, "on"}, {27, "/dev/no-such-port"}};
    burnix::ShowSettings(form, settings);
    EXPECT_EQ(form.devices[0].port.text(), "/dev/null");
    // A port found this way is offered to other devices too, not just to the one whose setting
    // named it.
    EXPECT_EQ(form.devices[3].port.items.back(), "/dev/null");
    // A port that does not exist is shown as the map names it, in its own list only.
    EXPECT_EQ(form.devices[1].port.text(), "/dev/no-such-port");
    EXPECT_EQ(form.devices[3].port.items.back(), "/dev/null");
}

// A settings file from another line: ports 90 to 97 on a line of 0 to 7.
TEST(ApplyPorts, PortsThisMachineLacksAreShownAndApplyRefusesThemBeforeHandingOver)
{
    std::vector<std::string> line;
    for (int n = 0; n < 8; ++n)
        line.push_back("/dev/pts/zv-line-" + std::to_string(n));
    configure_form form = started_form(line);
    settings_map settings{{3, "/srv/line.msf"}};
    for (int n = 0; n < 8; ++n) {
        // key_enable and key_port give the keys for slot n, so the test needn't repeat the
        // numbering.
        settings[zvbttool::key_enable(n)] = "on";
        settings[zvbttool::key_port(n)] = "/dev/pts/zv-line-" + std::to_string(90 + n);
    }
    burnix::ShowSettings(form, settings);
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(form.devices[n].port.text(), "/dev/pts/zv-line-" + std::to_string(90 + n)) << n;

    zvbttool::flash_config config;
    config.settings = settings;
    config.script_items[20] = L"PATH a.hex";
    std::vector<std::string> errors;
    int handed = 0;
    // The seams hold all that the worker asks of its surroundings. With plain lambdas it runs on
    // this thread, and its result is there when the call returns.
    zvbttool::apply_seams seams;
    seams.validate = [&] { return burnix::ValidateApply(form, config.settings); };
    seams.show_error = [&](const std::string& text) { errors.push_back(text); };
    seams.hand_over = [&](const zvbttool::flash_config&) { ++handed; };
    const auto result = zvbttool::apply_worker(config, seams);
    // All eight ports are missing, but the first slot in order is named: 90 + 0 gives zv-line-90.
    EXPECT_EQ(result.error, "DEVICE0 port /dev/pts/zv-line-90 cannot be found on this machine");
    // The error is shown once, with the same text as the one returned.
    EXPECT_EQ(errors, (std::vector<std::string>{result.error}));
    EXPECT_EQ(handed, 0);

    // Slots 0 to 6 back on the line's own ports: slot 7 is named.
    for (int n = 0; n < 7; ++n)
        form.devices[n].port.index = n;
    // The names sort by their last digit, so index n is zv-line-n. Ports the form was started with
    // pass, and the check goes on to slot 7, still on zv-line-97.
    EXPECT_EQ(burnix::ValidateApply(form, config.settings),
              "DEVICE7 port /dev/pts/zv-line-97 cannot be found on this machine");
    // A line plugged in after the dialog opened is found at the next Apply.
    const zvsim::pty_pair plugged;
    // The new port is appended last, hence the index size - 1 below. plugged must stay alive until
    // the check, because its path exists only while the pair is open.
    form.devices[7].port.items.push_back(plugged.slave_path());
    form.devices[7].port.index = static_cast<int>(form.devices[7].port.items.size()) - 1;
    EXPECT_EQ(burnix::ValidateApply(form, config.settings), "");
}

TEST(ScriptChoice, AMissingScriptIsNamedBelowTheReadersText)
{
    zv_test::scratch_dir dir;
    zvbttool::flash_config config;
    // Only a name in the scratch folder; no such file is written, so opening it must fail.
    const std::string missing = dir.file("gone.msf").string();
    EXPECT_EQ(burnix::load_script_choice(config, missing).error, "Error: Open Test Script Failed !!\n" + missing);
}

// A script whose item line has no whole number, or that an operator reads
// as an item line though the reader would not, is refused, the reader's
// text naming the line: the flash item is not taken as another item's, nor
// left out.
TEST(ScriptChoice, AnItemLineWithoutAWholeNumberIsRefusedNamingTheLine)
{
    // The first row has the letter O after the 2. A reader that stops at the first non-digit would
    // take it as item 2 and put the file in the wrong place.
    const struct {
        std::wstring line;
        std::string why;
    } rows[] = {
        {L"ITEM 2O PATH a.hex", "the item number is not a whole decimal number"},
        {L"item 20 PATH a.hex", "the word ITEM is not in capital letters"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        zv_test::scratch_dir dir;
        zvbttool::flash_config config;
        const zv_test::byte_vector bytes = zv_test::msf_bytes({L"PRODUCTNAME Widget", L"DUT 0771A015", row.line});
        const std::string path = dir.write("typo.msf", zv_test::to_text(bytes)).string();
        const burnix::script_choice choice = burnix::load_script_choice(config, path);
        EXPECT_EQ(choice.error,
                  "Error: script line 3 \"" + zvbttool::to_multibyte(row.line) + "\": " + row.why + " !!");
        // A refused script leaves no items behind that a later apply could pick up.
        EXPECT_TRUE(config.script_items.empty());
    }
}

TEST(FolderText, TrailingSeparatorsGoExceptForTheRoot)
{
    EXPECT_EQ(zvbttool::ui::folder_display_text("/dir/"), "/dir");
    EXPECT_EQ(zvbttool::ui::folder_display_text("/dir"), "/dir");
    EXPECT_EQ(zvbttool::ui::folder_display_text("/"), "/");
    // A backslash counts as a separator as well. Only the single "/" is kept, so a drive root
    // loses its own.
    EXPECT_EQ(zvbttool::ui::folder_display_text("C:\\"), "C:");
    EXPECT_EQ(zvbttool::ui::folder_display_text(""), "");
}

TEST(ScriptDeviceInfo, KeyAndProductName)
{
    using info = std::optional<burnix::script_device_info>;
    // Only the first word of DUT is read, as hexadecimal: "0771A015 x" gives 0x0771A015 and the x
    // is dropped.
    const info good = burnix::get_script_device_info({{L"DUT", L"0771A015 x"}, {L"PRODUCTNAME", L"Widget"}});
    ASSERT_TRUE(good);
    EXPECT_EQ(good->key, 0x0771A015u);
    EXPECT_EQ(good->product_name, "Widget");
    // Text that is not hexadecimal still gives a result, with all key bits set; a caller that
    // checks only for an empty result won't notice it.
    const info not_hex = burnix::get_script_device_info({{L"DUT", L"zz"}, {L"PRODUCTNAME", L"Widget"}});
    ASSERT_TRUE(not_hex);
    EXPECT_EQ(not_hex->key, 0xFFFFFFFFu);
    // A zero key, an empty product name and a missing DUT line each give no result at all, unlike
    // the unreadable key above.
    EXPECT_FALSE(burnix::get_script_device_info({{L"DUT", L"0"}, {L"PRODUCTNAME", L"Widget"}}));
    EXPECT_FALSE(burnix::get_script_device_info({{L"DUT", L"12"}, {L"PRODUCTNAME", L""}}));
    EXPECT_FALSE(burnix::get_script_device_info({{L"PRODUCTNAME", L"Widget"}}));
}

}  // namespace
