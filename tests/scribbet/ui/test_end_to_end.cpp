// The editor end to end, offscreen, on the sample product of sim/scribbet_ds
// with a fixed clock: choose the solution, move items, edit a value, choose
// files, add a GPIO connection, SAVE; the station's reader takes the script;
// LOAD shows it again; the batch jobs convert, reformat and seal definitions.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/ui/dlg_gpio.h"
#include "scribbet/ui/dlg_info.h"
#include "scribbet/ui/dlg_main.h"
#include "scribbet/ui/dlg_params.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "support/fake_picker.h"
#include "support/fake_seconds_clock.h"
#include "support/fixed_version_date.h"
#include "support/msf_block_ids.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/parser.h"

namespace test_end_to_end {

using namespace zvbttool::scribbet;
namespace fs = std::filesystem;
namespace platform = zvbttool::platform;
using scribbet_ui::CDlgMain;
using zvbttool::to_multibyte;


// Plays one long user session through a series of dialogs, each in its own block, so what a later
// dialog shows can only have come from files in the scratch folder. The fixture writes the sample
// and seals its definition first. Its picker and prompt act as the user: answers are loaded just
// before the click that needs them, and recorded calls are cleared before a check reads them. The
// first dialog leaves DEMO.msf and saved_rows for the reader and the second dialog; the third
// fills DS/NEW, and the last loop opens both folders. The lookup helpers give -1 or an empty value
// on a miss.
int row_of(QListWidget* list, const QString& prefix)
{
    for (int i = 0; i < list->count(); ++i) {
        // The space keeps a short number from matching a longer one: "10" finds "10 ..." but not
        // "100 ...".
        if (list->item(i)->text().startsWith(prefix + QLatin1Char(' ')))
            return i;
    }
    return -1;
}

std::vector<QString> rows(QListWidget* list)
{
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text());
    return out;
}

// A missing item, parameter or field gives the same empty text as an empty value, so compare the
// result with something non-empty.
std::wstring value_of(const param_handle& root, const wchar_t* item, const wchar_t* param, std::wstring_view field)
{
    param_handle box;
    param_handle p;
    std::wstring value;
    if (root->GetChild(item, box) && box->GetChild(param, p))
        p->GetChildValue(field, value);
    return value;
}

// The same walk for a field that holds several lines; the type of value decides which form is
// read.
text_list lines_of(const param_handle& root, const wchar_t* item, const wchar_t* param, std::wstring_view field)
{
    param_handle box;
    param_handle p;
    text_list value;
    if (root->GetChild(item, box) && box->GetChild(param, p))
        p->GetChildValue(field, value);
    return value;
}

// The script passes the station's reader and every block id an item line
// names is a block of it.
void expect_readable(const fs::path& script, zvbttool::msf_header_map& header, std::size_t items_expected)
{
    zvbttool::msf_item_map items;
    zvbttool::msf_extdata_map blocks;
    std::wstring message;
    // A failure here ends only this helper, and the calling test goes on. The reader's own message
    // goes into the failure text.
    ASSERT_TRUE(zvbttool::load_msf_script(script.wstring(), items, message, header, blocks)) << to_multibyte(message);
    EXPECT_EQ(items.size(), items_expected);
    zv_test::expect_item_blocks_exist(items, blocks);
}

class ScribbetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvsim::scribbet_ds::write_sample(dir.path(), files));
        std::wstring error;
        // The seal must be in place before a dialog reads the definition: the last loop expects
        // the folder to open without a prompt.
        ASSERT_TRUE(CIniFile::AddFileCheckSum(files.definition.wstring(), error));
    }

    // Changing the row makes the dialog show that item's pages, so this must come before any
    // access to info(). The last check makes sure that the session followed the list.
    void select_mp(CDlgMain& dialog, const char* number)
    {
        const int row = row_of(dialog.mp_list(), QString::fromLatin1(number));
        ASSERT_GE(row, 0) << number;
        dialog.mp_list()->setCurrentRow(row);
        ASSERT_EQ(dialog.session().shown_mp, row);
    }

    zv_test::fake_seconds_clock clock;
    zv_test::scratch_dir dir;
    // Pins the version that the window title check looks for.
    zv_test::fixed_version_date fixed{"1.0.0.1", {2026, 12, 15, 2, 0, 0}};
    // Filled by SetUp with the paths of the definition, the image and the flash file.
    zvsim::scribbet_ds::sample_files files;
    zv_test::recording_prompt prompt{zvbttool::prompt_answer_yes};
    zv_test::fake_picker picker;
};

TEST_F(ScribbetEndToEnd, EditSaveLoadAndBatchJobs)
{
    const fs::path ds = dir.path() / "DS";
    const fs::path script = dir.file("DEMO.msf");
    std::vector<QString> saved_rows;
    {
        CDlgMain dialog;
        ASSERT_TRUE(dialog.OnInitDialog(ds));
        EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("Scribbet(MP SCRIPT EDITOR) Ver:1.0.0.1")));
        // Entry 1 of the two choices is the sample's definition. Choosing it fills the MP list
        // that all later steps of this block work on.
        dialog.solution()->setCurrentIndex(1);
        ASSERT_TRUE(dialog.session().work_enabled);
        EXPECT_EQ(dialog.mp_list()->count(), 6);

        // DEL item 550 (a question, answered Yes), then ADD it back.
        select_mp(dialog, "550");
        dialog.OnBnClickedDel();
        EXPECT_EQ(dialog.mp_list()->count(), 5);
        ASSERT_EQ(dialog.support_list()->count(), 1);
        // ADD works on the row chosen in the support list, where DEL has just put item 550.
        dialog.support_list()->setCurrentRow(0);
        dialog.OnBnClickedAdd();
        EXPECT_EQ(dialog.mp_list()->count(), 6);
        EXPECT_EQ(dialog.support_list()->count(), 0);

        // An edit value of item 10.
        select_mp(dialog, "10");
        QLineEdit* size = dialog.info()->page(0)->edit(0);
        ASSERT_NE(size, nullptr);
        // No button confirms the edit. It has to survive the move to other items and the SAVE, and
        // is looked for after LOAD as PARAM1 of item 10.
        size->setText(QStringLiteral("5"));

        // The image of item 500 and the flash image of item 20 through the picker.
        select_mp(dialog, "500");
        // The picker hands back a full path, while the value read after LOAD is the bare file
        // name, demo.bin.
        picker.answers = {files.image.string()};
        dialog.info()->page(0)->select(0)->click();
        select_mp(dialog, "20");
        picker.answers = {files.flash.string()};
        dialog.info()->page(0)->select(0)->click();
        EXPECT_EQ(picker.questions.size(), 2u);

        // A GPIO connection P01 -> P02, short.
        select_mp(dialog, "250");
        scribbet_ui::CDlgGpio* gpio = dialog.info()->gpio_page();
        // Counted first, so the check holds whatever connections the sample already has.
        const int before = gpio->table()->rowCount();
        gpio->output_list()->setCurrentIndex(1);
        gpio->input_list()->setCurrentIndex(2);
        gpio->connect_list()->setCurrentIndex(1);
        gpio->OnBnClickedAdd();
        EXPECT_EQ(gpio->table()->rowCount(), before + 1);

        dialog.product()->setText(QStringLiteral("DEMO"));
        picker.answers = {script.string()};
        // Drops the earlier DEL question, so that the calls checked below come from SAVE alone.
        prompt.calls.clear();
        dialog.OnBnClickedSave();
        ASSERT_FALSE(prompt.calls.empty());
        EXPECT_EQ(prompt.calls.back().text, L"Save " + dialog.session().solutions.entries[1].text
                                                + L" MP Script Complete !!");
        // The offered name, DEMO.msf, follows the product name entered above.
        EXPECT_EQ(picker.questions.back(), "save ZVKM MP Script File (*.msf);;All File(*.*) .MSF DEMO.msf");
        // Copied as strings, because the list and its items go away with the dialog at the end of
        // this block.
        saved_rows = rows(dialog.mp_list());
    }

    zvbttool::msf_header_map header;
    expect_readable(script, header, 6);
    EXPECT_EQ(header.at(L"PRODUCTNAME"), L"DEMO");

    // LOAD shows the same MP list and values.
    {
        CDlgMain dialog;
        ASSERT_TRUE(dialog.OnInitDialog(ds));
        picker.answers = {script.string()};
        // No solution is chosen beforehand: LOAD itself has to select entry 1 and fill the list.
        dialog.OnBnClickedLoad();
        EXPECT_EQ(dialog.product()->text(), QStringLiteral("DEMO"));
        EXPECT_EQ(rows(dialog.mp_list()), saved_rows);
        EXPECT_EQ(dialog.solution()->currentIndex(), 1);
        const param_handle& root = dialog.session().root();
        EXPECT_EQ(value_of(root, L"10", L"PARAM1", kw::P_VALUE), L"5");
        EXPECT_EQ(value_of(root, L"500", L"PARAM1", kw::P_VALUE), L"demo.bin");
        EXPECT_EQ(value_of(root, L"20", L"PARAM1", kw::P_VALUE), L"flash.hex");
        // The added connection is the last line. Each pin is a bit mask in 16 hex digits: P01 is
        // bit 1, giving 2, and P02 is bit 2, giving 4. The closing 1 equals the index chosen in
        // the connect list.
        const text_list lines = lines_of(root, L"250", L"PARAM2", kw::TESTDATA_EXTDATA_PVALUE);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), L"0000000000000002 0000000000000004 1");
    }

    // INI->MSF of the definition: NEW/DEMO.MSF named DEMO.MSF.
    {
        CDlgMain dialog;
        ASSERT_TRUE(dialog.OnInitDialog(ds));
        // A marker text: the conversion names its script after the output file and must leave this
        // field alone.
        dialog.product()->setText(QStringLiteral("kept"));
        // One answer holding one file; the check sum step below gives one answer holding two.
        picker.many_answers = {{files.definition.string()}};
        dialog.OnBnClickedIniToMsf();
        EXPECT_EQ(dialog.product()->text(), QStringLiteral("kept"));
        zvbttool::msf_header_map converted;
        // The batch form leaves out the items that embed files (20, 500, 550).
        expect_readable(ds / "NEW" / "DEMO.MSF", converted, 3);
        EXPECT_EQ(converted.at(L"PRODUCTNAME"), L"DEMO.MSF");

        // INI FORMAT into NEW, CHECK SUM INI on the copy and on the original.
        picker.many_answers = {{files.definition.string()}};
        prompt.calls.clear();
        dialog.OnBnClickedIniFormat();
        // The streamed text is evaluated only when the check fails, and then calls is not empty,
        // so front() is valid.
        EXPECT_TRUE(prompt.calls.empty()) << to_multibyte(prompt.calls.front().text);
        ASSERT_TRUE(fs::exists(ds / "NEW" / "DEMO.ini"));
        picker.many_answers = {{(ds / "NEW" / "DEMO.ini").string(), files.definition.string()}};
        dialog.OnBnClickedCheckSumIni();
        EXPECT_TRUE(prompt.calls.empty()) << to_multibyte(prompt.calls.front().text);
    }
    // The reformatted copy in NEW has to open just like the original: two choices, no prompt and
    // six items.
    for (const fs::path& folder : {ds, ds / "NEW"}) {
        CDlgMain dialog;
        prompt.calls.clear();
        ASSERT_TRUE(dialog.OnInitDialog(folder)) << folder;
        EXPECT_EQ(dialog.solution()->count(), 2) << folder;
        EXPECT_TRUE(prompt.calls.empty()) << folder;
        dialog.solution()->setCurrentIndex(1);
        EXPECT_EQ(dialog.mp_list()->count(), 6) << folder;
    }
}

}  // namespace
