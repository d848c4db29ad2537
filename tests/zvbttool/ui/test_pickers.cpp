// Windows-form file filters as QFileDialog filters.

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>

#include "support/fake_picker.h"
#include "support/program_identity_scope.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"
#include "support/scratch_settings_store.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/ui/pickers.h"

namespace test_pickers {

TEST(QtFileFilter, WindowsFiltersBecomeQtFilters)
{
    struct row {
        const char* windows;
        const char* qt;
    };
    const row rows[] = {
        {"ZVKM MP Script File (*.msf)|*.msf||", "ZVKM MP Script File (*.msf)"},
        {"Msf file (*.Msf)|*.Msf|Ini file (*.Ini)|*.Ini||", "Msf file (*.Msf);;Ini file (*.Ini)"},
        {"Bin File(*.bin)|*.bin|", "Bin File(*.bin)"},
        {"Hex files|*.hex|", "Hex files (*.hex)"},
        {"", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(zvbttool::ui::qt_file_filter(r.windows), r.qt) << r.windows;
}

TEST(PickerStartFolder, TheChosenFileFirstThenTheLastFolderThenHome)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    const std::string file = dir.write("a.ini", "").string();
    const std::filesystem::path other = dir.file("other");
    std::filesystem::create_directories(other);
    const struct {
        std::string chosen, last, expected;
    } rows[] = {
        {file, other.string(), folder},                         // beside the file already chosen
        {folder, other.string(), folder},                       // a chosen folder itself
        {(dir.file("gone") / "x.ini").string(), other.string(), other.string()},  // its folder is gone: the last one
        {"", other.string(), other.string()},
        {"", (dir.file("gone")).string(), "/home/op"},            // the last one is gone too: home
        {"x.ini", "", "/home/op"},                               // a bare name says nothing
    };
    for (const auto& r : rows)
        EXPECT_EQ(zvbttool::ui::picker_start_folder(r.chosen, r.last, "/home/op"), r.expected) << r.chosen << " " << r.last;
}

TEST(RememberedPicker, EachDialogOpensWhereItWasLastUsedAcrossStarts)
{
    zv_test::scratch_settings_store store;
    zv_test::program_identity_scope burnix(zvbttool::program_identity::burnix);
    zv_test::scratch_dir dir;
    zv_test::fake_picker picker;
    const auto chosen = dir.write("line.ini", "");

    zvbttool::ui::remembered_picker settings("settings file");
    picker.answers = {chosen.string()};
    ASSERT_EQ(settings.open_file(nullptr, "f"), chosen.string());
    EXPECT_EQ(picker.starts.back(), QDir::homePath().toStdString());  // nothing known yet

    // A later start (a new object) opens there; another dialog keeps its own place.
    picker.answers = {std::nullopt, std::nullopt};
    (void)zvbttool::ui::remembered_picker("settings file").save_file(nullptr, "f", "ini");
    EXPECT_EQ(picker.starts.back(), dir.path().string());
    (void)zvbttool::ui::remembered_picker("MP script").open_file(nullptr, "f");
    EXPECT_EQ(picker.starts.back(), QDir::homePath().toStdString());
    // Kept with the program's settings.
    EXPECT_EQ(zvbttool::platform::ini_read_string(store.root() / "ZVKM" / "Burnix.ini", "Folders", "settings file", ""),
              dir.path().string());

    // A cancelled question remembers nothing; a folder question remembers the folder itself.
    const auto logs = dir.file("logs");
    std::filesystem::create_directories(logs);
    picker.answers = {logs.string()};
    ASSERT_TRUE(zvbttool::ui::remembered_picker("log folder").folder(nullptr, "t"));
    picker.answers = {std::nullopt};
    (void)zvbttool::ui::remembered_picker("log folder").folder(nullptr, "t");
    EXPECT_EQ(picker.starts.back(), logs.string());
}

TEST(RememberedPicker, AProcessThatIsNoProgramRemembersNothing)
{
    zv_test::scratch_settings_store store;
    zv_test::scratch_dir dir;
    zv_test::fake_picker picker;
    picker.answers = {dir.write("a.ini", "").string()};
    (void)zvbttool::ui::remembered_picker("settings file").open_file(nullptr, "f");
    EXPECT_FALSE(std::filesystem::exists(store.root() / "ZVKM"));
}

// The station's dialogs remember their folders in its own settings file,
// which the station holds: a pick writes as the station's saves write, after
// the station's look, through the folder it holds, and is dropped without a
// word when the look refuses; it never makes the folder.
std::string look_result;
std::string station_look() { return look_result; }

TEST(RememberedPicker, TheStationsDialogsWriteOnlyThroughTheFolderItHolds)
{
    namespace fs = std::filesystem;
    namespace platform = zvbttool::platform;
    zv_test::scratch_settings_store store;
    zv_test::program_identity_scope benchrun(zvbttool::program_identity::benchrun);
    zv_test::scratch_dir dir;
    zv_test::fake_picker picker;
    const fs::path folder = store.root() / "ZVKM";
    fs::create_directories(folder);
    auto held = std::make_shared<const platform::held_settings_folder>(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder / "Benchrun2.ini");
    const auto previous_hold = platform::hold_settings_store_folder(held);
    const auto previous_look = platform::set_settings_save_look(station_look);
    fs::rename(folder, store.root() / "ZVKM.old");

    const auto pick = [&] {
        picker.answers = {dir.write("line.ini", "").string()};
        (void)zvbttool::ui::remembered_picker("settings file").open_file(nullptr, "f");
    };
    look_result = "refused";
    pick();
    EXPECT_FALSE(fs::exists(store.root() / "ZVKM.old" / "Benchrun2.ini")) << "dropped when the look refuses";
    look_result.clear();
    pick();
    EXPECT_EQ(platform::ini_read_string(store.root() / "ZVKM.old" / "Benchrun2.ini", "Folders", "settings file", ""),
              dir.path().string())
        << "written in the folder held";
    EXPECT_FALSE(fs::exists(folder)) << "no folder made";

    platform::set_settings_save_look(previous_look);
    platform::hold_settings_store_folder(previous_hold);
}

}  // namespace
