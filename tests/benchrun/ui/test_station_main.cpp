// One station on a settings folder, with the stations as processes of their
// own: each is this test program again, running the station's program as
// main() runs it (run_station) on one of the child cases below, which a
// normal run leaves out, with XDG_CONFIG_HOME naming the folder as an
// operator sets it. While one station runs, a second on its settings file
// refuses to start before any window, naming the settings file, and exits 2;
// the first runs on. Whatever stands where earlier stations kept their lock
// file, and a settings file linked from a second config folder, change
// nothing of that. A station killed with SIGKILL leaves the folder to the
// next one. A station whose settings folder cannot be made starts, says so,
// and takes the lock at its first save, or has that save refused.
//
// When this test runs as root the stations run as "nobody", so that what
// that user may not write is the same to a station as to an operator.

#include <gtest/gtest.h>

// Before Qt: the simulators name a function emit, which Qt defines as a macro.
#include "benchrun/support/site_rig.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/whole_dut_rig.h"

#include "benchrun/support/station_operator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/ui/station_main.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/fake_picker.h"
#include "support/file_fixtures.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/settings_store.h"

namespace test_station_main {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;

constexpr const char* child_folder_variable = "ZV_STATION_LOCK_FOLDER";
constexpr const char* child_user_variable = "ZV_STATION_LOCK_USER";
constexpr const char* child_name_variable = "ZV_STATION_LOCK_NAME";
constexpr uid_t station_user = 65534;   // "nobody"
const std::string lock_file_name = "Benchrun2.station.lock";   // where earlier stations kept their lock

void write_file(const fs::path& file, const std::string& text)
{
    EXPECT_EQ(platform::write_file_atomic(file, text), 0) << file;
}

bool stations_drop_root() { return ::geteuid() == 0; }

// Gives what stands at path, and what is under it, to the stations' user.
void hand_to_stations(const fs::path& path)
{
    if (!stations_drop_root())
        return;
    ASSERT_EQ(::lchown(path.c_str(), station_user, station_user), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(::lchown(entry.path().c_str(), station_user, station_user), 0) << entry.path();
}

// A station named name (its files in folder begin with it) on the settings
// under config.
pid_t start_station(const fs::path& folder, const std::string& child_case, const fs::path& config,
                    const std::string& name = "")
{
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config.string(),
                                            std::string(child_name_variable) + "=" + name};
    if (stations_drop_root())
        environment.push_back(std::string(child_user_variable) + "=" + std::to_string(station_user));
    return zv_test::start_child_case("DISABLED_StationLockChild." + child_case, child_folder_variable, folder,
                                     environment);
}

bool station_wrote(const fs::path& file)
{
    return zv_test::eventually([&] { return fs::exists(file); }, 120000ms);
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

std::string refusal_lines(const fs::path& settings_file)
{
    return "benchrun: another station runs on the settings file " + settings_file.string() +
           "\nbenchrun: A second station needs a settings folder of its own: start it with XDG_CONFIG_HOME set "
           "to another folder (XDG_CONFIG_HOME=<folder> benchrun).\n";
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
    const int status = zv_test::wait_child_case(second, 120000ms);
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
    status = zv_test::wait_child_case(station, 120000ms);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StationLock, ASecondStationOnTheSettingsFolderRefusesToStart)
{
    zv_test::scratch_dir dir;
    hand_to_stations(dir.path());
    const pid_t first = start_station(dir.path(), "RunsUntilASignal", dir.file("config"));
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown")));

    const second_start second = start_second(dir.path(), dir.file("config"));
    EXPECT_EQ(second.code, "2");
    EXPECT_FALSE(second.shown);
    EXPECT_EQ(second.said, refusal_lines(dir.path() / "config" / "ZVKM" / "Benchrun2.ini"));

    // The first runs on and ends as it would.
    end_station(first);
}

// Each state with two stations: the first starts and runs, the second on the
// same settings file is refused with the two lines.
TEST(StationLock, EveryStateAtTheSettingsFolderRefusesASecondStation)
{
    const struct {
        const char* state;
        // Made before the first station starts, as the stations' own.
        std::function<void(const fs::path& dir)> prepare;
        // Made then, as root's: another user's (empty: none).
        std::string others;
        // Done once the first station runs.
        std::function<void(const fs::path& dir)> while_first_runs;
        const char* first_config;
        const char* second_config;
    } states[] = {
        {"a lock file of another user", [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM"); },
         "config/ZVKM/" + lock_file_name, {}, "config", "config"},
        {"a lock file of mode 0444",
         [](const fs::path& dir) {
             const fs::path file = dir / "config/ZVKM" / lock_file_name;
             fs::create_directories(file.parent_path());
             write_file(file, "");
             fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "", {}, "config", "config"},
        {"a directory at the lock file's name",
         [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM" / lock_file_name); }, "", {},
         "config", "config"},
        {"a link loop at the lock file's name",
         [](const fs::path& dir) {
             fs::create_directories(dir / "config/ZVKM");
             fs::create_symlink(lock_file_name, dir / "config/ZVKM" / lock_file_name);
         },
         "", {}, "config", "config"},
        {"a link at the lock file's name to a file outside",
         [](const fs::path& dir) {
             fs::create_directories(dir / "config/ZVKM");
             fs::create_directories(dir / "outside");
             fs::create_symlink(dir / "outside/made.lock", dir / "config/ZVKM" / lock_file_name);
         },
         "", {}, "config", "config"},
        {"the lock file removed while the first runs",
         [](const fs::path& dir) { fs::create_directories(dir / "config/ZVKM"); }, "",
         [](const fs::path& dir) { fs::remove(dir / "config/ZVKM" / lock_file_name); }, "config", "config"},
        {"the settings folder unwritable",
         [](const fs::path& dir) {
             fs::create_directories(dir / "config/ZVKM");
             fs::permissions(dir / "config/ZVKM", fs::perms::owner_read | fs::perms::owner_exec);
         },
         "", {}, "config", "config"},
        {"Benchrun2.ini of a second config folder linked to the first's, the first started there",
         [](const fs::path& dir) {
             fs::create_directories(dir / "config/ZVKM");
             fs::create_directories(dir / "other/ZVKM");
             write_file(dir / "config/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
             fs::create_symlink(dir / "config/ZVKM/Benchrun2.ini", dir / "other/ZVKM/Benchrun2.ini");
         },
         "", {}, "config", "other"},
        {"Benchrun2.ini of a second config folder linked to the first's, the second started there",
         [](const fs::path& dir) {
             fs::create_directories(dir / "config/ZVKM");
             fs::create_directories(dir / "other/ZVKM");
             write_file(dir / "config/ZVKM/Benchrun2.ini", "[Benchrun2]\r\n");
             fs::create_symlink(dir / "config/ZVKM/Benchrun2.ini", dir / "other/ZVKM/Benchrun2.ini");
         },
         "", {}, "other", "config"},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        if (!s.others.empty() && !stations_drop_root()) {
            std::printf("[ SKIPPED  ] %s: only root makes another user's file\n", s.state);
            continue;
        }
        zv_test::scratch_dir dir;
        s.prepare(dir.path());
        hand_to_stations(dir.path());
        if (!s.others.empty())
            write_file(dir.file(s.others), "");

        const pid_t first = start_station(dir.path(), "RunsUntilASignal", dir.file(s.first_config));
        ASSERT_GT(first, 0);
        const zv_test::child_reaper left_running{first};
        ASSERT_TRUE(station_wrote(dir.file("first.shown")));
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("first.boxes")), "");
        if (s.while_first_runs)
            s.while_first_runs(dir.path());

        const second_start second = start_second(dir.path(), dir.file(s.second_config));
        EXPECT_EQ(second.code, "2");
        EXPECT_FALSE(second.shown);
        EXPECT_EQ(second.said, refusal_lines(dir.path() / "config" / "ZVKM" / "Benchrun2.ini"));
        end_station(first);
        EXPECT_FALSE(fs::exists(dir.file("outside/made.lock"))) << "nothing is made through a link";
        fs::permissions(dir.file("config"), fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_directory(dir.file("config/ZVKM")))
            fs::permissions(dir.file("config/ZVKM"), fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST(StationLock, AStationKilledWithSigkillLeavesTheFolderToTheNext)
{
    zv_test::scratch_dir dir;
    hand_to_stations(dir.path());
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
std::string apply_on(const fs::path& folder, const std::string& name)
{
    const fs::path applied = folder / (name + ".applied");
    fs::remove(applied);
    write_file(folder / (name + ".apply"), "");
    if (!station_wrote(applied))
        return "<no APPLY>";
    return zv_test::scratch_dir::read(applied);
}

// A station started where its settings folder cannot be made (the config
// folder unwritable) starts and says so. The config folder made writable, a
// second station starts and holds the folder; APPLY on each: the second's
// is applied, the first's save is refused with the second station's two
// lines. Once the second is gone, the first's next APPLY takes the lock, and
// a station started then is refused.
TEST(StationLock, AStationWhoseSettingsFolderCannotBeMadeTakesTheLockAtItsFirstSave)
{
    zv_test::scratch_dir dir;
    const fs::path config = dir.file("config");
    fs::create_directories(config);
    hand_to_stations(dir.path());
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path settings_file = config / "ZVKM" / "Benchrun2.ini";

    const pid_t first = start_station(dir.path(), "AppliesWhenAsked", config, "a");
    ASSERT_GT(first, 0);
    const zv_test::child_reaper first_running{first};
    ASSERT_TRUE(station_wrote(dir.file("a.shown")));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("a.shown")),
              "The settings folder " + (config / "ZVKM").string() + " cannot be made: Permission denied\n"
              "Nothing is saved (settings, Bluetooth addresses, log SN) until it stands as a folder this user can "
              "write in; the station locks its settings folder before it saves.\n");

    fs::permissions(config, fs::perms::owner_all);
    const pid_t second = start_station(dir.path(), "AppliesWhenAsked", config, "b");
    ASSERT_GT(second, 0);
    const zv_test::child_reaper second_running{second};
    ASSERT_TRUE(station_wrote(dir.file("b.shown")));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("b.shown")), "");

    EXPECT_EQ(apply_on(dir.path(), "b"), "Go to TEST page\n");
    const std::string before = zv_test::scratch_dir::read(settings_file);
    const std::string refused = apply_on(dir.path(), "a");
    EXPECT_NE(refused.find("another station runs on the settings file " + settings_file.string() +
                           "\nA second station needs a settings folder of its own: start it with XDG_CONFIG_HOME "
                           "set to another folder (XDG_CONFIG_HOME=<folder> benchrun).\n"),
              std::string::npos)
        << refused;
    EXPECT_EQ(zv_test::scratch_dir::read(settings_file), before) << "the first station wrote nothing";

    end_station(second);
    EXPECT_EQ(apply_on(dir.path(), "a"), "Go to TEST page\n");
    const second_start third = start_second(dir.path(), config);
    EXPECT_EQ(third.code, "2");
    EXPECT_EQ(third.said, refusal_lines(settings_file));
    end_station(first);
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
        if (s.others && !stations_drop_root()) {
            std::printf("[ SKIPPED  ] %s: only root makes another user's file\n", s.state);
            continue;
        }
        zv_test::scratch_dir dir;
        const fs::path folder = dir.file("config/ZVKM");
        const fs::path settings_file = folder / "Benchrun2.ini";
        const fs::path lock = folder / "Benchrun2.ini.lock";
        fs::create_directories(folder);
        hand_to_stations(dir.path());
        if (s.folder_unwritable) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            write_file(lock, "");
            if (!s.others)
                hand_to_stations(lock);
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
    const auto id = static_cast<uid_t>(std::stoul(user));
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(id), 0);
    ASSERT_EQ(::setuid(id), 0);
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

// A station on a two-site rig of its own, its settings where XDG_CONFIG_HOME
// names them. Once shown, the boxes shown by then go into <name>.shown, and
// LOAD FILE and the pages follow; then APPLY each time <name>.apply stands
// (it is removed), the boxes APPLY showed going into <name>.applied. Runs
// until a signal.
TEST(DISABLED_StationLockChild, AppliesWhenAsked)
{
    become_station_user();
    const fs::path folder = child_folder();
    const std::string name = child_name();
    ASSERT_FALSE(folder.empty() || name.empty());
    reset_station_store_for_tests();
    init_datacenter_defaults();
    dc_set_string(STRI_LOGGER_PATH, (folder / (name + ".log")).string());
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig{zv_test::whole_dut_key, zv_test::whole_dut_identity().id};
    (void)platform::set_settings_store_root({});
    zv_test::recording_prompt prompt{prompt_answer_yes};
    zv_test::fake_picker picker;
    std::unique_ptr<zv_test::station_operator> op;
    QTimer look;
    station_main_hooks hooks;
    hooks.shown = [&](benchrunDlg& window) {
        write_file(folder / (name + ".shown"), box_texts(prompt));
        op = std::make_unique<zv_test::station_operator>(window, prompt);
        const byte_vector bytes = zv_test::msf_bytes(
            {L"PRODUCTNAME lock", to_wide(format_string("DUT %X", zv_test::whole_dut_key)), L"GU 1",
             L"RFINDEVICE 2003", L"ITEM 10 CODETYPE 0 IOVOLTAGE 1"});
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
            if (!fs::remove(folder / (name + ".apply")))
                return;
            look.stop();
            const std::size_t before = prompt.calls.size();
            (void)op->apply("OP7", test_view::two_site);
            write_file(folder / (name + ".applied"), box_texts(prompt, before + 1));   // after the power question
            window.main_sheet()->setCurrentIndex(0);
            look.start(5);
        });
        look.start(5);
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
    op.reset();
    release_site_objects();
    scope.show_traces_if(::testing::Test::HasFailure());
}

}  // namespace test_station_main
