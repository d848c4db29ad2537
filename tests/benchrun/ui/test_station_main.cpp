// One station on a settings folder, with two stations as two processes:
// each is this test program again, running the station's program as main()
// runs it (run_station) on one of the child cases below, which a normal run
// leaves out, with XDG_CONFIG_HOME naming the folder as an operator sets it.
// While one station runs, a second on its folder refuses to start before any
// window, naming the settings file, and exits 2; the first runs on. A
// station killed with SIGKILL leaves the folder to the next one.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/ui/station_main.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"
#include "zvbttool/platform/atomic_file.h"

namespace test_station_main {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;

constexpr const char* child_folder_variable = "ZV_STATION_LOCK_FOLDER";

// A station on the settings folder <folder>/config.
pid_t start_station(const fs::path& folder, const std::string& child_case)
{
    return zv_test::start_child_case("DISABLED_StationLockChild." + child_case, child_folder_variable, folder,
                                     {"XDG_CONFIG_HOME=" + (folder / "config").string()});
}

bool station_wrote(const fs::path& file)
{
    return zv_test::eventually([&] { return fs::exists(file); }, 120000ms);
}

// The second station's exit code and what it said on its terminal.
struct second_start {
    std::string code;
    std::string said;
    bool shown = false;
};

second_start start_second(const fs::path& folder)
{
    const pid_t second = start_station(folder, "StartsAndEnds");
    EXPECT_GT(second, 0);
    const int status = zv_test::wait_child_case(second, 120000ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return {zv_test::scratch_dir::read(folder / "second.code"), zv_test::scratch_dir::read(folder / "second.stderr"),
            fs::exists(folder / "second.shown")};
}

TEST(StationLock, ASecondStationOnTheSettingsFolderRefusesToStart)
{
    zv_test::scratch_dir dir;
    const pid_t first = start_station(dir.path(), "RunsUntilASignal");
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown")));

    const second_start second = start_second(dir.path());
    EXPECT_EQ(second.code, "2");
    EXPECT_FALSE(second.shown);
    const std::string settings = (dir.path() / "config" / "ZVKM" / "Benchrun2.ini").string();
    EXPECT_EQ(second.said, "benchrun: another station runs on the settings file " + settings +
                               "\nbenchrun: A second station needs a settings folder of its own: start it with "
                               "XDG_CONFIG_HOME set to another folder (XDG_CONFIG_HOME=<folder> benchrun).\n");

    // The first runs on and ends as it would.
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, WNOHANG), 0);
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    status = zv_test::wait_child_case(first, 120000ms);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StationLock, AStationKilledWithSigkillLeavesTheFolderToTheNext)
{
    zv_test::scratch_dir dir;
    const pid_t first = start_station(dir.path(), "RunsUntilASignal");
    ASSERT_GT(first, 0);
    const zv_test::child_reaper left_running{first};
    ASSERT_TRUE(station_wrote(dir.file("first.shown")));
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);

    const second_start next = start_second(dir.path());
    EXPECT_TRUE(next.shown);
    EXPECT_EQ(next.code, "1");   // ended by its hook once shown
    EXPECT_EQ(next.said.find("another station"), std::string::npos) << next.said;
}

// ---- the stations (child cases) --------------------------------------------

fs::path child_folder() { return zv_test::child_case_folder(child_folder_variable); }

void write_file(const fs::path& file, const std::string& text)
{
    EXPECT_EQ(platform::write_file_atomic(file, text), 0) << file;
}

// Shown, then runs until a signal ends it.
TEST(DISABLED_StationLockChild, RunsUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    station_main_hooks hooks;
    hooks.shown = [&folder](benchrunDlg&) {
        write_file(folder / "first.shown", "");
        return true;
    };
    EXPECT_EQ(run_station(hooks), 0);
}

// Starts; once shown it ends at once. Its exit code and what it said on
// its terminal go into files.
TEST(DISABLED_StationLockChild, StartsAndEnds)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(std::freopen((folder / "second.stderr").c_str(), "w", stderr), nullptr);
    station_main_hooks hooks;
    hooks.shown = [&folder](benchrunDlg&) {
        write_file(folder / "second.shown", "");
        return false;
    };
    const int code = run_station(hooks);
    std::fflush(stderr);
    write_file(folder / "second.code", std::to_string(code));
}

}  // namespace test_station_main
