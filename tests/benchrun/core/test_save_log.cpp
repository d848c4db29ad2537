// The save-log step against a scratch folder: whole runs on stub steps with
// the real step at 9999300, the version and local time fixed and a virtual
// clock per thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "benchrun/core/bins.h"
#include "benchrun/core/result_log.h"
#include "benchrun/core/save_log.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "support/crlf_lines.h"
#include "support/eventually.h"
#include "support/file_size_limit.h"
#include "support/fixed_version_date.h"
#include "support/scratch_dir.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/sleep.h"

namespace test_save_log {

namespace br = zvbttool::benchrun;
using zvbttool::handle;

constexpr std::uint32_t save_log_key = 9999300;
constexpr std::uint64_t dut_address = 0x0011223344AAull;
const std::string version_dut = "Version:1.2.3.4,DUT:Unknow device,";
const std::string standard_titles = "BTADDRESS,SN,TESTRESULT,ERRORCODE,STARTTIME,OPERATOR,SITEINFO,TOTALTIME(sec),";

using zv_test::crlf_lines;

// The fields of a CSV line as a reader that knows quoting sees them.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A step that holds its run until opened (or until its tester is stopped).
struct gate {
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;

    void open()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            opened = true;
        }
        changed.notify_all();
    }
    br::step_function step(br::tester& owner)
    {
        return [this, &owner](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            std::unique_lock<std::mutex> guard(lock);
            while (!opened && !owner.stop_requested())
                changed.wait_for(guard, std::chrono::milliseconds(1));
            return incoming;
        };
    }
};

class SaveLog : public zv_test::tester_test {
protected:
    using extra_steps = std::function<void(br::tester&, br::step_map&)>;

    SaveLog()
    {
        zvbttool::dc_set_string(br::STRI_LOGGER_PATH, dir.path().string());
        zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
        zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
        zvbttool::dc_set_string(br::OPERATOR_NAME, "op");
        zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 7);
        zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
        zvbttool::dc_set_string(br::MANUFACTURE_INFO, "M1,M2");
        load_script({{20, ""}});
    }

    // Stubs, the real save-log step, then the extra steps (which may replace it).
    br::registry_hook logging_hook(const extra_steps& extra)
    {
        auto stubs = stub_hook();
        return [stubs, extra](br::tester& owner, br::step_map& registry) {
            stubs(owner, registry);
            registry[save_log_key] = [&owner](std::uint32_t item, const std::string& params,
                                              const br::errline_type& incoming) {
                return owner.extitem_save_log(item, params, incoming);
            };
            if (extra)
                extra(owner, registry);
        };
    }

    handle<br::tester> launch(int site, const extra_steps& extra = {}, zv_test::recording_callback* notes_to = nullptr,
                              const std::string& handler_serial = "")
    {
        br::site_run_config config;
        config.callback = (notes_to != nullptr ? *notes_to : notes).callback();
        config.handler_serial = handler_serial;
        return br::create_tester_for_tests(site, config, {}, logging_hook(extra));
    }

    void run(int site, const extra_steps& extra = {}, zv_test::recording_callback* notes_to = nullptr,
             const std::string& handler_serial = "")
    {
        launch(site, extra, notes_to, handler_serial)->join();
    }

    std::vector<std::string> log_lines(const std::string& name = "run1.csv") const
    {
        return crlf_lines(zv_test::scratch_dir::read(dir.file(name)));
    }

    zv_test::scratch_dir dir;
    zv_test::fixed_version_date fixed{"1.2.3.4", {2026, 12, 15, 9, 5, 2, 0}};
    zv_test::thread_virtual_clock clock;
};

// Item 20 writes the DUT's address and takes 2.6 s of device time.
void passing_dut(br::tester& owner, br::step_map& registry)
{
    registry[20000] = [&owner](std::uint32_t, const std::string&, const br::errline_type& incoming) {
        owner.run_address = dut_address;
        zvbttool::platform::sleep_ms(2600);
        return incoming;
    };
}

TEST_F(SaveLog, TwoDutsOneHeaderColumnsInKeyOrderRowsByteForByte)
{
    run(1, passing_dut);
    // The second DUT runs one more item with two columns: the header stays the first DUT's.
    load_script({{20, ""}, {200, ""}});
    run(1, [](br::tester& owner, br::step_map& registry) {
        passing_dut(owner, registry);
        registry[200000] = [&owner](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            static constexpr br::column_row table[] = {{3, "020000:VOLT"}, {0, "020001:COUNT"}, {8, ""}};
            owner.declare_result_columns(table);
            owner.set_result_value("020000:VOLT", "1.25");
            return incoming;
        };
    });
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1.csv")),
              standard_titles + version_dut + "WriteAddr:range,M1,M2\r\n" +
                  "00:11:22:33:44:AA,7,PASS,',12/15 09:05:02,op,1,2\r\n" +
                  "00:11:22:33:44:AA,8,PASS,',12/15 09:05:02,op,1,2,1.2500,0\r\n");
    EXPECT_EQ(notes.last_result().pass_flag, 1);
}

// A power loss cut an earlier DUT's row, longer than this DUT's header and
// row: the log begins with the step's own header, so the cut row goes before
// this DUT's row.
TEST_F(SaveLog, AnEarlierLongerRowCutGoesBeforeTheNextRow)
{
    run(1, passing_dut);
    const std::string first = zv_test::scratch_dir::read(dir.file("run1.csv"));
    load_script({{20, ""}, {200, ""}});
    run(1, [](br::tester& owner, br::step_map& registry) {
        passing_dut(owner, registry);
        registry[200000] = [&owner](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            static constexpr br::column_row table[] = {{1, "020000:NOTE"}, {8, ""}};
            owner.declare_result_columns(table);
            owner.set_result_value("020000:NOTE", std::string(300, 'n'));
            return incoming;
        };
    });
    const std::string longer = zv_test::scratch_dir::read(dir.file("run1.csv"));
    ASSERT_GT(longer.size(), first.size() + 300);
    dir.write("run1.csv", longer.substr(0, longer.size() - 100));
    load_script({{20, ""}});
    run(1, passing_dut);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1.csv")),
              first + "00:11:22:33:44:AA,9,PASS,',12/15 09:05:02,op,1,2\r\n");
}

TEST_F(SaveLog, HandlerTypesChooseBinSerialAndHandlerNumber)
{
    br::init_bin_base({});
    zvbttool::dc_set_string(br::STRI_HANDLER_NUM, "H7");
    const struct {
        const char* handler;
        const char* titles;       // after the standard ones
        const char* header_tail;  // between WriteAddr and the manufacture info
        const char* row_tail;     // after SITEINFO
    } cases[] = {
        {"MANUAL", "", "", "1,2"},
        {"manual", "", "", "1,2"},
        {"HT3000", "BIN,", "Handler_No:H7,", "1,BIN1,2"},
        {"PKX_ATS", "BIN,HANDLER_SN,", "Handler_No:H7,", "1,BIN1,SN-42,2"},
        {"pkx_ats", "BIN,HANDLER_SN,", "Handler_No:H7,", "1,BIN1,SN-42,2"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        const std::string name = "run" + std::to_string(++n) + ".csv";
        zvbttool::dc_set_string(br::LOGGER_FNAME, name);
        zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, c.handler);
        run(1, passing_dut, nullptr, "SN-42");
        const auto lines = log_lines(name);
        ASSERT_EQ(lines.size(), 2u);
        // BIN (000032) and HANDLER_SN (000033) stand between SITEINFO (000030) and TOTALTIME (000035).
        std::string titles = "BTADDRESS,SN,TESTRESULT,ERRORCODE,STARTTIME,OPERATOR,SITEINFO,";
        titles += c.titles;
        EXPECT_EQ(lines[0], titles + "TOTALTIME(sec)," + version_dut + "WriteAddr:range," + c.header_tail + "M1,M2");
        EXPECT_EQ(lines[1].substr(lines[1].find(",op,") + 4), c.row_tail);
    }
}

TEST_F(SaveLog, FailedRunRowsZeroAddressFailAndCodeWithDetail)
{
    br::init_bin_base({});
    br::set_bin_number(20, 9);
    zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, "HT3000");
    run(1, [](br::tester& owner, br::step_map& registry) {
        registry[20000] = [&owner](std::uint32_t, const std::string&, const br::errline_type&) {
            owner.run_address = dut_address;
            owner.error_detail = "(no ack)";
            return br::errline_type(20, 5, "bad");
        };
    });
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "00:00:00:00:00:00,7,FAIL,'20-05(no ack),12/15 09:05:02,op,1,BIN9,0");
    EXPECT_EQ(notes.last_result().text, "20-05");   // the step passes the run's failure on
}

TEST_F(SaveLog, ValuesWithCommaOrQuoteStayOneColumn)
{
    zvbttool::dc_set_string(br::OPERATOR_NAME, "A,B");
    zvbttool::dc_set_string(br::STRI_SITE1_INFO, "bay \"7\"");
    run(1, passing_dut);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "00:11:22:33:44:AA,7,PASS,',12/15 09:05:02,\"A,B\",\"bay \"\"7\"\"\",2");
    const auto fields = csv_fields(lines[1]);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[5], "A,B");
    EXPECT_EQ(fields[6], "bay \"7\"");
    // The header's manufacture info is comma-joined by design and stays as it is.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 6), ",M1,M2");
}

// A DUT handed over with an operator ID (a handler's bar code) logs that ID,
// whatever the station's operator is, an empty one too; a run without one
// logs the station's operator.
TEST_F(SaveLog, TheRowCarriesTheOperatorItsDutCameWith)
{
    const std::optional<std::string> given[] = {std::string("VSTATION"), std::nullopt, std::string()};
    for (const auto& operator_id : given) {
        br::site_run_config config;
        config.callback = notes.callback();
        config.operator_id = operator_id;
        br::create_tester_for_tests(2, config, {}, logging_hook(passing_dut))->join();
    }
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(csv_fields(lines[1])[5], "VSTATION");
    EXPECT_EQ(csv_fields(lines[2])[5], "op");
    EXPECT_EQ(csv_fields(lines[3])[5], "");
}

TEST_F(SaveLog, SiteInfoOfEachSite)
{
    run(2, passing_dut);
    run(3, passing_dut);
    zvbttool::dc_set_string(br::STRI_SITE2_INFO, "right");
    run(2, passing_dut);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(csv_fields(lines[1])[6], "2");
    EXPECT_EQ(csv_fields(lines[2])[6], "unknow-site");
    EXPECT_EQ(csv_fields(lines[3])[6], "right");
}

TEST_F(SaveLog, HeaderCableLossAndAddressMode)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 2.5);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 3.25);
    const struct {
        std::uint32_t item;
        std::uint32_t sites;
        const char* loss;
    } losses[] = {
        {2080, 1, "Site1_CBLoss:2.500000,"},
        {2080, 2, "Site1_CBLoss:2.500000,Site2_CBLoss:3.250000,"},
        {2200, 2, "Site1_CBLoss:2.500000,Site2_CBLoss:3.250000,"},
        {8000, 1, "Site1_CBLoss:2.500000,"},
        {8998, 2, "Site1_CBLoss:2.500000,Site2_CBLoss:3.250000,"},
        {2079, 2, ""},
        {2201, 2, ""},
        {8999, 2, ""},
        {20, 2, ""},
    };
    for (const auto& c : losses) {
        SCOPED_TRACE(c.item);
        t->script.items = {{10, ""}, {c.item, ""}};
        zvbttool::dc_set_size(br::SIZE_SITE_COUNT, c.sites);
        EXPECT_EQ(br::format_log_header(*t), version_dut + c.loss + "WriteAddr:range,M1,M2");
    }

    t->script.items.clear();
    const struct {
        int mode;   // -1: no value
        const char* text;
    } modes[] = {{0, "range"}, {1, "file"},     {2, "barcode"}, {3, "no write"}, {4, "unknow"},
                 {5, "fix addr"}, {6, "unknow"}, {7, "handler"}, {8, "unknow"}, {-1, "unknow"}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c.mode);
        if (c.mode < 0)
            zvbttool::dc_remove_element(br::SIZE_BTADDR_TYPE);
        else
            zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, static_cast<std::uint32_t>(c.mode));
        EXPECT_EQ(br::format_log_header(*t), version_dut + "WriteAddr:" + c.text + ",M1,M2");
    }
}

// A row the log did not take replaces the run's result and, when the folder
// or the write is at fault (70, 71), raises the station's log alarm naming the
// folder and why. A missing setting (97) is no folder's fault and raises none.
TEST_F(SaveLog, FailuresOfTheRowReplaceTheRunsResult)
{
    const std::string folder = dir.path().string();
    dir.write("plain_file", "x");
    const struct {
        const char* name;
        std::function<void()> settings;
        rlim_t size_limit;   // 0: none
        const char* code_text;
        const char* message;
        std::string alarm;   // its first line; empty: none
    } cases[] = {
        {"no log path", [] { zvbttool::dc_remove_element(br::STRI_LOGGER_PATH); }, 0, "0000-97",
         "get log path from DCenter", ""},
        {"empty log path", [] { zvbttool::dc_set_string(br::STRI_LOGGER_PATH, ""); }, 0, "0000-97",
         "get log path from DCenter", ""},
        {"no log name", [] { zvbttool::dc_remove_element(br::LOGGER_FNAME); }, 0, "0000-97",
         "get log name from DCenter", ""},
        {"missing folder", [&] { zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder + "/missing"); }, 0, "0000-70",
         "open logger file handle", "The log folder " + folder + "/missing: No such file or directory"},
        {"folder is a file", [&] { zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder + "/plain_file"); }, 0,
         "0000-70", "open logger file handle", "The log folder " + folder + "/plain_file: not a folder"},
        // The folder takes no row's bytes (a full disk): the alarm says so of the folder.
        {"write does not fit", [] {}, 10, "0000-71", "[ERROR] write file err:27",
         "The log folder " + folder + ": no log row can be written in it: File too large"},
        {"a name that leaves the folder", [] { zvbttool::dc_set_string(br::LOGGER_FNAME, "../run1.csv"); }, 0,
         "0000-71", "The log name ../run1.csv leaves the log folder",
         "The log row was not written into " + folder + "/../run1.csv: The log name ../run1.csv leaves the log folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        br::the_station_hold().clear_log_alarm();
        zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder);
        zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
        c.settings();
        zv_test::recording_callback seen;
        {
            std::unique_ptr<zv_test::file_size_limit> limit;
            if (c.size_limit != 0)
                limit = std::make_unique<zv_test::file_size_limit>(c.size_limit);
            run(1, passing_dut, &seen);
        }
        const br::ui_info result = seen.last_result();
        EXPECT_EQ(result.text, c.code_text);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.pass_flag, 0);
        EXPECT_FALSE(std::filesystem::exists(dir.file("run1.csv")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
        EXPECT_EQ(br::the_station_hold().log_alarm(),
                  c.alarm.empty() ? std::string() : c.alarm + "\n" + br::text_log_alarm_end);
    }
}

// Nothing in the way any more: the next DUT's row is written, and the alarm
// stands until an APPLY clears it.
TEST_F(SaveLog, TheLogAlarmOutlastsTheNextWrittenRow)
{
    const std::string folder = dir.path().string();
    dir.write("plain_file", "x");
    br::the_station_hold().clear_log_alarm();
    zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder + "/plain_file");
    run(1, passing_dut);
    const std::string alarm = br::the_station_hold().log_alarm();
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, folder);
    zv_test::recording_callback seen;
    run(1, passing_dut, &seen);
    EXPECT_EQ(seen.last_result().pass_flag, 1);
    EXPECT_EQ(br::the_station_hold().log_alarm(), alarm);
    EXPECT_FALSE(alarm.empty());
}

// What the log held at each write of the settings file: its rows, and the
// next S/N the file held then.
std::vector<std::pair<std::size_t, std::string>> seen_at_settings_writes;
std::filesystem::path watched_log;

void note_the_log_at_a_settings_write()
{
    const std::vector<std::string> lines = crlf_lines(zv_test::scratch_dir::read(watched_log));
    seen_at_settings_writes.emplace_back(lines.empty() ? 0 : lines.size() - 1,
                                         zvbttool::platform::settings_read_value("NEXT_SERIAL_NUM").value_or(""));
}

// A station ended at any moment never writes a row's S/N again: the next S/N
// is in the settings file before the row with the one before it is written.
TEST_F(SaveLog, TheNextSnIsInTheSettingsFileBeforeTheRowIsWritten)
{
    watched_log = dir.file("run1.csv");
    seen_at_settings_writes.clear();
    (void)zvbttool::platform::set_settings_written_hook(note_the_log_at_a_settings_write);
    for (int dut = 0; dut < 3; ++dut)
        run(1, passing_dut);
    (void)zvbttool::platform::set_settings_written_hook(nullptr);
    EXPECT_EQ(seen_at_settings_writes,
              (std::vector<std::pair<std::size_t, std::string>>{{0, "8"}, {1, "9"}, {2, "10"}}));
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t row = 1; row < lines.size(); ++row)
        EXPECT_EQ(csv_fields(lines[row])[1], std::to_string(6 + row));
}

// A settings folder that takes no file: the row is written with its S/N
// field empty, and the settings file's alarm, naming the file and why and
// that the row's S/N was left empty, holds the line.
TEST_F(SaveLog, ARowWhoseNextSnTheSettingsFileDoesNotTakeIsWrittenWithoutItAndHoldsTheLine)
{
    const std::filesystem::path folder = zvbttool::platform::settings_store_file().parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    zv_test::recording_callback seen;
    run(1, passing_dut, &seen);
    EXPECT_EQ(seen.last_result().pass_flag, 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(csv_fields(lines[1])[1], "");
    const std::string alarm = br::the_station_hold().log_alarm();
    const std::string named =
        "Cannot save the log's next S/N 8 to " + zvbttool::platform::settings_store_file().string() + ": ";
    EXPECT_EQ(alarm.rfind(named, 0), 0u) << alarm;
    EXPECT_TRUE(alarm.ends_with(std::string("\nThe row's S/N was left empty.\n") + br::text_serial_save_alarm_end))
        << alarm;
    EXPECT_GT(alarm.find('\n'), named.size()) << "and why: " << alarm;
    EXPECT_TRUE(br::the_station_hold().settings_file_alarm());
    EXPECT_TRUE(br::the_station_hold().holds_runs());
}

// The settings folder replaced while a DUT is tested (moved aside and made
// again with a copy of its file, as restoring it does): the DUT keeps the
// address it had, its row is written with the S/N field empty, since the
// settings file did not take the S/N after it (a station started on the
// folder as it now stands gives that S/N), and the settings file's alarm
// holds the line until this station is started again.
TEST_F(SaveLog, ARowWhoseSnTheReplacedSettingsFolderRefusedIsWrittenWithoutIt)
{
    br::station_settings_lock settings = br::lock_station_settings();
    ASSERT_TRUE(settings.lock.held()) << settings.refusal << settings.unsaved;
    const br::station_saves_scope saves(settings);
    run(1, passing_dut);
    const std::filesystem::path folder = zvbttool::platform::settings_store_file().parent_path();
    const std::filesystem::path moved = folder.string() + ".old";
    const std::string saved = zv_test::scratch_dir::read(zvbttool::platform::settings_store_file());
    run(1, [&](br::tester& owner, br::step_map& registry) {
        passing_dut(owner, registry);
        const br::step_function test = registry[20000];
        registry[20000] = [test, folder, moved](std::uint32_t item, const std::string& params,
                                                const br::errline_type& incoming) {
            std::filesystem::rename(folder, moved);
            std::filesystem::create_directory(folder);
            std::filesystem::copy_file(moved / "Benchrun2.ini", folder / "Benchrun2.ini");
            return test(item, params, incoming);
        };
    });
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "00:11:22:33:44:AA,,PASS,',12/15 09:05:02,op,1,2");
    std::uint64_t serial = 0;
    EXPECT_TRUE(zvbttool::dc_get_size64(br::SI64_SERIAL_NUM, serial));
    EXPECT_EQ(serial, 8u) << "the S/N withheld is no row's";
    EXPECT_EQ(zv_test::scratch_dir::read(folder / "Benchrun2.ini"), saved);
    EXPECT_EQ(zv_test::scratch_dir::read(moved / "Benchrun2.ini"), saved);
    const std::string alarm = br::the_station_hold().log_alarm();
    EXPECT_EQ(alarm.rfind("The settings folder " + folder.string() + " was replaced while this station ran", 0), 0u)
        << alarm;
    EXPECT_TRUE(alarm.ends_with(std::string("\n") + br::text_settings_replaced_alarm_end)) << alarm;
    EXPECT_TRUE(br::the_station_hold().settings_file_alarm());
    EXPECT_TRUE(br::the_station_hold().holds_runs());
}

TEST_F(SaveLog, ALogAnotherProcessHoldsFailsTheRowAfterTheSetWait)
{
    const auto file = dir.write("run1.csv", "");
    const int holder = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    zvbttool::dc_set_string(br::STRI_LOGGER_PATH, dir.path().string());
    zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
    zvbttool::dc_set_size(br::LOG_LOCK_WAIT_MS, 50);
    zv_test::recording_callback seen;
    run(1, passing_dut, &seen);
    ::close(holder);
    const br::ui_info result = seen.last_result();
    EXPECT_EQ(result.text, "0000-70");
    EXPECT_EQ(result.message, "The log " + file.string() + " is held by another process");
    EXPECT_EQ(result.pass_flag, 0);
}

// ---------------------------------------------------------------- two sites

class SaveLogTwoSites : public SaveLog {
protected:
    SaveLogTwoSites() { zvbttool::dc_set_bool(br::IS_PARALLEL_TEST_DONE, true); }

    // Site 1's run held at item 20 by the gate.
    extra_steps held_at_item(gate& held, bool writes_row = true)
    {
        return [&held, writes_row](br::tester& owner, br::step_map& registry) {
            passing_dut(owner, registry);
            registry[20000] = held.step(owner);
            if (!writes_row)
                registry[save_log_key] = zv_test::passing_stub(std::make_shared<zv_test::step_log>(), save_log_key);
        };
    }

    std::vector<std::string> sites_of_rows() const
    {
        std::vector<std::string> sites;
        const auto lines = log_lines();
        for (std::size_t i = 1; i < lines.size(); ++i)
            sites.push_back(csv_fields(lines[i])[6]);
        return sites;
    }

    static bool site_two_waits()
    {
        return zv_test::eventually([] { return br::log_site_turn().waiting() == 1; });
    }
};

TEST_F(SaveLogTwoSites, SiteOnesRowComesFirst)
{
    gate held;
    auto one = launch(1, held_at_item(held));
    auto two = launch(2, passing_dut);
    ASSERT_TRUE(site_two_waits());
    EXPECT_FALSE(std::filesystem::exists(dir.file("run1.csv")));
    held.open();
    one->join();
    two->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(log_lines()[0], standard_titles + version_dut + "WriteAddr:range,M1,M2");
    EXPECT_FALSE(br::log_site_turn().is_set());   // site 2's row cleared the turn
    EXPECT_EQ(br::log_site_turn().site_one_runs(), 0u);

    // Without the setting site 2 does not wait.
    zvbttool::dc_set_bool(br::IS_PARALLEL_TEST_DONE, false);
    gate held_again;
    auto three = launch(1, held_at_item(held_again));
    launch(2, passing_dut)->join();
    held_again.open();
    three->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"1", "2", "2", "1"}));
}

TEST_F(SaveLogTwoSites, SiteOneEndingWithoutARowReleasesSiteTwo)
{
    // Its run ends without a row.
    gate held;
    auto one = launch(1, held_at_item(held, false));
    auto two = launch(2, passing_dut);
    ASSERT_TRUE(site_two_waits());
    held.open();
    one->join();
    two->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"2"}));

    // It is stopped.
    gate never;
    one = launch(1, held_at_item(never));
    two = launch(2, passing_dut);
    ASSERT_TRUE(site_two_waits());
    one.reset();
    two->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"2", "2"}));

    // Its set-up fails: nothing to wait for.
    one = launch(1, [](br::tester&, br::step_map& registry) { registry.erase(20000); });
    EXPECT_EQ(br::log_site_turn().site_one_runs(), 0u);
    launch(2, passing_dut)->join();
    // Its plan has no save-log step: nothing to wait for either.
    gate held_last;
    one = launch(1, [&](br::tester& owner, br::step_map& registry) {
        held_at_item(held_last)(owner, registry);
        registry.erase(save_log_key);
    });
    EXPECT_EQ(br::log_site_turn().site_one_runs(), 0u);
    launch(2, passing_dut)->join();
    held_last.open();
    one->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"2", "2", "2", "2"}));
}

TEST_F(SaveLogTwoSites, SiteTwoStoppedWhileWaitingWritesItsRowAndGoes)
{
    gate held;
    auto one = launch(1, held_at_item(held));
    auto two = launch(2, passing_dut);
    ASSERT_TRUE(site_two_waits());
    two.reset();   // returns while site 1 is still held
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"2"}));
    held.open();
    one->join();
    EXPECT_EQ(sites_of_rows(), (std::vector<std::string>{"2", "1"}));
}

// ---------------------------------------------------------------- counters

TEST_F(SaveLog, CountersFollowTheLoggedVerdict)
{
    const struct {
        const char* name;
        bool logger;
        bool item_fails;
        bool later_step_fails;
        std::uint64_t next;   // the address the next DUT gets, from the first of a new range
    } cases[] = {
        {"logged PASS, a later step fails", true, false, true, 1},
        {"logged PASS", true, false, false, 1},
        {"logged FAIL", true, true, false, 0},
        {"no row, a later step fails", false, false, true, 0},
    };
    std::uint64_t first = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, c.logger);
        first += 0x10;   // each case on a range of its own: the addresses given stay given
        ASSERT_EQ(br::apply_bd_address_range(first, 0x10), "");
        zv_test::recording_callback seen;
        run(1, [&c](br::tester& owner, br::step_map& registry) {
            registry[20000] = [&owner, &c](std::uint32_t, const std::string&, const br::errline_type& incoming) {
                std::uint64_t address = 0;
                br::make_serial_number(br::serial_kind_bd_address, br::serial_op_take, address);
                owner.run_address = address;
                owner.set_result_value("XXXXXX_CTRL_BTADDR",
                                       zvbttool::format_string("%016llu", static_cast<unsigned long long>(address)));
                return c.item_fails ? br::errline_type(20, 3, "bad") : incoming;
            };
            // Stands in for the open-box step after the row.
            if (c.later_step_fails)
                registry[9999600] = [](std::uint32_t, const std::string&, const br::errline_type&) {
                    return br::errline_type(0, 99, "open box");
                };
        }, &seen);
        EXPECT_EQ(seen.last_result().pass_flag, c.item_fails || c.later_step_fails ? 0 : 1);
        std::uint64_t next = 0;
        br::make_serial_number(br::serial_kind_bd_address, br::serial_op_take, next);
        EXPECT_EQ(next, first + c.next);
    }
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(csv_fields(lines[1])[2], "PASS");
    EXPECT_EQ(csv_fields(lines[3])[2], "FAIL");
}

// ---------------------------------------------------------------- extended and sensitivity logs

TEST_F(SaveLog, ExtendedLogWritesStagesOfItemsWithWriters)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    t->log_serial = 12;
    t->run_address = dut_address;
    t->ext_log_stages = {{8050, {1, 2}}, {8060, {}}, {8070, {1}}, {8000, {3}}};
    const auto writer = [](int stage) {
        return br::column_list{{zvbttool::format_string("805%03d:POWER", stage), 3},
                                   {zvbttool::format_string("805%03d:NAME", stage + 500), 1}};
    };
    t->set_ext_log_writer(8050, writer);
    t->set_ext_log_writer(8060, writer);   // no stages: left out
    t->set_ext_log_writer(8000, [](int) { return br::column_list{{"800000:ENV", 0}}; });
    // 8070 has stages but no writer: left out.
    t->set_result_value("805001:POWER", "1.5");
    t->set_result_value("805501:NAME", "a,b");
    t->set_result_value("805002:POWER", "-2");
    t->set_result_value("800000:ENV", "4");

    br::save_extended_log(*t);
    const auto file = dir.file("run1") / "run1.csv_00000012_0011223344AA.csv";
    const std::string bar(55, '=');
    EXPECT_EQ(zv_test::scratch_dir::read(file),
              "EUT Bluetooth Address: 0011223344AA\r\n" +
                  bar + "\r\n[8000]MT8852 Environment Setting\r\nENV,\r\n4,\r\n\r\n" +
                  bar + "\r\n[8050]MT8852 BDR Output Power Test\r\nPOWER,NAME,\r\n1.5000,\"a,b\",\r\n-2.0000,0,\r\n\r\n");

    // Nothing without a log path or name.
    std::filesystem::remove_all(dir.file("run1"));
    zvbttool::dc_set_string(br::LOGGER_FNAME, "");
    br::save_extended_log(*t);
    br::save_stest_log(*t);
    zvbttool::dc_remove_element(br::LOGGER_FNAME);
    br::save_extended_log(*t);
    zvbttool::dc_set_string(br::LOGGER_FNAME, "run1.csv");
    zvbttool::dc_remove_element(br::STRI_LOGGER_PATH);
    br::save_extended_log(*t);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), (std::set<std::string>{}));
}

TEST_F(SaveLog, SensitivityLogUpToTheFirstZero)
{
    const std::string header =
        "tx power,ItemName,SS0ResultsValid,SS0CurrentBER,SS0OverllBER,SS0CurrentFER,SS0CurrentFER,"
        "SS0PassFailResult,RSSI_1,RSSI_2,RSSI_3,RSSI_4,RSSI_5,RSSI_6,RSSI_7,RSSI_8,RSSI_9,RSSI_10,\r\n";
    zvbttool::handle<br::tester> t(new br::tester(2, {}, {}, {}, {}));
    br::register_items(*t);
    t->log_serial = 3;
    t->run_address = dut_address;
    const auto file = dir.file("run1") / "run1.csv_00000003_0011223344AA_stest.csv";

    br::save_stest_log(*t);   // the first value absent: the header alone
    EXPECT_EQ(zv_test::scratch_dir::read(file), header);

    t->set_result_value("890570:STEST_SS_00", "-70,SS,1,0.1,0.1,0,0,PASS,1,2,3,4,5,6,7,8,9,10");
    t->set_result_value("890571:STEST_SS_01", "-80,SS,1,0.2");
    t->set_result_value("890572:STEST_SS_02", "0");
    t->set_result_value("890573:STEST_SS_03", "-90,after the end");
    br::save_stest_log(*t);
    EXPECT_EQ(zv_test::scratch_dir::read(file),
              header + "-70,SS,1,0.1,0.1,0,0,PASS,1,2,3,4,5,6,7,8,9,10\r\n-80,SS,1,0.2\r\n");
}

// A passing DUT whose script asks for both per-DUT files (items 8000 with
// ENEXT and 8905): its extended log's one value and its sensitivity log's
// one line are text.
std::function<void(br::tester&, br::step_map&)> per_dut_logs_of(const std::string& text)
{
    return [text](br::tester& owner, br::step_map& registry) {
        passing_dut(owner, registry);
        registry[8000000] = [&owner, text](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            owner.ext_log_stages[8000] = {1};
            owner.set_ext_log_writer(8000, [](int) { return br::column_list{{"800000:ENV", br::kind_text}}; });
            owner.set_result_value("800000:ENV", text);
            return incoming;
        };
        registry[8905000] = [&owner, text](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            owner.set_result_value("890570:STEST_SS_00", text);
            return incoming;
        };
    };
}

TEST_F(SaveLog, RunWritesTheExtendedAndSensitivityLogsItsScriptAsksFor)
{
    load_script({{20, ""}, {8000, "ENEXT TRUE"}, {8905, ""}});
    run(1, per_dut_logs_of("-70,SS"));
    EXPECT_EQ(log_lines().size(), 2u);
    EXPECT_EQ(zv_test::scratch_dir::names(dir.file("run1")),
              (std::set<std::string>{"run1.csv_00000007_0011223344AA.csv", "run1.csv_00000007_0011223344AA_stest.csv"}));
    EXPECT_EQ(zv_test::scratch_dir::read(dir.file("run1") / "run1.csv_00000007_0011223344AA_stest.csv").substr(0, 9),
              "tx power,");
}

// Rows whose S/N the settings file did not take have per-DUT files named
// without one ("NOSN" in its place), each row's under a name no file of the
// folder has: two such rows and a row of S/N 0 leave three sets of files,
// each holding its own row's values.
TEST_F(SaveLog, PerDutFilesOfRowsWithoutAnSnReplaceNoFile)
{
    load_script({{20, ""}, {8000, "ENEXT TRUE"}, {8905, ""}});
    zvbttool::dc_set_size64(br::SI64_SERIAL_NUM, 0);
    run(1, per_dut_logs_of("S/N 0"));
    const std::filesystem::path folder = zvbttool::platform::settings_store_file().parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    run(1, per_dut_logs_of("first without"));
    run(1, per_dut_logs_of("second without"));

    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(csv_fields(lines[1])[1], "0");
    EXPECT_EQ(csv_fields(lines[2])[1], "");
    EXPECT_EQ(csv_fields(lines[3])[1], "");
    const struct {
        const char* stem;
        const char* text;
    } sets[] = {
        {"run1.csv_00000000_0011223344AA", "S/N 0"},
        {"run1.csv_NOSN_0011223344AA", "first without"},
        {"run1.csv_NOSN_0011223344AA_1", "second without"},
    };
    std::set<std::string> names;
    for (const auto& row : sets) {
        SCOPED_TRACE(row.stem);
        const std::string extended = std::string(row.stem) + ".csv";
        const std::string stest = std::string(row.stem) + "_stest.csv";
        names.insert({extended, stest});
        EXPECT_NE(zv_test::scratch_dir::read(dir.file("run1") / extended).find("\r\n" + std::string(row.text) + ",\r\n"),
                  std::string::npos);
        EXPECT_TRUE(zv_test::scratch_dir::read(dir.file("run1") / stest).ends_with("\r\n" + std::string(row.text) + "\r\n"));
    }
    EXPECT_EQ(zv_test::scratch_dir::names(dir.file("run1")), names);
}

}  // namespace
