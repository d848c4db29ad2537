/*
 * Checks the steps that prepare the sites when a station's settings are applied. A step reads its
 * inputs from the datacenter and from the script in the engine's context, and returns an empty
 * string on success or the text for the operator; the port conflict check instead returns a bool
 * and fills in its error. Boards, readers and serial ports are simulated. Site objects attached by
 * one step stay reachable outside the engine, so tests release them before attaching again and the
 * fixture does so at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/site_rig.h"
#include "sim/nfc/type2_reader.h"
#include "support/device_keys.h"
#include "zvbttool/platform/pcsc.h"

namespace test_site_steps {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

class site_steps : public zv_test::station_store_test {
protected:
    // Installing the simulated readers returns the backend that was active, kept here so that the
    // destructor can put it back.
    site_steps() : previous_pcsc(platform::set_pcsc_backend(readers))
    {
        init_datacenter_defaults();
        // A golden unit id and one item make the script acceptable, so each test has to break only
        // the input it is about.
        engine.context().script.header["GU"] = "1";
        engine.context().script.items[250] = "";
    }
    ~site_steps() override
    {
        // Site objects are kept outside the fixture and would otherwise reach the next test.
        release_site_objects();
        platform::set_pcsc_backend(previous_pcsc);
    }

    std::uint32_t eeprom_max_size()
    {
        std::uint32_t size = 0;
        EXPECT_TRUE(dc_get_size(EEPROM_DUT_MAX_SIZE, size));
        return size;
    }

    // The declaration order matters: the engine is built on the host, and previous_pcsc is
    // initialised from readers, so host and readers must each come before the member that uses
    // them.
    zv_test::recording_host host;
    apply_engine engine{host};
    std::shared_ptr<zvsim::nfc::type2_reader> readers = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<platform::pcsc_backend> previous_pcsc;
};

TEST_F(site_steps, SettingRefusesASiteCountOfThreeBeforeAnythingElse)
{
    dc_set_size(SIZE_SITE_COUNT, 3);
    EXPECT_EQ(engine.step_setting(100), "[ERROR] Get Site count failed");
    // The field is still visible, which shows that the site count is checked before the operator
    // field is touched.
    EXPECT_FALSE(host.operator_field_hidden);
}

TEST_F(site_steps, SettingNeedsTheOperatorIdAndHidesItsField)
{
    host.operator_id = "";
    EXPECT_EQ(engine.step_setting(100), "[ERROR] Please First Input Operator ID");
    // The field is hidden even though the step refuses, so hiding comes before the check of the
    // id.
    EXPECT_TRUE(host.operator_field_hidden);

    host.operator_id = "Kim";
    EXPECT_EQ(engine.step_setting(100), "");
    std::string name;
    EXPECT_TRUE(dc_get_string(OPERATOR_NAME, name));
    EXPECT_EQ(name, "Kim");
}

TEST_F(site_steps, SettingChecksTheScript)
{
    engine.context().script.items.clear();
    EXPECT_EQ(engine.step_setting(100), "The MSF file no has any test item");
    // The selected primary channel 2481 is one above 2480, the highest channel.
    engine.context().script.items[2081] = "PCHSEL 1 PFREQ 2481 SCHSEL 0 SFREQ 0 TCHSEL 0 TFREQ 0";
    EXPECT_EQ(engine.step_setting(100), "get frequency information failed");
}

TEST_F(site_steps, SettingTakesTheEepromSizeFromItem10)
{
    // PARAM_EEPSIZE 3 gives 1024 << 3 = 8192 and 6 gives 1024 << 6 = 65536, while 7 gives 0.
    // Without the parameter, type 1 on the first device means 1024 and type 0 on the second 256.
    // The second device takes the chip's own size for type 1 and when item 10 is absent.
    const struct {
        std::uint32_t device;
        const char* item10;  // nullptr: no item 10
        std::uint32_t size;
    } rows[] = {
        {0x1818012, "EEPTYPE 1", 1024},
        {0x1818012, "EEPTYPE 1 PARAM_EEPSIZE 3", 8192},
        {0x1818012, "EEPTYPE 1 PARAM_EEPSIZE 7", 0},
        {0x1E28201, "EEPTYPE 0", 256},
        {0x1E28201, "EEPTYPE 0 PARAM_EEPSIZE 6", 65536},
        {0x1E28201, "EEPTYPE 1", static_cast<std::uint32_t>(chip_eeprom_size(0x1E28201))},
        {0x1E28201, nullptr, static_cast<std::uint32_t>(chip_eeprom_size(0x1E28201))},
    };
    for (const auto& row : rows) {
        dc_set_size(DEVICE_ID, row.device);
        // Removing the previous row's item first lets the last row run without one.
        engine.context().script.items.erase(10);
        if (row.item10 != nullptr)
            engine.context().script.items[10] = row.item10;
        EXPECT_EQ(engine.step_setting(100), "");
        EXPECT_EQ(eeprom_max_size(), row.size) << std::hex << row.device << " " << (row.item10 ? row.item10 : "-");
    }
}

TEST_F(site_steps, NfcModeChecksTheReaders)
{
    // Address type 6 makes the setting step check the readers as well.
    dc_set_size(SIZE_BTADDR_TYPE, 6);
    dc_set_size(SIZE_SITE_COUNT, 2);
    // Reader 1 keeps its default name, which differs from this one only in case, so the names
    // compare as equal.
    dc_set_string(STRI_NFC_READER2_NAME, "acs acr122 0");
    readers->add_reader("ACS ACR122 0", zvsim::nfc::type2_tag{});
    EXPECT_EQ(engine.step_setting(100), "[BT ADDRESS page] \"NFC READER\" are the same");

    // With different names the step goes on to look for each reader; the second is refused until
    // it is added below.
    dc_set_string(STRI_NFC_READER2_NAME, "ACS ACR122 1");
    EXPECT_EQ(engine.step_setting(100), "[BT ADDRESS page] The \"SITE2 Model\" is not assigned");
    readers->add_reader("ACS ACR122 1", zvsim::nfc::type2_tag{});
    EXPECT_EQ(engine.step_setting(100), "");

    dc_set_string(STRI_NFC_READER1_NAME, "Other Reader");
    EXPECT_EQ(engine.check_nfc_readers(), "[BT ADDRESS page] The \"SITE1 Model\" is not assigned");
    dc_set_size(SIZE_SITE_COUNT, 1);
    dc_set_string(STRI_NFC_READER1_NAME, "ACS ACR122 1");
    dc_set_string(STRI_NFC_READER2_NAME, "ACS ACR122 1");  // one site: the second name does not matter
    EXPECT_EQ(engine.check_nfc_readers(), "");
    // Even with one site the second name must be readable. Its value may repeat the first, but a
    // missing element is refused.
    dc_remove_element(STRI_NFC_READER2_NAME);
    EXPECT_EQ(engine.check_nfc_readers(), "[ERROR] get reader2 fail");
}

TEST_F(site_steps, ControlBoardKnowsOnlyGoldenUnitOne)
{
    dc_set_size(SIZE_SITE_COUNT, 0);  // nothing to attach
    // The id is compared as a number, so 01 passes like 1. Trailing text, an empty id and a number
    // too large for 32 bits count as an unknown board, while a missing header has its own message.
    const struct {
        const char* gu;  // nullptr: no header
        const char* result;
    } rows[] = {
        {"1", ""},
        {"01", ""},
        {"2", "[ERROR] Unknow control board"},
        {"1x", "[ERROR] Unknow control board"},
        {"", "[ERROR] Unknow control board"},
        {"99999999999", "[ERROR] Unknow control board"},
        {nullptr, "[ERROR] get golden unit id failed"},
    };
    for (const auto& row : rows) {
        engine.context().script.header.erase("GU");
        if (row.gu != nullptr)
            engine.context().script.header["GU"] = row.gu;
        EXPECT_EQ(engine.init_control_board(200), row.result) << (row.gu ? row.gu : "none");
    }
    engine.context().script.header["GU"] = "1";
    // The golden unit is valid again, so this refusal comes from the count alone.
    dc_set_size(SIZE_SITE_COUNT, 5);
    EXPECT_EQ(engine.init_control_board(200), "[ERROR] get device count failed");
}

// A second station on the rig: the board's port is held by another
// program, and the step says so on the line below its own.
TEST_F(site_steps, ControlBoardNamesAPortAnotherProgramHolds)
{
    zv_test::station_rig rig;
    dc_set_size(SIZE_SITE_COUNT, 2);
    // Opening the port first keeps the engine from getting it. The rig has site 2's board on this
    // serial port and site 1's on USB, so the error names site 2.
    const handle<zvbtdev::devbase_type> other = zvbtdev::devbase_type::create(to_wide(rig.com_tty), 115200);
    ASSERT_TRUE(other->open());
    EXPECT_EQ(engine.init_control_board(200),
              "connect WENDMARK(Site2) failed\n" + rig.com_tty + " is in use by another program");
    other->close();
    release_site_objects();   // as the next APPLY does first
    EXPECT_EQ(engine.init_control_board(200), "");
}

// A board that is missing or does not start: the step says why on the line
// below its own, as it names a port in use.
TEST_F(site_steps, ControlBoardSaysWhyASiteHasNoBoard)
{
    zv_test::station_rig rig;
    dc_set_size(SIZE_SITE_COUNT, 2);
    // The reason lists each serial port tried: the stray one has no board, and the one on com_tty
    // answers as another site's.
    rig.com_board->board().set_site_pins(false, false);   // strapped as site 1: no board is site 2's
    EXPECT_EQ(engine.init_control_board(200),
              "connect WENDMARK(Site2) failed\nno board on " + rig.stray_tty + ", " + rig.com_tty + " is Site2's");
    // Lets go of what the first attempt attached, so that the next one starts the USB board again.
    release_site_objects();

    // The serial board is still strapped as site 1, yet the result names the USB board: site 1 is
    // attached first and its failure ends the step.
    rig.usb_board->board().set_unreadable(52, 1);   // the board's hardware version: it does not initialise
    EXPECT_EQ(engine.init_control_board(200), "connect WENDMARK(Site1) failed\nthe board on USB does not initialise");
}

TEST_F(site_steps, ShieldingBoxPortsMustDifferInThisOrder)
{
    dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
    dc_set_size(SIZE_SITE_COUNT, 2);
    // Four ports make six pairs, and each row has exactly one clash, written in different case.
    // The message therefore shows which pair was found and that case is ignored.
    const struct {
        const char* dut1;
        const char* box1;
        const char* dut2;
        const char* box2;
        const char* result;
    } rows[] = {
        {"COM1", "com1", "COM2", "COM3", "[ERROR] Site1 Access Port Same As Site1 Box Port"},
        {"COM1", "COM5", "COM2", "com2", "[ERROR] Site2 Access Port Same As Site2 Box Port"},
        {"COM1", "COM5", "com1", "COM3", "[ERROR] Site1 Access Port Same As Site2 Access Port"},
        {"COM1", "COM5", "COM2", "com1", "[ERROR] Site1 Access Port Same As Site2 Box Port"},
        {"COM1", "COM5", "com5", "COM3", "[ERROR] Site2 Access Port Same As Site1 Box Port"},
        {"COM1", "COM5", "COM2", "com5", "[ERROR] Site1 Box Port Same As Site2 Box Port"},
    };
    for (const auto& row : rows) {
        dc_set_string(STRI_DUT1_COM_PORT, row.dut1);
        dc_set_string(STRI_BOX1_COM_PORT, row.box1);
        dc_set_string(STRI_DUT2_COM_PORT, row.dut2);
        dc_set_string(STRI_BOX2_COM_PORT, row.box2);
        EXPECT_EQ(engine.init_shielding_box(140), row.result);
    }
    // A port without its baud rate counts as unreadable. COM9 removes the clash left by the last
    // row, which would otherwise be reported first.
    dc_remove_element(SIZE_BOX2_COM_BAUDRATE);
    dc_set_string(STRI_BOX2_COM_PORT, "COM9");
    EXPECT_EQ(engine.init_shielding_box(140), "[ERROR] Can't Get Site2 Box Port");
    // The baud rate is still missing, so the message also shows that the site count is checked
    // before the port data.
    dc_set_size(SIZE_SITE_COUNT, 3);
    EXPECT_EQ(engine.init_shielding_box(140), "[ERROR] Not Support More Than 2 Site");
    // Without a shielding box the step succeeds before it looks at the site count, which is still
    // 3, and leaves no box object behind.
    dc_set_string(STRI_SBOX_TYPE, "none_sbox");
    EXPECT_EQ(engine.init_shielding_box(140), "");
    EXPECT_FALSE(dc_get_element(DC_RPTR_SBOX1_PTR));
}

TEST_F(site_steps, ConnectPortComparesDutPortsWithoutCase)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    dc_set_string(STRI_DUT1_COM_PORT, "com3");
    dc_set_string(STRI_DUT2_COM_PORT, "COM3");
    EXPECT_EQ(engine.init_connect_port(150), "[ERROR] These DEVICE COMs are the same");

    // Once the ports differ, the step gets as far as the device id.
    dc_set_string(STRI_DUT2_COM_PORT, "COM4");
    EXPECT_EQ(engine.init_connect_port(150), "[ERROR] Can't get DUT ID");  // DEVICE_ID is -1

    // An unreadable count goes on past two sites.
    dc_set_size(DEVICE_ID, zv_test::kw6301_001_key);
    // The refusal comes only on reaching a third site, so the objects for sites 1 and 2 exist
    // although the step failed.
    dc_set_size(SIZE_SITE_COUNT, 9);
    EXPECT_EQ(engine.init_connect_port(150), "[ERROR] Can't support more then 2 SITEs");
    EXPECT_TRUE(get_site_dut(1));
    EXPECT_TRUE(get_site_dut(2));

    // The objects from the failed call must go first, or the check below would find them instead
    // of showing that a count of 0 creates none.
    release_site_objects();
    dc_set_size(SIZE_SITE_COUNT, 0);
    EXPECT_EQ(engine.init_connect_port(150), "");
    EXPECT_FALSE(get_site_dut(1));

    dc_set_size(SIZE_SITE_COUNT, 1);
    // The port name is still there; the missing baud rate alone makes the port data unreadable.
    dc_remove_element(SIZE_DUT1_COM_BAUDRATE);
    EXPECT_EQ(engine.init_connect_port(150), "[ERROR] Get Site1 COM Port Data Failed");
}

// Unlike the shielding box and connect port steps, this check respects case: COM1 and com1 pass as
// different ports.
TEST_F(site_steps, PortConflictCheckComparesExactly)
{
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they change only
        // the shared datacenter.
        void (*set)();
        const char* error;  // empty: no conflict
    } rows[] = {
        {"defaults", [] {}, ""},
        {"box on DUT 1's port",
         [] {
             dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
             // DUT 1 keeps its default port COM1, which is what the box clashes with.
             dc_set_string(STRI_BOX1_COM_PORT, "COM1");
         },
         "[ERROR] Shielding Box1 com port same as DUT1 Com Port!"},
        {"ports differing in case",
         [] {
             dc_set_size(SIZE_SITE_COUNT, 2);
             dc_set_string(STRI_DUT2_COM_PORT, "com1");
         },
         ""},
        {"the HT3000 port",
         [] {
             dc_set_bool(BOOL_ENABLE_AUTO_HANDLER, true);
             dc_set_string(STRI_ATUO_HANDLER_TYPE, "ht3000");
             dc_set_string(STRI_SLT_COM_PORT, "COM1");
         },
         "[ERROR] Auto handler com port same as DUT1 Com Port!"},
        {"an MT8852 BLE script's RF port",
         [] {
             // The RF port takes part in the comparison because of this item.
             store_msf_items({{8800, ""}});
             dc_set_size(SIZE_SITE_COUNT, 2);
             dc_set_string(STRI_RF_VST_EXT_COM_PORT, "COM7");
             dc_set_string(STRI_DUT2_COM_PORT, "COM7");
         },
         "[ERROR] DUT2 com port same as RF Meter Com Port!"},
        {"the box 2 port on DUT 2",
         [] {
             dc_set_size(SIZE_SITE_COUNT, 2);
             dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
             dc_set_string(STRI_BOX1_COM_PORT, "COM5");
             dc_set_string(STRI_DUT2_COM_PORT, "COM6");
             dc_set_string(STRI_BOX2_COM_PORT, "COM6");
         },
         "[ERROR] Shielding Box2 com port same as DUT2 Com Port!"},
        {"no DUT 1 port", [] { dc_remove_element(STRI_DUT1_COM_PORT); }, "[ERROR] Get DUT1 com port error from dc!"},
    };
    for (const auto& row : rows) {
        // Each row starts from the defaults, so a port or box type set by one row cannot cause a
        // conflict in the next.
        zvbttool::benchrun::reset_station_store_for_tests();
        init_datacenter_defaults();
        row.set();
        // The text put in beforehand shows that a check without a conflict clears the error and
        // does not just leave it alone.
        std::string error = "stale";
        EXPECT_EQ(engine.check_port_conflicts(error), std::string(row.error).empty()) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
    }
}

// A board whose power-off fails.
class power_off_fails final : public zv_test::board_double {
public:
    using board_double::board_double;
    // Switching off returns false without reaching the base class, so the double's state does not
    // change. Switching on works as usual.
    bool PowerOnCB(bool on, bool reset_gpio) override { return on && board_double::PowerOnCB(on, reset_gpio); }
};

TEST_F(site_steps, ExternalBoardVoltages)
{
    // For model 1 a reading of 3.8 still passes and 3.79 does not; a low first reading is reported
    // without a second one being needed. Model 4 names both voltages in one message. In the last
    // three rows the named operation fails, and the message tells which stage of the check it
    // belongs to.
    const struct {
        int model;
        std::vector<double> volts;  // mode 6 readings in turn
        const char* fail;           // operation that fails, or nullptr
        const char* result;
    } rows[] = {
        {1, {3.8, 3.8}, nullptr, ""},
        {1, {3.79}, nullptr,
         "site(1) : [WARNING] Please to check the external board and make sure no DUT, V1: 3.79(V)"},
        {1, {3.9, 3.7}, nullptr,
         "site(1) : [WARNING] 1.Don't connect DUT. 2.Please to check the external board relay or ADAP_O 5V4, V2: "
         "3.7000"},
        {3, {4.0, 4.0}, nullptr, ""},
        {4, {4.1, 4.0}, nullptr,
         "site(1) : [WARNING] 1.Don't connect DUT. 2.Please to check the external board relay or ADAP_O 5V4, V1: "
         "4.1000, V2: 4.0000"},
        {7, {4.0, 4.0}, nullptr, "site(1) : [ERROR] Unknow test board type: 7"},
        {1, {4.0}, "GetVoltage", "site(1) : [ERROR] Please to check test board: measure voltage1"},
        {1, {4.0}, "SetVoltageMode", "site(1) : [ERROR] Please to check test board: Multiplexer"},
        {1, {4.0}, "SetDUTAdpater", "site(1) : [ERROR] Please to check test board: ADAP on"},
    };
    dc_set_size(SIZE_SITE_COUNT, 1);
    for (const auto& row : rows) {
        // A new board for each row starts its readings from the beginning and carries no failure
        // over. The test keeps its own handle to inspect the board after the check.
        handle<zv_test::board_double> board(new zv_test::board_double(row.model));
        board->set_voltage_series(6, row.volts);
        if (row.fail != nullptr)
            board->fail(row.fail);
        set_site_test_board(handle<zvbtdev::test_board_type>(board.get()), 1);
        EXPECT_EQ(engine.check_external_boards(5000), row.result) << row.model;
        // Holds for the failing rows too: the check must switch the supply off on every path, not
        // only after good readings.
        EXPECT_FALSE(board->state().controller_power) << "the supply is left on";
    }

    // The power-off failing replaces whatever the checks found.
    handle<power_off_fails> failing(new power_off_fails(1));
    // A reading of 3.0 is below the limit for model 1 and would give a voltage warning, but the
    // failed power-off is what gets reported.
    failing->set_voltage_series(6, {3.0});
    set_site_test_board(handle<zvbtdev::test_board_type>(failing.get()), 1);
    EXPECT_EQ(engine.check_external_boards(5000), "site(1) : [ERROR] Please to check test board: power off");

    // Site 2 is checked when two sites (or an unreadable count) are set.
    handle<zv_test::board_double> good(new zv_test::board_double(3));
    // Site 1 gets a board that passes, so the error can come only from site 2, which has none.
    good->set_voltage(6, 4.0);
    set_site_test_board(handle<zvbtdev::test_board_type>(good.get()), 1);
    dc_remove_element(SIZE_SITE_COUNT);
    EXPECT_EQ(engine.check_external_boards(5000), "site(2) : [ERROR] get test board ptr faile :2");
}

TEST_F(site_steps, BoardModels)
{
    dc_set_size(SIZE_SITE_COUNT, 2);
    // Models 3 and 4 pass. Model 1 is known but refused for this item, while 2 is not known at
    // all, which gives a different message. The prefix names the site at fault.
    const struct {
        int model1;
        int model2;
        const char* result;
    } rows[] = {
        {3, 4, ""},
        {1, 4, "site(1) : [ERROR] Wendmark21 didn't support this Test Item"},
        {4, 1, "site(2) : [ERROR] Wendmark21 didn't support this Test Item"},
        {4, 2, "site(2) : [ERROR] Unknow test board type: 2"},
    };
    for (const auto& row : rows) {
        set_site_test_board(handle<zvbtdev::test_board_type>(new zv_test::board_double(row.model1)), 1);
        set_site_test_board(handle<zvbtdev::test_board_type>(new zv_test::board_double(row.model2)), 2);
        EXPECT_EQ(engine.check_board_models(110000), row.result);
    }
    // Neither site has a board now, and the error names site 1 because it is looked at first.
    release_site_objects();
    EXPECT_EQ(engine.check_board_models(110000), "site(1) : [ERROR] get test board ptr faile :1");
}

}  // namespace
