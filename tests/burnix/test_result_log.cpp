/*
 * Checks the result log that jobs append to when they end: its header, its rows, its quoting and
 * what is left of it after a failed write. The tests build a job from log_config, call write_log
 * directly and compare the whole file byte for byte or line by line. Serial numbers come from
 * serial_counter through the job's callback, so gaps in the numbers show when a job asked for one.
 * Failed writes are provoked with a limit on the file size that lasts for one inner scope.
 */
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "burnix/result_log.h"
#include "burnix/tester.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

namespace test_result_log {

using zvbttool::tester;

// Only slots 0 to 7 get a port and a rate; a job on another slot finds neither.
zvbttool::flash_config log_config(const std::filesystem::path& folder, const char* enable)
{
    zvbttool::flash_config config;
    for (int n = 0; n < 8; ++n) {
        config.settings[zvbttool::key_port(n)] = "COM" + std::to_string(n + 1);
        config.settings[zvbttool::key_baudrate(n)] = "115200:32";
    }
    config.settings[zvbttool::key_log_enable] = enable;
    config.settings[zvbttool::key_log_path] = folder.string();
    // The name begins with a backslash, yet the tests read folder / "20261214174500.csv": the
    // separator must not become part of the file's name.
    config.settings[zvbttool::key_log_name] = "\\20261214174500.csv";
    return config;
}

// The main dialog's serial counter: one lock, numbers in call order.
struct serial_counter {
    std::mutex lock;
    unsigned next = 0;
    unsigned requests = 0;
    tester::callback_type callback()
    {
        // The number goes back to the job through the record, which is passed by reference. The
        // lambda holds a pointer to this counter, so the counter must outlive the jobs that use
        // the callback.
        return [this](tester::ui_type& record) {
            if (record.kind != tester::ui_kind_serial)
                return;
            // Jobs on several threads may ask at once; without the lock two rows could carry the
            // same number.
            std::lock_guard<std::mutex> guard(lock);
            record.serial = next++;
            ++requests;
        };
    }
};

TEST(result_log, logging_off_writes_nothing_and_takes_no_serial)
{
    zv_test::scratch_dir dir;
    serial_counter counter;
    // Neither folder level exists yet, so even creating the folder without writing a file would be
    // noticed.
    const auto folder = dir.path() / "a" / "b";
    zvbttool::handle<tester> job(new tester(0, log_config(folder, "off"), counter.callback()));
    EXPECT_EQ(job->write_log(true), "");
    EXPECT_FALSE(std::filesystem::exists(folder));
    // A run that is not logged must not use up a number, or the log would show a gap.
    EXPECT_EQ(counter.requests, 0u);
}

TEST(result_log, parameter_failures)
{
    zv_test::scratch_dir dir;
    auto config = log_config(dir.path(), "on");
    config.settings.erase(zvbttool::key_log_name);
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, {}))->write_log(true), "get log parameter failed");
    config = log_config(dir.path(), "maybe");
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, {}))->write_log(true), "get log parameter failed");
    // The key is there but the slot is not one that log_config fills, and the error is the same as
    // for an erased key.
    config = log_config(dir.path(), "on");
    EXPECT_EQ(zvbttool::handle<tester>(new tester(9, config, {}))->write_log(true), "get log parameter failed");
    // A key that is present with an empty text has its own message, unlike an absent key.
    config.settings[zvbttool::key_log_path] = "";
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, {}))->write_log(true), "Logger path is empty");
    config = log_config(dir.path(), "on");
    config.settings[zvbttool::key_log_name] = "";
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, {}))->write_log(true), "Logger name is empty");
}

TEST(result_log, header_once_then_rows_with_quoted_fields_only_where_needed)
{
    zv_test::scratch_dir dir;
    serial_counter counter;
    // Starting at 10000 shows that four digits are a minimum width: the number is written whole
    // and not cut.
    counter.next = 10000;
    const auto folder = dir.path() / "deep" / "er";
    auto config = log_config(folder, "on");
    // The comma forces quotes around the field and the inner quotes are doubled, so COM,"4"
    // becomes "COM,""4""" in the row. Fields without such characters stay bare.
    config.settings[zvbttool::key_port(3)] = "COM,\"4\"";
    // The rows written are what the test checks, below.
    (void)zvbttool::handle<tester>(new tester(2, config, counter.callback()))->write_log(true);
    (void)zvbttool::handle<tester>(new tester(3, config, counter.callback()))->write_log(false);
    EXPECT_EQ(zv_test::scratch_dir::read(folder / "20261214174500.csv"),
              "S/N,DeviceNo,Result,Port,Baudrate,\r\n"
              "10000,02,PASS,COM3,115200:32,,\r\n"
              "10001,03,FAIL,\"COM,\"\"4\"\"\",115200:32,,\r\n");
}

TEST(result_log, eight_jobs_ending_together_give_eight_whole_rows_in_serial_order)
{
    zv_test::scratch_dir dir;
    serial_counter counter;
    const auto config = log_config(dir.path(), "on");
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) {
        // n is captured by value because the loop changes it while earlier threads may still be
        // running. The config is shared, and the threads only read it.
        threads.emplace_back([&, n] {
            (void)zvbttool::handle<tester>(new tester(n, config, counter.callback()))->write_log(n % 2 == 0);
        });
    }
    for (auto& t : threads)
        t.join();
    // getline splits at the line feed, so the carriage return stays at the end of each line and is
    // part of the expected texts below.
    std::istringstream rows(zv_test::scratch_dir::read(dir.path() / "20261214174500.csv"));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "S/N,DeviceNo,Result,Port,Baudrate,\r");
    // Taking a number and appending its row must be one step across jobs. If one job took 3,
    // another took 4 and the second wrote first, the rows would be out of order here.
    for (unsigned serial = 0; serial < 8; ++serial) {
        ASSERT_TRUE(std::getline(rows, line));
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04u,", serial);
        // rfind with position 0 looks only at the start of the line, so this is a prefix test.
        EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 3), ",,\r") << line;
    }
    // Nothing may follow the eighth row, neither a second header nor a fragment.
    EXPECT_FALSE(std::getline(rows, line));
}

// A full disk or the file-size limit in the middle of a row: the file keeps
// its whole rows only, and the next row starts a line of its own.
TEST(result_log, a_row_that_does_not_fit_leaves_the_file_at_its_last_whole_row)
{
    // The first job takes serial 0, so this is the whole file before the limit is set.
    const std::string header_and_first = "S/N,DeviceNo,Result,Port,Baudrate,\r\n0000,00,PASS,COM1,115200:32,,\r\n";
    // Room for part of the row, or for none of it.
    for (const std::size_t room : {10u, 0u}) {
        SCOPED_TRACE(room);
        zv_test::scratch_dir dir;
        serial_counter counter;
        const auto config = log_config(dir.path(), "on");
        const auto file = dir.path() / "20261214174500.csv";
        ASSERT_EQ(zvbttool::handle<tester>(new tester(0, config, counter.callback()))->write_log(true), "");
        ASSERT_EQ(zv_test::scratch_dir::read(file), header_and_first);
        {
            // With room for 10 bytes the row could get as far as "0001,05,FA"; with 0 nothing of
            // it fits. The inner scope lifts the limit before the next job writes.
            zv_test::file_size_limit limit(header_and_first.size() + room);
            EXPECT_EQ(zvbttool::handle<tester>(new tester(5, config, counter.callback()))->write_log(false),
                      "The file was not written");
        }
        EXPECT_EQ(zv_test::scratch_dir::read(file), header_and_first);
        EXPECT_EQ(zvbttool::handle<tester>(new tester(1, config, counter.callback()))->write_log(true), "");
        // The failed row had already taken serial 1, and the number is not given out again: the
        // next row is 0002.
        EXPECT_EQ(zv_test::scratch_dir::read(file), header_and_first + "0002,01,PASS,COM2,115200:32,,\r\n");
    }
}

// The same appender writes the programmer's log: in a file that begins with
// the programmer's header an unended last line is a row of its own cut short,
// whatever its length (an earlier row with a longer port name, NUL bytes a
// power loss left), and goes; a file with another first line keeps its last
// line and ends it.
TEST(result_log, an_unended_row_of_its_own_file_is_dropped_and_another_files_kept)
{
    const std::string header = "S/N,DeviceNo,Result,Port,Baudrate,\r\n";
    const std::string long_port = "0001,01,PASS,/dev/serial/by-id/usb-bridge-with-a-long-name-if00-port0,921600:240,,";
    const std::string foreign = "Date,Result\r\n2026-12-14,PASS\r\n";
    // A cut header counts as the programmer's own, so "S/N,Devi" is replaced by a whole header.
    // The file with a foreign first line gets no header, only the missing line end. In the NUL
    // case the whole row before the tail must survive.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"cut short", header + "0001,01,PA", header},
        {"an earlier row with a longer port, cut", header + long_port, header},
        {"a 1 MB line", header + std::string(1 << 20, 'z'), header},
        {"a NUL tail", header + "0001,01,PASS,COM1,115200:32,,\r\n" + std::string(512, '\0'),
         header + "0001,01,PASS,COM1,115200:32,,\r\n"},
        {"the header cut", "S/N,Devi", header},
        {"another first line, a short tail", foreign + "2026-12-15,PA", foreign + "2026-12-15,PA\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zv_test::scratch_dir dir;
        serial_counter counter;
        counter.next = 2;
        const auto file = dir.path() / "20261214174500.csv";
        dir.write("20261214174500.csv", c.before);
        ASSERT_EQ(zvbttool::handle<tester>(new tester(0, log_config(dir.path(), "on"), counter.callback()))->write_log(true),
                  "");
        EXPECT_EQ(zv_test::scratch_dir::read(file), c.after + "0002,00,PASS,COM1,115200:32,,\r\n");
    }
}

// A new file whose header does not fit is not kept: the next row starts it
// again with its header.
TEST(result_log, a_new_file_without_room_for_its_header_is_not_kept)
{
    zv_test::scratch_dir dir;
    serial_counter counter;
    const auto config = log_config(dir.path(), "on");
    const auto file = dir.path() / "20261214174500.csv";
    {
        // The header is 36 bytes with its line end, so a limit of 10 cuts it.
        zv_test::file_size_limit limit(10);
        EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, counter.callback()))->write_log(true),
                  "The file was not written");
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(zvbttool::handle<tester>(new tester(0, config, counter.callback()))->write_log(true), "");
    // The row has serial 0000 although an attempt came before it: a job whose header fails has not
    // asked for a number yet, unlike one whose row fails.
    EXPECT_EQ(zv_test::scratch_dir::read(file), "S/N,DeviceNo,Result,Port,Baudrate,\r\n0000,00,PASS,COM1,115200:32,,\r\n");
}

TEST(result_log, file_name_carries_seconds)
{
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. The second 9 must come out as
    // "09" to keep the name at a fixed width.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 17;
    t.tm_min = 45;
    t.tm_sec = 9;
    // A negative value lets mktime work out daylight saving time itself; a fixed one could shift
    // the hour in some time zones.
    t.tm_isdst = -1;
    EXPECT_EQ(zvbttool::log_file_name(std::mktime(&t)), "20261214174509.csv");
}

}  // namespace
