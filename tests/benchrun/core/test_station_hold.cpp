// The station's hold: a close signal and a result row that could not be
// written both stop new DUTs; the log alarm is shown once, names the folder
// and ends only when an APPLY clears it; the handler in the store follows
// the hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/result_log.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/instruments/handler_base.h"
#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_station_hold {

// A handler that does nothing but keep its hold flag.
class idle_handler final : public br::handler_base {
public:
    idle_handler() : handler_base("IDLE") {}
    bool open() override { return true; }
    void close() override {}
    bool start_wait_signal() override { return true; }
    bool stop_wait_signal() override { return true; }
    bool end_test(const std::vector<br::ats_result_type>&) override { return true; }
    bool ready() override { return true; }
    br::handler_barcode_type get_barcode(int) override { return {}; }
};

class StationHold : public zv_test::station_store_test {
protected:
    br::station_hold& hold = br::the_station_hold();
};

TEST_F(StationHold, TheFirstLogAlarmStandsIsShownOnceAndEndsWithApply)
{
    EXPECT_FALSE(hold.holds_runs());
    EXPECT_EQ(hold.take_alarm_to_show(), "");
    hold.raise_log_alarm("The log folder /l: not a folder");
    hold.raise_log_alarm("a later failure");
    const std::string alarm = std::string("The log folder /l: not a folder\n") + br::text_log_alarm_end;
    EXPECT_EQ(hold.log_alarm(), alarm);
    EXPECT_TRUE(hold.holds_runs());
    EXPECT_EQ(hold.run_refusal(), alarm);
    EXPECT_EQ(hold.take_alarm_to_show(), alarm);
    EXPECT_EQ(hold.take_alarm_to_show(), "") << "one alarm, however many sites fail";
    EXPECT_EQ(hold.run_refusal(), alarm) << "a refused RUN still says why";

    hold.clear_log_alarm();
    EXPECT_FALSE(hold.holds_runs());
    EXPECT_EQ(hold.run_refusal(), "");
    hold.raise_log_alarm("again");
    EXPECT_EQ(hold.take_alarm_to_show(), std::string("again\n") + br::text_log_alarm_end);
}

// A used-up address range holds the line until the program ends: an APPLY
// (which ends a log alarm) does not end it, and both alarms are shown once.
TEST_F(StationHold, ARangeAlarmStandsUntilTheProgramEnds)
{
    const handle<idle_handler> handler(new idle_handler);
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, handle<zvbttool::refcount>(handler.get()));
    hold.raise_range_alarm("No address left in 0 to 1");
    hold.raise_range_alarm("a later DUT");
    const std::string range = std::string("No address left in 0 to 1\n") + br::text_range_alarm_end;
    EXPECT_EQ(hold.range_alarm(), range);
    EXPECT_EQ(hold.log_alarm(), "");
    EXPECT_TRUE(hold.holds_runs());
    EXPECT_TRUE(handler->next_dut_held());
    EXPECT_EQ(hold.run_refusal(), range);
    EXPECT_EQ(hold.take_alarm_to_show(), range);
    EXPECT_EQ(hold.take_alarm_to_show(), "") << "one alarm, however many DUTs find no address";

    hold.raise_log_alarm("row lost");
    const std::string log = std::string("row lost\n") + br::text_log_alarm_end;
    EXPECT_EQ(hold.take_alarm_to_show(), log) << "the alarm shown before is not shown again";
    EXPECT_EQ(hold.run_refusal(), range + "\n\n" + log);
    hold.clear_log_alarm();
    EXPECT_TRUE(hold.holds_runs()) << "an APPLY brings no new range";
    EXPECT_TRUE(handler->next_dut_held());
    EXPECT_EQ(hold.run_refusal(), range);
    hold.begin_closing(br::close_cause::signal);
    EXPECT_EQ(hold.run_refusal(), "");
}

TEST_F(StationHold, ClosingRefusesRunsWithoutAWordForGood)
{
    hold.begin_closing(br::close_cause::signal);
    EXPECT_TRUE(hold.closing());
    EXPECT_TRUE(hold.holds_runs());
    EXPECT_EQ(hold.run_refusal(), "");
    hold.raise_log_alarm("a row lost while closing");
    hold.clear_log_alarm();
    EXPECT_TRUE(hold.holds_runs()) << "an APPLY does not undo the close";
}

TEST_F(StationHold, TheStoresHandlerFollowsTheHold)
{
    const handle<idle_handler> handler(new idle_handler);
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, handle<zvbttool::refcount>(handler.get()));
    EXPECT_FALSE(handler->next_dut_held());
    hold.raise_log_alarm("row lost");
    EXPECT_TRUE(handler->next_dut_held());
    hold.clear_log_alarm();
    EXPECT_FALSE(handler->next_dut_held());
    hold.begin_closing(br::close_cause::signal);
    EXPECT_TRUE(handler->next_dut_held());
    hold.clear_log_alarm();
    EXPECT_TRUE(handler->next_dut_held());
}

// A close the window began (the close box or Esc) is taken back, and the
// handler takes its next DUT again; a close a signal began or joined is not.
TEST_F(StationHold, OnlyACloseTheWindowBeganIsTakenBack)
{
    using cause = br::close_cause;
    const handle<idle_handler> handler(new idle_handler);
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, handle<zvbttool::refcount>(handler.get()));
    const struct {
        const char* name;
        std::vector<cause> causes;
        bool taken_back;
    } cases[] = {
        {"the close box or Esc", {cause::window}, true},
        {"a signal", {cause::signal}, false},
        {"a signal during the window's close", {cause::window, cause::signal}, false},
        {"the close box after a signal", {cause::signal, cause::window}, false},
        {"no close", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hold.reset();
        handler->hold_next_dut(false);
        for (const cause by : c.causes)
            hold.begin_closing(by);
        EXPECT_EQ(hold.take_back_close(), c.taken_back);
        const bool closing = !c.causes.empty() && !c.taken_back;
        EXPECT_EQ(hold.closing(), closing);
        EXPECT_EQ(hold.holds_runs(), closing);
        EXPECT_EQ(handler->next_dut_held(), closing);
        EXPECT_FALSE(hold.take_back_close()) << "nothing left to take back";
    }
}

// A click on Configure that waits for the handler view's running test holds
// the handler's next DUT but no RUN; a log alarm raised meanwhile keeps
// holding once the click no longer does.
TEST_F(StationHold, ALeaveAskedHoldsTheHandlersNextDutOnly)
{
    const handle<idle_handler> handler(new idle_handler);
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, handle<zvbttool::refcount>(handler.get()));
    hold.hold_for_leave(true);
    EXPECT_TRUE(hold.leave_held());
    EXPECT_TRUE(handler->next_dut_held());
    EXPECT_FALSE(hold.holds_runs()) << "the other views' RUN is not the handler's";
    EXPECT_EQ(hold.run_refusal(), "");
    hold.raise_log_alarm("row lost");
    hold.hold_for_leave(false);
    EXPECT_TRUE(handler->next_dut_held());
    hold.clear_log_alarm();
    EXPECT_FALSE(handler->next_dut_held());
}

// The log alarm's slot says whose alarm stands: the log folder's or the
// settings file's (an address or a log S/N it did not take).
TEST_F(StationHold, TheLogAlarmsSlotSaysWhoseAlarmStands)
{
    EXPECT_FALSE(hold.settings_file_alarm());
    hold.raise_address_save_alarm("/station/bench.ini: no space left on device");
    hold.raise_log_alarm("row lost");
    EXPECT_TRUE(hold.settings_file_alarm()) << "the first alarm stands";
    hold.clear_log_alarm();
    EXPECT_FALSE(hold.settings_file_alarm());
    hold.raise_log_alarm("row lost");
    EXPECT_FALSE(hold.settings_file_alarm());
    hold.clear_log_alarm();
    hold.raise_serial_save_alarm("Cannot save the log's next S/N 8 to /station/bench.ini: no space left on device");
    EXPECT_TRUE(hold.settings_file_alarm()) << "the log's S/N not saved";
    EXPECT_EQ(hold.log_alarm(), "Cannot save the log's next S/N 8 to /station/bench.ini: no space left on device\n"
                                "The row's S/N was left empty.\n" +
                                    std::string(br::text_serial_save_alarm_end));
    EXPECT_TRUE(hold.holds_runs());
}

TEST(LogFolderFault, NamesTheFolderAndTheReason)
{
    zv_test::scratch_dir dir;
    const auto file = dir.write("plain", "x");
    const struct {
        std::string folder;
        std::string fault;
    } cases[] = {
        {dir.path().string(), ""},
        {file.string(), "The log folder " + file.string() + ": not a folder"},
        {(dir.path() / "gone").string(), "The log folder " + (dir.path() / "gone").string() + ": No such file or directory"},
        {(file / "log").string(), "The log folder " + (file / "log").string() + ": Not a directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(br::log_folder_fault(c.folder), c.fault) << c.folder;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone")) << "nothing is made";
    }
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), (std::set<std::string>{"plain"})) << "the probe is removed";

    // A folder that takes files: the row's own failure, with the system's reason.
    const br::log_row_status status{br::log_error_write, "[ERROR] write file err:28", "No space left on device"};
    EXPECT_EQ(br::log_row_failure(dir.path().string(), "\\run1.csv", status),
              "The log row was not written into " + (dir.path() / "run1.csv").string() +
                  ": [ERROR] write file err:28 (No space left on device)");
    EXPECT_EQ(br::log_row_failure(file.string(), "run1.csv", status), "The log folder " + file.string() + ": not a folder");
}

// A folder on a full disk makes files but takes no row's bytes: the check
// says so (a file-size limit stands in for the full disk) and leaves nothing.
TEST(LogFolderFault, AFolderThatTakesNoRowIsAFault)
{
    zv_test::scratch_dir dir;
    std::string fault;
    {
        zv_test::file_size_limit limit(br::log_probe_bytes / 2);
        fault = br::log_folder_fault(dir.path().string());
    }
    EXPECT_EQ(fault, "The log folder " + dir.path().string() + ": no log row can be written in it: File too large");
    EXPECT_TRUE(zv_test::scratch_dir::names(dir.path()).empty()) << "the probe is removed";
    EXPECT_EQ(br::log_folder_fault(dir.path().string()), "");
}

// Two sites (or a site and APPLY) checking one folder at once never meet on
// one probe name: every check of a usable folder passes.
TEST(LogFolderFault, ChecksAtOnceAllPass)
{
    zv_test::scratch_dir dir;
    const std::string folder = dir.path().string();
    std::vector<std::thread> checkers;
    std::vector<std::string> faults[2];
    for (auto& found : faults) {
        checkers.emplace_back([&folder, &found] {
            for (int n = 0; n < 200; ++n)
                if (std::string fault = br::log_folder_fault(folder); !fault.empty())
                    found.push_back(std::move(fault));
        });
    }
    for (auto& checker : checkers)
        checker.join();
    for (const auto& found : faults)
        EXPECT_TRUE(found.empty()) << found.size() << " failed, the first: " << found.front();
    EXPECT_TRUE(zv_test::scratch_dir::names(dir.path()).empty());
}

}  // namespace
