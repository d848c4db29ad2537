/*
 * Checks how a property page finds its controls by id and what happens when it is left. A small
 * three-control page stands in for the real ones: leaving it through kill_active() runs validate()
 * first and reaches store() only if nothing is refused. The APPLIED flag in the datacenter, which
 * the page picks up in read_applied(), locks the listed controls and skips the check. The
 * datacenter is shared by the page and the test, so the fixture fills its defaults before each
 * page test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/apply/page_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"

namespace test_page_form {

using namespace zvbttool;
using namespace zvbttool::benchrun;

// A page with one port combo, one check box and one edit: its check refuses
// an empty edit with a message and a '?' without one; it stores the edit.
class sample_form final : public page_form {
public:
    sample_form()
    {
        auto& port = add(1067, control_kind::combo);
        port.entries = {L"COM1", L"COM3", L"COM33"};
        add(1068, control_kind::check, L"Enable");
        add(1069, control_kind::edit);
    }
    // A returned string refuses the leave even when it is empty; only nullopt allows it. Callers
    // must therefore test whether a value is present, not whether the text is empty.
    std::optional<std::wstring> validate() const override
    {
        const std::string text = get_control_text(1069, *this);
        if (text.empty())
            return std::wstring(L"THE NAME IS EMPTY");
        if (text == "?")
            return std::wstring();
        return std::nullopt;
    }
    void store() override
    {
        ++stores;
        dc_set_string(STRI_DEV_NAME_PREFIX, get_control_text(1069, *this));
    }
    // 1068 is left out on purpose of the table, so a test can tell a listed control from an
    // unlisted one.
    std::vector<int> read_only_while_applied() const override { return {1067, 1069}; }
    bool stores_while_applied() const override { return keep_on_leave; }

    int stores = 0;
    bool keep_on_leave = false;
};

TEST(page_controls, act_on_the_control_of_the_id)
{
    sample_form page;
    EXPECT_TRUE(select_combo_text(1067, "com3", page));
    EXPECT_EQ(page.control(1067)->selection, 1) << "com3 selects COM3, not COM33";
    EXPECT_EQ(get_control_text(1067, page), "COM3");
    EXPECT_FALSE(select_combo_text(1067, "COM4", page));
    EXPECT_EQ(page.control(1067)->selection, 1) << "no equal entry leaves the selection";
    EXPECT_FALSE(select_combo_text(4242, "COM3", page));

    struct check_case {
        int state;
        bool checked;
    };
    for (const auto c : {check_case{check_unchecked, false}, check_case{check_checked, true},
                         check_case{check_indeterminate, false}}) {
        page.control(1068)->check = c.state;
        EXPECT_EQ(is_checked(1068, page), c.checked) << c.state;
    }
    EXPECT_FALSE(is_checked(4242, page));

    // The narrow text is UTF-8: the bytes C3 A4 become the single wide character U+00E4 in the
    // control and come back as the same two bytes.
    set_control_text_a("N\xC3\xA4me", 1069, page);
    EXPECT_EQ(page.control(1069)->text, L"N\u00E4me");
    EXPECT_EQ(get_control_text(1069, page), "N\xC3\xA4me");
    EXPECT_EQ(get_control_text(4242, page), "") << "an id the page lacks reads empty";
    // Writing to an id the page lacks must do nothing, so the page still holds its three controls
    // afterwards.
    set_control_text(4242, page, L"nowhere");
    enable_control(false, 4242, page);
    EXPECT_EQ(page.controls().size(), 3u) << "an unknown id adds no control";

    enable_control(false, 1069, page);
    EXPECT_FALSE(page.control(1069)->enabled);
}

class page_rules : public zv_test::station_store_test {
protected:
    page_rules() { init_datacenter_defaults(); }
};

TEST_F(page_rules, leaving_an_unapplied_page_checks_then_stores)
{
    sample_form page;
    page.read_applied();
    ASSERT_FALSE(page.applied());

    auto left = page.kill_active();
    EXPECT_FALSE(left.may_leave);
    EXPECT_EQ(left.message, L"THE NAME IS EMPTY");
    set_control_text(1069, page, L"?");
    left = page.kill_active();
    EXPECT_FALSE(left.may_leave);
    EXPECT_EQ(left.message, L"") << "a refusal without a message";
    EXPECT_EQ(page.stores, 0) << "nothing is stored while a check fails";

    set_control_text(1069, page, L"BT-");
    left = page.kill_active();
    EXPECT_TRUE(left.may_leave);
    EXPECT_EQ(page.stores, 1);
    std::string prefix;
    ASSERT_TRUE(dc_get_string(STRI_DEV_NAME_PREFIX, prefix));
    EXPECT_EQ(prefix, "BT-");
}

TEST_F(page_rules, an_applied_page_is_read_only_and_leaves_without_checks)
{
    sample_form page;
    // Setting the flag does not lock the page by itself; read_applied() has to follow before the
    // controls change.
    dc_set_bool(APPLIED, true);
    page.read_applied();
    EXPECT_TRUE(page.applied());
    EXPECT_FALSE(page.control(1067)->enabled);
    EXPECT_TRUE(page.control(1068)->enabled) << "not in the enable table";
    EXPECT_FALSE(page.control(1069)->enabled);
    EXPECT_TRUE(page.kill_active().may_leave) << "the empty edit is not checked";
    EXPECT_EQ(page.stores, 0);

    page.keep_on_leave = true;
    EXPECT_TRUE(page.kill_active().may_leave);
    EXPECT_EQ(page.stores, 1) << "a page that keeps its values stores also while applied";

    // Pass 0 removes the element and pass 1 stores a string where a bool is expected. The page
    // enters the loop applied, so pass 0 also shows that the edit is enabled again.
    for (const auto& unreadable : {0, 1}) {
        if (unreadable == 0)
            dc_remove_element(APPLIED);
        else
            dc_set_string(APPLIED, "1");
        page.read_applied();
        EXPECT_FALSE(page.applied()) << "APPLIED unreadable reads false";
        EXPECT_TRUE(page.control(1069)->enabled);
    }
}

}  // namespace
