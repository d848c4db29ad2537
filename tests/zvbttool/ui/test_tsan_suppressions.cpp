// The thread sanitizer's suppressions for the window tests (tsan_qt.supp)
// hide only what the Qt libraries do: a race of the project's own code on
// either side of a call through Qt is still reported with them. A child run
// of this program, under the sanitizer with the file, plays each way the
// project's code reaches a function through Qt and races on what the
// function reads; the control orders the same accesses by a lock. Only a
// build with the thread sanitizer runs it.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "support/child_case.h"
#include "support/events_until.h"
#include "support/qt_application.h"
#include "support/sanitizer_build.h"
#include "support/scratch_dir.h"
#include "zvbttool/ui/post_call.h"

// What a worker writes and the function run through Qt reads: a global, so
// the sanitizer's report names it.
int zv_tsan_posted_value = 0;

namespace test_tsan_suppressions {

constexpr const char* child_variable = "ZV_TSAN_SUPPRESSIONS_CHILD";
std::mutex posted_value_lock;

// The ways a function reaches the window thread, each a child run.
enum class shape {
    posted,               // a worker posts a function (post_call), then writes what it reads
    posted_ordered,       // the same, both accesses under a lock: no report
    posted_destroyed,     // a worker posts a call whose capture reads as Qt destroys it
    run_on_caller,        // invokeMethod runs the function at once on the calling thread
                          // while a worker writes what it reads
    posted_std_function,  // a worker posts a std::function<void()> through invokeMethod
                          // itself, then writes what it reads
};

struct shape_row {
    shape which;
    const char* name;
    bool reported;
};

constexpr shape_row shapes[] = {
    {shape::posted, "posted", true},
    {shape::posted_ordered, "posted_ordered", false},
    {shape::posted_destroyed, "posted_destroyed", true},
    {shape::run_on_caller, "run_on_caller", true},
    {shape::posted_std_function, "posted_std_function", true},
};

void read_value(bool ordered)
{
    if (ordered) {
        const std::lock_guard<std::mutex> guard(posted_value_lock);
        EXPECT_GE(zv_tsan_posted_value, 0);
        return;
    }
    EXPECT_GE(zv_tsan_posted_value, 0);
}

void write_value(bool ordered)
{
    if (ordered) {
        const std::lock_guard<std::mutex> guard(posted_value_lock);
        zv_tsan_posted_value = 1;
        return;
    }
    zv_tsan_posted_value = 1;
}

// A worker posts a read to target's thread and then writes. The window
// thread runs its events only once the post has returned, so the call ends
// there and never in Qt's hold on it as it posts, where Qt's own order
// (seen through post_call) would put the read before the write.
template <typename Post>
void post_then_write(QObject& target, bool ordered, Post post)
{
    std::atomic<bool> read{false};
    std::promise<void> posted;
    std::thread worker([&] {
        post(target, [&read, ordered] {
            read_value(ordered);
            read = true;
        });
        posted.set_value();
        write_value(ordered);
    });
    posted.get_future().wait();
    // The bound only ends a hang.
    EXPECT_TRUE(zv_test::process_events_until([&] { return read.load(); }, 60000));
    worker.join();
}

// The child: the folder holds a file named after its shape.
TEST(DISABLED_tsan_call_through_qt, a_worker_writes_what_the_function_reads)
{
    const std::filesystem::path folder = zv_test::child_case_folder(child_variable);
    if (folder.empty())
        GTEST_SKIP() << "started by tsan_suppressions only";
    const shape_row* row = nullptr;
    for (const shape_row& r : shapes) {
        if (std::filesystem::exists(folder / r.name))
            row = &r;
    }
    ASSERT_NE(row, nullptr);
    QObject target;
    switch (row->which) {
    case shape::posted:
    case shape::posted_ordered:
        post_then_write(target, row->which == shape::posted_ordered,
                        [](QObject& context, auto read) { zvbttool::ui::post_call(&context, std::move(read)); });
        return;
    case shape::posted_destroyed:
        post_then_write(target, false, [](QObject& context, auto read) {
            // The capture's only owner is the posted call; its end reads.
            std::shared_ptr<void> reads_at_end(nullptr, [read](void*) mutable { read(); });
            zvbttool::ui::post_call(&context, [reads_at_end = std::move(reads_at_end)] {});
        });
        return;
    case shape::posted_std_function:
        post_then_write(target, false, [](QObject& context, auto read) {
            const std::function<void()> call = std::move(read);
            QMetaObject::invokeMethod(&context, call, Qt::QueuedConnection);
        });
        return;
    case shape::run_on_caller: {
        std::thread worker([] { write_value(false); });
        QMetaObject::invokeMethod(&target, [] { read_value(false); }, Qt::DirectConnection);
        worker.join();
        return;
    }
    }
}

struct child_run {
    int status = -1;
    std::string report;  // what the sanitizer wrote, empty when nothing
};

child_run run_child(const char* shape_name)
{
    zv_test::scratch_dir dir;
    dir.write(shape_name, "");
    const std::string options = std::string("TSAN_OPTIONS=suppressions=") + ZV_TSAN_SUPPRESSIONS +
                                " history_size=7 log_path=" + (dir.path() / "tsan").string();
    const pid_t pid = zv_test::start_child_case("DISABLED_tsan_call_through_qt.a_worker_writes_what_the_function_reads",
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

TEST(tsan_suppressions, hide_no_race_of_the_projects_code_in_a_function_run_through_qt)
{
#ifndef ZV_TEST_UNDER_TSAN
    GTEST_SKIP() << "the thread sanitizer's build only";
#else
    for (const shape_row& row : shapes) {
        SCOPED_TRACE(row.name);
        const child_run run = run_child(row.name);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        if (!row.reported) {
            // The hand-over ordered by a lock: the file leaves nothing of Qt's to report.
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.report;
            EXPECT_EQ(run.report, "");
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(run.status), 66) << run.report;
        EXPECT_NE(run.report.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.report;
        EXPECT_NE(run.report.find("zv_tsan_posted_value"), std::string::npos) << run.report;
    }
#endif
}

}  // namespace test_tsan_suppressions
