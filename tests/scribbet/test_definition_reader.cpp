/*
 * Feeds small definition texts to CIniFile::ReadIni and checks the parameter tree, the item name
 * maps and the error text that come out. A test joins the shared SETTING section with one or more
 * item sections, read() writes the result to a scratch file and loads it into the fixture's
 * members, and child() steps down the tree from root. Texts that must be refused sit in one table
 * with their messages. Where a refusal and an acceptance differ in a single detail, the two cases
 * are in separate tests and are best read together.
 */
#include <gtest/gtest.h>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"

namespace test_definition_reader {

using namespace zvbttool::scribbet;
using zvbttool::to_multibyte;

// ReadsTree depends on this line: MT8852A comes first in the meter list and becomes the current
// choice, and fluke289 is in lower case to show that the reader changes it to capitals.
const std::string setting = "[SETTING]\nVERSION=1\nSOLUTION_ID=0771A015\nRFINDEVICE=MT8852A\nMeterDevice=MT8852A,fluke289\n";

// An item section with one Int parameter in one group.
std::string item(const std::string& name, const std::string& extra = "", const std::string& param_extra = "")
{
    // extra lands ahead of the parameter lines, param_extra between PARAM1 and GROUP1. The group
    // names its member as param1 in lower case, which still has to match PARAM1.
    return "[" + name + "]\nTESTNAME=x\nMPSELECT=true\n" + extra + "PARAM1_MSFNAME=gain\nPARAM1_UITITLE=Gain\n"
           "PARAM1_UITYPE=EditBox\nPARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=3\nPARAM1_MAX=10\n" + param_extra
           + "GROUP1_NAME=Group:RF tests\nGROUP1_MEMBER=param1\n";
}

class DefinitionReader : public ::testing::Test {
protected:
    zv_test::scratch_dir dir;
    param_handle root;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    std::wstring error;

    bool read(const std::string& text, const ini_read_context& context = {})
    {
        // Dropping the old tree first lets a test tell a refused text, which leaves root empty,
        // from what an earlier read left behind.
        root.reset();
        const auto path = dir.write("DEF.ini", text);
        return CIniFile::ReadIni(path.wstring(), root, names, optional_items, selected_items, error, context);
    }

    param_handle child(const param_handle& box, const std::wstring& key)
    {
        // The ASSERT_ macros need a function that returns void, so a missing key is recorded with
        // EXPECT_ and the handle is returned either way.
        param_handle found;
        EXPECT_TRUE(box->GetChild(key, found)) << to_multibyte(key);
        return found;
    }
};

TEST_F(DefinitionReader, ReadsTree)
{
    ASSERT_TRUE(read(setting + item("10", "HELP=a\\nb\nSHOW_MSG=SHOW_ADD_MSG,Please connect\n"))) << to_multibyte(error);
    const param_handle s = child(root, L"SETTING");
    std::wstring text;
    s->GetChildValue(L"DUT__P_VALUE", text);
    EXPECT_EQ(text, L"0771A015");
    uint_text_map meters;
    s->GetChildValue(L"METERDEVICE", meters);
    // The comma list turns into a map from instrument number to capitalised name, and
    // METERDEVICE__P_VALUE holds the number of the current choice, here 2001 for the first name in
    // the list.
    EXPECT_EQ(meters, (uint_text_map{{2001, L"MT8852A"}, {2012, L"FLUKE289"}}));
    std::int32_t id = 0;
    s->GetChildValue(L"METERDEVICE__P_VALUE", id);
    EXPECT_EQ(id, 2001);
    const param_handle it = child(root, L"10");
    it->GetChildValue(L"TESTNAME", text);
    // The section says TESTNAME=x, but the reader puts its own name for item 10 in its place. The
    // same name appears in selected_items below, because item() sets MPSELECT=true.
    EXPECT_EQ(text, L"Device Initialization");
    text_list help;
    it->GetChildValue(L"HELP", help);
    // HELP holds a backslash and an n, two characters in the file, and the reader splits the text
    // into lines there.
    EXPECT_EQ(help, (text_list{L"a", L"b"}));
    const param_handle p = child(it, L"PARAM1");
    p->GetChildValue(L"UITITLE", text);
    // The caption is extended with the default and with the limit the file gives. PARAM1 has no
    // minimum in the file, so none is mentioned, even though the checks add one to the box.
    EXPECT_EQ(text, L"Gain [ Default = 3, Max = 10 ]");
    p->GetChildValue(L"MSFNAME", text);
    EXPECT_EQ(text, L"GAIN");
    const param_handle g = child(it, L"GROUP1");
    g->GetChildValue(L"NAME", text);
    EXPECT_EQ(text, L"RF tests");
    EXPECT_EQ(selected_items.at(10), L"Device Initialization");
    EXPECT_EQ(names, (item_name_map{{10, L"10"}}));
}

TEST_F(DefinitionReader, FormatModeKeepsCaptionAndName)
{
    ASSERT_TRUE(read(setting + "[20]\nPARAM1_MSFNAME=a\nPARAM1_UITITLE=T\nPARAM1_UITYPE=EditBox\n"
                               "PARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\nGROUP1_MEMBER=PARAM1\n",
                     ini_read_context{true}))
        << to_multibyte(error);
    std::wstring text;
    child(child(root, L"20"), L"PARAM1")->GetChildValue(L"UITITLE", text);
    // Without format mode this caption would gain the bracketed default, as in ReadsTree. The test
    // name is still filled in, although the section has no TESTNAME line.
    EXPECT_EQ(text, L"T");
    child(root, L"20")->GetChildValue(L"TESTNAME", text);
    EXPECT_EQ(text, L"Write and Vierify Flash");
    EXPECT_TRUE(optional_items.empty());
}

TEST_F(DefinitionReader, OptionalItemName)
{
    ASSERT_TRUE(read(setting + "[20]\nMUSTSELECT=TRUE\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=None\nPARAM1_VALUETYPE=Int\n"
                               "PARAM1_DEFAULT=1\nGROUP1_MEMBER=PARAM1\n"))
        << to_multibyte(error);
    // MUSTSELECT alone does not keep an item out of optional_items; the section has no MPSELECT
    // line, so its name is marked.
    EXPECT_EQ(optional_items.at(20), L"Write and Vierify Flash(Option)");
}

TEST_F(DefinitionReader, ParamTenSortsBeforeParamTwo)
{
    std::string text = setting + "[10]\n";
    // PARAM2 is written first, so the expected order cannot come from the file. Names are ordered
    // as text: after PARAM, the 1 of 10 sorts before 2.
    for (int n : {2, 10}) {
        const std::string p = "PARAM" + std::to_string(n);
        text += p + "_MSFNAME=N" + std::to_string(n) + "\n" + p + "_UITYPE=None\n" + p + "_VALUETYPE=UInt\n" + p
                + "_DEFAULT=1\n";
    }
    text += "GROUP1_MEMBER=PARAM2,PARAM10\n";
    ASSERT_TRUE(read(text)) << to_multibyte(error);
    text_list names_list;
    child(root, L"10")->GetChildValue(L"P_PARAM_NAMES", names_list);
    EXPECT_EQ(names_list, (text_list{L"PARAM10", L"PARAM2"}));
}

TEST_F(DefinitionReader, EndsInsideValueAndCheckLine)
{
    // SENDS 1 contains the same letters as a check line. Were it taken for one, the value would be
    // cut and the lines after it, GROUP1 among them, would be lost.
    ASSERT_TRUE(read(setting + item("10", "DEPENDITEM=SENDS 1\n") + "ENDS 123")) << to_multibyte(error);
    std::wstring text;
    child(root, L"10")->GetChildValue(L"DEPENDITEM", text);
    EXPECT_EQ(text, L"SENDS 1");
    // The entries after the value holding ENDS are kept.
    EXPECT_TRUE(child(root, L"10")->HasChild(L"GROUP1"));
}

TEST_F(DefinitionReader, Refused)
{
    // A complete second parameter that belongs to no group. Added alone it is refused as not
    // grouped; with a GROUP2 that names PARAM1 again, the repeated member is reported instead.
    const std::string p2 = "PARAM2_MSFNAME=b\nPARAM2_UITYPE=None\nPARAM2_VALUETYPE=Int\nPARAM2_DEFAULT=1\n";
    // Some rows depend on how values are normalised. PARAM2_MSFNAME=GAIN repeats the gain of
    // PARAM1 because names are compared in capitals, and PARAM1_MIN=5 moves the lower limit above
    // the default of 3.
    struct row {
        std::string text;
        std::wstring message;  // the whole message, or its start when it ends in '*'
    } rows[] = {
        {"[SETTING]\n", L"*SETTING Not Has Any Key Val"},
        {"[SETTING]\nVERSION=2\n" + item("10"), L"Not Correct Version"},
        {"[SETTING]\nVERSION\n" + item("10"), L"Read INI Setting Session Fail !"},
        {"[SETTING]\nVERSION=\n" + item("10"), L"Setting Session VERSION's Value Is Empty !"},
        {"[SETTING]\nRFINDEVICE=MT8852A,,N4010A\n" + item("10"), L"RFINDEVICE  Not Support !"},
        {"[SETTING]\nSOLUTION_ID=12345678\n" + item("10"), L"Not Support This Solution Id 12345678"},
        {setting, L"*Not Has Any Item Session !"},
        {setting + item("10") + item("10"), L"*Session 10 Repeat !"},
        {setting + "[10]\n", L"*SETTING Not Has Any Key Val"},
        {setting + "[10]\nTESTNAME=a\n", L"10 Item Not Have Any Parameter !"},
        {setting + item("10", "SHOW_MSG=A,b\n"), L"10 SHOW_MSG A,b"},
        {setting + item("10", "SHOW_MSG=SHOW_ADD_MSG\n"), L"10 SHOW_MSG SHOW_ADD_MSG"},
        {setting + item("10", "COLOR=red\n"), L"10 COLOR red"},
        {setting + item("10", "HELP=a\nHELP=b\n"), L"HELP Repeat !"},
        {setting + item("10", "RFINDEVICE=N4010A\n"), L"10 RFINDEVICE N4010A Not Find Meter In SETTING Session"},
        {setting + item("10", "RFINDEVICE=MT8852A,MT8852A\n"), L"10 RFINDEVICE MT8852A Depend Meter Repeat"},
        {setting + item("10", "", "PARAM2_MSFNAME=GAIN\n"), L"10 Paramter MsfName Repeat ! - PARAM2_MSFNAME GAIN"},
        {setting + item("10", "", "PARAM1_MSFNAME=x\n"), L"10 Paramter Repeat ! - PARAM1_MSFNAME x"},
        {setting + item("10", "", "PARAM2_VALUETYPE=GpioPins\n"), L"10 Paramter Value Type Not Support ! - *"},
        {setting + item("10", "", "PARAM2_UITYPE=Box\n"), L"10 Paramter UIType Not Support ! - *"},
        {setting + item("10", "", "PARAM_=x\n"), L"10 Paramter Parser Fail ! - *"},
        {setting + item("10", "", "GROUP1_COLOR=red\n"), L"10 "},
        {setting + item("10", "", p2), L"10 PARAM2, Parameter List Not In Group Member!"},
        {setting + item("10", "", p2 + "GROUP2_MEMBER=PARAM1\n"), L"10 Item Group Member Repeat !"},
        {setting + item("10", "", "PARAM1_MIN=5\n").replace(item("10").find("DEFAULT=3"), 9, "DEFAULT=3"),
         L"10 Get 10 PARAM1_DEFAULT Not In Range !"},
        {setting + "[10]\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=ListBox\nPARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\n"
                   "PARAM1_LISTVALUE=1,2\nGROUP1_MEMBER=PARAM1\n",
         L"10 10 PARAM1_LISTVALUE Not Match Value Type ! - ListBox Value Type Must String !"},
        {setting + "[10]\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=ListBox\nPARAM1_VALUETYPE=String\nPARAM1_DEFAULT=C\n"
                   "PARAM1_LISTVALUE=A,B\nGROUP1_MEMBER=PARAM1\n",
         L"10 10 PARAM1_LISTVALUE Defaule Not In ListValue ! - "},
        {setting + "[10]\nPARAM1_UITYPE=None\nPARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\nGROUP1_MEMBER=PARAM1\n",
         L"10 Not Have 10 PARAM1_MSFNAME"},
        {setting + "[2080]\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=None\nPARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\n"
                   "GROUP1_MEMBER=PARAM1\n",
         L"2080 item setting not correct at file *"},
        {setting + "[2581]\nMUSTSELECT=TRUE\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=None\nPARAM1_VALUETYPE=Int\n"
                   "PARAM1_DEFAULT=1\nGROUP1_MEMBER=PARAM1\n",
         L"2581 item setting not correct at file *"},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(read(r.text)) << r.text;
        // A star in front means the rest may stand anywhere in the error, and a star at the end
        // means the error has to begin with the text before it. Without a star the whole message
        // is compared, so a change of wording or blanks in the reader shows up here.
        if (!r.message.empty() && r.message.front() == L'*')
            EXPECT_NE(error.find(r.message.substr(1)), std::wstring::npos) << to_multibyte(error);
        else if (!r.message.empty() && r.message.back() == L'*')
            EXPECT_EQ(error.substr(0, r.message.size() - 1), r.message.substr(0, r.message.size() - 1))
                << to_multibyte(error);
        else
            EXPECT_EQ(error, r.message) << r.text;
        EXPECT_FALSE(root);
    }
}

TEST_F(DefinitionReader, MustSelectItemsAccepted)
{
    // These four numbers are tied to the must-select mark. The Refused table has the other side:
    // 2080 without a MUSTSELECT line fails, and so does 2581 with TRUE in capitals, so the
    // spelling true matters here.
    for (const char* name : {"2080", "2081", "2580", "2581"}) {
        EXPECT_TRUE(read(setting + "[" + name + "]\nMUSTSELECT=true\nPARAM1_MSFNAME=a\nPARAM1_UITYPE=None\n"
                         "PARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\nGROUP1_MEMBER=PARAM1\n"))
            << to_multibyte(error);
    }
}

TEST_F(DefinitionReader, SectionsTenAndZeroTen)
{
    // The repeat check goes by the section text, so 10 and 010 are two sections, while two
    // sections named 10 are refused. Both have the number 10, and in the name map the later one
    // replaces the earlier.
    ASSERT_TRUE(read(setting + item("10") + item("010", "DEPENDITEM=late\n"))) << to_multibyte(error);
    EXPECT_EQ(names.at(10), L"010");
}

TEST_F(DefinitionReader, Utf16FileAndBlanksAroundEquals)
{
    const std::string text = setting + item("10", "DEPENDITEM = \"q\" \n");
    const auto bytes = zvbttool::to_utf16le(zvbttool::to_wide(text));
    // The bytes FF FE in front mark the file as UTF-16 little endian. The string is built from a
    // range because plain letters have a zero as their second byte, which would end a C string
    // early.
    const auto path = dir.write("U.ini", "\xFF\xFE" + std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(CIniFile::ReadIni(path.wstring(), root, names, optional_items, selected_items, error))
        << to_multibyte(error);
    std::wstring value;
    child(root, L"10")->GetChildValue(L"DEPENDITEM", value);
    // Blanks on both sides of the equals sign and after the value are dropped, but the quotation
    // marks stay part of the value.
    EXPECT_EQ(value, L"\"q\"");
}

}  // namespace
