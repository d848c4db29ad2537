/*
 * Checks the lookups that find a parameter box of an item by its MSFNAME value instead of by its
 * key, and then read or set one field of it. The tests let make_item build an item with boxes
 * keyed P0, P1 and so on, and query that. The search goes through the boxes in order and gives up
 * at one without MSFNAME, so what stands before a parameter decides whether it is found.
 */
#include <gtest/gtest.h>

#include "scribbet/param_lookup.h"
#include "tree_builder.h"

namespace test_param_lookup {

using namespace scribbet_test;

TEST(ParamLookup, FindsByScriptNameIgnoringAsciiCase)
{
    const param_handle item = make_item(L"20", {{L"FILEIMAGE", text(L"a")}, {L"OTHER", text(L"b")}});
    param_handle found;
    ASSERT_TRUE(find_param_by_msfname(item, L"fileimage", found));
    EXPECT_EQ(found->Name(), L"P0");
    // Only case is ignored, not a trailing blank. The failed search also empties found, which
    // still held P0 from the call above.
    EXPECT_FALSE(find_param_by_msfname(item, L"fileimage ", found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(has_param_by_msfname(item, L"Other"));
    EXPECT_FALSE(has_param_by_msfname(item, L"missing"));
    EXPECT_FALSE(has_param_by_msfname(CInfoParamBox::Create(L"no names"), L"OTHER"));
}

TEST(ParamLookup, FirstOfEqualNamesWins)
{
    const param_handle item = make_item(L"20", {{L"SAME", text(L"first")}, {L"SAME", text(L"second")}});
    std::wstring value;
    ASSERT_TRUE(get_param_text_by_msfname(item, L"SAME", kw::P_VALUE, value));
    EXPECT_EQ(value, L"first");
}

TEST(ParamLookup, ABoxWithoutScriptNameEndsTheSearch)
{
    const param_handle item = make_item(L"20", {{L"A", text(L"1")}, {L"WANTED", text(L"2")}});
    param_handle first;
    ASSERT_TRUE(item->GetChild(L"P0", first));
    // P0 stands before P1, so without its MSFNAME the search stops there and never reaches WANTED.
    ASSERT_TRUE(first->RemoveChild(kw::MSFNAME));
    EXPECT_FALSE(has_param_by_msfname(item, L"WANTED"));

    // The explicit list searches only what it names.
    param_handle found;
    EXPECT_TRUE(find_param_by_msfname_in(item, L"WANTED", {L"P1"}, found));
    EXPECT_FALSE(find_param_by_msfname_in(item, L"WANTED", {L"P0", L"P1"}, found));
    EXPECT_FALSE(find_param_by_msfname_in(item, L"WANTED", {L"NOPE"}, found));
}

TEST(ParamLookup, FieldAccess)
{
    const param_handle item = make_item(L"20", {{L"LIST", param_any(text_list{L"a", L"b"})}});
    text_list list;
    ASSERT_TRUE(get_param_list_by_msfname(item, L"LIST", kw::P_VALUE, list));
    EXPECT_EQ(list, (text_list{L"a", L"b"}));

    // A failed read leaves the caller's value alone, unlike a failed find, which clears its
    // handle.
    param_any value = std::wstring(L"untouched");
    EXPECT_FALSE(get_param_value_by_msfname(item, L"LIST", kw::MAX, value));
    EXPECT_EQ(value, param_any(std::wstring(L"untouched")));
    EXPECT_FALSE(get_param_value_by_msfname(item, L"NOPE", kw::P_VALUE, value));

    // Setting never creates a field.
    EXPECT_FALSE(set_param_value_by_msfname(item, L"LIST", kw::MAX, param_any(std::uint32_t{3})));
    param_handle param;
    ASSERT_TRUE(find_param_by_msfname(item, L"LIST", param));
    EXPECT_FALSE(param->HasChild(kw::MAX));
    // Setting may change the stored type: the list becomes a std::uint32_t.
    EXPECT_TRUE(set_param_value_by_msfname(item, L"list", kw::P_VALUE, param_any(std::uint32_t{3})));
    ASSERT_TRUE(get_param_value_by_msfname(item, L"LIST", kw::P_VALUE, value));
    EXPECT_EQ(value, param_any(std::uint32_t{3}));
}

}  // namespace
