#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchrun/core/result_log.h"
#include "support/crlf_lines.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"

namespace test_result_log {

using namespace zvbttool::benchrun;

const std::string header = "BTADDRESS,SN,TESTRESULT,ERRORCODE,Version:1.0.0.0,DUT:kw6301,WriteAddr:range,";
const std::string row1 = "00:11:22:33:44:55,1,PASS,'";
const std::string row2 = "00:11:22:33:44:56,2,PASS,',1.2500";

using zv_test::crlf_lines;

// Forks a child that runs step over and over and writes a byte to the parent
// after each one that succeeded (it exits 1 on one that failed), lets
// `reports` of them through and kills the child with SIGKILL right after the
// last, in the midst of the next step. Returns the reports read in all, those
// written before the kill landed included; 0 when the child was not killed
// as meant.
template <class Step>
int kill_after_reports(int reports, Step step)
{
    int report[2];
    if (::pipe(report) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        ::close(report[0]);
        for (;;) {
            if (!step())
                ::_exit(1);
            const char done = 'r';
            if (::write(report[1], &done, 1) != 1)
                ::_exit(1);
        }
    }
    ::close(report[1]);
    char done = 0;
    int read = 0;
    while (read < reports && ::read(report[0], &done, 1) == 1)
        ++read;
    ::kill(child, SIGKILL);
    int status = 0;
    const bool killed = ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && read == reports;
    while (::read(report[0], &done, 1) == 1)
        ++read;
    ::close(report[0]);
    return killed ? read : 0;
}

TEST(result_log_titles, column_and_file_titles)
{
    EXPECT_EQ(column_title("000032:BIN"), "BIN");
    EXPECT_EQ(column_title("000035:TOTALTIME(sec)"), "TOTALTIME(sec)");
    EXPECT_EQ(column_title("890570:STEST:SS_00"), "STEST:SS_00");
    EXPECT_EQ(column_title("XXXXXX_CTRL_BTADDR"), "XXXXXX_CTRL_BTADDR");
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"C:\\run\\run1.csv", "run1"}, {"logs/run1.csv", "run1"}, {"run1", "run1"},
        {"PKX-261214103000__7.csv", "PKX-261214103000__7"}, {"a.b.csv", "a.b"}, {"dir.d/name", "name"},
        {"C:\\run\\", ""}, {".csv", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_title(c.path), c.title) << c.path;
}

TEST(write_result_row, header_only_in_a_new_file)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    ASSERT_EQ(write_result_row(folder, "run1.csv", header, row1).code, 0);
    // A later DUT with more columns keeps the first DUT's header.
    ASSERT_EQ(write_result_row(folder, "run1.csv", header + "ITEM NO,", row2).code, 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1.csv")), header + "\r\n" + row1 + "\r\n" + row2 + "\r\n");
    // An empty file has no header yet: it gets one. A leading separator stays inside the folder.
    dir.write("empty.csv", "");
    ASSERT_EQ(write_result_row(folder, "\\empty.csv", header, row1).code, 0);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("empty.csv")), header + "\r\n" + row1 + "\r\n");
}

// A row cut by a kill or a power loss (or a CR left alone) was never
// acknowledged: in a file that begins with the station's header it goes,
// with a trace, before the next row, however long it is (an earlier DUT's
// row may be longer than this one's) and when it is the NUL bytes a power
// loss leaves; a file holding only a header cut short goes whole. In a file
// with another first line (or CR line ends, so no first line of the
// station's) the unended last line is another program's text: it stays,
// ended with CR LF, and the row follows without a trace.
TEST(write_result_row, a_cut_row_in_the_stations_file_is_dropped_and_another_files_tail_kept)
{
    zv_test::scratch_dir dir;
    const std::string file = dir.file("run1.csv").string();
    const std::string dropped = "[WARN] " + file + " ended in an unfinished row: ";
    const std::string longer_row = "00:11:22:33:44:57,3,FAIL,'," + std::string(header.size(), '7');
    const std::string long_line(1 << 20, 'z');
    const std::string nuls(4096, '\0');
    const std::string foreign = "Date,Station,Result\r\n2026-12-15,3,PASS\r\n";
    const struct {
        const char* name;
        std::string before;
        std::string after;
        std::string trace;
    } cases[] = {
        {"cut mid-row", header + "\r\n00:11:22", header + "\r\n" + row2 + "\r\n",
         dropped + "8 bytes dropped: 00:11:22"},
        {"cut between CR and LF", header + "\r\n" + row1 + "\r", header + "\r\n" + row2 + "\r\n",
         dropped + "27 bytes dropped: " + row1 + "\r"},
        {"cut in the header", "BTADDR", header + "\r\n" + row2 + "\r\n", dropped + "6 bytes dropped: BTADDR"},
        {"cut after a long row", header + "\r\n" + std::string(9000, 'x') + "\r\n" + row1.substr(0, 20),
         header + "\r\n" + std::string(9000, 'x') + "\r\n" + row2 + "\r\n",
         dropped + "20 bytes dropped: " + row1.substr(0, 20)},
        {"a longer earlier row cut", header + "\r\n" + row1 + "\r\n" + longer_row,
         header + "\r\n" + row1 + "\r\n" + row2 + "\r\n",
         dropped + std::to_string(longer_row.size()) + " bytes dropped: " + longer_row},
        {"a 1 MB row cut", header + "\r\n" + long_line, header + "\r\n" + row2 + "\r\n",
         dropped + "1048576 bytes dropped: " + long_line.substr(0, 256)},
        {"a NUL tail", header + "\r\n" + row1 + "\r\n" + nuls, header + "\r\n" + row1 + "\r\n" + row2 + "\r\n",
         dropped + "4096 bytes dropped: 4096 NUL bytes"},
        {"a row cut into NUL bytes", header + "\r\n00:11:22" + nuls, header + "\r\n" + row2 + "\r\n",
         dropped + "4104 bytes dropped: 00:11:22 and 4096 NUL bytes"},
        {"NUL bytes only", nuls, header + "\r\n" + row2 + "\r\n", dropped + "4096 bytes dropped: 4096 NUL bytes"},
        {"a header cut into NUL bytes", header.substr(0, 40) + nuls, header + "\r\n" + row2 + "\r\n",
         dropped + "4136 bytes dropped: " + header.substr(0, 40) + " and 4096 NUL bytes"},
        {"whole rows", header + "\r\n" + row1 + "\r\n", header + "\r\n" + row1 + "\r\n" + row2 + "\r\n", ""},
        {"another first line, a short tail", foreign + "2026-12-16,4,PA", foreign + "2026-12-16,4,PA\r\n" + row2 + "\r\n",
         ""},
        {"another first line, a NUL tail", foreign + nuls.substr(0, 16),
         foreign + nuls.substr(0, 16) + "\r\n" + row2 + "\r\n", ""},
        {"another first line, a CR left alone", foreign + "x\r", foreign + "x\r\n" + row2 + "\r\n", ""},
        {"CR line ends", header + "\r" + row1 + "\r" + row1,
         header + "\r" + row1 + "\r" + row1 + "\r\n" + row2 + "\r\n", ""},
        {"CR line ends, the last ended", header + "\r" + row1 + "\r", header + "\r" + row1 + "\r\n" + row2 + "\r\n", ""},
        {"a file of one 1 MB line", long_line, long_line + "\r\n" + row2 + "\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("run1.csv", c.before);
        zv_test::trace_capture trace;
        ASSERT_EQ(write_result_row(dir.path().string(), "run1.csv", header, row2).code, 0);
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1.csv")), c.after);
        EXPECT_EQ(trace.lines(), c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
    }
}

// A log another process holds (a stopped or hung station) is waited for in
// slices, up to the bound or until the run is stopped: code 70.
TEST(write_result_row, a_log_held_elsewhere_gives_up_at_the_bound_or_the_stop)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    const auto file = dir.write("run1.csv", header + "\r\n");
    const int holder = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string held = "The log " + file.string() + " is held by another process";

    zvbttool::platform::log_lock_wait bounded;
    bounded.limit_ms = 60;
    log_row_status status = write_result_row(folder, "run1.csv", header, row1, bounded);
    EXPECT_EQ(status.code, 70);
    EXPECT_EQ(status.text, held);

    int asked = 0;
    zvbttool::platform::log_lock_wait stopped;
    stopped.keep_waiting = [&] { return ++asked < 3; };
    status = write_result_row(folder, "run1.csv", header, row1, stopped);
    EXPECT_EQ(status.code, 70);
    EXPECT_EQ(status.text, held);
    EXPECT_EQ(asked, 3);

    ::close(holder);
    EXPECT_EQ(write_result_row(folder, "run1.csv", header, row1, bounded).code, 0);
    EXPECT_EQ(zv_test::scratch_dir::read(file), header + "\r\n" + row1 + "\r\n");
}

TEST(write_result_row, a_log_name_that_leaves_the_folder_is_refused)
{
    zv_test::scratch_dir dir;
    const auto folder = dir.path() / "logs";
    std::filesystem::create_directories(folder);
    for (const std::string name : {"../../../../tmp/escape", "sub/run1.csv", "..\\run1.csv", "..", "\\.."}) {
        SCOPED_TRACE(name);
        const std::string refusal = "The log name " + name + " leaves the log folder";
        EXPECT_EQ(log_name_refusal(name), refusal);
        const log_row_status status = write_result_row(folder.string(), name, header, row1);
        EXPECT_EQ(status.code, 71);
        EXPECT_EQ(status.text, refusal);
    }
    EXPECT_TRUE(dir.names(dir.path()).size() == 1 && dir.names(folder).empty());
    for (const std::string name : {"run1.csv", "\\run1.csv", "/run..1.csv", "...csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(log_name_refusal(name), "");
        EXPECT_EQ(write_result_row(folder.string(), name, header, row1).code, 0);
    }
}

TEST(write_result_row, failures_and_their_codes)
{
    zv_test::scratch_dir dir;
    zv_test::trace_capture trace;
    const std::string folder = dir.path().string();

    auto status = write_result_row("", "run1.csv", header, row1);
    EXPECT_EQ(status.code, 97);
    EXPECT_EQ(status.text, "get log path from DCenter");
    status = write_result_row(folder, "", header, row1);
    EXPECT_EQ(status.code, 97);
    EXPECT_EQ(status.text, "get log name from DCenter");
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"[ERROR] can't get log path", "[ERROR] can't get log file name"}));

    trace.clear();
    dir.write("plain_file", "x");
    for (const auto& missing : {dir.file("missing").string(), dir.file("plain_file").string()}) {
        status = write_result_row(missing, "run1.csv", header, row1);
        EXPECT_EQ(status.code, 70);
        EXPECT_EQ(status.text, "open logger file handle");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));   // the result log's folder is not made
    EXPECT_TRUE(trace.contains("[ERROR] open file error"));

    // A write that does not fit: nothing of it stays, and a new file goes
    // with it, so the next row starts the file with its header.
    {
        zv_test::file_size_limit limit(10);
        status = write_result_row(folder, "run1.csv", header, row1);
    }
    EXPECT_EQ(status.code, 71);
    EXPECT_EQ(status.text, "[ERROR] write file err:27");
    EXPECT_FALSE(std::filesystem::exists(dir.file("run1.csv")));
    ASSERT_EQ(write_result_row(folder, "run1.csv", header, row1).code, 0);
    const std::string first = header + "\r\n" + row1 + "\r\n";
    for (const std::size_t room : {0u, 5u}) {
        {
            zv_test::file_size_limit limit(first.size() + room);
            status = write_result_row(folder, "run1.csv", header, row2);
        }
        EXPECT_EQ(status.code, 71);
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1.csv")), first);
    }
}

// Sites and testers logging at once into one file: the header once and every row whole.
TEST(write_result_row, writers_at_once_leave_whole_rows)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
            for (int n = 0; n < 20; ++n)
                EXPECT_EQ(write_result_row(folder, "run1.csv", header, row1 + std::to_string(w * 100 + n)).code, 0);
        });
    }
    for (auto& t : writers)
        t.join();
    const auto lines = crlf_lines(zv_test::scratch_dir::read(dir.file("run1.csv")));
    ASSERT_EQ(lines.size(), 161u);
    EXPECT_EQ(lines[0], header);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(row1, 0), 0u) << lines[i];
}

// A station killed right after a row was written keeps that row whole: a
// child writes rows and says so after each; it is killed at once.
TEST(write_result_row, a_killed_writer_leaves_its_rows_whole)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    std::size_t rows_before = 0;
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE(kill);
        // Let it write a few rows (more on each round), then kill it right after a report.
        int n = 0;
        const int reported = kill_after_reports(kill + 1, [&] {
            return write_result_row(folder, "run1.csv", header, row1 + std::to_string(n++) + ",end").code == 0;
        });
        ASSERT_GT(reported, 0);

        const std::string text = zv_test::scratch_dir::read(dir.file("run1.csv"));
        const auto lines = crlf_lines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], header);
        // Every row of this and the earlier rounds is whole; every reported
        // row is there, the one being written at the kill whole or absent.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(row1, 0), 0u) << lines[i];
            EXPECT_EQ(lines[i].substr(lines[i].size() - 4), ",end") << lines[i];
        }
        EXPECT_GE(lines.size() - 1, static_cast<std::size_t>(reported + rows_before));
        rows_before = lines.size() - 1;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines.size()));
    }
}


// ---- the log folder's check and the logs an APPLY finds ----

// A check killed at any moment leaves no probe in the folder: the probe has
// no name while it is written. A child checks the folder over and over and
// says so after each check; it is killed right after a report, in the midst
// of the next check.
TEST(log_folder_reason, a_check_killed_at_any_moment_leaves_no_probe)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed < 0)
        GTEST_SKIP() << "the scratch folder's file system makes no file without a name";
    ::close(unnamed);
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        ASSERT_GT(kill_after_reports(1 + kill % 3, [&] { return log_folder_reason(folder).empty(); }), 0);
    }
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{});
}

// Probes that checks killed halfway left under a name (a file system that
// makes no file without a name, or an earlier release) go at the next check
// once they are old; a younger one may be another station's check under way
// and stays, as does every other name: a name of another length or with
// other characters, another file, a folder or a link of a probe's name.
TEST(log_folder_reason, named_probes_go_once_they_are_old_and_nothing_else)
{
    namespace fs = std::filesystem;
    zv_test::scratch_dir dir;
    zv_test::scratch_dir outside;
    const fs::path folder = dir.path() / "log";
    fs::create_directory(folder);
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const fs::file_time_type old = now - log_probe_stale_after - std::chrono::minutes(1);
    const fs::file_time_type young = now - log_probe_stale_after + std::chrono::minutes(1);
    const fs::path target = outside.write("target", "x");
    fs::last_write_time(target, old);
    const struct {
        const char* name;
        char kind;   // 'f' a file, 'd' a folder, 'l' a link to an old file outside
        fs::file_time_type written;
        bool stays;
    } cases[] = {
        {".benchrun-log-check-a1B2c3", 'f', old, false},
        {".benchrun-log-check-ZZZZZZ", 'f', old, false},
        {".benchrun-log-check-Zz9yX8", 'f', young, true},
        {".benchrun-log-check-q7R2s1", 'f', now, true},
        {".benchrun-log-check-a1B2c", 'f', old, true},
        {".benchrun-log-check-a1B2c3d", 'f', old, true},
        {".benchrun-log-check-a1B-c3", 'f', old, true},
        {".benchrun-log-check-XXXXXX.csv", 'f', old, true},
        {"benchrun-log-check-a1B2c3", 'f', old, true},
        {"Speaker-260304050607.csv", 'f', old, true},
        {".benchrun-log-check-d1r3ct", 'd', old, true},
        {".benchrun-log-check-L1nk00", 'l', old, true},
    };
    std::set<std::string> staying;
    for (const auto& c : cases) {
        const fs::path path = folder / c.name;
        if (c.kind == 'l') {
            fs::create_symlink(target, path);
        } else {
            if (c.kind == 'd')
                fs::create_directory(path);
            else
                std::ofstream(path) << std::string(log_probe_bytes, ',');
            fs::last_write_time(path, c.written);
        }
        if (c.stays)
            staying.insert(c.name);
    }
    EXPECT_EQ(log_folder_reason(folder.string()), "");
    EXPECT_EQ(zv_test::scratch_dir::names(folder), staying);
    EXPECT_EQ(zv_test::scratch_dir::names(outside.path()), std::set<std::string>{"target"});
}

// Each APPLY starts a new log, so a row a power loss cut in an earlier one
// would never be cut by the next row's write: the APPLY cuts it, by the
// rule the row's write cuts with, in each log of the station's in the
// folder. A log another station holds (writing its row) is left to it;
// files of other programs, files that begin with only a part of the
// header, sub-folders and what a link leads to are not touched.
TEST(drop_cut_log_rows, a_cut_row_goes_from_each_log_of_the_stations_and_nothing_else_changes)
{
    namespace fs = std::filesystem;
    zv_test::scratch_dir dir;
    zv_test::scratch_dir outside;
    const std::string nuls(4096, '\0');
    const std::string foreign = "Date,Station,Result\r\n2026-12-15,3,PASS\r\n";
    const std::string cut = header + "\r\n" + row1 + "\r\n" + row2.substr(0, 20);
    const struct {
        const char* name;
        std::string before;
        std::string after;   // the same as before when it stays
        std::string trace;
    } cases[] = {
        {"cut.csv", cut, header + "\r\n" + row1 + "\r\n", "20 bytes dropped: " + row2.substr(0, 20)},
        {"nul.csv", header + "\r\n" + row1 + "\r\n" + nuls, header + "\r\n" + row1 + "\r\n",
         "4096 bytes dropped: 4096 NUL bytes"},
        {"cr.csv", header + "\r\n" + row1 + "\r", header + "\r\n", "27 bytes dropped: " + row1 + "\r"},
        {"header_cut.csv", header.substr(0, 40), "", "40 bytes dropped: " + header.substr(0, 40)},
        {"whole.csv", header + "\r\n" + row1 + "\r\n", header + "\r\n" + row1 + "\r\n", ""},
        {"foreign.csv", foreign + "2026-12-16,4,PA", foreign + "2026-12-16,4,PA", ""},
        {"short.csv", "BTADDRESS,SN", "BTADDRESS,SN", ""},
        {"nuls.csv", nuls, nuls, ""},
        {"empty.csv", "", "", ""},
    };
    for (const auto& c : cases)
        dir.write(c.name, c.before);
    // A log another station holds, a log in a sub-folder, a link to a log outside.
    const fs::path held = dir.write("held.csv", cut);
    const int holder = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    fs::create_directory(dir.file("Speaker.csv_e2p_dump"));
    dir.write("Speaker.csv_e2p_dump/inner.csv", cut);
    fs::create_symlink(outside.write("elsewhere.csv", cut), dir.file("link.csv"));

    zv_test::trace_capture trace;
    drop_cut_log_rows(dir.path().string());
    ::close(holder);
    std::vector<std::string> traced;
    for (const auto& c : cases) {
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file(c.name)), c.after) << c.name;
        if (!c.trace.empty())
            traced.push_back("[WARN] " + dir.file(c.name).string() + " ended in an unfinished row: " + c.trace);
    }
    EXPECT_EQ(zv_test::scratch_dir::read(held), cut);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("Speaker.csv_e2p_dump/inner.csv")), cut);
    EXPECT_EQ(zv_test::scratch_dir::read(outside.file("elsewhere.csv")), cut);
    EXPECT_TRUE(fs::is_symlink(dir.file("link.csv")));
    std::vector<std::string> lines = trace.lines();
    std::sort(lines.begin(), lines.end());
    std::sort(traced.begin(), traced.end());
    EXPECT_EQ(lines, traced);

    // Released, the held log is cut at the next APPLY like any other.
    drop_cut_log_rows(dir.path().string());
    EXPECT_EQ(zv_test::scratch_dir::read(held), header + "\r\n" + row1 + "\r\n");
}

// The names of the files in a folder that were written, or closed after
// being opened for writing, while the watch stood: the kernel queues these
// events within the calls that raise them, so they are all there when the
// calls have returned.
class write_watch {
public:
    explicit write_watch(const std::filesystem::path& folder)
        : events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (events >= 0 && ::inotify_add_watch(events, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            ::close(events);
            events = -1;
        }
    }
    ~write_watch()
    {
        if (events >= 0)
            ::close(events);
    }
    write_watch(const write_watch&) = delete;
    write_watch& operator=(const write_watch&) = delete;

    bool watching() const { return events >= 0; }

    std::set<std::string> written() const
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len != 0)
                    names.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int events;
};

// An APPLY looks at each log through a read-only descriptor and opens for
// writing only one that ends in an unended line: whole logs are neither
// written nor opened for writing (a program that sends each log closed
// after writing would send them all again), and a whole log archived
// read-only raises no warning; a cut log in their midst is still cut.
TEST(drop_cut_log_rows, whole_logs_are_not_opened_for_writing_and_a_read_only_one_raises_no_warning)
{
    zv_test::scratch_dir dir;
    const std::string whole = header + "\r\n" + row1 + "\r\n";
    const std::string whole_names[] = {"Speaker_0001.csv", "Speaker_0002.csv", "archived_0001.csv",
                                       "archived_0002.csv"};
    for (const std::string& name : whole_names)
        dir.write(name, whole);
    for (const char* name : {"archived_0001.csv", "archived_0002.csv"})
        ASSERT_EQ(::chmod(dir.file(name).c_str(), 0444), 0);
    dir.write("cut.csv", whole + row2.substr(0, 20));

    const write_watch watch(dir.path());
    ASSERT_TRUE(watch.watching());
    zv_test::trace_capture trace;
    drop_cut_log_rows(dir.path().string());
    EXPECT_EQ(watch.written(), std::set<std::string>{"cut.csv"});
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"[WARN] " + dir.file("cut.csv").string() +
                                                      " ended in an unfinished row: 20 bytes dropped: " +
                                                      row2.substr(0, 20)});
    for (const std::string& name : whole_names)
        EXPECT_EQ(zv_test::scratch_dir::read(dir.file(name)), whole) << name;
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("cut.csv")), whole);
}

}  // namespace
