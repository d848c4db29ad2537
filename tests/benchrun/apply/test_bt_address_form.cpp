/*
 * These tests work the Bluetooth address page without a window, with simulated NFC readers behind
 * the PC/SC layer. A form is loaded from the datacenter, its controls are changed as a user would
 * change them, and kill_active either refuses with a message or stores the fields back. The mode,
 * the search type, the site count, script item 9800 and the APPLIED flag decide which controls
 * show, which are enabled and which are checked. Several tests build a second form to see what the
 * first one stored.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "benchrun/apply/bt_address_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/core/store_fixture.h"
#include "sim/nfc/type2_reader.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/pcsc.h"
#include "zvbttool/platform/settings_store.h"

namespace test_bt_address_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;
namespace pl = zvbttool::platform;

// Puts the simulated readers in place for each test and gives the former backend back afterwards,
// since the backend is global and would leak into other tests.
class bt_address_form_test : public zv_test::station_store_test {
protected:
    bt_address_form_test()
    {
        init_datacenter_defaults();
        // Two names contain ACR122, in different case and position, and the third does not, so the
        // page's filter has something to drop.
        sim->add_reader("ACS ACR122 0", {});
        sim->add_reader("acs acr122u PICC 1", {});
        sim->add_reader("Other Reader 0", {});
        previous = pl::set_pcsc_backend(sim);
    }
    ~bt_address_form_test() override { pl::set_pcsc_backend(previous); }

    // Brings a form up in the order load, applied state, show. Each call destroys the form made
    // before, so a reference kept from an earlier call is no longer valid; use the member after a
    // second call.
    bt_address_form& made()
    {
        form = std::make_unique<bt_address_form>();
        form->load();
        form->read_applied();
        form->show();
        return *form;
    }
    // Selecting an entry from code does not notify the form, so the handler is called by hand, as
    // the window would after a user's choice.
    void pick_mode(const char* text)
    {
        ASSERT_TRUE(select_combo_text(bt_mode, text, *form)) << text;
        form->mode_changed();
    }
    // An empty result means that the page may be left. Otherwise it is the message shown to the
    // user.
    std::wstring leave()
    {
        const auto result = form->kill_active();
        return result.may_leave ? L"" : result.message;
    }

    std::shared_ptr<zvsim::nfc::type2_reader> sim = std::make_shared<zvsim::nfc::type2_reader>();
    std::shared_ptr<pl::pcsc_backend> previous;
    std::unique_ptr<bt_address_form> form;
};

TEST_F(bt_address_form_test, lists_the_acr122_readers_and_traces_every_name)
{
    // Must exist before the form is made, because the reader names are traced while it comes up.
    zv_test::trace_capture trace;
    auto& page = made();
    const std::vector<std::wstring> readers = {L"ACS ACR122 0", L"acs acr122u PICC 1"};
    EXPECT_EQ(page.control(bt_reader1)->entries, readers);
    EXPECT_EQ(page.control(bt_reader2)->entries, readers);
    // One line for each reader found, including the one that is not listed.
    EXPECT_EQ(trace.lines().size(), 3u);
    EXPECT_EQ(page.control(bt_mode)->entries,
              (std::vector<std::wstring>{L"NO WRITE", L"RANGE", L"BAR-CODE", L"FIX ADDR", L"FROM TAG", L"FROM HANDLER"}));
    // The position in the list is not the mode number: RANGE is the second entry but mode 0, and
    // FIX ADDR is the fourth but mode 5.
    EXPECT_EQ(get_control_text(bt_mode, page), "RANGE") << "the default mode 0";
}

TEST_F(bt_address_form_test, without_an_acr122_reader_the_lists_are_empty_and_store_empty_names)
{
    // Replaces the fixture's readers by a simulation with none. The destructor still restores the
    // backend that was there before the test.
    pl::set_pcsc_backend(std::make_shared<zvsim::nfc::type2_reader>());
    auto& page = made();
    EXPECT_TRUE(page.control(bt_reader1)->entries.empty());
    ASSERT_EQ(leave(), L"");
    std::string name = "x";
    ASSERT_TRUE(dc_get_string(STRI_NFC_READER1_NAME, name));
    EXPECT_EQ(name, "");
}

// Compares the form with the visibility table for the eight mode numbers, two more than the list
// offers. While not applied, a control is enabled exactly when it is shown.
TEST_F(bt_address_form_test, each_mode_shows_its_controls)
{
    auto& page = made();
    for (std::uint32_t mode = 0; mode < 8; ++mode) {
        page.show_mode_controls(mode, false);
        for (const auto& row : bt_address_visibility) {
            EXPECT_EQ(page.control(row.id)->visible, row.shown[mode]) << mode << " " << row.id;
            EXPECT_EQ(page.control(row.id)->enabled, row.shown[mode]) << mode << " " << row.id;
        }
    }
    // The second argument is the applied state: the controls of the mode stay visible but can't be
    // changed.
    page.show_mode_controls(2, true);
    EXPECT_TRUE(page.control(bt_search_type)->visible);
    EXPECT_FALSE(page.control(bt_search_type)->enabled) << "applied";

    pick_mode("BAR-CODE");
    EXPECT_TRUE(page.control(bt_index)->visible);
    EXPECT_FALSE(page.control(bt_keyword)->visible);
    // The search type swaps two fields: the index shows for one type and the keyword for the
    // other.
    ASSERT_TRUE(select_combo_text(bt_search_type, "keyword", page));
    page.search_type_changed();
    EXPECT_FALSE(page.control(bt_index)->visible);
    EXPECT_TRUE(page.control(bt_keyword)->visible);
}

// Each row fills in the whole page and names the first message expected. A count of 0 is refused
// in RANGE but not in FIX ADDR, NO WRITE needs a keyword only with the confirm box checked, and
// BAR-CODE and FROM HANDLER need a search type before their index is looked at.
TEST_F(bt_address_form_test, leaving_checks_in_order)
{
    struct leave_case {
        const char* mode;
        bool confirm;
        const char* search;    // nullptr: no selection
        std::string index, keyword, count;
        const wchar_t* error;
    };
    const leave_case cases[] = {
        {"RANGE", false, "INDEX", "0", "", "0", L"The \"Count\" field can't be zero"},
        {"FIX ADDR", false, "INDEX", "0", "", "0", L""},
        {"RANGE", false, "INDEX", "0", "", "12x", L"The format of address count error"},
        {"NO WRITE", false, "KEYWORD", "0", "", "5", L""},
        {"NO WRITE", true, "KEYWORD", "0", "", "5", L"Keyword is empty"},
        {"NO WRITE", true, "KEYWORD", "0", "MAC", "5", L""},
        {"BAR-CODE", false, nullptr, "0", "", "5", L"Unknown BD ADDR search type"},
        {"FROM HANDLER", false, nullptr, "0", "", "5", L"Unknown BD ADDR search type"},
        {"BAR-CODE", false, "INDEX", "12a", "", "5", L"Index format error"},
        {"FROM HANDLER", false, "INDEX", "12", "", "5", L""},
    };
    // A row that passes stores its values and the next form loads them, so each row sets the mode
    // and the fields again.
    for (const auto& c : cases) {
        made();
        pick_mode(c.mode);
        form->control(bt_confirm)->check = c.confirm ? check_checked : check_unchecked;
        if (c.search != nullptr) {
            select_combo_text(bt_search_type, c.search, *form);
        } else {
            // Clears the selection and the text, so that neither can still supply a search type.
            form->control(bt_search_type)->selection = -1;
            form->control(bt_search_type)->text.clear();
        }
        set_control_text_a(c.index, bt_index, *form);
        set_control_text_a(c.keyword, bt_keyword, *form);
        set_control_text_a(c.count, bt_count, *form);
        EXPECT_EQ(leave(), c.error) << c.mode << " " << c.confirm << " " << c.count;
    }

    made();
    // Ends after five bytes with a trailing colon, so the sixth is missing.
    set_control_text_a("00:11:22:33:44:", bt_start, *form);
    EXPECT_EQ(leave(), L"The format of start address error");
    // The start address is made valid first, so that the next refusal comes from the fixed
    // address, whose last digit is not hexadecimal.
    set_control_text_a("00:11:22:33:44:55", bt_start, *form);
    set_control_text_a("00:11:22:33:44:5G", bt_fixed, *form);
    EXPECT_EQ(leave(), L"The format of fixed address error");
}

// Fields that the chosen mode hides or leaves unchecked are stored too, so switching modes later
// does not lose them.
TEST_F(bt_address_form_test, stores_every_setting_whatever_the_mode)
{
    auto& page = made();
    pick_mode("FIX ADDR");
    set_control_text_a("AA:BB:CC:DD:EE:01", bt_start, page);
    set_control_text_a("aa:bb:cc:dd:ee:02", bt_fixed, page);
    set_control_text_a("", bt_index, page);     // not checked in this mode
    set_control_text_a("MAC", bt_keyword, page);
    page.control(bt_delimiter)->check = check_checked;
    page.control(bt_site_ready)->check = check_checked;
    ASSERT_EQ(leave(), L"");
    std::uint32_t size = 0;
    ASSERT_TRUE(dc_get_size(SIZE_BTADDR_TYPE, size));
    // 5 is the stored number for FIX ADDR, and current_mode() agrees with it.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(page.current_mode(), 5u);
    // Setting 0 holds the start address and setting 2 the fixed one, both as 48-bit numbers.
    EXPECT_EQ(get_btaddr_setting(0), 0xAABBCCDDEE01u);
    EXPECT_EQ(get_btaddr_setting(2), 0xAABBCCDDEE02u);
    ASSERT_TRUE(dc_get_size(SIZE_BTADDR_SEARCH_INDEX, size));
    EXPECT_EQ(size, 0xFFFFFFFFu) << "an empty index, as the page always stored it";
    bool flag = false;
    ASSERT_TRUE(dc_get_bool(BOOL_ENABLE_SITE_READY, flag));
    EXPECT_TRUE(flag) << "from the hidden box";
    ASSERT_TRUE(dc_get_bool(BOOL_BTADDR_HAS_DELIMITER, flag));
    EXPECT_TRUE(flag);

    // A new page starts with 1134 unchecked, whatever was stored.
    made();
    EXPECT_EQ(form->control(bt_site_ready)->check, check_unchecked);
    EXPECT_FALSE(form->control(bt_site_ready)->visible);
    // Typed in lower case, but stored as a number, so it comes back in upper case.
    EXPECT_EQ(get_control_text(bt_fixed, *form), "AA:BB:CC:DD:EE:02");
    EXPECT_EQ(form->control(bt_example)->text, L"Ex: 00:11:22:AA:BB:CC");
}

// The second reader is enabled only for two sites. Item 9800 enables the timeout and the readers
// even in NO WRITE. Its tag size fills the data size field: 128 is shown and locked, while 0
// leaves the field open for the user.
TEST_F(bt_address_form_test, the_nfc_fields_follow_the_mode_the_sites_and_item_9800)
{
    struct nfc_case {
        std::uint32_t sites;
        const char* mode;
        const char* item_9800;    // nullptr: the script has none
        bool timeout, reader1, reader2, data_size;
        const char* data_text;
    };
    const nfc_case cases[] = {
        {2, "FROM TAG", nullptr, false, true, true, false, "0"},
        {1, "FROM TAG", nullptr, false, true, false, false, "0"},
        {1, "NO WRITE", nullptr, false, false, false, false, "0"},
        {1, "NO WRITE", "PARAM_NFC_TAG_SIZE 128", true, true, false, false, "128"},
        {2, "NO WRITE", "PARAM_NFC_TAG_SIZE 0", true, true, true, true, "0"},
    };
    for (const auto& c : cases) {
        dc_set_size(SIZE_SITE_COUNT, c.sites);
        std::map<std::uint32_t, std::string> items;
        if (c.item_9800 != nullptr)
            items[9800] = c.item_9800;
        // Storing an empty map matters as well: it removes the item 9800 of an earlier row.
        store_msf_items(items);
        made();
        pick_mode(c.mode);
        EXPECT_EQ(form->control(bt_nfc_timeout)->enabled, c.timeout) << c.sites << c.mode;
        EXPECT_EQ(form->control(bt_reader1)->enabled, c.reader1) << c.sites << c.mode;
        EXPECT_EQ(form->control(bt_reader2)->enabled, c.reader2) << c.sites << c.mode;
        EXPECT_EQ(form->control(bt_nfc_data_size)->enabled, c.data_size) << c.sites << c.mode;
        EXPECT_EQ(get_control_text(bt_nfc_data_size, *form), c.data_text) << c.sites << c.mode;
    }
    // Enabled and empty: refused instead of a wait of 2^32 - 1 seconds.
    set_control_text(bt_nfc_timeout, *form, L"");
    EXPECT_EQ(leave(), L"Detect Timeout format error");
    // A valid timeout lets the check go on to the data size. Both fields are enabled here because
    // the last row above has item 9800 with size 0, so keep that row last.
    set_control_text(bt_nfc_timeout, *form, L"3");
    set_control_text(bt_nfc_data_size, *form, L"");
    EXPECT_EQ(leave(), L"Data Area Size format error");
    set_control_text(bt_nfc_data_size, *form, L"64");
    EXPECT_EQ(leave(), L"");
    std::uint32_t size = 0;
    ASSERT_TRUE(dc_get_size(SIZE_NFC_USER_DEF_SIZE, size));
    EXPECT_EQ(size, 64u);
}

// Changes the datacenter behind an open page. A plain show refreshes the count but leaves the
// other fields, so edits survive a switch of tabs; applied_changed() makes the next show reload
// them.
TEST_F(bt_address_form_test, a_show_reloads_everything_only_after_an_applied_notification)
{
    auto& page = made();
    dc_set_size(SIZE_BTADDR_TYPE, 5);
    dc_set_size(SIZE_BTADDR_COUNT, 77);
    page.show();
    EXPECT_EQ(get_control_text(bt_count, page), "77") << "the count always";
    EXPECT_EQ(get_control_text(bt_mode, page), "RANGE") << "the rest only after 3024";
    page.applied_changed();
    page.show();
    EXPECT_EQ(get_control_text(bt_mode, page), "FIX ADDR");
    EXPECT_TRUE(page.control(bt_fixed)->visible);

    dc_set_bool(APPLIED, true);
    page.applied_changed();
    page.show();
    EXPECT_FALSE(page.control(bt_mode)->enabled);
    EXPECT_FALSE(page.control(bt_reader1)->enabled);
    // Not an address, so it would be refused if the page were not applied.
    set_control_text(bt_start, page, L"x");
    EXPECT_EQ(leave(), L"") << "applied: nothing checked";
}

// Current shows the range's next address. With none to show (the range
// reached FF:FF:FF:FF:FF:FF, or its record does not read) it is empty, in
// the running station and after a start, never the built-in address.
TEST_F(bt_address_form_test, current_is_empty_when_the_range_has_no_next_address)
{
    // Imitates a station restart. The settings store has to outlive it, since the junk record
    // written further down must still be found.
    const auto start_again = [] {
        reset_station_store_for_tests();
        init_datacenter_defaults();
        mirror_bd_address_range();   // what the settings' load does
    };
    // Two addresses from FF:FF:FF:FF:FF:FE end exactly at the highest 48-bit value, so nothing
    // follows the second.
    ASSERT_EQ(apply_bd_address_range(0xFFFFFFFFFFFEull, 2), "");
    auto& page = made();
    EXPECT_EQ(get_control_text(bt_current, page), "FF:FF:FF:FF:FF:FE");
    // Each pass takes the next address and commits it as given, so two passes use up the range.
    for (int i = 0; i < 2; ++i) {
        std::uint64_t address = 0;
        make_serial_number(serial_kind_bd_address, serial_op_take, address);
        make_serial_number(serial_kind_bd_address, serial_op_commit, address);
    }
    // No applied notification is needed: like the count, the current address is refreshed by a
    // plain show.
    page.show();
    EXPECT_EQ(get_control_text(bt_current, page), "") << "the last address given";
    start_again();
    EXPECT_EQ(get_control_text(bt_current, made()), "") << "the next start";

    // Overwrites the record of addresses given with text that does not parse. The page must then
    // show nothing rather than guess a next address.
    ASSERT_EQ(pl::settings_write_string("BtAddressesGiven", "Spans", "junk"), 0);
    start_again();
    EXPECT_EQ(get_control_text(bt_current, made()), "") << "a record that does not read";
}

}  // namespace
