/*
 * Runs the handler view end to end: a rig stands in for the boards, simulators play the handler's
 * side, and the tests compare labels, handler replies and log files. The fixture writes the
 * settings before it makes the main window; configure() then walks the HANDLER, MANUFACTURE INFO
 * and APPLY pages in that order and ends on the test tab. The view works from Qt's event loop, so
 * waits pump events until a condition holds or a time limit passes. A separate fixture covers the
 * HANDLER page alone, without rig or main window.
 */
#include <gtest/gtest.h>

// The simulators use the word emit, which Qt's headers make a macro: they come first.
#include "benchrun/support/site_rig.h"
#include "sim/handler/ht3000_peer.h"
#include "sim/handler/pkx_ats_player.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/ui/apply_page.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/handler_pages.h"
#include "benchrun/ui/run_views.h"
#include "zvbttool/base/strings.h"
#include "support/fake_picker.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"

namespace test_handler_view {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using namespace std::chrono_literals;
using zv_test::control_by_id;

// The station's windows on the two-site rig with the PKX ATS handler.
class handler_on_rig : public zv_test::station_store_test {
protected:
    handler_on_rig()
    {
        // The defaults come first because the lines below replace some of them. The window is made
        // last so that it starts from finished settings and a published script.
        init_datacenter_defaults();
        // Settings are saved sealed over the script they name, which must read.
        dc_set_string(STRI_MSF_PATH, rig.store.write("rig.msf", "PRODUCTNAME rig\r\n").string());
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_size(DEVICE_ID, zv_test::station_rig::default_device_key);
        dc_set_string(STRI_DUT1_COM_PORT, rig.dut_port(1));
        dc_set_string(STRI_DUT2_COM_PORT, rig.dut_port(2));
        dc_set_string(STRI_SBOX_TYPE, "NONE_SBOX");
        dc_set_string(STRI_LOGGER_PATH, logs.path().string());
        dc_set_string(PRODUCT_NAME, "rig speaker");
        // The boards' own supplies read above 3.8 V with no DUT on them.
        rig.usb_board->board().program_sar({{640}});
        rig.com_board->board().program_supply_sar({950});
        benchrun::msf_content script;
        script.header["GU"] = "1";
        script.header["RFINDEVICE"] = "2003";
        script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"}};
        publish_msf_to_dc(script);
        // The bin table is built for the script's single item, 10. It also has entries for 0 and
        // 10000, so the .hbin files below carry three records: 0000, 0010 and 10000.
        init_bin_base({10});

        window = std::make_unique<benchrunDlg>();
        window->show();
        sheet().show_pages(show_pending_pages);
    }
    // The window goes first, while the site objects it may use still exist. The rig, folders,
    // prompt and picker are members, so they are destroyed only after this body and outlast both
    // steps.
    ~handler_on_rig() override
    {
        window.reset();
        release_site_objects();
    }

    CConfigeSheet& sheet() { return window->configure_page().sheet(); }
    // Combo boxes are the default, so other widgets need their type named in the call.
    template <typename Widget = QComboBox>
    static Widget* on(QWidget* page, int id)
    {
        return control_by_id<Widget>(page, id);
    }

    // The HANDLER page set to the type with the .hbin file loaded, the
    // MANUFACTURE INFO page with its file, then APPLY.
    void configure(const std::string& type, const std::string& hbin)
    {
        auto* handler = static_cast<HandlerPage*>(sheet().page(config_page::handler));
        ASSERT_TRUE(sheet().set_active_page(handler));
        on(handler, hp_type)->setCurrentIndex(on(handler, hp_type)->findText(QString::fromStdString(type)));
        if (type == "HT3000") {
            // findText() gives -1 for a port that is not in the list, and setting that index would
            // just clear the selection. The assert stops before that.
            const int port = on(handler, hp_com_port)->findText(QString::fromStdString(ht3000_port));
            ASSERT_GE(port, 0) << "the stored port is offered";
            on(handler, hp_com_port)->setCurrentIndex(port);
        }
        // The picker's answers are queued just before the click that uses them: the exchange
        // folder here, the .hbin file next.
        if (type == "PKX_ATS") {
            picker.answers.push_back(rig.ats_folder.path().string());
            on<QPushButton>(handler, hp_select)->click();
        }
        picker.answers.push_back(files.write("rig.hbin", hbin).string());
        on<QPushButton>(handler, hp_load)->click();
        // Checked first because back() on an empty list is undefined.
        ASSERT_FALSE(prompt.calls.empty());
        ASSERT_EQ(prompt.calls.back().text, L"Load File Success");

        auto* info = sheet().page(config_page::manufacture_info);
        ASSERT_TRUE(sheet().set_active_page(info));
        picker.answers.push_back(files.write("batch.txt", "BATCH,A12\nLINE,3\n").string());
        on<QPushButton>(info, mi_load)->click();
        EXPECT_EQ(on<QTableWidget>(info, mi_list)->rowCount(), 2);

        auto* apply = static_cast<ApplyPage*>(sheet().page(config_page::apply));
        ASSERT_TRUE(sheet().set_active_page(apply));
        auto* id = on<QLineEdit>(apply, 1245);
        id->setText(QStringLiteral("OP7"));
        // Qt sends textEdited only for edits by the user, not for setText(), so the signal is
        // raised by hand for the page to notice the id.
        Q_EMIT id->textEdited(id->text());
        // Boxes from the earlier steps are already in the list, so the wait counts from here. It
        // needs two new boxes and the apply run finished before the last box is read.
        const std::size_t before = prompt.calls.size();
        apply->OnApply();
        ASSERT_TRUE(zv_test::process_events_until(
            [&] { return !apply_running() && prompt.calls.size() >= before + 2; }, 60000));
        ASSERT_EQ(prompt.calls.back().text, L"Go to TEST page");
        ASSERT_TRUE(zv_test::process_events_until([&] { return window->model().shown() == test_view::handler; }));
        // The operator goes to the test tab.
        auto* tabs = window->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentIndex(tabs->indexOf(&window->handler_view()));
        ASSERT_TRUE(window->handler_view().isVisible());
    }

    // Converted to a narrow string so that labels compare with plain literals and can be streamed
    // into failure messages.
    std::string label(int id) { return zvbttool::to_multibyte(window->handler_view().label(id)->text()); }

    zv_test::station_rig rig;
    std::string ht3000_port;
    zv_test::scratch_dir logs;
    zv_test::scratch_dir files;
    // Answers yes to the boxes, so configure() runs through without an operator.
    zv_test::recording_prompt prompt{prompt_answer_yes};
    zv_test::fake_picker picker;
    std::unique_ptr<benchrunDlg> window;
};

TEST_F(handler_on_rig, APlacedDutOnEachSiteIsTestedBinnedAndHandedBack)
{
    // Each record is an item and its bin, ended by a carriage return; the checksum is taken over
    // the records without their line ends. Here item 0 maps to bin 5, item 10 to bin 2 and 10000
    // to bin 1.
    ASSERT_NO_FATAL_FAILURE(configure("PKX_ATS", "0000,5\r0010,2\r10000,1\rCHECKSUM " +
                             std::to_string(hbin_checksum({"0000,5", "0010,2", "10000,1"})) + "\n"));
    // Reads the bin back from the table, which shows that the loaded file has reached it and not
    // just the page.
    EXPECT_EQ(get_bin_number(10), 2);
    zvsim::handler::pkx_ats_player player(rig.ats_folder.path());
    ASSERT_TRUE(zv_test::process_events_until([&] { return player.ready(1) && player.ready(2); }))
        << label(1331) << " model " << (window->handler_view().model() != nullptr) << " visible "
        << window->handler_view().isVisible();
    EXPECT_EQ(label(1331), "Waitting Signal");
    EXPECT_EQ(label(1069), "Waitting Signal");

    // Both DUTs are placed before any result is awaited, so the two sites have work at the same
    // time.
    ASSERT_TRUE(player.place(1, {"", "OP7", "SN-0001"}, 2s));
    ASSERT_TRUE(player.place(2, {"", "OP7", "SN-0002"}, 2s));
    ASSERT_TRUE(zv_test::process_events_until([&] { return player.result(1) && player.result(2); }, 60000))
        << label(1267) << " / " << label(1286);
    const auto first = *player.result(1);
    const auto second = *player.result(2);
    EXPECT_EQ(first.at("TestResult"), "PASS") << label(1267);
    // A passing DUT gets the bin of record 10000, which is 1 in this file.
    EXPECT_EQ(first.at("BIN"), "1");
    EXPECT_EQ(first.at("SN"), "SN-0001");
    EXPECT_EQ(second.at("TestResult"), "PASS") << label(1286);
    // Two DUTs have been tested in all, yet site 2 reports 1, so this total is counted per site.
    // Label 1313 below has the sum, 2.
    EXPECT_EQ(second.at("YieldTotal"), "1");
    EXPECT_EQ(label(1267), "PASS");
    EXPECT_EQ(label(1268), "BIN1");
    EXPECT_EQ(label(1287), "BIN1");
    EXPECT_EQ(label(1299), "00001");   // site 2 BIN1
    EXPECT_EQ(label(1313), "00002");
    // Two passes out of two DUTs.
    EXPECT_EQ(label(1314), "100.00");
    EXPECT_EQ(label(1306), "OP7");

    // One log with the manufacture information in its header and a row per DUT with its bin.
    std::vector<std::filesystem::path> logs_written;
    for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
        logs_written.push_back(entry.path());
    // Both sites write to the same log. The assert also guards the index on the next line.
    ASSERT_EQ(logs_written.size(), 1u);
    const std::string log = zv_test::scratch_dir::read(logs_written[0]);
    EXPECT_NE(log.find(",BATCH:A12,LINE:3,"), std::string::npos) << log;
    EXPECT_NE(log.find(",OP7,1,BIN1,SN-0001,"), std::string::npos) << log;
    EXPECT_NE(log.find(",OP7,2,BIN1,SN-0002,"), std::string::npos) << log;

    // Site 2's board link goes away: the next DUT there fails its check and
    // gets the bin the file maps item 0 to.
    zvsim::vdut::fault gone;
    gone.kind = zvsim::vdut::fault_kind::fault_kind_vanish;
    gone.persistent = true;
    rig.com_board->hci().inject(gone);
    ASSERT_TRUE(player.place(2, {"", "OP7", "SN-0003"}, 2s));
    // This wait relies on result(2) being empty again after the new DUT is placed; the earlier
    // PASS would otherwise end it at once.
    ASSERT_TRUE(zv_test::process_events_until([&] { return player.result(2).has_value(); }, 60000));
    const auto failed = *player.result(2);
    EXPECT_EQ(failed.at("TestResult"), "FAIL");
    EXPECT_EQ(failed.at("BIN"), "5");
    EXPECT_EQ(failed.at("ErrorMessage"), "check instrument fail");
    EXPECT_EQ(label(1286), "0000-99");
    EXPECT_EQ(label(1287), "BIN5");
    // Site 2's bin counters have consecutive ids from BIN1 at 1299, so BIN5 is 1299 + 4 = 1303.
    EXPECT_EQ(label(1303), "00001");
    // The highlight marks the latest bin: BIN5 is coloured and BIN1, which had the previous DUT,
    // is black again.
    EXPECT_EQ(window->handler_view().label(1303)->back_color(), QColor(0x28, 0x03, 0xD6));
    EXPECT_EQ(window->handler_view().label(1299)->back_color(), QColor(0, 0, 0));
    EXPECT_EQ(label(1153), "00001");
    // Two passes out of three DUTs: 66.67 percent.
    EXPECT_EQ(label(1314), "66.67");
    rig.com_board->hci().clear_faults();
}

// Configure clicked while the handler keeps site 1 testing: refused, saying
// what happens now; site 2's next DUT is not taken, and Configure opens when
// site 1's test ends. Back on the view, site 2 takes its DUT.
TEST_F(handler_on_rig, AClickOnConfigureDuringATestOpensItWhenTheTestEnds)
{
    ASSERT_NO_FATAL_FAILURE(configure("PKX_ATS", "0000,5\r0010,2\r10000,1\rCHECKSUM " +
                             std::to_string(hbin_checksum({"0000,5", "0010,2", "10000,1"})) + "\n"));
    zvsim::handler::pkx_ats_player player(rig.ats_folder.path());
    ASSERT_TRUE(zv_test::process_events_until([&] { return player.ready(1) && player.ready(2); }));
    ASSERT_TRUE(player.place(1, {"", "OP7", "SN-0001"}, 2s));
    QTabWidget* tabs = window->main_sheet();
    const std::size_t boxes = prompt.calls.size();
    // Nothing is awaited between placing the DUT and this click, because the click has to land
    // while site 1 is still testing. Tab 0 is Configure.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(tabs->currentWidget(), &window->handler_view());
    ASSERT_EQ(prompt.calls.size(), boxes + 1);
    EXPECT_EQ(prompt.calls.back().text,
              L"Please wait for the end of the test program\n"
              L"No next DUT is taken; Configure opens when the running test ends (click this view's tab to take it "
              L"back)");
    // The DUT is only offered here, without waiting for it to be taken, since site 2 must leave it
    // alone for now. An empty string means that the offer succeeded.
    ASSERT_EQ(player.offer(2, {"", "OP7", "SN-0002"}), "");

    // No second click is made: the view itself has to switch the tab once site 1 is done.
    ASSERT_TRUE(zv_test::process_events_until([&] { return tabs->currentIndex() == 0; }, 60000)) << label(1267);
    ASSERT_TRUE(player.result(1));
    EXPECT_EQ(player.result(1)->at("SN"), "SN-0001");
    // The site still being ready and its start file still being there together show that the offer
    // was left untouched. The box count then shows that Configure opened without another message.
    EXPECT_TRUE(player.ready(2)) << "site 2's DUT was not taken";
    EXPECT_TRUE(std::filesystem::exists(player.site_file(2, zvsim::handler::ats_start_file)));
    EXPECT_EQ(prompt.calls.size(), boxes + 1);

    tabs->setCurrentIndex(tabs->indexOf(&window->handler_view()));
    // The DUT must be seen as taken before the offer is withdrawn; withdrawing sooner could remove
    // it before the view has read it.
    ASSERT_TRUE(zv_test::process_events_until([&] { return !player.ready(2); }, 10000));
    ASSERT_EQ(player.withdraw(2), "");
    ASSERT_TRUE(zv_test::process_events_until([&] { return player.result(2).has_value(); }, 60000)) << label(1286);
    EXPECT_EQ(player.result(2)->at("SN"), "SN-0002");
}

TEST_F(handler_on_rig, TheHt3000GetsTheBinLineOnItsWire)
{
    zvsim::handler::ht3000_peer peer;
    // Replaces the constructor's two sites. It has to come before configure(), whose APPLY step
    // puts the settings to use.
    dc_set_size(SIZE_SITE_COUNT, 1);
    ht3000_port = peer.path();
    dc_set_string(STRI_SLT_COM_PORT, ht3000_port);   // offered though the machine does not list it
    ASSERT_NO_FATAL_FAILURE(configure("HT3000", "0000,9\r0010,2\r10000,1\rCHECKSUM " +
                            std::to_string(hbin_checksum({"0000,9", "0010,2", "10000,1"})) + "\n"));
    EXPECT_EQ(label(1069), "Idle");

    // Runs on another thread, so it reports a missing handshake as text, which then fails the
    // comparison on the test thread. Its limits, 5 s and 30 s, add up to less than the 60 s wait
    // below.
    const auto dut = [&peer] {
        if (!peer.handshake("", 5s))
            return std::string("no handshake");
        return peer.read_result(30s);
    };
    auto line = std::async(std::launch::async, dut);
    // The future is polled with a zero wait between events. Calling get() straight away would
    // block the event loop that the view needs to answer the peer.
    ASSERT_TRUE(zv_test::process_events_until(
        [&] { return line.wait_for(0s) == std::future_status::ready; }, 60000));
    // The first word ends in the bin as two digits: 01 from record 10000 here, and 09 from item 0
    // in the failing run below.
    EXPECT_EQ(line.get(), "ERR PASS0001 00000000 00000000") << label(1267);
    EXPECT_EQ(label(1268), "BIN1");

    // The site's board link goes away: item 0's bin 9 goes back on the wire.
    zvsim::vdut::fault gone;
    gone.kind = zvsim::vdut::fault_kind::fault_kind_vanish;
    gone.persistent = true;
    rig.usb_board->hci().inject(gone);
    // The first future was emptied by get(), so the variable can take the second run without
    // waiting on an old one.
    line = std::async(std::launch::async, dut);
    ASSERT_TRUE(zv_test::process_events_until(
        [&] { return line.wait_for(0s) == std::future_status::ready; }, 60000));
    EXPECT_EQ(line.get(), "ERR FAIL0B09 00000000 00000000") << label(1267);
    EXPECT_EQ(label(1268), "BIN9");
    // One pass out of two DUTs.
    EXPECT_EQ(label(1314), "50.00");
    rig.usb_board->hci().clear_faults();
}

// The HANDLER page's widgets forward to its form: MODIFY, the type change's
// range check and Save To File with its boxes.
class handler_page : public zv_test::station_store_test {};

TEST_F(handler_page, ModifyTypeChangeAndSaveGoThroughTheWidgets)
{
    init_datacenter_defaults();
    // One script item gives three rows: 0000, 0500 and 10000. Row 1 is therefore item 500.
    init_bin_base({500});
    // The type is stored before OnInitDialog() so that the page comes up as an HT3000. The call is
    // made by hand because no sheet holds the page here.
    dc_set_string(STRI_ATUO_HANDLER_TYPE, "HT3000");
    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
    zv_test::scratch_dir files;
    HandlerPage page(station_ports{{"/dev/ttyS0"}, {}}, nullptr);
    page.OnInitDialog();
    page.show();
    auto* list = control_by_id<QTableWidget>(&page, hp_list);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->item(1, 0)->text(), QStringLiteral("0500"));

    control_by_id<QComboBox>(&page, hp_item)->setCurrentIndex(1);
    control_by_id<QComboBox>(&page, hp_bin)->setCurrentIndex(8);   // bin 9
    // MODIFY has to change both the visible row and the bin table behind it, so both are checked.
    control_by_id<QPushButton>(&page, hp_modify)->click();
    EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("9"));
    EXPECT_EQ(get_bin_number(500), 9);

    auto* type = control_by_id<QComboBox>(&page, hp_type);
    // Bin 9 is allowed for the HT3000 but lies outside the range of the PKX ATS, so the change of
    // type raises the box.
    type->setCurrentIndex(type->findText(QStringLiteral("PKX_ATS")));
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Select Bin over range");
    EXPECT_TRUE(control_by_id<QComboBox>(&page, hp_com_port)->isEnabled()) << "the HT3000's enabling stays";

    // Going back raises no box: the count is 2 only after the save below.
    type->setCurrentIndex(type->findText(QStringLiteral("HT3000")));
    picker.answers.push_back(files.file("bins.hbin").string());
    control_by_id<QPushButton>(&page, hp_save)->click();
    ASSERT_EQ(prompt.calls.size(), 2u);
    EXPECT_EQ(prompt.calls[1].text, L"Save File Success");
    EXPECT_EQ(prompt.calls[1].caption, L"Benchrun");
    // The file has the carriage returns and checksum that loading expects. Only item 500 has its
    // modified bin, 9; items 0 and 10000 keep 4 and 1, which the test left alone.
    EXPECT_EQ(zv_test::scratch_dir::read(files.file("bins.hbin")),
              "0000,4\r0500,9\r10000,1\rCHECKSUM " + std::to_string(hbin_checksum({"0000,4", "0500,9", "10000,1"})) +
                  "\n");
}

}  // namespace
