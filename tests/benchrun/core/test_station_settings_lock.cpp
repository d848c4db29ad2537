// One station on a settings folder: while a station holds its folder a
// second start there is refused, naming the folder and the refused
// station's settings file, and how to run a second station; the holder's own
// writes to the store go on; the folder is free again once the holder is
// gone. The folder locked is the one the store writes into, where a link at
// the settings file leads. A station whose folder cannot be made starts
// without the lock, and saves nothing. Each save of a station
// that holds its folder first looks that the settings file still leads into
// it: a folder replaced under the station refuses the save, and every later
// one. A settings file with a second name (a hard link) refuses the start.
// (tests/benchrun/ui/test_station_main.cpp runs the stations as processes of
// their own.)

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_settings_lock.h"
#include "store_fixture.h"
#include "support/child_case.h"
#include "support/descriptor_limit.h"
#include "support/ended_process.h"
#include "support/no_exchange.h"
#include "support/pipe_failsafe.h"
#include "support/plain_user.h"
#include "support/scratch_dir.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"

namespace test_station_settings_lock {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;

const std::string second_station_hint = "\nA second station needs a settings folder of its own: start it with "
                                        "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).";

// The refusal of a second station: the folder another station holds, and
// the settings file of the one refused.
std::string another_station(const fs::path& folder, const fs::path& own_file)
{
    return "another station runs on the settings folder " + folder.string() + " (this station's settings file " +
           own_file.string() + ")" + second_station_hint;
}

// The folder the file system of a file is mounted at: the longest mount
// point in the system's table that holds the file.
fs::path mount_point(const fs::path& file)
{
    const std::string path = fs::weakly_canonical(file).string();
    std::ifstream mounts("/proc/self/mounts");
    std::string device, target, rest;
    std::string best = "/";
    while (mounts >> device >> target && std::getline(mounts, rest)) {
        const bool holds = path.compare(0, target.size(), target) == 0 &&
                           (path.size() == target.size() || path[target.size()] == '/' || target == "/");
        if (holds && target.size() > best.size())
            best = target;
    }
    return best;
}

// A refusal as a box at a save says it: with a capital.
std::string in_a_box(std::string text)
{
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text;
}

// The refusal of a settings file with more than one name: at the start, or
// in a box at a save.
std::string second_name(const fs::path& file, int names, bool at_save = false)
{
    const std::string text =
        "the settings file " + file.string() + " has " + std::to_string(names) +
        " names (hard links): a station started on another of them would lock another folder\n"
        "Where another config folder is to share this file, make its name there a symbolic link to it (the two "
        "folders are then one station); otherwise remove the other name (find it with: find " +
        mount_point(file).string() + " -xdev -samefile " + file.string() + ")" +
        (at_save ? ", and APPLY lets the line go on." : ".") + " A copy fits only a backup no station runs on.";
    return at_save ? in_a_box(text) : text;
}

// The refusal of a temporary of the settings file that has a second name.
std::string stale_temporary(const fs::path& file, const fs::path& temporary)
{
    return "the settings file " + file.string() + " has a temporary " + temporary.string() +
           " with 2 names (hard links), left by a save that was ended before it looked at it: the other name holds "
           "a stale copy of the settings file, which a station started on it would run on\n"
           "Remove the other name (find it with: find " +
           mount_point(temporary).string() + " -xdev -samefile " + temporary.string() +
           ") and start the station again; the start then removes the temporary.";
}

// The refusal of each save once the station found its settings folder replaced.
std::string folder_replaced(const fs::path& folder)
{
    return "The settings folder " + folder.string() +
           " was replaced while this station ran (moved, removed or made again, or a link to it now leads "
           "elsewhere): nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN)\n"
           "Close this station and start it again: it then reads the settings file as it now stands, and is refused "
           "as a second station while another station runs there.";
}

// The refusal of every save of a station that started without reaching its
// settings file (file, as the store names it).
std::string started_unreached(const fs::path& file)
{
    return "This station started while its settings file " + file.string() +
           " could not be reached, and read none of its values: nothing is saved (settings, Bluetooth addresses, "
           "log SN, device name and accessory SN)\nClose this station and start it again.";
}

// Everything under a folder: each entry's path in it with its content, its
// link's target, "<folder>" or "<named pipe>" (never opened).
std::map<std::string, std::string> tree(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else if (entry.is_fifo())
            entries[name] = "<named pipe>";
        else
            entries[name] = zv_test::scratch_dir::read(entry.path());
    }
    return entries;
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
    EXPECT_EQ(second.refusal, another_station(store.root() / "ZVKM", store.root() / "ZVKM" / "Benchrun2.ini"));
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
// store of either writes into one folder, so they are one station, whichever
// starts first; and so are two config folders whose Benchrun2.ini are links
// to two files in one shared folder. The refusal names the folder held and
// the refused station's own settings file.
TEST(StationSettingsLock, ConfigFoldersWhoseSettingsFilesLeadIntoOneFolderAreOneStation)
{
    const struct {
        const char* state;
        const char* first_target;    // where first/ZVKM/Benchrun2.ini leads (empty: it is a file)
        const char* second_target;   // where second/ZVKM/Benchrun2.ini leads
        const char* held;            // the folder both lead into
    } cases[] = {
        {"the second's a link to the first's", "", "first/ZVKM/Benchrun2.ini", "first/ZVKM"},
        {"links to two files in one shared folder", "shared/line1.ini", "shared/line2.ini", "shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        zv_test::scratch_dir dir;
        for (const char* folder : {"first/ZVKM", "second/ZVKM", "shared"})
            fs::create_directories(dir.file(folder));
        for (const auto& [config, target] : {std::pair{"first", c.first_target}, std::pair{"second", c.second_target}}) {
            const fs::path name = dir.file(config) / "ZVKM" / "Benchrun2.ini";
            if (*target == '\0')
                dir.write(std::string(config) + "/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
            else if (!fs::exists(dir.file(target)))
                dir.write(target, "[Benchrun2]\r\n");
            if (*target != '\0')
                fs::create_symlink(dir.file(target), name);
        }
        for (const auto& [holder, starter] : {std::pair{"first", "second"}, std::pair{"second", "first"}}) {
            SCOPED_TRACE(holder);
            std::optional<store_root> root(std::in_place, dir.file(holder));
            const station_settings_lock held = lock_station_settings();
            EXPECT_TRUE(held.lock.held()) << held.refusal << held.unsaved;
            root.emplace(dir.file(starter));
            const station_settings_lock refused = lock_station_settings();
            EXPECT_FALSE(refused.lock.held());
            EXPECT_EQ(refused.refusal, another_station(dir.file(c.held), dir.file(starter) / "ZVKM" / "Benchrun2.ini"));
        }
    }
}

// A folder that cannot be made, or a link at the settings file that leads
// nowhere: the station starts without the lock and says where and why, and
// what makes the file reachable for a station started again; it never
// offers to remove the link or make a folder. Every save of it is refused
// for good; nothing is made where the link leads.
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
         "(settings, Bluetooth addresses, log SN, device name and accessory SN) by this station: make it reachable (mount the share the config "
         "folder is on, or make the folder above it writable for this user), then close this station and start it "
         "again."},
        {"a settings file linked to nothing", dir.file("linked"),
         "The settings file " + dir.file("linked/ZVKM/Benchrun2.ini").string() + " is a link to " +
         dir.file("nowhere/Benchrun2.ini").string() + " that leads nowhere: No such file or directory\nNothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) by this station: make "
         "the file it leads to reachable (mount the share it is on, or restore the file; for a new line, create "
         "that file, empty), then close this station and start it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const store_root root(c.root);
        const station_settings_lock settings = lock_station_settings();
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, "");
        EXPECT_EQ(settings.unsaved, c.said);
        EXPECT_EQ(settings.replaced, started_unreached(c.root / "ZVKM" / "Benchrun2.ini"));
    }
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

TEST(StationSettingsLock, AFolderThatTakesNoLockRefusesTheStart)
{
    zv_test::scratch_dir dir;
    const fs::path folder = dir.file("ZVKM");
    fs::create_directories(folder);
    zv_test::hand_to_plain_user(dir.path());
    const zv_test::plain_user_run run = zv_test::run_as_plain_user([&](std::ostream&) {
        fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
        const store_root root(dir.path());
        const station_settings_lock settings = lock_station_settings();
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, "cannot lock the settings folder " + folder.string() + ": Permission denied\n"
                                    "Give this user read and write access to it, or start the station with "
                                    "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).");
        EXPECT_EQ(settings.unsaved, "");
    });
    if (!run.became)
        GTEST_SKIP() << "root here cannot become \"nobody\", and root reads any folder";
    EXPECT_TRUE(run.ended);
}

// A station that started without its lock: the config folder is a link to
// a folder not yet made (a mount not yet there), so nothing can be made
// under it, and the settings read as a fresh rig's.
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

// Each save (APPLY's range and settings, a value of each kind a DUT gets)
// is refused for good, nothing written and nothing made where the link
// leads: while the folder cannot be made, once it can (the mount come up),
// while a station started there meanwhile holds it, and once that one is
// gone. It never takes the lock; a station started there takes the folder.
TEST_F(station_without_its_lock, SavesNothingOnceItsFolderCanBeMadeEither)
{
    station_settings_lock settings = lock_station_settings();
    ASSERT_NE(settings.unsaved, "");
    const station_saves_scope saves(settings);
    constexpr std::uint64_t start = 0x001122900000ull;
    const std::string refusal = started_unreached(settings_file);
    const auto expect_refused = [&] {
        EXPECT_EQ(apply_bd_address_range(start, 4), refusal);
        const env_settings_save refused = save_env_settings();
        EXPECT_FALSE(refused.written);
        EXPECT_EQ(refused.failure, refusal);
        for (const dut_value kind : {dut_value::bd_address, dut_value::log_serial, dut_value::device_name_sn,
                                     dut_value::accessory_sn}) {
            const value_take taken = hand_out(kind);
            EXPECT_FALSE(taken.given);
            EXPECT_EQ(taken.failure, refusal);
        }
        EXPECT_EQ(station_settings_save_refusal(), refusal);
        EXPECT_TRUE(station_settings_folder_replaced());
        EXPECT_FALSE(settings.lock.held());
    };

    expect_refused();
    EXPECT_FALSE(fs::exists(made_later)) << "nothing is made where the link leads";

    fs::create_directory(made_later);
    expect_refused();
    EXPECT_TRUE(fs::is_empty(made_later)) << "nothing made in the folder come up";

    auto second = std::make_unique<station_settings_lock>(lock_station_settings());
    ASSERT_TRUE(second->lock.held());
    EXPECT_EQ(second->unsaved, "");
    expect_refused();
    EXPECT_FALSE(fs::exists(settings_file));
    second.reset();
    expect_refused();
    EXPECT_FALSE(fs::exists(settings_file));
    EXPECT_TRUE(lock_station_settings().lock.held()) << "a station started there takes the folder";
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

// A settings file with a second name (a hard link in another config
// folder) refuses the start on either name, named as the store writes it:
// each name would lock a folder of its own.
TEST(StationSettingsLock, ASettingsFileWithASecondNameRefusesTheStart)
{
    zv_test::scratch_dir dir;
    for (const char* folder : {"first/ZVKM", "second/ZVKM", "linked/ZVKM", "shared"})
        fs::create_directories(dir.file(folder));
    const fs::path file = dir.write("first/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
    fs::create_hard_link(file, dir.file("second/ZVKM/Benchrun2.ini"));
    const fs::path shared = dir.write("shared/line.ini", "[Benchrun2]\r\n");
    fs::create_hard_link(shared, dir.file("shared/line copy.ini"));
    fs::create_symlink(shared, dir.file("linked/ZVKM/Benchrun2.ini"));
    const struct {
        const char* config;
        fs::path named;
    } cases[] = {
        {"first", file},
        {"second", dir.file("second/ZVKM/Benchrun2.ini")},
        {"linked", shared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const store_root root(dir.file(c.config));
        const station_settings_lock settings = lock_station_settings();
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, second_name(c.named, 2));
        EXPECT_EQ(settings.unsaved, "");
    }
}

// A save ended by a kill once its temporary had a second name (made just
// before its rename, or the file an exchange put at the temporary's name):
// the other name holds a stale copy. The start is refused naming the
// temporary of the file the store writes (where a link at its name leads),
// whatever its pid, and removes nothing, not even a temporary with one name.
TEST(StationSettingsLock, ATemporaryOfTheSettingsFileWithASecondNameRefusesTheStart)
{
    zv_test::scratch_dir dir;
    for (const char* folder : {"first/ZVKM", "linked/ZVKM", "shared", "backup"})
        fs::create_directories(dir.file(folder));
    const fs::path file = dir.write("first/ZVKM/Benchrun2.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=9\r\n");
    const fs::path shared = dir.write("shared/line.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=4\r\n");
    fs::create_symlink(shared, dir.file("linked/ZVKM/Benchrun2.ini"));
    const std::string live = std::to_string(::getpid());
    const std::string gone = std::to_string(zv_test::ended_process());
    const struct {
        const char* config;
        fs::path file;     // the file the store writes
        std::string pid;   // in the name of its temporary with a second name
    } cases[] = {
        {"first", file, gone},
        {"linked", shared, live},
    };
    for (const auto& c : cases) {
        const fs::path temporary = c.file.string() + "." + c.pid + ".3.tmp";
        std::ofstream(temporary, std::ios::binary) << "[Benchrun2]\r\nNEXT_SERIAL_NUM=2\r\n";
        fs::create_hard_link(temporary, dir.file("backup") / c.config);
        std::ofstream(c.file.string() + "." + gone + ".0.tmp", std::ios::binary) << "[Benchrun2]\r\n";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const store_root root(dir.file(c.config));
        const auto before = tree(dir.path());
        const station_settings_lock settings = lock_station_settings();
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, stale_temporary(c.file, c.file.string() + "." + c.pid + ".3.tmp"));
        EXPECT_EQ(settings.unsaved, "");
        EXPECT_EQ(tree(dir.path()), before) << "nothing removed";
    }
}

// Temporaries of the settings file with one name, left by saves ended
// before their rename (or the file an exchange replaced, before its
// removal), whatever their pid (this process's, one gone, more digits than
// a pid has), are removed at the start, which goes on. Other names stay:
// the store's lock file, a name that is no temporary, another file's
// temporary.
TEST(StationSettingsLock, TemporariesOfTheSettingsFileWithOneNameAreRemovedAtTheStart)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("config/ZVKM"));
    dir.write("config/ZVKM/Benchrun2.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=9\r\n");
    const std::string live = std::to_string(::getpid());
    const std::string gone = std::to_string(zv_test::ended_process());
    for (const std::string& name : {"Benchrun2.ini." + live + ".1.tmp", "Benchrun2.ini." + gone + ".0.tmp",
                                    "Benchrun2.ini." + gone + ".12.tmp", std::string("Benchrun2.ini.12345678901.0.tmp"),
                                    std::string("Benchrun2.ini.lock"), std::string("Benchrun2.ini.notes.tmp"),
                                    "Other.ini." + gone + ".0.tmp"})
        dir.write("config/ZVKM/" + name, "[Benchrun2]\r\n");
    const store_root root(dir.file("config"));
    const station_settings_lock settings = lock_station_settings();
    EXPECT_TRUE(settings.lock.held());
    EXPECT_EQ(settings.refusal, "");
    EXPECT_EQ(zv_test::scratch_dir::names(dir.file("config/ZVKM")),
              (std::set<std::string>{"Benchrun2.ini", "Benchrun2.ini.lock", "Benchrun2.ini.notes.tmp",
                                     "Other.ini." + gone + ".0.tmp"}));
}

// A link at the settings file's name to what is not a regular file: a
// folder (the shared folder of a line's settings files, named in place of a
// file in it) or a device. The start is refused naming the link and where
// it leads, and says to point the link at the settings file or remove the
// link, never what it leads to; the folder stays as it was.
TEST(StationSettingsLock, ALinkToWhatIsNoRegularFileIsNamedWithWhereItLeads)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("config/ZVKM"));
    fs::create_directories(dir.file("shared"));
    dir.write("shared/line1.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=4\r\n");
    dir.write("shared/line2.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=9\r\n");
    const fs::path link = dir.file("config/ZVKM/Benchrun2.ini");
    const struct {
        const char* state;
        fs::path target;
        const char* named;
    } cases[] = {
        {"a link to the shared folder", dir.file("shared"), "a folder, not a regular file"},
        {"a link to /dev/zero", "/dev/zero", "a device, not a regular file"},
    };
    const store_root root(dir.file("config"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fs::remove(link);
        fs::create_symlink(c.target, link);
        const auto before = tree(dir.path());
        const station_settings_lock settings = lock_station_settings();
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(settings.refusal, "the settings file " + link.string() + " is a link that leads to " +
                                        c.target.string() + ", " + c.named +
                                        ": the station keeps its settings only in a regular file\n"
                                        "Point the link at the settings file, or remove the link (not what it leads "
                                        "to), and start the station again.");
        EXPECT_EQ(settings.unsaved, "");
        EXPECT_EQ(tree(dir.path()), before) << "the shared folder as it was";
    }
}

// A station that started without its lock finds a settings file with a
// second name at its first save: refused for good as any save of it,
// nothing written, also once the other name is removed; a station started
// there is refused for the second name.
TEST_F(station_without_its_lock, ASettingsFileWithASecondNameThereIsNotSavedEither)
{
    station_settings_lock settings = lock_station_settings();
    ASSERT_NE(settings.unsaved, "");
    const station_saves_scope saves(settings);
    fs::create_directories(made_later / "ZVKM");
    const fs::path file = dir.write("made_later/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
    fs::create_hard_link(file, dir.file("other.ini"));

    EXPECT_EQ(apply_bd_address_range(0x001122900000ull, 4), started_unreached(settings_file));
    EXPECT_FALSE(settings.lock.held());
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[Benchrun2]\r\n");
    EXPECT_EQ(lock_station_settings().refusal, second_name(settings_file, 2));

    fs::remove(dir.file("other.ini"));
    EXPECT_EQ(apply_bd_address_range(0x001122900000ull, 4), started_unreached(settings_file));
    EXPECT_FALSE(settings.lock.held());
    EXPECT_EQ(zv_test::scratch_dir::read(file), "[Benchrun2]\r\n");
}

// A station holding its settings folder, which is then replaced under it in
// one of the ways below. Its next save of any kind (an address handed out,
// the log's S/N, APPLY's range, the settings) is refused with the folder,
// why and what to do, and writes nothing anywhere, nor makes a folder again;
// nor does any later save. The S/N is withheld: the counter stays. A station
// started on the folder as it now stands takes it. A save into the folder
// held, its settings file removed there, goes on.
class station_holding_its_folder : public zv_test::station_store_test {
protected:
    static constexpr std::uint64_t start = 0x001122900000ull;

    station_holding_its_folder() { init_datacenter_defaults(); }

    // A row of a table starts on a fresh store, as a station's start does.
    static void fresh_store()
    {
        zvbttool::benchrun::reset_station_store_for_tests();
        init_datacenter_defaults();
    }
};

// A station on the settings under config, as the program holds them: the
// lock taken and the store's saves its own while this lives.
class running_station {
public:
    explicit running_station(const fs::path& config) : root(config), settings(lock_station_settings()), saves(settings)
    {
        EXPECT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
    }

private:
    store_root root;
    station_settings_lock settings;
    station_saves_scope saves;
};

// A config folder whose settings file is a link to shared/line1.ini: the
// file the link leads to, and the link.
std::pair<fs::path, fs::path> link_into_shared(const zv_test::scratch_dir& dir)
{
    fs::create_directories(dir.file("config/ZVKM"));
    fs::create_directories(dir.file("shared"));
    const fs::path held = dir.write("shared/line1.ini", "[Benchrun2]\r\n");
    const fs::path link = dir.file("config/ZVKM/Benchrun2.ini");
    fs::create_symlink(held, link);
    return {held, link};
}

TEST_F(station_holding_its_folder, AFolderReplacedUnderTheStationRefusesEverySaveAndWritesNothing)
{
    using place = std::function<void(const zv_test::scratch_dir& dir)>;
    const auto move_aside = [](const zv_test::scratch_dir& dir) {
        fs::rename(dir.file("config/ZVKM"), dir.file("config/ZVKM.old"));
    };
    const auto point_settings_file = [](const char* target) {
        return [target](const zv_test::scratch_dir& dir) {
            fs::remove(dir.file("config/ZVKM/Benchrun2.ini"));
            fs::create_symlink(dir.file(target), dir.file("config/ZVKM/Benchrun2.ini"));
        };
    };
    const place linked_to_line1 = [](const zv_test::scratch_dir& dir) {
        fs::create_directories(dir.file("config/ZVKM"));
        fs::create_directories(dir.file("shared"));
        dir.write("shared/line1.ini", "");
        dir.write("shared/line2.ini", "");
        fs::create_symlink(dir.file("shared/line1.ini"), dir.file("config/ZVKM/Benchrun2.ini"));
    };
    const struct {
        const char* state;
        place prepare;       // before the station starts (none: the store makes its folder)
        const char* held;    // the folder the station holds
        place replace;       // while it runs
        bool refused;
    } cases[] = {
        {"moved aside and made again with a copy of its file", {}, "config/ZVKM",
         [&](const zv_test::scratch_dir& dir) {
             move_aside(dir);
             fs::create_directory(dir.file("config/ZVKM"));
             fs::copy_file(dir.file("config/ZVKM.old/Benchrun2.ini"), dir.file("config/ZVKM/Benchrun2.ini"));
         },
         true},
        {"removed", {}, "config/ZVKM",
         [](const zv_test::scratch_dir& dir) { fs::remove_all(dir.file("config/ZVKM")); }, true},
        {"moved aside, a link to a copy elsewhere at its name", {}, "config/ZVKM",
         [&](const zv_test::scratch_dir& dir) {
             move_aside(dir);
             fs::create_directories(dir.file("copy"));
             fs::copy_file(dir.file("config/ZVKM.old/Benchrun2.ini"), dir.file("copy/Benchrun2.ini"));
             fs::create_directory_symlink(dir.file("copy"), dir.file("config/ZVKM"));
         },
         true},
        {"the settings file's link pointed to a file in another folder", linked_to_line1, "shared",
         [&](const zv_test::scratch_dir& dir) {
             fs::create_directories(dir.file("other"));
             dir.write("other/line1.ini", "");
             point_settings_file("other/line1.ini")(dir);
         },
         true},
        {"the settings file's link pointed to nothing", linked_to_line1, "shared",
         point_settings_file("missing/line1.ini"), true},
        {"its settings file removed, the folder kept", {}, "config/ZVKM",
         [](const zv_test::scratch_dir& dir) { fs::remove(dir.file("config/ZVKM/Benchrun2.ini")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        if (c.prepare)
            c.prepare(dir);
        const store_root root(dir.file("config"));
        station_settings_lock settings = lock_station_settings();
        EXPECT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
        const station_saves_scope saves(settings);
        EXPECT_EQ(apply_bd_address_range(start, 4), "");
        EXPECT_EQ(hand_out(dut_value::bd_address).value, start) << "saved before the folder is replaced";
        EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
        std::uint64_t serial = 0;
        EXPECT_TRUE(dc_get_size64(SI64_SERIAL_NUM, serial));

        c.replace(dir);
        const auto before = tree(dir.path());
        const value_take next = hand_out(dut_value::bd_address);
        const value_take row = hand_out(dut_value::log_serial);
        std::uint64_t serial_after = 0;
        EXPECT_TRUE(dc_get_size64(SI64_SERIAL_NUM, serial_after));
        if (!c.refused) {
            EXPECT_TRUE(next.given) << next.failure;
            EXPECT_EQ(row.failure, "");
            EXPECT_FALSE(row.withheld);
            EXPECT_EQ(serial_after, serial + 1);
            EXPECT_TRUE(save_env_settings().written);
            EXPECT_FALSE(station_settings_folder_replaced());
            continue;
        }
        const std::string refusal = folder_replaced(dir.file(c.held));
        EXPECT_FALSE(next.given);
        EXPECT_EQ(next.failure, refusal);
        EXPECT_EQ(row.failure, refusal);
        EXPECT_TRUE(row.withheld);
        EXPECT_EQ(serial_after, serial) << "the S/N withheld is no row's";
        EXPECT_EQ(apply_bd_address_range(start + 4, 4), refusal);
        const env_settings_save settings_saved = save_env_settings();
        EXPECT_FALSE(settings_saved.written);
        EXPECT_EQ(settings_saved.failure, refusal);
        EXPECT_TRUE(station_settings_folder_replaced());
        EXPECT_EQ(tree(dir.path()), before) << "nothing written, no folder made";

        // A station started on the folder as it now stands takes it.
        EXPECT_EQ(lock_station_settings().refusal, "");
    }
}

// Once it found its folder replaced, the station saves nothing there even
// when the folder is put back: what another station wrote meanwhile is not
// in its own copy.
TEST_F(station_holding_its_folder, AStationThatFoundItsFolderReplacedSavesNothingAfterItIsPutBack)
{
    zv_test::scratch_dir dir;
    const store_root root(dir.file("config"));
    station_settings_lock settings = lock_station_settings();
    ASSERT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
    const station_saves_scope saves(settings);
    ASSERT_EQ(apply_bd_address_range(start, 4), "");
    fs::rename(dir.file("config/ZVKM"), dir.file("config/ZVKM.old"));
    fs::create_directory(dir.file("config/ZVKM"));
    EXPECT_EQ(save_env_settings().failure, folder_replaced(dir.file("config/ZVKM")));
    fs::remove(dir.file("config/ZVKM"));
    fs::rename(dir.file("config/ZVKM.old"), dir.file("config/ZVKM"));
    const auto before = tree(dir.path());
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, folder_replaced(dir.file("config/ZVKM")));
    EXPECT_EQ(tree(dir.path()), before);
}

// A look that fails for a reason other than a folder gone (this user can no
// longer reach the config folder) refuses the save with that reason, and
// only that save: once the folder can be reached again the saves go on.
TEST_F(station_holding_its_folder, ASettingsFolderThatCannotBeReachedRefusesTheSaveWithWhy)
{
    zv_test::scratch_dir dir;
    zv_test::hand_to_plain_user(dir.path());
    const zv_test::plain_user_run run = zv_test::run_as_plain_user([&](std::ostream&) {
        const store_root root(dir.file("config"));
        station_settings_lock settings = lock_station_settings();
        ASSERT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
        const station_saves_scope saves(settings);
        fs::permissions(dir.file("config"), fs::perms::none);
        const env_settings_save refused = save_env_settings();
        fs::permissions(dir.file("config"), fs::perms::owner_all);
        EXPECT_EQ(refused.failure, "Cannot look where the settings file " +
                                       dir.file("config/ZVKM/Benchrun2.ini").string() +
                                       " leads: Permission denied\nNothing is saved (settings, Bluetooth addresses, "
                                       "log SN, device name and accessory SN) until this user can reach it again: the station looks before each "
                                       "save that it still leads into the settings folder it holds.");
        EXPECT_FALSE(station_settings_folder_replaced());
        EXPECT_TRUE(save_env_settings().written);
    });
    if (!run.became)
        GTEST_SKIP() << "root here cannot become \"nobody\", and root reaches any folder";
    EXPECT_TRUE(run.ended);
}

// The refusals of a save while the folder held stands but the settings
// file's link does not lead to the file held.
std::string leads_to_missing(const fs::path& link, const fs::path& file)
{
    return "The settings file " + link.string() + " leads to " + file.string() +
           ", which is missing: nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) while it is\n"
           "Put the settings file back there, and APPLY lets the line go on.";
}

std::string leads_elsewhere(const fs::path& link, const fs::path& file, const fs::path& held)
{
    return "The settings file " + link.string() + " now leads to " + file.string() + ", not to " + held.string() +
           ", the file this station runs on: nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) while it "
           "does\nPoint it back to " + held.string() +
           ", and APPLY lets the line go on. To run on the other file, close this station and start it again.";
}

// The next save of the store is held at one of the write's test seams
// (set_hook), while step runs.
template <platform::settings_before_rename_hook (*set_hook)(platform::settings_before_rename_hook)>
class held_write {
public:
    explicit held_write(std::function<void()> step)
    {
        pending = std::move(step);
        previous = set_hook(&run);
    }
    ~held_write()
    {
        set_hook(previous);
        pending = {};
    }
    held_write(const held_write&) = delete;
    held_write& operator=(const held_write&) = delete;

    static bool done() { return !pending; }

private:
    static void run()
    {
        if (pending)
            std::exchange(pending, {})();
    }

    static inline std::function<void()> pending;
    platform::settings_before_rename_hook previous = nullptr;
};

// Held once its new file is written, just before its rename.
using held_before_rename = held_write<&platform::set_settings_before_rename_hook>;
// Held after its last look before the rename, right before the rename itself.
using held_at_rename = held_write<&platform::set_settings_renaming_hook>;
// Held as it loads the file (its first load), after the save's look before it.
using held_at_load = held_write<&platform::set_settings_loading_hook>;
// Held just after its new file is put at the name, before the save's look after it.
using held_after_replace = held_write<&platform::set_settings_replaced_hook>;

// Every write of the store runs step at one of the write's test seams
// (set_hook) while this lives, each time it passes there.
template <platform::settings_before_rename_hook (*set_hook)(platform::settings_before_rename_hook)>
class each_write {
public:
    explicit each_write(std::function<void()> step)
    {
        each = std::move(step);
        calls = 0;
        previous = set_hook(&run);
    }
    ~each_write()
    {
        set_hook(previous);
        each = {};
    }
    each_write(const each_write&) = delete;
    each_write& operator=(const each_write&) = delete;

    // How often a write passed the seam.
    static int count() { return calls; }

private:
    static void run()
    {
        ++calls;
        each();
    }

    static inline std::function<void()> each;
    static inline std::atomic<int> calls{0};
    platform::settings_before_rename_hook previous = nullptr;
};

// At every write's new file, just before its rename.
using each_before_rename = each_write<&platform::set_settings_before_rename_hook>;
// At every load of a write.
using each_load = each_write<&platform::set_settings_loading_hook>;

void write_file(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// What stands at a folder's name: its tree, or "<none>".
std::map<std::string, std::string> standing(const fs::path& folder)
{
    if (!fs::exists(folder))
        return {{"", "<none>"}};
    return tree(folder);
}

// What restoring a settings folder from a copy does: the folder moved aside,
// made again, its settings file copied in.
void restore_from_copy(const zv_test::scratch_dir& dir)
{
    fs::rename(dir.file("config/ZVKM"), dir.file("config/ZVKM.old"));
    fs::create_directory(dir.file("config/ZVKM"));
    fs::copy_file(dir.file("config/ZVKM.old/Benchrun2.ini"), dir.file("config/ZVKM/Benchrun2.ini"));
}

constexpr const char* second_station_folder = "ZV_SECOND_STATION";
constexpr std::uint64_t first_address = 0x001122900000ull;

// A second station, a process of its own, started on <folder>/config as it
// stands: it APPLYs the range the first one applied, takes an address and a
// log S/N, and writes them to <folder>/given.
TEST(DISABLED_second_station, TakesAnAddressAndAnSn)
{
    const fs::path folder = zv_test::child_case_folder(second_station_folder);
    ASSERT_FALSE(folder.empty());
    zvbttool::benchrun::reset_station_store_for_tests();
    init_datacenter_defaults();
    const running_station station(folder / "config");
    restore_own_values();
    ASSERT_EQ(apply_bd_address_range(first_address, 4), "");
    const value_take address = hand_out(dut_value::bd_address);
    ASSERT_TRUE(address.given) << address.failure;
    const value_take serial = hand_out(dut_value::log_serial);
    ASSERT_EQ(serial.failure, "");
    write_file(folder / "given",
                                   std::to_string(address.value) + " " + std::to_string(serial.value));
}

// The address and the S/N a second station started on the folder as it now
// stands gives.
std::pair<std::uint64_t, std::uint64_t> second_station_gives(const zv_test::scratch_dir& dir)
{
    const pid_t child = zv_test::start_child_case("DISABLED_second_station.TakesAnAddressAndAnSn",
                                                  second_station_folder, dir.path());
    const zv_test::child_reaper reaper{child};
    const int status = zv_test::wait_child_case(child, std::chrono::minutes(2));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::uint64_t address = 0;
    std::uint64_t serial = 0;
    std::istringstream(zv_test::scratch_dir::read(dir.file("given"))) >> address >> serial;
    return {address, serial};
}

// The folder restored from a copy while a save is under way, held after its
// new file is written and before its rename: the rename lands in the folder
// moved aside, after the copy was taken. The look after the save finds the
// folder replaced, so the address it took is not given and the S/N it saved
// (the log's, or the device name's) is no one's; a second station on the
// copy gives them, and no address or S/N stands twice.
TEST_F(station_holding_its_folder, ASaveUnderWayWhenTheFolderIsRestoredFromACopyIsWithheld)
{
    for (const dut_value kind : {dut_value::bd_address, dut_value::log_serial, dut_value::device_name_sn}) {
        SCOPED_TRACE(static_cast<int>(kind));
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        ASSERT_EQ(apply_bd_address_range(start, 4), "");
        const value_take given = hand_out(dut_value::bd_address);
        ASSERT_TRUE(given.given) << given.failure;
        const value_take row = hand_out(dut_value::log_serial);
        ASSERT_EQ(row.failure, "");
        ASSERT_TRUE(hand_out(dut_value::device_name_sn).given);
        std::uint64_t serial = 0;
        std::uint64_t name = 0;
        EXPECT_TRUE(dc_get_size64(SI64_SERIAL_NUM, serial));
        EXPECT_TRUE(dc_get_size64(SI64_DEVICE_NAME_SN, name));

        {
            const held_before_rename hold([&] { restore_from_copy(dir); });
            const std::string refusal = folder_replaced(dir.file("config/ZVKM"));
            const value_take next = hand_out(kind);
            EXPECT_FALSE(next.given);
            EXPECT_TRUE(next.withheld);
            EXPECT_EQ(next.failure, refusal);
            std::uint64_t serial_after = 0;
            std::uint64_t name_after = 0;
            EXPECT_TRUE(dc_get_size64(SI64_SERIAL_NUM, serial_after));
            EXPECT_TRUE(dc_get_size64(SI64_DEVICE_NAME_SN, name_after));
            EXPECT_EQ(serial_after, serial) << "the S/N withheld is no row's";
            EXPECT_EQ(name_after, name) << "the device name's S/N withheld is no DUT's";
            EXPECT_TRUE(held_before_rename::done());
        }
        EXPECT_NE(zv_test::scratch_dir::read(dir.file("config/ZVKM.old/Benchrun2.ini")),
                  zv_test::scratch_dir::read(dir.file("config/ZVKM/Benchrun2.ini")))
            << "the save landed in the folder held, after the copy";

        const auto [address, second_serial] = second_station_gives(dir);
        EXPECT_NE(address, given.value) << "an address on two rows";
        EXPECT_NE(second_serial, row.value) << "an S/N on two rows";
    }
}

// Between the look before a save and its write the folder is restored from
// a copy, or removed: the write goes through the folder held, never the
// path, so nothing is written in the folder that stands there now and no
// folder is made again; the look after withholds the save. A file dialog's
// memory then writes nothing and makes no folder either.
TEST_F(station_holding_its_folder, ASaveAfterItsLookLandsOnlyInTheFolderHeld)
{
    const struct {
        const char* state;
        std::function<void(const zv_test::scratch_dir&)> replace;
    } cases[] = {
        {"restored from a copy", restore_from_copy},
        {"moved aside", [](const zv_test::scratch_dir& dir) {
             fs::rename(dir.file("config/ZVKM"), dir.file("config/ZVKM.old"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        ASSERT_EQ(apply_bd_address_range(start, 4), "");

        std::map<std::string, std::string> replaced;
        const station_save saved = save_station_settings([&] {
            c.replace(dir);
            replaced = standing(dir.file("config/ZVKM"));
            return platform::settings_write_value("PasswdCheck", "late");
        });
        EXPECT_EQ(saved.refusal, folder_replaced(dir.file("config/ZVKM")));
        EXPECT_TRUE(saved.withheld);
        EXPECT_EQ(saved.error, 0);
        EXPECT_NE(zv_test::scratch_dir::read(dir.file("config/ZVKM.old/Benchrun2.ini")).find("PasswdCheck=late"),
                  std::string::npos)
            << "written in the folder held";
        EXPECT_EQ(platform::program_settings_write_string("Benchrun2", "Folders", "settings file", dir.path().string()),
                  ECANCELED);
        EXPECT_EQ(standing(dir.file("config/ZVKM")), replaced)
            << "nothing written where the folder stood, nothing made";
    }
}

// The folder removed under the station: no save and no file dialog's
// memory makes it again.
TEST_F(station_holding_its_folder, NoSaveMakesARemovedFolderAgain)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    ASSERT_EQ(apply_bd_address_range(start, 4), "");
    const station_save saved = save_station_settings([&] {
        fs::remove_all(dir.file("config/ZVKM"));
        return platform::settings_write_value("PasswdCheck", "late");
    });
    EXPECT_EQ(saved.refusal, folder_replaced(dir.file("config/ZVKM")));
    EXPECT_TRUE(saved.withheld);
    EXPECT_NE(platform::program_settings_write_string("Benchrun2", "Folders", "settings file", dir.path().string()), 0);
    EXPECT_FALSE(fs::exists(dir.file("config/ZVKM")));
}

// A save through the folder held writes the file as a write by its path
// does: it keeps its permissions, and a link at the config folder's name
// still leads to the same file, which holds the save.
TEST_F(station_holding_its_folder, ASaveKeepsTheFilesPermissionsAndTheLinkAtItsName)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked into a shared folder" : "a plain file");
        fresh_store();
        zv_test::scratch_dir dir;
        fs::create_directories(dir.file("config/ZVKM"));
        fs::create_directories(dir.file("shared"));
        const fs::path file = dir.write(linked ? "shared/line1.ini" : "config/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
        if (linked)
            fs::create_symlink(file, dir.file("config/ZVKM/Benchrun2.ini"));
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        const running_station station(dir.file("config"));
        ASSERT_EQ(apply_bd_address_range(start, 4), "");
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::is_symlink(dir.file("config/ZVKM/Benchrun2.ini")), linked);
        EXPECT_NE(zv_test::scratch_dir::read(file).find("[BtAddressesGiven]"), std::string::npos);
    }
}

// A second name given to the settings file while the station runs (a hard
// link into another config folder): the next save would break it into a
// stale copy that a station on the other name could start on. So each save
// is refused while the file has a second name, naming it, nothing written,
// the value withheld; so is a file dialog's memory; a station on the other
// name is refused at its start; once the other name is gone, saves go on.
TEST_F(station_holding_its_folder, ASecondNameMadeWhileTheStationRunsRefusesSavesWhileItStands)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    ASSERT_EQ(apply_bd_address_range(start, 4), "");
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const fs::path other = dir.file("other/ZVKM/Benchrun2.ini");
    fs::create_directories(other.parent_path());
    fs::create_hard_link(file, other);

    const auto before = tree(dir.path());
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, second_name(file, 2, true));
    const value_take row = hand_out(dut_value::log_serial);
    EXPECT_TRUE(row.withheld) << "the row's S/N field stays empty";
    EXPECT_EQ(row.failure, second_name(file, 2, true));
    EXPECT_NE(platform::program_settings_write_string("Benchrun2", "Folders", "settings file", dir.path().string()), 0);
    EXPECT_EQ(tree(dir.path()), before) << "nothing written";
    EXPECT_TRUE(fs::equivalent(file, other)) << "both names still one file";
    {
        const store_root on_other(dir.file("other"));
        EXPECT_EQ(lock_station_settings().refusal, second_name(other, 2));
    }

    fs::remove(other);
    EXPECT_TRUE(hand_out(dut_value::bd_address).given);
    EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
    EXPECT_TRUE(save_env_settings().written);
    EXPECT_FALSE(station_settings_folder_replaced());
}

// A second name made after the look before a save and before its rename:
// the write looks again just before it renames, so the file is not broken
// into two and the save's value is withheld.
TEST_F(station_holding_its_folder, ASecondNameMadeAsASaveIsWrittenKeepsTheFileOne)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    ASSERT_EQ(apply_bd_address_range(start, 4), "");
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const fs::path other = dir.file("other.ini");
    const auto before = zv_test::scratch_dir::read(file);
    const held_before_rename hold([&] { fs::create_hard_link(file, other); });
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_TRUE(held_before_rename::done());
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, second_name(file, 2, true));
    EXPECT_TRUE(fs::equivalent(file, other)) << "both names still one file";
    EXPECT_EQ(zv_test::scratch_dir::read(file), before);
}

// A settings file that is a link into a shared folder the station holds.
// Its target removed and written back (as a checkout or "delete and copy
// back" does), or the link pointed at another file of that folder and back:
// while it is so, each save is refused with why and its value withheld;
// once the link leads to the file held again, saves go on. The folder held
// moved aside is a folder replaced, for good.
TEST_F(station_holding_its_folder, ALinkedSettingsFileMissingOrRePointedRefusesOnlyWhileItIs)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("config/ZVKM"));
    fs::create_directories(dir.file("shared"));
    const fs::path held = dir.write("shared/line1.ini", "[Benchrun2]\r\n");
    const fs::path line2 = dir.write("shared/line2.ini", "[Benchrun2]\r\n");
    const fs::path link = dir.file("config/ZVKM/Benchrun2.ini");
    fs::create_symlink(held, link);
    const running_station station(dir.file("config"));
    ASSERT_EQ(apply_bd_address_range(start, 4), "");

    const auto point_link = [&](const fs::path& target) {
        fs::remove(link);
        fs::create_symlink(target, link);
    };
    const std::string bytes = zv_test::scratch_dir::read(held);
    const struct {
        const char* state;
        std::function<void()> change;
        std::function<void()> put_back;
        std::string refusal;
    } cases[] = {
        {"its target removed", [&] { fs::remove(held); }, [&] { write_file(held, bytes); },
         leads_to_missing(link, held)},
        {"pointed at another file of the folder", [&] { point_link(line2); }, [&] { point_link(held); },
         leads_elsewhere(link, line2, held)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.change();
        const auto before = tree(dir.path());
        const value_take next = hand_out(dut_value::bd_address);
        EXPECT_FALSE(next.given);
        EXPECT_EQ(next.failure, c.refusal);
        const value_take row = hand_out(dut_value::log_serial);
        EXPECT_TRUE(row.withheld);
        EXPECT_EQ(row.failure, c.refusal);
        EXPECT_EQ(save_env_settings().failure, c.refusal);
        EXPECT_EQ(tree(dir.path()), before) << "nothing written";
        EXPECT_FALSE(station_settings_folder_replaced());

        c.put_back();
        EXPECT_TRUE(hand_out(dut_value::bd_address).given);
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
        EXPECT_TRUE(save_env_settings().written);
    }

    fs::rename(dir.file("shared"), dir.file("shared.old"));
    EXPECT_EQ(hand_out(dut_value::bd_address).failure, folder_replaced(dir.file("shared")));
    fs::rename(dir.file("shared.old"), dir.file("shared"));
    EXPECT_EQ(hand_out(dut_value::bd_address).failure, folder_replaced(dir.file("shared"))) << "a folder replaced stands";
}

}  // namespace test_station_settings_lock

namespace test_station_settings_lock {

// The next saves refused while what they found stands: the address not
// given and the S/N withheld, with the refusal; no refusal for good.
void expect_refused_while_it_stands(const std::string& refusal)
{
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, refusal);
    const value_take row = hand_out(dut_value::log_serial);
    EXPECT_TRUE(row.withheld) << "the row's S/N field stays empty";
    EXPECT_EQ(row.failure, refusal);
    EXPECT_FALSE(station_settings_folder_replaced());
}

// The refusal, while nothing stands at its place, of a settings file
// renamed within its folder.
std::string renamed_within(const fs::path& file, const fs::path& now)
{
    return "The settings file " + file.string() + " was renamed within its folder (it is now " + now.string() +
           ") while this station ran: nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) while nothing stands "
           "at its place\nPut it back (an editor's save puts it back itself), and APPLY lets the line go on.";
}

// The refusal at a save while what stands at the settings file's place is
// not a regular file (kind, as the platform names it).
std::string not_regular_at_save(const fs::path& file, const std::string& kind)
{
    return "The settings file " + file.string() + " is " + kind +
           ": nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) while it is\n"
           "Put the settings file back in its place, and APPLY lets the line go on.";
}

// The refusal, for good, of a settings file moved away from its place.
std::string moved_away(const fs::path& file, const fs::path& now)
{
    return "The settings file " + file.string() + " was moved away while this station ran (it is now " +
           now.string() + "): nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN)\n"
           "Close this station, put the file back at " + file.string() + ", and start it again.";
}

// A save of each kind a station makes: APPLY's range and settings, an
// address handed out, the log's S/N, a file dialog's memory. Each replaces
// the settings file, so a station that held only the file it found at its
// start would hold a removed one after them.
void save_each_kind(const zv_test::scratch_dir& dir)
{
    ASSERT_EQ(apply_bd_address_range(first_address, 4), "");
    ASSERT_TRUE(save_env_settings().written);
    const value_take given = hand_out(dut_value::bd_address);
    ASSERT_TRUE(given.given) << given.failure;
    const value_take row = hand_out(dut_value::log_serial);
    ASSERT_EQ(row.failure, "");
    ASSERT_EQ(platform::program_settings_write_string("Benchrun2", "Folders", "settings file", dir.path().string()),
              0);
}

// Every address and S/N a station gave.
struct given_values {
    std::vector<std::uint64_t> addresses;
    std::vector<std::uint64_t> serials;

    // An address handed out, and a log S/N.
    value_take note_address(value_take take)
    {
        if (take.given)
            addresses.push_back(take.value);
        return take;
    }
    value_take note_serial(value_take take)
    {
        if (take.failure.empty() && !take.withheld)
            serials.push_back(take.value);
        return take;
    }
    bool gave_address(std::uint64_t address) const
    {
        return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
    }
    bool gave_serial(std::uint64_t serial) const
    {
        return std::find(serials.begin(), serials.end(), serial) != serials.end();
    }
};

// A settings file moved or renamed away from its place while the station
// runs (after saves of every kind): the next save is refused, naming where
// the file went, nothing is made at its place, the value is withheld, and
// the refusal stands, also once the file is back. A station started on the
// file where it went gives no address or S/N the first one gave.
TEST_F(station_holding_its_folder, ASettingsFileMovedAwayRefusesForGoodAndIsRunOnOnce)
{
    const struct {
        const char* state;
        bool linked;       // the config folder's file is a link into a shared folder
        const char* from;  // the file held
        const char* to;    // where it goes
        bool second_station;
    } cases[] = {
        {"moved to another config folder", false, "config/ZVKM/Benchrun2.ini", "config2/ZVKM/Benchrun2.ini", true},
        {"the link's target moved to another folder", true, "shared/line1.ini", "config2/ZVKM/Benchrun2.ini", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        fs::create_directories(dir.file("config/ZVKM"));
        fs::create_directories(dir.file("config2/ZVKM"));
        if (c.linked) {
            fs::create_directories(dir.file("shared"));
            fs::create_symlink(dir.write(c.from, "[Benchrun2]\r\n"), dir.file("config/ZVKM/Benchrun2.ini"));
        }
        given_values first;
        {
            const running_station station(dir.file("config"));
            save_each_kind(dir);
            ASSERT_TRUE(first.note_address(hand_out(dut_value::bd_address)).given);
            ASSERT_FALSE(first.note_serial(hand_out(dut_value::log_serial)).withheld);

            fs::rename(dir.file(c.from), dir.file(c.to));
            const std::string refusal = moved_away(dir.file(c.from), dir.file(c.to));
            const auto before = tree(dir.path());
            const value_take next = first.note_address(hand_out(dut_value::bd_address));
            EXPECT_FALSE(next.given);
            EXPECT_EQ(next.failure, refusal);
            const value_take row = first.note_serial(hand_out(dut_value::log_serial));
            EXPECT_TRUE(row.withheld) << "the row's S/N field stays empty";
            EXPECT_EQ(row.failure, refusal);
            EXPECT_EQ(save_env_settings().failure, refusal);
            EXPECT_EQ(tree(dir.path()), before) << "nothing made at its place";
            EXPECT_TRUE(station_settings_folder_replaced()) << "the refusal stands";

            fs::rename(dir.file(c.to), dir.file(c.from));
            EXPECT_EQ(first.note_address(hand_out(dut_value::bd_address)).failure, refusal) << "also once the file is back";
            fs::rename(dir.file(c.from), dir.file(c.to));
        }
        if (!c.second_station)
            continue;
        zv_test::scratch_dir second;
        fs::create_directories(second.file("config/ZVKM"));
        fs::copy_file(dir.file(c.to), second.file("config/ZVKM/Benchrun2.ini"));
        const auto [address, serial] = second_station_gives(second);
        EXPECT_FALSE(first.gave_address(address)) << "an address on two rows";
        EXPECT_FALSE(first.gave_serial(serial)) << "an S/N on two rows";
    }
}

// What becomes of the settings file that a station goes on with, after
// saves of every kind: removed (no name left), a new file is made by the
// next save; replaced by an editor's save (by rename, with or without a
// backup of the old file), the new file is read and the line goes on; in a
// fresh folder with no file at the start, the first APPLY saves, and the
// file it made is the one held from then on.
TEST_F(station_holding_its_folder, ASettingsFileRemovedOrReplacedByAnEditorGoesOn)
{
    const auto edit = [](const zv_test::scratch_dir& dir, const char* backup) {
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const std::string bytes = zv_test::scratch_dir::read(file) + "; checked by QA\r\n";
        const fs::path temporary = dir.write("config/ZVKM/sedXYZ", bytes);
        if (backup != nullptr)
            fs::rename(file, file.string() + backup);
        fs::rename(temporary, file);
    };
    const struct {
        const char* state;
        std::function<void(const zv_test::scratch_dir&)> change;
        bool edited;
    } cases[] = {
        {"removed", [](const zv_test::scratch_dir& dir) { fs::remove(dir.file("config/ZVKM/Benchrun2.ini")); },
         false},
        {"sed -i", [&](const zv_test::scratch_dir& dir) { edit(dir, nullptr); }, true},
        {"sed -i.bak", [&](const zv_test::scratch_dir& dir) { edit(dir, ".bak"); }, true},
        {"cp -b", [&](const zv_test::scratch_dir& dir) { edit(dir, "~"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_each_kind(dir);
        c.change(dir);
        const value_take next = hand_out(dut_value::bd_address);
        EXPECT_TRUE(next.given) << next.failure;
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
        EXPECT_TRUE(save_env_settings().written);
        EXPECT_FALSE(station_settings_folder_replaced());
        const std::string now = zv_test::scratch_dir::read(dir.file("config/ZVKM/Benchrun2.ini"));
        EXPECT_NE(now.find("[BtAddressesGiven]"), std::string::npos);
        EXPECT_EQ(now.find("; checked by QA") != std::string::npos, c.edited) << "the edited file was read";

        // The file the line goes on with is the one held: renamed away, nothing
        // at its place, it is refused while nothing stands there.
        fs::rename(dir.file("config/ZVKM/Benchrun2.ini"), dir.file("config/ZVKM/Benchrun2.moved"));
        expect_refused_while_it_stands(
            renamed_within(dir.file("config/ZVKM/Benchrun2.ini"), dir.file("config/ZVKM/Benchrun2.moved")));
    }
}

// The settings file renamed within its folder with nothing at its place
// (an editor's save between its rename and its write, or a rename by
// hand): each save is refused while nothing stands there, its value
// withheld and nothing made; once a file stands at the place again, put
// back or another one, the line goes on from it, merged.
TEST_F(station_holding_its_folder, ASettingsFileRenamedWithinItsFolderRefusesOnlyWhileNothingStandsThere)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const fs::path old = dir.file("config/ZVKM/Benchrun2.old");
    fs::rename(file, old);
    const auto before = tree(dir.path());
    expect_refused_while_it_stands(renamed_within(file, old));
    EXPECT_EQ(save_env_settings().failure, renamed_within(file, old));
    EXPECT_EQ(tree(dir.path()), before) << "nothing made at its place";

    fs::copy_file(old, file);
    EXPECT_TRUE(hand_out(dut_value::bd_address).given) << "a file stands at the place again";
    EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
    EXPECT_FALSE(station_settings_folder_replaced());
}

// The link at the settings file's name removed and made again (as a tool
// that unlinks before it links does), after saves of every kind: only the
// save in the gap is refused, its value withheld; once the link stands
// again, APPLY lets the line go on.
TEST_F(station_holding_its_folder, TheSettingsFilesLinkMadeAgainRefusesOnlyTheGap)
{
    zv_test::scratch_dir dir;
    const auto [held, link] = link_into_shared(dir);
    const running_station station(dir.file("config"));
    save_each_kind(dir);

    fs::remove(link);
    const std::string refusal = "The settings file " + link.string() + ", the link to " + held.string() +
                                " this station started through, is missing: nothing is saved (settings, Bluetooth "
                                "addresses, log SN, device name and accessory SN) while it is\nMake the link again, and APPLY lets the line go on.";
    expect_refused_while_it_stands(refusal);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "nothing made at the link's name";

    fs::create_symlink(held, link);
    EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
    EXPECT_TRUE(hand_out(dut_value::bd_address).given);
    EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
}

// A fresh config folder with no settings file at the start: its first
// APPLY saves, and the file it made is held from then on.
TEST_F(station_holding_its_folder, AFreshFoldersFirstApplySavesAndHoldsTheFileItMade)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    ASSERT_FALSE(fs::exists(dir.file("config/ZVKM/Benchrun2.ini")));
    EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
    EXPECT_TRUE(fs::exists(dir.file("config/ZVKM/Benchrun2.ini")));
    fs::rename(dir.file("config/ZVKM/Benchrun2.ini"), dir.file("config2.ini"));
    EXPECT_EQ(hand_out(dut_value::bd_address).failure, moved_away(dir.file("config/ZVKM/Benchrun2.ini"), dir.file("config2.ini")));
}

// A second name made in the moment before a save puts its file in place:
// the save finds the file it read with two names, puts it back and
// replaces nothing, so no stale copy arises. Each save is refused while the
// other name stands, its value withheld, the file as it was; once the name
// is removed the line goes on.
TEST_F(station_holding_its_folder, ASecondNameMadeJustBeforeTheReplaceIsRefusedWhileItStands)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const fs::path other = dir.file("other/ZVKM/Benchrun2.ini");
    fs::create_directories(other.parent_path());
    std::string before;
    value_take next;
    {
        const held_at_rename hold([&] {
            before = zv_test::scratch_dir::read(file);
            fs::create_hard_link(file, other);
        });
        next = hand_out(dut_value::bd_address);
        EXPECT_TRUE(held_at_rename::done());
    }
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, second_name(file, 2, true));
    EXPECT_TRUE(fs::equivalent(file, other)) << "one file with two names, not a stale copy";
    EXPECT_EQ(zv_test::scratch_dir::read(file), before);
    EXPECT_FALSE(station_settings_folder_replaced());
    const value_take row = hand_out(dut_value::log_serial);
    EXPECT_TRUE(row.withheld);
    EXPECT_EQ(row.failure, second_name(file, 2, true));
    fs::remove(other);
    EXPECT_TRUE(hand_out(dut_value::bd_address).given) << "the other name removed";
    EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
}

// What stands at the settings file's place and is not a regular file (a
// folder, a named pipe) refuses the start, named as what it is, not as a
// file with names; put there while the station runs, it refuses each save
// while it stands, the value withheld.
TEST_F(station_holding_its_folder, WhatIsNotARegularFileAtTheSettingsFilesPlaceIsNamed)
{
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> make;
        const char* text;
    } cases[] = {
        {"a folder", [](const fs::path& at) { fs::create_directories(at / "sub"); }, "a folder, not a regular file"},
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fresh_store();
        zv_test::scratch_dir dir;
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        fs::create_directories(file.parent_path());
        c.make(file);
        {
            const store_root root(dir.file("config"));
            const station_settings_lock refused = lock_station_settings();
            EXPECT_FALSE(refused.lock.held());
            EXPECT_EQ(refused.refusal, "the settings file " + file.string() + " is " + c.text +
                                           ": the station keeps its settings only in a regular file\n"
                                           "Remove it, or put the settings file back in its place, and start the "
                                           "station again.");
        }
        fs::remove_all(file);

        const running_station station(dir.file("config"));
        ASSERT_EQ(apply_bd_address_range(first_address, 4), "");
        fs::remove(file);
        c.make(file);
        expect_refused_while_it_stands(not_regular_at_save(file, c.text));
        const std::string applied = apply_bd_address_range(first_address, 4);
        EXPECT_NE(applied.find(c.text), std::string::npos) << "APPLY names what stands there: " << applied;
        fs::remove_all(file);
        EXPECT_EQ(apply_bd_address_range(first_address, 4), "") << "a new file is made once it is gone";
        EXPECT_TRUE(hand_out(dut_value::bd_address).given);
    }
}

// The link at the settings file's name the station started through now
// leads to a folder at the file held's place: each save is refused while it
// does, naming the link and where it leads; once the settings file is back
// there, APPLY lets the line go on.
TEST_F(station_holding_its_folder, ALinkThatLeadsToAFolderAtTheFileHeldsPlaceIsNamed)
{
    zv_test::scratch_dir dir;
    const auto [held, link] = link_into_shared(dir);
    const running_station station(dir.file("config"));
    ASSERT_EQ(apply_bd_address_range(first_address, 4), "");
    const std::string bytes = zv_test::scratch_dir::read(held);

    fs::remove(held);
    fs::create_directory(held);
    expect_refused_while_it_stands("The settings file " + link.string() + " is a link that leads to " + held.string() +
                                   ", a folder, not a regular file: nothing is saved (settings, Bluetooth addresses, "
                                   "log SN, device name and accessory SN) while it does\nPut the settings file back at " + held.string() +
                                   ", and APPLY lets the line go on.");
    EXPECT_TRUE(fs::is_directory(held));

    fs::remove(held);
    write_file(held, bytes);
    EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
    EXPECT_TRUE(hand_out(dut_value::bd_address).given);
}

// The link the station started through (into a shared folder) replaced by
// a file of its own: a copy, as sed -i without --follow-symlinks, cp -L or
// rsync without -l leave it. A station started again would run on that
// copy, so every save is refused, naming the link made a file, also once
// the link is made again; nothing is written, the copy and the shared file
// stay byte for byte.
TEST_F(station_holding_its_folder, TheLinkItStartedThroughMadeAFileOfItsOwnRefusesEverySave)
{
    zv_test::scratch_dir dir;
    const auto [held, link] = link_into_shared(dir);
    const running_station station(dir.file("config"));
    save_each_kind(dir);

    // sed -i: the edited copy written beside the name, then renamed over the link.
    const fs::path edited = dir.write("config/ZVKM/sedXYZ", zv_test::scratch_dir::read(held) + "; checked by QA\r\n");
    fs::rename(edited, link);
    const std::string refusal =
        "The settings file " + link.string() + ", the link to " + held.string() +
        " this station started through, is now a file of its own: nothing is saved (settings, Bluetooth addresses, "
        "log SN, device name and accessory SN)\nMake the link to " + held.string() +
        " again (sed -i --follow-symlinks edits the file a link leads to), then close this station and start it again.";
    const auto before = tree(dir.path());
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_FALSE(next.given);
    EXPECT_EQ(next.failure, refusal);
    const value_take row = hand_out(dut_value::log_serial);
    EXPECT_TRUE(row.withheld);
    EXPECT_EQ(row.failure, refusal);
    EXPECT_EQ(save_env_settings().failure, refusal);
    EXPECT_TRUE(station_settings_folder_replaced()) << "the refusal stands";
    EXPECT_EQ(tree(dir.path()), before) << "nothing written";

    fs::remove(link);
    fs::create_symlink(held, link);
    const auto linked = tree(dir.path());
    EXPECT_EQ(apply_bd_address_range(first_address, 4), refusal) << "also once the link is made again";
    EXPECT_EQ(tree(dir.path()), linked);
}

// A station started while its settings file could not be reached: its
// config folder a link to a mount not yet there (the settings folder cannot
// be made), or its settings file a link to a missing file in a shared
// folder (written back later). It starts without its lock and reads no
// values; each row on a fresh store, as a station's start.
class station_started_unreached : public station_holding_its_folder {
protected:
    struct start {
        const char* state;
        void (*prepare)(const zv_test::scratch_dir& dir);
        const char* file;   // where the settings file comes back
    };
    static inline const start starts[] = {
        {"the config folder a link to a mount not yet there",
         [](const zv_test::scratch_dir& dir) { fs::create_directory_symlink(dir.file("mount"), dir.file("config")); },
         "mount/ZVKM/Benchrun2.ini"},
        {"the settings file a link to a missing file",
         [](const zv_test::scratch_dir& dir) {
             fs::create_directories(dir.file("config/ZVKM"));
             fs::create_directories(dir.file("shared"));
             fs::create_symlink(dir.file("shared/line1.ini"), dir.file("config/ZVKM/Benchrun2.ini"));
         },
         "shared/line1.ini"},
    };

    // The settings file of a line that ran: APPLY of a range, addresses
    // given, rows logged, its settings saved.
    static std::string line_settings()
    {
        fresh_store();
        zv_test::scratch_dir line;
        {
            const running_station station(line.file("config"));
            EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
            for (int dut = 0; dut < 3; ++dut) {
                EXPECT_TRUE(hand_out(dut_value::bd_address).given);
                EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
            }
            EXPECT_TRUE(save_env_settings().written);
        }
        fresh_store();
        return zv_test::scratch_dir::read(line.file("config/ZVKM/Benchrun2.ini"));
    }
};

// The line's settings file back, holding its values (its record of three
// addresses given, its next S/N of 3), before the first save: APPLY and the
// close's save are refused, every later save too (the value withheld, the
// handler view asking for a restart), and the file stays byte for byte:
// saved, it would have taken the pages' defaults, an empty record and an
// S/N counter at 0. The folder is left to a station started again.
TEST_F(station_started_unreached, ASettingsFileBackWithValuesIsNeverSavedOver)
{
    const std::string bytes = line_settings();
    ASSERT_NE(bytes.find("NEXT_SERIAL_NUM=3"), std::string::npos) << bytes;
    for (const auto& c : starts) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        c.prepare(dir);
        const store_root root(dir.file("config"));
        station_settings_lock settings = lock_station_settings();
        ASSERT_NE(settings.unsaved, "");
        const station_saves_scope saves(settings);

        fs::create_directories(dir.file(c.file).parent_path());
        dir.write(c.file, bytes);
        const auto before = tree(dir.path());
        const std::string refusal = started_unreached(dir.file("config/ZVKM/Benchrun2.ini"));
        EXPECT_EQ(apply_bd_address_range(first_address, 4), refusal);
        const env_settings_save closed = save_env_settings();   // APPLY's settings save, and the close's
        EXPECT_FALSE(closed.written);
        EXPECT_EQ(closed.failure, refusal);
        const value_take row = hand_out(dut_value::log_serial);
        EXPECT_TRUE(row.withheld);
        EXPECT_EQ(row.failure, refusal);
        EXPECT_TRUE(station_settings_folder_replaced()) << "the handler view asks for a restart";
        EXPECT_FALSE(settings.lock.held());
        EXPECT_EQ(tree(dir.path()), before) << "the line's settings file byte for byte";

        fs::remove(dir.file(c.file));
        EXPECT_EQ(apply_bd_address_range(first_address, 4), refusal) << "the refusal stands";
        EXPECT_EQ(lock_station_settings().refusal, "");
    }
}

// Nothing at the settings file's place once it can be reached, or a file
// without values (a new line's link made before its target, then touched;
// a section and a note alone): the first save is refused for good all the
// same, nothing made or written, the lock never taken. A station started
// again there takes it as a fresh folder, and its first APPLY saves.
TEST_F(station_started_unreached, NothingOrAFileWithoutValuesThereIsNotSavedEither)
{
    const struct {
        const char* state;
        const start& at;
        const char* bytes;   // nullptr: no file
    } cases[] = {
        {"a fresh folder", starts[0], nullptr},
        {"an empty file", starts[0], ""},
        {"the link's target touched", starts[1], ""},
        {"a section and a note", starts[1], "[Benchrun2]\r\n; line 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at.state) + ", " + c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        c.at.prepare(dir);
        const store_root root(dir.file("config"));
        {
            station_settings_lock settings = lock_station_settings();
            ASSERT_NE(settings.unsaved, "");
            const station_saves_scope saves(settings);

            fs::create_directories(dir.file(c.at.file).parent_path());
            if (c.bytes != nullptr)
                dir.write(c.at.file, c.bytes);
            const auto before = tree(dir.path());
            const std::string refusal = started_unreached(dir.file("config/ZVKM/Benchrun2.ini"));
            EXPECT_EQ(apply_bd_address_range(first_address, 4), refusal);
            const env_settings_save closed = save_env_settings();
            EXPECT_FALSE(closed.written);
            EXPECT_EQ(closed.failure, refusal);
            EXPECT_TRUE(station_settings_folder_replaced());
            EXPECT_FALSE(settings.lock.held());
            EXPECT_EQ(tree(dir.path()), before) << "nothing made or written";
        }

        fresh_store();
        const running_station again(dir.file("config"));
        EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
        EXPECT_TRUE(save_env_settings().written);
        EXPECT_NE(zv_test::scratch_dir::read(dir.file(c.at.file)).find("[BtAddressesGiven]"), std::string::npos);
    }
}


// The settings file moved to another config folder in the middle of a save:
// just after the save put its new file at the name, or between the save's
// look and its read. The look after the save finds it gone and names where
// it went: the value is withheld and the refusal stands; nothing is made at
// its place (no new file holding only that save's values); a station started
// on the moved file gives no address or S/N the first one gave.
TEST_F(station_holding_its_folder, ASettingsFileMovedAwayInTheMiddleOfASaveIsWithheldAndRefusedForGood)
{
    const struct {
        const char* seam;
        bool after_replace;   // else as the save loads the file
    } cases[] = {
        {"just after the replace", true},
        {"between the look and the read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seam);
        fresh_store();
        zv_test::scratch_dir dir;
        fs::create_directories(dir.file("config2/ZVKM"));
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const fs::path moved_to = dir.file("config2/ZVKM/Benchrun2.ini");
        given_values first;
        {
            const running_station station(dir.file("config"));
            save_each_kind(dir);
            ASSERT_TRUE(first.note_address(hand_out(dut_value::bd_address)).given);
            ASSERT_FALSE(first.note_serial(hand_out(dut_value::log_serial)).withheld);

            std::map<std::string, std::string> moved;
            const auto move = [&] {
                fs::rename(file, moved_to);
                moved = tree(dir.path());
            };
            std::optional<held_after_replace> after_replace;
            std::optional<held_at_load> at_load;
            if (c.after_replace)
                after_replace.emplace(move);
            else
                at_load.emplace(move);
            const value_take next = first.note_address(hand_out(dut_value::bd_address));
            EXPECT_TRUE(c.after_replace ? held_after_replace::done() : held_at_load::done());
            after_replace.reset();
            at_load.reset();

            const std::string refusal = moved_away(file, moved_to);
            EXPECT_FALSE(next.given);
            EXPECT_EQ(next.failure, refusal);
            EXPECT_EQ(tree(dir.path()), moved) << "nothing made at its place, nothing written";
            EXPECT_TRUE(station_settings_folder_replaced()) << "the refusal stands";
            const value_take row = first.note_serial(hand_out(dut_value::log_serial));
            EXPECT_TRUE(row.withheld);
            EXPECT_EQ(row.failure, refusal);
        }
        zv_test::scratch_dir second;
        fs::create_directories(second.file("config/ZVKM"));
        fs::copy_file(moved_to, second.file("config/ZVKM/Benchrun2.ini"));
        const auto [address, serial] = second_station_gives(second);
        EXPECT_FALSE(first.gave_address(address)) << "an address on two rows";
        EXPECT_FALSE(first.gave_serial(serial)) << "an S/N on two rows";
    }
}

// What is not a regular file put at the settings file's name between a
// save's read and its replace, the file set aside in its folder: a folder,
// a link to another file, a named pipe. The save replaces nothing and
// writes through nothing: it is refused while that stands, its value
// withheld; the link's target and the file set aside stay byte for byte,
// and a pipe is never opened (a save that waited on it would hang: it is
// released after a failsafe and the test fails). Once the file is put
// back, the next save goes on.
TEST_F(station_holding_its_folder, WhatIsNotARegularFilePutAtTheNameAsASaveIsWrittenIsRefusedWhileItStands)
{
    const struct {
        const char* kind;
        void (*make)(const fs::path& at, const fs::path& other);
        bool linked;   // a link to other; else refused as kind
    } cases[] = {
        {"a folder, not a regular file", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
         false},
        {"a link to another file", [](const fs::path& at, const fs::path& other) { fs::create_symlink(other, at); },
         true},
        {"a named pipe, not a regular file",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_each_kind(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const fs::path aside = dir.file("config/ZVKM/Benchrun2.aside");
        const fs::path other = dir.write("config/ZVKM/line2.ini", "[Benchrun2]\r\nNEXT_SERIAL_NUM=9\r\n");
        const std::string refusal = c.linked ? leads_elsewhere(file, other, file) : not_regular_at_save(file, c.kind);

        std::map<std::string, std::string> made;
        zv_test::without_waiting_on(file, zv_test::pipe_end::write, [&] {
            const held_before_rename hold([&] {
                fs::rename(file, aside);
                c.make(file, other);
                made = tree(dir.path());
                // The save's own new file, beside the name until it is refused.
                std::erase_if(made, [](const auto& entry) { return entry.first.ends_with(".tmp"); });
            });
            expect_refused_while_it_stands(refusal);
            EXPECT_TRUE(held_before_rename::done());
        });
        EXPECT_EQ(tree(dir.path()), made) << "nothing written: the link's target and the file set aside as they were";

        fs::remove(file);
        fs::rename(aside, file);
        EXPECT_TRUE(hand_out(dut_value::bd_address).given) << "the file put back";
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
    }
}

// A file a writer puts in place of the settings file between a save's read
// and its replace, the old one kept as a backup: sed -i.bak (the edited copy
// renamed over the name), or cp -b (a new file made at the name, then
// filled: as the save's next try loads it, or just after that try put its
// own file in place). The save reads the writer's file again and goes on:
// the file at the end is the writer's, whole, with the station's values
// merged (the settings, the record, the S/N). A writer that fills its file
// in place after the save replaced it writes into the file removed: its
// bytes are lost (the README says to copy a file in by a rename), and the
// file at the end is the station's whole, never a part of the writer's. The
// backup is no stale copy: no refusal after it, also once it is removed.
TEST_F(station_holding_its_folder, AFilePutInPlaceWithABackupAsASaveIsWrittenIsMergedWhole)
{
    enum class filled { by_rename, at_next_load, after_next_replace };
    const struct {
        const char* writer;
        const char* backup;
        filled fill;
    } cases[] = {
        {"sed -i.bak", ".bak", filled::by_rename},
        {"cp -b, filled as the next try loads", "~", filled::at_next_load},
        {"cp -b, filled after the next try's replace", "~", filled::after_next_replace},
    };
    const std::string line = "; checked by QA\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_each_kind(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const fs::path backup = file.string() + c.backup;

        std::optional<held_at_load> at_load;
        std::optional<held_after_replace> after_replace;
        int writer = -1;
        std::string bytes;
        const auto fill = [&] {
            EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(std::exchange(writer, -1));
        };
        value_take next;
        {
            const held_before_rename hold([&] {
                bytes = zv_test::scratch_dir::read(file) + line;
                if (c.fill == filled::by_rename) {
                    const fs::path edited = dir.write("config/ZVKM/sedXYZ", bytes);
                    fs::rename(file, backup);
                    fs::rename(edited, file);
                    return;
                }
                fs::rename(file, backup);
                writer = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ASSERT_GE(writer, 0);
                if (c.fill == filled::at_next_load)
                    at_load.emplace(fill);
                else
                    after_replace.emplace(fill);
            });
            next = hand_out(dut_value::bd_address);
            EXPECT_TRUE(held_before_rename::done());
        }
        EXPECT_TRUE(c.fill != filled::at_next_load || held_at_load::done());
        EXPECT_TRUE(c.fill != filled::after_next_replace || held_after_replace::done());
        at_load.reset();
        after_replace.reset();
        if (writer >= 0)
            ::close(writer);

        EXPECT_TRUE(next.given) << next.failure;
        if (!next.given)
            continue;
        EXPECT_FALSE(station_settings_folder_replaced());
        const std::string now = zv_test::scratch_dir::read(file);
        const auto document = platform::ini_load(file);
        ASSERT_TRUE(document);
        if (c.fill == filled::after_next_replace) {
            EXPECT_EQ(now.find(line), std::string::npos) << "the writer's bytes went into the file removed";
            EXPECT_TRUE(document->get(platform::settings_values_section, "CRC_SUM")) << "the settings and their seal";
        } else {
            EXPECT_NE(now.find(line), std::string::npos) << "the writer's file, whole:\n" << now;
            EXPECT_EQ(document->get("Folders", "settings file"), dir.path().string()) << "the settings";
        }
        EXPECT_NE(span_in(read_bt_address_range(file, *document).range.given, next.value, next.value + 1),
                  nullptr)
            << "the record holds the address given";
        std::uint64_t serial = 0;
        EXPECT_TRUE(dc_get_size64(SI64_SERIAL_NUM, serial));
        EXPECT_EQ(stored_next_serials().next, serial) << "the S/N";

        EXPECT_TRUE(fs::exists(backup));
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld) << "the backup is no stale copy";
        fs::remove(backup);
        EXPECT_TRUE(hand_out(dut_value::bd_address).given);
        EXPECT_TRUE(save_env_settings().written);
        EXPECT_FALSE(station_settings_folder_replaced());
    }
}

// The file a save read rewritten in place between the read and the replace,
// to another size (a writer through the file it opened): the save finds it
// changed, puts it back (not removed: the file at the name at the next load
// is the same file) and reads it again; it goes on with the rewritten
// content merged.
TEST_F(station_holding_its_folder, AFileRewrittenInPlaceAsASaveIsWrittenIsReadAgain)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const std::string line = "; checked by QA\r\n";
    struct stat read_first {};
    ASSERT_EQ(::stat(file.c_str(), &read_first), 0);
    std::vector<std::pair<ino_t, off_t>> loads;   // the file at the name at each load
    value_take next;
    std::string rewritten;
    {
        const each_load look([&] {
            struct stat status {};
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            loads.emplace_back(status.st_ino, status.st_size);
        });
        const held_before_rename hold([&] {
            rewritten = zv_test::scratch_dir::read(file) + line;
            write_file(file, rewritten);
        });
        next = hand_out(dut_value::bd_address);
        EXPECT_TRUE(held_before_rename::done());
    }
    ASSERT_TRUE(next.given) << next.failure;
    ASSERT_EQ(loads.size(), 2u) << "read again once";
    EXPECT_EQ(loads[1].first, read_first.st_ino) << "the file read put back, not removed";
    EXPECT_EQ(loads[1].second, static_cast<off_t>(rewritten.size())) << "read as rewritten";
    const auto document = platform::ini_load(file);
    ASSERT_TRUE(document);
    EXPECT_NE(zv_test::scratch_dir::read(file).find(line), std::string::npos);
    EXPECT_NE(span_in(read_bt_address_range(file, *document).range.given, next.value, next.value + 1), nullptr);
    EXPECT_FALSE(station_settings_folder_replaced());
}

// A writer in place that writes the file while a save reads it (ed
// appending a line between the save's read and its look after the read):
// the file changed as it was read, so the save reads it again and keeps the
// line, never taking the file as read for the exchange.
TEST_F(station_holding_its_folder, AFileWrittenWhileASaveReadsItIsReadAgain)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    static fs::path appended_to;
    static int appends = 0;
    appended_to = dir.file("config/ZVKM/Benchrun2.ini");
    appends = 0;
    const auto previous = platform::set_whole_file_after_read_hook([] {
        if (appends++ != 0)
            return;
        std::ofstream(appended_to, std::ios::binary | std::ios::app) << "; appended by ed\r\n";
    });
    const value_take taken = hand_out(dut_value::log_serial);
    (void)platform::set_whole_file_after_read_hook(previous);
    EXPECT_TRUE(taken.given) << taken.failure;
    EXPECT_GE(appends, 2) << "read again";
    EXPECT_NE(zv_test::scratch_dir::read(appended_to).find("; appended by ed\r\n"), std::string::npos)
        << "the writer's line kept";
    EXPECT_EQ(stored_next_serials().next, std::optional<std::uint64_t>(taken.value + 1));
}

// A station whose settings are sealed over a script, with the password and
// a GPIB board on the LAN beside them, after saves of every kind.
void save_sealed_settings(const zv_test::scratch_dir& dir)
{
    const fs::path script = dir.write("product.msf", "PRODUCTNAME demo\r\nITEM 1 RETRY 0\r\nENDS 1234\r\n");
    dc_set_string(STRI_MSF_PATH, script.string());
    save_each_kind(dir);
    ASSERT_EQ(platform::settings_write_value("PasswdCheck", "5F4DCC3B"), 0);
    ASSERT_EQ(platform::settings_write_string("GPIB0", "14", "127.0.0.1:5025"), 0);
}

// What a settings file holds that no write may lose: the seal and every
// sealed setting, the password, the GPIB board's line.
std::map<std::string, std::string> sealed_and_beside(const platform::ini_document& document)
{
    std::vector<std::string> names{std::string(registry_crc_sum), "PasswdCheck"};
    for (const auto& [key, value] : dc_snapshot()) {
        if (key.find(env_setting_suffix) != std::string::npos)
            names.push_back(setting_value_name(key));
    }
    std::map<std::string, std::string> values;
    for (const std::string& name : names)
        values[name] = document.get(platform::settings_values_section, name).value_or("<missing>");
    values["[GPIB0] 14"] = document.get("GPIB0", "14").value_or("<missing>");
    return values;
}

// How a writer begins the settings file it writes: renamed to a backup and
// made anew (vim's usual save), removed and made anew (git checkout), or
// truncated in place (cp, ed, nano, vim with backupcopy=yes).
enum class first_step { renamed_to_backup, removed, truncated };

// How a writer goes on after its first bytes: it writes the rest at the
// save's third load (within the wait), or at its first load 30 ms or less
// before the half second's bound of the save's wait (near the bound); in two
// writes 0.2 s apart across that bound, the first bytes 0.1 s before it (its
// file empty until then) and the rest 0.1 s after it (paused across the
// bound); only once the save is done (paused past the wait); or one byte
// more each 0.3 s, past line ends, and the rest once the save is done (still
// writing at the wait's 2 s bound: changed between the save's reads, never
// still the half second, and cut short: no cut's rest reaches a file the
// save reads as whole by then, as one byte at each load would).
enum class writer_pace { within_the_wait, near_the_bound, across_the_bound, past_the_wait, still_writing };

// A writer's pace as a row's trace names it.
const char* pace_text(writer_pace pace)
{
    switch (pace) {
    case writer_pace::within_the_wait:
        return "finished within the wait";
    case writer_pace::near_the_bound:
        return "finished 30 ms before the half second's bound";
    case writer_pace::across_the_bound:
        return "paused 0.2 s across the half second's bound";
    case writer_pace::past_the_wait:
        return "paused past the wait";
    case writer_pace::still_writing:
        return "still writing at the 2 s bound";
    }
    return "";
}

// An address handed out by a save while a writer writes bytes into the
// settings file: as the save first loads it, the writer begins (first) and
// writes the first written bytes, then goes on at its pace. The pauses are
// the platform's, here a clock of this thread's own. The address and how
// often the save loaded the file.
std::pair<value_take, int> hand_out_as_a_writer_writes(const fs::path& file, const std::string& bytes,
                                                       std::size_t written, first_step first, writer_pace pace)
{
    const std::uint32_t half_second = platform::being_written_still_ms;   // the wait's first bound
    int writer = -1;
    std::size_t at = 0;
    const auto write_up_to = [&](std::size_t end) {
        EXPECT_EQ(::write(writer, bytes.data() + at, end - at), static_cast<ssize_t>(end - at));
        at = end;
    };
    const auto fill = [&] {
        write_up_to(bytes.size());
        ::close(std::exchange(writer, -1));
    };
    std::uint64_t last_byte = 0;
    value_take next;
    int loads = 0;
    {
        const zv_test::thread_virtual_clock clock;
        const each_load each([&] {
            const std::uint64_t now = zv_test::thread_virtual_clock::slept_ms();
            if (each_load::count() == 1) {
                int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
                if (first == first_step::renamed_to_backup)
                    fs::rename(file, file.string() + "~");
                else if (first == first_step::removed)
                    fs::remove(file);
                else
                    flags = O_WRONLY | O_TRUNC | O_CLOEXEC;
                writer = ::open(file.c_str(), flags, 0644);
                ASSERT_GE(writer, 0);
                if (pace != writer_pace::across_the_bound)
                    write_up_to(written);
                return;
            }
            if (writer < 0)
                return;
            switch (pace) {
            case writer_pace::within_the_wait:
                if (each_load::count() == 3)
                    fill();
                break;
            case writer_pace::near_the_bound:
                if (now + 30 >= half_second)
                    fill();
                break;
            case writer_pace::across_the_bound:
                if (at < written && now + 100 >= half_second)
                    write_up_to(written);
                else if (at == written && now >= half_second + 100)
                    fill();
                break;
            case writer_pace::past_the_wait:
                break;
            case writer_pace::still_writing:
                if (now >= last_byte + 300 && at < bytes.size()) {
                    write_up_to(at + 1);
                    last_byte = now;
                }
                break;
            }
        });
        next = hand_out(dut_value::bd_address);
        loads = each_load::count();
    }
    if (writer >= 0)
        fill();
    return {next, loads};
}

// A writer that has not finished the settings file when a save loads it:
// one that makes a new file and fills it a moment later (vim's usual save:
// the file renamed to its backup, a new one made and then written; git
// checkout: the file removed, a new one made with O_EXCL and then written),
// or one that writes it in place and stalls after its first bytes (cp, ed,
// nano, vim with backupcopy=yes: the file truncated and written up to a
// cut just after the seal's line, a pause, then the rest). A save that
// finds the file empty, or the file it holds cut short, reads it again
// until the writer's bytes are there, and goes on from them with the
// station's values merged. A writer stalled past the wait writes its bytes
// into the file the save replaced and loses them: the file at the end is
// the station's as it last read or wrote it. Either way every section and
// note, every sealed setting and the password stand, never an empty or half
// file with the station's values alone. The pauses are the platform's, here
// a clock of this thread's own.
TEST_F(station_holding_its_folder, AFileAWriterHasNotFinishedIsWaitedFor)
{
    const struct {
        const char* writer;
        first_step first;
        bool stalled;
    } cases[] = {
        {"vim's usual save", first_step::renamed_to_backup, false},
        {"git checkout", first_step::removed, false},
        {"written in place, stalled after the seal's line", first_step::truncated, false},
        {"vim's usual save, stalled past the wait", first_step::renamed_to_backup, true},
        {"git checkout, stalled past the wait", first_step::removed, true},
        {"written in place, stalled past the wait", first_step::truncated, true},
    };
    const std::string line = "; checked by QA\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_sealed_settings(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const auto before = platform::ini_load(file);
        ASSERT_TRUE(before);
        ASSERT_EQ(sealed_and_beside(*before)["STRI_MSF_PATH"], dir.file("product.msf").string());
        const std::string bytes = zv_test::scratch_dir::read(file) + line;
        // What the writer has written when the save first loads the file.
        std::size_t written = 0;
        if (c.first == first_step::truncated) {
            const std::size_t seal_line = bytes.find(std::string(registry_crc_sum) + "=");
            ASSERT_NE(seal_line, std::string::npos);
            written = bytes.find("\r\n", seal_line) + 2 + 5;
        }
        const auto [next, loads] = hand_out_as_a_writer_writes(
            file, bytes, written, c.first, c.stalled ? writer_pace::past_the_wait : writer_pace::within_the_wait);
        ASSERT_TRUE(next.given) << next.failure;
        EXPECT_GE(loads, 3) << "read again while the writer was under way";
        const std::string now = zv_test::scratch_dir::read(file);
        const auto document = platform::ini_load(file);
        ASSERT_TRUE(document);
        if (c.stalled)
            EXPECT_EQ(now.find(line), std::string::npos) << "the writer's bytes went into the file replaced";
        else
            EXPECT_NE(now.find(line), std::string::npos) << "the writer's file, whole:\n" << now;
        EXPECT_EQ(document->get("Folders", "settings file"), dir.path().string()) << "every section kept";
        EXPECT_EQ(sealed_and_beside(*document), sealed_and_beside(*before)) << "the settings and their seal";
        EXPECT_NE(span_in(read_bt_address_range(file, *document).range.given, next.value, next.value + 1),
                  nullptr);
        EXPECT_FALSE(station_settings_folder_replaced());
    }
}

// A settings file a person edited, its seal's line removed or changed and a
// sealed setting changed with it, is no file being written: a save merges
// into it at once, reading it once, and keeps the person's edit.
TEST_F(station_holding_its_folder, AFileWhoseSealWasRemovedOrChangedByHandIsMergedIntoAtOnce)
{
    const struct {
        const char* edit;
        const char* seal_line;   // what stands in place of the seal's line
    } cases[] = {
        {"the seal's line removed", ""},
        {"the seal changed", "CRC_SUM=0\r\n"},
    };
    const std::string note = "; edited by hand\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_sealed_settings(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        std::string edited = zv_test::scratch_dir::read(file);
        const std::size_t seal_line = edited.find(std::string(registry_crc_sum) + "=");
        ASSERT_NE(seal_line, std::string::npos);
        edited.replace(seal_line, edited.find("\r\n", seal_line) + 2 - seal_line, c.seal_line);
        const std::string script_line = "STRI_MSF_PATH=" + dir.file("product.msf").string();
        const std::size_t script_at = edited.find(script_line);
        ASSERT_NE(script_at, std::string::npos);
        edited.replace(script_at, script_line.size(), "STRI_MSF_PATH=" + dir.file("other.msf").string());
        edited += note;
        value_take next;
        int loads = 0;
        {
            const each_load each([&] {
                if (each_load::count() == 1)
                    write_file(file, edited);
            });
            next = hand_out(dut_value::bd_address);
            loads = each_load::count();
        }
        ASSERT_TRUE(next.given) << next.failure;
        EXPECT_EQ(loads, 1) << "merged into at once";
        EXPECT_NE(zv_test::scratch_dir::read(file).find(note), std::string::npos) << "the person's edit kept";
    }
}

// A note a rig's settings file holds at its top and at its bottom.
const std::string rig_top_note = "; rig 2, line B: settings of the BT test station\r\n";
const std::string rig_bottom_note = "; changed only with the station closed, see the line's manual\r\n";

// The file a rig's station holds: its settings sealed over a script, the
// password, [Folders] and [GPIB0] (save_sealed_settings), between a note at
// its top and one at its bottom; with record_last the record's section
// stands last, before the bottom note. Put in by rename and merged into by a
// save, so it is the file the station holds and keeps. Its bytes.
std::string hold_rig_settings_file(const zv_test::scratch_dir& dir, bool record_last)
{
    save_sealed_settings(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    std::string body = zv_test::scratch_dir::read(file);
    if (record_last) {
        const std::size_t header = body.find("[BtAddressesGiven]");
        EXPECT_NE(header, std::string::npos);
        const std::size_t end = body.find("\r\n[", header) + 2;
        const std::string record = body.substr(header, end - header);
        body.erase(header, end - header);
        body += record;
    }
    const fs::path beside = dir.write("config/ZVKM/Benchrun2.ini.new", rig_top_note + body + rig_bottom_note);
    fs::rename(beside, file);
    EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
    return zv_test::scratch_dir::read(file);
}

// The value names of the sealed settings.
std::vector<std::string> sealed_names()
{
    std::vector<std::string> names;
    for (const auto& [key, value] : dc_snapshot()) {
        if (key.find(env_setting_suffix) != std::string::npos)
            names.push_back(setting_value_name(key));
    }
    return names;
}

// The writer's version of the rig's settings file: its top note changed.
const std::string writers_note = "; rig 2, line B: checked by QA\r\n";
std::string writers_version(const std::string& held)
{
    EXPECT_EQ(held.find(rig_top_note), 0u);
    std::string bytes = held;
    return bytes.replace(0, rig_top_note.size(), writers_note);
}

// After a writer the save waited for: the file holds the settings with
// their seal and the lines beside them (the password's, [GPIB0]) as before;
// its record reads and holds the address given; the next address is given
// too, through the folder held, and is none given before.
void expect_station_lines_kept(const fs::path& file, const std::string& now, const platform::ini_document& before,
                               std::uint64_t given)
{
    const platform::ini_document document = platform::ini_document::parse(now);
    EXPECT_EQ(sealed_and_beside(document), sealed_and_beside(before))
        << "the settings, their seal, the password, [GPIB0]";
    const bt_address_range_reading record = read_bt_address_range(file, document);
    EXPECT_EQ(record.unreadable, "");
    EXPECT_NE(span_in(record.range.given, given, given + 1), nullptr);
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_TRUE(next.given) << "the next address too: " << next.failure;
    EXPECT_EQ(span_in(record.range.given, next.value, next.value + 1), nullptr) << "given once";
    EXPECT_FALSE(station_settings_folder_replaced());
}

// The same, and every section, the settings folder's line and the bottom
// note stand as before.
void expect_every_line_kept(const fs::path& file, const std::string& now, const platform::ini_document& before,
                            const fs::path& folder, std::uint64_t given)
{
    const platform::ini_document document = platform::ini_document::parse(now);
    EXPECT_NE(now.find(rig_bottom_note), std::string::npos) << "the bottom note whole";
    EXPECT_EQ(document.section_names(), before.section_names()) << "every section";
    EXPECT_EQ(document.get("Folders", "settings file"), folder.string());
    expect_station_lines_kept(file, now, before, given);
}

// A writer in place (cp, ed, nano, vim with backupcopy=yes) that opens the
// rig's settings file with O_TRUNC as a save loads it, writes its new file
// (the top note changed) up to a cut, pauses, then writes the rest: at a
// line end before the seal's line, at the line end after the last sealed
// setting, in the middle of the bottom note, at the line end before Left=
// with the record's section last. Each cut leaves a file a save must not
// merge into as it is: it lacks lines the station writes, a section, or its
// last line end. A writer that finishes within the wait: the save merges
// into its whole file. One that pauses past it loses its own bytes (they go
// into the file the save replaced), and the file stands as before the
// writer. Either way every section, note, sealed setting, the password and
// [GPIB0] stand, and the record holds the address given.
TEST_F(station_holding_its_folder, AWriterInPlaceCutAnywhereLosesNoLineTheStationWrites)
{
    enum class cut { before_the_seal, after_the_last_sealed_setting, in_the_bottom_note, before_left };
    const struct {
        const char* where;
        cut at;
        bool record_last;
    } cuts[] = {
        {"at the line end before the seal", cut::before_the_seal, false},
        {"at the line end after the last sealed setting", cut::after_the_last_sealed_setting, false},
        {"in the middle of the bottom note", cut::in_the_bottom_note, false},
        {"at the line end before Left=, the record's section last", cut::before_left, true},
    };
    for (const auto& c : cuts) {
        for (const bool stalled : {false, true}) {
            SCOPED_TRACE(std::string(c.where) + (stalled ? ", paused past the wait" : ", finished within the wait"));
            fresh_store();
            zv_test::scratch_dir dir;
            const running_station station(dir.file("config"));
            const std::string before_bytes = hold_rig_settings_file(dir, c.record_last);
            const platform::ini_document before = platform::ini_document::parse(before_bytes);
            ASSERT_EQ(before.get("Folders", "settings file"), dir.path().string());
            const std::string bytes = writers_version(before_bytes);
            std::size_t written = 0;
            switch (c.at) {
            case cut::before_the_seal:
                written = bytes.find("\r\n" + std::string(registry_crc_sum) + "=") + 2;
                break;
            case cut::after_the_last_sealed_setting:
                for (const std::string& name : sealed_names())
                    written = std::max(written, bytes.find("\r\n" + name + "=") + 2);
                written = bytes.find("\r\n", written) + 2;
                break;
            case cut::in_the_bottom_note:
                written = bytes.size() - rig_bottom_note.size() / 2;
                break;
            case cut::before_left:
                written = bytes.find("\r\n" + std::string(bd_address_range_left_key) + "=") + 2;
                break;
            }
            ASSERT_LT(written, bytes.size());
            const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
            const auto [next, loads] =
                hand_out_as_a_writer_writes(file, bytes, written, first_step::truncated,
                                            stalled ? writer_pace::past_the_wait : writer_pace::within_the_wait);
            EXPECT_TRUE(next.given) << next.failure;
            if (!next.given)
                continue;
            EXPECT_GE(loads, 3) << "read again while the writer was under way";
            const std::string now = zv_test::scratch_dir::read(file);
            if (stalled) {
                EXPECT_EQ(now.find(writers_note), std::string::npos)
                    << "the writer's bytes went into the file replaced";
                EXPECT_EQ(now.find(rig_top_note), 0u) << "the file as it stood before the writer:\n" << now;
            } else {
                EXPECT_EQ(now.find(writers_note), 0u) << "the writer's file, whole:\n" << now;
            }
            expect_every_line_kept(file, now, before, dir.path(), next.value);
        }
    }
}

// A writer that makes the rig's settings file anew (cp -b, install -b,
// vim's usual save: the file renamed to a backup; git checkout: removed) as
// a save loads it, and writes its new file (the top note changed) in two
// writes with a pause between: cut at the line end before
// BOOL_ENABLE_LOGGER=, after the seal's line, before PasswdCheck=, before
// [GPIB0], before the record's section or its Left= with the record last,
// or inside the seal's line, the password's, the mark's or Spans. The save
// reads a file that is not the one it holds, cut short, again. A writer
// that finishes within the wait, or whose pause of 0.2 s spans the half
// second's bound (its file empty until its first write): its whole file is
// merged into, every line kept, the address given. One that pauses past the
// wait leaves the part it wrote, which stood still the half second: merged
// into as it stands, every line the station writes that the part lacks or
// holds cut short put back as the station last read or wrote it (the
// settings and their seal, the password's, [GPIB0], the record and its mark
// from what the station holds), so it loses only its own lines after its
// pause (the bottom note), its later bytes going into the file replaced.
// One still writing at the wait's bound of 2 s (its file changed between
// the save's reads, cut short): the file as the station kept it, every
// line, its backup kept.
TEST_F(station_holding_its_folder, AWriterThatMakesTheFileAnewCutAnywhereIsWaitedForWhileItWrites)
{
    const struct {
        const char* where;
        std::string before;   // the cut falls before this text
        bool record_last;
        std::size_t into = 0;   // bytes of that text written before the cut
    } cuts[] = {
        {"at the line end before BOOL_ENABLE_LOGGER=", "\r\nBOOL_ENABLE_LOGGER=", false},
        {"at the line end after the seal's line", "\r\nBOOL_BTADDR_ENABLE_CHECK_ADDR=", false},
        {"at the line end before PasswdCheck=", "\r\nPasswdCheck=", false},
        {"at the line end before [GPIB0]", "\r\n[GPIB0]", false},
        {"at the line end before the record's section, last", "\r\n[BtAddressesGiven]", true},
        {"inside the seal's line", "\r\nCRC_SUM=", false, 2 + 8 + 30},   // 30 of its 64 digits
        {"inside the password's line", "\r\nPasswdCheck=", false, 2 + 12 + 3},
        {"inside the mark's line, the record last", "\r\nBTADDR_RECORD=", true, 2 + 14 + 5},
        {"at the line end before the record's Left=, last", "\r\nLeft=", true},
        {"inside the record's Spans, last", "\r\nSpans=", true, 2 + 6 + 15},
        {"inside the record's key Count", "\r\nCount=", false, 2 + 4},
        {"inside the record's key Left, last", "\r\nLeft=", true, 2 + 3},
        {"inside the password's key", "\r\nPasswdCheck=", false, 2 + 6},
    };
    const struct {
        const char* writer;
        first_step first;
    } writers[] = {{"renamed to a backup", first_step::renamed_to_backup}, {"removed", first_step::removed}};
    for (const auto& c : cuts) {
        for (const auto& w : writers) {
            for (const writer_pace pace : {writer_pace::within_the_wait, writer_pace::across_the_bound,
                                           writer_pace::past_the_wait, writer_pace::still_writing}) {
                SCOPED_TRACE(std::string(w.writer) + ", cut " + c.where + ", " + pace_text(pace));
                fresh_store();
                zv_test::scratch_dir dir;
                const running_station station(dir.file("config"));
                const std::string before_bytes = hold_rig_settings_file(dir, c.record_last);
                const platform::ini_document before = platform::ini_document::parse(before_bytes);
                const std::string bytes = writers_version(before_bytes);
                const std::size_t at = bytes.find(c.before);
                ASSERT_NE(at, std::string::npos) << c.before;
                const std::size_t written = at + (c.into == 0 ? 2 : c.into);
                ASSERT_LT(written, bytes.size());
                const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
                const auto [next, loads] = hand_out_as_a_writer_writes(file, bytes, written, w.first, pace);
                EXPECT_GE(loads, 3) << "read again while the writer was under way";
                const std::string now = zv_test::scratch_dir::read(file);
                EXPECT_TRUE(next.given) << next.failure;
                if (!next.given)
                    continue;
                if (pace == writer_pace::past_the_wait) {
                    EXPECT_EQ(now.find(writers_note), 0u) << "the part written merged into:\n" << now;
                    EXPECT_EQ(now.find(rig_bottom_note), std::string::npos) << "its lines after its pause lost";
                    expect_station_lines_kept(file, now, before, next.value);
                    continue;
                }
                if (pace != writer_pace::still_writing) {
                    EXPECT_EQ(now.find(writers_note), 0u) << "the writer's file, whole:\n" << now;
                } else {
                    EXPECT_EQ(now.find(rig_top_note), 0u) << "the file as the station kept it:\n" << now;
                    EXPECT_TRUE(w.first != first_step::renamed_to_backup || fs::exists(file.string() + "~"))
                        << "the backup kept";
                }
                expect_every_line_kept(file, now, before, dir.path(), next.value);
            }
        }
    }
}

// The text with the first from replaced by to.
std::string with_replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// An address handed out by a save that loads the settings file as a person
// saves edited over it, by rename or in place; and how often it loaded the
// file. The pauses are the platform's, here a clock of this thread's own.
std::pair<value_take, int> hand_out_as_an_edit_is_saved(const zv_test::scratch_dir& dir, const std::string& edited,
                                                        bool by_rename)
{
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    const zv_test::thread_virtual_clock clock;
    const each_load each([&] {
        if (each_load::count() != 1)
            return;
        if (by_rename)
            fs::rename(dir.write("config/ZVKM/Benchrun2.ini.new", edited), file);
        else
            write_file(file, edited);
    });
    value_take next = hand_out(dut_value::bd_address);
    return {next, each_load::count()};
}

// A person's edit of the rig's settings file saved while the station runs,
// by rename (an editor's save, a backup put in) or in place (cp, ed, nano):
// a note changed or removed, a value outside the seal changed, Next raised,
// lines and a section added, the seal's line removed, the record and its
// mark deleted. None is a file being written: a save merges into it at
// once, loading it once, and keeps the edit (a record deleted is written
// again from what the station holds, the seal's line put back with the
// settings as last saved).
TEST_F(station_holding_its_folder, AHandEditSavedWhileTheStationRunsIsMergedIntoAtOnce)
{
    // The text from..to-1 of the file, from to exclusive; the whole rest
    // where to is not found after from.
    const auto erase_from = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        const std::size_t end = text.find(to, at + from.size());
        return text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    };
    const struct {
        const char* edit;
        std::function<std::string(const std::string&)> make;
        // Whether the file after the save holds the edit; the address given.
        std::function<bool(const platform::ini_document&, std::uint64_t)> kept;
    } edits[] = {
        {"a note changed", [](const std::string& text) { return with_replaced(text, "line B", "line C"); },
         [](const platform::ini_document& document, std::uint64_t) {
             return document.lines().front() == "; rig 2, line C: settings of the BT test station";
         }},
        {"a note removed", [](const std::string& text) { return with_replaced(text, rig_bottom_note, ""); },
         [](const platform::ini_document& document, std::uint64_t) {
             return document.lines().back().find("; changed only") == std::string::npos;
         }},
        {"a value outside the seal changed",
         [](const std::string& text) { return with_replaced(text, "14=127.0.0.1:5025", "14=127.0.0.1:5026"); },
         [](const platform::ini_document& document, std::uint64_t) {
             return document.get("GPIB0", "14") == "127.0.0.1:5026";
         }},
        {"Next raised",
         [](const std::string& text) {
             return with_replaced(text, "Next=001122900001\r\nLeft=3", "Next=001122900003\r\nLeft=1");
         },
         [](const platform::ini_document&, std::uint64_t given) { return given == first_address + 3; }},
        {"lines and a section added",
         [](const std::string& text) {
             return with_replaced(text, "14=127.0.0.1:5025\r\n", "14=127.0.0.1:5025\r\n15=127.0.0.1:5026\r\n") +
                    "[Handler]\r\nLot=A17\r\n";
         },
         [](const platform::ini_document& document, std::uint64_t) {
             return document.get("GPIB0", "15") == "127.0.0.1:5026" && document.get("Handler", "Lot") == "A17";
         }},
        {"the seal's line removed", [&](const std::string& text) { return erase_from(text, "CRC_SUM=", "BOOL_"); },
         nullptr},
        {"the record and its mark deleted",
         [&](const std::string& text) {
             const std::string unmarked = with_replaced(text, "BTADDR_RECORD=BtAddressesGiven\r\n", "");
             return erase_from(unmarked, "[BtAddressesGiven]", "[");
         },
         [](const platform::ini_document&, std::uint64_t given) { return given == first_address + 1; }},
    };
    for (const auto& e : edits) {
        for (const bool by_rename : {true, false}) {
            SCOPED_TRACE(std::string(e.edit) + (by_rename ? ", by rename" : ", in place"));
            fresh_store();
            zv_test::scratch_dir dir;
            const running_station station(dir.file("config"));
            const std::string edited = e.make(hold_rig_settings_file(dir, false));
            const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
            const auto [next, loads] = hand_out_as_an_edit_is_saved(dir, edited, by_rename);
            ASSERT_TRUE(next.given) << next.failure;
            EXPECT_EQ(loads, 1) << "merged into at once";
            const platform::ini_document document = platform::ini_document::parse(zv_test::scratch_dir::read(file));
            EXPECT_TRUE(!e.kept || e.kept(document, next.value)) << "the edit kept";
            EXPECT_NE(span_in(read_bt_address_range(file, document).range.given, next.value, next.value + 1),
                      nullptr);
        }
    }
}

// Edits of the rig's settings file that the check reads as cut short.
std::string password_line_removed(const std::string& text)
{
    return with_replaced(text, "PasswdCheck=5F4DCC3B\r\n", "");
}
std::string sealed_setting_changed(const std::string& text)
{
    return with_replaced(text, "SIZE_SITE_COUNT=1\r\n", "SIZE_SITE_COUNT=2\r\n");
}

// A person's edit of the rig's settings file (its top note changed with it)
// that removes the password's line, changes a sealed setting but keeps the
// seal's line as it was, or drops the last line end: put in by rename, it
// cannot be told from a file made anew and cut short, so the save waits the
// bound once, then, the file having stood still, merges into it and keeps
// it, the password's line put back as a line the station writes; saved in
// place, it cannot be told from a writer's cut, so the save waits, then
// replaces it with the file as it stood before the edit (the README says to
// close the station for such an edit).
TEST_F(station_holding_its_folder, AHandEditThatLooksCutIsMergedByRenameAndReplacedInPlace)
{
    const struct {
        const char* edit;
        std::function<std::string(const std::string&)> make;
    } edits[] = {
        {"the password's line removed", password_line_removed},
        {"a sealed setting changed, the seal's line as it was", sealed_setting_changed},
        {"the last line end dropped", [](const std::string& text) { return text.substr(0, text.size() - 2); }},
    };
    for (const auto& e : edits) {
        for (const bool by_rename : {true, false}) {
            SCOPED_TRACE(std::string(e.edit) + (by_rename ? ", by rename" : ", in place"));
            fresh_store();
            zv_test::scratch_dir dir;
            const running_station station(dir.file("config"));
            const std::string before = hold_rig_settings_file(dir, false);
            const std::string edited = e.make(with_replaced(before, "line B", "line C"));
            const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
            const auto [next, loads] = hand_out_as_an_edit_is_saved(dir, edited, by_rename);
            ASSERT_TRUE(next.given) << next.failure;
            const platform::ini_document document = platform::ini_document::parse(zv_test::scratch_dir::read(file));
            if (by_rename) {
                EXPECT_GT(loads, 1) << "waited for, then merged into";
                EXPECT_NE(document.lines().front().find("line C"), std::string::npos) << "the edit kept";
            } else {
                EXPECT_GT(loads, 1) << "waited for";
                EXPECT_EQ(sealed_and_beside(document), sealed_and_beside(platform::ini_document::parse(before)))
                    << "the file as it stood before the edit";
                EXPECT_NE(document.lines().front().find("line B"), std::string::npos);
            }
            EXPECT_EQ(document.get(platform::settings_values_section, "PasswdCheck"), "5F4DCC3B")
                << "the password as the station last read or wrote it";
            EXPECT_NE(span_in(read_bt_address_range(file, document).range.given, next.value, next.value + 1),
                      nullptr);
        }
    }
}

// A person's whole edit of the rig's settings file (its top note changed,
// a section the station does not write added) that the check reads as cut
// short (the password's line removed, [GPIB0] removed, or a sealed setting
// changed under the seal as it was), saved while the station runs by a
// writer that makes the file anew (vim's usual save, cp -b, install -b:
// renamed to a backup; git checkout: removed) as a save loads it: the save
// first reads it at 0 bytes or part way, and the writer finishes within
// the wait or 30 ms before its half second's bound. The whole file, once
// it stood still the half second, is merged into, not replaced by the file
// kept: the writer's own lines stand, the address in its record, and the
// lines the station writes that the edit removed are put back as the station
// last read or wrote them.
TEST_F(station_holding_its_folder, AWholeEditMadeAnewIsMergedIntoOnceItStandsStill)
{
    const struct {
        const char* edit;
        std::function<std::string(const std::string&)> make;
    } edits[] = {
        {"the password's line removed", password_line_removed},
        {"[GPIB0] removed",
         [](const std::string& text) { return with_replaced(text, "[GPIB0]\r\n14=127.0.0.1:5025\r\n", ""); }},
        {"a sealed setting changed, the seal's line as it was", sealed_setting_changed},
    };
    const struct {
        const char* writer;
        first_step first;
    } writers[] = {{"renamed to a backup", first_step::renamed_to_backup}, {"removed", first_step::removed}};
    const std::string writers_section = "[Handler]\r\nLot=A17\r\n";
    for (const auto& e : edits) {
        for (const auto& w : writers) {
            for (const bool part_way : {false, true}) {
                for (const writer_pace pace : {writer_pace::within_the_wait, writer_pace::near_the_bound}) {
                    SCOPED_TRACE(std::string(e.edit) + ", " + w.writer +
                                 (part_way ? ", first read part way, " : ", first read at 0 bytes, ") +
                                 pace_text(pace));
                    fresh_store();
                    zv_test::scratch_dir dir;
                    const running_station station(dir.file("config"));
                    const std::string bytes =
                        e.make(writers_version(hold_rig_settings_file(dir, false))) + writers_section;
                    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
                    const auto [next, loads] =
                        hand_out_as_a_writer_writes(file, bytes, part_way ? bytes.size() / 2 : 0, w.first, pace);
                    ASSERT_TRUE(next.given) << next.failure;
                    EXPECT_GE(loads, 3) << "read again while the writer was under way";
                    const std::string now = zv_test::scratch_dir::read(file);
                    EXPECT_EQ(now.find(writers_note), 0u) << "the writer's file merged into:\n" << now;
                    const platform::ini_document document = platform::ini_document::parse(now);
                    EXPECT_EQ(document.get("Handler", "Lot"), "A17") << "the writer's section";
                    EXPECT_EQ(document.get(platform::settings_values_section, "PasswdCheck"), "5F4DCC3B")
                        << "the password as the station last read or wrote it";
                    EXPECT_EQ(document.get("GPIB0", "14"), "127.0.0.1:5025") << "[GPIB0] as last read";
                    EXPECT_NE(span_in(read_bt_address_range(file, document).range.given, next.value, next.value + 1),
                              nullptr);
                }
            }
        }
    }
}

// The rig's record lost in part while the station runs (a person's edit
// saved by rename, the mark kept): its section deleted, or the Spans line,
// or Next and Left. The next save puts it back from what the station holds
// and gives the next address, none twice. A record damaged (a span that does
// not read) is refused as before, the file left as it stands. With the
// station closed, the section deleted is refused at the start, its own file
// beside it or not: the README's remedy holds.
TEST_F(station_holding_its_folder, ARecordLostWhileTheStationRunsIsPutBackAndOneDamagedIsRefused)
{
    const std::string section = "[BtAddressesGiven]\r\nStart=001122900000\r\nCount=4\r\nNext=001122900001\r\nLeft=3\r\n"
                                "Spans=001122900000-001122900000\r\n";
    const struct {
        const char* edit;
        std::string from;
        std::string to;
        bool damaged = false;
    } edits[] = {
        {"the section deleted, the mark kept", section, ""},
        {"the Spans line deleted", "Spans=001122900000-001122900000\r\n", ""},
        {"Next and Left deleted", "Next=001122900001\r\nLeft=3\r\n", ""},
        {"a span that does not read", "Spans=001122900000-001122900000", "Spans=001122900000-0011229000O0", true},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        const std::string edited = with_replaced(hold_rig_settings_file(dir, false), e.from, e.to);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const value_take next = hand_out_as_an_edit_is_saved(dir, edited, true).first;
        const std::string now = zv_test::scratch_dir::read(file);
        if (e.damaged) {
            EXPECT_FALSE(next.given);
            EXPECT_NE(next.failure.find("001122900000-0011229000O0"), std::string::npos) << next.failure;
            EXPECT_EQ(now, edited) << "left as it stands";
            continue;
        }
        EXPECT_TRUE(next.given) << next.failure;
        EXPECT_EQ(next.value, first_address + 1) << "the next one, none twice";
        const bt_address_range_reading record = read_bt_address_range(file, platform::ini_document::parse(now));
        EXPECT_EQ(record.unreadable, "");
        EXPECT_EQ(record.range.given, (std::vector<address_span>{{first_address, first_address + 2}}));
    }

    fresh_store();
    zv_test::scratch_dir dir;
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    std::string held;
    {
        const running_station station(dir.file("config"));
        held = hold_rig_settings_file(dir, false);
    }
    write_file(file, with_replaced(held, section, ""));
    fresh_store();
    const running_station station(dir.file("config"));
    ASSERT_TRUE(fs::exists(own_values_file()));
    restore_own_values();
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_FALSE(next.given);
    EXPECT_NE(next.failure.find("the file holds no section [BtAddressesGiven]"), std::string::npos) << next.failure;
}

// A save while the process has few descriptors left (as under a leak): with
// each count too small for the write (its lock, its read, its new file), the
// save is refused naming why, the settings file as it was and nothing left
// beside it; with enough it goes on. The next save, with
// the limit back, goes on and holds the file it put in place: a move after
// it is seen.
TEST_F(station_holding_its_folder, ASaveOutOfDescriptorsIsRefusedAndTheNextHoldsItsFile)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    // The texts first: a sanitizer's first check of a call's type may need
    // a descriptor of its own.
    const std::string refusal =
        "Cannot save the Bluetooth address given to " + file.string() + ": " + platform::system_error_text(EMFILE);

    value_take taken;
    for (rlim_t spare = 0; spare < 32 && !taken.given; ++spare) {
        SCOPED_TRACE(spare);
        const auto before = tree(dir.path());
        {
            const zv_test::descriptor_limit few(spare);
            taken = hand_out(dut_value::bd_address);
        }
        if (taken.given)
            break;
        EXPECT_EQ(taken.failure, refusal);
        EXPECT_EQ(tree(dir.path()), before) << "the settings file as it was, nothing left beside it";
        EXPECT_FALSE(station_settings_folder_replaced());
    }
    ASSERT_TRUE(taken.given) << taken.failure;

    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_TRUE(next.given) << next.failure;
    EXPECT_NE(span_in(read_bt_address_range(file).range.given, next.value, next.value + 1), nullptr);
    fs::create_directories(dir.file("config2/ZVKM"));
    fs::rename(file, dir.file("config2/ZVKM/Benchrun2.ini"));
    EXPECT_EQ(hand_out(dut_value::bd_address).failure, moved_away(file, dir.file("config2/ZVKM/Benchrun2.ini")))
        << "the file the last save put in place is the one held";
}

// Another program that rewrites the settings file by rename at every try of
// a save (a sync tool, an editor saving again and again): each try finds
// its file at the name, puts it back and reads again; after a few the save
// is refused while that lasts, the value withheld, the other program's file
// standing. Once it stops, the next save goes on from its file.
TEST_F(station_holding_its_folder, ASettingsFileThatKeepsChangingRefusesTheSaveWhileItDoes)
{
    zv_test::scratch_dir dir;
    const running_station station(dir.file("config"));
    save_each_kind(dir);
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    std::string last;
    std::string pass;
    {
        const each_before_rename other_program([&] {
            pass = "; pass " + std::to_string(each_before_rename::count()) + "\r\n";
            last = zv_test::scratch_dir::read(file) + pass;
            fs::rename(dir.write("config/ZVKM/sync.tmp", last), file);
        });
        expect_refused_while_it_stands(
            "The settings file " + file.string() +
            " changed as this station saved it: nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN)\n"
            "Let the program that writes it finish, and APPLY lets the line go on.");
        EXPECT_GT(each_before_rename::count(), 2) << "each save tried again";
        EXPECT_EQ(zv_test::scratch_dir::read(file), last) << "the other program's file stands";
    }
    const value_take next = hand_out(dut_value::bd_address);
    EXPECT_TRUE(next.given) << next.failure;
    EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
    EXPECT_NE(zv_test::scratch_dir::read(file).find(pass), std::string::npos) << "merged into its file";
}

// Where the file system takes no exchange, a save renames the new file it
// wrote over the file it read, once a look just before finds that file
// there unchanged, and holds the file it renamed in, as after an exchange.
// Moved to another config folder just after the rename, the file held is
// found gone: the value is withheld, the refusal names where it went and
// stands, and nothing is made at its place. An editor's save by rename with
// a backup (sed -i.bak) between the save's read and its rename is read
// again: its line is kept, and its backup is no stale copy.
TEST_F(station_holding_its_folder, WithoutTheExchangeASaveHoldsTheFileItRenamedInPlace)
{
    const zv_test::no_exchange_scope no_exchange;
    const std::string line = "; checked by QA\r\n";
    const struct {
        const char* state;
        bool move_after;   // else sed -i.bak before the rename
    } cases[] = {
        {"moved to another config folder just after the rename", true},
        {"sed -i.bak as the save is written", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        fresh_store();
        zv_test::scratch_dir dir;
        fs::create_directories(dir.file("config2/ZVKM"));
        const running_station station(dir.file("config"));
        save_each_kind(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const fs::path moved_to = dir.file("config2/ZVKM/Benchrun2.ini");
        std::map<std::string, std::string> moved;
        std::optional<held_after_replace> after_replace;
        std::optional<held_before_rename> before_rename;
        if (c.move_after) {
            after_replace.emplace([&] {
                fs::rename(file, moved_to);
                moved = tree(dir.path());
            });
        } else {
            before_rename.emplace([&] {
                const fs::path edited = dir.write("config/ZVKM/sedXYZ", zv_test::scratch_dir::read(file) + line);
                fs::rename(file, file.string() + ".bak");
                fs::rename(edited, file);
            });
        }
        const value_take next = hand_out(dut_value::bd_address);
        EXPECT_TRUE(c.move_after ? held_after_replace::done() : held_before_rename::done());
        after_replace.reset();
        before_rename.reset();

        if (c.move_after) {
            EXPECT_FALSE(next.given);
            EXPECT_EQ(next.failure, moved_away(file, moved_to)) << "the file the save renamed in is held";
            EXPECT_EQ(tree(dir.path()), moved) << "nothing made at its place";
            EXPECT_TRUE(station_settings_folder_replaced()) << "the refusal stands";
            EXPECT_TRUE(hand_out(dut_value::log_serial).withheld);
            continue;
        }
        EXPECT_TRUE(next.given) << next.failure;
        EXPECT_NE(zv_test::scratch_dir::read(file).find(line), std::string::npos) << "the editor's line kept";
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld) << "the backup is no stale copy";
        EXPECT_TRUE(save_env_settings().written);
        EXPECT_FALSE(station_settings_folder_replaced());
    }
}

// An editor's save by rename whose two renames fall apart (sed -i.bak on a
// loaded machine: the file renamed to its backup, then, a while later, the
// new file to the name): the look before a save, and the write between its
// look and its read, look again at the name every few milliseconds for a
// while. The new file put there at the third look again is read and the
// save goes on; never put back, the save is refused as the file renamed
// within its folder, never with a bare "No such file or directory". The
// pauses are the platform's, here a clock of this thread's own.
TEST_F(station_holding_its_folder, AnEditorsSaveWhoseRenamesFallApartIsWaitedFor)
{
    using each_look_again = each_write<&platform::set_look_again_hook>;
    const struct {
        const char* seam;
        bool at_load;      // else before the save's look
        bool put_back;
    } cases[] = {
        {"before the save's look", false, true},
        {"between the look and the read", true, true},
        {"between the look and the read, never put back", true, false},
    };
    const std::string line = "; checked by QA\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seam);
        fresh_store();
        zv_test::scratch_dir dir;
        const running_station station(dir.file("config"));
        save_each_kind(dir);
        const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
        const fs::path backup = file.string() + ".bak";
        const fs::path edited = dir.file("config/ZVKM/sedXYZ");
        const auto first_rename = [&] {
            write_file(edited, zv_test::scratch_dir::read(file) + line);
            fs::rename(file, backup);
        };
        const zv_test::thread_virtual_clock clock;
        value_take next;
        {
            const each_look_again looks([&] {
                if (c.put_back && each_look_again::count() == 3)
                    fs::rename(edited, file);
            });
            std::optional<held_at_load> at_load;
            if (c.at_load)
                at_load.emplace(first_rename);
            else
                first_rename();
            next = hand_out(dut_value::bd_address);
            if (c.put_back) {
                EXPECT_EQ(each_look_again::count(), 3);
            }
        }
        if (!c.put_back) {
            EXPECT_FALSE(next.given);
            EXPECT_EQ(next.failure, renamed_within(file, backup));
            EXPECT_FALSE(station_settings_folder_replaced());
            continue;
        }
        EXPECT_TRUE(next.given) << next.failure;
        EXPECT_NE(zv_test::scratch_dir::read(file).find(line), std::string::npos) << "the editor's line kept";
        EXPECT_FALSE(hand_out(dut_value::log_serial).withheld);
        EXPECT_FALSE(station_settings_folder_replaced());
    }
}

// The config folder on an overlay whose lower layer holds the settings file
// (a station image with its settings in it): the first save copies the file
// up; each save goes on as on a plain disk, with no stale copy and no
// standing refusal. Mounting needs root.
TEST_F(station_holding_its_folder, ASettingsFileInAnOverlaysLowerLayerIsSavedAsAnyOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting an overlay needs root";
    if (zv_test::without_exchange_run())
        GTEST_SKIP() << "without the exchange the file the first save replaces keeps its name in the overlay's lower "
                        "layer, and the look after the rename finds it as a stale copy (README, the test station: "
                        "\"Keep the settings folder on a local disk\")";
    zv_test::scratch_dir dir;
    for (const char* folder : {"lower/ZVKM", "upper", "work", "merged"})
        fs::create_directories(dir.file(folder));
    dir.write("lower/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
    const std::string layers = "lowerdir=" + dir.file("lower").string() + ",upperdir=" + dir.file("upper").string() +
                               ",workdir=" + dir.file("work").string();
    const fs::path merged = dir.file("merged");
    if (::mount("overlay", merged.c_str(), "overlay", 0, layers.c_str()) != 0)
        GTEST_SKIP() << "cannot mount an overlay here: " << platform::system_error_text(errno);
    struct unmount_at_end {
        const fs::path& at;
        ~unmount_at_end()
        {
            if (::umount2(at.c_str(), 0) != 0) {
                EXPECT_EQ(::umount2(at.c_str(), MNT_DETACH), 0) << platform::system_error_text(errno);
            }
        }
    } const unmount{merged};

    const running_station station(merged);
    EXPECT_EQ(apply_bd_address_range(first_address, 4), "");
    const value_take given = hand_out(dut_value::bd_address);
    EXPECT_TRUE(given.given) << given.failure;
    EXPECT_TRUE(save_env_settings().written);
    EXPECT_EQ(hand_out(dut_value::log_serial).failure, "");
    EXPECT_TRUE(hand_out(dut_value::bd_address).given);
    EXPECT_FALSE(station_settings_folder_replaced());
    EXPECT_EQ(zv_test::scratch_dir::names(merged / "ZVKM"),
              (std::set<std::string>{"Benchrun2.ini", "Benchrun2.ini.given", "Benchrun2.ini.lock"}))
        << "no stale copy beside it";
    const fs::path file = merged / "ZVKM" / "Benchrun2.ini";
    EXPECT_NE(span_in(read_bt_address_range(file).range.given, given.value, given.value + 1), nullptr);
}

}  // namespace test_station_settings_lock
