// The configuration dialog offscreen: Browse, Save, Load and Apply with its
// worker on its own thread.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QThread>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <mutex>
#include <optional>

#include "burnix/settings_file.h"
#include "burnix/ui/configure_dlg.h"
#include "burnix/ui/main_model.h"
#include "support/fake_picker.h"
#include "sim/line/sim_line.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"

namespace test_configure_dlg {

using burnix::CConfigure;
using zv_test::fake_picker;
using zv_test::process_events_until;

// Works the configuration dialog without a user: tests build it from a started configuration and a
// fixed port list, queue the picker's answers, call a handler or click a button, then check the
// recorded prompts, the controls and the record the dialog holds. Browse, Save and Load finish
// inside the call, so their results can be read at once. Apply continues on a worker thread that
// needs the window thread for its questions and errors, so its tests must pump events until it
// ends. A picker answer has to be queued before the call that asks for it.
zvbttool::flash_config started_config()
{
    zvbttool::flash_config config;
    config.defaults = burnix::default_settings("/opt/burnix");
    config.settings = config.defaults;
    return config;
}

// The order counts: the save test picks port.index 1 and expects /dev/ttyS1.
const std::vector<std::string> ports{"/dev/ttyS0", "/dev/ttyS1"};

TEST(ConfigureDlg, LogFolderBrowseShowsTheFolderWithoutTrailingSeparator)
{
    zv_test::recording_prompt prompt;
    fake_picker picker;
    CConfigure dialog(started_config(), ports);
    // Comes before the click because a disabled button ignores click(), and the picker would then
    // never be asked.
    dialog.OnLogDirectory(true);
    EXPECT_TRUE(dialog.log_browse_button()->isEnabled());
    picker.answers = {std::string("/srv/logs/")};
    dialog.log_browse_button()->click();
    EXPECT_EQ(dialog.log_folder_edit()->text(), QStringLiteral("/srv/logs"));
    EXPECT_EQ(picker.questions.back(), "folder Select folder");
    dialog.OnLogDirectory(false);
    EXPECT_FALSE(dialog.log_browse_button()->isEnabled());
}

TEST(ConfigureDlg, BrowseOpensBesideTheScriptAlreadyChosen)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    CConfigure dialog(started_config(), ports);
    // The script really exists in the scratch folder; the picker is expected to open in that
    // folder. No answer is queued, since only the starting place matters here.
    dialog.edit_form().script_path = dir.write("line.msf", "").string();
    dialog.OnBrowseScript();
    ASSERT_EQ(picker.starts.size(), 1u);
    EXPECT_EQ(picker.starts[0], dir.path().string());
}

TEST(ConfigureDlg, SaveWritesTheFileAndLoadShowsIt)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    const auto file = dir.file("line.ini");
    const auto script = dir.file("line.msf");
    zvsim::write_line_script(script, zvsim::line_script_lines(64));
    {
        // The first dialog lives only in this block. The second starts from a new configuration,
        // so whatever it shows after Load came from the file.
        CConfigure dialog(started_config(), ports);
        dialog.edit_form().script_path = script.string();
        (void)burnix::SelectWriteMode(dialog.edit_form(), false);  // the dialog's list holds both modes
        dialog.edit_form().devices[1].ticked = true;
        dialog.edit_form().devices[1].port.index = 1;
        // edit_form changes only the form's data; render brings the controls into line with it.
        dialog.render();
        picker.answers = {file.string()};
        dialog.OnSave();
        ASSERT_EQ(prompt.calls.size(), 1u);
        EXPECT_EQ(prompt.calls[0].text, L"Save Script Success");
        EXPECT_EQ(prompt.calls[0].caption, L"INFORMATION");
        EXPECT_EQ(picker.questions.back(), "save Burnix configure file (*.ini) .ini");
    }
    CConfigure dialog(started_config(), ports);
    // Without a script the devices are disabled, so the enabled box after Load is the work of the
    // load.
    EXPECT_FALSE(dialog.device_box(1)->isEnabled());
    picker.answers = {file.string()};
    dialog.OnLoad();
    // back(), because the prompt from the save is still first in the list.
    EXPECT_EQ(prompt.calls.back().text, L"Load Script Success");
    EXPECT_TRUE(dialog.device_box(1)->isChecked());
    EXPECT_TRUE(dialog.device_box(1)->isEnabled());
    EXPECT_EQ(dialog.port_list(1)->currentText(), QStringLiteral("/dev/ttyS1"));
    EXPECT_FALSE(dialog.device_box(0)->isChecked());
    // The script the file names is read into the record.
    EXPECT_EQ(dialog.config().script_items.count(20), 1u);
    EXPECT_EQ(dialog.config().settings.at(0), "VLINE DEMO");
}

TEST(ConfigureDlg, LoadNamingAScriptThatCannotBeReadShowsWhyAndKeepsNoOldItems)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    auto config = started_config();
    // An item from an earlier script, there to show whether a failed load leaves it behind.
    config.script_items[20] = L"PATH old.hex";
    auto settings = config.settings;
    settings[3] = dir.file("missing.msf").string();
    const auto file = dir.file("line.ini");
    // An empty text means the file was written. The settings file is therefore readable, and only
    // the script it names is missing.
    ASSERT_EQ(zvbttool::save_settings_file(file, settings), "");
    CConfigure dialog(config, ports);
    picker.answers = {file.string()};
    dialog.OnLoad();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_NE(prompt.calls[0].text, L"Load Script Success");
    // The old item must go: kept, it would pair the newly loaded settings with another script's
    // data.
    EXPECT_TRUE(dialog.config().script_items.empty());
}

TEST(ConfigureDlg, LoadingTheScriptInPlaceOfTheSettingsFileIsRefusedAndChangesNothing)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    const auto script = dir.file("line.msf");
    zvsim::write_line_script(script, zvsim::line_script_lines(64));
    CConfigure dialog(started_config(), ports);
    // A copy taken before the load, so the comparison below isn't made with the changed map
    // itself.
    const auto before = dialog.config().settings;
    picker.answers = {script.string()};
    dialog.OnLoad();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    // The file exists and can be read, so it is refused for its content. The text starts with the
    // full path, which tells the operator which file was picked.
    EXPECT_EQ(prompt.calls[0].text, zvbttool::to_wide(script.string() + " holds no flash programmer settings"));
    EXPECT_EQ(dialog.config().settings, before);
    EXPECT_TRUE(dialog.config().script_items.empty());
}

TEST(ConfigureDlg, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    // Old content unlike anything this save would write, so finding it unchanged proves that the
    // failed save neither emptied nor replaced the file.
    const auto file = dir.write("line.ini", "[SYSTEM]\r\nENLOG=off\r\n");
    auto config = started_config();
    config.settings.erase(27);  // device 1's port, which an unticked device does not store
    CConfigure dialog(config, ports);
    dialog.edit_form().script_path = "/srv/line.msf";
    (void)burnix::SelectWriteMode(dialog.edit_form(), false);  // the dialog's list holds both modes
    // One ticked device with a port gets the form through validation, so the failure comes from
    // the save itself.
    dialog.edit_form().devices[0].ticked = true;
    picker.answers = {file.string()};
    dialog.OnSave();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"save script file failed!");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[SYSTEM]\r\nENLOG=off\r\n");
}

TEST(ConfigureDlg, SaveShowsTheValidationErrorAndAsksForNoFile)
{
    zv_test::recording_prompt prompt;
    fake_picker picker;
    CConfigure dialog(started_config(), ports);
    dialog.OnSave();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Please Select MSF File!");
    // Validation runs before the picker: nobody is asked for a file name that couldn't be used.
    EXPECT_TRUE(picker.questions.empty());
}

TEST(ConfigureDlg, ApplyRunsOnItsOwnThreadWithTheDialogDisabled)
{
    zv_test::recording_prompt prompt;
    CConfigure dialog(started_config(), ports);
    dialog.show();
    // Returns while the worker still runs. The state can be checked without a race because the
    // worker's error needs this thread, which pumps no events until the wait below.
    dialog.OnApply();
    // The worker waits for the window thread to show its error: the dialog is refused meanwhile.
    EXPECT_TRUE(dialog.applying());
    EXPECT_FALSE(dialog.controls()->isEnabled());
    // Closing is refused during an apply, since the worker still uses the dialog.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    dialog.OnApply();  // a second Apply is ignored

    // Waits for the end of the apply however long a loaded machine takes; the
    // bound only ends a hang.
    ASSERT_TRUE(process_events_until([&] { return !dialog.applying(); }, 60000));
    // Exactly one prompt also shows that the second OnApply started no second worker.
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Please Select MSF File!");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_TRUE(dialog.controls()->isEnabled());
    EXPECT_FALSE(dialog.progress_bar()->isVisible());
    // A failed apply leaves the dialog open for a correction, and from here on reject works again.
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

namespace test_configure_dlg {

// A script whose two embedded-flash items both need the permission code.
std::filesystem::path permission_script(const zv_test::scratch_dir& dir)
{
    // The two status texts differ in their capitals, and both must count as needing the code. Both
    // items name CODE, so the one data block below serves them both.
    std::vector<std::wstring> lines = {
        L"PRODUCTNAME Widget",
        L"DUT 0771A015",
        L"ITEM 9850 PATH \"code.hex\" PERMISSION_STATUS \"has permission\" APP_CODE_HEX CODE",
        L"ITEM 9870 PATH \"ui.hex\" PERMISSION_STATUS \"Has Permission\" APP_UI_HEX CODE",
        L"EXTDATA CODE",
    };
    for (const auto& line : zvsim::intel_hex_lines(0, zvsim::line_flash_bank(64)))
        lines.push_back(line);
    // Closes the block opened by EXTDATA CODE; the Intel HEX records have to stand between the two
    // lines.
    lines.push_back(L"EXTDATAEND CODE");
    const auto script = dir.file("eflash.msf");
    zvsim::write_line_script(script, lines);
    return script;
}

TEST(ConfigureDlg, ApplyAsksThePermissionCodeOnceOnTheWindowThreadAndHandsTheRecordOver)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    CConfigure dialog(started_config(), ports);
    int asked = 0;
    bool on_window_thread = false;
    dialog.ask_permission_key = [&](QWidget* parent) {
        ++asked;
        // Widgets may be used only on the application's thread, so the worker has to pass the
        // question over. A call made on the worker itself would leave this false.
        on_window_thread = QThread::currentThread() == QCoreApplication::instance()->thread() && parent == &dialog;
        return std::optional<std::string>("12345678");
    };
    // The record is handed over on the apply worker, as the main dialog's
    // model takes it: under a lock, which orders it before the read below.
    std::mutex handed_lock;
    // Stays empty until the hand-over, so a missing hand-over differs from an empty record.
    std::optional<zvbttool::flash_config> handed_record;
    dialog.hand_over = [&](const zvbttool::flash_config& config) {
        const std::lock_guard<std::mutex> guard(handed_lock);
        handed_record = config;
    };

    picker.answers = {permission_script(dir).string()};
    dialog.OnBrowseScript();
    // Browse also reads the script; a prompt here means it was refused. The text after << is
    // evaluated only on failure, when calls[0] exists.
    ASSERT_TRUE(prompt.calls.empty()) << zvbttool::to_multibyte(prompt.calls[0].text);
    // Without a ticked device the apply would end with an error about the COM port.
    dialog.edit_form().devices[0].ticked = true;
    dialog.show();
    dialog.OnApply();
    // A successful apply closes the dialog by itself, so its disappearance marks the end.
    ASSERT_TRUE(process_events_until([&] { return !dialog.isVisible(); }, 10000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.calls.empty());
    // Two items need the code, but one answer serves both.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(on_window_thread);
    // Copies under the same lock as the writer and releases it at once, so the checks below work
    // on a private copy.
    const std::optional<zvbttool::flash_config> handed = [&] {
        const std::lock_guard<std::mutex> guard(handed_lock);
        return handed_record;
    }();
    ASSERT_TRUE(handed);
    // The key holds the characters typed, not their values: '1' is the byte 0x31.
    const zvbttool::byte_vector key{'1', '2', '3', '4', '5', '6', '7', '8'};
    EXPECT_EQ(handed->item_configs.at(9850).permission_key, key);
    EXPECT_EQ(handed->item_configs.at(9870).permission_key, key);
    EXPECT_EQ(handed->settings.at(26), "on");
}

}  // namespace
