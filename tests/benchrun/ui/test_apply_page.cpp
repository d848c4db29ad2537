/*
 * Drives the APPLY page inside a real main window: a script is published to the data center, APPLY
 * is pressed, and the list rows, the prompts and the stored results are checked. The run works on
 * a thread of its own while the test thread pumps Qt events, so results are awaited with
 * process_events_until and not read straight after the press. Keys and script have to be set
 * before the press, as the run takes its devices and items from them. The first fixture puts up
 * the window with the APPLY page active; the second adds the two-site rig, so that boards, boxes
 * and instruments are opened too.
 */
#include <gtest/gtest.h>

// The simulators use the word emit, which Qt's headers make a macro: they come first.
#include "benchrun/support/site_rig.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/ui/apply_page.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/enter_dlg.h"
#include "benchrun/ui/run_views.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "support/file_fixtures.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"

namespace test_apply_page {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

// Fixture with the window shown, the APPLY page active and an operator name entered. The prompt is
// declared before the window, so it exists before the window does and outlives it.
class apply_page : public zv_test::station_store_test {
protected:
    apply_page()
    {
        // The defaults go in before the window is built, so its pages find them in whatever they
        // read while being built or shown.
        init_datacenter_defaults();
        window = std::make_unique<benchrunDlg>();
        // Shown, as the operator sees it: the SYSTEM page reads its settings, so leaving it passes.
        window->show();
        CConfigeSheet& sheet = window->configure_page().sheet();
        // A new sheet holds just the SYSTEM page; the others, APPLY among them, have to be brought
        // in before page() can return one.
        sheet.show_pages(show_pending_pages);
        page = static_cast<ApplyPage*>(sheet.page(config_page::apply));
        // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(sheet.set_active_page(page));
        operator_id()->setText(QStringLiteral("OP7"));
        // setText does not emit textEdited, so the signal is sent by hand as typing would send it.
        operator_id()->textEdited(QStringLiteral("OP7"));
    }
    ~apply_page() override
    {
        // The window goes first, so no page or view is left by the time the site objects are
        // released.
        window.reset();
        release_site_objects();
    }

    QLineEdit* operator_id() const { return qobject_cast<QLineEdit*>(zv_test::control_by_id(page, 1245)); }

    // Publishes a script of the given items alone: the key is the item number, the value its
    // parameter text.
    static void load_script(const std::map<std::uint32_t, std::string>& items)
    {
        msf_content script;
        script.header["GU"] = "1";
        script.items = items;
        publish_msf_to_dc(script);
    }

    // The list as "item|description|status" rows.
    std::vector<std::string> rows() const
    {
        // A cell without an item counts as empty text, so a step not yet finished reads as
        // "250|GPIO Check|".
        std::vector<std::string> out;
        QTableWidget* list = page->list();
        for (int r = 0; r < list->rowCount(); ++r) {
            std::string row;
            for (int c = 0; c < 3; ++c) {
                const QTableWidgetItem* item = list->item(r, c);
                row += (c ? "|" : "") + (item ? item->text().toStdString() : std::string());
            }
            out.push_back(row);
        }
        return out;
    }
    // The status text of a row counted from 0. A row that does not exist yet gives an empty string
    // as well, so a wait may poll this before the list is filled.
    std::string status(int row) const
    {
        const QTableWidgetItem* item = page->list()->item(row, 2);
        return item ? item->text().toStdString() : std::string();
    }

    // APPLY pressed and answered; waits for the run's end box.
    bool apply_and_wait(int timeout_ms = 20000)
    {
        // Counted from the calls already made, so that a second run in the same test waits for its
        // own boxes and not for those of the first.
        const std::size_t before = prompt.calls.size();
        page->OnApply();
        // Two more prompts are due: the power question and the end box. The end of the worker
        // alone is not enough, since the box may come after it. False means that the time ran out.
        return zv_test::process_events_until(
            [&] { return !apply_running() && prompt.calls.size() >= before + 2; }, timeout_ms);
    }

    // A missing key counts as not applied.
    bool applied() const
    {
        bool value = false;
        return dc_get_bool(APPLIED, value) && value;
    }

    // Answers yes to each question, the one about the power included; a test that wants a refusal
    // changes the answer.
    zv_test::recording_prompt prompt{prompt_answer_yes};
    std::unique_ptr<benchrunDlg> window;
    // Belongs to the window's sheet, so it must not be used once the window is reset.
    ApplyPage* page = nullptr;
};

// Item 250's step is replaced by one that blocks until the test releases it. This holds the run in
// its middle for as long as the checks on the locked window take.
TEST_F(apply_page, RowsAndStatusesAppearWhileTheWorkerRunsAndTheWindowWaits)
{
    dc_set_size(SIZE_SITE_COUNT, 0);
    dc_set_size(DEVICE_ID, zv_test::station_rig::default_device_key);
    load_script({{250, ""}});
    std::promise<void> release;
    // A shared_future can be copied into the step's closure, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reached{false};
    page->engine().register_step(250000, [released, &reached](apply_engine&, std::uint32_t) {
        // Set on the worker's thread and read on the test's, hence atomic.
        reached = true;
        released.wait();
        return std::string();
    });

    page->OnApply();
    // Reaching the step does not prove that the list has caught up, so the last finished row is
    // awaited as well.
    ASSERT_TRUE(zv_test::process_events_until([&] { return reached.load() && status(2) == "DONE"; }));
    // Row 3 is the step being held and row 4 has not begun: neither has a status.
    EXPECT_EQ(rows(), (std::vector<std::string>{"0|SETTING|DONE", "0|Init Control Board|DONE",
                                                "0|Init Connect Port|DONE", "250|GPIO Check|", "0|Apply Finish|"}));
    EXPECT_TRUE(page->progress()->isVisibleTo(page));
    EXPECT_FALSE(zv_test::control_by_id(page, 1153)->isEnabled());
    EXPECT_FALSE(operator_id()->isVisibleTo(page));

    // Nothing may move under the worker: the sheet, the main window's tabs, closing.
    CConfigeSheet& sheet = window->configure_page().sheet();
    EXPECT_FALSE(sheet.set_active_page(sheet.page(config_page::system)));
    EXPECT_EQ(sheet.active_page(), page);
    EXPECT_FALSE(window->OnClose());
    EXPECT_EQ(prompt.calls.back().text, text_wait_for_test_end);

    // The step now returns an empty string, which counts as success, and the run goes on to its
    // last row.
    release.set_value();
    ASSERT_TRUE(zv_test::process_events_until([&] { return !apply_running() && status(4) == "DONE"; }));
    // Waited for separately, because the box can open after the worker has ended.
    ASSERT_TRUE(zv_test::process_events_until([&] { return prompt.calls.back().caption == L"Configure Successfully"; }));
    EXPECT_EQ(prompt.calls.back().text, L"Go to TEST page");
    EXPECT_FALSE(page->progress()->isVisibleTo(page));
    EXPECT_TRUE(operator_id()->isVisibleTo(page));
    EXPECT_FALSE(zv_test::control_by_id(page, 1153)->isEnabled());  // applied
    EXPECT_TRUE(applied());
    std::string name;
    EXPECT_TRUE(dc_get_string(OPERATOR_NAME, name));
    EXPECT_EQ(name, "OP7");
    // The change of view also arrives through the event loop.
    ASSERT_TRUE(zv_test::process_events_until([&] { return window->model().shown() == test_view::two_site; }));
}

// Two ways to stop before the worker starts: a port used twice, and No to the power question.
TEST_F(apply_page, ConflictOrNoPowerStartsNothing)
{
    dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
    dc_set_string(STRI_BOX1_COM_PORT, "COM1");  // DUT 1's port
    page->OnApply();
    // One prompt only: the conflict ends the attempt before the power question is asked.
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"[ERROR] Shielding Box1 com port same as DUT1 Com Port!");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");

    // Box 1 still has COM1 stored, but without a shielding box that is no conflict, so the
    // question comes up.
    dc_set_string(STRI_SBOX_TYPE, "NONE_SBOX");
    prompt.answer = prompt_answer_no;
    page->OnApply();
    ASSERT_EQ(prompt.calls.size(), 2u);
    EXPECT_EQ(prompt.calls[1].text, L"Is The Power Of The Equipements Ready?");
    EXPECT_EQ(prompt.calls[1].caption, L"WARNING");
    EXPECT_FALSE(apply_running());
    // The list is not filled until the question has been answered with yes.
    EXPECT_EQ(page->list()->rowCount(), 0);
}

TEST_F(apply_page, ASecondApplyAfterAFailureStartsClean)
{
    dc_set_size(SIZE_SITE_COUNT, 0);
    dc_set_size(DEVICE_ID, zv_test::station_rig::default_device_key);
    load_script({{250, ""}, {560, ""}});
    // Takes the place of the operator at the dialog that item 560 opens; rejecting it makes the
    // item fail.
    page->run_dialog = [](QDialog& dialog) { dialog.reject(); };
    ASSERT_TRUE(apply_and_wait());
    EXPECT_EQ(status(3), "DONE");
    EXPECT_EQ(status(4), "FAIL");
    // The run stops at the first failure, so the last row never gets a status.
    EXPECT_EQ(status(5), "");
    EXPECT_EQ(prompt.calls.back().text, L"[ERROR] Input LinkBack Information Failed");
    EXPECT_FALSE(applied());
    // The button is offered again, as a failed run leaves APPLIED unset.
    EXPECT_TRUE(zv_test::control_by_id(page, 1153)->isEnabled());

    page->run_dialog = [](QDialog& dialog) {
        auto* edit = qobject_cast<QLineEdit*>(zv_test::control_by_id(&dialog, 1195));
        edit->setText(QStringLiteral("00:11:22:33:44:AA"));
        dialog.accept();
    };
    ASSERT_TRUE(apply_and_wait());
    // Six rows and no FAIL: the second run rebuilt the list and did not add to the first one's
    // rows.
    EXPECT_EQ(rows(), (std::vector<std::string>{"0|SETTING|DONE", "0|Init Control Board|DONE",
                                                "0|Init Connect Port|DONE", "250|GPIO Check|DONE",
                                                "560|Write DUT Link Back Information|DONE", "0|Apply Finish|DONE"}));
    std::string link_back;
    EXPECT_TRUE(dc_get_string(LINKBACK_ADDR, link_back));
    // Stored without the colons typed: 00:11:22:33:44:AA becomes 0011223344AA.
    EXPECT_EQ(link_back, "0011223344AA");
    EXPECT_TRUE(applied());
}

// Calls OnShowWindow directly and checks what it does to the button and the list for an unreleased
// device, a released one, and APPLIED going to true and back.
TEST_F(apply_page, ShownItOffersApplyForAReleasedDeviceAndClearsAStaleList)
{
    QWidget* apply = zv_test::control_by_id(page, 1153);
    dc_set_size(DEVICE_ID, 0x00108001);  // catalogued, not released
    page->OnShowWindow();
    EXPECT_FALSE(apply->isEnabled());

    dc_set_size(DEVICE_ID, 0x01008001);  // released
    // Three blank rows are enough to tell a cleared list from a kept one.
    page->list()->setRowCount(3);
    page->OnShowWindow();
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(page->list()->rowCount(), 0);  // stale since construction
    // The OP7 entered by the fixture is gone too.
    EXPECT_EQ(operator_id()->text(), QString());

    // The list stays until APPLIED goes back to false.
    page->list()->setRowCount(3);
    dc_set_bool(APPLIED, true);
    // The page learns of the change through the event loop; without this the next show would still
    // go by the old state.
    QApplication::processEvents();
    page->OnShowWindow();
    EXPECT_EQ(page->list()->rowCount(), 3);
    EXPECT_FALSE(apply->isEnabled());
    dc_set_bool(APPLIED, false);
    QApplication::processEvents();
    page->OnShowWindow();
    EXPECT_EQ(page->list()->rowCount(), 0);
    EXPECT_TRUE(apply->isEnabled());
}

// ---- end to end on the two-site rig ----

class apply_on_rig : public apply_page {
protected:
    // Runs after the base fixture, with the window already up, and replaces the defaults by the
    // rig's devices. The ports all come from the rig, so the check for a port used twice passes.
    apply_on_rig()
    {
        // Settings are saved sealed over the script they name, which must read.
        dc_set_string(STRI_MSF_PATH, rig.store.write("rig.msf", "PRODUCTNAME rig\r\n").string());
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_size(DEVICE_ID, zv_test::station_rig::default_device_key);
        dc_set_string(STRI_DUT1_COM_PORT, rig.dut_port(1));
        dc_set_string(STRI_DUT2_COM_PORT, rig.dut_port(2));
        dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
        dc_set_string(STRI_BOX1_COM_PORT, rig.boxes[0]->path());
        dc_set_string(STRI_BOX2_COM_PORT, rig.boxes[1]->path());
        // The boards' own supplies read above 3.8 V with no DUT on them.
        rig.usb_board->board().program_sar({{640}});
        rig.com_board->board().program_supply_sar({950});
    }

    zv_test::station_rig rig;
};

// Runs the steps against the rig, first with an item both boards support, then with one that site
// 1's board refuses.
TEST_F(apply_on_rig, ItemFiveAppliesBothSites)
{
    load_script({{5, ""}});
    ASSERT_TRUE(apply_and_wait(60000));
    // With a shielding box set, the list gets a row for it between the control board and the
    // ports. A mismatch also prints the last prompt, which carries the reason for a failed run.
    EXPECT_EQ(rows(), (std::vector<std::string>{"0|SETTING|DONE", "0|Init Control Board|DONE",
                                                "0|Init Shielding Box|DONE", "0|Init Connect Port|DONE",
                                                "5|Battery Leakage Check|DONE", "0|Apply Finish|DONE"}))
        << zvbttool::to_multibyte(prompt.calls.back().text);
    EXPECT_EQ(prompt.calls.back().text, L"Go to TEST page");
    ASSERT_TRUE(get_site_test_board(1));
    ASSERT_TRUE(get_site_test_board(2));
    EXPECT_EQ(get_site_test_board(1)->type_id(), 1);
    EXPECT_EQ(get_site_test_board(2)->type_id(), 4);
    EXPECT_TRUE(get_site_dut(1));
    EXPECT_TRUE(get_site_dut(2));
    EXPECT_TRUE(dc_get_element(DC_RPTR_SBOX1_PTR));
    EXPECT_TRUE(dc_get_element(DC_RPTR_SBOX2_PTR));
    EXPECT_TRUE(applied());
    // A successful apply also saves the settings, here seen in the registry value of DUT 2's port.
    EXPECT_EQ(reg_read_string("STRI_DUT2_COM_PORT"), rig.dut_port(2));
    ASSERT_TRUE(zv_test::process_events_until([&] { return window->model().shown() == test_view::two_site; }));

    // With item 110, site 1's model-1 board is refused.
    dc_set_bool(APPLIED, false);
    QApplication::processEvents();
    load_script({{5, ""}, {110, ""}});
    ASSERT_TRUE(apply_and_wait(60000));
    // Four fixed rows come first, so item 5 is row 4 and item 110 is row 5.
    EXPECT_EQ(status(5), "FAIL");
    EXPECT_EQ(prompt.calls.back().text, L"site(1) : [ERROR] Wendmark21 didn't support this Test Item");
    EXPECT_FALSE(applied());
}

TEST_F(apply_on_rig, ThePkxAtsHandlerShowsTheHandlerView)
{
    // With the box off and the handler on, row 3 is the handler's instead of the box's.
    dc_set_string(STRI_SBOX_TYPE, "NONE_SBOX");
    dc_set_bool(BOOL_ENABLE_AUTO_HANDLER, true);
    dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
    dc_set_string(STRI_PKX_ATS_FOLDER, rig.ats_folder.path().string());
    load_script({{5, ""}});
    ASSERT_TRUE(apply_and_wait(60000));
    EXPECT_EQ(prompt.calls.back().text, L"Go to TEST page");
    EXPECT_EQ(rows()[3], "0|Init Handler|DONE");
    handle<refcount> handler;
    EXPECT_TRUE(dc_get_refptr(SLT_HANDLER_PTR, handler));
    EXPECT_TRUE(handler);
    // The site count is still 2, which led to the two-site view in the test before; the handler
    // setting takes precedence.
    ASSERT_TRUE(zv_test::process_events_until([&] { return window->model().shown() == test_view::handler; }));
}

// Covers the data blocks of a script from their text lines to the bytes stored for the run, and
// the sharing of the RF instrument.
TEST_F(apply_on_rig, TheImagesAndTheMt8852AreAppliedForBothSites)
{
    // An image of the DUT's EEPROM size, a patch merged into it and a verify image.
    const std::size_t eeprom_size = static_cast<std::size_t>(chip_eeprom_size(zv_test::station_rig::default_device_key));
    zvbttool::bin_image image = zv_test::sample_image(eeprom_size);
    image.header.device_key = zv_test::station_rig::default_device_key;
    image.v4_word = 0;
    const byte_vector container = zv_test::container_bytes(image, 4);
    bin_image decoded;
    // Decoded here to learn the checksum in the container's header, which items 500 and 9705 have
    // to quote.
    ASSERT_TRUE(e2pfile::parse_bin(container, decoded));
    ipf_patch patch = zv_test::sample_patch();
    patch.device = zv_test::station_rig::default_device_key;
    // Two bytes, AA and BB, at offset 0x10, so the merged image differs from the original in those
    // places alone.
    patch.entries = {e2p_record(e2p_record::kind_data, "", 0x10, {0xAA, 0xBB}, 0)};

    msf_content script;
    script.header["GU"] = "1";
    script.header["RFINDEVICE"] = "2002";
    // The second word of items 500, 550 and 9705 names the data block below that the item takes:
    // IMG, PATCH and VFY.
    script.items = {{500, format_string("RAW IMG CHECKSUM %X VFYONLY OFF", decoded.header.checksum)},
                    {550, "PATCHDATA PATCH VFYONLY OFF"},
                    {9705, format_string("RAW VFY CHECKSUM %X", decoded.header.checksum)},
                    {8000, "SCRIPTNUM 3"},
                    {8050, "NUMPKTS 200"}};
    script.ext_data["IMG"] = zv_test::hex_block_lines(container);
    script.ext_data["VFY"] = zv_test::hex_block_lines(container);
    script.ext_data["PATCH"] = zv_test::without_empty(zv_test::ipf_lines(patch));
    publish_msf_to_dc(script);
    dc_set_size(SIZE_RF_VST_GPIB_BOARD_ID, zv_test::station_rig::gpib_board);
    dc_set_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, zv_test::station_rig::gpib_primary);

    ASSERT_TRUE(apply_and_wait(60000));
    EXPECT_EQ(prompt.calls.back().text, L"Go to TEST page");
    // Compares from the last bar on, so the check holds whatever the item and description are.
    for (const std::string& row : rows())
        EXPECT_EQ(row.substr(row.rfind('|')), "|DONE") << row;
    EXPECT_EQ(rows().size(), 11u);  // 100, 200, 140, 150, 600, 500, 550, 8000, 8050, 9705, 999

    byte_vector content;
    ASSERT_TRUE(dc_get_bytes(EEPROM_CONTENT, content));
    byte_vector patched = image.header.data;
    patched[0x10] = 0xAA;
    patched[0x11] = 0xBB;
    EXPECT_EQ(content, patched);
    // The verify image came from the same container but stays as it was: the patch goes into the
    // programming image only.
    ASSERT_TRUE(dc_get_bytes(EEPROM_VERIFY_CONTENT, content));
    EXPECT_EQ(content, image.header.data);
    // Once merged, the patch is no longer kept on its own.
    EXPECT_TRUE(get_e2p_patch().first.empty());
    EXPECT_TRUE(get_msf_ext_data().empty());  // every decoded block leaves the published script
    EXPECT_TRUE(get_rf_instrument(1));
    // Both sites hold the same instrument object, not one each.
    EXPECT_EQ(get_rf_instrument(1), get_rf_instrument(2));
}

}  // namespace
