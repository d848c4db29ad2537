// End to end on the sample product of sim/scribbet_ds: definition read,
// script assembly and save, the script read back by the library's reader and
// loaded into a fresh tree, and the definition formatter.

#include <gtest/gtest.h>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "sim/scribbet_ds/ds_sample.h"
#include "support/fake_seconds_clock.h"
#include "support/fixed_version_date.h"
#include "support/msf_block_ids.h"
#include "support/scratch_dir.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/seconds_clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/parser.h"

namespace test_script_round_trip {

using namespace zvbttool::scribbet;
namespace platform = zvbttool::platform;
using zvbttool::to_multibyte;
using zvsim::scribbet_ds::sample_device_key;


// Every value of the tree the editor works with, as text: the item keys, the
// groups and each parameter's fields, block bookkeeping included.
std::wstring dump_value(const param_handle& box, std::wstring_view key)
{
    param_any value;
    // A key that is not there gives "-", while an empty text gives its type index and a colon. A
    // dump can therefore tell a missing field from an empty one.
    if (!box->GetChildValue(key, value))
        return L"-";
    // Maps are written out pair by pair as key=value; and in map order, so two equal maps always
    // give the same text.
    if (const auto* map = std::get_if<text_map>(&value)) {
        std::wstring text;
        for (const auto& [k, v] : *map)
            text += k + L"=" + v + L";";
        return text;
    }
    std::wstring text;
    any_to_wstring(value, text);
    // The index of the stored type goes in front, so two trees differ in their dumps when one
    // holds the number 5 and the other the text "5".
    return std::to_wstring(value.index()) + L":" + text;
}

// With values_only the dump keeps a few settings, the P_VALUE of each parameter and its stored
// blocks. Without it the item keys, groups and remaining parameter fields are added, which is what
// a comparison of two definitions needs.
std::wstring dump_tree(const param_handle& root, bool values_only)
{
    static constexpr std::wstring_view item_keys[] = {
        kw::TESTNAME, kw::MUSTSELECT, kw::MPSELECT, kw::SHOWTYPE, kw::UISHOW, kw::DEPENDITEM, kw::HELP,
        kw::SHOW_MSG, kw::RFINDEVICE, kw::METERDEVICE, kw::P_PARAM_NAMES, kw::P_GROUP_NAMES, kw::USED_EEP_SIZE};
    static constexpr std::wstring_view param_keys[] = {
        kw::MSFNAME, kw::UITITLE, kw::UITYPE, kw::VALUETYPE, kw::LISTVALUE, kw::DEFAULT, kw::MIN, kw::MAX,
        kw::DEPENDPARAM, kw::DEPENDPARAMVALUE, kw::HASEXTDATA, kw::EXTFILENAME, kw::EXTFILTER, kw::EXTDATA_DEST,
        kw::CHECKSUM, kw::HELP, kw::MODIFY, kw::EXTDATA_SRC, kw::TESTDATA_EXTDATA_PDEFAULT};
    static constexpr std::wstring_view kinds[] = {kw::TESTDATA, kw::FLASHDATA, kw::RAW, kw::PATCHDATA, kw::APP_CODE_HEX};
    std::wstring out;
    // Maps item number to box name, so items are dumped by number and not in the text order of
    // their names.
    uint_text_map items;
    root->GetChildValue(kw::P_ITEM_NAMES, items);
    param_handle setting;
    root->GetChild(kw::SETTING, setting);
    for (const wchar_t* key : {L"DUT__P_VALUE", L"RFINDEVICE", L"RFINDEVICE__P_VALUE", L"METERDEVICE__P_VALUE"})
        out += std::wstring(key) + L"=" + dump_value(setting, key) + L"\n";
    for (const auto& [number, name] : items) {
        param_handle item;
        root->GetChild(name, item);
        out += L"[" + name + L"]\n";
        if (!values_only) {
            for (std::wstring_view key : item_keys)
                out += std::wstring(key) + L"=" + dump_value(item, key) + L"\n";
            text_list groups;
            item->GetChildValue(kw::P_GROUP_NAMES, groups);
            for (const std::wstring& g : groups) {
                param_handle box;
                item->GetChild(g, box);
                out += g + L" " + dump_value(box, kw::NAME) + L" " + dump_value(box, kw::MEMBER) + L"\n";
            }
        }
        text_list params;
        item->GetChildValue(kw::P_PARAM_NAMES, params);
        for (const std::wstring& p : params) {
            param_handle box;
            item->GetChild(p, box);
            out += p + L" P_VALUE=" + dump_value(box, kw::P_VALUE) + L"\n";
            // The key of a stored block is put together from its kind, for example
            // FLASHDATA_EXTDATA_PVALUE. A parameter that holds no block of a kind shows "-" for
            // it.
            for (std::wstring_view kind : kinds)
                out += p + L" " + std::wstring(kind) + L"=" + dump_value(box, std::wstring(kind) + L"_EXTDATA_PVALUE")
                       + L"\n";
            if (values_only)
                continue;
            for (std::wstring_view key : param_keys)
                out += p + L" " + std::wstring(key) + L"=" + dump_value(box, key) + L"\n";
        }
    }
    return out;
}

// The five parts of a script between header and check line. CheckMPItem fills them and SaveMsf
// takes them in the same order; the last three share one type, so the compiler would not notice if
// two of them were swapped.
struct assembled {
    script_line_map item_lines;
    script_line_map kind_blocks;
    text_list patch_lines;
    text_list raw_lines;
    text_list test_data_lines;
};

class ScriptRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a
        // half-written sample.
        ASSERT_TRUE(zvsim::scribbet_ds::write_sample(dir.path(), files));
        definition = files.definition.wstring();
    }

    // Reads a definition and drops the three name maps, which no test here looks at. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value, so the caller has
    // to check the handle before relying on it.
    param_handle read(const std::wstring& path)
    {
        param_handle root;
        item_name_map names;
        item_name_map optional_items;
        item_name_map selected_items;
        EXPECT_TRUE(CIniFile::ReadIni(path, root, names, optional_items, selected_items, error)) << to_multibyte(error);
        return root;
    }

    // Turns the tree into script lines without writing a script. The tests that call it alone are
    // after refusals, which happen before any script file is involved.
    bool assemble(const param_handle& root, assembled& out, bool all_items = false)
    {
        return CIniFile::CheckMPItem(root, out.item_lines, out.kind_blocks, out.patch_lines, out.raw_lines,
                                     out.test_data_lines, error, all_items);
    }

    bool save(const param_handle& root, const std::filesystem::path& path, assembled& out)
    {
        // When the assembly fails, SaveMsf is not called, so no script appears and error keeps the
        // reason given by the assembly.
        return assemble(root, out)
               && CIniFile::SaveMsf(L"DEMO", path.wstring(), root, out.item_lines, out.kind_blocks, out.patch_lines,
                                    out.raw_lines, out.test_data_lines, error);
    }

    bool load(const std::filesystem::path& path, param_handle& root, std::wstring& product)
    {
        item_name_map names;
        item_name_map optional_items;
        item_name_map selected_items;
        // The first map gives the product name for a device key and the second the definition file
        // to read for it. The script's DUT value decides the entry, so only scripts of the sample
        // device can be loaded here.
        return CIniFile::LoadMsf(path.wstring(), {{sample_device_key, L"DEMO"}}, {{sample_device_key, definition}},
                                 root, product, names, optional_items, selected_items, error);
    }

    // Ids of new blocks depend on the current second. With this clock the tests control that
    // second and can bring it back.
    zv_test::fake_seconds_clock clock;
    zv_test::scratch_dir dir;
    zv_test::fixed_version_date fixed{"1.0.0.1", {2026, 12, 15, 2, 0, 0}};
    zvsim::scribbet_ds::sample_files files;
    std::wstring definition;
    std::wstring error;
};

TEST_F(ScriptRoundTrip, SaveLoadAndSaveAgain)
{
    const param_handle root = read(definition);
    ASSERT_TRUE(root);
    assembled first;
    const auto script = dir.file("DEMO.msf");
    ASSERT_TRUE(save(root, script, first)) << to_multibyte(error);

    zvbttool::msf_item_map items;
    zvbttool::msf_header_map header;
    zvbttool::msf_extdata_map blocks;
    std::wstring message;
    ASSERT_TRUE(zvbttool::load_msf_script(script.wstring(), items, message, header, blocks)) << to_multibyte(message);
    EXPECT_EQ(header.at(L"DUT"), L"0771A015");
    EXPECT_EQ(header.at(L"RFINDEVICE"), L"2003");
    EXPECT_EQ(items.size(), 6u);
    EXPECT_EQ(blocks.size(), 5u);
    zv_test::expect_item_blocks_exist(items, blocks);
    // The value contains a blank, so the script must carry it in quotes. Without them the reader
    // would take b for the next parameter name.
    EXPECT_NE(items.at(10).find(L"NOTE \"a b\""), std::wstring::npos);
    EXPECT_EQ(blocks.at(std::prev(blocks.end())->first).empty(), false);

    // This looks at the first tree and not at the loaded one: the size in use is kept in the
    // item's box.
    param_handle item550;
    root->GetChild(L"550", item550);
    std::uint32_t used = 0;
    item550->GetChildValue(kw::USED_EEP_SIZE, used);
    EXPECT_EQ(used, 0x200u);

    param_handle loaded;
    std::wstring product;
    ASSERT_TRUE(load(script, loaded, product)) << to_multibyte(error);
    EXPECT_EQ(product, L"DEMO");
    // Only values and stored blocks are compared, which is what a script has to carry over. The
    // fields that come from the definition are compared in the format tests.
    EXPECT_EQ(dump_tree(loaded, true), dump_tree(root, true));

    // The loaded tree saves again from its stored blocks: no file is read.
    std::filesystem::remove(files.flash);
    std::filesystem::remove(files.image);
    std::filesystem::remove(files.patch);
    std::filesystem::remove(files.app_code);
    assembled second;
    ASSERT_TRUE(save(loaded, dir.file("AGAIN.msf"), second)) << to_multibyte(error);
    // The block lists begin with their EXTDATA line, so equality here covers the ids too: a second
    // save must keep the stored ids and not make new ones.
    EXPECT_EQ(second.item_lines, first.item_lines);
    EXPECT_EQ(second.kind_blocks, first.kind_blocks);
    EXPECT_EQ(second.raw_lines, first.raw_lines);
    EXPECT_EQ(second.patch_lines, first.patch_lines);
    EXPECT_EQ(second.test_data_lines, first.test_data_lines);
}

TEST_F(ScriptRoundTrip, NewIdsInOneSecondStayApart)
{
    const param_handle root = read(definition);
    assembled first;
    ASSERT_TRUE(save(root, dir.file("A.msf"), first)) << to_multibyte(error);
    // A stored id and a new one made in the same second.
    zv_test::fake_seconds_clock::reset();
    param_handle item500;
    root->GetChild(L"500", item500);
    param_handle raw;
    item500->GetChild(L"PARAM2", raw);
    // Asks for a new id for the raw block alone. The FLASHDATA block keeps the one it got in the
    // first save.
    raw->SetChildValue(kw::RAW_REKEY, true);
    assembled second;
    ASSERT_TRUE(save(root, dir.file("B.msf"), second)) << to_multibyte(error);
    // The clock reads the kept FLASHDATA block's second again: the new id moves on.
    EXPECT_EQ(second.kind_blocks.at(L"FLASHDATA"), first.kind_blocks.at(L"FLASHDATA"));
    // "EXTDATA " is eight characters long, so substr(8) leaves just the id of each opening line.
    // Two blocks with one id could not be told apart by the ITEM lines that name them.
    EXPECT_NE(second.raw_lines.front().substr(8), second.kind_blocks.at(L"FLASHDATA").front().substr(8));
    param_handle loaded;
    std::wstring product;
    // Loading the script shows that the ITEM line follows the new id and still finds its block.
    EXPECT_TRUE(load(dir.file("B.msf"), loaded, product)) << to_multibyte(error);
}

TEST_F(ScriptRoundTrip, MustSelectItemLeftOutFailsTheLoad)
{
    const param_handle root = read(definition);
    param_handle item10;
    root->GetChild(L"10", item10);
    // With the item deselected, the save leaves it out and still succeeds. The rule that it must
    // be selected is enforced by the load, which compares the script with the definition.
    item10->SetChildValue(kw::MPSELECT, false);
    item10->SetChildValue(kw::UISHOW, false);
    assembled out;
    ASSERT_TRUE(save(root, dir.file("C.msf"), out)) << to_multibyte(error);
    param_handle loaded;
    std::wstring product;
    EXPECT_FALSE(load(dir.file("C.msf"), loaded, product));
    EXPECT_EQ(error, L"Test Item 10 Must Select, But MSF File Not Include This Item !");
    // A refused load must hand back no tree, so a caller cannot go on with a half-filled one.
    EXPECT_FALSE(loaded);
}

TEST_F(ScriptRoundTrip, AllItemsModeQuotesBlankValues)
{
    const param_handle root = read(definition);
    assembled out;
    // The last argument turns on the mode for all items. It does not let everything in: items 20
    // and 500 must still be missing, while item 10 is there.
    ASSERT_TRUE(assemble(root, out, true)) << to_multibyte(error);
    EXPECT_FALSE(out.item_lines.contains(L"00020"));
    EXPECT_FALSE(out.item_lines.contains(L"00500"));
    ASSERT_TRUE(out.item_lines.contains(L"00010"));
    // Index 1 is the ITEM line, as index 0 holds the comment. NOTE contains a blank and is quoted,
    // while BAUD has none and stays bare.
    EXPECT_NE(out.item_lines.at(L"00010")[1].find(L"NOTE \"a b\" "), std::wstring::npos);
    EXPECT_NE(out.item_lines.at(L"00010")[1].find(L"BAUD 115200 "), std::wstring::npos);
}

TEST_F(ScriptRoundTrip, RefusedValuesAndSharedKinds)
{
    // Not const, as the handle is given a second definition further down.
    param_handle root = read(definition);
    param_handle item10;
    root->GetChild(L"10", item10);
    param_handle note;
    item10->GetChild(L"PARAM3", note);
    assembled out;
    // The second value contains a blank and so would be written in quotes, where its own quotes
    // would make the end of the value unclear. Both values are put into the same box one after the
    // other, so the second refusal does not depend on the first.
    for (const wchar_t* value : {L"a;b", L"say \"x\""}) {
        note->SetChildValue(kw::P_VALUE, std::wstring(value));
        EXPECT_FALSE(assemble(root, out));
        EXPECT_EQ(error, L"10 NOTE Value Has Not Allowed Character !");
    }

    std::string text = zv_test::scratch_dir::read(files.definition);
    // Cuts out the text from [20] up to [250] and appends it under the number 21. Both names in
    // brackets take four characters, so the replace changes the section name and nothing else.
    const std::size_t start = text.find("[20]");
    const std::size_t end = text.find("[250]");
    std::string copy = text.substr(start, end - start);
    copy.replace(0, 4, "[21]");
    const auto second = dir.write("DS/TWO.ini", text + copy);
    root = read(second.wstring());
    ASSERT_TRUE(root);
    // The definition itself still reads well; the clash shows only when the script is assembled.
    // The blocks are kept in a map with the kind as key, so there is one place for FLASHDATA and
    // two items cannot both fill it.
    EXPECT_FALSE(assemble(root, out));
    EXPECT_EQ(error, L"20 and 21 Item Use Same FLASHDATA Data !");
}

TEST_F(ScriptRoundTrip, CommentedCodeImageRefused)
{
    // A comment line in front is enough for the refusal, since the rest of the image is left as
    // the sample has it.
    const std::string commented = ";built today\r\n" + zv_test::scratch_dir::read(files.app_code);
    dir.write("files/app_code.hex", commented);
    const param_handle root = read(definition);
    param_handle item;
    root->GetChild(L"9850", item);
    param_handle checksum;
    item->GetChild(L"PARAM3", checksum);
    // The checksum parameter is set to fit the changed file. Otherwise a checksum error could be
    // reported first and hide the one this test is after. The sum is written as eight capital hex
    // digits, so 0x1A2 would read 000001A2.
    const std::uint32_t sum = zvbttool::digest_byte_sum(zvbttool::keyed_digest(commented.data(), commented.size(), ""));
    checksum->SetChildValue(kw::P_VALUE, zvbttool::format_wstring("%08X", sum));
    assembled out;
    EXPECT_FALSE(assemble(root, out));
    EXPECT_EQ(error, L"app_code.hex Line End Must Be CR LF And No Comment Line ! Of Test Item Write App Mode Code");
}

TEST_F(ScriptRoundTrip, LoadRefusesBadScripts)
{
    param_handle loaded;
    std::wstring product;
    const param_handle root = read(definition);
    assembled out;
    ASSERT_TRUE(save(root, dir.file("D.msf"), out)) << to_multibyte(error);
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    // The script is sound, but with both maps empty its device is unknown, and the load must
    // refuse it on that ground.
    EXPECT_FALSE(CIniFile::LoadMsf(dir.file("D.msf").wstring(), {}, {}, loaded, product, names, optional_items,
                                   selected_items, error));
    EXPECT_EQ(error, L"Not Support This msf file\nPlease Contact FAE !");

    struct row {
        const wchar_t* body;
        std::wstring message;
    } rows[] = {
        {L"PRODUCTNAME X\r\n", L"The File Format Not Correct !"},
        {L"DUT FFFFFFFF\r\n", L"The DUT Format Not Correct !"},
        {L"DUT 0771A015\r\nRFINDEVICE 2003\r\nMETERDEVICE 2014\r\nITEM 10 PARAM_EEPSIZE 6 \r\nITEM 11 A 1 \r\n",
         L"Ini Not Support Item 11"},
        {L"DUT 0771A015\r\nRFINDEVICE 2003\r\nMETERDEVICE 2014\r\nITEM 10 PARAM_EEPSIZE 6 X \r\n",
         L"Get Item X Parameter Fail !"},
        {L"DUT 0771A015\r\nRFINDEVICE 2003\r\nITEM 1O PARAM_EEPSIZE 6 \r\n",
         L"Error: script line 3 \"ITEM 1O PARAM_EEPSIZE 6 \": the item number is not a whole decimal number !!"},
        {L"DUT 0771A015\r\nRFINDEVICE 2003\r\nitem 10 PARAM_EEPSIZE 6 \r\n",
         L"Error: script line 3 \"item 10 PARAM_EEPSIZE 6 \": the word ITEM is not in capital letters !!"},
    };
    for (const row& r : rows) {
        const auto path = dir.file("F.msf");
        // The body gets a valid check line, so the load gets past that test and fails on the
        // content of the row.
        ASSERT_TRUE(CIniFile::write_sealed_text(path.wstring(), r.body, "test", error));
        EXPECT_FALSE(load(path, loaded, product));
        EXPECT_EQ(error, r.message);
    }

    // RFINDEVICE -1 in a script.
    param_handle setting;
    root->GetChild(kw::SETTING, setting);
    // SaveMsf writes the -1 without objection, and the load has to refuse it. The lines assembled
    // earlier are used again because only the header value differs.
    setting->SetChildValue(L"RFINDEVICE__P_VALUE", std::int32_t{-1});
    ASSERT_TRUE(CIniFile::SaveMsf(L"DEMO", dir.file("E.msf").wstring(), root, out.item_lines, out.kind_blocks,
                                  out.patch_lines, out.raw_lines, out.test_data_lines, error));
    EXPECT_FALSE(load(dir.file("E.msf"), loaded, product));
    EXPECT_EQ(error, L"MSF RFINDEVICE Not Correct !");
}

TEST_F(ScriptRoundTrip, FormatIsIdempotentAndReadsBackTheSame)
{
    const auto folder = files.definition.parent_path();
    std::wstring message;
    // There is no NEW folder beside the definition yet. The formatter reports that instead of
    // creating the folder, so it has to be made by hand before the next call.
    EXPECT_FALSE(CIniFile::FormatIni(definition, message));
    EXPECT_FALSE(message.empty());

    // Two levels are needed because output goes into the NEW folder beside the source: the first
    // pass writes NEW/DEMO.ini, and formatting that file writes NEW/NEW/DEMO.ini.
    std::filesystem::create_directories(folder / "NEW" / "NEW");
    ASSERT_TRUE(CIniFile::FormatIni(definition, error)) << to_multibyte(error);
    const auto formatted = folder / "NEW" / "DEMO.ini";
    const param_handle original = read(definition);
    const param_handle copy = read(formatted.wstring());
    ASSERT_TRUE(copy);
    // The full dump is used here, since a formatted definition must keep captions, limits, groups
    // and help as well as values.
    EXPECT_EQ(dump_tree(copy, false), dump_tree(original, false));

    ASSERT_TRUE(CIniFile::FormatIni(formatted.wstring(), error)) << to_multibyte(error);
    // Formatting a formatted file must change no byte, so repeated runs settle after the first
    // one.
    EXPECT_EQ(zv_test::scratch_dir::read(folder / "NEW" / "NEW" / "DEMO.ini"), zv_test::scratch_dir::read(formatted));
}

}  // namespace

namespace test_script_round_trip {

TEST_F(ScriptRoundTrip, AGroupWithoutMembersFormatsToACopyThatReadsBackTheSame)
{
    // GROUP1 has a caption and no member list; GROUP2 holds the members.
    const auto source = dir.write("G.ini",
                                  "[SETTING]\r\nVERSION=1\r\nSOLUTION_ID=0771A015\r\nRFINDEVICE=ZVKM WENDMARK\r\n"
                                  "METERDEVICE=MULTIMETER\r\n\r\n[10000]\r\nTESTNAME=x\r\nMPSELECT=true\r\n"
                                  "PARAM1_MSFNAME=NAME1\r\nPARAM1_UITYPE=EditBox\r\nPARAM1_VALUETYPE=Int\r\n"
                                  "PARAM1_DEFAULT=5\r\nGROUP1_NAME=Empty\r\nGROUP2_NAME=Settings\r\n"
                                  "GROUP2_MEMBER=PARAM1\r\n");
    std::filesystem::create_directories(dir.path() / "NEW" / "NEW");
    ASSERT_TRUE(CIniFile::FormatIni(source.wstring(), error)) << to_multibyte(error);
    const auto formatted = dir.path() / "NEW" / "G.ini";
    // The formatted file is read here with the plain INI reader, which shows the written keys
    // themselves and not what the definition reader makes of them.
    const auto written = platform::ini_load(formatted);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->get("10000", "GROUP1_MEMBER"), "");   // the layout's empty member list
    const param_handle original = read(source.wstring());
    const param_handle copy = read(formatted.wstring());
    ASSERT_TRUE(copy);
    // The source has no GROUP1_MEMBER line and the copy has an empty one. As the dump tells
    // missing from empty, the two can only match if the definition reader stores both cases in the
    // same way.
    EXPECT_EQ(dump_tree(copy, false), dump_tree(original, false));
    ASSERT_TRUE(CIniFile::FormatIni(formatted.wstring(), error)) << to_multibyte(error);
    EXPECT_EQ(zv_test::scratch_dir::read(dir.path() / "NEW" / "NEW" / "G.ini"), zv_test::scratch_dir::read(formatted));
}

}  // namespace

namespace test_script_round_trip {

// A GPIO item as the reader takes it; the pin data parameter is PARAM3.
const std::string gpio_definition =
    "[SETTING]\r\nVERSION=1\r\nSOLUTION_ID=0771A015\r\nRFINDEVICE=ZVKM WENDMARK\r\nMETERDEVICE=MULTIMETER\r\n\r\n"
    "[250]\r\nMPSELECT=true\r\nSHOWTYPE=GPIO\r\nPARAM1_MSFNAME=TestPins\r\nPARAM1_UITYPE=GPIO\r\n"
    "PARAM1_VALUETYPE=Hex64\r\nPARAM1_DEFAULT=00000000000000FF\r\nPARAM1_HASEXTDATA=true\r\n"
    "PARAM1_EXTDATA_DEST=TESTDATA\r\nPARAM2_MSFNAME=TESTDATA\r\nPARAM2_UITYPE=None\r\nPARAM2_VALUETYPE=Hex32\r\n"
    "PARAM2_DEFAULT=00000000\r\nPARAM3_MSFNAME=TESTDATA_EXTDATA\r\nPARAM3_VALUETYPE=ExtData\r\n"
    "PARAM3_TESTPINS_D01=0000000000000001 0000000000000002 1\r\nPARAM4_MSFNAME=PROCESS_TYPE\r\n"
    "PARAM4_UITYPE=None\r\nPARAM4_VALUETYPE=UInt\r\nPARAM4_DEFAULT=1\r\n";

TEST_F(ScriptRoundTrip, AGpioParameterWithoutMsfnameBeforeTheWrittenPinParameterRefusesTheFormat)
{
    // The reader finds a GPIO item's parameters by MSFNAME in name order and
    // stops at one without MSFNAME; the formatter writes the pin data
    // parameter as PARAM<highest + 1>.
    struct format_case {
        // The parameter added without MSFNAME. With PARAM6 the highest number is 6, so the pin
        // data would go to PARAM7, behind the point where the reader stops. With PARAM9 it goes to
        // PARAM10, which as text sorts before PARAM2 and is found long before PARAM9 is reached.
        const char* unnamed;
        bool formats;
        std::wstring error;
    } cases[] = {
        {"PARAM6", false,
         L"Not Have 250 PARAM6_MSFNAME\r\nThe pin data parameter PARAM7 would be written after it and not read back"},
        {"PARAM9", true, L""},   // PARAM10 sorts before PARAM2
    };
    std::filesystem::create_directories(dir.path() / "NEW" / "NEW");
    const auto formatted = dir.path() / "NEW" / "P.ini";
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.unnamed);
        // Both rounds share the output name, so an old result has to go first. Otherwise the check
        // that nothing was written could find the file of another round.
        std::filesystem::remove(formatted);
        // Item 250 is the last section of the text, so a line added at the end belongs to it. The
        // new parameter gets a UITYPE and nothing else.
        const auto source = dir.write("P.ini", gpio_definition + c.unnamed + "_UITYPE=None\r\n");
        const param_handle original = read(source.wstring());
        // The source itself can be read in both cases, because its pin data stands in PARAM3,
        // before the unnamed parameter. The trouble would arise only from the number that the
        // formatter gives it.
        ASSERT_TRUE(original);
        EXPECT_EQ(CIniFile::FormatIni(source.wstring(), error), c.formats);
        // error is shared by the rounds, so the second one also makes sure that a successful
        // format leaves no message from before.
        EXPECT_EQ(error, c.error);
        if (!c.formats) {
            EXPECT_FALSE(std::filesystem::exists(formatted));
            continue;
        }
        // Reading the copy shows that pin data written as PARAM10 is found again and that the tree
        // is the same as from PARAM3.
        const param_handle copy = read(formatted.wstring());
        ASSERT_TRUE(copy);
        EXPECT_EQ(dump_tree(copy, false), dump_tree(original, false));
        ASSERT_TRUE(CIniFile::FormatIni(formatted.wstring(), error)) << to_multibyte(error);
        EXPECT_EQ(zv_test::scratch_dir::read(dir.path() / "NEW" / "NEW" / "P.ini"),
                  zv_test::scratch_dir::read(formatted));
    }
}

}  // namespace
