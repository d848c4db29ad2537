/*
 * Runs the four static definition checks of CIniFile on parameter boxes built in memory, so no ini
 * file is involved. definition() fills a box with the wanted texts, and run_checks() passes it
 * through the default, minimum, maximum and range checks in that order and returns the number of
 * the first one that fails. The tests then compare this number, or look at the children the checks
 * have added to the box. Because the checks change the box they are given, each case builds its
 * own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scribbet/ini_file.h"
#include "tree_builder.h"

namespace test_definition_checks {

using namespace scribbet_test;

// A null pointer leaves the child out, while an empty text adds a child that holds an empty
// string. Both cases matter: Int64 fails check 1 for a missing default, whereas String accepts an
// empty one.
param_handle definition(const wchar_t* default_text, const wchar_t* min = nullptr, const wchar_t* max = nullptr)
{
    param_handle box = CInfoParamBox::Create(L"PARAM");
    if (default_text != nullptr)
        box->AddItem(kw::DEFAULT, std::wstring(default_text));
    if (min != nullptr)
        box->AddItem(kw::MIN, std::wstring(min));
    if (max != nullptr)
        box->AddItem(kw::MAX, std::wstring(max));
    return box;
}

// The four checks in the reader's order; answers which one failed (0: none).
int run_checks(const param_handle& box, const wchar_t* type)
{
    // The first three checks fill these, and the range check works on them alone without seeing
    // the box. That is why a failure has to return at once.
    typed_param_value value;
    typed_param_value min;
    typed_param_value max;
    if (!CIniFile::check_item_parameter_default_value(box, type, value))
        return 1;
    if (!CIniFile::check_item_parameter_min_value(box, type, min))
        return 2;
    if (!CIniFile::check_item_parameter_max_value(box, type, max))
        return 3;
    if (!CIniFile::check_item_parameter_default_range(type, value, min, max))
        return 4;
    return 0;
}

TEST(DefinitionChecks, Table)
{
    struct row {
        const wchar_t* type;
        const wchar_t* default_text;
        const wchar_t* min;
        const wchar_t* max;
        int failing_check;
    };
    // The number also shows how far a row got. Hex digits are judged by check 4, not by check 1,
    // so an empty Hex32 or 12G gives 4. Limits are inclusive: Double 999.5 passes against 999.5,
    // while 1e3 does not. String limits count characters, so abc (3) falls short of 4. Hex limits
    // are hexadecimal too: 0x1F is 31 and lies between 16 and 32. Int64 needs a default but
    // accepts junk in it.
    const row rows[] = {
        {L"Int", L"3", L"-5", L"5", 0},
        {L"Int", L"6", L"-5", L"5", 4},
        {L"Int", L"3", L"abc", nullptr, 2},
        {L"Int", L"x", nullptr, nullptr, 1},
        {L"Int", L"", nullptr, nullptr, 1},
        {L"UInt", L"4294967295", nullptr, nullptr, 0},
        {L"Double", L"1e3", nullptr, L"999.5", 4},
        {L"Double", L"999.5", nullptr, L"999.5", 0},
        {L"String", L"", nullptr, nullptr, 0},
        {L"String", L"abc", L"4", nullptr, 4},
        {L"String", L"abc", nullptr, L"x", 3},
        {L"Hex32", L"", nullptr, nullptr, 4},
        {L"Hex32", L"1F", nullptr, nullptr, 0},
        {L"Hex32", L"0x1F", L"10", L"20", 0},
        {L"Hex32", L"12G", nullptr, nullptr, 4},
        {L"Hex32", L"1FFFFFFFF", nullptr, nullptr, 4},
        {L"Hex64", L"1FFFFFFFF", nullptr, L"100000000", 4},
        {L"Hex64", L"1FFFFFFFF", nullptr, nullptr, 0},
        {L"Hex64", L"FFFFFFFFFFFFFFFF1", nullptr, nullptr, 4},
        {L"Int64", nullptr, nullptr, nullptr, 1},
        {L"Int64", L"junk", L"junk", L"junk", 0},
        {L"FilePath", L"c:\\a.bin", nullptr, nullptr, 0},
        {L"ExtData", L"x", nullptr, nullptr, 1},
        {L"GpioPins", L"x", nullptr, nullptr, 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(run_checks(definition(r.default_text, r.min, r.max), r.type), r.failing_check)
            << r.type << L" " << (r.default_text ? r.default_text : L"(none)");
}

TEST(DefinitionChecks, DefaultLimitsAreAddedTyped)
{
    struct row {
        const wchar_t* type;
        param_any min;
        param_any max;
    };
    // The expected values are spelled in their exact types, since the added limits are compared as
    // param_any and not as text. The hex types are the exception, with limits kept as digit
    // strings.
    const row rows[] = {
        {L"Int", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {L"UInt", std::uint32_t{0}, std::numeric_limits<std::uint32_t>::max()},
        {L"Double", std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()},
        {L"String", std::uint32_t{0}, std::uint32_t{2147483646}},
        {L"Hex32", std::wstring(L"0"), std::wstring(L"FFFFFFFF")},
        {L"Hex64", std::wstring(L"0"), std::wstring(L"FFFFFFFFFFFFFFFF")},
    };
    for (const row& r : rows) {
        const param_handle box = definition(L"1");
        ASSERT_EQ(run_checks(box, r.type), 0) << r.type;
        param_any min;
        param_any max;
        ASSERT_TRUE(box->GetChildValue(kw::MIN, min));
        ASSERT_TRUE(box->GetChildValue(kw::MAX, max));
        EXPECT_EQ(min, r.min) << r.type;
        EXPECT_EQ(max, r.max) << r.type;
    }
    for (const wchar_t* type : {L"FilePath", L"Int64", L"UInt64"}) {
        const param_handle box = definition(L"1");
        ASSERT_EQ(run_checks(box, type), 0) << type;
        EXPECT_FALSE(box->HasChild(kw::MIN)) << type;
        EXPECT_FALSE(box->HasChild(kw::MAX)) << type;
    }
}

TEST(DefinitionChecks, CurrentValueIsACopyOfTheDefault)
{
    param_handle box = definition(L"7");
    ASSERT_EQ(run_checks(box, L"Int"), 0);
    param_any value;
    ASSERT_TRUE(box->GetChildValue(kw::P_VALUE, value));
    // The current value is the text 7, not the number 7, although the type is Int.
    EXPECT_EQ(value, param_any(std::wstring(L"7")));

    // An existing current value stays.
    box = definition(L"7");
    box->AddItem(kw::P_VALUE, std::wstring(L"3"));
    ASSERT_EQ(run_checks(box, L"Int"), 0);
    ASSERT_TRUE(box->GetChildValue(kw::P_VALUE, value));
    EXPECT_EQ(value, param_any(std::wstring(L"3")));

    // Int64 and FilePath both go without added limits, yet they differ here: Int64 gets no current
    // value and FilePath does.
    box = definition(L"1");
    ASSERT_EQ(run_checks(box, L"Int64"), 0);
    EXPECT_FALSE(box->HasChild(kw::P_VALUE));
    box = definition(L"c:\\a.bin");
    ASSERT_EQ(run_checks(box, L"FilePath"), 0);
    EXPECT_TRUE(box->HasChild(kw::P_VALUE));

    // A limit in the file keeps its text.
    box = definition(L"1", L"abc");
    EXPECT_EQ(run_checks(box, L"Int"), 2);
    ASSERT_TRUE(box->GetChildValue(kw::MIN, value));
    EXPECT_EQ(value, param_any(std::wstring(L"abc")));
}

}  // namespace
