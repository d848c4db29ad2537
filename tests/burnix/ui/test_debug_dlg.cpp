// The debug dialog: its controls follow "Debug Enable", Browse takes a folder
// without its trailing separator, OK creates the logger folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "burnix/ui/debug_dlg.h"
#include "support/fake_picker.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"

namespace test_debug_dlg {

// The dialog is built with type 0 and debug off, yet the list already reads FULL and is locked,
// while the path is filled in but disabled.
TEST(DebugDlg, TypeListIsHeldAtFullAndThePathFollowsDebugEnable)
{
    burnix::CDebugDlg dialog({"/var/log/burnix", 0, false});
    EXPECT_EQ(dialog.type_list()->currentText(), QStringLiteral("FULL"));
    EXPECT_EQ(dialog.type_list()->count(), 2);
    EXPECT_FALSE(dialog.type_list()->isEnabled());
    EXPECT_EQ(dialog.path_edit()->text(), QStringLiteral("/var/log/burnix"));
    EXPECT_FALSE(dialog.path_edit()->isEnabled());
    // click() acts as a user would: it flips the box and emits clicked, which setChecked() would
    // not do.
    dialog.enable_box()->click();
    EXPECT_TRUE(dialog.values.debug_enable);
    EXPECT_TRUE(dialog.path_edit()->isEnabled());
}

TEST(DebugDlg, BrowseTakesTheFolderAndTypedTextIsNotTaken)
{
    zv_test::fake_picker picker;
    burnix::CDebugDlg dialog({"", 0, true});
    // A single answer is queued, so the first browse() uses it up and the second finds none.
    picker.answers = {std::string("/srv/debug/")};
    dialog.browse();
    EXPECT_EQ(dialog.values.logger_path, "/srv/debug");
    // Text set in the edit leaves values.logger_path alone; only a picked folder changes it.
    dialog.path_edit()->setText(QStringLiteral("/typed"));
    EXPECT_EQ(dialog.values.logger_path, "/srv/debug");
    dialog.browse();  // cancelled: nothing changes
    EXPECT_EQ(dialog.values.logger_path, "/srv/debug");
}

// The accept step is called directly with the values, so no dialog is needed.
TEST(DebugDlg, OkCreatesTheLoggerFolderOnlyWhenDebugIsEnabled)
{
    zv_test::scratch_dir dir;
    const auto folder = dir.file("debug");
    burnix::debug_dialog_accept({folder.string(), 0, false});
    EXPECT_FALSE(std::filesystem::exists(folder));
    burnix::debug_dialog_accept({folder.string(), 0, true});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // One level only.
    burnix::debug_dialog_accept({(dir.file("a") / "b").string(), 0, true});
    // Since "a" is missing, "a/b" cannot be made, and the absent parent proves that none was
    // created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
}

}  // namespace
