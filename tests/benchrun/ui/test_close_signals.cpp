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

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/tester.h"
#include "benchrun/ui/station_main.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/file_fixtures.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"

namespace test_close_signals {

namespace fs = std::filesystem;
using namespace zvbttool;
using namespace zvbttool::benchrun;

constexpr const char* child_folder_variable = "ZV_STATION_SIGNAL_FOLDER";
constexpr std::uint32_t save_log_key = 9999300;
constexpr std::uint32_t item10_step = 10000;

fs::path child_folder() { return zv_test::child_case_folder(child_folder_variable); }

void write_file(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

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

// ---- the child cases (run only by the tests above) ----

// Set by the child's signal handler: the gated steps go on.
std::atomic<bool> signal_came{false};

// Holds the step of the key until the signal came (or, with endless, until
// the run is stopped), so the signal arrives while the step waits.
tester::registry_hook gate_at(std::uint32_t key, bool endless)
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

// A tester behind the view's run face.
class gated_run final : public site_run {
public:
    explicit gated_run(handle<tester> run) : held(std::move(run)) {}
    void on_ui_reply(const ui_info& reply) override { held->on_ui_reply(reply); }

private:
    handle<tester> held;
};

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
        rig.usb_board->board().program_sar({{640}});
        rig.com_board->board().program_supply_sar({950});
        zvbtdev::dutbase_type model(L"USB", zv_test::whole_dut_key, 115200);
        const std::vector<std::uint8_t> image = zv_test::preload_image(model, {.size = 1024, .region_set = 1});
        for (auto& dut : rig.duts)
            zv_test::preload_eeprom(dut->hci(), image);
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
        window->two_site_view().seams.runs = [key, endless](int site, const site_run_config& config,
                                                            site_instruments instruments) {
            return std::make_unique<gated_run>(
                tester::create_for_tests(site, config, std::move(instruments), gate_at(key, endless)));
        };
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

}  // namespace
