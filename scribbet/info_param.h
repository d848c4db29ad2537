#pragma once
// The parameter tree: the script editor's one data model.
//
// A node is a box (named children) or an item (one value). Both answer every
// operation; the class with no use for one answers it with a neutral result
// (false, nothing, an empty value), so callers never ask a node's class first.
// Nodes live on the heap behind counted handles; a node may be the child of
// several boxes at once (an added handle is shared, never copied), the copy
// operations make separate nodes. A box cannot list its children: code that
// walks them keeps their keys as an item of the same box.
//
// The typed operations exist once per value type of param_any (thirteen kinds
// and the whole param_any): one template each over param_value_type.
//
// Window thread only; only the reference count is atomic.

#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "scribbet/value_text.h"
#include "zvbttool/base/refcount.h"

namespace zvbttool::scribbet {

class CInfoParamBase;
using param_handle = handle<CInfoParamBase>;

// The check of one test item: (the item set, a copy of the item's box, the
// error text to fill) -> success.
using item_check_function = std::function<bool(const param_handle& items, const param_handle& box, std::wstring& error)>;

// The value types of the typed operations.
template <class T>
concept param_value_type =
    std::same_as<T, param_any> || std::same_as<T, uint_set> || std::same_as<T, uint_list> ||
    std::same_as<T, text_map> || std::same_as<T, uint_text_map> || std::same_as<T, text_set> ||
    std::same_as<T, text_list> || std::same_as<T, std::wstring> || std::same_as<T, double> || std::same_as<T, bool> ||
    std::same_as<T, std::uint64_t> || std::same_as<T, std::int64_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::int32_t>;

// Reads a held value as T by the tree's rules: the any form copies it whole;
// the collections take exactly their kind (the target untouched otherwise);
// a text takes what any_to_wstring converts (emptied first); a boolean takes a
// boolean or exactly "true"/"false"; the numbers take their kind or a text
// that converts whole (0 / false first).
template <param_value_type T>
bool read_param_value(const param_any& held, T& target);

class CInfoParamBase : public refcount {
public:
    explicit CInfoParamBase(std::wstring name) : name(std::move(name)) {}

    virtual bool IsBox() const = 0;
    const std::wstring& Name() const noexcept { return name; }
    // A box answers boolean false; an item a copy of its value.
    virtual param_any Value() const = 0;

    virtual bool CopyChild(std::wstring_view key, param_handle& target) const = 0;
    virtual bool Clone(param_handle& target) const = 0;
    virtual bool ReplaceChild(const param_handle& node) = 0;
    virtual bool GetChild(std::wstring_view key, param_handle& target) const = 0;
    virtual bool AddChild(const param_handle& node) = 0;
    virtual bool HasChild(std::wstring_view key) const = 0;
    virtual bool RemoveChild(const param_handle& node) = 0;
    virtual bool RemoveChild(std::wstring_view key) = 0;
    virtual bool CopyChildValue(std::wstring_view source, std::wstring_view target) = 0;
    virtual bool SetCheck(item_check_function check) = 0;
    virtual bool HasCheck() const = 0;
    virtual bool RunCheck(const param_handle& items, std::wstring& error) const = 0;

    // Typed operations.
    template <param_value_type T>
    void SetValue(T value)
    {
        store(param_any(std::move(value)));
    }

    template <param_value_type T>
    bool GetValue(T& target) const
    {
        const param_any* held = held_value();
        return held != nullptr && read_param_value(*held, target);
    }

    template <param_value_type T>
    bool SetChildValue(std::wstring_view key, T value)
    {
        const param_handle child = child_node(key);
        if (!child)
            return false;
        child->SetValue(std::move(value));
        return true;
    }

    template <param_value_type T>
    bool GetChildValue(std::wstring_view key, T& target) const
    {
        const param_handle child = child_node(key);
        return child && child->GetValue(target);
    }

    template <param_value_type T>
    bool AddItem(std::wstring_view key, T value);

protected:
    // The held value of an item; nullptr for a box.
    virtual const param_any* held_value() const = 0;
    // Replaces an item's value; a box ignores it.
    virtual void store(param_any value) = 0;
    // The child under a non-empty key; empty for an item, an empty key or none.
    virtual param_handle child_node(std::wstring_view key) const = 0;

private:
    const std::wstring name;
};

class CInfoParamItem final : public CInfoParamBase {
public:
    template <param_value_type T>
    static param_handle Create(std::wstring name, T value)
    {
        return param_handle(new CInfoParamItem(std::move(name), param_any(std::move(value))));
    }

    bool IsBox() const override { return false; }
    param_any Value() const override { return value; }
    bool CopyChild(std::wstring_view, param_handle&) const override { return false; }
    bool Clone(param_handle& target) const override;
    bool ReplaceChild(const param_handle&) override { return false; }
    bool GetChild(std::wstring_view, param_handle&) const override { return false; }
    bool AddChild(const param_handle&) override { return false; }
    bool HasChild(std::wstring_view) const override { return false; }
    bool RemoveChild(const param_handle&) override { return false; }
    bool RemoveChild(std::wstring_view) override { return false; }
    bool CopyChildValue(std::wstring_view, std::wstring_view) override { return false; }
    bool SetCheck(item_check_function) override { return false; }
    bool HasCheck() const override { return false; }
    bool RunCheck(const param_handle&, std::wstring&) const override { return false; }

protected:
    const param_any* held_value() const override { return &value; }
    void store(param_any held) override { value = std::move(held); }
    param_handle child_node(std::wstring_view) const override { return {}; }

private:
    CInfoParamItem(std::wstring name, param_any value) : CInfoParamBase(std::move(name)), value(std::move(value)) {}

    param_any value;
};

class CInfoParamBox final : public CInfoParamBase {
public:
    static param_handle Create(std::wstring name) { return param_handle(new CInfoParamBox(std::move(name))); }

    bool IsBox() const override { return true; }
    param_any Value() const override { return param_any(false); }
    bool CopyChild(std::wstring_view key, param_handle& target) const override;
    bool Clone(param_handle& target) const override;
    bool ReplaceChild(const param_handle& node) override;
    bool GetChild(std::wstring_view key, param_handle& target) const override;
    bool AddChild(const param_handle& node) override;
    bool HasChild(std::wstring_view key) const override;
    bool RemoveChild(const param_handle& node) override;
    bool RemoveChild(std::wstring_view key) override;
    bool CopyChildValue(std::wstring_view source, std::wstring_view target) override;
    bool SetCheck(item_check_function check) override;
    bool HasCheck() const override { return static_cast<bool>(check); }
    bool RunCheck(const param_handle& items, std::wstring& error) const override;

protected:
    const param_any* held_value() const override { return nullptr; }
    void store(param_any) override {}
    param_handle child_node(std::wstring_view key) const override;

private:
    explicit CInfoParamBox(std::wstring name) : CInfoParamBase(std::move(name)) {}

    std::map<std::wstring, param_handle, std::less<>> children;
    item_check_function check;
};

template <param_value_type T>
bool CInfoParamBase::AddItem(std::wstring_view key, T value)
{
    if (!IsBox() || key.empty() || HasChild(key))
        return false;
    return AddChild(CInfoParamItem::Create(std::wstring(key), std::move(value)));
}

template <param_value_type T>
bool read_param_value(const param_any& held, T& target)
{
    if constexpr (std::is_same_v<T, param_any>) {
        target = held;
        return true;
    } else if constexpr (std::is_same_v<T, std::wstring>) {
        return any_to_wstring(held, target);
    } else if constexpr (std::is_same_v<T, bool>) {
        target = false;
        if (const bool* flag = std::get_if<bool>(&held)) {
            target = *flag;
            return true;
        }
        const std::wstring* text = std::get_if<std::wstring>(&held);
        if (text == nullptr)
            return false;
        if (*text == L"true")
            target = true;
        return *text == L"true" || *text == L"false";
    } else if constexpr (std::is_same_v<T, double>) {
        return any_to_double(held, target);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return any_to_int(held, target);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return any_to_uint(held, target);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return any_to_int64(held, target);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return any_to_uint64(held, target);
    } else {
        const T* collection = std::get_if<T>(&held);
        if (collection == nullptr)
            return false;
        target = *collection;
        return true;
    }
}

}  // namespace zvbttool::scribbet
