/*
 * Turns a script name into a parameter box and then reads or writes one field of it. The public
 * getters and the setter go through param_with_field, which relies on find_param_by_msfname and
 * checks that the field exists. No state is kept between calls, so each call walks the item's name
 * list again.
 */
#include "scribbet/param_lookup.h"

#include <algorithm>

#include "scribbet/keywords.h"

namespace zvbttool::scribbet {

namespace {

// Shifts a to z only and ignores the locale, so 'g' becomes 'G' while an accented letter stays as
// it is.
wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The field's parameter box; empty when not found or without the field.
param_handle param_with_field(const param_handle& item, std::wstring_view msfname, std::wstring_view field)
{
    param_handle param;
    // The HasChild test is what keeps the setter from adding a field that the definition did not
    // supply.
    if (!find_param_by_msfname(item, msfname, param) || !param->HasChild(field))
        return {};
    return param;
}

}  // namespace

bool same_msfname(std::wstring_view a, std::wstring_view b)
{
    // Folds letters during the comparison and leaves both inputs unchanged. Names of different
    // length are unequal, and two empty names are equal.
    return std::ranges::equal(a, b, {}, ascii_upper, ascii_upper);
}

bool find_param_by_msfname_in(const param_handle& item, std::wstring_view msfname, const text_list& names,
                              param_handle& found)
{
    // Emptied first so that a failed search cannot leave an earlier result behind. The caller must
    // not pass the same handle as item and found, since this would empty the item too.
    found.reset();
    if (!item)
        return false;
    for (const std::wstring& name : names) {
        param_handle param;
        std::wstring text;
        // A listed name without a child box is a parameter without MSFNAME.
        if (!item->GetChild(name, param) || !param->GetChildValue(kw::MSFNAME, text))
            return false;
        if (same_msfname(text, msfname)) {
            found = std::move(param);
            return true;
        }
    }
    return false;
}

bool find_param_by_msfname(const param_handle& item, std::wstring_view msfname, param_handle& found)
{
    found.reset();
    text_list names;
    if (!item || !item->GetChildValue(kw::P_PARAM_NAMES, names))
        return false;
    return find_param_by_msfname_in(item, msfname, names, found);
}

bool has_param_by_msfname(const param_handle& item, std::wstring_view msfname)
{
    param_handle found;
    return find_param_by_msfname(item, msfname, found);
}

bool get_param_value_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                                param_any& value)
{
    const param_handle param = param_with_field(item, msfname, field);
    return param && param->GetChildValue(field, value);
}

bool get_param_text_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                               std::wstring& text)
{
    const param_handle param = param_with_field(item, msfname, field);
    return param && param->GetChildValue(field, text);
}

bool get_param_list_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                               text_list& list)
{
    const param_handle param = param_with_field(item, msfname, field);
    return param && param->GetChildValue(field, list);
}

bool set_param_value_by_msfname(const param_handle& item, std::wstring_view msfname, std::wstring_view field,
                                const param_any& value)
{
    const param_handle param = param_with_field(item, msfname, field);
    // False covers both a missing parameter or field and a refused write.
    return param && param->SetChildValue(field, value);
}

}  // namespace zvbttool::scribbet
