// The configuration dialog offscreen: Browse, Save, Load and Apply with its
// worker on its own thread.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "burnix/settings_file.h"
#include "burnix/ui/configure_dlg.h"
#include "burnix/ui/main_model.h"
#include "fake_picker.h"
#include "sim/line/sim_line.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"

namespace {

using burnix::CConfigure;
using burnix_test::fake_picker;
using zv_test::process_events_until;

zvbttool::flash_config started_config()
{
    zvbttool::flash_config config;
    config.defaults = burnix::default_settings("/opt/burnix");
    config.settings = config.defaults;
    return config;
}

const std::vector<std::string> ports{"/dev/ttyS0", "/dev/ttyS1"};

TEST(ConfigureDlg, LogFolderBrowseShowsTheFolderWithoutTrailingSeparator)
{
    zv_test::recording_prompt prompt;
    fake_picker picker;
    CConfigure dialog(started_config(), ports);
    dialog.OnLogDirectory(true);
    EXPECT_TRUE(dialog.log_browse_button()->isEnabled());
    picker.answers = {std::string("/srv/logs/")};
    dialog.log_browse_button()->click();
    EXPECT_EQ(dialog.log_folder_edit()->text(), QStringLiteral("/srv/logs"));
    EXPECT_EQ(picker.questions.back(), "folder Select folder");
    dialog.OnLogDirectory(false);
    EXPECT_FALSE(dialog.log_browse_button()->isEnabled());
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
        CConfigure dialog(started_config(), ports);
        dialog.edit_form().script_path = script.string();
        burnix::SelectWriteMode(dialog.edit_form(), false);
        dialog.edit_form().devices[1].ticked = true;
        dialog.edit_form().devices[1].port.index = 1;
        dialog.render();
        picker.answers = {file.string()};
        dialog.OnSave();
        ASSERT_EQ(prompt.calls.size(), 1u);
        EXPECT_EQ(prompt.calls[0].text, L"Save Script Success");
        EXPECT_EQ(prompt.calls[0].caption, L"INFORMATION");
        EXPECT_EQ(picker.questions.back(), "save Burnix configure file (*.ini) .ini");
    }
    CConfigure dialog(started_config(), ports);
    EXPECT_FALSE(dialog.device_box(1)->isEnabled());
    picker.answers = {file.string()};
    dialog.OnLoad();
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
    config.script_items[20] = L"PATH old.hex";
    auto settings = config.settings;
    settings[3] = dir.file("missing.msf").string();
    const auto file = dir.file("line.ini");
    ASSERT_EQ(zvbttool::save_settings_file(file, settings), "");
    CConfigure dialog(config, ports);
    picker.answers = {file.string()};
    dialog.OnLoad();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_NE(prompt.calls[0].text, L"Load Script Success");
    EXPECT_TRUE(dialog.config().script_items.empty());
}

TEST(ConfigureDlg, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    zv_test::scratch_dir dir;
    zv_test::recording_prompt prompt;
    fake_picker picker;
    const auto file = dir.write("line.ini", "[SYSTEM]\r\nENLOG=off\r\n");
    auto config = started_config();
    config.settings.erase(27);  // device 1's port, which an unticked device does not store
    CConfigure dialog(config, ports);
    dialog.edit_form().script_path = "/srv/line.msf";
    burnix::SelectWriteMode(dialog.edit_form(), false);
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
    EXPECT_TRUE(picker.questions.empty());
}

TEST(ConfigureDlg, ApplyRunsOnItsOwnThreadWithTheDialogDisabled)
{
    zv_test::recording_prompt prompt;
    CConfigure dialog(started_config(), ports);
    dialog.show();
    dialog.OnApply();
    // The worker waits for the window thread to show its error: the dialog is refused meanwhile.
    EXPECT_TRUE(dialog.applying());
    EXPECT_FALSE(dialog.controls()->isEnabled());
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    dialog.OnApply();  // a second Apply is ignored

    ASSERT_TRUE(process_events_until([&] { return !dialog.applying(); }));
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Please Select MSF File!");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_TRUE(dialog.controls()->isEnabled());
    EXPECT_FALSE(dialog.progress_bar()->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
