/*
 * Drives property pages on a two-page sheet through their real widgets. A form holds the values
 * and rules under control numbers; the page binds a widget to each number, renders the form into
 * the widgets and carries edits back. The sheet asks the active page before it changes to another,
 * and a refusal reaches the user as a box, which the fixture's prompt records. Setting APPLIED in
 * the data store reaches a page as a message, so the test has to run the event loop before it
 * looks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <memory>

#include "benchrun/apply/page_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/property_page.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"

namespace test_property_page {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zv_test::control_by_id;

// A page whose edit 1069 must not be empty; the port combo and the edit are
// read-only while applied.
class name_form final : public page_form {
public:
    name_form()
    {
        add(1067, control_kind::combo).entries = {L"COM1", L"COM3"};
        add(1068, control_kind::check, L"Enable");
        add(1069, control_kind::edit);
    }
    // A text refuses the leave and becomes the box's message; nullopt lets the page go.
    std::optional<std::wstring> validate() const override
    {
        if (get_control_text(1069, *this).empty())
            return std::wstring(L"THE NAME IS EMPTY");
        return std::nullopt;
    }
    std::vector<int> read_only_while_applied() const override { return {1067, 1069}; }
};

class counting_page final : public CMyMFCPropertyPage {
public:
    // The form goes to the base first; the widgets are made next with the page as parent, so Qt
    // deletes them with it, and they are bound last, under the numbers the form added.
    counting_page(const char* caption, QWidget* parent)
        : CMyMFCPropertyPage(caption, std::make_unique<name_form>(), parent),
          port(new QComboBox(this)),
          enable(new QCheckBox(this)),
          name(new QLineEdit(this))
    {
        bind(1067, port);
        bind(1068, enable);
        bind(1069, name);
    }
    void OnApplied() override
    {
        // Counted before the base handles it, so a wait on the count may rely on the base's work
        // too once the event loop returns.
        ++applied_messages;
        CMyMFCPropertyPage::OnApplied();
    }
    int applied_messages = 0;
    QComboBox* port;
    QCheckBox* enable;
    QLineEdit* name;
};

class two_page_sheet final : public CMyPropertySheet {
public:
    two_page_sheet() : first(new counting_page("FIRST", this)), second(new counting_page("SECOND", this))
    {
        add_page(first);
        add_page(second);
    }
    // Does nothing, so the two pages added by the constructor stay as they are.
    void show_pages(int) override {}
    counting_page* first;
    counting_page* second;
};

class property_page : public zv_test::station_store_test {
protected:
    // The defaults are in the store before a test body builds its sheet.
    property_page() { init_datacenter_defaults(); }
    zv_test::recording_prompt prompt;
};

TEST_F(property_page, renders_its_form_and_forwards_edits_into_it)
{
    two_page_sheet sheet;
    counting_page& page = *sheet.first;
    EXPECT_EQ(control_by_id<QComboBox>(&page, 1067)->count(), 2);
    // The match ignores case: com3 selects the entry COM3.
    select_combo_text(1067, "com3", page.form());
    page.form().control(1068)->check = check_indeterminate;
    // The two changes above went into the form directly, so the widgets show them after a render.
    page.render();
    EXPECT_EQ(page.port->currentText(), QStringLiteral("COM3"));
    EXPECT_EQ(page.enable->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(is_checked(1068, page.form()));

    zv_test::type_text(page.name, QStringLiteral("ABC"));
    page.port->setCurrentIndex(0);
    page.enable->setCheckState(Qt::Checked);
    EXPECT_EQ(get_control_text(1069, page.form()), "ABC");
    EXPECT_EQ(get_control_text(1067, page.form()), "COM1");
    EXPECT_TRUE(is_checked(1068, page.form()));
}

TEST_F(property_page, leaving_a_page_that_refuses_keeps_the_sheet_on_it)
{
    two_page_sheet sheet;
    sheet.show();
    EXPECT_EQ(sheet.active_page(), sheet.first);
    // The edit 1069 is still empty, so validate refuses.
    EXPECT_FALSE(sheet.set_active_page(sheet.second));
    EXPECT_EQ(sheet.active_page(), sheet.first);
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"THE NAME IS EMPTY");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(prompt.calls[0].icon, prompt_icon_error);

    zv_test::type_text(sheet.first->name, QStringLiteral("X"));
    EXPECT_TRUE(sheet.set_active_page(sheet.second));
    EXPECT_EQ(prompt.calls.size(), 1u);
}

TEST_F(property_page, every_set_of_applied_reaches_the_page_and_locks_its_controls)
{
    two_page_sheet sheet;
    counting_page& page = *sheet.first;
    dc_set_bool(APPLIED, true);
    dc_set_bool(APPLIED, true);  // unchanged: posted all the same
    ASSERT_TRUE(zv_test::process_events_until([&] { return page.applied_messages == 2; }));
    EXPECT_EQ(sheet.second->applied_messages, 0) << "a page not yet shown has not subscribed";
    EXPECT_FALSE(page.port->isEnabled());
    EXPECT_FALSE(page.name->isEnabled());
    EXPECT_TRUE(page.enable->isEnabled());
    // The name is still empty here, which would refuse the change if the page were not applied.
    EXPECT_TRUE(sheet.set_active_page(sheet.second)) << "an applied page leaves without checks";
    EXPECT_TRUE(prompt.calls.empty());
}

}  // namespace
