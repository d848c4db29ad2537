/*
 * Pins down how values are checked against the type and limits stored in a parameter box, and how
 * the separate text tests treat odd forms. CheckRange is driven from a table whose rows become
 * small boxes, with the exact error text as part of the contract. The is_..._text functions have
 * their own table, since they accept some texts that CheckRange refuses. The default limit
 * functions are shown to recognise the widest limits of a type.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scribbet/functions.h"
#include "tree_builder.h"

namespace test_functions {

using namespace scribbet_test;

param_handle range_box(const wchar_t* type, const param_any& min, const param_any& max)
{
    param_handle box = CInfoParamBox::Create(L"PARAM_X");
    box->AddItem(kw::VALUETYPE, std::wstring(type));
    // A monostate limit is left out of the box, so that side has no limit item for CheckRange to
    // find.
    if (!std::holds_alternative<std::monostate>(min))
        box->AddItem(kw::MIN, min);
    if (!std::holds_alternative<std::monostate>(max))
        box->AddItem(kw::MAX, max);
    return box;
}

struct range_case {
    const wchar_t* type;
    param_any min;
    param_any max;
    const wchar_t* value;
    bool ok;
    const wchar_t* message;
};

// String limits count encoded bytes, not characters: in UTF-8, a with two é is 1 + 2 + 2 = 5 and
// fails a maximum of 4, while the euro sign is 3 and passes. Hex values are compared by text
// length before value: with a minimum of 0100, 200 is refused as too short although 0x200 is
// larger, and 00FF has the right length but is refused by value.
TEST(CheckRange, Table)
{
    const param_any none;
    // Limits are inclusive: with -5 to 5, both ends pass. With no limit on either side the value
    // is not tested against its type, so the Int value "anything" passes. A limit may be stored as
    // text, like the UInt 20 and 30, but must itself read as the type. The leading space in the
    // message for 05 belongs to the expected text; the messages for an empty value and for 1-2
    // have none.
    const range_case cases[] = {
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"-5", true, L""},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"5", true, L""},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"6", false, L"Is Big More Than Max Setting 5"},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"-6", false, L"Is Small More Than Min Setting -5"},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"05", false, L" Value Not Int Type"},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"", false, L"Value Not Int Type"},
        {L"Int", std::int32_t{-5}, std::int32_t{5}, L"1-2", false, L"Value Not Int Type"},
        {L"Int", text(L"abc"), none, L"1", false, L"Min Setting Not Int Type"},
        {L"Int", none, text(L"abc"), L"1", false, L"Max Setting Not Int Type"},
        {L"UInt", std::uint32_t{0}, none, L"007", false, L"Value Not UInt Type"},
        {L"UInt", std::uint32_t{0}, none, L"0", true, L""},
        {L"UInt", std::uint32_t{0}, none, L"-1", false, L"Value Not UInt Type"},
        {L"UInt", std::uint32_t{20}, none, L"10", false, L"Is Small More Than Min Setting 20"},
        {L"UInt", text(L"20"), text(L"30"), L"31", false, L"Is Big More Than Max Setting 30"},
        {L"Double", 0.0, 10.0, L"1.5", true, L""},
        {L"Double", 0.0, 10.0, L"1e3", false, L"Value Not Double Type"},
        {L"Double", 0.0, 10.0, L"1.2.3", false, L"Value Not Double Type"},
        {L"Double", -1.0, 10.0, L"-0.5", true, L""},
        {L"Double", 0.0, 10.0, L"-0.5", false, L"Is Small More Than Min Setting 0"},
        {L"Double", 0.0, 0.1, L"0.2", false, L"Is Big More Than Max Setting 0.10000000000000001"},
        {L"String", none, std::uint32_t{4}, L"abcd", true, L""},
        {L"String", none, std::uint32_t{4}, L"abcde", false, L"Length Is Big More Than Max Setting 4"},
        {L"String", none, std::uint32_t{4}, L"a\u00e9\u00e9", false, L"Length Is Big More Than Max Setting 4"},
        {L"String", none, std::uint32_t{4}, L"\u20ac", true, L""},
        {L"String", std::uint32_t{2}, none, L"a", false, L"Length Is Small More Than Min Setting 2"},
        {L"Hex32", text(L"0100"), text(L"FFFF"), L"0200", true, L""},
        {L"Hex32", text(L"0100"), text(L"FFFF"), L"200", false,
         L"String Length Is Small Than Min Setting String Length 0100"},
        {L"Hex32", text(L"0100"), text(L"FFFF"), L"10000", false,
         L"String Length Is Big More Than Max Setting String Length FFFF"},
        {L"Hex32", text(L"0100"), text(L"FFFF"), L"0G", false, L"Value Not Hex32 Type"},
        {L"Hex32", text(L"0100"), text(L"FFFF"), L"00FF", false, L"Is Small Than Min Setting 0100"},
        {L"Hex32", text(L"0100"), text(L"0FFF"), L"F000", false, L"Is Big More Than Max Setting 0FFF"},
        {L"Hex32", text(L"0x1"), none, L"1", false, L"Min Setting Not Hex32 Type"},
        {L"Hex64", text(L"0"), text(L"FFFFFFFFFFFFFFFF"), L"1FFFFFFFF", true, L""},
        {L"Hex64", text(L"0"), text(L"100000000"), L"1FFFFFFFF", false, L"Is Big More Than Max Setting 100000000"},
        {L"Hex64", text(L"0"), none, L"12345678901234567", false, L"Value Not Hex64 Type"},
        {L"Int", none, none, L"anything", true, L""},
    };
    for (const range_case& c : cases) {
        // The marker text shows that a value in range leaves the error string alone.
        std::wstring error = L"untouched";
        const bool ok = CFunctions::CheckRange(range_box(c.type, c.min, c.max), text(c.value), error);
        EXPECT_EQ(ok, c.ok) << c.type << L" " << c.value;
        EXPECT_EQ(error, c.ok ? std::wstring(L"untouched") : std::wstring(c.message)) << c.type << L" " << c.value;
    }
}

TEST(CheckRange, BoxWithoutValueTypeOrUnknownType)
{
    param_handle box = CInfoParamBox::Create(L"PARAM_Y");
    std::wstring error;
    EXPECT_FALSE(CFunctions::CheckRange(box, text(L"1"), error));
    EXPECT_EQ(error, L"Get PARAM_Y_ValueType Fail");

    error = L"kept";
    // An unknown type fails without a message, so a caller cannot rely on the error text being
    // fresh after a false result.
    EXPECT_FALSE(CFunctions::CheckRange(range_box(L"Int64", std::int32_t{0}, param_any()), text(L"1"), error));
    EXPECT_EQ(error, L"kept");
    EXPECT_FALSE(CFunctions::check_max(text(L"1"), text(L"2"), L"FilePath", error));
    EXPECT_EQ(error, L"kept");
}

TEST(TextTests, Table)
{
    struct row {
        const wchar_t* text;
        bool is_int, is_uint, is_double, is_hex32;
    };
    // These are tests of form, not full parsers: an empty text passes all four and 1-2 passes
    // is_int_text, yet CheckRange refuses both as Int. is_hex32_text takes at most eight hex
    // digits of either case, so ABCDEF012 with nine fails.
    const row rows[] = {
        {L"", true, true, true, true},
        {L"12", true, true, true, true},
        {L"05", false, false, false, true},
        {L"-05", false, true, false, false},
        {L"0", true, true, true, true},
        {L"-0", true, true, true, false},
        {L"1-2", true, true, true, false},
        {L"--1", false, true, false, false},
        {L"0.5", false, true, true, false},
        {L"1.2.3", false, true, false, false},
        {L"1e3", false, true, false, true},
        {L"abcdef01", false, true, false, true},
        {L"ABCDEF012", false, true, false, false},
        {L"+1", false, true, false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_int_text(r.text), r.is_int) << r.text;
        EXPECT_EQ(is_uint_text(r.text), r.is_uint) << r.text;
        EXPECT_EQ(is_double_text(r.text), r.is_double) << r.text;
        EXPECT_EQ(is_hex32_text(r.text), r.is_hex32) << r.text;
    }
}

TEST(TextTests, DefaultLimits)
{
    EXPECT_TRUE(is_min_default(L"Int", L"-2147483648"));
    EXPECT_TRUE(is_max_default(L"Int", L"2147483647"));
    EXPECT_TRUE(is_min_default(L"UInt", L"0"));
    EXPECT_TRUE(is_max_default(L"UInt", L"4294967295"));
    EXPECT_TRUE(is_min_default(L"String", L"0"));
    EXPECT_TRUE(is_max_default(L"String", L"2147483646"));
    // The String maximum is one below the Int maximum, so 2147483647 counts as an ordinary limit
    // here.
    EXPECT_FALSE(is_max_default(L"String", L"2147483647"));
    EXPECT_TRUE(is_min_default(L"Double", L"-1.7976931348623157e+308"));
    EXPECT_TRUE(is_max_default(L"Double", L"1.7976931348623157e+308"));
    EXPECT_FALSE(is_max_default(L"Double", L"1e308"));
    EXPECT_TRUE(is_min_default(L"Hex32", L"0"));
    // Hex defaults are matched as text: 00 and ffffffff have the same values as 0 and FFFFFFFF but
    // are not taken as defaults.
    EXPECT_FALSE(is_min_default(L"Hex32", L"00"));
    EXPECT_TRUE(is_max_default(L"Hex32", L"FFFFFFFF"));
    EXPECT_FALSE(is_max_default(L"Hex32", L"ffffffff"));
    EXPECT_TRUE(is_max_default(L"Hex64", L"FFFFFFFFFFFFFFFF"));
    EXPECT_FALSE(is_min_default(L"Int64", L"0"));
    EXPECT_FALSE(is_min_default(L"Int", L"abc"));
}

}  // namespace
