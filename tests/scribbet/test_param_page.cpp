// One parameter page's decisions: the rows of a group, editability, the
// dependencies, the reload marks of chosen files and checksum edits, and the
// values taken back.

#include <gtest/gtest.h>

#include "scribbet/keywords.h"
#include "scribbet/param_page.h"

namespace test_param_page {

using namespace zvbttool::scribbet;

// One entry of a parameter box. The key is a view and owns no text, so whatever it refers to must
// live until param has added the entry.
struct field {
    std::wstring_view key;
    param_any value;
};

// Builds one parameter box from its fields. Each value keeps the type it was given, so a true is
// stored as a bool and not as text.
param_handle param(const std::wstring& key, std::initializer_list<field> fields)
{
    param_handle box = CInfoParamBox::Create(key);
    for (const field& f : fields)
        box->AddItem(f.key, f.value);
    return box;
}

// Turns a literal into a std::wstring before it reaches param_any, so the stored type is text and
// is not left to a conversion from a pointer.
std::wstring text(const wchar_t* t) { return t; }

// An item with an edit, a list, a dependent edit, a file with its checksum,
// a read-only value and a parameter without caption.
param_handle page_item(bool selected)
{
    param_handle item = CInfoParamBox::Create(L"20");
    // DEFAULT 6 and P_VALUE 7 differ so that the text of the row tells which of the two the page
    // has shown.
    item->AddChild(param(L"PARAM1", {{kw::MSFNAME, text(L"COUNT")}, {kw::UITITLE, text(L"Count")},
                                     {kw::UITYPE, text(L"EditBox")}, {kw::VALUETYPE, text(L"UInt")},
                                     {kw::DEFAULT, text(L"6")}, {kw::P_VALUE, text(L"7")}, {kw::MODIFY, true}}));
    item->AddChild(param(L"PARAM2", {{kw::MSFNAME, text(L"MODE")}, {kw::UITITLE, text(L"Mode")},
                                     {kw::UITYPE, text(L"ListBox")}, {kw::VALUETYPE, text(L"String")},
                                     {kw::LISTVALUE, text_list{L"A", L"B"}}, {kw::DEFAULT, text(L"A")},
                                     {kw::P_VALUE, text(L"A")}, {kw::MODIFY, true}}));
    // The dependency names its parameter as "param2" while the key is PARAM2. The page must match
    // the key without regard to case, though the value B is compared exactly.
    item->AddChild(param(L"PARAM3", {{kw::MSFNAME, text(L"LEVEL")}, {kw::UITITLE, text(L"Level")},
                                     {kw::UITYPE, text(L"EditBox")}, {kw::VALUETYPE, text(L"Hex32")},
                                     {kw::DEFAULT, text(L"00")}, {kw::P_VALUE, text(L"01")}, {kw::MODIFY, true},
                                     {kw::DEPENDPARAM, text(L"param2")}, {kw::DEPENDPARAMVALUE, text(L"B")}}));
    // This box refers to two others by their MSFNAME: EXTDATA_DEST leads to PARAM13, which carries
    // the reload mark, and CHECKSUM leads to PARAM14. Choosing a file therefore changes three
    // boxes.
    item->AddChild(param(L"PARAM12", {{kw::MSFNAME, text(L"PATH")}, {kw::UITITLE, text(L"File")},
                                      {kw::UITYPE, text(L"FilePath")}, {kw::VALUETYPE, text(L"FilePath")},
                                      {kw::DEFAULT, text(L"/d/a.hex")}, {kw::P_VALUE, text(L"a.hex")},
                                      {kw::MODIFY, true}, {kw::HASEXTDATA, true}, {kw::EXTFILENAME, text(L"hex")},
                                      {kw::EXTFILTER, text(L"Hex File")}, {kw::EXTDATA_DEST, text(L"FLASHDATA")},
                                      {kw::CHECKSUM, text(L"CHECKSUM")}, {kw::EXTDATA_SRC, text(L"/d/a.hex")}}));
    // It has no UITITLE and so gets no row, but the page still writes the reload mark into it.
    item->AddChild(param(L"PARAM13", {{kw::MSFNAME, text(L"FLASHDATA")}, {kw::UITYPE, text(L"None")},
                                      {kw::VALUETYPE, text(L"Hex32")}, {kw::FLASHDATA_EXTDATA_RELOAD, false}}));
    item->AddChild(param(L"PARAM14", {{kw::MSFNAME, text(L"CHECKSUM")}, {kw::UITITLE, text(L"Checksum")},
                                      {kw::UITYPE, text(L"EditBox")}, {kw::VALUETYPE, text(L"Hex32")},
                                      {kw::DEFAULT, text(L"0000")}, {kw::P_VALUE, text(L"1234")},
                                      {kw::MODIFY, false}}));
    // MODIFY is false as in PARAM14, but no file parameter names this one as its checksum. The two
    // together show that the checksum alone keeps an edit control.
    item->AddChild(param(L"PARAM15", {{kw::MSFNAME, text(L"NOTE")}, {kw::UITITLE, text(L"Note")},
                                      {kw::UITYPE, text(L"EditBox")}, {kw::VALUETYPE, text(L"String")},
                                      {kw::DEFAULT, text(L"x")}, {kw::P_VALUE, text(L"y")}, {kw::MODIFY, false}}));
    // These names stand in text order, with PARAM12 before PARAM2, while the rows of the page are
    // expected in the order of the members list below.
    item->AddItem(kw::P_PARAM_NAMES,
                  text_list{L"PARAM1", L"PARAM12", L"PARAM13", L"PARAM14", L"PARAM15", L"PARAM2", L"PARAM3"});
    item->AddItem(kw::MPSELECT, selected);
    return item;
}

// The last three entries name no box of the item and must be passed over without a row and without
// ending the build.
const text_list members = {L"PARAM1", L"PARAM2", L"PARAM3", L"PARAM12", L"PARAM13", L"PARAM14", L"PARAM15",
                           L"P12", L"PXRAM", L"PARAMX"};

// Reads the mark from the tree and not from the model, so the tests see what the page has written
// through the handle it was given.
bool reload_of(const param_handle& item)
{
    param_handle box;
    bool reload = false;
    item->GetChild(L"PARAM13", box);
    box->GetChildValue(kw::FLASHDATA_EXTDATA_RELOAD, reload);
    return reload;
}

// Fetches one field of a parameter as text, again from the tree, so that the row shown and the
// value stored can be checked apart.
std::wstring field_of(const param_handle& item, const wchar_t* key, std::wstring_view name)
{
    param_handle box;
    std::wstring value;
    item->GetChild(key, box);
    box->GetChildValue(name, value);
    return value;
}

TEST(ParamPage, RowsOfASelectedItem)
{
    const param_handle item = page_item(true);
    param_page_model page;
    page.BuildParamControls(item, members);
    // What one row must show. number is taken from the digits in the parameter's key, so PARAM12
    // gives 12 although it is the fourth row.
    struct expected {
        std::uint32_t number;
        param_control control;
        param_entry entry;
        const wchar_t* text;
        bool editable;
        bool enabled;
        bool checksum;
    };
    // The value type selects what may be typed: UInt gives digits, Hex32 gives upper, and String
    // and FilePath give any. editable and enabled are separate: row 3 may be edited in principle,
    // but stays disabled while its dependency is not met.
    const expected rows[] = {
        {1, param_control::edit, param_entry::digits, L"7", true, true, false},
        {2, param_control::list, param_entry::any, L"A", true, true, false},
        {3, param_control::edit, param_entry::upper, L"01", true, false, false},  // MODE is not B
        {12, param_control::file, param_entry::any, L"a.hex", true, true, false},
        {14, param_control::edit, param_entry::upper, L"1234", false, false, true},
        {15, param_control::value, param_entry::any, L"y", false, false, false},
    };
    ASSERT_EQ(page.rows().size(), std::size(rows));  // PARAM13 has no caption; PXRAM, PARAMX no number
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const param_row& row = page.rows()[i];
        EXPECT_EQ(row.number, rows[i].number) << i;
        EXPECT_EQ(row.control, rows[i].control) << i;
        EXPECT_EQ(row.entry, rows[i].entry) << i;
        EXPECT_EQ(row.text, rows[i].text) << i;
        EXPECT_EQ(row.editable, rows[i].editable) << i;
        EXPECT_EQ(row.enabled, rows[i].enabled) << i;
        EXPECT_EQ(row.checksum, rows[i].checksum) << i;
    }
    EXPECT_EQ(page.rows()[3].key, L"PARAM12");
    EXPECT_EQ(page.rows()[1].choices, (text_list{L"A", L"B"}));
    // This is an index into rows(), here that of PARAM14, and not the parameter's number.
    EXPECT_EQ(page.checksum_row(), 4u);
    EXPECT_FALSE(reload_of(item));  // a build marks nothing
}

TEST(ParamPage, ItemNotSelectedShowsDefaultsReadOnly)
{
    param_page_model page;
    page.BuildParamControls(page_item(false), members);
    ASSERT_EQ(page.rows().size(), 6u);
    const wchar_t* texts[] = {L"6", L"A", L"00", L"a.hex", L"0000", L"x"};
    for (std::size_t i = 0; i < page.rows().size(); ++i) {
        EXPECT_EQ(page.rows()[i].text, texts[i]) << i;  // DEFAULT, the file row its P_VALUE
        EXPECT_FALSE(page.rows()[i].editable) << i;
        EXPECT_FALSE(page.rows()[i].enabled) << i;
    }
    EXPECT_EQ(page.rows()[4].control, param_control::edit);  // the checksum keeps its (disabled) edit
    EXPECT_EQ(page.rows()[0].control, param_control::value);
    // Row 3 is the file row. Since the item is not selected, no file may be chosen, so there is no
    // question to put to the user.
    EXPECT_FALSE(page.select_question(3));
}

TEST(ParamPage, DependentRowFollowsTheExactListValue)
{
    param_page_model page;
    page.BuildParamControls(page_item(true), members);
    // The sequence crosses the condition in both directions. "b" must disable the row that "B" has
    // just enabled, and the last "B" shows that a disabled row comes back.
    for (const auto& [value, enabled] : {std::pair{L"B", true}, std::pair{L"b", false}, std::pair{L"A", false},
                                         std::pair{L"B", true}}) {
        page.OnCbnSelchangeParam(1, value);
        EXPECT_EQ(page.rows()[2].enabled, enabled) << value;
    }
    // The call returns the key of the parameter whose control changed, and an empty text for row
    // 5, which has none.
    EXPECT_EQ(page.ApplyDependencies(1), L"PARAM2");
    EXPECT_EQ(page.ApplyDependencies(5), L"");  // a read-only value has no control
}

TEST(ParamPage, SelectMarksTheReloadAndEnablesTheChecksum)
{
    const param_handle item = page_item(true);
    param_page_model page;
    page.BuildParamControls(item, members);
    // Index 3 is PARAM12. Its EXTFILENAME "hex" gives both the extension and the proposed name
    // "*.hex", and the filter joins EXTFILTER with that pattern: "Hex File" becomes "Hex
    // File(*.hex)|*.hex|".
    const std::optional<param_file_question> question = page.select_question(3);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->default_extension, L"hex");
    EXPECT_EQ(question->proposed_name, L"*.hex");
    EXPECT_EQ(question->filter, L"Hex File(*.hex)|*.hex|");
    // The handler takes a row index and returns a parameter number, so 3 gives 12. The read-only
    // row 5 gives nothing.
    EXPECT_EQ(page.OnParamFocus(3), 12u);
    EXPECT_FALSE(page.OnParamFocus(5));

    // The chosen path is stored in two places: its file name in the row and in P_VALUE, the whole
    // path in EXTDATA_SRC.
    page.OnBnClickedSelect(3, L"/data/images/b.hex");
    EXPECT_EQ(page.rows()[3].text, L"b.hex");
    EXPECT_EQ(field_of(item, L"PARAM12", kw::P_VALUE), L"b.hex");
    EXPECT_EQ(field_of(item, L"PARAM12", kw::EXTDATA_SRC), L"/data/images/b.hex");
    // The mark is set in PARAM13, found through the EXTDATA_DEST name of the file parameter.
    EXPECT_TRUE(reload_of(item));
    EXPECT_TRUE(page.rows()[4].enabled);
    // The checksum was built with MODIFY false. Choosing a file must open it in the tree as well
    // as in the row, so that the change outlasts this page model.
    EXPECT_EQ(field_of(item, L"PARAM14", kw::MODIFY), L"true");
}

TEST(ParamPage, ChecksumEditMarksTheReloadOtherEditsDoNot)
{
    const param_handle item = page_item(true);
    param_page_model page;
    page.BuildParamControls(item, members);
    // Row 0 is an ordinary edit. It has to come first, because the edit of the checksum row 4 sets
    // the mark and nothing in this test clears it again.
    page.OnEnChangeParam(0, L"8");
    EXPECT_FALSE(reload_of(item));
    page.OnEnChangeParam(4, L"ABCD");
    EXPECT_TRUE(reload_of(item));
}

TEST(ParamPage, TakeValuesStoresEditsAndLists)
{
    const param_handle item = page_item(true);
    param_page_model page;
    page.BuildParamControls(item, members);
    page.OnEnChangeParam(0, L"9");
    page.OnCbnSelchangeParam(1, L"B");
    page.OnEnChangeParam(4, L"00FF");
    param_handle out;
    page.TakeValues(out);
    // The page hands back the very item it was built from, with the values written into it in
    // place, so no copy has to be merged back into the tree.
    EXPECT_EQ(out, item);
    EXPECT_EQ(field_of(item, L"PARAM1", kw::P_VALUE), L"9");
    EXPECT_EQ(field_of(item, L"PARAM2", kw::P_VALUE), L"B");
    EXPECT_EQ(field_of(item, L"PARAM14", kw::P_VALUE), L"00FF");
    EXPECT_EQ(field_of(item, L"PARAM15", kw::P_VALUE), L"y");      // read-only values are not read
    EXPECT_EQ(field_of(item, L"PARAM12", kw::P_VALUE), L"a.hex");  // nor file names
}

}  // namespace
