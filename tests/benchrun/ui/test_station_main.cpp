// One station on a settings folder, with the stations as processes of their
// own: each is this test program again, running the station's program as
// main() runs it (run_station) on one of the child cases below, which a
// normal run leaves out, with XDG_CONFIG_HOME naming the folder as an
// operator sets it. While one station runs, a second on its settings folder
// refuses to start before any window, naming the folder and its own settings
// file, and exits 2; the first runs on. Whatever stands where earlier
// stations kept their lock file, and a settings file linked from a second
// config folder, change nothing of that. A station killed with SIGKILL
// leaves the folder to the next one. A station whose settings folder cannot
// be made starts, says so, and takes the lock at its first save, or has that
// save refused: while another station holds the folder, and for good once a
// settings file with values stands there. A settings file with a second
// name refuses the start. A station whose settings folder is replaced under
// it while its sites test gives no address or S/N another station on the new
// folder gives, saves nothing more, and says so at its close on its terminal
// too. A close signal closes a station whatever box is up, its start box or
// the box of its close's refused save, which waits for no click; the box's
// text goes to its terminal. A station whose settings were sealed over a
// script that is now no regular file starts on its defaults, naming the
// script, and a station whose script is replaced so while it runs refuses
// its close's save, naming it, and writes nothing.
//
// When this test runs as root the stations run as "nobody", so that what
// that user may not write is the same to a station as to an operator.

#include <gtest/gtest.h>

// Before Qt: the simulators name a function emit, which Qt defines as a macro.
#include "benchrun/support/site_rig.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/whole_dut_rig.h"

#include "benchrun/support/station_operator.h"
#include "benchrun/support/hooked_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/station_main.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/fake_picker.h"
#include "support/file_fixtures.h"
#include "support/not_regular_files.h"
#include "support/plain_user.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "support/scratch_settings_store.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/settings_store.h"

namespace test_station_main {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;

constexpr const char* child_folder_variable = "ZV_STATION_LOCK_FOLDER";
constexpr const char* child_user_variable = "ZV_STATION_LOCK_USER";
constexpr const char* child_name_variable = "ZV_STATION_LOCK_NAME";
const std::string lock_file_name = "Benchrun2.station.lock";   // where earlier stations kept their lock
// The longest wait for one event of a station (its start, an APPLY, a run of
// both sites, its end) on a loaded machine; a test waits for a few of them
// within its time-out.
constexpr auto station_event_limit = 30000ms;

void write_file(const fs::path& file, const std::string& text)
{
    EXPECT_EQ(platform::write_file_atomic(file, text), 0) << file;
}

// A station named name (its files in folder begin with it) on the settings
// under config.
pid_t start_station(const fs::path& folder, const std::string& child_case, const fs::path& config,
                    const std::string& name = "")
{
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string(),
                                            std::string(child_name_variable) + "=" + name};
    if (zv_test::plain_user_is_nobody())
        environment.push_back(std::string(child_user_variable) + "=" + std::to_string(zv_test::nobody_user));
    return zv_test::start_child_case("DISABLED_StationLockChild." + child_case, child_folder_variable, folder,
                                     environment);
}

bool station_wrote(const fs::path& file)
{
    return zv_test::eventually([&] { return fs::exists(file); }, station_event_limit);
}

// What a station said on its terminal, its own lines only (Qt may add a
// warning of its own).
std::string station_lines(const std::string& said)
{
    std::istringstream lines(said);
    std::string own;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("benchrun: ", 0) == 0)
            own += line + "\n";
    return own;
}

// The lines of a second station refused: the folder another station holds,
// and the refused station's own settings file.
std::string refusal_lines(const fs::path& folder, const fs::path& settings_file)
{
    return "benchrun: another station runs on the settings folder " + folder.string() +
           " (this station's settings file " + settings_file.string() +
           ")\nbenchrun: A second station needs a settings folder of its own: start it with XDG_CONFIG_HOME set "
           "to another folder (XDG_CONFIG_HOME=<folder> benchrun).\n";
}

// The first line of every save's refusal once a station found its settings
// folder replaced.
std::string folder_replaced(const fs::path& folder)
{
    return "The settings folder " + folder.string() + " was replaced while this station ran";
}

// The second station's exit code and what it said on its terminal.
struct second_start {
    std::string code;
    std::string said;
    bool shown = false;
};

second_start start_second(const fs::path& folder, const fs::path& config)
{
    const pid_t second = start_station(folder, "StartsAndEnds", config);
    EXPECT_GT(second, 0);
    const int status = zv_test::wait_child_case(second, station_event_limit);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    second_start start{zv_test::scratch_dir::read(folder / "second.code"),
                       station_lines(zv_test::scratch_dir::read(folder / "second.stderr")),
                       fs::exists(folder / "second.shown")};
    for (const char* name : {"second.code", "second.stderr", "second.shown"})
        fs::remove(folder / name);
    return start;
}

// A SIGTERM ends a station that runs on as it would end.
void end_station(pid_t station)
{
    int status = 0;
    ASSERT_EQ(::waitpid(station, &status, WNOHANG), 0) << "the station ended before";
    ASSERT_EQ(::kill(station, SIGTERM), 0);
    status = zv_test::wait_child_case(station, station_event_limit);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StationLock, ASecondStationOnTheSettingsFolderRefusesToStart)
{
    zv_test::scratch_dir dir;
    zv_test::hand_to_plain_user(dir.path());
    const pid_t first = start_station(dir.path(), "RunsUntilASignal", dir.file("config"));
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown")));

    const second_start second = start_second(dir.path(), dir.file("config"));
    EXPECT_EQ(second.code, "2");
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(second.said, refusal_lines(dir.path() / "config" / "ZVKM", dir.path() / "config" / "ZVKM" / "Benchrun2.ini"));

    // The first runs on and ends as it would.
    end_station(first);
}

// A state with two stations: the first starts and runs, the second on the
// same settings folder is refused with the two lines. Each state is a test
// of its own, so that a state that fails says so on its own, and its waits
// stay within one test's time-out.
struct second_station_state {
    const char* name;    // the test's name
    const char* state;
    // Made before the first station starts, as the stations' own.
    std::function<void(const fs::path& dir)> prepare;
    // Made then, as root's: another user's (empty: none).
    std::string others;
    // Done once the first station runs.
    std::function<void(const fs::path& dir)> while_first_runs;
    const char* first_config;
    const char* second_config;
    const char* held = "config/ZVKM";   // the folder the first station holds
};

void PrintTo(const second_station_state& s, std::ostream* out) { *out << s.state; }

// Benchrun2.ini of config and other: links to target (none: a file in config).
std::function<void(const fs::path& dir)> settings_files_linked(const char* config_target, const char* other_target)
{
    return [config_target, other_target](const fs::path& dir) {
        fs::create_directories(dir / "config/ZVKM");
        fs::create_directories(dir / "other/ZVKM");
        fs::create_directories(dir / "shared");
        for (const auto& [config, target] : {std::pair{"config", config_target}, std::pair{"other", other_target}}) {
            if (target == nullptr) {
                write_file(dir / config / "ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
                continue;
            }
            if (!fs::exists(dir / target))
                write_file(dir / target, "[Benchrun2]\r\n");
            fs::create_symlink(dir / target, dir / config / "ZVKM/Benchrun2.ini");
        }
    };
}

const second_station_state second_station_states[] = {
    {"LockFileOfAnotherUser", "a lock file of another user",
     [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM"); }, "config/ZVKM/" + lock_file_name, {},
     "config", "config"},
    {"LockFileOfMode0444", "a lock file of mode 0444",
     [](const fs::path& dir) {
         const fs::path file = dir / "config/ZVKM" / lock_file_name;
         fs::create_directories(file.parent_path());
         write_file(file, "");
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     },
     "", {}, "config", "config"},
    {"DirectoryAtTheLockFilesName", "a directory at the lock file's name",
     [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM" / lock_file_name); }, "", {}, "config",
     "config"},
    {"LinkLoopAtTheLockFilesName", "a link loop at the lock file's name",
     [](const fs::path& dir) {
         fs::create_directories(dir / "config/ZVKM");
         fs::create_symlink(lock_file_name, dir / "config/ZVKM" / lock_file_name);
     },
     "", {}, "config", "config"},
    {"LinkAtTheLockFilesNameToAFileOutside", "a link at the lock file's name to a file outside",
     [](const fs::path& dir) {
         fs::create_directories(dir / "config/ZVKM");
         fs::create_directories(dir / "outside");
         fs::create_symlink(dir / "outside/made.lock", dir / "config/ZVKM" / lock_file_name);
     },
     "", {}, "config", "config"},
    {"LockFileRemovedWhileTheFirstRuns", "the lock file removed while the first runs",
     [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM"); }, "",
     [](const fs::path& dir) { fs::remove(dir / "config/ZVKM" / lock_file_name); }, "config", "config"},
    {"SettingsFolderUnwritable", "the settings folder unwritable",
     [](const fs::path& dir) {
         fs::create_directories(dir / "config/ZVKM");
         fs::permissions(dir / "config/ZVKM", fs::perms::owner_read | fs::perms::owner_exec);
     },
     "", {}, "config", "config"},
    {"SecondConfigFolderLinkedToTheFirstsTheFirstStartedThere",
     "Benchrun2.ini of a second config folder linked to the first's, the first started there",
     settings_files_linked(nullptr, "config/ZVKM/Benchrun2.ini"), "", {}, "config", "other"},
    {"SecondConfigFolderLinkedToTheFirstsTheSecondStartedThere",
     "Benchrun2.ini of a second config folder linked to the first's, the second started there",
     settings_files_linked(nullptr, "config/ZVKM/Benchrun2.ini"), "", {}, "other", "config"},
    {"TwoConfigFoldersLinkedToTwoFilesInOneSharedFolder",
     "Benchrun2.ini of two config folders linked to two files in one shared folder",
     settings_files_linked("shared/line1.ini", "shared/line2.ini"), "", {}, "config", "other", "shared"},
};

class EveryStateAtTheSettingsFolder : public ::testing::TestWithParam<second_station_state> {};

TEST_P(EveryStateAtTheSettingsFolder, RefusesASecondStation)
{
    const second_station_state& s = GetParam();
    if (!s.others.empty() && !zv_test::plain_user_is_nobody())
        GTEST_SKIP() << "only root makes another user's file";
    zv_test::scratch_dir dir;
    s.prepare(dir.path());
    zv_test::hand_to_plain_user(dir.path());
    if (!s.others.empty())
        write_file(dir.file(s.others), "");

    const pid_t first = start_station(dir.path(), "RunsUntilASignal", dir.file(s.first_config));
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown"))) << "the first station did not show its window";
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("first.boxes")), "");
    if (s.while_first_runs)
        s.while_first_runs(dir.path());

    const second_start second = start_second(dir.path(), dir.file(s.second_config));
    EXPECT_EQ(second.code, "2");
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(second.said, refusal_lines(dir.file(s.held), dir.file(s.second_config) / "ZVKM" / "Benchrun2.ini"));
    end_station(first);
    EXPECT_FALSE(fs::exists(dir.file("outside/made.lock"))) << "nothing is made through a link";
    fs::permissions(dir.file("config"), fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_directory(dir.file("config/ZVKM")))
        fs::permissions(dir.file("config/ZVKM"), fs::perms::owner_all, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(StationLock, EveryStateAtTheSettingsFolder, ::testing::ValuesIn(second_station_states),
                         [](const ::testing::TestParamInfo<second_station_state>& info) { return info.param.name; });

TEST(StationLock, AStationKilledWithSigkillLeavesTheFolderToTheNext)
{
    zv_test::scratch_dir dir;
    zv_test::hand_to_plain_user(dir.path());
    const pid_t first = start_station(dir.path(), "RunsUntilASignal", dir.file("config"));
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown")));
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);

    const second_start next = start_second(dir.path(), dir.file("config"));
    EXPECT_TRUE(next.shown);
    EXPECT_EQ(next.code, "1");   // ended by its hook once shown
    EXPECT_EQ(next.said, "");
}

// APPLY on the station named name; the boxes it showed, each on a line.
// What the station named name did on the request (apply or run): the boxes
// it showed, each on a line.
std::string ask(const fs::path& folder, const std::string& name, const std::string& request, const std::string& done)
{
    const fs::path answer = folder / (name + "." + done);
    fs::remove(answer);
    write_file(folder / (name + "." + request), "");
    if (!station_wrote(answer))
        return "<no " + request + ">";
    return zv_test::scratch_dir::read(answer);
}

std::string apply_on(const fs::path& folder, const std::string& name) { return ask(folder, name, "apply", "applied"); }

// RUN on both sites of the station named name; the boxes the run showed.
std::string run_on(const fs::path& folder, const std::string& name) { return ask(folder, name, "run", "ran"); }

// A station started where its settings folder cannot be made (the config
// folder unwritable) starts and says so, with what makes the folder
// reachable and that it must then be started again. The config folder made
// writable, its APPLY is refused for good: it read none of the line's
// values, and nothing is made there. A station started then takes the
// folder as a fresh one.
TEST(StationLock, AStationWhoseSettingsFolderCannotBeMadeSavesNothing)
{
    zv_test::scratch_dir dir;
    const fs::path config = dir.file("config");
    fs::create_directories(config);
    zv_test::hand_to_plain_user(dir.path());
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path settings_file = config / "ZVKM" / "Benchrun2.ini";

    const pid_t first = start_station(dir.path(), "AppliesWhenAsked", config, "a");
    ASSERT_GT(first, 0);
    const zv_test::child_reaper first_running{first};
    ASSERT_TRUE(station_wrote(dir.file("a.shown")));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("a.shown")),
              "The settings folder " + (config / "ZVKM").string() + " cannot be made: Permission denied\n"
              "Nothing is saved (settings, Bluetooth addresses, log SN, device name and accessory SN) by this station: make it reachable (mount the "
              "share the config folder is on, or make the folder above it writable for this user), then close this "
              "station and start it again.\n");

    fs::permissions(config, fs::perms::owner_all);
    const std::string unread = apply_on(dir.path(), "a");
    EXPECT_NE(unread.find("This station started while its settings file " + settings_file.string() +
                          " could not be reached, and read none of its values: nothing is saved (settings, "
                          "Bluetooth addresses, log SN, device name and accessory SN)\nClose this station and start it again.\n"),
              std::string::npos)
        << unread;
    EXPECT_FALSE(fs::exists(config / "ZVKM")) << "nothing made";

    const second_start next = start_second(dir.path(), config);
    EXPECT_TRUE(next.shown);
    EXPECT_EQ(next.code, "1");   // ended by its hook once shown
    EXPECT_EQ(next.said, "");
    const auto standing = [&] {
        return fs::exists(settings_file) ? zv_test::scratch_dir::read(settings_file) : std::string("<none>");
    };
    const std::string before = standing();
    end_station(first);
    EXPECT_EQ(standing(), before) << "the first station wrote nothing at its close";
}

// What the store's per-write lock file (Benchrun2.ini.lock) and the settings
// folder may be at a station's start, and what its APPLY then says: the
// station starts with no box in each. A lock file another user left (mode
// 0644) is locked through a read-only descriptor and APPLY saves; one of mode
// 0000 refuses APPLY's saves, naming it; a settings folder this user cannot
// write refuses them with the error alone, never naming the lock file.
TEST(StationLock, TheStoresLockFileAsEarlierRunsLeftIt)
{
    const struct {
        const char* state;
        bool others;             // the lock file is root's: another user's
        fs::perms lock_mode;     // of the lock file made (none made when the folder is unwritable)
        bool folder_unwritable;
        const char* applied;     // the boxes of APPLY; null: a save refused
        const char* reason;      // why, on the refusal's second line (empty: none)
    } states[] = {
        {"another user's lock file, mode 0644", true,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, false,
         "Go to TEST page\n", ""},
        {"a lock file of mode 0000", false, fs::perms::none, false, nullptr,
         "is one this user can neither read nor write"},
        {"the settings folder unwritable", false, fs::perms::none, true, nullptr, ""},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        if (s.others && !zv_test::plain_user_is_nobody()) {
            std::printf("[ SKIPPED  ] %s: only root makes another user's file\n", s.state);
            continue;
        }
        zv_test::scratch_dir dir;
        const fs::path folder = dir.file("config/ZVKM");
        const fs::path settings_file = folder / "Benchrun2.ini";
        const fs::path lock = folder / "Benchrun2.ini.lock";
        fs::create_directories(folder);
        zv_test::hand_to_plain_user(dir.path());
        if (s.folder_unwritable) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            write_file(lock, "");
            if (!s.others)
                zv_test::hand_to_plain_user(lock);
            fs::permissions(lock, s.lock_mode);
        }

        const pid_t station = start_station(dir.path(), "AppliesWhenAsked", dir.file("config"), "a");
        ASSERT_GT(station, 0);
        const zv_test::child_reaper running{station};
        ASSERT_TRUE(station_wrote(dir.file("a.shown")));
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("a.shown")), "");
        const std::string applied = apply_on(dir.path(), "a");
        if (s.applied != nullptr) {
            EXPECT_EQ(applied, s.applied);
        } else {
            // The first save APPLY makes (the Bluetooth address range's) is refused.
            std::string save = "to " + settings_file.string() + ": Permission denied\n";
            if (*s.reason != '\0')
                save += "The lock file " + lock.string() + " " + s.reason +
                        "; remove it while no program that writes Benchrun2.ini runs.\n";
            EXPECT_NE(applied.find(save), std::string::npos) << applied;
            EXPECT_EQ(*s.reason != '\0', applied.find("lock file") != std::string::npos) << applied;
        }
        end_station(station);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    }
}

// The rows of the result logs under folder (their headers left out), each
// as its fields: 0 the address, 1 the S/N, 2 the result, 5 the operator.
std::vector<std::vector<std::string>> log_rows(const fs::path& folder)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : zv_test::result_log_lines(folder)) {
        if (line.rfind("BTADDRESS,", 0) == 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(field);
        if (fields.size() < 6) {
            ADD_FAILURE() << "a row cut short: " << line;
            continue;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

// A station "a" on a two-site rig of its own, its settings applied, on the
// settings folder config/ZVKM of a scratch folder the stations' user owns.
class StationLockApplied : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(config);
        zv_test::hand_to_plain_user(dir.path());
        a = start_station(dir.path(), "AppliesWhenAsked", config, "a");
        ASSERT_GT(a, 0);
        a_running.pid = a;
        ASSERT_TRUE(station_wrote(dir.file("a.shown")));
        ASSERT_EQ(apply_on(dir.path(), "a"), "Go to TEST page\n");
    }

    zv_test::scratch_dir dir;
    const fs::path config = dir.file("config");
    const fs::path folder = config / "ZVKM";
    pid_t a = -1;
    zv_test::child_reaper a_running{-1};
};

// The first station's settings folder replaced under it (moved aside and
// made again with a copy of its file, as restoring it from a copy does)
// while both its sites test, each with its address saved. Its rows of those
// DUTs keep their addresses and carry no S/N; the settings file's alarm
// holds its line, so its next RUN hands out no address. A second station
// started on the new folder runs and gives addresses and S/Ns of its own;
// the first station's APPLY after it is refused and writes nothing. No
// address or S/N stands on two rows.
TEST_F(StationLockApplied, AFolderReplacedWhileBothSitesTestGivesNoAddressOrSnTwice)
{
    write_file(dir.file("a.hold"), "");
    write_file(dir.file("a.run"), "");
    ASSERT_TRUE(station_wrote(dir.file("a.testing"))) << "the sites never both reached their power-off step";
    fs::rename(folder, config / "ZVKM.old");
    fs::create_directory(folder);
    fs::copy_file(config / "ZVKM.old" / "Benchrun2.ini", folder / "Benchrun2.ini");
    zv_test::hand_to_plain_user(folder);
    write_file(dir.file("a.go"), "");
    ASSERT_TRUE(station_wrote(dir.file("a.ran")));
    const std::string alarm_end = std::string("\n") + text_settings_replaced_alarm_end + "\n";
    const std::string alarm = zv_test::scratch_dir::read(dir.file("a.ran"));
    EXPECT_EQ(alarm.rfind(folder_replaced(folder), 0), 0u) << alarm;
    EXPECT_TRUE(alarm.ends_with(alarm_end)) << alarm;
    const std::string held = run_on(dir.path(), "a");
    EXPECT_EQ(held.rfind(folder_replaced(folder), 0), 0u) << "the next RUN is held: " << held;
    EXPECT_TRUE(held.ends_with(alarm_end)) << held;

    const pid_t b = start_station(dir.path(), "AppliesWhenAsked", config, "b");
    ASSERT_GT(b, 0);
    const zv_test::child_reaper b_running{b};
    ASSERT_TRUE(station_wrote(dir.file("b.shown")));
    // The copy was written in the folder moved aside, and no own file stands
    // beside it: its one box says so.
    const std::string box = zv_test::scratch_dir::read(dir.file("b.shown"));
    EXPECT_EQ(box.rfind("The settings file " + (folder / "Benchrun2.ini").string() +
                            " was written in another settings folder, " + folder.string() + " (",
                        0),
              0u)
        << box;
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 5) << "one box: " << box;
    EXPECT_EQ(apply_on(dir.path(), "b"), "Go to TEST page\n");
    EXPECT_EQ(run_on(dir.path(), "b"), "");
    end_station(b);

    const std::string saved = zv_test::scratch_dir::read(folder / "Benchrun2.ini");
    const std::string moved = zv_test::scratch_dir::read(config / "ZVKM.old" / "Benchrun2.ini");
    const std::set<std::string> names = zv_test::scratch_dir::names(folder);
    const std::string refused = apply_on(dir.path(), "a");
    EXPECT_NE(refused.find(folder_replaced(folder)), std::string::npos) << refused;
    EXPECT_EQ(zv_test::scratch_dir::read(folder / "Benchrun2.ini"), saved) << "the first station wrote nothing";
    EXPECT_EQ(zv_test::scratch_dir::read(config / "ZVKM.old" / "Benchrun2.ini"), moved);
    EXPECT_EQ(zv_test::scratch_dir::names(folder), names);

    int first_rows = 0;
    int second_rows = 0;
    std::set<std::string> addresses;
    std::set<std::string> serials;
    for (const auto& row : log_rows(dir.path())) {
        SCOPED_TRACE(row[0] + "," + row[1] + "," + row[2] + "," + row[5]);
        EXPECT_EQ(row[2], "PASS");
        EXPECT_TRUE(addresses.insert(row[0]).second) << "an address on two rows";
        if (row[5] == "OPa") {
            ++first_rows;
            EXPECT_EQ(row[1], "") << "the first station's S/N after the folder was replaced";
            continue;
        }
        EXPECT_EQ(row[5], "OPb");
        ++second_rows;
        EXPECT_NE(row[1], "");
        EXPECT_TRUE(serials.insert(row[1]).second) << "an S/N on two rows";
    }
    EXPECT_EQ(first_rows, 2);
    EXPECT_EQ(second_rows, 2);
    end_station(a);
}

// A station whose settings folder was removed under it, its settings
// applied: its close saves nothing and makes no folder again, and says so on
// its terminal as well as in its box.
TEST_F(StationLockApplied, AStationWhoseSettingsFolderWasRemovedSaysAtItsCloseThatItSavedNothing)
{
    fs::remove_all(folder);
    end_station(a);
    EXPECT_FALSE(fs::exists(folder)) << "a folder made again";
    const std::string said = station_lines(zv_test::scratch_dir::read(dir.file("a.stderr")));
    EXPECT_EQ(said.rfind("benchrun: " + folder_replaced(folder), 0), 0u) << said;
    EXPECT_NE(said.find("\nbenchrun: Close this station and start it again"), std::string::npos) << said;
    const std::string boxes = zv_test::scratch_dir::read(dir.file("a.ended"));
    EXPECT_NE(boxes.find(folder_replaced(folder)), std::string::npos) << boxes;
}

// A station's terminal lines for a text a box of its showed.
std::string said_lines(const std::string& text)
{
    std::istringstream lines(text);
    std::string said;
    for (std::string line; std::getline(lines, line);)
        said += "benchrun: " + line + "\n";
    return said;
}

// A station whose settings folder cannot be made, with its start box
// saying so up: a SIGTERM or a Ctrl-C closes it as without the box, and
// what the box said goes to its terminal.
TEST(StationLock, ASignalWhileTheStartBoxIsUpClosesTheStationAndSaysTheBoxOnItsTerminal)
{
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        zv_test::scratch_dir dir;
        const fs::path config = dir.file("config");
        fs::create_directories(config);
        zv_test::hand_to_plain_user(dir.path());
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
        const pid_t station = start_station(dir.path(), "ShowsItsBoxesUntilASignal", config, "a");
        ASSERT_GT(station, 0);
        const zv_test::child_reaper running{station};
        ASSERT_TRUE(station_wrote(dir.file("a.box")));
        const std::string box = zv_test::scratch_dir::read(dir.file("a.box"));
        EXPECT_EQ(box.rfind("The settings folder " + (config / "ZVKM").string() + " cannot be made", 0), 0u) << box;

        ASSERT_EQ(::kill(station, number), 0);
        const int status = zv_test::wait_child_case(station, station_event_limit);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(station_lines(zv_test::scratch_dir::read(dir.file("a.stderr"))), said_lines(box));
        fs::permissions(config, fs::perms::owner_all);
    }
}

// A station whose settings folder was removed under it, its settings
// applied, closed by a SIGTERM: its close's save is refused, and the box
// that says so waits for no click; the station ends, having said it once
// on its terminal.
TEST(StationLock, AStationClosedByASignalWhoseSaveIsRefusedWaitsForNoClick)
{
    zv_test::scratch_dir dir;
    const fs::path folder = dir.file("config/ZVKM");
    fs::create_directories(dir.file("config"));
    write_file(dir.file("a.as_applied"), "");
    zv_test::hand_to_plain_user(dir.path());
    const pid_t station = start_station(dir.path(), "ShowsItsBoxesUntilASignal", dir.file("config"), "a");
    ASSERT_GT(station, 0);
    const zv_test::child_reaper running{station};
    ASSERT_TRUE(station_wrote(dir.file("a.shown")));
    fs::remove_all(folder);

    ASSERT_EQ(::kill(station, SIGTERM), 0);
    const int status = zv_test::wait_child_case(station, station_event_limit);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(folder)) << "a folder made again";
    const std::string said = station_lines(zv_test::scratch_dir::read(dir.file("a.stderr")));
    EXPECT_EQ(said.rfind("benchrun: " + folder_replaced(folder), 0), 0u) << said;
    const std::size_t first = said.find(folder_replaced(folder));
    EXPECT_EQ(said.find(folder_replaced(folder), first + 1), std::string::npos) << "said twice: " << said;
}

// A settings file with a second name (a hard link from another config
// folder) refuses the start: a station on the other name would lock another
// folder. The file is named, and what to do on a second line.
TEST(StationLock, ASettingsFileWithASecondNameRefusesTheStart)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("config/ZVKM"));
    fs::create_directories(dir.file("other/ZVKM"));
    write_file(dir.file("config/ZVKM/Benchrun2.ini"), "[Benchrun2]\r\n");
    fs::create_hard_link(dir.file("config/ZVKM/Benchrun2.ini"), dir.file("other/ZVKM/Benchrun2.ini"));
    zv_test::hand_to_plain_user(dir.path());
    const second_start start = start_second(dir.path(), dir.file("config"));
    EXPECT_EQ(start.code, "2");
    EXPECT_FALSE(start.shown);
    const std::string first_line = "benchrun: the settings file " + dir.file("config/ZVKM/Benchrun2.ini").string() +
                                   " has 2 names (hard links)";
    EXPECT_EQ(start.said.rfind(first_line, 0), 0u) << start.said;
    EXPECT_NE(start.said.find("\nbenchrun: Where another config folder is to share this file"), std::string::npos)
        << start.said;
}

// A named pipe at the settings file's name refuses the start, named as what
// it is: nothing waits on it for a writer, before any window.
TEST(StationLock, ANamedPipeAtTheSettingsFilesNameRefusesTheStart)
{
    zv_test::scratch_dir dir;
    fs::create_directories(dir.file("config/ZVKM"));
    const fs::path file = dir.file("config/ZVKM/Benchrun2.ini");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    zv_test::hand_to_plain_user(dir.path());
    const second_start start = start_second(dir.path(), dir.file("config"));
    EXPECT_EQ(start.code, "2");
    EXPECT_FALSE(start.shown);
    EXPECT_EQ(start.said, "benchrun: the settings file " + file.string() +
                              " is a named pipe, not a regular file: the station keeps its settings only in a regular "
                              "file\nbenchrun: Remove it, or put the settings file back in its place, and start the "
                              "station again.\n")
        << start.said;
}

// The settings file a station saves on its defaults with script loaded and
// readable: sealed over the script's text.
std::string settings_sealed_over(const fs::path& script)
{
    reset_station_store_for_tests();
    std::string bytes;
    {
        const zv_test::scratch_settings_store store;
        init_datacenter_defaults();
        dc_set_string(STRI_MSF_PATH, script.string());
        const env_settings_save saved = save_env_settings();
        EXPECT_TRUE(saved.written) << saved.failure;
        bytes = zv_test::scratch_dir::read(platform::settings_store_file());
    }
    reset_station_store_for_tests();
    return bytes;
}

// The settings sealed while the script was readable; the script then made
// a folder, a named pipe or a link to /dev/zero. The station neither aborts
// nor waits on the pipe nor reads the device on: its window shows, on its
// defaults, the seal's line first on the start's list and the script's on
// the line after; one SIGTERM ends it.
TEST(StationScript, AStationWhoseScriptIsNoRegularFileStartsOnItsDefaultsNamingIt)
{
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        zv_test::scratch_dir dir;
        const fs::path script = dir.file("scripts/product.msf");
        fs::create_directories(script.parent_path());
        write_file(script, "PRODUCTNAME sealed\r\nENDS 1\r\n");
        const fs::path settings_file = dir.file("config/ZVKM/Benchrun2.ini");
        fs::create_directories(settings_file.parent_path());
        write_file(settings_file, settings_sealed_over(script));
        made.make(script);
        zv_test::hand_to_plain_user(dir.path());

        const pid_t station = start_station(dir.path(), "ListsItsStartUntilASignal", dir.file("config"), "a");
        ASSERT_GT(station, 0);
        const zv_test::child_reaper running{station};
        ASSERT_TRUE(station_wrote(dir.file("a.shown"))) << "no window";
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("a.shown")),
                  std::string(text_settings_refused) + " " + settings_file.string() + "\nThe script " +
                      script.string() + " cannot be read: " + made.named + "\n");
        end_station(station);
    }
}

// A station applied on its script, the script then replaced by a folder:
// its close's save is refused, naming the script and what stands there, and
// writes nothing; one SIGTERM ends it.
TEST_F(StationLockApplied, AStationWhoseScriptIsReplacedByAFolderRefusesItsClosesSaveNamingIt)
{
    const fs::path settings_file = folder / "Benchrun2.ini";
    const fs::path script = platform::ini_read_string(settings_file, platform::settings_values_section,
                                                      setting_value_name(STRI_MSF_PATH), "");
    ASSERT_FALSE(script.empty()) << "no script in the settings";
    const std::string before = zv_test::scratch_dir::read(settings_file);
    fs::remove(script);
    fs::create_directory(script);

    end_station(a);
    EXPECT_EQ(zv_test::scratch_dir::read(settings_file), before);
    const std::string named = "The script " + script.string() + " cannot be read: a folder, not a regular file";
    const std::string said = station_lines(zv_test::scratch_dir::read(dir.file("a.stderr")));
    EXPECT_NE(said.find("benchrun: " + named + "\n"), std::string::npos) << said;
    const std::string boxes = zv_test::scratch_dir::read(dir.file("a.ended"));
    EXPECT_NE(boxes.find(named), std::string::npos) << boxes;
}

// ---- the stations (child cases) --------------------------------------------

fs::path child_folder() { return zv_test::child_case_folder(child_folder_variable); }

std::string child_name()
{
    const char* name = std::getenv(child_name_variable);
    return name != nullptr ? name : "";
}

// The station runs as the user the test named, when it names one.
void become_station_user()
{
    const char* user = std::getenv(child_user_variable);
    if (user == nullptr)
        return;
    ASSERT_TRUE(zv_test::become_user(static_cast<uid_t>(std::stoul(user))));
}

// The texts of the boxes from the first one on, each followed by a line end.
std::string box_texts(const zv_test::recording_prompt& prompt, std::size_t first = 0)
{
    std::string texts;
    for (std::size_t i = first; i < prompt.calls.size(); ++i)
        texts += to_multibyte(prompt.calls[i].text) + "\n";
    return texts;
}

// Shown, then runs until a signal ends it; the boxes shown by then go into first.boxes.
TEST(DISABLED_StationLockChild, RunsUntilASignal)
{
    become_station_user();
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    zv_test::recording_prompt prompt;
    station_main_hooks hooks;
    hooks.shown = [&folder, &prompt](benchrunDlg&) {
        write_file(folder / "first.boxes", box_texts(prompt));
        write_file(folder / "first.shown", "");
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
}

// Shown, it writes the SYSTEM page's start list into <name>.shown, a line an
// entry from the top, then runs until a signal ends it.
TEST(DISABLED_StationLockChild, ListsItsStartUntilASignal)
{
    become_station_user();
    const fs::path folder = child_folder();
    const std::string name = child_name();
    ASSERT_FALSE(folder.empty() || name.empty());
    zv_test::recording_prompt prompt;
    station_main_hooks hooks;
    hooks.shown = [&](benchrunDlg& window) {
        auto* system = dynamic_cast<SystemPage*>(window.configure_page().sheet().page(config_page::system));
        if (system == nullptr) {
            ADD_FAILURE() << "no SYSTEM page";
            return false;
        }
        std::string list;
        for (const std::wstring& entry : system->system().messages())
            list += to_multibyte(entry) + "\n";
        write_file(folder / (name + ".shown"), list);
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
}

// Starts; once shown it ends at once. Its exit code and what it said on
// its terminal go into files.
TEST(DISABLED_StationLockChild, StartsAndEnds)
{
    become_station_user();
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(std::freopen((folder / "second.stderr").c_str(), "w", stderr), nullptr);
    zv_test::recording_prompt prompt;
    station_main_hooks hooks;
    hooks.shown = [&folder](benchrunDlg&) {
        write_file(folder / "second.shown", "");
        return false;
    };
    const int code = run_station(hooks);
    std::fflush(stderr);
    write_file(folder / "second.code", std::to_string(code));
}

// Shows its boxes as the program does, with no prompt of the test's, and
// runs until a signal; what it says on its terminal goes into
// <name>.stderr, the text of the first box up into <name>.box. Once shown,
// after its start box, what the window posted by then runs before the
// program's event loop begins (the end of a close that a signal began
// while the box was up among it); it takes its settings as applied (so that
// its close saves them) when <name>.as_applied stands, and writes
// <name>.shown.
TEST(DISABLED_StationLockChild, ShowsItsBoxesUntilASignal)
{
    become_station_user();
    const fs::path folder = child_folder();
    const std::string name = child_name();
    ASSERT_FALSE(folder.empty() || name.empty());
    ASSERT_NE(std::freopen((folder / (name + ".stderr")).c_str(), "w", stderr), nullptr);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        look.stop();
        write_file(folder / (name + ".box"), box->text().toStdString());
    });
    look.start(5);
    station_main_hooks hooks;
    hooks.shown = [&](benchrunDlg&) {
        QCoreApplication::processEvents();
        if (fs::exists(folder / (name + ".as_applied")))
            dc_set_bool(APPLIED, true);
        write_file(folder / (name + ".shown"), "");
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
    std::fflush(stderr);
}

// Holds each site of a station's run at its power-off step, its address
// given and saved, its row not yet written, until the test has done what it
// does while both sites test: once both sites are there <name>.testing is
// written, and both go on once <name>.go stands. Armed for one run.
struct power_off_hold {
    static constexpr std::uint32_t power_off_key = 9999200;
    std::atomic<bool> armed{false};
    std::mutex lock;
    int arrived = 0;   // guarded by lock
    fs::path testing;
    fs::path go;

    registry_hook hook()
    {
        return [this](tester& owner, step_map& registry) {
            const auto found = registry.find(power_off_key);
            if (found == registry.end())
                return;
            registry[power_off_key] = [this, step = found->second, &owner](
                                          std::uint32_t item, const std::string& params, const errline_type& in) {
                if (armed)
                    wait_for_the_test(owner);
                return step(item, params, in);
            };
        };
    }

    void wait_for_the_test(const tester& owner)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (++arrived == 2)
                write_file(testing, "");
        }
        EXPECT_TRUE(zv_test::eventually([&] { return fs::exists(go) || owner.stop_requested(); }, station_event_limit))
            << "the test never let the sites go on";
    }
};

// A station on a two-site rig of its own, its settings where XDG_CONFIG_HOME
// names them, what it says on its terminal going into <name>.stderr. Once
// shown, the boxes shown by then go into <name>.shown, and LOAD FILE and the
// pages follow; then, each time one stands (it is removed): <name>.apply,
// APPLY with the operator ID OP<name>, the boxes it showed going into
// <name>.applied; <name>.run, RUN on both sites, the boxes the run showed
// going into <name>.ran, the sites held at their power-off step
// (power_off_hold) when <name>.hold stood. Runs until a signal; the boxes
// shown from the start then go into <name>.ended.
TEST(DISABLED_StationLockChild, AppliesWhenAsked)
{
    become_station_user();
    const fs::path folder = child_folder();
    const std::string name = child_name();
    ASSERT_FALSE(folder.empty() || name.empty());
    ASSERT_NE(std::freopen((folder / (name + ".stderr")).c_str(), "w", stderr), nullptr);
    reset_station_store_for_tests();
    init_datacenter_defaults();
    dc_set_string(STRI_LOGGER_PATH, (folder / (name + ".log")).string());
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig{zv_test::whole_dut_key, zv_test::whole_dut_identity().id};
    (void)platform::set_settings_store_root({});
    rig.program_parts();
    power_off_hold hold;
    hold.testing = folder / (name + ".testing");
    hold.go = folder / (name + ".go");
    zv_test::recording_prompt prompt{prompt_answer_yes};
    zv_test::fake_picker picker;
    std::unique_ptr<zv_test::station_operator> op;
    QTimer look;
    station_main_hooks hooks;
    hooks.shown = [&](benchrunDlg& window) {
        write_file(folder / (name + ".shown"), box_texts(prompt));
        op = std::make_unique<zv_test::station_operator>(window, prompt);
        window.two_site_view().seams.runs = zv_test::hooked_runs(hold.hook());
        const byte_vector bytes = zv_test::msf_bytes(
            {L"PRODUCTNAME lock", to_wide(format_string("DUT %X", zv_test::whole_dut_key)), L"GU 1",
             L"RFINDEVICE 2003", L"ITEM 10 CODETYPE 0 IOVOLTAGE 1", L"ITEM 580 ALGORITHM 0"});
        const std::string script = rig.store.write("lock.msf", std::string(bytes.begin(), bytes.end())).string();
        zv_test::station_ports ports;
        ports.dut[0] = rig.dut_port(1);
        ports.dut[1] = rig.dut_port(2);
        ports.box[0] = rig.boxes[0]->path();
        ports.box[1] = rig.boxes[1]->path();
        ports.gpib_board = zv_test::station_rig::gpib_board;
        ports.gpib_primary = zv_test::station_rig::gpib_primary;
        if (!op->load_file(picker, script) || !op->configure(ports)) {
            ADD_FAILURE() << op->last_box();
            return false;
        }
        QObject::connect(&look, &QTimer::timeout, &window, [&] {
            const bool apply = fs::remove(folder / (name + ".apply"));
            const bool run = !apply && fs::remove(folder / (name + ".run"));
            if (!apply && !run)
                return;
            look.stop();
            const std::size_t before = prompt.calls.size();
            if (apply) {
                (void)op->apply("OP" + name, test_view::two_site);
                write_file(folder / (name + ".applied"), box_texts(prompt, before + 1));   // after the power question
                window.main_sheet()->setCurrentIndex(0);
            } else {
                hold.armed = fs::remove(folder / (name + ".hold"));
                window.main_sheet()->setCurrentIndex(1);
                EXPECT_TRUE(op->run_both(static_cast<int>(station_event_limit.count())));
                // The alarm a run raised shows once its notifications are drained.
                QApplication::processEvents();
                hold.armed = false;
                hold.arrived = 0;
                write_file(folder / (name + ".ran"), box_texts(prompt, before));
                window.main_sheet()->setCurrentIndex(0);
            }
            look.start(5);
        });
        look.start(5);
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
    std::fflush(stderr);
    write_file(folder / (name + ".ended"), box_texts(prompt));
    op.reset();
    release_site_objects();
    scope.show_traces_if(::testing::Test::HasFailure());
}

}  // namespace test_station_main
