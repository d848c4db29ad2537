/*
 * Checks the RF page against the scripts that drive it. Each test publishes a script's header and
 * items to the datacenter, builds a form that loads from there, edits controls as an operator
 * would and then leaves the page. RFINDEVICE and the item numbers decide which fields are shown,
 * enabled and checked. Leaving either refuses with a message or writes the values back to the
 * datacenter, and for the board instrument also into the script's items.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "benchrun/apply/rf_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "zvbttool/util/zvparser.h"

namespace test_rf_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

class rf_form_test : public zv_test::station_store_test {
protected:
    rf_form_test() { init_datacenter_defaults(); }

    // Publishes the script before the form loads, because load() reads it from the datacenter, and
    // calls read_applied() last to set the read-only state. A null rf_in_device leaves RFINDEVICE
    // out of the header.
    rf_form& made(const char* rf_in_device, std::map<std::uint32_t, std::string> items)
    {
        std::map<std::string, std::string> header;
        if (rf_in_device != nullptr)
            header["RFINDEVICE"] = rf_in_device;
        publish_msf_to_dc(benchrun::msf_content{header, std::move(items), {}});
        form = std::make_unique<rf_form>(station_ports{{"/dev/ttyS0", "/dev/ttyS1"}, {}});
        form->load();
        form->read_applied();
        return *form;
    }
    // An empty result stands for a permitted leave, so the refusals are compared with their full
    // text.
    std::wstring leave()
    {
        const auto result = form->kill_active();
        return result.may_leave ? L"" : result.message;
    }
    // A missing key records a failure but lets the test go on with 0.
    std::uint32_t size(const std::string& key)
    {
        std::uint32_t value = 0;
        EXPECT_TRUE(dc_get_size(key, value)) << key;
        return value;
    }

    // Each made() replaces the form and destroys the one before, so a reference from an earlier
    // call must not be used after the next.
    std::unique_ptr<rf_form> form;
};

TEST_F(rf_form_test, the_cable_loss_must_read_as_a_number_other_than_50)
{
    struct loss_case {
        const wchar_t* site1;
        const wchar_t* site2;
        const wchar_t* error;
        double stored;
    };
    // A stored value of 0 marks a row that is refused, for which the datacenter is not looked at.
    // The last row shows that the sign is dropped: -3.5 is stored as 3.5.
    const loss_case cases[] = {
        {L"50", L"1.0", L"set cable loss error!", 0},
        {L"text", L"1.0", L"set cable loss error!", 0},
        {L"1.0", L"50.00", L"set cable loss error!", 0},   // site 2's field though one site
        {L"-3.5", L"1.0", L"", 3.5},
    };
    for (const auto& c : cases) {
        // A new form for each row keeps the text typed for the previous row out of this one.
        made("2002", {{2100, "x"}});
        EXPECT_FALSE(form->control(rf_site2_loss)->enabled) << "one site";
        set_control_text(rf_site1_loss, *form, c.site1);
        set_control_text(rf_site2_loss, *form, c.site2);
        EXPECT_EQ(leave(), c.error) << c.site1;
        if (c.stored != 0) {
            double loss = 0;
            ASSERT_TRUE(dc_get_double(DOUB_SITE1_CABLE_LOSS, loss));
            EXPECT_EQ(loss, c.stored);
        }
    }
}

TEST_F(rf_form_test, an_mt8852_enables_its_gpib_fields_and_checks_them)
{
    auto& page = made("2002", {{2100, "x"}, {8805, "x"}});
    for (const int id : {rf_board, rf_primary, rf_secondary, rf_ext_port, rf_freq_primary, rf_site1_loss})
        EXPECT_TRUE(page.control(id)->enabled) << id;
    EXPECT_FALSE(page.control(rf_ip_address)->visible);
    EXPECT_EQ(page.control(rf_freq_primary_check)->check, check_checked);
    EXPECT_EQ(get_control_text(rf_freq_primary, page), "2441");
    set_control_text(rf_primary, page, L"300");
    EXPECT_EQ(leave(), L"set RF meter error!");
    // The address is put right first, since a bad channel gives the same message and the next
    // refusal must come from the channel alone.
    set_control_text(rf_primary, page, L"1");
    set_control_text(rf_freq_primary, page, L"2481");
    // Without a selected entry the form takes the typed text, here 2481, one above the highest
    // channel 2480.
    page.control(rf_freq_primary)->selection = -1;
    EXPECT_EQ(leave(), L"set RF meter error!") << "a primary channel out of range";
}

TEST_F(rf_form_test, other_instruments_store_a_channel_outside_the_band_as_2480)
{
    auto& page = made("2401", {{7705, "x"}});
    EXPECT_FALSE(page.control(rf_freq_primary)->enabled) << "7705 needs no frequency calibration";
    // 2481 and 2401 lie one step outside 2402 to 2480 on either side, and both are stored as 2480,
    // the low one too. 2479 is inside and stays as typed.
    for (const auto& [id, text] : {std::pair{int{rf_tx_primary}, L"2481"}, std::pair{int{rf_tx_second}, L"2401"},
                                   std::pair{int{rf_tx_third}, L"2479"}}) {
        page.control(id)->selection = -1;
        set_control_text(id, page, text);
    }
    ASSERT_EQ(leave(), L"");
    EXPECT_EQ(size(SIZE_RF_TX_CH_PRIMARY), 2480u);
    EXPECT_EQ(size(SIZE_RF_TX_CH_SECOND), 2480u);
    EXPECT_EQ(size(SIZE_RF_TX_CH_THIRD), 2479u);
}

TEST_F(rf_form_test, the_iqflex_takes_an_ip_address_first_octet_most_significant)
{
    // The octets map to C0 A8 01 14 from the top byte down. Octets missing from the text count as
    // zero, so 10.0 reads as 10.0.0.0.
    EXPECT_EQ(ipv4_value("192.168.1.20"), 0xC0A80114u);
    EXPECT_EQ(ipv4_text(0x7F000001u), "127.0.0.1");
    EXPECT_EQ(ipv4_value("10.0"), 0x0A000000u);
    auto& page = made("2501", {{2180, "x"}});
    EXPECT_EQ(get_control_text(rf_interface, page), "ETHERNET");
    // The label of the board field is reused for the address, while the board field itself gives
    // way to the address field.
    EXPECT_EQ(page.control(rf_board_label)->text, L"IP Address");
    EXPECT_TRUE(page.control(rf_ip_address)->visible);
    EXPECT_TRUE(page.control(rf_ip_address)->enabled);
    EXPECT_FALSE(page.control(rf_board)->visible);
    EXPECT_EQ(get_control_text(rf_ip_address, page), "127.0.0.1");
    set_control_text(rf_ip_address, page, L"192.168.1.20");
    ASSERT_EQ(leave(), L"");
    EXPECT_EQ(size(SIZE_RF_ETHERNET_IP_ADDR), 0xC0A80114u);
}

TEST_F(rf_form_test, the_board_instrument_shows_the_scripts_channels)
{
    // A frequency other than 0 is fixed by the script, so 2426 is shown and locked. SFREQ 0 leaves
    // the second field open to the operator, although its SCHSEL is off.
    auto& page = made("2003", {{2081, "PCHSEL on PFREQ 2426 SCHSEL off SFREQ 0 TCHSEL off TFREQ 2480"}});
    EXPECT_EQ(get_control_text(rf_freq_primary, page), "2426");
    EXPECT_FALSE(page.control(rf_freq_primary)->enabled);
    EXPECT_TRUE(page.control(rf_freq_second)->enabled) << "PFREQ 0: the operator chooses";
    EXPECT_EQ(page.control(rf_freq_primary_check)->check, check_checked);
    EXPECT_TRUE(page.control(rf_site1_loss)->enabled);

    // BLE channels lie 2 MHz apart from 2402 on, so 2440 is one and 2441 is not. The checks go
    // through form, because this call destroyed the object behind page.
    made("2003", {{2671, "x"}});
    EXPECT_EQ(get_control_text(rf_freq_primary, *form), "2440") << "the default 2441 shown as 2440 for BLE";
}

TEST_F(rf_form_test, the_board_instrument_rewrites_its_channel_items)
{
    made("2003", {{2081, "PCHSEL on PFREQ 0 SCHSEL off SFREQ 2402 TCHSEL off TFREQ 2480 OTHER \"a b\""},
                  {2201, "PCHSEL on PFREQ 2441"}});
    ASSERT_TRUE(select_combo_text(rf_freq_primary, "2440", *form));
    form->control(rf_freq_third_check)->check = check_checked;
    ASSERT_EQ(leave(), L"");
    const auto items = get_msf_items();
    // The channel keys are taken out and appended in a fixed order behind the other parameters,
    // whose quotes survive. PFREQ 0 became the chosen 2440 and TCHSEL turned on with the tick,
    // while the untouched values are written back unchanged.
    EXPECT_EQ(items.at(2081),
              "OTHER \"a b\" PCHSEL on PFREQ 2440 SCHSEL off SFREQ 2402 TCHSEL on TFREQ 2480 ");
    EXPECT_EQ(size(SIZE_RF_FREQ_CH_PRIMARY), 2440u);

    made("2003", {{2081, "PCHSEL on PFREQ 0"}});
    form->control(rf_freq_primary)->selection = -1;
    set_control_text(rf_freq_primary, *form, L"2481");
    EXPECT_EQ(leave(), L"Check freqency information.\nThe freqency must greater then 2402 and less then 2480!");
    // Each script from here on holds a single item, so the refusal can come only from the check
    // for that item.
    made("2003", {{2301, "PCHSEL off PFREQ 2441"}});
    EXPECT_EQ(leave(), L"Set RX sensitivity channel information error!") << "the primary row must be ticked";
    made("2003", {{2201, "PCHSEL on PFREQ 0"}});
    form->control(rf_tx_primary)->selection = -1;
    set_control_text(rf_tx_primary, *form, L"abc");
    EXPECT_EQ(leave(), L"Set Tx power verify channel informatio error!");
}

TEST_F(rf_form_test, a_script_without_an_instrument_asks_again_at_every_refresh)
{
    made(nullptr, {});
    EXPECT_EQ(form->take_message(), L"get RFINDEVICE id failed, please check msf file.");
    EXPECT_TRUE(form->needs_refresh());
    // The refresh is still pending, so showing the page loads it again and brings the message back
    // after it was taken.
    form->show();
    EXPECT_EQ(form->take_message(), L"get RFINDEVICE id failed, please check msf file.");
    EXPECT_EQ(leave(), L"") << "the fields are stored as they are";
    made("2002", {});
    EXPECT_EQ(form->take_message(), L"");
    form->show();
    EXPECT_EQ(form->take_message(), L"") << "no refresh pending";
    // Only marks the page for a refresh.
    form->site_count_changed();
    EXPECT_TRUE(form->needs_refresh());
}

TEST_F(rf_form_test, a_store_that_fails_refuses_the_leave)
{
    auto& page = made("2401", {{7705, "x"}});
    set_control_text(rf_board, page, L"");
    EXPECT_EQ(leave(), L"set RF meter error!");
    // The valid address goes back in before the page turns read-only, so the last part starts from
    // a page without errors.
    set_control_text(rf_board, page, L"0");
    dc_set_bool(APPLIED, true);
    // The flag is set first, then the page is told and shown; the locked controls are checked only
    // after all three.
    page.applied_changed();
    page.show();
    for (const int id : rf_read_only_controls)
        EXPECT_FALSE(page.control(id)->enabled) << id;
    set_control_text(rf_board, page, L"");
    EXPECT_EQ(leave(), L"") << "applied: nothing checked";
}

}  // namespace
