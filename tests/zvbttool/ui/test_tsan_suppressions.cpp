// The thread sanitizer's suppressions for the window tests (tsan_qt.supp)
// hide only what the Qt libraries do: a race of the project's own code
// across a call posted to the window thread is still reported with them. A
// child run of this program, under the sanitizer with the file, plays a
// worker that posts a function and then writes what the function reads,
// unordered and, as the control, ordered by a lock. Only a build with the
// thread sanitizer runs it.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "support/child_case.h"
#include "support/events_until.h"
#include "support/qt_application.h"
#include "support/scratch_dir.h"

#if defined(__SANITIZE_THREAD__)
#define ZV_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_TEST_UNDER_TSAN 1
#endif
#endif

// What the worker writes and the posted function reads: a global, so the
// sanitizer's report names it.
int zv_tsan_posted_value = 0;

namespace test_tsan_suppressions {

constexpr const char* child_variable = "ZV_TSAN_SUPPRESSIONS_CHILD";
std::mutex posted_value_lock;

// The child: "ordered" in its folder takes the lock around both accesses.
TEST(DISABLED_tsan_posted_call, worker_writes_what_a_posted_function_reads)
{
    const std::filesystem::path folder = zv_test::child_case_folder(child_variable);
    if (folder.empty())
        GTEST_SKIP() << "started by tsan_suppressions only";
    const bool ordered = std::filesystem::exists(folder / "ordered");
    QObject target;
    std::atomic<bool> read{false};
    std::thread worker([&] {
        QMetaObject::invokeMethod(
            &target,
            [&] {
                if (ordered) {
                    const std::lock_guard<std::mutex> guard(posted_value_lock);
                    EXPECT_GE(zv_tsan_posted_value, 0);
                } else {
                    EXPECT_GE(zv_tsan_posted_value, 0);
                }
                read = true;
            },
            Qt::QueuedConnection);
        if (ordered) {
            const std::lock_guard<std::mutex> guard(posted_value_lock);
            zv_tsan_posted_value = 1;
        } else {
            zv_tsan_posted_value = 1;
        }
    });
    // The bound only ends a hang.
    EXPECT_TRUE(zv_test::process_events_until([&] { return read.load(); }, 60000));
    worker.join();
}

struct child_run {
    int status = -1;
    std::string report;   // what the sanitizer wrote, empty when nothing
};

child_run run_child(bool ordered)
{
    zv_test::scratch_dir dir;
    if (ordered)
        dir.write("ordered", "");
    const std::string options = std::string("TSAN_OPTIONS=suppressions=") + ZV_TSAN_SUPPRESSIONS +
                                " history_size=7 log_path=" + (dir.path() / "tsan").string();
    const pid_t pid = zv_test::start_child_case("DISABLED_tsan_posted_call.worker_writes_what_a_posted_function_reads",
                                                child_variable, dir.path(), {options});
    child_run run;
    if (pid < 0)
        return run;
    run.status = zv_test::wait_child_case(pid, std::chrono::minutes(2));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("tsan.", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        run.report += text.str();
    }
    return run;
}

TEST(tsan_suppressions, hide_no_race_of_the_projects_code_across_a_posted_call)
{
#ifndef ZV_TEST_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer's build only";
#else
    const child_run unordered = run_child(false);
    ASSERT_TRUE(WIFEXITED(unordered.status)) << unordered.status;
    EXPECT_EQ(WEXITSTATUS(unordered.status), 66) << unordered.report;
    EXPECT_NE(unordered.report.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << unordered.report;
    EXPECT_NE(unordered.report.find("zv_tsan_posted_value"), std::string::npos) << unordered.report;

    // The same hand-over ordered by a lock: the file leaves nothing of Qt's to report.
    const child_run ordered = run_child(true);
    ASSERT_TRUE(WIFEXITED(ordered.status)) << ordered.status;
    EXPECT_EQ(WEXITSTATUS(ordered.status), 0) << ordered.report;
    EXPECT_EQ(ordered.report, "");
#endif
}

}  // namespace test_tsan_suppressions
