// Ctrl-C, SIGTERM and SIGHUP end the flash programmer as its close box does:
// running jobs finish and write their log rows, then the process exits; a
// second signal ends it at once. Each case runs the programmer in a child
// process (this test program again, running one of the child cases below,
// which a normal run leaves out) and signals it from here.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "burnix/settings_file.h"
#include "burnix/ui/burnix_dlg.h"
#include "burnix/ui/configure_dlg.h"
#include "burnix/ui/programmer_main.h"
#include "fake_jobs.h"
#include "line_files.h"
#include "sim/line/sim_line.h"
#include "support/child_case.h"
#include "support/eventually.h"
#include "support/fake_picker.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"

namespace test_close_signals {

namespace fs = std::filesystem;

constexpr const char* child_folder_variable = "ZV_CLOSE_SIGNAL_FOLDER";

fs::path child_folder() { return zv_test::child_case_folder(child_folder_variable); }

void write_file(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// Starts this program on one child case with the folder; the child's pid.
pid_t start_child(const std::string& child_case, const fs::path& folder)
{
    return zv_test::start_child_case("DISABLED_BurnixSignalChild." + child_case, child_folder_variable, folder);
}

// Waits for the child's end (bounded); its wait status, or -1 when it is still running.
int wait_child(pid_t pid) { return zv_test::wait_child_case(pid, std::chrono::milliseconds(60000)); }

std::vector<std::string> log_rows(const fs::path& folder)
{
    std::vector<std::string> rows;
    if (!fs::is_directory(folder))
        return rows;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
    }
    return rows;
}

TEST(BurnixSignals, TheFirstSignalLetsRunningDevicesFinishAndLogThenTheProgramExits)
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        zv_test::scratch_dir dir;
        const pid_t child = start_child("RunsTheLineUntilASignal", dir.path());
        ASSERT_GT(child, 0);
        ASSERT_TRUE(zv_test::eventually([&] { return fs::exists(dir.file("running")); }, std::chrono::milliseconds(60000)))
            << number;
        ASSERT_EQ(::kill(child, number), 0);
        const int status = wait_child(child);
        ASSERT_TRUE(WIFEXITED(status)) << number << ": status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << number;
        // The signal came while the devices ran; both ended and logged their row.
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("signal")), "running") << number;
        const auto rows = log_rows(dir.file("log"));
        ASSERT_EQ(rows.size(), 3u) << number;
        EXPECT_NE(rows[1].find(",PASS,"), std::string::npos) << rows[1];
        EXPECT_NE(rows[2].find(",PASS,"), std::string::npos) << rows[2];
    }
}

TEST(BurnixSignals, ASecondSignalEndsTheProgramAtOnce)
{
    zv_test::scratch_dir dir;
    const pid_t child = start_child("WaitsForAJobThatNeverEnds", dir.path());
    ASSERT_GT(child, 0);
    ASSERT_TRUE(zv_test::eventually([&] { return fs::exists(dir.file("running")); }, std::chrono::milliseconds(60000)));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    // The first one closes as the close box does: the window waits for its job.
    ASSERT_TRUE(zv_test::eventually([&] { return fs::exists(dir.file("signal")); }));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    status = wait_child(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// ---- the child cases (run only by the tests above) ----
// Each runs the program as main() does (run_programmer): the signal reaches
// the window through the program's own hand-over.

// The programmer with the real engine on two paced simulated devices: RUN,
// then the window waits for a signal.
TEST(DISABLED_BurnixSignalChild, RunsTheLineUntilASignal)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    zvsim::sim_line line(2, 921600);  // paced, so the devices still run when the signal comes
    const auto files = burnix_test::write_line_files(folder, line, 1024);

    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
    bool running_at_the_end = true;
    burnix::programmer_main_hooks hooks;
    hooks.shown = [&](burnix::CBurnixDlg& dialog) {
        burnix_test::configure_by_loading(dialog, picker, files.settings);
        dialog.configure_button()->click();
        if (!dialog.run_button()->isEnabled()) {
            ADD_FAILURE() << "RUN is disabled after configuring";
            return false;
        }
        dialog.run_button()->click();
        if (!dialog.model().AnyJobRunning()) {
            ADD_FAILURE() << "RUN started no job";
            return false;
        }
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &dialog,
                         [&] { running_at_the_end = dialog.model().AnyJobRunning(); });
        write_file(folder / "running", "");
        return true;
    };
    hooks.signalled = [&](burnix::CBurnixDlg& dialog) {
        write_file(folder / "signal", dialog.model().AnyJobRunning() ? "running" : "idle");
    };
    EXPECT_EQ(burnix::run_programmer(hooks), 0);
    EXPECT_FALSE(running_at_the_end);
}

// A job that never ends: only a second signal ends the process.
TEST(DISABLED_BurnixSignalChild, WaitsForAJobThatNeverEnds)
{
    const fs::path folder = child_folder();
    ASSERT_FALSE(folder.empty());
    burnix_test::fake_jobs jobs;
    zv_test::recording_prompt prompt;
    burnix::programmer_main_hooks hooks;
    hooks.jobs = jobs.factory();
    hooks.shown = [&](burnix::CBurnixDlg& dialog) {
        dialog.model().SetConfig(burnix_test::config_with_slots({0}));
        dialog.model().UpdateCounters();
        dialog.render();
        dialog.run_button()->click();
        write_file(folder / "running", "");
        return true;
    };
    // Noted once the window has begun to close.
    hooks.signalled = [&](burnix::CBurnixDlg&) { QTimer::singleShot(0, [&] { write_file(folder / "signal", ""); }); };
    burnix::run_programmer(hooks);
    ADD_FAILURE() << "the window closed while its job ran";
}

}  // namespace
