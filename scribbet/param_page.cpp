/*
 * Keeps a page's rows in step with the item box they were built from. BuildParamControls must run
 * first: it stores the item and makes the rows that later calls address by index. Edits and list
 * choices change the row text at once and reach P_VALUE only in TakeValues, whereas a chosen file
 * is written to the item immediately. Reload marks go to the parameter that EXTDATA_DEST names. An
 * index out of range is ignored.
 */
#include "scribbet/param_page.h"

#include <cwctype>

#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"

namespace zvbttool::scribbet {

namespace {

// The number after the first "M" of a member text, read whole.
std::optional<std::uint32_t> member_number(const std::wstring& member)
{
    // The first M counts: "PARAM12" gives 12, but "ITEM3_PARAM4" fails at the underscore after the
    // 3.
    const std::size_t m = member.find(L'M');
    // At least one and at most nine digits may follow. The largest value, 999999999, fits in 32
    // bits, so the loop below cannot overflow.
    if (m == std::wstring::npos || m + 1 >= member.size() || member.size() - m - 1 > 9)
        return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t i = m + 1; i < member.size(); ++i) {
        if (member[i] < L'0' || member[i] > L'9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(member[i] - L'0');
    }
    return n;
}

param_entry entry_of(const std::wstring& value_type)
{
    if (value_type == kw::UInt)
        return param_entry::digits;
    if (value_type == kw::Hex32 || value_type == kw::Hex64)
        return param_entry::upper;
    return param_entry::any;
}

}  // namespace

// Fetches the box by key on each call. The handle is empty when there is no item or no such child,
// so callers test it.
param_handle param_page_model::parameter(const param_row& row) const
{
    param_handle param;
    if (item_)
        item_->GetChild(row.key, param);
    return param;
}

void param_page_model::BuildParamControls(const param_handle& item, const text_list& members)
{
    item_ = item;
    // Cleared before the item is tested, so an empty item leaves a page without rows rather than
    // the old ones.
    rows_.clear();
    if (!item)
        return;
    bool selected = false;
    item->GetChildValue(kw::MPSELECT, selected);
    for (const std::wstring& member : members) {
        const std::optional<std::uint32_t> number = member_number(member);
        if (!number)
            continue;
        param_handle param;
        std::wstring title;
        std::wstring ui_type;
        if (!item->GetChild(member, param) || !param->GetChildValue(kw::UITITLE, title)
            || !param->GetChildValue(kw::UITYPE, ui_type))
            continue;
        param_row row;
        row.number = *number;
        row.key = std::wstring(kw::PARAM) + std::to_wstring(*number);
        row.title = title;
        bool modify = false;
        param->GetChildValue(kw::MODIFY, modify);
        // Fixed until the next build; only enabled changes as the engineer works.
        row.editable = modify && selected;
        // The || binds before the ?:, so a selected item or a FilePath parameter shows P_VALUE,
        // and the rest show DEFAULT.
        param->GetChildValue(selected || ui_type == kw::FilePath ? kw::P_VALUE : kw::DEFAULT, row.text);
        std::wstring value_type;
        std::wstring msfname;
        param->GetChildValue(kw::VALUETYPE, value_type);
        param->GetChildValue(kw::MSFNAME, msfname);
        const bool checksum = same_msfname(msfname, kw::CHECKSUM);
        if (row.editable) {
            row.enabled = true;
            if (ui_type == kw::EditBox) {
                row.control = param_control::edit;
                row.entry = entry_of(value_type);
                row.checksum = checksum;
            } else if (ui_type == kw::ListBox) {
                row.control = param_control::list;
                // A list keeps the upper-case rule but drops the digits rule, so a UInt list gets
                // param_entry::any.
                row.entry = entry_of(value_type) == param_entry::upper ? param_entry::upper : param_entry::any;
                param->GetChildValue(kw::LISTVALUE, row.choices);
            } else if (ui_type == kw::FilePath) {
                row.control = param_control::file;
            }
        } else if (checksum) {
            // A checksum that is not editable still gets an edit control, with enabled left false,
            // so that choosing a file can enable it later without a rebuild.
            row.control = param_control::edit;
            row.entry = entry_of(value_type);
            row.checksum = true;
        } else {
            row.control = param_control::value;
        }
        rows_.push_back(std::move(row));
    }
    // Runs after all rows exist, because a row may depend on one that comes later in the member
    // list.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        ApplyDependencies(i);
}

std::wstring param_page_model::ApplyDependencies(std::size_t index)
{
    if (index >= rows_.size())
        return {};
    // This reference stays valid through the loop, which changes flags but never resizes rows_.
    const param_row& changed = rows_[index];
    if (changed.control == param_control::none || changed.control == param_control::value)
        return {};
    for (param_row& other : rows_) {
        // Rows that are not editable are passed over, so a dependency can neither enable a
        // read-only row nor undo the enabling of a checksum edit by a chosen file.
        if (other.number == changed.number || !other.editable)
            continue;
        const param_handle param = parameter(other);
        std::wstring depends;
        std::wstring wanted;
        if (!param || !param->GetChildValue(kw::DEPENDPARAM, depends) || !same_msfname(depends, changed.key))
            continue;
        param->GetChildValue(kw::DEPENDPARAMVALUE, wanted);
        // Only the direct dependents are updated. Their own text does not change, so rows that
        // depend on them need no second pass.
        other.enabled = changed.text == wanted;
    }
    return changed.key;
}

void param_page_model::OnEnChangeParam(std::size_t index, const std::wstring& text)
{
    if (index >= rows_.size())
        return;
    // Stored before the dependencies run, since they compare the row's text.
    rows_[index].text = text;
    const std::wstring key = ApplyDependencies(index);
    if (key.empty())
        return;
    text_list names;
    // item_ can be used without a test here: rows exist only when the build was given an item.
    item_->GetChildValue(kw::P_PARAM_NAMES, names);
    for (const std::wstring& name : names) {
        param_handle param;
        bool has_ext_data = false;
        std::wstring checksum;
        if (!item_->GetChild(name, param) || !param->GetChildValue(kw::HASEXTDATA, has_ext_data) || !has_ext_data
            || !param->GetChildValue(kw::CHECKSUM, checksum))
            continue;
        param_handle checked;
        // The file parameter names its checksum by MSFNAME while the row is known by node key, so
        // the box is looked up first and its node name compared.
        if (!find_param_by_msfname(item_, checksum, checked) || !same_msfname(checked->Name(), key))
            continue;
        std::wstring kind;
        if (param->GetChildValue(kw::EXTDATA_DEST, kind))
            set_param_value_by_msfname(item_, kind, kind + std::wstring(kw::EXTDATA_RELOAD_SUFFIX), param_any(true));
        // The first file parameter linked to this checksum ends the search, even if it has no
        // EXTDATA_DEST.
        return;
    }
}

void param_page_model::OnCbnSelchangeParam(std::size_t index, const std::wstring& text)
{
    if (index >= rows_.size())
        return;
    rows_[index].text = text;
    ApplyDependencies(index);
}

std::optional<param_file_question> param_page_model::select_question(std::size_t index) const
{
    if (index >= rows_.size() || rows_[index].control != param_control::file)
        return std::nullopt;
    param_file_question question;
    std::wstring description;
    if (const param_handle param = parameter(rows_[index])) {
        param->GetChildValue(kw::EXTFILENAME, question.default_extension);
        param->GetChildValue(kw::EXTFILTER, description);
        // The full path once chosen; before that the definition's value.
        if (!param->GetChildValue(kw::EXTDATA_SRC, question.current) || question.current.empty())
            param->GetChildValue(kw::P_VALUE, question.current);
    }
    const std::wstring& ext = question.default_extension;
    question.proposed_name = L"*." + ext;
    // With the extension "bin" and the description "Image" this gives "Image(*.bin)|*.bin|".
    question.filter = description + L"(*." + ext + L")|*." + ext + L"|";
    return question;
}

void param_page_model::OnBnClickedSelect(std::size_t index, const std::wstring& path)
{
    if (index >= rows_.size() || rows_[index].control != param_control::file)
        return;
    const param_handle param = parameter(rows_[index]);
    if (!param)
        return;
    // Accepts both kinds of slash: "fw/app.bin" gives "app.bin", and a path without a slash is
    // taken whole.
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    rows_[index].text = name;
    param->SetChildValue(kw::EXTDATA_SRC, path);
    param->SetChildValue(kw::P_VALUE, name);
    std::wstring kind;
    if (param->GetChildValue(kw::EXTDATA_DEST, kind))
        set_param_value_by_msfname(item_, kind, kind + std::wstring(kw::EXTDATA_RELOAD_SUFFIX), param_any(true));
    std::wstring checksum;
    if (param->GetChildValue(kw::CHECKSUM, checksum)) {
        // The mark goes to the parameter that this file names, while the lines below enable the
        // page's first checksum row. That row's editable flag stays as built.
        set_param_value_by_msfname(item_, checksum, kw::MODIFY, param_any(true));
        if (const auto row = checksum_row())
            rows_[*row].enabled = true;
    }
}

std::optional<std::uint32_t> param_page_model::OnParamFocus(std::size_t index) const
{
    if (index >= rows_.size() || rows_[index].control == param_control::none
        || rows_[index].control == param_control::value)
        return std::nullopt;
    return rows_[index].number;
}

void param_page_model::TakeValues(param_handle& out)
{
    for (const param_row& row : rows_) {
        // File rows are left out because OnBnClickedSelect has already stored their P_VALUE. The
        // test looks at the control, not at enabled, so the text of a disabled edit is written as
        // well.
        if (row.control != param_control::edit && row.control != param_control::list)
            continue;
        if (const param_handle param = parameter(row))
            param->SetChildValue(kw::P_VALUE, row.text);
    }
    out = item_;
}

std::optional<std::size_t> param_page_model::checksum_row() const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].checksum)
            return i;
    }
    return std::nullopt;
}

}  // namespace zvbttool::scribbet
