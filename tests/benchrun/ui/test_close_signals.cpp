// Ctrl-C, SIGTERM and SIGHUP end the station the way the flash programmer
// ends: no new run starts, the running sites finish their DUT and write
// their rows, an APPLY under way ends, then the process exits 0; with
// nothing running it exits at once; a second signal ends it at once. Each
// case runs the station on the two-site rig in a child process (this test
// program again, running one of the child cases below, which a normal run
// leaves out) and signals it from here. The child runs the program as main()
// does, so the signals reach the window through the program's own hand-over.

#include <gtest/gtest.h>

// Before Qt: the simulators name a function emit, which Qt defines as a macro.
#include "benchrun/support/site_rig.h"
#include "benchrun/support/eeprom_preload.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/whole_dut_rig.h"

#include "benchrun/support/station_operator.h"
#include "benchrun/support/hooked_run.h"
#include "sim/handler/pkx_ats_player.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "benchrun/apply/device_form.h"
#include "benchrun/apply/handler_bin_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/ui/station_main.h"
#include "benchrun/views/handler_view_model.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/file_fixtures.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/serial_list.h"
#include "zvbttool/platform/settings_store.h"

extern char** environ;

#ifndef ZV_VSTATION_PATH
#define ZV_VSTATION_PATH ""   // no rig program in this build: the handler case skips
#endif

#ifndef ZV_TEST_TIMEOUT_S
#define ZV_TEST_TIMEOUT_S 120   // the time-out ctest gives each test case, in seconds
#endif

namespace test_close_signals {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;

constexpr const char* child_folder_variable = "ZV_STATION_SIGNAL_FOLDER";
constexpr std::uint32_t save_log_key = 9999300;
constexpr std::uint32_t item10_step = 10000;

fs::path child_folder() { return zv_test::child_case_folder(child_folder_variable); }

// Written whole under a name of its own and renamed into place: the other
// process, which waits for the name to appear, reads the text whole.
void write_file(const fs::path& file, const std::string& text)
{
    EXPECT_EQ(platform::write_file_atomic(file, text), 0) << file;
}

// The names in a folder, each after a space.
std::string listing(const fs::path& folder)
{
    std::string names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names += " " + entry.path().filename().string();
    return names;
}

// Starts this program on one child case with the folder; the child's pid.
pid_t start_child(const std::string& child_case, const fs::path& folder)
{
    return zv_test::start_child_case("DISABLED_StationSignalChild." + child_case, child_folder_variable, folder);
}

// Waits for the child's end (bounded); its wait status, or -1 when it is still running.
int wait_child(pid_t pid) { return zv_test::wait_child_case(pid, std::chrono::milliseconds(120000)); }

bool child_wrote(const fs::path& folder, const char* name)
{
    return zv_test::eventually([&] { return fs::exists(folder / name); }, std::chrono::milliseconds(120000));
}

int pass_rows(const fs::path& folder)
{
    int rows = 0;
    for (const std::string& row : zv_test::result_log_lines(folder))
        rows += row.find(",PASS") != std::string::npos ? 1 : 0;
    return rows;
}

TEST(StationSignals, TheRunningSitesFinishAndWriteTheirRowsThenTheStationExits)
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        zv_test::scratch_dir dir;
        const pid_t child = start_child("RunsBothSitesUntilASignal", dir.path());
        ASSERT_GT(child, 0);
        ASSERT_TRUE(child_wrote(dir.path(), "running"));
        ASSERT_EQ(::kill(child, number), 0);
        const int status = wait_child(child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The signal came while both sites ran; each finished its DUT and wrote its row.
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("signal")), "running");
        EXPECT_EQ(pass_rows(dir.file("log")), 2);
    }
}

TEST(StationSignals, AnApplyUnderWayEndsThenTheStationExits)
{
    zv_test::scratch_dir dir;
    const pid_t child = start_child("AppliesUntilASignal", dir.path());
    ASSERT_GT(child, 0);
    ASSERT_TRUE(child_wrote(dir.path(), "applying"));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    const int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("signal")), "applying");
    // The APPLY ended as it would have: applied, its settings saved.
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("applied")), "1");
}

TEST(StationSignals, WithNothingRunningTheStationExitsAtOnce)
{
    zv_test::scratch_dir dir;
    const pid_t child = start_child("WaitsIdle", dir.path());
    ASSERT_GT(child, 0);
    ASSERT_TRUE(child_wrote(dir.path(), "idle"));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    const int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("signal")), "idle");
}

TEST(StationSignals, ASecondSignalEndsTheStationAtOnce)
{
    zv_test::scratch_dir dir;
    const pid_t child = start_child("RunsASiteThatNeverEnds", dir.path());
    ASSERT_GT(child, 0);
    ASSERT_TRUE(child_wrote(dir.path(), "running"));
    ASSERT_EQ(::kill(child, SIGINT), 0);
    // The first one waits for the site.
    ASSERT_TRUE(child_wrote(dir.path(), "signal"));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    ASSERT_EQ(::kill(child, SIGINT), 0);
    status = wait_child(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A named pipe planted in the handler's exchange folder never holds the
// station: with one at Status.ini while a site tests its DUT, or at
// Barcode.ini as the DUT starts, a SIGTERM still ends it. The result the
// pipe at Status.ini kept from the handler is named on the station's
// terminal as it ends, by site, SN and result; a result that went back is not.
TEST(StationSignals, APipeInTheHandlersFolderDoesNotHoldTheStation)
{
    using namespace std::chrono_literals;
    for (const std::string at : {"Barcode.ini", "Status.ini"}) {
        SCOPED_TRACE(at);
        zv_test::scratch_dir dir;
        const pid_t child = start_child("TestsHandlerDutsUntilASignal", dir.path());
        ASSERT_GT(child, 0);
        const zv_test::child_reaper left_running{child};
        ASSERT_TRUE(child_wrote(dir.path(), "ready"));
        const fs::path ats = zv_test::scratch_dir::read(dir.file("ready"));
        ASSERT_FALSE(ats.empty());
        zvsim::handler::pkx_ats_player player(ats);
        ASSERT_TRUE(zv_test::eventually([&] { return player.ready(1); }, 60000ms))
            << "SITE1 of " << ats << " holds:" << listing(ats / "SITE1");
        const fs::path pipe = player.site_file(1, at.c_str());
        if (at == "Status.ini") {
            ASSERT_TRUE(player.place(1, {"", "OP7", "SN-0001"}, 60000ms));
            ASSERT_TRUE(child_wrote(dir.path(), "testing"));
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        } else {
            // The DUT is placed by hand (place() would write Barcode.ini), and
            // the pipe put there once it was taken, for the read at its start.
            write_file(player.site_file(1, "SOT.ini"), "");
            ASSERT_TRUE(zv_test::eventually([&] { return !fs::exists(player.site_file(1, "EOT.ini")); }, 60000ms));
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            fs::remove(player.site_file(1, "SOT.ini"));
            // The DUT fails without a test, its result naming the pipe.
            const auto result = player.wait_result(1, 60000ms);
            EXPECT_TRUE(result);
            if (result) {
                EXPECT_EQ(result->at("TestResult"), "FAIL");
                EXPECT_EQ(result->at("ErrorMessage"), pipe.string() + ": a named pipe, not a regular file");
            }
        }
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        const int status = wait_child(child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string said = zv_test::scratch_dir::read(dir.file("stderr"));
        const std::size_t named = said.find("benchrun: The handler never got the result of Site1, DUT SN SN-0001: ");
        if (at == "Status.ini") {
            EXPECT_NE(named, std::string::npos) << said;
            EXPECT_NE(said.find(std::string("benchrun: ") + text_undelivered_close_end, named), std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said.find("never got"), std::string::npos) << said;
        }
    }
}

// The close box while the handler keeps site 1 testing: refused, saying
// what happens now; site 2's next DUT is not taken, and the station ends as
// on a close signal once site 1's result went back.
TEST(StationSignals, TheCloseBoxDuringAHandlerTestEndsTheStationWhenTheTestEnds)
{
    using namespace std::chrono_literals;
    zv_test::scratch_dir dir;
    const pid_t child = start_child("TestsAHandlerDutUntilTheCloseBox", dir.path());
    ASSERT_GT(child, 0);
    const zv_test::child_reaper left_running{child};
    ASSERT_TRUE(child_wrote(dir.path(), "ready"));
    zvsim::handler::pkx_ats_player player(fs::path(zv_test::scratch_dir::read(dir.file("ready"))));
    ASSERT_TRUE(zv_test::eventually([&] { return player.ready(1) && player.ready(2); }, 60000ms));
    ASSERT_TRUE(player.place(1, {"", "OP7", "SN-0001"}, 60000ms));
    ASSERT_TRUE(child_wrote(dir.path(), "closing"));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("closing")),
              "Please wait for the end of the test program\n"
              "No next DUT is taken; the station closes when the running test ends (click this view's tab to "
              "take it back)");
    ASSERT_EQ(player.offer(2, {"", "OP7", "SN-0002"}), "");
    write_file(dir.file("go"), "");

    const int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The handler's folder as the station left it: site 1's result back, site 2's DUT not taken.
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("folder")), "site 1 result SN-0001; site 2 ready, offered");
    const std::string said = zv_test::scratch_dir::read(dir.file("stderr"));
    EXPECT_EQ(said.find("never got"), std::string::npos) << said;
}

// Whether the child has ended, without reaping it (its status stays for wait_child).
bool child_ended(pid_t pid)
{
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The time left until deadline (none once it has passed).
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    return now >= deadline ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

// Waits until condition holds, the child ends or deadline passes; whether
// condition held.
template <class Condition>
bool before_child_ends(pid_t child, std::chrono::steady_clock::time_point deadline, Condition condition)
{
    zv_test::eventually([&] { return condition() || child_ended(child); }, left_until(deadline));
    return condition();
}

// The close box, Esc or a SIGTERM while the handler keeps site 1 testing,
// then a click on the view's own tab (one row of the case below). Each wait
// ends by deadline, or as soon as the station ends before what it waits
// for; a failure ends this row only.
void close_then_click_the_views_tab(const std::string& close, bool taken_back,
                                    std::chrono::steady_clock::time_point deadline)
{
    const std::string refused = "Please wait for the end of the test program\n" +
                                to_multibyte(std::wstring(text_close_when_test_ends));
    zv_test::scratch_dir dir;
    write_file(dir.file("close"), close);
    const pid_t child = start_child("TestsHandlerDutsThroughACloseAndTheViewsTab", dir.path());
    ASSERT_GT(child, 0);
    const zv_test::child_reaper left_running{child};
    const auto wrote = [&](const char* name) {
        return before_child_ends(child, deadline, [&] { return fs::exists(dir.file(name)); });
    };
    ASSERT_TRUE(wrote("ready"));
    zvsim::handler::pkx_ats_player player(fs::path(zv_test::scratch_dir::read(dir.file("ready"))));
    ASSERT_TRUE(before_child_ends(child, deadline, [&] { return player.ready(1) && player.ready(2); }))
        << "both sites ready for a DUT";
    ASSERT_TRUE(player.place(1, {"", "OP7", "SN-0001"}, left_until(deadline)));
    ASSERT_TRUE(wrote("testing"));
    if (close == "SIGTERM") {
        ASSERT_EQ(::kill(child, SIGTERM), 0);
    }
    ASSERT_TRUE(wrote("clicked"));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("clicked")), taken_back ? "open" : "closing");
    if (close != "SIGTERM") {
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("closing")), refused);
    }
    ASSERT_EQ(player.offer(2, {"", "OP7", "SN-0002"}), "");
    write_file(dir.file("go"), "");

    if (taken_back) {
        ASSERT_TRUE(before_child_ends(child, deadline, [&] { return !player.ready(2); }))
            << "site 2 took the next DUT before the station ended";
        ASSERT_EQ(player.withdraw(2), "");
        std::optional<zvsim::handler::ats_result> second;
        ASSERT_TRUE(before_child_ends(child, deadline, [&] { return (second = player.result(2)).has_value(); }))
            << "site 2's result went back before the station ended";
        EXPECT_EQ(second->at("SN"), "SN-0002");
        ASSERT_TRUE(player.result(1));
        EXPECT_EQ(player.result(1)->at("SN"), "SN-0001");
        EXPECT_FALSE(child_ended(child)) << "the program goes on";
        ASSERT_EQ(::kill(child, SIGTERM), 0);
    }
    const int status = zv_test::wait_child_case(child, left_until(deadline));
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("folder")),
              taken_back ? "site 1 result SN-0001; site 2 result SN-0002"
                         : "site 1 result SN-0001; site 2 ready, offered");
    EXPECT_EQ(pass_rows(dir.file("log")), taken_back ? 2 : 1);
}

// The close box or Esc while the handler keeps site 1 testing, then a
// click on the view's own tab: the close is taken back. Site 1's test ends,
// the window stays open, the program goes on and site 2 takes the next DUT.
// A SIGTERM in their place is not taken back: the station ends when site 1's
// test ends, and site 2's DUT stays with the handler. The rows share out
// three quarters of the case's time-out, so each fails on its own, named,
// before the case's time-out ends them all.
TEST(StationSignals, TheViewsTabTakesBackTheWindowsCloseButNotASignals)
{
    const struct {
        std::string close;
        bool taken_back;
    } cases[] = {{"Esc", true}, {"the close box", true}, {"SIGTERM", false}};
    const auto case_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ZV_TEST_TIMEOUT_S) * 3 / 4;
    int rows_left = static_cast<int>(std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        const auto row_deadline = std::chrono::steady_clock::now() + left_until(case_deadline) / rows_left--;
        close_then_click_the_views_tab(c.close, c.taken_back, row_deadline);
    }
}

// vstation --handler as a child process, its output going to a file the
// station's child reads its environment from; killed unless it ended.
class handler_rig {
public:
    explicit handler_rig(const fs::path& folder) : output(folder / "vstation.out")
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string path = ZV_VSTATION_PATH;
        const std::string rig_folder = (folder / "rig").string();
        std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("--folder"),
                                   const_cast<char*>(rig_folder.c_str()), const_cast<char*>("--handler"), nullptr};
        if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~handler_rig()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    handler_rig(const handler_rig&) = delete;
    handler_rig& operator=(const handler_rig&) = delete;

    std::string printed() const { return zv_test::scratch_dir::read(output); }
    // SIGTERM: vstation waits for the results of the DUTs on the sites, says
    // which never came back, and ends; its wait status, -1 when it did not end.
    int stop()
    {
        ::kill(pid, SIGTERM);
        const int status = wait_child(pid);
        ended = true;
        return status;
    }

    pid_t pid = -1;
    fs::path output;

private:
    bool ended = false;
};

// The NAME=value words of the command vstation printed (empty until it printed it whole).
std::map<std::string, std::string> printed_variables(const std::string& printed)
{
    std::map<std::string, std::string> variables;
    const std::size_t command = printed.find("scripts/run benchrun\n");
    if (command == std::string::npos)
        return variables;
    const std::size_t start = printed.rfind("XDG_CONFIG_HOME=", command);
    std::istringstream words(printed.substr(start, command - start));
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals != std::string::npos)
            variables[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return variables;
}

// A close signal the moment a site has taken the DUT the handler placed (its
// SOT.ini answered by EOT.ini's removal): the DUT is tested, answered and
// logged, then the station exits; the handler gets every result.
TEST(StationSignals, ADutTheHandlerHandsOverIsTestedAnsweredAndLoggedFirst)
{
    if (std::string(ZV_VSTATION_PATH).empty())
        GTEST_SKIP() << "vstation is not built";
    zv_test::scratch_dir dir;
    handler_rig rig(dir.path());
    ASSERT_GT(rig.pid, 0);
    ASSERT_TRUE(zv_test::eventually([&] { return !printed_variables(rig.printed()).empty(); },
                                    std::chrono::milliseconds(60000)));
    const pid_t child = start_child("RunsTheHandlerRigUntilASignal", dir.path());
    ASSERT_GT(child, 0);
    const fs::path ats = dir.path() / "rig" / "ats";
    bool offered[2] = {false, false};
    const auto handed_over = [&] {
        for (int site = 1; site <= 2; ++site) {
            const fs::path folder = ats / ("SITE" + std::to_string(site));
            if (fs::exists(folder / "SOT.ini"))
                offered[site - 1] = true;
            if (offered[site - 1] && !fs::exists(folder / "EOT.ini"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(zv_test::eventually(handed_over, std::chrono::milliseconds(120000)));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    const int status = wait_child(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The signal came while a site held the DUT: handing over or already running it.
    EXPECT_NE(zv_test::scratch_dir::read(dir.file("signal")), "idle");

    const int rig_status = rig.stop();
    EXPECT_TRUE(WIFEXITED(rig_status) && WEXITSTATUS(rig_status) == 0) << rig_status;
    const std::string printed = rig.printed();
    EXPECT_EQ(printed.find("never came back"), std::string::npos) << printed;
    int placed = -1;
    int answered = -2;
    const std::size_t summary = printed.rfind("vstation: ");
    ASSERT_NE(summary, std::string::npos);
    ASSERT_EQ(std::sscanf(printed.c_str() + summary, "vstation: %d DUTs placed, %d results came back", &placed,
                          &answered),
              2)
        << printed;
    EXPECT_GE(placed, 1);
    EXPECT_EQ(answered, placed) << printed;
    EXPECT_EQ(pass_rows(dir.path() / "rig" / "log"), placed);
}

// ---- the child cases (run only by the tests above) ----

// Set by the child's signal handler: the gated steps go on.
std::atomic<bool> signal_came{false};

// Holds the step of the key until the signal came (or, with endless, until
// the run is stopped), so the signal arrives while the step waits.
registry_hook gate_at(std::uint32_t key, bool endless)
{
    return [key, endless](tester& owner, step_map& registry) {
        const auto found = registry.find(key);
        if (found == registry.end())
            return;
        registry[key] = [step = found->second, &owner, endless](std::uint32_t item, const std::string& params,
                                                                const errline_type& incoming) {
            while ((endless || !signal_came) && !owner.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return step(item, params, incoming);
        };
    };
}

// The station's rig, store and logger path; the window is the program's own
// (run_station, as main() runs it), which the case sets up once it is shown.
// The signal reaches it through the program's hand-over; the hook notes what
// ran when it came and lets the gated steps go on.
class station_child {
public:
    explicit station_child(const fs::path& folder) : folder(folder)
    {
        reset_station_store_for_tests();
        init_datacenter_defaults();
        dc_set_string(STRI_LOGGER_PATH, (folder / "log").string());
        rig.program_parts();
    }
    ~station_child()
    {
        op_.reset();
        release_site_objects();
        reset_station_store_for_tests();
    }

    // Runs the program; setup(window) runs once the window is shown (false
    // ends the program). Once the event loop ends, whether a site still ran
    // is in running_at_the_end.
    int run(const std::string& idle_state, std::function<bool(benchrunDlg&)> setup)
    {
        station_main_hooks hooks;
        hooks.shown = [this, setup](benchrunDlg& shown) {
            window = &shown;
            op_ = std::make_unique<zv_test::station_operator>(shown, prompt);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shown, [this] {
                auto& view = window->two_site_view();
                running_at_the_end = view.running[0] || view.running[1];
            });
            return setup(shown);
        };
        hooks.signalled = [this, idle_state](benchrunDlg&) {
            write_file(folder / "signal", state_now(idle_state));
            signal_came = true;
        };
        const int code = run_station(hooks);
        op_.reset();
        window = nullptr;
        return code;
    }

    // LOAD FILE and the pages, up to the APPLY page.
    bool configure()
    {
        const byte_vector bytes = zv_test::msf_bytes(
            {L"PRODUCTNAME signals", to_wide(format_string("DUT %X", zv_test::whole_dut_key)), L"GU 1",
             L"RFINDEVICE 2003", L"ITEM 10 CODETYPE 0 IOVOLTAGE 1", L"ITEM 580 ALGORITHM 0"});
        const std::string script = rig.store.write("signals.msf", std::string(bytes.begin(), bytes.end())).string();
        zv_test::station_ports ports;
        ports.dut[0] = rig.dut_port(1);
        ports.dut[1] = rig.dut_port(2);
        ports.box[0] = rig.boxes[0]->path();
        ports.box[1] = rig.boxes[1]->path();
        ports.gpib_board = zv_test::station_rig::gpib_board;
        ports.gpib_primary = zv_test::station_rig::gpib_primary;
        const bool configured = op().load_file(picker, script) && op().configure(ports);
        EXPECT_TRUE(configured) << op().last_box();
        return configured;
    }

    // LOAD FILE, the pages and APPLY for a two-site run, both sites' runs gated at the key.
    bool apply_gated(std::uint32_t key, bool endless)
    {
        if (!configure())
            return false;
        const bool applied = op().apply("OP7", test_view::two_site);
        EXPECT_TRUE(applied) << op().last_box();
        if (!applied)
            return false;
        window->two_site_view().seams.runs = zv_test::hooked_runs(gate_at(key, endless));
        return true;
    }

    // RUN on both sites.
    void run_both_sites()
    {
        auto& view = window->two_site_view();
        zv_test::station_operator::control<QPushButton>(&view, 1220)->click();
        zv_test::station_operator::control<QPushButton>(&view, 1179)->click();
    }

    std::string state_now(const std::string& state) const
    {
        if (apply_running())
            return "applying";
        auto& view = window->two_site_view();
        if (view.running[0] && view.running[1])
            return "running";
        return state;
    }

    fs::path folder;
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig{zv_test::whole_dut_key, zv_test::whole_dut_identity().id};
    zv_test::recording_prompt prompt{prompt_answer_yes};
    zv_test::fake_picker picker;
    benchrunDlg* window = nullptr;   // while run() runs
    bool running_at_the_end = true;

    zv_test::station_operator& op() { return *op_; }

private:
    std::unique_ptr<zv_test::station_operator> op_;
};

// RUN on both sites; their rows wait for the signal.
TEST(DISABLED_StationSignalChild, RunsBothSitesUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    station_child station(folder);
    const int code = station.run("idle", [&](benchrunDlg& window) {
        if (!station.apply_gated(save_log_key, false))
            return false;
        station.run_both_sites();
        auto& view = window.two_site_view();
        if (!(view.running[0] && view.running[1])) {
            ADD_FAILURE() << "RUN did not start both sites";
            return false;
        }
        write_file(folder / "running", "");
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(station.running_at_the_end);
    station.scope.show_traces_if(::testing::Test::HasFailure());
}

// APPLY, held at item 10's step until the signal.
TEST(DISABLED_StationSignalChild, AppliesUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    station_child station(folder);
    const int code = station.run("idle", [&](benchrunDlg&) {
        if (!station.configure())
            return false;
        auto* apply_page = static_cast<ApplyPage*>(station.op().page(config_page::apply));
        if (!station.op().sheet().set_active_page(apply_page)) {
            ADD_FAILURE() << "the APPLY page did not open";
            return false;
        }
        apply_page->engine().register_step(item10_step, [folder](apply_engine&, std::uint32_t) {
            write_file(folder / "applying", "");
            while (!signal_came)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::string();
        });
        auto* operator_id = zv_test::station_operator::control<QLineEdit>(apply_page, 1245);
        operator_id->setText(QStringLiteral("OP7"));
        Q_EMIT operator_id->textEdited(operator_id->text());
        apply_page->OnApply();
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(apply_running());
    bool applied = false;
    write_file(folder / "applied", dc_get_bool(APPLIED, applied) && applied ? "1" : "0");
}

// Nothing runs: the first signal ends the program.
TEST(DISABLED_StationSignalChild, WaitsIdle)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    station_child station(folder);
    const int code = station.run("idle", [&](benchrunDlg&) {
        write_file(folder / "idle", "");
        return true;
    });
    EXPECT_EQ(code, 0);
}

// A site whose run never ends: only a second signal ends the process.
TEST(DISABLED_StationSignalChild, RunsASiteThatNeverEnds)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    station_child station(folder);
    station.run("idle", [&](benchrunDlg&) {
        if (!station.apply_gated(save_log_key, true))
            return false;
        station.run_both_sites();
        write_file(folder / "running", "");
        return true;
    });
    ADD_FAILURE() << "the window closed while its sites ran";
}

// Handler mode on the PKX ATS folder of the rig, whose path goes into
// "ready": the pages and APPLY; a DUT's run waits at its log step (having
// written "testing") until go() holds.
bool apply_handler_gated(station_child& station, benchrunDlg& window, const fs::path& folder,
                         std::function<bool()> go)
{
    if (!station.configure())
        return false;
    // A handler station has no shielding box.
    auto* device = station.op().page(config_page::device);
    if (!station.op().sheet().set_active_page(device)) {
        ADD_FAILURE() << "the DEVICE page did not open";
        return false;
    }
    auto* box = zv_test::station_operator::control<QComboBox>(device, dev_box_type);
    box->setCurrentIndex(box->findText(QStringLiteral("NONE_SBOX")));
    auto* page = station.op().page(config_page::handler);
    if (box->currentIndex() < 0 || !station.op().sheet().set_active_page(page)) {
        ADD_FAILURE() << "no NONE_SBOX, or the HANDLER page did not open";
        return false;
    }
    auto* type = zv_test::station_operator::control<QComboBox>(page, hp_type);
    type->setCurrentIndex(type->findText(QStringLiteral("PKX_ATS")));
    station.picker.answers.push_back(station.rig.ats_folder.path().string());
    zv_test::station_operator::control<QPushButton>(page, hp_select)->click();
    const std::vector<std::string> bins{"0000,5", "0010,2", "0580,2", "10000,1"};
    std::string hbin;
    for (const std::string& line : bins)
        hbin += line + "\r";
    hbin += "CHECKSUM " + std::to_string(hbin_checksum(bins)) + "\n";
    station.picker.answers.push_back(station.rig.store.write("rig.hbin", hbin).string());
    zv_test::station_operator::control<QPushButton>(page, hp_load)->click();
    if (station.op().last_box() != "Load File Success") {
        ADD_FAILURE() << station.op().last_box();
        return false;
    }
    window.handler_view().seams.runs = zv_test::hooked_runs([folder, go](tester& owner, step_map& registry) {
        const auto found = registry.find(save_log_key);
        if (found == registry.end())
            return;
        registry[save_log_key] = [step = found->second, &owner, folder, go](
                                     std::uint32_t item, const std::string& params, const errline_type& in) {
            write_file(folder / "testing", "");
            while (!go() && !owner.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return step(item, params, in);
        };
    });
    if (!station.op().apply("OP7", test_view::handler)) {
        ADD_FAILURE() << station.op().last_box();
        return false;
    }
    write_file(folder / "ready", station.rig.ats_folder.path().string());
    return true;
}

// The handler station until a signal. What the station writes on its
// terminal goes into "stderr".
TEST(DISABLED_StationSignalChild, TestsHandlerDutsUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(std::freopen((folder / "stderr").c_str(), "w", stderr), nullptr);
    station_child station(folder);
    const int code = station.run("idle", [&](benchrunDlg& window) {
        return apply_handler_gated(station, window, folder, [] { return signal_came.load(); });
    });
    EXPECT_EQ(code, 0);
    station.scope.show_traces_if(::testing::Test::HasFailure());
}

// The handler's folder as the station left it: each site's result (its SN),
// or whether it is ready and a DUT is offered there.
std::string handler_folder_state(const station_child& station)
{
    const zvsim::handler::pkx_ats_player player(station.rig.ats_folder.path());
    std::string state;
    for (const int site : {1, 2}) {
        state += format_string("%ssite %d ", site == 1 ? "" : "; ", site);
        if (const auto result = player.result(site)) {
            state += "result " + result->at("SN");
            continue;
        }
        state += std::string(player.ready(site) ? "ready" : "not ready") + ", " +
                 (fs::exists(player.site_file(site, zvsim::handler::ats_start_file)) ? "offered" : "no offer");
    }
    return state;
}

// The handler station; once a DUT's run waits at its log step the close box
// is clicked, the box's text goes into "closing", and the run goes on once
// "go" stands.
TEST(DISABLED_StationSignalChild, TestsAHandlerDutUntilTheCloseBox)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(std::freopen((folder / "stderr").c_str(), "w", stderr), nullptr);
    station_child station(folder);
    QTimer look;
    const int code = station.run("idle", [&](benchrunDlg& window) {
        if (!apply_handler_gated(station, window, folder,
                                 [folder] { return signal_came || fs::exists(folder / "go"); }))
            return false;
        QObject::connect(&look, &QTimer::timeout, &window, [&] {
            if (!fs::exists(folder / "testing"))
                return;
            look.stop();
            const bool closed = window.close();
            const std::wstring text = station.prompt.calls.empty() ? L"" : station.prompt.calls.back().text;
            write_file(folder / "closing", closed ? "closed at once" : to_multibyte(text));
        });
        look.start(5);
        return true;
    });
    EXPECT_EQ(code, 0);
    // The rig's folder goes with the child: what stands there is written for the test.
    write_file(folder / "folder", handler_folder_state(station));
    station.scope.show_traces_if(::testing::Test::HasFailure());
}

// The handler station; once a DUT's run waits at its log step the close
// named in "close" comes (the close box or Esc here, the box's text going
// into "closing"; a SIGTERM from the test), then a click on the view's own
// tab, after which "clicked" says whether the station still closes. The run
// goes on once "go" stands; the handler's folder goes into "folder" at the end.
TEST(DISABLED_StationSignalChild, TestsHandlerDutsThroughACloseAndTheViewsTab)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    ASSERT_NE(std::freopen((folder / "stderr").c_str(), "w", stderr), nullptr);
    const std::string close = zv_test::scratch_dir::read(folder / "close");
    station_child station(folder);
    QTimer look;
    const int code = station.run("idle", [&](benchrunDlg& window) {
        if (!apply_handler_gated(station, window, folder, [folder] { return fs::exists(folder / "go"); }))
            return false;
        QObject::connect(&look, &QTimer::timeout, &window, [&] {
            if (!fs::exists(folder / "testing"))
                return;
            if (!window.closing() && close != "SIGTERM") {
                if (close == "Esc") {
                    zv_test::press_key(&window, Qt::Key_Escape);
                } else {
                    EXPECT_FALSE(window.close()) << "refused while site 1 tests";
                }
                EXPECT_TRUE(window.isVisible());
                const std::wstring text = station.prompt.calls.empty() ? L"" : station.prompt.calls.back().text;
                write_file(folder / "closing", to_multibyte(text));
            }
            if (!window.closing())
                return;   // the signal has not come yet
            look.stop();
            QTabWidget* sheet = window.main_sheet();
            Q_EMIT sheet->tabBarClicked(sheet->indexOf(&window.handler_view()));
            write_file(folder / "clicked", window.closing() ? "closing" : "open");
        });
        look.start(5);
        return true;
    });
    EXPECT_EQ(code, 0);
    write_file(folder / "folder", handler_folder_state(station));
    station.scope.show_traces_if(::testing::Test::HasFailure());
}

// The station on the handler rig vstation serves (its environment read from
// what vstation printed), APPLY, the handler view: the handler's DUTs run
// until a signal.
TEST(DISABLED_StationSignalChild, RunsTheHandlerRigUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    const auto variables = printed_variables(zv_test::scratch_dir::read(folder / "vstation.out"));
    ASSERT_EQ(variables.count("XDG_CONFIG_HOME"), 1u);
    platform::set_settings_store_root(variables.at("XDG_CONFIG_HOME"));
    ASSERT_EQ(platform::install_serial_roots_from_environment([&variables](const char* name) -> const char* {
                  const auto found = variables.find(name);
                  return found == variables.end() ? nullptr : found->second.c_str();
              }),
              "");
    reset_station_store_for_tests();
    zv_test::rig_run_scope scope;
    zv_test::recording_prompt prompt{prompt_answer_yes};
    bool busy_at_the_end = true;
    station_main_hooks hooks;
    hooks.shown = [&](benchrunDlg& window) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [&window, &busy_at_the_end] {
            busy_at_the_end = window.handler_view().busy(1) || window.handler_view().busy(2);
        });
        zv_test::station_operator op(window, prompt);
        const bool applied = op.apply("OP7", test_view::handler);
        EXPECT_TRUE(applied) << op.last_box();
        return applied;
    };
    hooks.signalled = [&folder](benchrunDlg& window) {
        auto& view = window.handler_view();
        const bool running = view.running[0] || view.running[1];
        write_file(folder / "signal", running ? "running" : view.busy(1) || view.busy(2) ? "handing over" : "idle");
    };
    EXPECT_EQ(run_station(hooks), 0);
    EXPECT_FALSE(busy_at_the_end);
    scope.show_traces_if(::testing::Test::HasFailure());
    release_site_objects();
    reset_station_store_for_tests();
}

}  // namespace
