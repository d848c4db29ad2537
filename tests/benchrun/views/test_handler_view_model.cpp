// The handler view's model with a fake handler (scripted bar codes,
// recorded results) and fake runs; the tests play the site threads by
// queueing the notifications a tester sends.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/instruments/pkx/pkx_ats.h"
#include "benchrun/support/board_double.h"
#include "benchrun/views/handler_view_model.h"
#include "support/device_keys.h"
#include "support/scratch_dir.h"
#include "support/trace_capture.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/notify_queue.h"

namespace test_handler_view_model {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;
namespace dev = zvbttool::zvbtdev;

constexpr std::uint32_t failing_item = 2100;

class fake_handler final : public handler_base {
public:
    explicit fake_handler(bool address, bool operator_id = true) : handler_base("PKX_ATS")
    {
        support_field(handler_field_mac);
        support_field(handler_field_op_id);
        support_field(handler_field_sn);
        if (address)
            request_field(handler_field_mac, {});
        if (operator_id)
            request_field(handler_field_op_id, {});
        request_field(handler_field_sn, {});
    }
    bool open() override { return true; }
    void close() override {}
    bool start_wait_signal() override
    {
        ++starts;
        calls.push_back("start");
        if (!wait_refused.empty())
            refuse_wait(1, wait_refused);
        return accept_start && wait_refused.empty();
    }
    std::optional<ats_result_type> take_kept_result(int site) override
    {
        if (!kept || kept->site != site)
            return std::nullopt;
        std::optional<ats_result_type> taken;
        taken.swap(kept);
        return taken;
    }
    bool hand_over(const ats_result_type& result) override
    {
        calls.push_back("hand_over " + result.serial_number);
        if (accept)
            return true;
        kept = result;
        return refuse(result.site, reason);
    }
    // The poll left the site's offer untaken.
    void offer_refused(int site, const std::string& why)
    {
        refuse_offer(site, why);
        post_site_message(site);
    }
    bool stop_wait_signal() override
    {
        ++stops;
        return true;
    }
    bool end_test(const std::vector<ats_result_type>& results) override
    {
        handed.push_back(results);
        if (accept)
            return true;
        for (const auto& result : results) {
            if (!reason.empty())
                refuse(result.site, reason);
        }
        return false;
    }
    bool holds_dut(int) const override { return holding; }
    bool ready() override { return true; }
    handler_barcode_type get_barcode(int site) override
    {
        ++barcode_reads;
        return barcodes[site];
    }

    std::map<int, handler_barcode_type> barcodes;
    std::vector<std::vector<ats_result_type>> handed;
    bool accept = true;
    std::string reason = "one result at a time";
    bool holding = false;
    bool accept_start = true;
    std::string wait_refused;   // site 1 cannot wait, for this reason
    std::optional<ats_result_type> kept;
    std::vector<std::string> calls;
    int starts = 0;
    int stops = 0;
    int barcode_reads = 0;
};

struct fake_run final : site_run {
    void on_ui_reply(const ui_info&) override {}
};

class handler_view_model_test : public zv_test::station_store_test {
protected:
    handler_view_model_test()
    {
        init_datacenter_defaults();
        publish_msf_to_dc(benchrun::msf_content{{{"GU", "1"}, {"PRODUCTNAME", "speaker"}}, {{failing_item, ""}}, {}});
        init_bin_base({failing_item});
        set_bin_number(failing_item, 3);
        dc_set_string(PRODUCT_NAME, "speaker");
        dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
        dc_set_string(LOGGER_FNAME, "rig_log.csv");
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_bool(IS_PARALLEL_TEST_DONE, false);
        dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(handler.get()));
        handler->barcodes[1] = {"00:5A:0D:11:22:33", "op7", "SN1"};
        handler->barcodes[2] = {"00:5A:0D:11:22:34", "op8", "SN2"};
    }

    handler_view_seams seams()
    {
        handler_view_seams s;
        s.probes.board_alive = [this](int) { return board_alive; };
        s.probes.release_board = [](int) {};
        s.probes.attach_board = [this](int, bool) {
            ++attaches;
            return true;
        };
        s.probes.board_exists = [](int) { return true; };
        s.probes.board_rf_init = [](int) { return true; };
        s.probes.rf_exists = [](int) { return true; };
        s.probes.rf_check = [](int, std::uint32_t) { return true; };
        s.runs = [this](int site, const site_run_config& config, site_instruments) {
            created.push_back(site);
            configs[site] = config;
            return std::unique_ptr<site_run>(new fake_run());
        };
        s.devices = [this](int) {
            site_instruments devices;
            if (with_devices) {
                devices.dut = handle<dev::dutbase_type>(new dev::dutbase_type(L"USB", zv_test::kw6301_001_key, 115200));
                devices.board = handle<dev::test_board_type>(new zv_test::board_double());
            }
            return devices;
        };
        s.message = [this](const std::string& text, const std::string&) { messages.push_back(text); };
        s.notify = [this](int site, const ui_info& info) { queue.append(site, info); };
        return s;
    }

    // A handler that gives each DUT its address in its Barcode.ini.
    void use_handler_addresses()
    {
        handler = handle<fake_handler>(new fake_handler(true));
        dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(handler.get()));
        dc_set_size(SIZE_BTADDR_TYPE, address_mode_from_handler);
        dc_set_string(STRI_BTADDR_SEARCH_TYPE, "INDEX");
        dc_set_size(SIZE_BTADDR_SEARCH_INDEX, 0);
        dc_set_bool(BOOL_BTADDR_HAS_DELIMITER, true);
    }

    handler_view_model& shown()
    {
        model = std::make_unique<handler_view_model>(seams());
        model->show(&window);
        return *model;
    }
    // The PKX ATS handler on its two site folders in folder, the station's handler.
    static handle<pkx_ats> pkx_ats_on(const zv_test::scratch_dir& folder)
    {
        std::filesystem::create_directories(folder.file("SITE1"));
        std::filesystem::create_directories(folder.file("SITE2"));
        handle<pkx_ats> ats = make_pkx_ats("PKX_ATS", folder.path(), 2, false);
        dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(ats.get()));
        return ats;
    }
    // The site's tester ends its run.
    void finish(int site, bool pass, std::uint32_t item = failing_item)
    {
        ui_info status(ui_info::kind_status, "measuring");
        queue.append(site, status);
        ui_info result = pass ? ui_info::make_result("", true, 0, 0, "")
                              : ui_info::make_result(std::to_string(item) + "-05", false, item, 5, "TX power low");
        // The tester reports the SN the handler gave with the result.
        result.handler_serial = handler->barcodes[site].sn;
        queue.append(site, result);
        drain();
    }
    void drain() { model->apply(queue.take()); }
    std::string text(int id) const { return model->label(id).text; }

    handle<fake_handler> handler{new fake_handler(false)};
    notification_queue queue;
    platform::notify_queue window;
    std::unique_ptr<handler_view_model> model;
    std::vector<int> created;
    std::map<int, site_run_config> configs;
    std::vector<std::string> messages;
    bool board_alive = true;
    bool with_devices = true;
    int attaches = 0;
};

TEST_F(handler_view_model_test, ThreePassesAndOneFailureGiveYield75AndEachResultItsBin)
{
    auto& view = shown();
    EXPECT_EQ(text(1331), "Waitting Signal");
    EXPECT_EQ(text(1069), "Waitting Signal");
    EXPECT_EQ(text(1204), "speaker");
    EXPECT_EQ(text(1314), "0.00");
    EXPECT_EQ(handler->starts, 1);

    view.on_signal(1);
    EXPECT_EQ(text(1331), "Testing...");
    EXPECT_TRUE(view.running(1));
    EXPECT_EQ(configs[1].handler_serial, "SN1");
    EXPECT_EQ(text(1306), "op7");
    EXPECT_EQ(get_operator_name(), "op7");
    finish(1, true);
    view.on_signal(2);
    finish(2, true);
    view.on_signal(1);
    finish(1, true);
    view.on_signal(2);
    finish(2, false);

    EXPECT_EQ(created, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(text(1179), "00003");
    EXPECT_EQ(text(1153), "00001");
    EXPECT_EQ(text(1313), "00004");
    EXPECT_EQ(text(1314), "75.00");
    // Site 2: one pass (bin 1) then a failure of item 2100, mapped to bin 3.
    EXPECT_EQ(text(1286), "2100-05");
    EXPECT_EQ(model->label(1286).colour, colour_fail);
    EXPECT_EQ(text(1287), "BIN3");
    EXPECT_EQ(text(1305), "measuring");
    EXPECT_EQ(text(1069), "Waitting Signal");
    const int values[] = {1296, 1297, 1298, 1299, 1300, 1301, 1302, 1303};
    const char* expected[] = {"00001", "00001", "00002", "00001", "00000", "00001", "00000", "00000"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(text(values[i]), expected[i]) << values[i];
        EXPECT_EQ(model->label(values[i]).back, values[i] == 1301 ? colour_bin_highlight : 0u) << values[i];
    }
    EXPECT_EQ(text(1267), "PASS");
    EXPECT_EQ(model->label(1267).colour, colour_pass);

    ASSERT_EQ(handler->handed.size(), 4u);
    const ats_result_type& last = handler->handed[3].at(0);
    EXPECT_EQ(last.site, 2);
    EXPECT_EQ(last.bin, 3);
    EXPECT_FALSE(last.passed);
    EXPECT_EQ(last.yield_total, 2u);
    EXPECT_EQ(last.yield_pass, 1u);
    EXPECT_EQ(last.error_code, "2100-05");
    EXPECT_EQ(last.error_message, "TX power low");
    EXPECT_EQ(last.log_file_path, "rig_log.csv");
    EXPECT_EQ(handler->handed[0].at(0).bin, 1);
    EXPECT_FALSE(view.running(2));
}

// Each site's run carries the operator ID its own DUT came with: site 2's
// DUT taken before site 1 takes one logs site 2's, not the operator typed at
// APPLY; the view's operator line follows site 1's. A handler that hands no
// operator ID over leaves the station's operator to the runs.
TEST_F(handler_view_model_test, EachSitesRunCarriesTheOperatorItsDutCameWith)
{
    dc_set_string(OPERATOR_NAME, "typed");
    auto& view = shown();
    view.on_signal(2);
    EXPECT_EQ(configs[2].operator_id, std::optional<std::string>("op8"));
    EXPECT_EQ(get_operator_name(), "typed");
    finish(2, true);
    view.on_signal(1);
    EXPECT_EQ(configs[1].operator_id, std::optional<std::string>("op7"));
    EXPECT_EQ(text(1306), "op7");
    finish(1, true);
    handler->barcodes[2].op_id = "op9";
    view.on_signal(2);
    EXPECT_EQ(configs[2].operator_id, std::optional<std::string>("op9"));
    EXPECT_EQ(get_operator_name(), "op7");
    finish(2, true);

    handler = handle<fake_handler>(new fake_handler(false, false));
    dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(handler.get()));
    dc_set_string(OPERATOR_NAME, "typed");
    auto& plain = shown();
    plain.on_signal(1);
    EXPECT_EQ(configs[1].operator_id, std::nullopt);
    EXPECT_EQ(get_operator_name(), "typed");
    finish(1, true);
}

TEST_F(handler_view_model_test, EachDrainHandsTheViewOnlyTheLabelsItWrote)
{
    auto& view = shown();
    // The first render takes every label of the table.
    std::size_t rows = 0;
    for (const auto& row : handler_label_table)
        rows += row.id >= 0 ? 1 : 0;
    EXPECT_EQ(view.take_changed_labels().size(), rows);
    EXPECT_TRUE(view.take_changed_labels().empty());

    view.on_signal(1);
    (void)view.take_changed_labels();
    // A status line on site 1: its status label alone.
    queue.append(1, ui_info(ui_info::kind_status, "measuring"));
    drain();
    EXPECT_EQ(view.take_changed_labels(), (std::vector<int>{1304}));
    // Its result: site 1's result, bin, state and counters, the station's totals and yield.
    queue.append(1, ui_info::make_result("", true, 0, 0, ""));
    drain();
    const std::vector<int> changed = view.take_changed_labels();
    for (const int id : {1267, 1268, 1331, 1277, 1278, 1279, 1280, 1179, 1313, 1314})
        EXPECT_NE(std::find(changed.begin(), changed.end(), id), changed.end()) << id;
    for (const int id : {1286, 1287, 1305, 1069, 1296, 1204, 1266})
        EXPECT_EQ(std::find(changed.begin(), changed.end(), id), changed.end()) << id;
}

// A row the log did not take: the DUT's result, bin and count stay and go to
// the handler; the handler holds its next DUT, and the waiting label says why
// on a second line until an APPLY ends the alarm.
TEST_F(handler_view_model_test, ALogAlarmHoldsTheHandlersNextDutAndSaysSo)
{
    auto& view = shown();
    view.on_signal(1);
    the_station_hold().raise_log_alarm("The log folder /l: not a folder");   // the site's save-log step
    queue.append(1, ui_info::make_result("0000-70", false, 0, 70, "open logger file handle"));
    drain();
    EXPECT_TRUE(handler->next_dut_held());
    EXPECT_EQ(text(1267), "0000-70");
    EXPECT_EQ(text(1268), "BIN4");
    EXPECT_EQ(text(1279), "00001");   // COUNT
    ASSERT_EQ(handler->handed.size(), 1u);
    EXPECT_EQ(handler->handed[0][0].error_code, "0000-70");
    EXPECT_EQ(text(1331), std::string(text_waiting_signal) + "\n" + text_held_for_log);

    // A DUT the handler had placed already still runs and is answered.
    view.on_signal(2);
    EXPECT_TRUE(view.running(2));

    the_station_hold().clear_log_alarm();
    EXPECT_FALSE(handler->next_dut_held());
    finish(2, true);
    EXPECT_EQ(text(1069), text_waiting_signal);
}

// The waiting label names the alarm that holds the next DUT: the log
// folder's, or the settings file's that did not save an address or an S/N;
// once the settings folder was replaced under the station, no APPLY can save
// again and the label asks for a restart.
TEST_F(handler_view_model_test, TheWaitingLabelNamesWhatHoldsTheNextDut)
{
    struct row {
        const char* what;
        void (station_hold::*raise)(const std::string&);
        bool folder_replaced;
        const char* held;
    };
    const row rows[] = {
        {"a row not written", &station_hold::raise_log_alarm, false, text_held_for_log},
        {"an address not saved", &station_hold::raise_address_save_alarm, false, text_held_for_settings_file},
        {"an S/N not saved", &station_hold::raise_serial_save_alarm, false, text_held_for_settings_file},
        {"an address not saved, the folder replaced", &station_hold::raise_address_save_alarm, true,
         text_held_for_restart},
        {"an S/N not saved, the folder replaced", &station_hold::raise_serial_save_alarm, true, text_held_for_restart},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        the_station_hold().reset();
        // A station whose saves found its settings folder replaced.
        station_settings_lock settings;
        settings.replaced = "The settings folder /station was replaced while this station ran";
        std::optional<station_saves_scope> saves;
        if (r.folder_replaced)
            saves.emplace(settings);
        auto& view = shown();
        view.on_signal(1);
        (the_station_hold().*r.raise)("/station/bench.ini: no space left on device");
        finish(1, false);
        EXPECT_TRUE(handler->next_dut_held());
        EXPECT_EQ(text(1331), std::string(text_waiting_signal) + "\n" + r.held);
        EXPECT_EQ(text(1069), std::string(text_waiting_signal) + "\n" + r.held);
    }
}

TEST_F(handler_view_model_test, WithOneSiteOnlySiteOneIsRegistered)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    shown();
    EXPECT_EQ(text(1069), "Idle");
    handler->post_site_message(2);
    EXPECT_FALSE(window.take(0ms));
    handler->post_site_message(1);
    const auto posted = window.take(0ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, msg_handler_site1);
}

TEST_F(handler_view_model_test, ASignalWhileTheSiteRunsReadsTheBarCodeAndStartsNothing)
{
    auto& view = shown();
    view.on_signal(1);
    handler->barcodes[1].sn = "NO_PROVIDE";
    view.on_signal(1);
    EXPECT_EQ(handler->barcode_reads, 2);
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(view.get_site_input(1).serial_number, "NO_PROVIDE");
    EXPECT_EQ(messages, (std::vector<std::string>{"Site1 ini SN not correct\nSN=NO_PROVIDE"}));
}

TEST_F(handler_view_model_test, MissingBarCodeFieldsAreReportedAndTheRunStillStarts)
{
    struct row {
        handler_barcode_type barcode;
        std::vector<std::string> messages;
    };
    const std::vector<row> rows = {
        {{"", "op", "no_provide"}, {}},
        {{"", "NO_PROVIDE", "SN"}, {"Site2 ini OP_ID not correct\nOP_ID=NO_PROVIDE"}},
        {{"", "", ""}, {"Site2 ini OP_ID not correct\nOP_ID=", "Site2 ini SN not correct\nSN="}},
    };
    for (const auto& r : rows) {
        auto& view = shown();
        messages.clear();
        created.clear();
        handler->barcodes[2] = r.barcode;
        view.on_signal(2);
        EXPECT_EQ(messages, r.messages) << r.barcode.op_id << "/" << r.barcode.sn;
        EXPECT_EQ(created, (std::vector<int>{2}));
        finish(2, true);
    }
}

TEST_F(handler_view_model_test, SitesThatCannotRunAnswerTheHandlerWith0000_99)
{
    struct row {
        const char* what;
        bool board_alive;
        bool with_devices;
        bool gu;
        std::size_t messages;
    };
    const row rows[] = {
        {"dead board", false, true, true, 0},
        {"no GU", true, true, false, 0},
        {"preparation error", true, false, true, 1},
    };
    for (const auto& r : rows) {
        board_alive = r.board_alive;
        with_devices = r.with_devices;
        publish_msf_to_dc(benchrun::msf_content{r.gu ? std::map<std::string, std::string>{{"GU", "1"}}
                                           : std::map<std::string, std::string>{},
                                      {{failing_item, ""}}, {}});
        handler->handed.clear();
        messages.clear();
        created.clear();
        auto& view = shown();
        view.on_signal(1);
        EXPECT_TRUE(created.empty()) << r.what;
        EXPECT_EQ(text(1331), "SITE ERROR") << r.what;
        EXPECT_EQ(messages.size(), r.messages) << r.what;
        drain();
        EXPECT_EQ(text(1267), "0000-99") << r.what;
        EXPECT_EQ(text(1268), "BIN4") << r.what;
        EXPECT_EQ(text(1283), "00001") << r.what;   // BIN4
        EXPECT_EQ(model->label(1283).back, colour_bin_highlight) << r.what;
        EXPECT_EQ(text(1153), "00001") << r.what;
        ASSERT_EQ(handler->handed.size(), 1u) << r.what;
        EXPECT_EQ(handler->handed[0][0].bin, 4) << r.what;
        EXPECT_EQ(handler->handed[0][0].error_message, "check instrument fail") << r.what;
        // The handler knows the DUT by the SN it gave.
        EXPECT_EQ(handler->handed[0][0].serial_number, "SN1") << r.what;
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"This is a program error"}));
    EXPECT_EQ(attaches, 1) << "the dead board was looked for again";
}

TEST_F(handler_view_model_test, AnAddressTheHandlerShouldGiveAndDidNotIsAnsweredWithoutARun)
{
    use_handler_addresses();
    handler->barcodes[1] = {"00:5A:0D:11:22:33", "op7", "SN1"};
    handler->barcodes[2] = {"NO_PROVIDE", "op8", "SN2"};
    auto& view = shown();
    view.on_signal(1);
    EXPECT_EQ(configs[1].operator_address, 0x005A0D112233ull);
    view.on_signal(2);
    EXPECT_EQ(created, (std::vector<int>{1}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Cannot get BD ADDR at Site2\nSource=NO_PROVIDE"}));
    drain();
    EXPECT_EQ(text(1286), "0000-99");
    ASSERT_EQ(handler->handed.size(), 1u);
    EXPECT_EQ(handler->handed[0][0].site, 2);
    EXPECT_FALSE(handler->handed[0][0].passed);
    EXPECT_EQ(handler->handed[0][0].serial_number, "SN2");
}

// Barcode.ini refused after the DUT was taken (a pipe put there): the DUT is
// answered once, untested, under its own SN (none when it could not be
// read), never the site's previous DUT's; one alarm, and the site is held.
TEST_F(handler_view_model_test, ADutWhoseFilesWereRefusedAfterItsTakeIsAnsweredOnceUnderItsOwnSn)
{
    const std::string refusal = "/ats/SITE2/Barcode.ini: a named pipe, not a regular file";
    for (const char* own : {"SN9", "NO_PROVIDE"}) {
        SCOPED_TRACE(own);
        the_station_hold().reset();
        handler->handed.clear();
        created.clear();
        handler->barcodes[2] = {"", "op8", "SN2"};
        auto& view = shown();
        view.on_signal(2);
        finish(2, true);   // the site's previous DUT
        handler->barcodes[2] = {"", "NO_PROVIDE", own, refusal};
        view.on_signal(2);
        EXPECT_EQ(created, (std::vector<int>{2}));
        drain();
        EXPECT_EQ(text(1286), "0000-99");
        ASSERT_EQ(handler->handed.size(), 2u);
        const ats_result_type& answer = handler->handed[1][0];
        EXPECT_EQ(answer.site, 2);
        EXPECT_FALSE(answer.passed);
        EXPECT_EQ(answer.error_message, refusal);
        EXPECT_EQ(answer.serial_number, std::string(own) == "SN9" ? "SN9" : "");
        const std::string sn = std::string(own) == "SN9" ? "SN9" : "(none)";
        EXPECT_EQ(view.take_alarms(), std::vector<std::string>{"The DUT the handler placed on Site2, SN " + sn +
                                                               ", was not tested: " + refusal + "\n" +
                                                               text_taken_refusal_alarm_end});
        EXPECT_TRUE(the_station_hold().refused_site_held(2));
        EXPECT_EQ(text(1069), std::string(text_handler_refused_start) + "\n" + text_held_for_refusal);
    }
}

// The handler left an offer untaken for its refused files: no run and no
// answer (the DUT is the handler's), one alarm naming the site, the file and
// why, and the site is held until APPLY while the other goes on.
TEST_F(handler_view_model_test, AnOfferLeftUntakenRaisesOneAlarmAndHoldsItsSite)
{
    const std::string why = "/ats/SITE1/Barcode.ini: a symbolic link stands at its name";
    auto& view = shown();
    handler->offer_refused(1, why);
    ASSERT_TRUE(window.take(0ms));
    view.on_signal(1);
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(handler->barcode_reads, 0);
    drain();
    EXPECT_TRUE(handler->handed.empty());
    EXPECT_EQ(view.take_alarms(), std::vector<std::string>{"The DUT the handler placed on Site1 was not taken: " +
                                                           why + "\n" + text_offer_refusal_alarm_end});
    EXPECT_EQ(text(1331), std::string(text_handler_refused_start) + "\n" + text_held_for_refusal);
    EXPECT_TRUE(the_station_hold().refused_site_held(1));
    EXPECT_FALSE(handler->takes_next_dut(1));
    EXPECT_TRUE(handler->takes_next_dut(2));
    // A second signal raises nothing more; the view may be left for the APPLY.
    view.on_signal(1);
    EXPECT_TRUE(view.take_alarms().empty());
    view.on_signal(2);
    EXPECT_EQ(created, (std::vector<int>{2}));
    finish(2, true);
    EXPECT_TRUE(view.kill_active());
}

// A site the handler cannot make wait is refused alone: its alarm names the
// file and why, it is held until APPLY, and the other site waits.
TEST_F(handler_view_model_test, ASiteThatCannotWaitIsRefusedAloneWithAnAlarm)
{
    handler->wait_refused = "/ats/SITE1/EOT.ini: a symbolic link stands at its name";
    shown();
    EXPECT_EQ(text(1331), std::string(text_handler_refused_start) + "\n" + text_held_for_refusal);
    EXPECT_EQ(text(1069), "Waitting Signal");
    EXPECT_EQ(model->take_alarms(),
              std::vector<std::string>{"Site1 cannot wait for the handler's DUTs: " + handler->wait_refused + "\n" +
                                       text_wait_refusal_alarm_end});
    EXPECT_TRUE(the_station_hold().refused_site_held(1));
    EXPECT_FALSE(the_station_hold().refused_site_held(2));

    // Shown again without an APPLY: the site is still refused, with no second alarm.
    ASSERT_TRUE(model->kill_active());
    model->show(&window);
    EXPECT_EQ(text(1331), std::string(text_handler_refused_start) + "\n" + text_held_for_refusal);
    EXPECT_TRUE(model->take_alarms().empty());
    // After an APPLY that did not mend it: the alarm again.
    ASSERT_TRUE(model->kill_active());
    the_station_hold().clear_refused_sites();
    model->applied_changed();
    model->show(&window);
    EXPECT_EQ(model->take_alarms().size(), 1u);
    EXPECT_TRUE(the_station_hold().refused_site_held(1));
}

// A result the handler kept (its folder refused it) is taken back as the view
// is left and handed to the handler of the next show before its sites wait;
// refused again after an APPLY, the alarm again (without one, the alarm shown
// already is not raised again).
TEST_F(handler_view_model_test, AKeptResultGoesBackBeforeTheSitesWaitAgain)
{
    handler->accept = false;
    handler->reason = "/ats/SITE1/Status.ini: a named pipe, not a regular file";
    auto& view = shown();
    view.on_signal(1);
    finish(1, false);
    handler->kept = handler->handed.at(0).at(0);
    EXPECT_EQ(view.take_alarms().size(), 1u);
    ASSERT_TRUE(view.kill_active());
    EXPECT_FALSE(handler->kept) << "taken back";

    // Shown again without an APPLY: handed over and refused for the same
    // reason; the site stays held, and its alarm is not raised twice.
    handler->calls.clear();
    view.show(&window);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"hand_over SN1", "start"}));
    EXPECT_TRUE(view.take_alarms().empty());
    EXPECT_EQ(text(1331), std::string(text_handler_refused) + "\n" + text_held_for_refusal);
    ASSERT_TRUE(view.kill_active());

    // Shown again after an APPLY, with the folder still refusing: the alarm again, the site held.
    the_station_hold().clear_refused_sites();   // the APPLY
    view.applied_changed();
    handler->calls.clear();
    view.show(&window);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"hand_over SN1", "start"}));
    EXPECT_EQ(view.take_alarms(), std::vector<std::string>{"The handler refused the result of Site1, DUT SN SN1: " +
                                                           handler->reason + "\n" + text_refusal_alarm_end});
    EXPECT_TRUE(the_station_hold().refused_site_held(1));

    // Mended: the next show hands it over once.
    ASSERT_TRUE(view.kill_active());
    the_station_hold().clear_refused_sites();
    view.applied_changed();
    handler->accept = true;
    handler->calls.clear();
    view.show(&window);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"hand_over SN1", "start"}));
    EXPECT_TRUE(view.take_alarms().empty());
    EXPECT_EQ(text(1331), "Waitting Signal");
    ASSERT_TRUE(view.kill_active());
    handler->calls.clear();
    view.show(&window);
    EXPECT_EQ(handler->calls, (std::vector<std::string>{"start"}));
}

// The PKX ATS handler behind a hook that lets its poll take site 1's offer
// right after the view looked whether a site is busy, before it stops them.
class poll_after_the_look final : public handler_base {
public:
    explicit poll_after_the_look(handle<pkx_ats> handler) : handler_base("PKX_ATS"), inner(std::move(handler))
    {
        support_field(handler_field_op_id);
        support_field(handler_field_sn);
        request_field(handler_field_op_id, {});
        request_field(handler_field_sn, {});
    }
    bool open() override { return true; }
    void close() override {}
    void reg_msg(int site, platform::notify_target* target, std::uint32_t message, std::uintptr_t wparam,
                 std::intptr_t lparam) override
    {
        inner->reg_msg(site, target, message, wparam, lparam);
    }
    void unreg_msg(int site, platform::notify_target* target) override { inner->unreg_msg(site, target); }
    bool start_wait_signal() override { return inner->start_wait_signal(); }
    bool stop_wait_signal() override { return inner->stop_wait_signal(); }
    bool end_test(const std::vector<ats_result_type>& results) override { return inner->end_test(results); }
    bool ready() override { return true; }
    handler_barcode_type get_barcode(int site) override { return inner->get_barcode(site); }
    bool holds_dut(int site) const override
    {
        const bool holds = inner->holds_dut(site);
        if (site == 2 && armed) {   // the view's last look
            armed = false;
            inner->poll_sites();
        }
        return holds;
    }

    handle<pkx_ats> inner;
    mutable bool armed = false;
};

// Leaving the view as the handler's DUT is taken: the DUT keeps the view,
// is tested and answered; the other site waits again.
TEST_F(handler_view_model_test, ADutTakenAsTheViewIsLeftKeepsTheViewAndIsAnswered)
{
    zv_test::scratch_dir folder;
    std::filesystem::create_directories(folder.file("SITE1"));
    std::filesystem::create_directories(folder.file("SITE2"));
    folder.write("SITE1/Barcode.ini", "[Data]\r\nOP_ID=op7\r\nSN=SN1\r\n");
    const handle<poll_after_the_look> racing(
        new poll_after_the_look(make_pkx_ats("PKX_ATS", folder.path(), 2, false)));
    dc_set_refptr(SLT_HANDLER_PTR, handle<refcount>(racing.get()));
    auto& view = shown();
    const auto state = [&](int site) { return racing->inner->site_ctrl(site)->state(); };
    ASSERT_EQ(state(1), pkx_ats::site_ctrl_type::waiting_sot);
    folder.write("SITE1/SOT.ini", "");
    racing->armed = true;
    EXPECT_FALSE(view.kill_active());
    EXPECT_EQ(state(1), pkx_ats::site_ctrl_type::sot_seen);
    EXPECT_EQ(state(2), pkx_ats::site_ctrl_type::waiting_sot);
    EXPECT_TRUE(view.handler());

    std::filesystem::remove(folder.file("SITE1/SOT.ini"));
    racing->inner->poll_sites();
    const auto posted = window.take(0ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, msg_handler_site1);
    view.on_signal(1);
    ASSERT_TRUE(view.running(1));
    EXPECT_EQ(configs[1].handler_serial, "SN1");
    finish(1, true);
    EXPECT_EQ(platform::ini_read_string(folder.file("SITE1/Status.ini"), "Status", "TestResult", "?"), "PASS");
    EXPECT_EQ(state(1), pkx_ats::site_ctrl_type::waiting_sot);
    EXPECT_TRUE(view.kill_active());
}

// A click on Configure while site 1 tests holds the handler's next DUT on
// every site: the offers on site 2 and, after its result, on site 1 stay
// untaken (EOT.ini kept), the idle sites say why, and the view is left once
// the running test ended. The operator back on the view before that, or the
// view shown again after it, takes DUTs again.
TEST_F(handler_view_model_test, AClickOnConfigureTakesNoNextDutAndLeavesWhenTheRunningTestEnds)
{
    struct row {
        const char* what;
        bool stays;   // the operator goes back to the view before the test ends
    };
    const row rows[] = {{"the view left when the test ends", false}, {"the operator back on the view", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        the_station_hold().reset();
        created.clear();
        zv_test::scratch_dir folder;
        const handle<pkx_ats> ats = pkx_ats_on(folder);
        auto& view = shown();
        const auto state = [&](int site) { return ats->site_ctrl(site)->state(); };
        const auto offer = [&](int site, const std::string& sn) {
            folder.write("SITE" + std::to_string(site) + "/Barcode.ini", "[Data]\r\nOP_ID=op7\r\nSN=" + sn + "\r\n");
            folder.write("SITE" + std::to_string(site) + "/SOT.ini", "");
        };
        // Site 1 takes its DUT and tests it.
        offer(1, "SN1");
        ats->poll_sites();
        std::filesystem::remove(folder.file("SITE1/SOT.ini"));
        ats->poll_sites();
        const auto posted = window.take(0ms);
        ASSERT_TRUE(posted);
        view.on_signal(1);
        ASSERT_TRUE(view.running(1));

        // Configure clicked: refused, and no next DUT is taken on any site.
        EXPECT_FALSE(view.kill_active());
        view.ask_leave();
        EXPECT_EQ(text(1069), std::string(text_waiting_signal) + "\n" + text_held_for_configure);
        offer(2, "SN2");
        ats->poll_sites();
        EXPECT_EQ(state(2), pkx_ats::site_ctrl_type::waiting_sot);
        EXPECT_TRUE(std::filesystem::exists(folder.file("SITE2/EOT.ini"))) << "the offer stays untaken";
        EXPECT_FALSE(window.take(0ms));

        if (r.stays) {
            view.stay();
            EXPECT_EQ(text(1069), text_waiting_signal);
            ats->poll_sites();
            EXPECT_EQ(state(2), pkx_ats::site_ctrl_type::sot_seen) << "site 2 takes its DUT again";
            EXPECT_FALSE(std::filesystem::exists(folder.file("SITE2/EOT.ini")));
            finish(1, true);
            EXPECT_FALSE(view.kill_active()) << "site 2 holds its DUT";
            continue;
        }

        finish(1, true);
        EXPECT_EQ(platform::ini_read_string(folder.file("SITE1/Status.ini"), "Status", "TestResult", "?"), "PASS");
        EXPECT_EQ(text(1331), std::string(text_waiting_signal) + "\n" + text_held_for_configure);
        offer(1, "SN3");
        ats->poll_sites();
        EXPECT_EQ(state(1), pkx_ats::site_ctrl_type::waiting_sot);
        EXPECT_EQ(state(2), pkx_ats::site_ctrl_type::waiting_sot);
        EXPECT_FALSE(window.take(0ms));
        // The running test ended: the view is left, with both offers untaken.
        EXPECT_FALSE(view.busy(1));
        EXPECT_FALSE(view.busy(2));
        ASSERT_TRUE(view.kill_active());
        EXPECT_FALSE(the_station_hold().leave_held());
        EXPECT_TRUE(std::filesystem::exists(folder.file("SITE1/EOT.ini")));
        EXPECT_TRUE(std::filesystem::exists(folder.file("SITE2/EOT.ini")));
        EXPECT_EQ(created, std::vector<int>{1});

        // Shown again without an APPLY: both sites take their DUTs.
        view.show(&window);
        EXPECT_EQ(text(1331), text_waiting_signal);
        ats->poll_sites();
        EXPECT_EQ(state(1), pkx_ats::site_ctrl_type::sot_seen);
        EXPECT_EQ(state(2), pkx_ats::site_ctrl_type::sot_seen);
        model.reset();
    }
}

TEST_F(handler_view_model_test, BinAboveFiveCountsNoBinAndHighlightsNothing)
{
    set_bin_number(failing_item, 7);
    auto& view = shown();
    view.on_signal(1);
    finish(1, false);
    EXPECT_EQ(text(1278), "00001");
    EXPECT_EQ(text(1279), "00001");
    for (int id = 1280; id <= 1284; ++id) {
        EXPECT_EQ(text(id), "00000") << id;
        EXPECT_EQ(model->label(id).back, 0u) << id;
    }
    EXPECT_EQ(text(1268), "BIN7");
}

TEST_F(handler_view_model_test, ParallelResultsGoTogetherAndARefusalIsShown)
{
    dc_set_bool(IS_PARALLEL_TEST_DONE, true);
    handler->accept = false;
    zv_test::trace_capture trace;
    auto& view = shown();
    view.on_signal(1);
    view.on_signal(2);
    finish(1, true);
    EXPECT_TRUE(handler->handed.empty());
    EXPECT_EQ(view.pending_results().size(), 1u);
    finish(2, false);
    ASSERT_EQ(handler->handed.size(), 1u);
    EXPECT_EQ(handler->handed[0].size(), 2u);
    EXPECT_TRUE(view.pending_results().empty());
    // Each site says it is held, under the refusal's own line.
    const std::string held = std::string(text_handler_refused) + "\n" + text_held_for_refusal;
    EXPECT_EQ(text(1331), held);
    EXPECT_EQ(text(1069), held);
    EXPECT_TRUE(trace.contains_text("refused the result of site2, BIN3"));
    // One alarm for the refusal, naming each site, its DUT's SN and the handler's reason.
    EXPECT_EQ(view.take_alarms(),
              std::vector<std::string>{"The handler refused the result of Site1, DUT SN SN1: one result at a time\n"
                                       "The handler refused the result of Site2, DUT SN SN2: one result at a time\n" +
                                       std::string(text_refusal_alarm_end)});
    EXPECT_TRUE(view.take_alarms().empty());
    EXPECT_TRUE(the_station_hold().refused_site_held(1));
    EXPECT_TRUE(the_station_hold().refused_site_held(2));
    EXPECT_TRUE(handler->site_next_dut_held(1) && handler->site_next_dut_held(2));
    // A held site is not busy: the view may be left for the APPLY that ends the hold.
    handler->holding = true;
    EXPECT_FALSE(view.busy(1) || view.busy(2));
    EXPECT_TRUE(view.kill_active());
    the_station_hold().clear_refused_sites();
    EXPECT_FALSE(handler->site_next_dut_held(1) || handler->site_next_dut_held(2));
}

// A handler that refuses without a reason still gets its alarm and its hold.
TEST_F(handler_view_model_test, ARefusalWithoutAReasonIsNamedSo)
{
    handler->accept = false;
    handler->reason.clear();
    auto& view = shown();
    view.on_signal(2);
    finish(2, false);
    ASSERT_EQ(handler->handed.size(), 1u);
    EXPECT_EQ(view.take_alarms(),
              std::vector<std::string>{"The handler refused the result of Site2, DUT SN SN2: the handler gave no "
                                       "reason\n" + std::string(text_refusal_alarm_end)});
    EXPECT_FALSE(the_station_hold().refused_site_held(1));
    EXPECT_TRUE(the_station_hold().refused_site_held(2));
    // Shown again (a tab click): the held site keeps saying so, the other waits.
    view.kill_active();
    view.show(&window);
    EXPECT_EQ(text(1069), std::string(text_handler_refused) + "\n" + text_held_for_refusal);
    EXPECT_EQ(text(1331), "Waitting Signal");
}

// The PKX ATS handler's poll leaves an offer untaken for its refused files
// (Barcode.ini a link, SOT.ini a folder) and posts the site's message; the
// view is left before the message reaches it (a view that holds no handler
// drops it), or stays. Shown again without APPLY, the refusal has raised
// exactly one alarm either way, and the site says it is held and takes no DUT.
TEST_F(handler_view_model_test, ARefusedOfferRaisesOneAlarmWhetherTheViewWasLeftAsItsMessageCameOrNot)
{
    struct row {
        const char* what;
        const char* refused;    // the file that is no plain one
        bool left;              // the view left before the message reached it
    };
    const row rows[] = {
        {"Barcode.ini a link, the view left", "Barcode.ini", true},
        {"SOT.ini a folder, the view left", "SOT.ini", true},
        {"Barcode.ini a link, the view there", "Barcode.ini", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        the_station_hold().reset();
        zv_test::scratch_dir folder;
        const handle<pkx_ats> ats = pkx_ats_on(folder);
        auto& view = shown();
        ASSERT_EQ(ats->site_ctrl(1)->state(), pkx_ats::site_ctrl_type::waiting_sot);
        // The handler's offer, one of its files no plain one.
        const std::string barcode = "[Data]\r\nOP_ID=op7\r\nSN=SN1\r\n";
        if (std::string(r.refused) == "SOT.ini") {
            folder.write("SITE1/Barcode.ini", barcode);
            std::filesystem::create_directory(folder.file("SITE1/SOT.ini"));
        } else {
            std::filesystem::create_symlink(folder.write("elsewhere.ini", barcode), folder.file("SITE1/Barcode.ini"));
            folder.write("SITE1/SOT.ini", "");
        }
        ats->poll_sites();
        const auto posted = window.take(0ms);
        ASSERT_TRUE(posted);
        EXPECT_EQ(posted->id, msg_handler_site1);
        if (r.left) {
            ASSERT_TRUE(view.kill_active());
        }
        view.on_signal(1);   // the message reaches the view
        std::vector<std::string> alarms = view.take_alarms();
        if (!r.left) {
            ASSERT_TRUE(view.kill_active());
        }
        view.show(&window);   // shown again, no APPLY between
        for (std::string& alarm : view.take_alarms())
            alarms.push_back(std::move(alarm));
        while (const auto again = window.take(0ms))
            view.on_signal(again->id == msg_handler_site1 ? 1 : 2);
        for (std::string& alarm : view.take_alarms())
            alarms.push_back(std::move(alarm));

        ASSERT_EQ(alarms.size(), 1u);
        const std::string why = (folder.file("SITE1") / r.refused).string() + ": ";
        EXPECT_EQ(alarms[0].rfind("The DUT the handler placed on Site1 was not taken: " + why, 0), 0u) << alarms[0];
        EXPECT_NE(alarms[0].find(text_offer_refusal_alarm_end), std::string::npos) << alarms[0];
        EXPECT_EQ(text(1331), std::string(text_handler_refused_start) + "\n" + text_held_for_refusal);
        EXPECT_EQ(text(1069), text_waiting_signal);
        EXPECT_TRUE(the_station_hold().refused_site_held(1));
        // The DUT stays the handler's, untaken: EOT.ini stands, nothing runs.
        ats->poll_sites();
        EXPECT_EQ(ats->site_ctrl(1)->state(), pkx_ats::site_ctrl_type::waiting_sot);
        EXPECT_TRUE(std::filesystem::exists(folder.file("SITE1/EOT.ini")));
        EXPECT_TRUE(created.empty());
        EXPECT_TRUE(view.kill_active());
        model.reset();
    }
}

// A DUT that fails 0000-99 before it has an address (its Barcode.ini refused
// after the take, or no address where the handler owes one) shows no address
// on its site's status line, not the one the tester showed there after the
// site's previous DUT passed.
TEST_F(handler_view_model_test, ADutFailedBeforeItHadAnAddressShowsNoneNotThePreviousDuts)
{
    use_handler_addresses();
    const handler_barcode_type previous = {"00:5A:0D:11:22:34", "op8", "SN2"};
    struct row {
        const char* what;
        handler_barcode_type barcode;
    };
    const row rows[] = {
        {"Barcode.ini refused after the take",
         {"00:5A:0D:11:22:35", "op8", "SN3", "/ats/SITE2/Barcode.ini: a named pipe, not a regular file"}},
        {"no address from the handler", {"NO_PROVIDE", "op8", "SN3"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        the_station_hold().reset();
        handler->barcodes[2] = previous;
        auto& view = shown();
        view.on_signal(2);
        // The tester shows the DUT's address on the status line after its PASS.
        queue.append(2, ui_info::make_result("", true, 0, 0, ""));
        queue.append(2, ui_info(ui_info::kind_status, "00:5A:0D:11:22:34"));
        drain();
        ASSERT_EQ(text(1305), "00:5A:0D:11:22:34");
        handler->barcodes[2] = r.barcode;
        view.on_signal(2);
        drain();
        EXPECT_EQ(text(1286), "0000-99");
        EXPECT_EQ(text(1305), "");
        EXPECT_EQ(handler->handed.back().at(0).serial_number, "SN3");
    }
}

// The station closes while it keeps results the handler never got: one the
// handler keeps after its folder refused it (taken back, so it is written no
// more) or one taken back as the view was left. Each is named with its site,
// SN and result, then what to do; nothing is named twice or when all went back.
TEST_F(handler_view_model_test, ClosingNamesEachResultTheHandlerNeverGot)
{
    struct row {
        const char* what;
        int site;
        bool pass;
        bool left;
        const char* line;
    };
    const row rows[] = {
        {"kept by the handler", 1, true, false, "The handler never got the result of Site1, DUT SN SN1: PASS, BIN1"},
        {"taken back as the view was left", 2, false, true,
         "The handler never got the result of Site2, DUT SN SN2: FAIL, BIN3, 2100-05 TX power low"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        the_station_hold().reset();
        handler->accept = true;
        handler->kept.reset();
        auto& view = shown();
        view.on_signal(r.site);
        finish(r.site, true);
        EXPECT_TRUE(view.take_undelivered_results().empty()) << "the handler got it";
        handler->accept = false;
        handler->reason = "/ats/SITE" + std::to_string(r.site) + "/Status.ini: a named pipe, not a regular file";
        view.on_signal(r.site);
        finish(r.site, r.pass);
        handler->kept = handler->handed.back().at(0);   // as the PKX ATS handler keeps it
        (void)view.take_alarms();
        if (r.left) {
            ASSERT_TRUE(view.kill_active());
        }
        EXPECT_EQ(view.take_undelivered_results(), (std::vector<std::string>{r.line, text_undelivered_close_end}));
        EXPECT_FALSE(handler->kept) << "taken back from the handler";
        EXPECT_TRUE(view.take_undelivered_results().empty()) << "named once";
    }
}

// A site whose DUT the handler is handing over is busy though no run started:
// the view is not left and shown again leaves its label alone.
TEST_F(handler_view_model_test, ASiteInAHandOverIsBusy)
{
    auto& view = shown();
    handler->holding = true;
    EXPECT_TRUE(view.busy(1));
    EXPECT_FALSE(view.kill_active());
    EXPECT_EQ(handler->stops, 0);
    view.on_signal(1);
    view.show(&window);
    EXPECT_EQ(text(1331), "Testing...");
    handler->holding = false;
    finish(1, true);
    EXPECT_FALSE(view.busy(1));
    EXPECT_TRUE(view.kill_active());
}

// A handler that names no site keeps both sites refused.
TEST_F(handler_view_model_test, ARefusedStartIsShownInsteadOfWaiting)
{
    handler->accept_start = false;
    zv_test::trace_capture trace;
    shown();
    EXPECT_EQ(handler->starts, 1);
    EXPECT_EQ(text(1331), "Handler Refused Start");
    EXPECT_EQ(text(1069), "Handler Refused Start");
    EXPECT_TRUE(trace.contains("[ERROR] handler refused to wait for the sites' signals"));
}

TEST_F(handler_view_model_test, WithoutALogNameTheResultGoesWithAnEmptyPath)
{
    dc_remove_element(LOGGER_FNAME);
    zv_test::trace_capture trace;
    auto& view = shown();
    view.on_signal(1);
    finish(1, true);
    ASSERT_EQ(handler->handed.size(), 1u);
    EXPECT_EQ(handler->handed[0][0].log_file_path, "");
    EXPECT_TRUE(trace.contains_text("[ERROR] can't get log file path"));
}

TEST_F(handler_view_model_test, LeavingIsRefusedWhileASiteRunsAndStopsTheHandlerAfter)
{
    auto& view = shown();
    view.on_signal(2);
    EXPECT_FALSE(view.kill_active());
    EXPECT_EQ(handler->stops, 0);
    finish(2, true);
    EXPECT_TRUE(view.kill_active());
    EXPECT_EQ(handler->stops, 1);
    EXPECT_EQ(text(1331), "");
    EXPECT_FALSE(view.handler());
    view.on_signal(1);
    EXPECT_EQ(created.size(), 1u) << "no handler held: the signal is ignored";
    handler->post_site_message(1);
    EXPECT_FALSE(window.take(0ms)) << "the registration went with the handler";
    view.show(&window);
    handler->post_site_message(2);
    const auto posted = window.take(0ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, msg_handler_site2);
}

TEST_F(handler_view_model_test, TotalsKeptUntilAppliedChangesAndTheViewIsReleasedFromTheHandler)
{
    auto& view = shown();
    view.on_signal(1);
    finish(1, true);
    ASSERT_TRUE(view.kill_active());
    view.show(&window);
    EXPECT_EQ(text(1179), "00001");
    view.applied_changed();
    view.show(&window);
    EXPECT_EQ(text(1179), "00000");
    EXPECT_EQ(text(1267), "");
    EXPECT_EQ(view.site(1).count, 0u);
    model.reset();
    handler->post_site_message(1);
    EXPECT_FALSE(window.take(0ms)) << "the view's registration is gone with it";
}

}  // namespace
