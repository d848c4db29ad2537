// The editor's windows offscreen: a parameter page's build and first edit,
// the panel's tabs and its take of many groups, help on the shown entry, and
// SAVE's name check before any file question.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "scribbet/hex_file.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/ui/dlg_gpio.h"
#include "scribbet/ui/dlg_info.h"
#include "scribbet/ui/dlg_main.h"
#include "scribbet/ui/dlg_params.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "support/fake_picker.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"

namespace test_dialogs {

using namespace zvbttool::scribbet;
using scribbet_ui::CDlgInfo;
using scribbet_ui::CDlgMain;
using scribbet_ui::CDlgParams;

// Gives AddItem a std::wstring instead of a raw wide pointer.
std::wstring text(const wchar_t* t) { return t; }

// Makes a Hex32 edit box titled with its MSFNAME. The caller must still add it as a child and list
// its key in P_PARAM_NAMES.
param_handle edit_param(const std::wstring& key, const std::wstring& msfname, const std::wstring& value)
{
    param_handle box = CInfoParamBox::Create(key);
    box->AddItem(kw::MSFNAME, msfname);
    box->AddItem(kw::UITITLE, msfname);
    box->AddItem(kw::UITYPE, text(L"EditBox"));
    box->AddItem(kw::VALUETYPE, text(L"Hex32"));
    box->AddItem(kw::DEFAULT, text(L"0"));
    box->AddItem(kw::P_VALUE, value);
    box->AddItem(kw::MODIFY, true);
    return box;
}

// An item with n groups of one edit parameter each (PARAM1 ... PARAMn).
param_handle grouped_item(int groups, bool gpio = false)
{
    param_handle item = CInfoParamBox::Create(L"300");
    text_list names;
    text_list group_names;
    for (int g = 1; g <= groups; ++g) {
        const std::wstring key = L"PARAM" + std::to_wstring(g);
        item->AddChild(edit_param(key, L"V" + std::to_wstring(g), L"0"));
        names.push_back(key);
        param_handle group = CInfoParamBox::Create(L"GROUP" + std::to_wstring(g));
        group->AddItem(kw::NAME, L"Group " + std::to_wstring(g));
        // MEMBER refers to parameters by key, which gives each group page exactly one edit, at row
        // 0.
        group->AddItem(kw::MEMBER, text_list{key});
        item->AddChild(group);
        group_names.push_back(group->Name());
    }
    // The pin and data boxes belong to no group, so they add no row to the group pages.
    if (gpio) {
        param_handle pins = CInfoParamBox::Create(L"PARAM90");
        pins->AddItem(kw::MSFNAME, text(L"TestPins"));
        pins->AddItem(kw::UITITLE, text(L"Test Pins"));
        pins->AddItem(kw::P_VALUE, text(L"0F"));
        param_handle data = CInfoParamBox::Create(L"PARAM91");
        data->AddItem(kw::MSFNAME, text(L"TESTDATA"));
        data->AddItem(kw::TESTDATA_EXTDATA_PVALUE, text_list{L"00000001 00000002 1"});
        data->AddItem(kw::TESTDATA_EXTDATA_RELOAD, false);
        item->AddChild(pins);
        item->AddChild(data);
        names.push_back(L"PARAM90");
        names.push_back(L"PARAM91");
        item->AddItem(kw::SHOWTYPE, std::wstring(kw::GPIO));
    }
    // Set after the GPIO branch, because that branch still appends PARAM90 and PARAM91 to the
    // list.
    item->AddItem(kw::P_PARAM_NAMES, names);
    item->AddItem(kw::P_GROUP_NAMES, group_names);
    // TakeItem writes page edits back only while this is true;
    // NineGroupsAreTakenBackWithEightPagesValues turns it off to show the other case.
    item->AddItem(kw::MPSELECT, true);
    item->AddItem(kw::HELP, text_list{L"item help"});
    return item;
}

// Reads any field as text, so a bool comes back as "true" or "false". The key must name a child of
// the item, since the box is used right after the lookup.
std::wstring value_of(const param_handle& item, const std::wstring& key, std::wstring_view field = kw::P_VALUE)
{
    param_handle box;
    std::wstring value;
    item->GetChild(key, box);
    box->GetChildValue(field, value);
    return value;
}

// Sends one key press per character, so the field's own key handling runs, with its upper-casing
// and refusals; setText would bypass it. The key code can be 0 because a line edit inserts the
// event's text. sendEvent returns after delivery, so the result can be checked at once.
void type_into(QWidget* widget, const QString& characters)
{
    for (const QChar c : characters) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

TEST(ScribbetDialogs, PageBuildMarksNoReloadAndTheFirstChecksumEditDoes)
{
    // Three linked parameters: the file box names its data box through EXTDATA_DEST and its
    // checksum field through CHECKSUM, both by MSFNAME and not by key. An edit in PARAM3 must
    // therefore find its way to the reload flag in PARAM2.
    param_handle item = CInfoParamBox::Create(L"20");
    param_handle file = CInfoParamBox::Create(L"PARAM1");
    for (const auto& [key, value] : {std::pair{kw::MSFNAME, L"PATH"}, std::pair{kw::UITITLE, L"File"},
                                     std::pair{kw::UITYPE, L"FilePath"}, std::pair{kw::P_VALUE, L"a.hex"},
                                     std::pair{kw::EXTDATA_DEST, L"FLASHDATA"}, std::pair{kw::CHECKSUM, L"CHECKSUM"}})
        file->AddItem(key, text(value));
    file->AddItem(kw::HASEXTDATA, true);
    file->AddItem(kw::MODIFY, true);
    param_handle data = CInfoParamBox::Create(L"PARAM2");
    data->AddItem(kw::MSFNAME, text(L"FLASHDATA"));
    data->AddItem(kw::FLASHDATA_EXTDATA_RELOAD, false);
    item->AddChild(file);
    item->AddChild(data);
    item->AddChild(edit_param(L"PARAM3", L"CHECKSUM", L"1234"));
    item->AddItem(kw::P_PARAM_NAMES, text_list{L"PARAM1", L"PARAM2", L"PARAM3"});
    item->AddItem(kw::MPSELECT, true);

    CDlgParams page;
    page.BuildParamControls(item, {L"PARAM1", L"PARAM2", L"PARAM3"});
    // Filling the controls with stored values must not count as a user edit, or merely showing an
    // item would mark its data for reload.
    EXPECT_EQ(value_of(item, L"PARAM2", kw::FLASHDATA_EXTDATA_RELOAD), L"false");
    // PARAM3 is third in the list but sits at index 1: PARAM2 has no UITYPE and takes no row.
    QLineEdit* checksum = page.edit(1);
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(checksum->text(), QStringLiteral("1234"));
    type_into(checksum, QStringLiteral("a;"));  // upper case; ';' refused as typed
    EXPECT_EQ(checksum->text(), QStringLiteral("1234A"));
    EXPECT_EQ(value_of(item, L"PARAM2", kw::FLASHDATA_EXTDATA_RELOAD), L"true");
}

TEST(ScribbetDialogs, GpioItemWithTwoGroupsShowsThreeTabs)
{
    // The prompt is never handed to the panel; constructing it is enough for messages to land in
    // prompt.calls, so it has to exist before the panel acts.
    zv_test::recording_prompt prompt;
    CDlgInfo panel;
    panel.ShowItem(grouped_item(2, true));
    std::vector<QString> shown;
    // Unused tabs stay in the widget and are only hidden, so count() alone would not give the tabs
    // a user sees.
    for (int i = 0; i < panel.tabs()->count(); ++i) {
        if (panel.tabs()->isTabVisible(i))
            shown.push_back(panel.tabs()->tabText(i));
    }
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("GPIO"), QStringLiteral("Group 1"), QStringLiteral("Group 2")}));
    EXPECT_EQ(panel.tabs()->currentIndex(), 1);
    EXPECT_EQ(panel.gpio_page()->table()->rowCount(), 1);
    EXPECT_TRUE(prompt.calls.empty());
    EXPECT_EQ(panel.help()->count(), 1);
}

TEST(ScribbetDialogs, GpioItemGivesBackItsGroupPagesEdits)
{
    zv_test::recording_prompt prompt;
    const param_handle item = grouped_item(2, true);
    CDlgInfo panel;
    panel.ShowItem(item);
    // Page indexes start at 0, so page 1 belongs to Group 2 and its edit must arrive in PARAM2.
    panel.page(1)->edit(0)->setText(QStringLiteral("5"));
    param_handle out;
    ASSERT_TRUE(panel.TakeItem(out));
    // The same handle comes back: edits are written into the item that was shown, not into a copy.
    EXPECT_EQ(out, item);
    EXPECT_EQ(value_of(item, L"PARAM2"), L"5");
    param_handle data;
    text_list lines;
    ASSERT_TRUE(item->GetChild(L"PARAM91", data));
    data->GetChildValue(kw::TESTDATA_EXTDATA_PVALUE, lines);
    // The untouched GPIO table must give back its line in exactly the stored form.
    EXPECT_EQ(lines, (text_list{L"00000001 00000002 1"}));

    // A refused GPIO take still refuses the whole item.
    panel.gpio_page()->OnBnClickedClear();
    EXPECT_FALSE(panel.TakeItem(out));
    // out still held the item from the first take, so this shows that a refusal also resets the
    // handle.
    EXPECT_FALSE(out);
}

TEST(ScribbetDialogs, NineGroupsAreTakenBackWithEightPagesValues)
{
    // One group more than the panel has pages. PARAM9 gets no page, so its stored "0" must survive
    // the take.
    const param_handle item = grouped_item(9);
    CDlgInfo panel;
    panel.ShowItem(item);
    // setText emits no textEdited, yet the values must be in the item after TakeItem, which
    // therefore has to read the fields itself.
    for (int i = 0; i < scribbet_ui::info_page_count; ++i)
        panel.page(i)->edit(0)->setText(QString::number(i + 1));
    param_handle out;
    ASSERT_TRUE(panel.TakeItem(out));
    EXPECT_EQ(out, item);
    for (int g = 1; g <= 8; ++g)
        EXPECT_EQ(value_of(item, L"PARAM" + std::to_wstring(g)), std::to_wstring(g));
    EXPECT_EQ(value_of(item, L"PARAM9"), L"0");

    // An item only in the support list comes back without its page edits.
    panel.ShowItem(item);
    panel.page(0)->edit(0)->setText(QStringLiteral("77"));
    // Cleared after the edit, so TakeItem still succeeds but drops the 77; PARAM1 keeps the 1
    // written by the first take.
    item->SetChildValue(kw::MPSELECT, false);
    ASSERT_TRUE(panel.TakeItem(out));
    EXPECT_EQ(value_of(item, L"PARAM1"), L"1");
}

// Opens the main dialog on a sample written to a scratch folder, with its second solution
// selected. The prompt and the picker are declared before the dialog, so they are in place when it
// is built and outlive it on destruction. A failed ASSERT in SetUp keeps the test body from
// running.
class ScribbetMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvsim::scribbet_ds::write_sample(dir.path(), files));
        std::wstring error;
        // The checksum covers the finished definition, so it is added after the sample is written
        // and before the dialog loads the folder.
        ASSERT_TRUE(CIniFile::AddFileCheckSum(files.definition.wstring(), error));
        ASSERT_TRUE(dialog.OnInitDialog(dir.path() / "DS"));
        dialog.solution()->setCurrentIndex(1);
        ASSERT_TRUE(dialog.session().work_enabled);
    }

    zv_test::scratch_dir dir;
    zvsim::scribbet_ds::sample_files files;
    zv_test::recording_prompt prompt{zvbttool::prompt_answer_yes};
    zv_test::fake_picker picker;
    CDlgMain dialog;
};

TEST_F(ScribbetMain, ClickOnTheShownEntryShowsItsHelp)
{
    EXPECT_EQ(dialog.session().shown_mp, 0);
    // Entry 0 is already shown, so clicking it changes no selection. With the list emptied first,
    // the two lines can only come from the click handler.
    dialog.info()->help()->clear();
    Q_EMIT dialog.mp_list()->clicked(dialog.mp_list()->model()->index(0, 0));
    ASSERT_EQ(dialog.info()->help()->count(), 2);
    EXPECT_EQ(dialog.info()->help()->item(0)->text(), QStringLiteral("first"));
    EXPECT_EQ(dialog.info()->help()->item(1)->text(), QStringLiteral("second"));
}

TEST_F(ScribbetMain, SlashInTheProductNameIsRefusedBeforeAnyPicker)
{
    dialog.product()->setText(QStringLiteral("line/one"));
    dialog.OnBnClickedSave();
    // An empty question list proves the order: the name is checked before the user is asked for a
    // target file.
    EXPECT_TRUE(picker.questions.empty());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(prompt.calls[0].icon, zvbttool::prompt_icon_error);
    EXPECT_EQ(prompt.calls[0].text, L"The Product Name can't include :\n ' \\/:*?\"<>| '");
}

TEST_F(ScribbetMain, NoButtonIsADefaultButton)
{
    // Qt turns autoDefault on for push buttons inside a QDialog, which lets Enter in a field press
    // one of them. findChildren searches recursively, so the buttons of nested pages are covered
    // too.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
    }
}

// Selects the MP entry of an item number and shows it.
void show_mp(CDlgMain& dialog, const char* number)
{
    for (int row = 0; row < dialog.mp_list()->count(); ++row) {
        // Compares a prefix, so "10" would also match an entry starting with 100; the first
        // matching row wins.
        if (dialog.mp_list()->item(row)->text().startsWith(QString::fromLatin1(number))) {
            dialog.mp_list()->setCurrentRow(row);
            return;
        }
    }
    // Records a failure without stopping the test, so the caller goes on with whatever item was
    // shown before.
    ADD_FAILURE() << "no MP entry " << number;
}

// The first edit field of the shown item's first page.
QLineEdit* first_edit(CDlgMain& dialog)
{
    // edit() gives null for a row without an edit field, such as a file select, so the search
    // moves on. Callers must check for null, which means none of the eight rows has one.
    for (std::size_t row = 0; row < 8; ++row)
        if (QLineEdit* edit = dialog.info()->page(0)->edit(row))
            return edit;
    return nullptr;
}

TEST_F(ScribbetMain, EveryFileSelectOfTheSampleOffersAFilterThatMatchesItsFile)
{
    const struct {
        const char* item;
        std::filesystem::path file;
    } rows[] = {{"20", files.flash}, {"500", files.image}, {"550", files.patch}, {"9850", files.app_code}};
    for (const auto& r : rows) {
        show_mp(dialog, r.item);
        picker.questions.clear();
        dialog.info()->page(0)->select(0)->click();
        ASSERT_EQ(picker.questions.size(), 1u) << r.item;
        // "open <description> (<pattern>)": the pattern must match the sample's file.
        const QString question = QString::fromStdString(picker.questions[0]);
        // Takes the last parenthesis, since the description may contain some itself. For "open X
        // (*.hex)" open is 7 and the size 14, so mid(8, 5) yields "*.hex" without either
        // parenthesis.
        const int open = question.lastIndexOf(QLatin1Char('('));
        const QString pattern = question.mid(open + 1, question.size() - open - 2);
        EXPECT_TRUE(QDir::match(pattern, QString::fromStdString(r.file.filename().string())))
            << r.item << ": " << question.toStdString();
        // Rules out a catch-all pattern, which would pass the check above for every file.
        EXPECT_FALSE(QDir::match(pattern, QStringLiteral("CMakeCache.txt"))) << r.item;
    }
}

TEST_F(ScribbetMain, AnotherFlashImageIsSavedOnceItsChecksumFieldIsCorrected)
{
    show_mp(dialog, "20");
    QLineEdit* checksum = first_edit(dialog);
    ASSERT_NE(checksum, nullptr);
    // The dialog is never shown in this test, so isVisible would be false; isVisibleTo asks
    // whether the field would appear along with the panel.
    EXPECT_TRUE(checksum->isVisibleTo(dialog.info()));
    // Another build of the flash image: one more record, another checksum.
    std::string other = zv_test::scratch_dir::read(files.flash);
    // The new data record goes in front of the end-of-file record, because a reader stops there
    // and would not count anything after it.
    other.insert(other.rfind(":00000001"), zvsim::scribbet_ds::intel_hex_line(0, 0x3000, std::string(16, '\xA5')));
    const auto other_flash = dir.write("files/other.hex", other);
    std::uint32_t other_checksum = 0;
    ASSERT_TRUE(zvbttool::mp_file::hex_file::file_checksum(other_flash.string(), other_checksum));
    // Answers are queued before the click, as the click itself asks the picker.
    picker.answers = {other_flash.string()};
    dialog.info()->page(0)->select(0)->click();

    dialog.product()->setText(QStringLiteral("OTHER"));
    picker.answers = {dir.file("OTHER.msf").string()};
    prompt.calls.clear();
    dialog.OnBnClickedSave();
    ASSERT_EQ(prompt.calls.size(), 1u);
    // "expected" is the value still in the checksum field, "computed" the one of the newly picked
    // file. The mismatch must stop SAVE before anything is written.
    EXPECT_EQ(prompt.calls[0].text,
              L"The File Check Sum Is Not match Of Test Item Write and Vierify Flash\n" + other_flash.wstring()
                  + zvbttool::format_wstring(": expected %04X, computed %04X", files.flash_checksum, other_checksum));
    EXPECT_FALSE(std::filesystem::exists(dir.file("OTHER.msf")));

    checksum->setText(QString::fromStdString(zvbttool::format_string("%08X", other_checksum)));
    // setText changes the field without the signal that typing sends, so it is emitted by hand to
    // run the dialog's edit handling.
    Q_EMIT checksum->textEdited(checksum->text());
    prompt.calls.clear();
    picker.answers = {dir.file("OTHER.msf").string()};
    dialog.OnBnClickedSave();
    ASSERT_FALSE(prompt.calls.empty());
    // Only the last message is compared, as others may come before it. Entry 1 is the solution
    // chosen in SetUp.
    EXPECT_EQ(prompt.calls.back().text, L"Save " + dialog.session().solutions.entries[1].text + L" MP Script Complete !!");
    EXPECT_TRUE(std::filesystem::exists(dir.file("OTHER.msf")));
}

TEST_F(ScribbetMain, ExitWithUnsavedEditsAsksAndEscapeNeverCloses)
{
    // The window must really be shown, or the later isVisible checks could not tell open from
    // closed.
    dialog.show();
    // No edit yet: EXIT closes without a question.
    EXPECT_FALSE(dialog.session().has_unsaved_edits());

    // An edit in a field of the panel.
    show_mp(dialog, "10");
    QLineEdit* size = first_edit(dialog);
    ASSERT_NE(size, nullptr);
    size->setFocus();
    size->setText(QStringLiteral("5"));
    Q_EMIT size->textEdited(size->text());
    dialog.product()->setText(QStringLiteral("DEMO"));

    // Esc from the field leaves the window open, without a question.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(size, &escape);
    // Esc goes to the field and then straight to the window, so it is covered whether or not the
    // field passes the key on. processEvents then lets a queued close take effect before the
    // visibility check.
    QApplication::sendEvent(&dialog, &escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    prompt.calls.clear();

    // EXIT asks; Cancel stays.
    prompt.answer = zvbttool::prompt_answer_cancel;
    dialog.exit_button()->click();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Save changes to DEMO?");
    EXPECT_EQ(prompt.calls[0].buttons, zvbttool::prompt_buttons_yes_no_cancel);
    EXPECT_TRUE(dialog.isVisible());

    // Yes saves, then closes.
    prompt.answer = zvbttool::prompt_answer_yes;
    // Yes leads into the normal save, which needs a target file from the picker.
    picker.answers = {dir.file("DEMO.msf").string()};
    dialog.exit_button()->click();
    EXPECT_TRUE(std::filesystem::exists(dir.file("DEMO.msf")));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ScribbetMain, ExitAnsweredNoClosesWithoutWriting)
{
    dialog.show();
    show_mp(dialog, "10");
    dialog.OnBnClickedDel();  // must-select: refused, no edit
    // The product name is the only change made here, so it alone must be enough to raise the
    // question.
    dialog.product()->setText(QStringLiteral("DEMO"));
    prompt.calls.clear();
    prompt.answer = zvbttool::prompt_answer_no;
    dialog.close();  // the close box asks the same
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Save changes to DEMO?");
    EXPECT_FALSE(dialog.isVisible());
    // No file question means that the answer No never entered the save path.
    EXPECT_TRUE(picker.questions.empty());
}

}  // namespace
