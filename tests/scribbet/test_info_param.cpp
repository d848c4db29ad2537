/*
 * Exercises the named parameter tree, in which a box holds children by name and an item holds one
 * typed value. The cases pin down what a caller may rely on: when an output handle must be empty,
 * when a taken name refuses a new child, and how a stored value converts on reading. They also
 * separate sharing from copying: two boxes can hold one node, while a clone is independent down to
 * its nested boxes.
 */
#include <gtest/gtest.h>

#include "scribbet/info_param.h"

namespace test_info_param {

using namespace zvbttool::scribbet;

TEST(InfoParam, GetChildNeedsAnEmptyHandle)
{
    param_handle box = CInfoParamBox::Create(L"box");
    ASSERT_TRUE(box->AddItem(L"a", std::int32_t{1}));
    param_handle other = CInfoParamItem::Create(L"other", true);
    param_handle target = other;
    // The lookup refuses a handle that already points at a node and leaves it as it was, so a
    // search needs a fresh or reset one.
    EXPECT_FALSE(box->GetChild(L"a", target));
    EXPECT_EQ(target, other);
    param_handle fresh;
    EXPECT_TRUE(box->GetChild(L"a", fresh));
    EXPECT_EQ(fresh->Name(), L"a");
    param_handle missing;
    EXPECT_FALSE(box->GetChild(L"b", missing));
    EXPECT_FALSE(box->GetChild(L"", missing));
    EXPECT_FALSE(missing);
}

TEST(InfoParam, AddItemKeepsAnExistingChild)
{
    param_handle box = CInfoParamBox::Create(L"box");
    ASSERT_TRUE(box->AddItem(L"a", std::wstring(L"first")));
    // Adding does not overwrite: the second text is refused and the first stays. SetChildValue is
    // the call that changes a child already there.
    EXPECT_FALSE(box->AddItem(L"a", std::wstring(L"second")));
    EXPECT_FALSE(box->AddItem(L"", std::wstring(L"x")));
    std::wstring value;
    ASSERT_TRUE(box->GetChildValue(L"a", value));
    EXPECT_EQ(value, L"first");
    EXPECT_TRUE(box->SetChildValue(L"a", std::wstring(L"second")));
    ASSERT_TRUE(box->GetChildValue(L"a", value));
    EXPECT_EQ(value, L"second");
}

TEST(InfoParam, BoxesAnswerNeutrally)
{
    param_handle box = CInfoParamBox::Create(L"box");
    param_handle inner = CInfoParamBox::Create(L"inner");
    ASSERT_TRUE(box->AddChild(inner));
    EXPECT_TRUE(box->SetChildValue(L"inner", std::int32_t{5}));  // a box ignores the value
    std::int32_t number = 3;
    // The true result of the set above does not mean that a number was stored: this read fails and
    // the caller's 3 survives.
    EXPECT_FALSE(box->GetChildValue(L"inner", number));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(box->Value(), param_any(false));
    EXPECT_TRUE(box->IsBox());

    param_handle item = CInfoParamItem::Create(L"item", std::int32_t{1});
    EXPECT_FALSE(item->IsBox());
    EXPECT_FALSE(item->AddItem(L"x", true));
    EXPECT_FALSE(item->HasChild(L"x"));
    EXPECT_FALSE(item->SetCheck([](const param_handle&, const param_handle&, std::wstring&) { return true; }));
}

TEST(InfoParam, TypedReads)
{
    param_handle item = CInfoParamItem::Create(L"v", std::wstring(L"42"));
    std::int32_t i = 9;
    EXPECT_TRUE(item->GetValue(i));
    EXPECT_EQ(i, 42);
    std::int64_t l = 9;
    EXPECT_TRUE(item->GetValue(l));
    EXPECT_EQ(l, 42);
    double d = 0;
    EXPECT_TRUE(item->GetValue(d));
    EXPECT_EQ(d, 42.0);

    item->SetValue(std::wstring(L"42x"));
    // One trailing character fails the whole conversion instead of yielding 42, and the output is
    // reset to 0, so a default preset by the caller is lost.
    EXPECT_FALSE(item->GetValue(i));
    EXPECT_EQ(i, 0);

    bool flag = true;
    item->SetValue(std::wstring(L"True"));
    // The words are case-sensitive. The flag starts as true to show that a failed read clears it,
    // so the return value must tell a stored false from a failure.
    EXPECT_FALSE(item->GetValue(flag));
    EXPECT_FALSE(flag);
    item->SetValue(std::wstring(L"true"));
    EXPECT_TRUE(item->GetValue(flag));
    EXPECT_TRUE(flag);
    item->SetValue(std::wstring(L"false"));
    EXPECT_TRUE(item->GetValue(flag));
    EXPECT_FALSE(flag);

    std::wstring t = L"old";
    item->SetValue(std::int64_t{7});  // no text form
    EXPECT_FALSE(item->GetValue(t));
    EXPECT_EQ(t, L"");
    item->SetValue(std::uint32_t{7});
    EXPECT_TRUE(item->GetValue(t));
    EXPECT_EQ(t, L"7");

    item->SetValue(uint_list{1, 2});
    uint_set set{9};
    // Containers differ from scalars here: a list does not convert to a set, and the refused read
    // keeps the 9 already in the output.
    EXPECT_FALSE(item->GetValue(set));
    EXPECT_EQ(set, uint_set{9});
    uint_list list;
    EXPECT_TRUE(item->GetValue(list));
    EXPECT_EQ(list, (uint_list{1, 2}));

    param_any any;
    EXPECT_TRUE(item->GetValue(any));
    EXPECT_EQ(any, param_any(uint_list{1, 2}));
}

TEST(InfoParam, SharedChildAndCloneIndependence)
{
    param_handle first = CInfoParamBox::Create(L"first");
    param_handle second = CInfoParamBox::Create(L"second");
    param_handle shared = CInfoParamItem::Create(L"s", std::int32_t{1});
    ASSERT_TRUE(first->AddChild(shared));
    ASSERT_TRUE(second->AddChild(shared));
    EXPECT_FALSE(first->AddChild(shared));
    EXPECT_FALSE(first->AddChild(param_handle()));
    ASSERT_TRUE(first->SetChildValue(L"s", std::int32_t{2}));
    std::int32_t value = 0;
    ASSERT_TRUE(second->GetChildValue(L"s", value));
    EXPECT_EQ(value, 2);

    param_handle inner = CInfoParamBox::Create(L"inner");
    inner->AddItem(L"list", text_list{L"a"});
    first->AddChild(inner);
    param_handle copy;
    ASSERT_TRUE(first->Clone(copy));
    // Edits to the clone, one at the top and one inside the nested box, must leave the source at 2
    // and at "a".
    ASSERT_TRUE(copy->SetChildValue(L"s", std::int32_t{3}));
    param_handle copied_inner;
    ASSERT_TRUE(copy->GetChild(L"inner", copied_inner));
    copied_inner->SetChildValue(L"list", text_list{L"b"});
    ASSERT_TRUE(first->GetChildValue(L"s", value));
    EXPECT_EQ(value, 2);
    text_list list;
    ASSERT_TRUE(inner->GetChildValue(L"list", list));
    EXPECT_EQ(list, text_list{L"a"});
    EXPECT_EQ(copy->Name(), L"first");

    param_handle child_copy;
    ASSERT_TRUE(first->CopyChild(L"inner", child_copy));
    EXPECT_NE(child_copy, inner);
    EXPECT_FALSE(first->CopyChild(L"inner", child_copy));  // handle not empty
}

TEST(InfoParam, RemoveReplaceAndCopyValue)
{
    param_handle box = CInfoParamBox::Create(L"box");
    box->AddItem(L"a", std::int32_t{1});
    box->AddItem(L"b", std::wstring(L"x"));
    // A node that is not in the box but bears a child's name removes that child.
    EXPECT_TRUE(box->RemoveChild(CInfoParamItem::Create(L"a", false)));
    EXPECT_FALSE(box->HasChild(L"a"));
    EXPECT_FALSE(box->RemoveChild(std::wstring_view(L"a")));
    EXPECT_TRUE(box->RemoveChild(std::wstring_view(L"b")));
    EXPECT_FALSE(box->HasChild(L"b"));

    box->AddItem(L"a", std::int32_t{1});
    box->AddItem(L"b", std::wstring(L"x"));
    // The source name comes first, the target second. Copying a child onto itself, from an empty
    // name or to a missing target is refused; a to b turns the text x into the number 1.
    EXPECT_FALSE(box->CopyChildValue(L"a", L"a"));
    EXPECT_FALSE(box->CopyChildValue(L"", L"a"));
    EXPECT_FALSE(box->CopyChildValue(L"a", L"missing"));
    EXPECT_TRUE(box->CopyChildValue(L"a", L"b"));
    std::int32_t number = 0;
    ASSERT_TRUE(box->GetChildValue(L"b", number));
    EXPECT_EQ(number, 1);

    param_handle replacement = CInfoParamItem::Create(L"a", std::wstring(L"new"));
    EXPECT_TRUE(box->ReplaceChild(replacement));
    param_handle found;
    ASSERT_TRUE(box->GetChild(L"a", found));
    EXPECT_EQ(found, replacement);
    EXPECT_FALSE(box->ReplaceChild(CInfoParamItem::Create(L"zz", true)));
}

TEST(InfoParam, RunCheckWorksOnACopy)
{
    param_handle box = CInfoParamBox::Create(L"595");
    box->AddItem(L"v", std::int32_t{1});
    EXPECT_FALSE(box->HasCheck());
    param_handle seen_items;
    // The check gets a copy of the box, so its edit and removal of v are gone afterwards and the
    // box still reads 1. Its message and its false result do reach the caller of RunCheck.
    ASSERT_TRUE(box->SetCheck([&](const param_handle& items, const param_handle& copy, std::wstring& error) {
        seen_items = items;
        copy->SetChildValue(L"v", std::int32_t{2});
        copy->RemoveChild(std::wstring_view(L"v"));
        error = L"checked " + copy->Name();
        return false;
    }));
    // A box keeps its first check: the second is refused, and the run below still gives the first
    // one's message.
    EXPECT_FALSE(box->SetCheck([](const param_handle&, const param_handle&, std::wstring&) { return true; }));
    EXPECT_TRUE(box->HasCheck());

    param_handle items = CInfoParamBox::Create(L"root");
    std::wstring error = L"old";
    EXPECT_FALSE(box->RunCheck(items, error));
    EXPECT_EQ(error, L"checked 595");
    EXPECT_EQ(seen_items, items);
    std::int32_t value = 0;
    ASSERT_TRUE(box->GetChildValue(L"v", value));
    EXPECT_EQ(value, 1);

    param_handle copy;
    ASSERT_TRUE(box->Clone(copy));
    // Cloning copies the values but not the check, so a clone has nothing to run until one is set
    // on it.
    EXPECT_FALSE(copy->HasCheck());
}

}  // namespace
