/*
 * Writes small definition texts to a scratch folder, has CIniFile::ReadIni turn them into a tree,
 * and checks either the resulting nodes or the exact refusal message. The later cases skip the
 * file and hand ready-made boxes, header maps or data blocks to single functions. The definition
 * texts start from a complete item whose parameters refer to each other by name, so a refusal can
 * be tied to the detail that was altered.
 */
#include <gtest/gtest.h>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/item_checks.h"
#include "scribbet/keywords.h"
#include "support/scratch_dir.h"
#include "tree_builder.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/bin_writer.h"

namespace test_item_definition {

using namespace scribbet_test;
using zvbttool::to_multibyte;

const std::string setting = "[SETTING]\nVERSION=1\nSOLUTION_ID=0771A015\nRFINDEVICE=MT8852A\n";

// Builds a complete item in which TestPins names TESTDATA as the destination of its extra data and
// TESTDATA_EXTDATA carries the pin texts. The pins argument lands between parameters 3 and 4, and
// its lines must be keyed as PARAM3.
std::string gpio_item(const std::string& pins)
{
    return "[250]\nSHOWTYPE=GPIO\nPARAM1_MSFNAME=TestPins\nPARAM1_UITYPE=GPIO\nPARAM1_VALUETYPE=Hex64\n"
           "PARAM1_DEFAULT=FF\nPARAM1_HASEXTDATA=true\nPARAM1_EXTDATA_DEST=TESTDATA\nPARAM2_MSFNAME=TESTDATA\n"
           "PARAM2_UITYPE=None\nPARAM2_VALUETYPE=Hex32\nPARAM2_DEFAULT=0\nPARAM3_MSFNAME=TESTDATA_EXTDATA\n"
           "PARAM3_UITYPE=None\nPARAM3_VALUETYPE=ExtData\n" + pins
           + "PARAM4_MSFNAME=PROCESS_TYPE\nPARAM4_UITYPE=None\nPARAM4_VALUETYPE=UInt\nPARAM4_DEFAULT=1\n";
}

class ItemDefinition : public ::testing::Test {
protected:
    zv_test::scratch_dir dir;
    param_handle root;
    std::wstring error;

    bool read(const std::string& text)
    {
        item_name_map names;
        item_name_map optional_items;
        item_name_map selected_items;
        // One test reads several definitions, so the tree of the previous read is dropped first
        // and the reader gets an empty handle.
        root.reset();
        return CIniFile::ReadIni(dir.write("G.ini", text).wstring(), root, names, optional_items, selected_items,
                                 error);
    }
};

TEST_F(ItemDefinition, GpioPinsStopAtTheFirstGap)
{
    // Pins are collected from D01 upwards until one is absent, so D04 is left out without an error
    // because D03 does not exist.
    ASSERT_TRUE(read(setting + gpio_item("PARAM3_TESTPINS_D01=a\nPARAM3_TESTPINS_D02=b\nPARAM3_TESTPINS_D04=d\n")))
        << to_multibyte(error);
    param_handle item;
    root->GetChild(L"250", item);
    // Parameter 3 is only a carrier: its pins move to the destination, its node and its entry in
    // the name list go, and PARAM4 keeps its number.
    EXPECT_FALSE(item->HasChild(L"PARAM3"));
    text_list names;
    item->GetChildValue(kw::P_PARAM_NAMES, names);
    EXPECT_EQ(names, (text_list{L"PARAM1", L"PARAM2", L"PARAM4"}));
    param_handle destination;
    item->GetChild(L"PARAM2", destination);
    text_list pins;
    destination->GetChildValue(kw::TESTDATA_EXTDATA_PVALUE, pins);
    EXPECT_EQ(pins, (text_list{L"a", L"b"}));

    ASSERT_TRUE(read(setting + gpio_item(""))) << to_multibyte(error);
    param_handle empty_item;
    param_handle empty_destination;
    root->GetChild(L"250", empty_item);
    empty_item->GetChild(L"PARAM2", empty_destination);
    // With no pins the child must still exist and be empty. The list holds a and b from before, so
    // an empty result shows that the read replaced it.
    ASSERT_TRUE(empty_destination->GetChildValue(kw::TESTDATA_EXTDATA_PDEFAULT, pins));
    EXPECT_TRUE(pins.empty());
}

TEST_F(ItemDefinition, GpioRefusals)
{
    struct row {
        std::string from;
        std::string to;
        std::wstring message;
    } rows[] = {
        {"PARAM1_MSFNAME=TestPins", "PARAM1_MSFNAME=Pins", L"250 TestPins Not Exist !"},
        {"PARAM1_VALUETYPE=Hex64", "PARAM1_VALUETYPE=Hex32", L"250 TestPins Value Type Not Hex64 !"},
        {"PARAM1_HASEXTDATA=true", "PARAM1_HASEXTDATA=false", L"250 HasExtData Not True !"},
        {"PARAM2_VALUETYPE=Hex32", "PARAM2_VALUETYPE=UInt", L"250 TESTDATA Value Type Not Hex32 !"},
        {"PARAM3_MSFNAME=TESTDATA_EXTDATA", "PARAM3_MSFNAME=OTHER", L"250 TESTDATA_EXTDATA Not Exist !"},
        {"PARAM4_VALUETYPE=UInt", "PARAM4_VALUETYPE=Int", L"250 PROCESS_TYPE Value Type Not UInt !"},
    };
    for (const row& r : rows) {
        std::string text = gpio_item("");
        // Each search text has to occur in the item: a failed find would give npos and make
        // replace throw. The first occurrence is the one changed.
        text.replace(text.find(r.from), r.from.size(), r.to);
        EXPECT_FALSE(read(setting + text));
        EXPECT_EQ(error, r.message);
    }
}

TEST_F(ItemDefinition, DependencyAndFileParameters)
{
    const std::string base = "[10]\nPARAM1_MSFNAME=A\nPARAM1_UITYPE=EditBox\nPARAM1_VALUETYPE=Int\nPARAM1_DEFAULT=1\n"
                             "PARAM1_MAX=5\nGROUP1_MEMBER=PARAM1\n";
    // The dependency name matches regardless of case, and 4 is within the maximum of 5. The 9 in
    // the next read is not, and the definition is refused.
    EXPECT_TRUE(read(setting + base + "PARAM1_DEPENDPARAM=param1\nPARAM1_DEPENDPARAMVALUE=4\n")) << to_multibyte(error);
    EXPECT_FALSE(read(setting + base + "PARAM1_DEPENDPARAM=PARAM1\nPARAM1_DEPENDPARAMVALUE=9\n"));
    EXPECT_EQ(error, L"10 Check 10 PARAM1_DEPENDPARAM Fail !");

    const std::string file = "[500]\nPARAM1_MSFNAME=PATH\nPARAM1_UITYPE=FilePath\nPARAM1_VALUETYPE=FilePath\n"
                             "PARAM1_DEFAULT=/x.bin\nPARAM1_EXTFILENAME=*.bin\nPARAM1_EXTFILTER=Bin\n"
                             "PARAM1_HASEXTDATA=true\nPARAM1_EXTDATA_DEST=RAW\nPARAM2_MSFNAME=RAW\nPARAM2_UITYPE=None\n"
                             "PARAM2_VALUETYPE=Hex32\nPARAM2_DEFAULT=0\nGROUP1_MEMBER=PARAM1,PARAM2\n";
    ASSERT_TRUE(read(setting + file)) << to_multibyte(error);
    param_handle item;
    root->GetChild(L"500", item);
    param_handle raw;
    item->GetChild(L"PARAM2", raw);
    bool flag = false;
    raw->GetChildValue(kw::RAW_REKEY, flag);
    EXPECT_TRUE(flag);
    struct row {
        std::string extra;
        std::wstring message;
    } rows[] = {
        {"PARAM1_EXTDATA_SRC=/y\n", L"500 Set Extend Path Fail !"},
        {"PARAM1_CHECKSUM=SUM\n", L"500 SUM Not Exist !"},
    };
    for (const row& r : rows) {
        EXPECT_FALSE(read(setting + file + r.extra));
        EXPECT_EQ(error, r.message);
    }
    std::string other = file;
    // The count 16 is the length of the text searched for. The item still has just RAW, so the new
    // destination has no parameter to point at.
    other.replace(other.find("EXTDATA_DEST=RAW"), 16, "EXTDATA_DEST=PATCHDATA");
    EXPECT_FALSE(read(setting + other));
    EXPECT_EQ(error, L"500 PATCHDATA Not Exist !");
}

TEST_F(ItemDefinition, ResetItemParamsAsksForRebuild)
{
    const std::string file = "[500]\nPARAM1_MSFNAME=PATH\nPARAM1_UITYPE=FilePath\nPARAM1_VALUETYPE=FilePath\n"
                             "PARAM1_DEFAULT=/x.bin\nPARAM1_EXTFILENAME=*.bin\nPARAM1_EXTFILTER=Bin\n"
                             "PARAM1_HASEXTDATA=true\nPARAM1_EXTDATA_DEST=RAW\nPARAM2_MSFNAME=RAW\nPARAM2_UITYPE=None\n"
                             "PARAM2_VALUETYPE=Hex32\nPARAM2_DEFAULT=0\nGROUP1_MEMBER=PARAM1,PARAM2\n";
    ASSERT_TRUE(read(setting + file)) << to_multibyte(error);
    param_handle item;
    root->GetChild(L"500", item);
    param_handle path;
    param_handle raw;
    item->GetChild(L"PARAM1", path);
    item->GetChild(L"PARAM2", raw);
    // Puts the item in the state of one already filled from another file: foreign source, flag
    // cleared, data lines present. The reset must undo all three, taking the source back to the
    // parameter's default path.
    path->SetChildValue(kw::EXTDATA_SRC, std::wstring(L"/other"));
    raw->SetChildValue(kw::RAW_REKEY, false);
    raw->SetChildValue(kw::RAW_EXTDATA_PVALUE, text_list{L"AA"});
    ASSERT_TRUE(reset_item_params(item));
    std::wstring text;
    path->GetChildValue(kw::EXTDATA_SRC, text);
    EXPECT_EQ(text, L"/x.bin");
    bool flag = false;
    raw->GetChildValue(kw::RAW_REKEY, flag);
    EXPECT_TRUE(flag);
    text_list lines{L"x"};
    raw->GetChildValue(kw::RAW_EXTDATA_PVALUE, lines);
    EXPECT_TRUE(lines.empty());
    path->SetChildValue(kw::HASEXTDATA, std::wstring(L"false"));
    EXPECT_FALSE(reset_item_params(item));
}

TEST(BinEepromSize, Cases)
{
    // Builds a real image with 2048 bytes of zero data, so that the raw lines below have a valid
    // structure in the cases that inspect them.
    zvbttool::bin_image image;
    image.header.device_key = 1;
    image.header.version = 1;
    image.header.data.assign(2048, 0);
    image.base_header = image.header;
    zvbttool::e2pfile::assembled_bin bin;
    ASSERT_TRUE(zvbttool::e2pfile::assemble_bin(image, 0, {}, bin));
    text_list raw_lines;
    for (std::size_t at = 0; at < bin.bytes.size(); at += 16) {
        std::wstring line;
        for (std::size_t i = at; i < std::min(bin.bytes.size(), at + 16); ++i)
            line += zvbttool::format_wstring("%02X", bin.bytes[i]);
        raw_lines.push_back(line);
    }
    // The code gives 1024 << code bytes, the limit included: 2 allows 4096 and refuses 4097. Text
    // that is no number reads as 0, hence 1024. When the used size is absent the raw lines are
    // examined instead, and the 2048-byte image suits code 1 (1024 << 1 = 2048) but not code 2.
    struct row {
        param_any code;   // item 10's PARAM_EEPSIZE; nothing: no item 10
        param_any used;   // item 500's USED_EEP_SIZE; nothing: absent
        std::wstring message;
    } rows[] = {
        {param_any(std::wstring(L"2")), param_any(std::uint32_t{4096}), L""},
        {param_any(std::wstring(L"2")), param_any(std::uint32_t{4097}),
         L"Item 10 EEPROM Size Setting Small Than Item 500 Bin File Need Size !"},
        {param_any(std::wstring(L"7")), param_any(std::uint32_t{1}), L"Not correct Item 10 EEPROM Size setting !"},
        {param_any(std::wstring(L"x")), param_any(std::uint32_t{1024}), L""},
        {param_any(std::wstring(L"x")), param_any(std::uint32_t{1025}),
         L"Item 10 EEPROM Size Setting Small Than Item 500 Bin File Need Size !"},
        {param_any(), param_any(std::uint32_t{99999}), L""},
        {param_any(std::wstring(L"2")), param_any(), L"Item 500 extend raw data format not correct - 3!"},
        {param_any(std::wstring(L"1")), param_any(), L""},
    };
    for (const row& r : rows) {
        param_handle items = CInfoParamBox::Create(L"ROOT");
        if (!std::holds_alternative<std::monostate>(r.code))
            items->AddChild(make_item(L"10", {{L"PARAM_EEPSIZE", r.code}}));
        param_handle item500 = make_item(L"500", {{L"RAW", text(L"00000001")}});
        param_handle raw;
        item500->GetChild(L"P0", raw);
        // The lines are attached in each row, yet a stored used size takes precedence: code 2
        // passes with 4096 and fails on the same lines without it.
        raw->AddItem(kw::RAW_EXTDATA_PVALUE, raw_lines);
        if (!std::holds_alternative<std::monostate>(r.used))
            item500->AddItem(kw::USED_EEP_SIZE, r.used);
        std::wstring error;
        EXPECT_EQ(check_bin_eeprom_size(items, item500, error), r.message.empty()) << to_multibyte(r.message);
        EXPECT_EQ(error, r.message);
    }
}

TEST(RfItemSelected, Lists)
{
    // The answer depends on both arguments: 8903 satisfies 2002 but not 2401, which accepts 7899.
    // An empty selection is enough for -1 and 2003.
    EXPECT_TRUE(CIniFile::check_rf_item_selected(-1, {}));
    EXPECT_TRUE(CIniFile::check_rf_item_selected(2003, {}));
    EXPECT_FALSE(CIniFile::check_rf_item_selected(2501, {10, 8000}));
    EXPECT_TRUE(CIniFile::check_rf_item_selected(2501, {2320}));
    EXPECT_TRUE(CIniFile::check_rf_item_selected(2501, {2080}));
    EXPECT_TRUE(CIniFile::check_rf_item_selected(2002, {8903}));
    EXPECT_FALSE(CIniFile::check_rf_item_selected(2401, {8903}));
    EXPECT_TRUE(CIniFile::check_rf_item_selected(2401, {7899}));
}

TEST(MeterSetting, LoadedScriptValues)
{
    param_handle setting = CInfoParamBox::Create(L"SETTING");
    setting->AddItem(L"RFINDEVICE", uint_text_map{{2001, L"MT8852A"}});
    setting->AddItem(L"RFINDEVICE__P_VALUE", std::int32_t{2001});
    setting->AddItem(L"RFINDEVICE__P_NAME", std::wstring(L"MT8852A"));
    setting->AddItem(L"METERDEVICE", uint_text_map{});
    setting->AddItem(L"METERDEVICE__P_VALUE", std::int32_t{0});
    setting->AddItem(L"METERDEVICE__P_NAME", std::wstring());
    // The order of the tests shows in the messages: 9999 is missing from the definition as well,
    // but the unknown system code is reported first, while 2002 is known and fails on the
    // definition. 4294967295 is refused like -1, which has the same 32-bit pattern. A missing
    // header entry fails for RFINDEVICE but passes for I-METERDEVICE.
    struct row {
        const wchar_t* name;
        zvbttool::msf_header_map header;
        std::wstring message;
    } rows[] = {
        {L"RFINDEVICE", {{L"RFINDEVICE", L"2001"}}, L""},
        {L"RFINDEVICE", {{L"RFINDEVICE", L"-1"}}, L"MSF RFINDEVICE Not Correct !"},
        {L"RFINDEVICE", {{L"RFINDEVICE", L"4294967295"}}, L"MSF RFINDEVICE Not Correct !"},
        {L"RFINDEVICE", {{L"RFINDEVICE", L"9999"}}, L"System Not Support RFINDEVICE"},
        {L"RFINDEVICE", {{L"RFINDEVICE", L"2002"}}, L"Ini Not Support RFINDEVICE"},
        {L"RFINDEVICE", {}, L"MSF Not have RFINDEVICE Meter !"},
        {L"I-METERDEVICE", {}, L""},
        {L"I-METERDEVICE", {{L"I-METERDEVICE", L"2003"}}, L"Ini Not Support I-METERDEVICE"},
        // A definition without meters saves 0, and loads it again.
        {L"METERDEVICE", {{L"METERDEVICE", L"0"}}, L""},
    };
    for (const row& r : rows) {
        std::wstring error;
        EXPECT_EQ(CIniFile::read_msf_meter_setting(r.header, r.name, setting, error), r.message.empty())
            << to_multibyte(r.message);
        EXPECT_EQ(error, r.message);
    }
}

TEST(BlockReaders, PatchAndRawBlocks)
{
    param_handle item = make_item(L"550", {{L"PATCHDATA", text(L"0000000A")}});
    std::wstring error;
    // Blocks are found by the key given as second argument, so a wrong key and wrong content fail
    // differently. Being hex is not enough for a raw block: 0011 is refused for its format.
    const zvbttool::msf_extdata_map blocks = {{L"0000000A", {L"not a patch"}}, {L"0000000B", {L"0011"}}};
    EXPECT_FALSE(CIniFile::read_msf_patch_extend_data(L"PATCHDATA", L"0000000A", blocks, item, error));
    EXPECT_EQ(error, L"PATCHDATA's EXTDATA Format Not Correct");
    EXPECT_FALSE(CIniFile::read_msf_patch_extend_data(L"PATCHDATA", L"0000000C", blocks, item, error));
    EXPECT_EQ(error, L"PATCHDATA's EXTDATA Not Find");
    EXPECT_FALSE(CIniFile::read_msf_raw_extend_data(L"RAW", L"0000000B", blocks, item, error));
    EXPECT_EQ(error, L"RAW's EXTDATA Not Correct Format");
}

}  // namespace
