// Two sites end to end through the station's windows on the two-site rig,
// offscreen, from an empty store: LOAD FILE, DEVICE, BT ADDRESS, RF METER,
// APPLY, then RUN on both sites at once with every fixed step real (boards,
// boxes, DUT links, the MT8852B), the counters and the result log.

#include <gtest/gtest.h>

// Before Qt: the simulators name a function emit, which Qt defines as a macro.
#include "benchrun/support/site_rig.h"
#include "benchrun/support/eeprom_preload.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/whole_dut_rig.h"

#include "benchrun/support/station_operator.h"

#include <QProgressBar>
#include <QTableWidget>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_reset.h"
#include "support/file_fixtures.h"
#include "support/find_control.h"

namespace test_station_rig_run {

using namespace zvbttool;
using namespace zvbttool::benchrun;

class station_rig_run : public ::testing::Test {
protected:
    station_rig_run()
    {
        reset_station_store_for_tests();
        init_datacenter_defaults();
        dc_set_string(STRI_LOGGER_PATH, log_folder().string());
        rig.program_parts();
    }
    ~station_rig_run() override
    {
        window.reset();
        release_site_objects();
        reset_station_store_for_tests();
    }

    std::filesystem::path log_folder() const { return rig.store.path() / "log"; }

    // A sealed script for the rig's device: the test board as RF instrument
    // and no radio item (those run against the instruments on the same rig
    // in tests/benchrun/items/rf/test_rf_rig_run.cpp), the DUT's
    // initialisation item; the run adds every fixed step.
    std::string rig_script()
    {
        const byte_vector bytes = zv_test::msf_bytes(
            {L"PRODUCTNAME rig run",
             zvbttool::to_wide(format_string("DUT %X", zv_test::whole_dut_key)),
             L"GU 1", L"RFINDEVICE 2003", L"ITEM 10 CODETYPE 0 IOVOLTAGE 1", L"ITEM 580 ALGORITHM 0"});
        return rig.store.write("rig.msf", std::string(bytes.begin(), bytes.end())).string();
    }

    zv_test::station_ports ports() const
    {
        zv_test::station_ports p;
        p.dut[0] = rig.dut_port(1);
        p.dut[1] = rig.dut_port(2);
        p.box[0] = rig.boxes[0]->path();
        p.box[1] = rig.boxes[1]->path();
        p.gpib_board = zv_test::station_rig::gpib_board;
        p.gpib_primary = zv_test::station_rig::gpib_primary;
        return p;
    }

    // LOAD FILE, the pages and APPLY: the test view shown.
    void configure_and_apply(const zv_test::station_ports& settings, test_view view = test_view::two_site)
    {
        window = std::make_unique<benchrunDlg>();
        window->show();
        zv_test::station_operator op(*window, prompt);
        ASSERT_TRUE(op.load_file(picker, rig_script())) << op.last_box();
        ASSERT_TRUE(op.configure(settings)) << op.last_box();
        ASSERT_TRUE(op.apply("OP7", view)) << op.last_box();
    }

    // A line typed into the view's edit line and Enter pressed on it.
    static void scan(QWidget* view, const char* text)
    {
        auto* edit = zv_test::station_operator::control<QLineEdit>(view, 1077);
        edit->setText(QString::fromLatin1(text));
        zv_test::press_key(edit, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The address item (1003) of the site's DUT EEPROM, low byte first.
    std::vector<std::uint8_t> dut_address(int site)
    {
        zvbtdev::dutbase_type model(L"USB", zv_test::whole_dut_key, 115200);
        const auto at = model.eeprom_item_location(1003);
        boost::lock_guard<boost::recursive_mutex> guard(rig.duts[site - 1]->hci().mutex());
        const auto& eeprom = rig.duts[site - 1]->hci().chip().eeprom;
        return {eeprom.begin() + at.address, eeprom.begin() + at.address + 6};
    }

    // Pauses recorded, not waited out; ticks fast; traces captured; no tone.
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig{zv_test::whole_dut_key, zv_test::whole_dut_identity().id};
    zv_test::recording_prompt prompt{prompt_answer_yes};
    zv_test::fake_picker picker;
    std::unique_ptr<benchrunDlg> window;
};

TEST_F(station_rig_run, TwoSitesPassThroughTheWindowsThenAFaultyDutFails)
{
    ASSERT_NO_FATAL_FAILURE(configure_and_apply(ports()));
    zv_test::station_operator op(*window, prompt);
    auto& view = window->two_site_view();
    // What the window thread rendered, per site.
    std::vector<std::uint32_t> items[2];
    int outputs[2] = {0, 0};
    int progress[2] = {0, 0};
    view.seams.drained = [&](const std::vector<site_notification>& entries) {
        for (const auto& entry : entries) {
            const int i = entry.site - 1;
            if (entry.info.kind == ui_info::kind_item_start)
                items[i].push_back(static_cast<std::uint32_t>(entry.info.value));
            outputs[i] += entry.info.kind == ui_info::kind_output ? 1 : 0;
            progress[i] += entry.info.kind == ui_info::kind_progress ? 1 : 0;
        }
    };
    ASSERT_TRUE(op.run_both()) << op.last_box();
    // In RD mode the lists show the items' output texts.
    zv_test::station_operator::type_engineering_code(view);
    ASSERT_TRUE(view.rd_mode());
    for (const int id : {1250, 1251}) {
        auto* list = zv_test::station_operator::control<QTableWidget>(&view, id);
        ASSERT_NE(list->item(0, 0), nullptr);
        EXPECT_FALSE(list->item(0, 0)->text().isEmpty()) << id;
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NE(std::find(items[i].begin(), items[i].end(), 580u), items[i].end());
        EXPECT_GT(outputs[i], 0);
        EXPECT_GT(progress[i], 0);
    }

    using zv_test::station_operator;
    EXPECT_EQ(station_operator::label(&view, 1217), "PASS");
    EXPECT_EQ(station_operator::label(&view, 1216), "PASS");
    EXPECT_EQ(station_operator::control<ui_static>(&view, 1217)->text_color(), QColor(0x1E, 0xFF, 0x50));
    EXPECT_EQ(station_operator::label(&view, 1221), "00002");   // PASS
    EXPECT_EQ(station_operator::label(&view, 1222), "00000");   // FAIL
    EXPECT_EQ(station_operator::label(&view, 1223), "00002");   // TOTAL
    EXPECT_EQ(station_operator::label(&view, 1224), "00098");   // REMAIN of 100
    EXPECT_EQ(station_operator::control<QProgressBar>(&view, 1144)->value(), 100);
    EXPECT_EQ(station_operator::control<QProgressBar>(&view, 1080)->value(), 100);

    // Site 2's DUT is another chip: its run fails at the chip check.
    {
        boost::lock_guard<boost::recursive_mutex> guard(rig.duts[1]->hci().mutex());
        zvsim::vdut::apply_identity(rig.duts[1]->hci().chip(), *zvsim::vdut::find_chip_identity(0x0771A015));
    }
    ASSERT_TRUE(op.run_both()) << op.last_box();
    EXPECT_EQ(station_operator::label(&view, 1217), "PASS");
    const std::string failed = station_operator::label(&view, 1216);
    EXPECT_NE(failed, "PASS");
    EXPECT_FALSE(failed.empty());
    EXPECT_EQ(station_operator::control<ui_static>(&view, 1216)->text_color(), QColor(0xFF, 0x32, 0x50));
    EXPECT_EQ(station_operator::label(&view, 1221), "00003");
    EXPECT_EQ(station_operator::label(&view, 1222), "00001");
    EXPECT_EQ(station_operator::label(&view, 1223), "00004");

    // One row per run in the result log besides its header.
    const std::vector<std::string> rows = zv_test::result_log_lines(log_folder());
    int pass_rows = 0;
    int fail_rows = 0;
    for (const std::string& row : rows) {
        pass_rows += row.find(",PASS") != std::string::npos ? 1 : 0;
        fail_rows += row.find(failed) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(pass_rows, 3);
    EXPECT_EQ(fail_rows, 1);
    scope.show_traces_if(HasFailure());
}

TEST_F(station_rig_run, BarCodeAddressToSite2ThenOneSiteRunByEnter)
{
    zv_test::station_ports settings = ports();
    settings.address_mode = "BAR-CODE";   // the address from position 0 of the scanned text
    ASSERT_NO_FATAL_FAILURE(configure_and_apply(settings));
    zv_test::station_operator op(*window, prompt);
    auto& view = window->two_site_view();
    scan(&view, "001122AABBCC");
    EXPECT_EQ(zv_test::station_operator::label(&view, 1240), "Please Select Site");
    scan(&view, "SITE2");
    ASSERT_TRUE(zv_test::station_operator::wait_idle(view)) << op.last_box();
    EXPECT_EQ(zv_test::station_operator::label(&view, 1216), "PASS");
    EXPECT_EQ(zv_test::station_operator::label(&view, 1217), "");
    EXPECT_EQ(dut_address(2), (std::vector<std::uint8_t>{0xCC, 0xBB, 0xAA, 0x22, 0x11, 0x00}));

    // One site: APPLY again shows the single-site view, whose Enter runs site 1.
    dc_set_bool(APPLIED, false);
    QApplication::processEvents();
    window->main_sheet()->setCurrentIndex(0);
    settings.site_count = "1";
    settings.address_mode = "RANGE";
    ASSERT_TRUE(op.configure(settings)) << op.last_box();
    ASSERT_TRUE(op.apply("OP7", test_view::single_site)) << op.last_box();
    auto& single = window->single_site_view();
    zv_test::press_key(&single, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(zv_test::station_operator::wait_idle(single)) << op.last_box();
    EXPECT_EQ(zv_test::station_operator::label(&single, 1068), "PASS");
    EXPECT_EQ(zv_test::station_operator::label(&single, 1221), "00001");
    scope.show_traces_if(HasFailure());
}

}  // namespace
