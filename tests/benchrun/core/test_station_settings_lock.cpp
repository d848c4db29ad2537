// One station on a settings folder: while a station holds its folder a
// second start there is refused, naming the settings file and how to run a
// second station; the holder's own writes to the store go on; the folder is
// free again once the holder is gone. The folder locked is the one the
// store writes into, where a link at the settings file leads. A station whose
// folder cannot be made starts without the lock, and each save asks for it
// first. (tests/benchrun/ui/test_station_main.cpp runs the stations as
// processes of their own.)

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_settings_lock.h"
#include "store_fixture.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/settings_store.h"

namespace test_station_settings_lock {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;

const std::string second_station_hint = "\nA second station needs a settings folder of its own: start it with "
                                        "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).";

std::string another_station(const fs::path& settings_file)
{
    return "another station runs on the settings file " + settings_file.string() + second_station_hint;
}

// The store's root pointed at another folder while it lives.
class store_root {
public:
    explicit store_root(const fs::path& root) : previous(platform::set_settings_store_root(root)) {}
    ~store_root() { platform::set_settings_store_root(previous); }
    store_root(const store_root&) = delete;
    store_root& operator=(const store_root&) = delete;

private:
    fs::path previous;
};

TEST(StationSettingsLock, ASecondStationOnTheFolderIsRefusedWhileTheFirstHoldsIt)
{
    zv_test::scratch_settings_store store;
    auto first = std::make_unique<station_settings_lock>(lock_station_settings());
    ASSERT_TRUE(first->lock.held());
    EXPECT_EQ(first->refusal, "");
    EXPECT_EQ(first->unsaved, "");
    int error = -1;
    EXPECT_EQ(station_lock_folder(&error), store.root() / "ZVKM");

    const station_settings_lock second = lock_station_settings();
    EXPECT_FALSE(second.lock.held());
    EXPECT_EQ(second.refusal, another_station(store.root() / "ZVKM" / "Benchrun2.ini"));
    EXPECT_EQ(second.unsaved, "");

    // The holder's own saves are not held up by its lock.
    EXPECT_EQ(platform::settings_write_value("PasswdCheck", "x"), 0);
    EXPECT_EQ(platform::settings_read_value("PasswdCheck"), std::optional<std::string>("x"));

    first.reset();
    const station_settings_lock next = lock_station_settings();
    EXPECT_TRUE(next.lock.held());
    EXPECT_EQ(next.refusal, "");
}

// Benchrun2.ini of a second config folder is a link to the first's: the
// store of either writes one file, so they are one station, whichever starts
// first; the refusal names the file both write.
TEST(StationSettingsLock, TwoConfigFoldersWhoseSettingsFileIsOneAreOneStation)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("first/ZVKM"));
    fs::create_directories(dir.file("second/ZVKM"));
    const fs::path first_file = dir.write("first/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
    fs::create_symlink(first_file, dir.file("second/ZVKM/Benchrun2.ini"));
    for (const auto& [holder, starter] : {std::pair{"first", "second"}, std::pair{"second", "first"}}) {
        SCOPED_TRACE(holder);
        std::optional<store_root> root(std::in_place, dir.file(holder));
        const station_settings_lock held = lock_station_settings();
        ASSERT_TRUE(held.lock.held()) << held.refusal << held.unsaved;
        root.emplace(dir.file(starter));
        const station_settings_lock refused = lock_station_settings();
        EXPECT_FALSE(refused.lock.held());
        EXPECT_EQ(refused.refusal, another_station(first_file));
    }
}

// A folder that cannot be made, or a link at the settings file that leads
// nowhere: nothing can be saved, so the station starts without the lock and
// says where and why; nothing is made where the link leads.
TEST(StationSettingsLock, AStationThatCannotSaveEitherStartsWithoutTheLockAndSaysWhy)
{
    zv_test::scratch_dir dir;
    const fs::path plain = dir.write("plain", "");
    fs::create_directories(dir.file("linked/ZVKM"));
    fs::create_symlink(dir.file("nowhere/Benchrun2.ini"), dir.file("linked/ZVKM/Benchrun2.ini"));
    const struct {
        const char* state;
        fs::path root;
        std::string said;
    } cases[] = {
        {"a file where the config folder would be", plain,
         "The settings folder " + (plain / "ZVKM").string() + " cannot be made: Not a directory\nNothing is saved "
         "(settings, Bluetooth addresses, log SN) until it stands as a folder this user can write in; the station "
         "locks its settings folder before it saves."},
        {"a settings file linked to nothing", dir.file("linked"),
         "The settings file " + dir.file("linked/ZVKM/Benchrun2.ini").string() + " is a link that leads nowhere: "
         "No such file or directory\nNothing is saved (settings, Bluetooth addresses, log SN) until it leads to a "
         "file or is removed; the station locks its settings folder before it saves."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const store_root root(c.root);
        const station_settings_lock settings = lock_station_settings();
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, "");
        EXPECT_EQ(settings.unsaved, c.said);
    }
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

TEST(StationSettingsLock, AFolderThatTakesNoLockRefusesTheStart)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any folder";
    zv_test::scratch_dir dir;
    const fs::path folder = dir.file("ZVKM");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    const store_root root(dir.path());
    const station_settings_lock settings = lock_station_settings();
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(settings.lock.held());
    EXPECT_EQ(settings.refusal, "cannot lock the settings folder " + folder.string() + ": Permission denied\n"
                                "Give this user read and write access to it, or start the station with "
                                "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).");
    EXPECT_EQ(settings.unsaved, "");
}

// A station that started without its lock: each save (APPLY's range and
// settings, a Bluetooth address handed out) asks for it first. While the
// folder cannot be made, or another station holds it, the save is refused
// with where, why and what to do, and nothing is written; once it can be
// had it is held from then on, and a second station is refused. The config
// folder is a link to a folder not yet made: nothing can be made under it,
// and the settings read as a fresh rig's.
class station_without_its_lock : public zv_test::station_store_test {
protected:
    station_without_its_lock()
    {
        init_datacenter_defaults();
        fs::create_directory_symlink(made_later, config);
    }

    zv_test::scratch_dir dir;
    const fs::path config = dir.file("config");
    const fs::path made_later = dir.file("made_later");
    const fs::path settings_file = config / "ZVKM" / "Benchrun2.ini";
    store_root root{config};
};

TEST_F(station_without_its_lock, TakesTheLockBeforeItsFirstSave)
{
    station_settings_lock settings = lock_station_settings();
    ASSERT_NE(settings.unsaved, "");
    const station_saves_scope saves(settings);
    constexpr std::uint64_t start = 0x001122900000ull;

    EXPECT_EQ(apply_bd_address_range(start, 4), settings.unsaved);
    EXPECT_EQ(save_env_settings().failure, settings.unsaved);
    EXPECT_EQ(station_settings_save_refusal(), settings.unsaved);
    EXPECT_FALSE(fs::exists(made_later)) << "nothing is made where the link leads";

    // The folder can be made now, but a second station started and holds it.
    fs::create_directory(made_later);
    auto second = std::make_unique<station_settings_lock>(lock_station_settings());
    ASSERT_TRUE(second->lock.held());
    EXPECT_EQ(apply_bd_address_range(start, 4), another_station(settings_file));
    const env_settings_save refused = save_env_settings();
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.failure, another_station(settings_file));
    EXPECT_FALSE(fs::exists(settings_file));

    // Once the other is gone the save takes the lock and writes.
    second.reset();
    EXPECT_EQ(apply_bd_address_range(start, 4), "");
    EXPECT_TRUE(settings.lock.held());
    const bd_address_take taken = take_bd_address();
    EXPECT_TRUE(taken.given) << taken.failure;
    EXPECT_EQ(taken.address, start);
    EXPECT_TRUE(save_env_settings().written);
    EXPECT_EQ(lock_station_settings().refusal, another_station(settings_file));
}

// A tool or a test that writes the store runs no station: its saves ask for no lock.
TEST_F(station_without_its_lock, WithoutAStationInTheProcessSavesAskForNoLock)
{
    fs::create_directory(made_later);
    const station_settings_lock other = lock_station_settings();
    ASSERT_TRUE(other.lock.held());
    EXPECT_EQ(station_settings_save_refusal(), "");
    EXPECT_TRUE(save_env_settings().written);
}

}  // namespace test_station_settings_lock
