/*
 * Takes one operator session from script load to the apply page against a simulated two-site rig,
 * then reads the datacenter back key by key. Each page change must be accepted by the page being
 * left, so the store is read only after the last change. The rig supplies the port paths and GPIB
 * addresses, and a simulated reader replaces the PC/SC backend. Store and backend outlive a test,
 * so the fixture resets the one and restores the other.
 */
#include <gtest/gtest.h>

// Before Qt: the simulators name a function emit, which Qt defines as a macro.
#include "benchrun/support/site_rig.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "sim/nfc/type2_reader.h"
#include "support/fake_picker.h"
#include "support/file_fixtures.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "zvbttool/platform/pcsc.h"

namespace test_station_rig_pages {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zv_test::control_by_id;

// The whole configuration on the two-site rig: LOAD FILE, then every page
// filled and left in order; the store holds what the pages say.
class station_rig_pages : public ::testing::Test {
protected:
    station_rig_pages()
    {
        // The reset comes before the defaults, so that they are laid over an empty store and not
        // over keys from an earlier test.
        reset_station_store_for_tests();
        init_datacenter_defaults();
        reader->add_reader("ACS ACR122 0", {});
        // The reader is installed before the test body builds the window, and the backend it
        // displaces is kept for the destructor.
        previous_pcsc = platform::set_pcsc_backend(reader);
    }
    ~station_rig_pages() override
    {
        // A destructor's body runs before the members are destroyed, so the old backend is back in
        // place while the simulated reader still exists.
        platform::set_pcsc_backend(previous_pcsc);
        reset_station_store_for_tests();
    }

    std::string rig_script()
    {
        // The DUT line is formatted in hex from the rig's own key, so the script and the simulated
        // device name the same chip.
        const byte_vector bytes = zv_test::msf_bytes({L"PRODUCTNAME rig speaker",
                                                      zvbttool::to_wide(format_string("DUT %X", zv_test::station_rig::default_device_key)),
                                                      L"RFINDEVICE 2002", L"ITEM 2100 MIN 1 MAX 2 RETRY 1 ALGORITHM 0"});
        return rig.store.write("rig.msf", std::string(bytes.begin(), bytes.end())).string();
    }
    template <typename Widget = QComboBox>
    static Widget* on(CMyMFCPropertyPage* page, int id)
    {
        return control_by_id<Widget>(page, id);
    }
    // Selects by visible text, so a test does not depend on entry order. findText gives -1 for an
    // absent text; the assertion then returns from this helper only, leaving the list unchanged
    // while the caller goes on.
    static void choose(CMyMFCPropertyPage* page, int id, const std::string& text)
    {
        auto* list = on(page, id);
        const int index = list->findText(QString::fromStdString(text));
        ASSERT_GE(index, 0) << id << " lacks " << text;
        list->setCurrentIndex(index);
    }

    zv_test::station_rig rig;
    std::shared_ptr<zvsim::nfc::type2_reader> reader = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<platform::pcsc_backend> previous_pcsc;
    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
};

TEST_F(station_rig_pages, a_script_loaded_and_every_page_left_in_order_fills_the_store)
{
    // The ports of a restored configuration: the rig's ptys are not in the
    // machine's listing, so each page keeps them in view.
    dc_set_string(STRI_DUT1_COM_PORT, rig.dut_port(1));
    dc_set_string(STRI_DUT2_COM_PORT, rig.dut_port(2));
    // dut_port counts sites from 1 but boxes is indexed from 0, so boxes[0] goes with the BOX1
    // key.
    dc_set_string(STRI_BOX1_COM_PORT, rig.boxes[0]->path());
    dc_set_string(STRI_BOX2_COM_PORT, rig.boxes[1]->path());

    benchrunDlg window;
    window.show();
    auto& sheet = window.configure_page().sheet();
    auto* system = dynamic_cast<SystemPage*>(sheet.page(config_page::system));
    system->run_dialog = [](QDialog& dialog) {
        control_by_id<QLineEdit>(&dialog, 1085)->setText(QStringLiteral("wolt"));
        control_by_id<QPushButton>(&dialog, 1070)->click();
    };
    picker.answers.push_back(rig_script());
    on<QPushButton>(system, sys_load_file)->click();
    ASSERT_EQ(prompt.calls.size(), 1u);
    ASSERT_EQ(prompt.calls[0].text, L"The script file has loaded");
    ASSERT_EQ(sheet.pages().size(), 8u);
    // The device id comes from the script's DUT line, so this checks the hex round trip from the
    // rig's key through the file.
    EXPECT_EQ(get_device_id(), zv_test::station_rig::default_device_key);

    auto* device = sheet.page(config_page::device);
    ASSERT_TRUE(sheet.set_active_page(device));
    EXPECT_EQ(on(device, dev_site1_port)->currentText().toStdString(), rig.dut_port(1));
    // The site count and box type are chosen before the second box's controls are used; the check
    // below expects its port list to be enabled by then.
    choose(device, dev_site_count, "2");
    choose(device, dev_box_type, "PKX_SBOX");
    EXPECT_TRUE(on(device, dev_box2_port)->isEnabled());
    EXPECT_EQ(on(device, dev_box2_port)->currentText().toStdString(), rig.boxes[1]->path());
    choose(device, dev_box1_baud, "9600");
    choose(device, dev_box2_baud, "9600");

    // On a refusal the last prompt's text is printed. Taking back() is valid because the script
    // load has already recorded one call.
    ASSERT_TRUE(sheet.set_active_page(sheet.page(config_page::instrument))) << zvbttool::to_multibyte(prompt.calls.back().text);
    ASSERT_TRUE(sheet.set_active_page(sheet.page(config_page::bt_address)));
    auto* address = sheet.page(config_page::bt_address);
    EXPECT_EQ(on(address, bt_reader1)->currentText(), QStringLiteral("ACS ACR122 0"));
    choose(address, bt_mode, "FIX ADDR");
    // A Qt widget counts as visible only when its parents are shown too, so this needs the window
    // shown and the address page active.
    EXPECT_TRUE(on<QLineEdit>(address, bt_fixed)->isVisible());

    auto* rf = sheet.page(config_page::rf_meter);
    ASSERT_TRUE(sheet.set_active_page(rf));
    EXPECT_TRUE(on<QLineEdit>(rf, rf_primary)->isEnabled());
    EXPECT_TRUE(on<QLineEdit>(rf, rf_site2_loss)->isEnabled()) << "two sites";
    auto* primary = on<QLineEdit>(rf, rf_primary);
    primary->setText(QString::number(zv_test::station_rig::gpib_primary));
    // setText does not send textEdited, so the signal is emitted by hand for the page to take the
    // value as typed; the board field below needs the same.
    Q_EMIT primary->textEdited(primary->text());
    auto* board = on<QLineEdit>(rf, rf_board);
    board->setText(QString::number(zv_test::station_rig::gpib_board));
    Q_EMIT board->textEdited(board->text());

    // The first step leaves the RF page and so submits the addresses typed above; the last one
    // only shows the apply page.
    for (const auto which : {config_page::handler, config_page::manufacture_info, config_page::apply})
        ASSERT_TRUE(sheet.set_active_page(sheet.page(which)));
    // The single call is the message from the script load, so any further prompt would mean a page
    // objected.
    EXPECT_EQ(prompt.calls.size(), 1u) << "no page refused";

    // Both variables are reused for each key; asserting every read keeps a failed one from being
    // compared with the previous value.
    std::uint32_t size = 0;
    std::string text;
    ASSERT_TRUE(dc_get_size(SIZE_SITE_COUNT, size));
    EXPECT_EQ(size, 2u);
    ASSERT_TRUE(dc_get_string(STRI_DUT2_COM_PORT, text));
    EXPECT_EQ(text, rig.dut_port(2));
    ASSERT_TRUE(dc_get_string(STRI_SBOX_TYPE, text));
    EXPECT_EQ(text, "PKX_SBOX");
    ASSERT_TRUE(dc_get_string(STRI_BOX1_COM_PORT, text));
    EXPECT_EQ(text, rig.boxes[0]->path());
    ASSERT_TRUE(dc_get_size(SIZE_BOX2_COM_BAUDRATE, size));
    EXPECT_EQ(size, 9600u);
    // The FIX ADDR mode chosen by text on the address page is stored as the number 5.
    ASSERT_TRUE(dc_get_size(SIZE_BTADDR_TYPE, size));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(dc_get_string(STRI_NFC_READER1_NAME, text));
    EXPECT_EQ(text, "ACS ACR122 0");
    ASSERT_TRUE(dc_get_size(SIZE_RF_VST_GPIB_BOARD_ID, size));
    EXPECT_EQ(size, static_cast<std::uint32_t>(zv_test::station_rig::gpib_board));
    ASSERT_TRUE(dc_get_size(SIZE_RF_VST_GPIB_PRIMARY_ADDR, size));
    EXPECT_EQ(size, static_cast<std::uint32_t>(zv_test::station_rig::gpib_primary));
    // The test picks neither this interface type nor the 2441 and the logging flag below, so these
    // check values that hold without a choice on a page.
    ASSERT_TRUE(dc_get_string(STRI_RF_VST_INTERFACE_TYPE, text));
    EXPECT_EQ(text, "GPIB");
    ASSERT_TRUE(dc_get_size(SIZE_RF_FREQ_CH_PRIMARY, size));
    EXPECT_EQ(size, 2441u);
    bool logging = false;
    ASSERT_TRUE(dc_get_bool(BOOL_ENABLE_LOGGER, logging));
    EXPECT_TRUE(logging);
}

}  // namespace
