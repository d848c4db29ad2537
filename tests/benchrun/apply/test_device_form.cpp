/*
 * Drives a settings page without a window: the tests fill the station's store, build a device_form
 * from a fixed list of ports, change its controls by id and then ask whether the page may be left.
 * Stored values flow into the controls in load(), and accepted control values flow back into the
 * store in kill_active(), so the expectations look at both ends. A refused kill_active() may
 * already have stored the fields it passed before the failing check. Enabling of controls follows
 * separate calls, which the tests make by hand in place of a window's notifications.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/apply/device_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/device_keys.h"

namespace test_device_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// Three ports, the FT232H bridge's among them.
const station_ports machine_ports = {{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"},
                                     {"/dev/ttyUSB2"}};

// The stored ports differ except that box 2 shares /dev/ttyUSB0 with site 2. With the default
// settings that overlap refuses nothing, so tests of other rules can leave the page without a port
// message.
class device_form_test : public zv_test::station_store_test {
protected:
    device_form_test()
    {
        init_datacenter_defaults();
        dc_set_string(STRI_DUT1_COM_PORT, "/dev/ttyS0");
        dc_set_string(STRI_DUT2_COM_PORT, "/dev/ttyUSB0");
        dc_set_string(STRI_BOX1_COM_PORT, "/dev/ttyUSB1");
        dc_set_string(STRI_BOX2_COM_PORT, "/dev/ttyUSB0");
    }
    // Replaces the form, which destroys the one before it. A reference kept from an earlier call
    // dangles after the next one, which is why tests that build several times go on through form.
    // Settings must be stored before the call, because load() reads them here.
    device_form& made()
    {
        form = std::make_unique<device_form>(machine_ports);
        form->load();
        form->read_applied();
        return *form;
    }
    std::string text(const std::string& key)
    {
        std::string value;
        EXPECT_TRUE(dc_get_string(key, value)) << key;
        return value;
    }
    std::uint32_t size(const std::string& key)
    {
        std::uint32_t value = 0;
        EXPECT_TRUE(dc_get_size(key, value)) << key;
        return value;
    }
    // Folds the result into one string: empty means the page may be left, "(refused)" stands for a
    // refusal that gave no message. The call is not a mere query, since an accepted page writes
    // its values to the store.
    std::wstring leave()
    {
        const auto result = form->kill_active();
        return result.may_leave ? L"" : (result.message.empty() ? L"(refused)" : result.message);
    }
    // The assertion ends this helper alone, not the calling test. Selecting an entry also sends no
    // change notice, so a test that wants the enabling updated must call site_count_changed() or
    // box_type_changed() itself.
    void pick(int id, const std::string& entry) { ASSERT_TRUE(select_combo_text(id, entry, *form)) << entry; }

    std::unique_ptr<device_form> form;
};

TEST_F(device_form_test, offers_the_ports_less_the_ft232h_bridges_and_keeps_a_stored_port_in_view)
{
    dc_set_string(STRI_DUT1_COM_PORT, "/dev/ttyACM9");    // unplugged
    dc_set_string(STRI_DUT2_COM_PORT, "/dev/ttyUSB2");    // the bridge's
    auto& page = made();
    const std::vector<std::wstring> offered = {L"/dev/ttyS0", L"/dev/ttyUSB0", L"/dev/ttyUSB1"};
    EXPECT_EQ(page.control(dev_box1_port)->entries, offered);
    EXPECT_EQ(get_control_text(dev_box1_port, page), "/dev/ttyUSB1");
    // The unplugged port is appended to site 1's list and to no other: box 1 still has the three
    // plain entries. Site 2's stored port is the bridge's, so it gets no such entry and its list
    // falls back to the first one, /dev/ttyS0.
    std::vector<std::wstring> with_stored = offered;
    with_stored.push_back(L"/dev/ttyACM9");
    EXPECT_EQ(page.control(dev_site1_port)->entries, with_stored);
    EXPECT_EQ(get_control_text(dev_site1_port, page), "/dev/ttyACM9") << "shown, and stored as it was";
    EXPECT_EQ(page.control(dev_site2_port)->entries, offered) << "an FT232H port is never offered";
    EXPECT_EQ(get_control_text(dev_site2_port, page), "/dev/ttyS0");
}

TEST_F(device_form_test, the_baud_list_holds_the_high_rates_only_for_devices_that_allow_them)
{
    // 230400 is absent from the six-entry list while HIGH_BAUDRATE is off, so the selection stays
    // at -1 and the page cannot be left. Choosing a nearby rate instead would silently change the
    // stored setting.
    dc_set_size(SIZE_DUT1_COM_BAUDRATE, 230400);
    auto& page = made();
    EXPECT_EQ(page.control(dev_site1_baud)->entries.size(), 6u);
    EXPECT_EQ(page.control(dev_site1_baud)->selection, -1);
    EXPECT_EQ(leave(), L"Select Baud Rate Is Empty.") << "site 1's list is in use";

    dc_set_size(SIZE_DUT1_COM_BAUDRATE, 115200);
    dc_set_size(SIZE_DUT2_COM_BAUDRATE, 230400);
    made();
    EXPECT_EQ(leave(), L"") << "one site: site 2's list is not in use";
    EXPECT_EQ(size(SIZE_DUT2_COM_BAUDRATE), 230400u) << "and keeps its stored rate";

    // With the flag on, the longer list ends in 460800 and the same stored 230400 now finds its
    // entry.
    dc_set_bool(HIGH_BAUDRATE, true);
    made();
    EXPECT_EQ(form->control(dev_site2_baud)->entries.back(), L"460800");
    EXPECT_EQ(get_control_text(dev_site2_baud, *form), "230400");
}

TEST_F(device_form_test, the_site_count_reads_as_one_unless_it_is_two)
{
    // Leaving the page writes the count back as it was read, so a stored 5 shows as "1", keeps
    // site 2 disabled and is stored as 1 afterwards.
    for (const std::uint32_t stored : {0u, 1u, 2u, 5u}) {
        dc_set_size(SIZE_SITE_COUNT, stored);
        made();
        const std::string expected = stored == 2 ? "2" : "1";
        EXPECT_EQ(get_control_text(dev_site_count, *form), expected) << stored;
        EXPECT_EQ(form->control(dev_site2_port)->enabled, stored == 2) << stored;
        EXPECT_EQ(leave(), L"");
        EXPECT_EQ(size(SIZE_SITE_COUNT), stored == 2 ? 2u : 1u);
    }
}

TEST_F(device_form_test, port_clashes_refuse_in_the_pages_order)
{
    struct clash_case {
        int sites;
        const char* box;
        std::string site1, site2, box1, box2;
        const wchar_t* error;
    };
    // A refused row has one equal pair among its four ports, so the message shows which comparison
    // caught it. In the fourth row, for example, site 1 and box 1 both hold /dev/ttyS0 while the
    // other two differ.
    const clash_case cases[] = {
        {2, "NONE_SBOX", "/dev/ttyS0", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB0", L"Select Com Port Is Same."},
        {1, "NONE_SBOX", "/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0", L""},   // boxes stored anyway
        {1, "PKX_SBOX", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB1", "/dev/ttyUSB0", L""},  // site-2 checks need two sites
        {1, "PKX_SBOX", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB0",
         L"Shielding Box1 Com Port Same As Site1 Access Port."},
        {2, "PKX_SBOX", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB0",
         L"Shielding Box2 Com Port Same As Site2 Access Port."},
        {2, "PKX_SBOX", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB1",
         L"Site2 Access Port Same As Box1 Com Port."},
        {2, "PKX_SBOX", "/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyUSB1",
         L"Shielding Box2 Com Port Same As Site1 Access Port."},
        {2, "PKX_SBOX", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB1",
         L"Shielding Box2 Com Port Same As Shielding Box1 Com Port."},
    };
    // Rows share the store, and an accepted row saves its ports there. Picking the box type and
    // the four ports anew keeps one row's values out of the next; the site count is stored before
    // made() because load() takes it from there.
    for (const auto& c : cases) {
        dc_set_size(SIZE_SITE_COUNT, static_cast<std::uint32_t>(c.sites));
        made();
        pick(dev_box_type, c.box);
        pick(dev_site1_port, c.site1);
        pick(dev_site2_port, c.site2);
        pick(dev_box1_port, c.box1);
        pick(dev_box2_port, c.box2);
        EXPECT_EQ(leave(), c.error) << c.sites << c.box << c.site1 << c.site2 << c.box1 << c.box2;
        if (std::wstring(c.error).empty()) {
            EXPECT_EQ(text(STRI_BOX1_COM_PORT), c.box1);
        }
    }
}

TEST_F(device_form_test, an_information_text_with_a_comma_is_refused_after_the_boxes_are_stored)
{
    made();
    pick(dev_box_type, "PKX_SBOX");
    pick(dev_box1_port, "/dev/ttyUSB0");
    set_control_text(dev_site1_info, *form, L"line 1, left");
    EXPECT_EQ(leave(), L"The Site1 information can't contain commas");
    EXPECT_EQ(text(STRI_SBOX_TYPE), "PKX_SBOX");
    EXPECT_EQ(text(STRI_BOX1_COM_PORT), "/dev/ttyUSB0");
    // Still the default: the comma was found before site 1's text was written, although the box
    // settings had been stored by then.
    EXPECT_EQ(text(STRI_SITE1_INFO), "1");
    set_control_text(dev_site1_info, *form, L"left");
    set_control_text(dev_site2_info, *form, L"a,b");
    EXPECT_EQ(leave(), L"The Site2 information can't contain commas");
    // Site 1's text was stored before site 2's was checked. Site 2's text is checked here although
    // the station runs one site.
    EXPECT_EQ(text(STRI_SITE1_INFO), "left");
}

TEST_F(device_form_test, empty_port_lists_refuse_without_a_message)
{
    // The bridge's port is the sole one, which leaves nothing to offer, and the blank stored ports
    // add no entry. The result is read directly because leave() would replace the empty message
    // with "(refused)".
    form = std::make_unique<device_form>(station_ports{{"/dev/ttyUSB2"}, {"/dev/ttyUSB2"}});
    dc_set_string(STRI_DUT1_COM_PORT, "");
    dc_set_string(STRI_DUT2_COM_PORT, "");
    form->load();
    const auto result = form->kill_active();
    EXPECT_FALSE(result.may_leave);
    EXPECT_EQ(result.message, L"");
}

TEST_F(device_form_test, the_controls_follow_the_mode_the_box_type_and_the_device_key)
{
    // Stored in lower case to show that the box type finds its list entry whatever its case.
    dc_set_string(STRI_SBOX_TYPE, "pkx_sbox");
    auto& page = made();
    EXPECT_EQ(get_control_text(dev_box_type, page), "PKX_SBOX");
    EXPECT_TRUE(page.control(dev_box1_port)->enabled);
    EXPECT_FALSE(page.control(dev_box2_port)->enabled) << "one site";

    pick(dev_site_count, "2");
    page.site_count_changed();
    EXPECT_EQ(page.site_count(), 2);
    for (const int id : {dev_site2_port, dev_site2_baud, dev_site2_info, dev_box2_port, dev_box2_baud})
        EXPECT_TRUE(page.control(id)->enabled) << id;
    pick(dev_box_type, "NONE_SBOX");
    page.box_type_changed();
    for (const int id : {dev_box1_port, dev_box1_baud, dev_box2_port, dev_box2_baud})
        EXPECT_FALSE(page.control(id)->enabled) << id;

    // Shown: the stored site count decides, not the list.
    page.show();
    // The list still says 2, but the page was not left since, so the store holds one site and
    // show() goes by that.
    EXPECT_FALSE(page.control(dev_site2_port)->enabled);
    EXPECT_TRUE(page.control(dev_site_count)->enabled);
    // The mask clears bits 17 to 19 and 0x20000 sets bit 17 again, which gives 001 in that field
    // and leaves the other bits of the key as they were.
    dc_set_size(DEVICE_ID, (zv_test::kw6301_001_key & ~0xE0000u) | 0x20000u);
    page.show();
    EXPECT_FALSE(page.control(dev_site_count)->enabled) << "bits 17-19 = 001 keep the stored count";

    // The flag takes effect through read_applied(); show() then disables the controls from what
    // the form has read.
    dc_set_bool(APPLIED, true);
    page.read_applied();
    page.show();
    for (const auto& row : device_control_states)
        EXPECT_FALSE(page.control(row.id)->enabled) << row.id;
    EXPECT_FALSE(page.control(dev_box_type)->enabled);
    // A comma would refuse the page in the unapplied state, so the empty answer proves that the
    // check was skipped.
    set_control_text(dev_site1_info, page, L"a,b");
    EXPECT_EQ(leave(), L"") << "applied: nothing checked or stored";
}

}  // namespace
