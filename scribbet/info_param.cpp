/*
 * Implements the parameter tree's lookups, edits, deep copies and check call. Most lookups by key
 * pass through child_node, whose empty handle for an empty or unknown key becomes a false result
 * in the callers. Boxes share the nodes added to them, so an edit through one handle shows in
 * every box holding that node; Clone is the way to separate them.
 */
#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

bool CInfoParamItem::Clone(param_handle& target) const
{
    target = param_handle(new CInfoParamItem(Name(), value));
    return true;
}

param_handle CInfoParamBox::child_node(std::wstring_view key) const
{
    if (key.empty())
        return {};
    const auto found = children.find(key);
    return found == children.end() ? param_handle() : found->second;
}

bool CInfoParamBox::HasChild(std::wstring_view key) const { return !key.empty() && children.contains(key); }

bool CInfoParamBox::GetChild(std::wstring_view key, param_handle& target) const
{
    // A handle already in use is refused, so a caller reusing one variable must empty it between
    // calls.
    if (target)
        return false;
    param_handle child = child_node(key);
    if (!child)
        return false;
    target = std::move(child);
    return true;
}

bool CInfoParamBox::CopyChild(std::wstring_view key, param_handle& target) const
{
    if (target)
        return false;
    const param_handle child = child_node(key);
    return child && child->Clone(target);
}

bool CInfoParamBox::Clone(param_handle& target) const
{
    // The installed check is not carried over, and a failure below leaves target holding a partly
    // filled box.
    target = param_handle(new CInfoParamBox(Name()));
    for (const auto& [key, child] : children) {
        param_handle copy;
        if (!child->Clone(copy) || !target->AddChild(copy))
            return false;
    }
    return true;
}

bool CInfoParamBox::AddChild(const param_handle& node)
{
    if (!node)
        return false;
    // A taken name keeps its old node and gives false; ReplaceChild is the way to swap it.
    return children.try_emplace(node->Name(), node).second;
}

bool CInfoParamBox::ReplaceChild(const param_handle& node)
{
    if (!node)
        return false;
    const auto found = children.find(node->Name());
    if (found == children.end())
        return false;
    found->second = node;
    return true;
}

bool CInfoParamBox::RemoveChild(const param_handle& node)
{
    if (!node)
        return false;
    // Matching is by name, so a different node of the same name also removes the child.
    const auto found = children.find(node->Name());
    if (found == children.end())
        return false;
    children.erase(found);
    return true;
}

bool CInfoParamBox::RemoveChild(std::wstring_view key)
{
    const auto found = children.find(key);
    if (found == children.end())
        return false;
    children.erase(found);
    return true;
}

bool CInfoParamBox::CopyChildValue(std::wstring_view source, std::wstring_view target)
{
    if (source.empty() || target.empty() || source == target)
        return false;
    const param_handle from = child_node(source);
    if (!from)
        return false;
    // The whole param_any moves across, so the target takes the source's kind too: a number copied
    // over a text leaves a number. A box as source fails here.
    param_any value;
    if (!from->GetValue(value))
        return false;
    const param_handle to = child_node(target);
    if (!to)
        return false;
    to->SetValue(std::move(value));
    return true;
}

bool CInfoParamBox::SetCheck(item_check_function function)
{
    if (check)
        return false;
    check = std::move(function);
    return true;
}

bool CInfoParamBox::RunCheck(const param_handle& items, std::wstring& error) const
{
    error.clear();
    if (!check)
        return false;
    // The check gets a deep copy, so its edits to the box never reach this one.
    param_handle copy;
    if (!Clone(copy))
        return false;
    return check(items, copy, error);
}

}  // namespace zvbttool::scribbet
