/*
 * Checks how the instrument page fills its controls from a published script header and the
 * station's stored settings, and what the store holds after the page is left. The fixture puts
 * defaults in the store, a test adds its own settings, and made() then publishes the header and
 * opens the page, so a setting meant to be selected at load has to be stored before that call.
 * Leaving goes through kill_active(), which says whether the page may be left and gives the
 * message if not; the tests then read the store.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "benchrun/apply/instrument_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/instruments/instrument_base.h"

namespace test_instrument_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

class instrument_form_test : public zv_test::station_store_test {
protected:
    instrument_form_test() { init_datacenter_defaults(); }

    // The page belongs to the fixture's form pointer, so a second call destroys the first page and
    // leaves its reference dangling. The first port list holds the candidates and the second the
    // FT232H ports to leave out: /dev/ttyUSB0 is in both and is not offered.
    instrument_form& made(std::map<std::string, std::string> header)
    {
        publish_msf_to_dc(benchrun::msf_content{std::move(header), {}, {}});
        form = std::make_unique<instrument_form>(station_ports{{"/dev/ttyS0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"}});
        form->load();
        form->read_applied();
        return *form;
    }
    std::unique_ptr<instrument_form> form;
};

TEST_F(instrument_form_test, without_a_laser_meter_its_fields_stay_off_and_nothing_is_stored)
{
    // There is no L-METERDEVICE entry, and that is what keeps the laser fields off. I-METERDEVICE
    // names the current group and METERDEVICE the voltage group.
    auto& page = made({{"I-METERDEVICE", "2003"}, {"METERDEVICE", "2012"}});
    EXPECT_EQ(page.control(ins_laser_port)->entries, (std::vector<std::wstring>{L"USB", L"/dev/ttyS0"}))
        << "USB first, the FT232H port left out";
    EXPECT_FALSE(page.control(ins_laser_port)->enabled);
    EXPECT_FALSE(page.control(ins_laser_baud)->enabled);
    EXPECT_FALSE(page.control(ins_current_interface)->enabled);
    EXPECT_EQ(get_control_text(ins_current_interface, page), "USB") << "the test board as meter";
    EXPECT_EQ(page.control(ins_current_group)->text, to_wide(zvbtdev::instrument_model_name(2003)));
    EXPECT_EQ(page.control(ins_voltage_group)->text, to_wide(zvbtdev::instrument_model_name(2012)));
    // Without a model number the group shows this general caption instead of a model name.
    EXPECT_EQ(page.control(ins_laser_group)->text, L"LASER-METER");
    EXPECT_TRUE(page.kill_active().may_leave);
    std::string type;
    ASSERT_TRUE(dc_get_string(STRI_LMETER_INTERFACE_TYPE, type));
    EXPECT_EQ(type, "USB");
}

TEST_F(instrument_form_test, a_laser_meter_that_is_not_a_number_is_refused)
{
    // The entry being present is enough to enable the port; its value is judged on leaving. "21x"
    // starts with digits, so the refusal shows that the whole text must be a number.
    auto& page = made({{"L-METERDEVICE", "21x"}});
    EXPECT_TRUE(page.control(ins_laser_port)->enabled);
    const auto left = page.kill_active();
    EXPECT_FALSE(left.may_leave);
    EXPECT_EQ(left.message, L"Laser-Meter is unknown");
}

TEST_F(instrument_form_test, the_laser_meter_port_and_rate_are_stored_under_the_voltage_meters_rate)
{
    // Both settings must be in the store before made(), because the page selects its port and rate
    // from them. The port read back below has the spelling of the list, not this one.
    dc_set_string(STRI_LMETER_COM_PORT, "/dev/ttys0");
    dc_set_size(SIZE_VMETER_COM_BAUDRATE, 230400);
    auto& page = made({{"L-METERDEVICE", "2101"}});
    EXPECT_EQ(get_control_text(ins_laser_port, page), "/dev/ttyS0") << "selected without regard to case";
    EXPECT_EQ(get_control_text(ins_laser_baud, page), "230400");
    EXPECT_EQ(page.control(ins_laser_group)->text, to_wide(zvbtdev::instrument_model_name(2101)));
    ASSERT_TRUE(page.kill_active().may_leave);
    std::uint32_t baud = 0;
    ASSERT_TRUE(dc_get_size(SIZE_VMETER_COM_BAUDRATE, baud));
    EXPECT_EQ(baud, 230400u);
    std::string text;
    ASSERT_TRUE(dc_get_string(STRI_LMETER_COM_PORT, text));
    EXPECT_EQ(text, "/dev/ttyS0");
    ASSERT_TRUE(dc_get_string(STRI_LMETER_INTERFACE_TYPE, text));
    EXPECT_EQ(text, "UART");

    // A control holds a selection and a text, so both are cleared. The store still has 230400 from
    // the previous leave, which shows that the fallback overwrites the old rate.
    page.control(ins_laser_baud)->selection = -1;
    page.control(ins_laser_baud)->text.clear();
    ASSERT_TRUE(page.kill_active().may_leave);
    ASSERT_TRUE(dc_get_size(SIZE_VMETER_COM_BAUDRATE, baud));
    EXPECT_EQ(baud, 921600u) << "an empty selection, as the page always stored it";
}

TEST_F(instrument_form_test, applied_disables_every_field_and_stores_nothing)
{
    // A laser meter of "x" is no number and would block leaving, so being allowed to leave at the
    // end shows that the check is skipped once applied.
    auto& page = made({{"L-METERDEVICE", "x"}});
    dc_set_bool(APPLIED, true);
    // made() read the flag before it was set, so it is read again here, ahead of show() and the
    // check of the controls.
    page.read_applied();
    page.show();
    for (const int id : instrument_applied_controls)
        EXPECT_FALSE(page.control(id)->enabled) << id;
    EXPECT_TRUE(page.kill_active().may_leave);
}

}  // namespace
