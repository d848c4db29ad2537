/*
 * Checks the bytes that CIniFile puts on disk when it saves a script or seals a definition file,
 * and the errors it returns when it refuses. The fixture tests call SaveMsf or AddFileCheckSum on
 * paths in a scratch directory, then compare the raw file with text built in the test, or hand it
 * to zvbttool::load_msf_script and look at what comes back. Version and date are pinned by the
 * fixture because both stand in the script's header and so enter its check value. The last test
 * touches no file and probes the character rule for values directly.
 */
#include <gtest/gtest.h>

#include "scribbet/ini_file.h"
#include "support/file_size_limit.h"
#include "support/fixed_version_date.h"
#include "support/not_regular_files.h"
#include "support/scratch_dir.h"
#include "tree_builder.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"

namespace test_msf_writer {

using namespace scribbet_test;
using zvbttool::msf_extdata_map;
using zvbttool::msf_header_map;
using zvbttool::msf_item_map;

// Gives the UTF-16LE bytes in a std::string, the form in which the tests hold file contents, so
// they can be compared and searched directly. No byte order mark is added; a test that expects a
// whole file puts FF FE in front itself.
std::string utf16(const std::wstring& text)
{
    const auto bytes = zvbttool::to_utf16le(text);
    return std::string(bytes.begin(), bytes.end());
}

// The root box with the SETTING values the writer reads.
param_handle definition_tree()
{
    param_handle root = CInfoParamBox::Create(L"ROOT");
    param_handle setting = CInfoParamBox::Create(std::wstring(kw::SETTING));
    // Text and std::int32_t values are mixed on purpose: HeaderOnly expects both kinds to come out
    // as plain words, for example the number -1 as "SUPPLYDEVICE -1" and the text "2014" as
    // "METERDEVICE 2014".
    setting->AddItem(L"DUT__P_VALUE", std::wstring(L"0771A015"));
    setting->AddItem(L"RFINDEVICE__P_VALUE", std::int32_t{2001});
    setting->AddItem(L"METERDEVICE__P_VALUE", std::wstring(L"2014"));
    setting->AddItem(L"SUPPLYDEVICE__P_VALUE", std::int32_t{-1});
    setting->AddItem(L"I-METERDEVICE__P_VALUE", std::int32_t{2013});
    root->AddChild(setting);
    return root;
}

// Everything the script reader returns from one file. message is of use only when ok is false; the
// tests stream it into their failure output.
struct loaded_script {
    bool ok = false;
    std::wstring message;
    msf_header_map header;
    msf_item_map items;
    msf_extdata_map blocks;
};

// The reader takes its outputs in the order items, message, header, blocks, which is not the order
// of the members, so take care when changing either.
loaded_script load(const std::filesystem::path& path)
{
    loaded_script s;
    s.ok = zvbttool::load_msf_script(path.wstring(), s.items, s.message, s.header, s.blocks);
    return s;
}

class MsfWriter : public ::testing::Test {
protected:
    // The one-digit parts of this time must be padded in the header: 3, 7, 9, 5 and 2 appear as
    // 2026/03/07 09:05:02.
    zv_test::fixed_version_date fixed{"1.2.3.4", {2026, 3, 7, 9, 5, 2}};
    zv_test::scratch_dir dir;
    std::wstring error;
};

TEST_F(MsfWriter, HeaderOnly)
{
    const auto path = dir.file("empty.msf");
    // The five empty arguments are, in order, the item lines, the blocks by kind, the patch, raw
    // and test data lines. With all of them empty the script holds its header and check line
    // alone.
    ASSERT_TRUE(CIniFile::SaveMsf(L"my product", path.wstring(), definition_tree(), {}, {}, {}, {}, {}, error))
        << error;
    // The complete text before the check line: a comment banner between two rows of 40 semicolons,
    // the product name, the GU line, the five SETTING values and a blank line.
    const std::wstring body = std::wstring(40, L';') + L"\r\n;\r\n; Scribbet Version : 1.2.3.4\r\n"
                              L"; Date : 2026/03/07 09:05:02\r\n;\r\n" + std::wstring(40, L';')
                              + L"\r\n\r\nPRODUCTNAME my product\r\nGU 1\r\nDUT 0771A015\r\nRFINDEVICE 2001\r\n"
                                L"METERDEVICE 2014\r\nSUPPLYDEVICE -1\r\nI-METERDEVICE 2013\r\n\r\n";
    // The check value covers all bytes in front of ENDS, byte order mark included, so the mark
    // must already be in expected when msf_check_value runs. The value is computed before the line
    // is appended, and no line end follows it.
    std::string expected = "\xFF\xFE" + utf16(body);
    expected += utf16(L"ENDS " + std::to_wstring(zvbttool::msf_check_value(expected.data(), expected.size())));
    EXPECT_EQ(zv_test::scratch_dir::read(path), expected);

    const loaded_script s = load(path);
    ASSERT_TRUE(s.ok) << s.message;
    // The blank in the product name must survive: the header value is the whole rest of the line,
    // not its first word.
    EXPECT_EQ(s.header.at(L"PRODUCTNAME"), L"my product");
    EXPECT_EQ(s.header.at(L"I-METERDEVICE"), L"2013");
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(s.blocks.empty());
}

TEST_F(MsfWriter, ItemsAndAllBlockGroupsReadBack)
{
    // Keys are the item numbers padded to five digits, and a longer number keeps all its digits.
    // Each entry holds the comment line first and then the ITEM line, which ends in a blank.
    script_line_map items;
    items[L"00300"] = {L";Check Big-Num Calculate", L"ITEM 300 POWER 1 NAME \"a b\" "};
    items[L"00020"] = {L";Write and Vierify Flash", L"ITEM 20 FILEIMAGE 5F000001 "};
    items[L"100000"] = {L";Big", L"ITEM 100000 X 1 "};
    script_line_map kinds;
    kinds[L"FLASHDATA"] = {L"EXTDATA 5F000001", L"00 01 02", L"EXTDATAEND 5F000001"};
    kinds[L"APP_CODE_HEX"] = {L"EXTDATA 5F000002", L":10000000", L"EXTDATAEND 5F000002"};
    // Two blocks in a single list. The checks at the end show that they are written directly one
    // after the other, whereas blocks of different kinds get a blank line between them.
    const text_list test_data = {L"EXTDATA 5F000003", L"T1", L"EXTDATAEND 5F000003",
                                 L"EXTDATA 5F000004", L"T2", L"EXTDATAEND 5F000004"};
    const text_list raw = {L"EXTDATA 5F000005", L"R", L"EXTDATAEND 5F000005"};
    // The word ENDS inside a block line must stay block content and must not be taken for the
    // check line that closes the script.
    const text_list patch = {L"EXTDATA 5F000006", L"P ENDS here", L"EXTDATAEND 5F000006"};
    const auto path = dir.file("full.msf");
    ASSERT_TRUE(CIniFile::SaveMsf(L"P", path.wstring(), definition_tree(), items, kinds, patch, raw, test_data, error))
        << error;

    const loaded_script s = load(path);
    ASSERT_TRUE(s.ok) << s.message;
    // The reader drops the word ITEM, the number and the trailing blank: "ITEM 20 FILEIMAGE
    // 5F000001 " becomes key 20 with "FILEIMAGE 5F000001". Its map is ordered by number.
    EXPECT_EQ(s.items, (msf_item_map{{20, L"FILEIMAGE 5F000001"}, {300, L"POWER 1 NAME \"a b\""}, {100000, L"X 1"}}));
    // Two blocks by kind, two of test data, one raw and one patch make six.
    ASSERT_EQ(s.blocks.size(), 6u);
    EXPECT_EQ(s.blocks.at(L"5F000001"), text_list{L"00 01 02"});
    EXPECT_EQ(s.blocks.at(L"5F000006"), text_list{L"P ENDS here"});
    EXPECT_EQ(s.header.at(L"DUT"), L"0771A015");

    // Order: items by key text ("100000" after "00300"), then kinds (APP_CODE_HEX before FLASHDATA), test data, raw, patch.
    const std::string bytes = zv_test::scratch_dir::read(path);
    std::vector<std::size_t> at;
    // The marks are listed in the order they must have in the file. Searching for "EXTDATA 5F..."
    // finds the opening line of a block, since its closing line has END between the word and the
    // id.
    for (const wchar_t* mark : {L"ITEM 20 ", L"ITEM 300", L"ITEM 100000", L"EXTDATA 5F000002", L"EXTDATA 5F000001",
                                L"EXTDATA 5F000003", L"EXTDATA 5F000005", L"EXTDATA 5F000006"})
        at.push_back(bytes.find(utf16(mark)));
    for (std::size_t i = 0; i < at.size(); ++i) {
        // This check has to come before the comparison: npos is the largest size value, so a mark
        // that was not found would otherwise pass as standing after its predecessor.
        ASSERT_NE(at[i], std::string::npos) << i;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
    }
    // The line ends between blocks are checked as bytes because load does not show them: a blank
    // line between two kinds, none inside the test data list, and one between the last block and
    // the check line.
    EXPECT_NE(bytes.find(utf16(L"EXTDATAEND 5F000002\r\n\r\nEXTDATA 5F000001")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"EXTDATAEND 5F000003\r\nEXTDATA 5F000004")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"EXTDATAEND 5F000006\r\n\r\nENDS ")), std::string::npos);
}

TEST_F(MsfWriter, RefusalsLeaveTheDiskAlone)
{
    const auto path = dir.file("refused.msf");
    // A semicolon starts the comment lines of a script, so a product name with one is refused, and
    // this happens before any file exists at the path.
    EXPECT_FALSE(CIniFile::SaveMsf(L"a;b", path.wstring(), definition_tree(), {}, {}, {}, {}, {}, error));
    EXPECT_EQ(error, L"Product Name Has Not Allowed Character !");
    EXPECT_FALSE(std::filesystem::exists(path));

    // This root has no SETTING child, so the failure is about the box itself and not about one of
    // its values.
    EXPECT_FALSE(CIniFile::SaveMsf(L"p", path.wstring(), CInfoParamBox::Create(L"ROOT"), {}, {}, {}, {}, {}, error));
    EXPECT_EQ(error, L"Get Set Box Fail !");

    struct row {
        const wchar_t* removed;
        const wchar_t* message;
    };
    const row rows[] = {
        {L"DUT__P_VALUE", L"Get DUT ID Fail !"},
        {L"RFINDEVICE__P_VALUE", L"Get RFINDEVICE ID Fail !"},
        {L"METERDEVICE__P_VALUE", L"Get METERDEVICE ID Fail !"},
        {L"SUPPLYDEVICE__P_VALUE", L"Get SUPPLYDEVICE ID Fail !"},
        {L"I-METERDEVICE__P_VALUE", L"Get I-METERDEVICE ID Fail !"},
    };
    // A new tree is built for every row, so that each one lacks exactly the value its row names.
    // The box is removed through the handle that GetChild returns, which refers to the box inside
    // the tree and not to a copy.
    for (const row& r : rows) {
        const param_handle tree = definition_tree();
        param_handle setting;
        tree->GetChild(kw::SETTING, setting);
        setting->RemoveChild(std::wstring_view(r.removed));
        EXPECT_FALSE(CIniFile::SaveMsf(L"p", path.wstring(), tree, {}, {}, {}, {}, {}, error));
        EXPECT_EQ(error, r.message);
    }
    // The path is the same in all refusals above, so this single check covers every one of them.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MsfWriter, FailedWriteKeepsTheOldFile)
{
    const std::string old_script = "old script bytes";
    const auto path = dir.write("kept.msf", old_script);
    // 2000 lines of 100 characters at two bytes each are 400000 bytes, far above the limit of
    // 4096, so the write is bound to fail part way.
    const text_list big(2000, std::wstring(100, L'x'));
    {
        // The limit lasts until the closing brace. It has to be gone before the next dir.write,
        // which itself puts down 8192 bytes.
        zv_test::file_size_limit limit(4096);
        EXPECT_FALSE(
            CIniFile::SaveMsf(L"p", path.wstring(), definition_tree(), {}, {}, {}, big, {}, error));
        EXPECT_EQ(error, L"Write File Fail - Please Check Space and Path !");
    }
    // The old bytes survive only if the new text does not overwrite the file in place before the
    // write is known to have succeeded.
    EXPECT_EQ(zv_test::scratch_dir::read(path), old_script);

    // 8192 letters become at least 16384 bytes in UTF-16, so sealing runs into the same limit as
    // the save above.
    const std::string definition(8192, 'a');
    const auto ini = dir.write("kept.ini", definition);
    {
        zv_test::file_size_limit limit(4096);
        EXPECT_FALSE(CIniFile::AddFileCheckSum(ini.wstring(), error));
        EXPECT_EQ(error, L"Write File Fail - Please Check Space and Path !");
    }
    EXPECT_EQ(zv_test::scratch_dir::read(ini), definition);
    // Both failed writes must also clean up: the directory holds the two old files and no partly
    // written one.
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), (std::set<std::string>{"kept.ini", "kept.msf"}));
}

TEST_F(MsfWriter, AddFileCheckSumNormalisesAndSeals)
{
    // A UTF-8 definition file without a mark, its last line unterminated.
    const auto path = dir.write("def.ini", "[SETTING]\nVERSION=1\r\nNAME=\xC3\xA9t\xC3\xA9");
    ASSERT_TRUE(CIniFile::AddFileCheckSum(path.wstring(), error)) << error;
    std::string expected = "\xFF\xFE" + utf16(L"[SETTING]\r\nVERSION=1\r\nNAME=\u00e9t\u00e9\r\n");
    expected += utf16(L"ENDS " + std::to_wstring(zvbttool::msf_check_value(expected.data(), expected.size())));
    const std::string sealed = zv_test::scratch_dir::read(path);
    EXPECT_EQ(sealed, expected);
    const loaded_script s = load(path);
    EXPECT_TRUE(s.ok) << s.message;

    // Sealing again replaces the check line: the same bytes.
    ASSERT_TRUE(CIniFile::AddFileCheckSum(path.wstring(), error)) << error;
    EXPECT_EQ(zv_test::scratch_dir::read(path), expected);

    // A sealed file with a line end after its check line gets the same seal.
    dir.write("def.ini", sealed + utf16(L"\r\n"));
    ASSERT_TRUE(CIniFile::AddFileCheckSum(path.wstring(), error)) << error;
    EXPECT_EQ(zv_test::scratch_dir::read(path), expected);

    // A script the writer made is unchanged by sealing.
    const auto script = dir.file("s.msf");
    ASSERT_TRUE(CIniFile::SaveMsf(L"p", script.wstring(), definition_tree(), {}, {}, {}, {}, {}, error));
    const std::string saved = zv_test::scratch_dir::read(script);
    ASSERT_TRUE(CIniFile::AddFileCheckSum(script.wstring(), error)) << error;
    // The writer's text already has the mark, CR LF line ends and a check line, so sealing takes
    // that line off and computes the same value again.
    EXPECT_EQ(zv_test::scratch_dir::read(script), saved);
}

TEST_F(MsfWriter, AddFileCheckSumOfAMissingFile)
{
    EXPECT_FALSE(CIniFile::AddFileCheckSum(dir.file("missing.ini").wstring(), error));
    // The text is the system's own message for a missing file. The check below it makes sure that
    // sealing does not create the file it failed to find.
    EXPECT_EQ(error, L"No such file or directory");
    EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{});
}

// Sealing a name where no regular file stands refuses, naming what stands
// there, at once (a pipe is not waited on, a device not read on), and leaves
// it as it stood.
TEST_F(MsfWriter, AddFileCheckSumOfWhatIsNoRegularFile)
{
    const auto at = dir.file("def.ini");
    // One name serves every kind in turn, so make has to cope with what the round before left
    // standing there.
    for (const auto& made : zv_test::not_regular_files) {
        SCOPED_TRACE(made.kind);
        made.make(at);
        // symlink_status does not follow links, so a link is compared as a link and not as the
        // thing it points to.
        const auto before = std::filesystem::symlink_status(at).type();
        EXPECT_FALSE(CIniFile::AddFileCheckSum(at.wstring(), error));
        EXPECT_EQ(error, zvbttool::to_wide(made.named));
        EXPECT_EQ(std::filesystem::symlink_status(at).type(), before);
        EXPECT_EQ(zv_test::scratch_dir::names(dir.path()), std::set<std::string>{"def.ini"});
    }
}

TEST(MsfValue, AllowedCharacters)
{
    // The second argument decides about double quotes only: with false they may stand in the
    // value, with true they are refused. Blanks pass in both cases.
    EXPECT_TRUE(is_msf_value_allowed(L"plain value \"quoted\"", false));
    EXPECT_FALSE(is_msf_value_allowed(L"a\"b", true));
    EXPECT_TRUE(is_msf_value_allowed(L"a b", true));
    // These are refused whatever the flag says. CR and LF would break the value over two script
    // lines, and a semicolon is the comment sign.
    for (const wchar_t* bad : {L"a;b", L"a\rb", L"a\nb"}) {
        EXPECT_FALSE(is_msf_value_allowed(bad, false)) << bad;
        EXPECT_FALSE(is_msf_value_allowed(bad, true)) << bad;
    }
}

}  // namespace
