/*
 * Pins the exact spelling of the keyword constants and the conversions between param_any values,
 * text and numbers. The converters return success and write through an out argument, so the tests
 * preload that argument with a stale value and expect a failure to reset it. Type names,
 * instrument names and file extensions are matched with case. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scribbet/keywords.h"
#include "scribbet/value_text.h"

namespace test_value_text {

using namespace zvbttool::scribbet;

// Builds a std::wstring first, so the value holds text and not a raw pointer.
param_any text(const wchar_t* t) { return param_any(std::wstring(t)); }

TEST(Keywords, TextsAreExact)
{
    EXPECT_EQ(kw::I_METERDEVICE, L"I-METERDEVICE");
    EXPECT_EQ(kw::SUPPLYDEVICE, L"SUPPLYDEVICE");
    EXPECT_EQ(kw::METERDEVICE, L"METERDEVICE");
    EXPECT_EQ(kw::MPSELECT, L"MPSELECT");
    EXPECT_EQ(kw::UInt64, L"UInt64");
    EXPECT_EQ(kw::EditBox, L"EditBox");
    EXPECT_EQ(kw::EMPTY_TEXT, L"");
    EXPECT_EQ(kw::TEXT_ONE, L"1");
    EXPECT_EQ(kw::KEY_SEPARATOR, L"__");
    EXPECT_EQ(kw::TESTDATA_EXTDATA_PDEFAULT, L"TESTDATA_EXTDATA_PDEFAULT");
    EXPECT_EQ(kw::APP_UI_HEX_EXTDATA_HEADER, L"APP_UI_HEX_EXTDATA_HEADER");
    EXPECT_EQ(kw::DEFINITION_VERSION, 1);
}

TEST(ValueText, TextForms)
{
    struct row {
        param_any value;
        bool ok;
        std::wstring expected;
    };
    // 0.1 gives 17 significant digits, enough to read the same double back, while 0.5 and 100 get
    // no padding. Each list entry ends with a comma, the last one too. The map comes out by
    // ascending key, so {2,Y},{1,X} gives "1,X:2,Y:". An empty list succeeds with empty text;
    // 64-bit integers, the set and the empty value fail.
    const row rows[] = {
        {text(L"abc"), true, L"abc"},
        {param_any(std::int32_t{-7}), true, L"-7"},
        {param_any(std::numeric_limits<std::uint32_t>::max()), true, L"4294967295"},
        {param_any(true), true, L"true"},
        {param_any(false), true, L"false"},
        {param_any(0.5), true, L"0.5"},
        {param_any(0.1), true, L"0.10000000000000001"},
        {param_any(100.0), true, L"100"},
        {param_any(std::numeric_limits<double>::max()), true, L"1.7976931348623157e+308"},
        {param_any(text_list{L"A", L"B"}), true, L"A,B,"},
        {param_any(text_list{}), true, L""},
        {param_any(uint_text_map{{2, L"Y"}, {1, L"X"}}), true, L"1,X:2,Y:"},
        {param_any(std::int64_t{5}), false, L""},
        {param_any(std::uint64_t{5}), false, L""},
        {param_any(uint_set{1}), false, L""},
        {param_any(), false, L""},
    };
    for (const row& r : rows) {
        // Failing rows expect empty text, so a converter that left "old" in place would be caught.
        std::wstring out = L"old";
        EXPECT_EQ(any_to_wstring(r.value, out), r.ok) << r.expected;
        EXPECT_EQ(out, r.expected);
    }
}

TEST(ValueText, NumberReads)
{
    struct row {
        const wchar_t* text;
        bool int_ok;
        std::int32_t int_value;
        bool uint_ok;
        std::uint32_t uint_value;
        bool double_ok;
        double double_value;
    };
    // The whole text must be a decimal number: blanks, a 0x prefix or an inner minus fail, and
    // "007" is 7, not octal. 2147483648 is one above the int32 maximum, so only the unsigned and
    // double reads take it; 4294967296 is one above the uint32 maximum and leaves only double.
    const row rows[] = {
        {L"12", true, 12, true, 12, true, 12},
        {L" 12", false, 0, false, 0, false, 0},
        {L"12 ", false, 0, false, 0, false, 0},
        {L"0x10", false, 0, false, 0, false, 0},
        {L"1-2", false, 0, false, 0, false, 0},
        {L"007", true, 7, true, 7, true, 7},
        {L"1e3", false, 0, false, 0, true, 1000},
        {L"1.2.3", false, 0, false, 0, false, 0},
        {L"-1", true, -1, false, 0, true, -1},
        {L"2.5", false, 0, false, 0, true, 2.5},
        {L"", false, 0, false, 0, false, 0},
        {L"2147483648", false, 0, true, 2147483648u, true, 2147483648.0},
        {L"4294967296", false, 0, false, 0, true, 4294967296.0},
    };
    for (const row& r : rows) {
        // No row expects 99, so a read that leaves its output untouched shows up.
        std::int32_t i = 99;
        std::uint32_t u = 99;
        double d = 99;
        EXPECT_EQ(any_to_int(text(r.text), i), r.int_ok) << r.text;
        EXPECT_EQ(i, r.int_value) << r.text;
        EXPECT_EQ(any_to_uint(text(r.text), u), r.uint_ok) << r.text;
        EXPECT_EQ(u, r.uint_value) << r.text;
        EXPECT_EQ(any_to_double(text(r.text), d), r.double_ok) << r.text;
        EXPECT_EQ(d, r.double_value) << r.text;
    }
}

TEST(ValueText, NumberReadsTakeOnlyTheirOwnKind)
{
    std::int32_t i = 5;
    EXPECT_FALSE(any_to_int(param_any(true), i));
    EXPECT_EQ(i, 0);
    std::uint32_t u = 5;
    // A signed 3 would fit, but the stored type decides, not the value.
    EXPECT_FALSE(any_to_uint(param_any(std::int32_t{3}), u));
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(any_to_uint(param_any(std::uint32_t{3}), u));
    EXPECT_EQ(u, 3u);
    double d = 1;
    EXPECT_FALSE(any_to_double(param_any(std::int32_t{3}), d));
    EXPECT_TRUE(any_to_double(param_any(2.25), d));
    EXPECT_EQ(d, 2.25);
}

TEST(ValueText, TypeNames)
{
    for (const wchar_t* name : {L"None", L"EditBox", L"ListBox", L"FilePath", L"GPIO"})
        EXPECT_TRUE(is_ui_type_name(name)) << name;
    for (const wchar_t* name : {L"Editbox", L"none", L"gpio", L"", L"Int"})
        EXPECT_FALSE(is_ui_type_name(name)) << name;
    for (const wchar_t* name :
         {L"Int", L"UInt", L"Int64", L"UInt64", L"Double", L"String", L"ExtData", L"FilePath", L"Hex32", L"Hex64"})
        EXPECT_TRUE(is_value_type_name(name)) << name;
    for (const wchar_t* name : {L"ExtDataKey", L"GpioPins", L"int", L"UINT", L"hex32"})
        EXPECT_FALSE(is_value_type_name(name)) << name;
}

TEST(ValueText, Instruments)
{
    std::int32_t id = 0;
    EXPECT_TRUE(meter_name_to_id(L"MT8852A", id));
    EXPECT_EQ(id, 2001);
    EXPECT_TRUE(meter_name_to_id(L"ZVKM WENDMARK", id));
    EXPECT_EQ(id, 2003);
    EXPECT_TRUE(meter_name_to_id(L"IQFLEX", id));
    EXPECT_EQ(id, 2501);
    EXPECT_TRUE(meter_name_to_id(L"None", id));
    EXPECT_EQ(id, -1);
    // -1 is also the id of "None", so only the return value tells an unknown name from that entry.
    id = 7;
    EXPECT_FALSE(meter_name_to_id(L"mt8852a", id));
    EXPECT_EQ(id, -1);

    std::wstring name = L"old";
    EXPECT_TRUE(meter_id_to_name(2401, name));
    EXPECT_EQ(name, L"N4010A");
    EXPECT_TRUE(meter_id_to_name(-1, name));
    EXPECT_EQ(name, L"None");
    EXPECT_FALSE(meter_id_to_name(2004, name));
    EXPECT_EQ(name, L"");
}

TEST(ValueText, HasExtension)
{
    EXPECT_TRUE(has_extension(L"X.INI", L"INI"));
    EXPECT_FALSE(has_extension(L"x.ini", L"INI"));
    EXPECT_TRUE(has_extension(L"A.B.INI", L"INI"));
    // Without a dot the whole name is compared, hence "INI" matches and "XINI" does not; otherwise
    // the part after the last dot counts.
    EXPECT_TRUE(has_extension(L"INI", L"INI"));
    EXPECT_FALSE(has_extension(L"XINI", L"INI"));
    EXPECT_FALSE(has_extension(L"X.INI.bak", L"INI"));
}

}  // namespace
