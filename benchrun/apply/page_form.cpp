/*
 * Implements the behaviour the pages share: a map of control states by id, the rules for leaving a
 * page, and helpers that read and change controls through page_form::control. A helper given an
 * unknown id does nothing or returns an empty or false result, so callers need not check first.
 * The applied flag is a copy taken by read_applied, and kill_active goes by that copy rather than
 * reading the setting again.
 */
#include "benchrun/apply/page_form.h"

#include <algorithm>
#include <cwctype>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

// Folds one character at a time with towupper, so the length stays the same and "com2" equals
// "COM2".
std::wstring folded(const std::wstring& text)
{
    std::wstring out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return out;
}

}  // namespace

control_state* page_form::control(int id)
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

const control_state* page_form::control(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

control_state& page_form::add(int id, control_kind kind, std::wstring text)
{
    control_state& state = controls_[id];
    // An id that already exists yields its old state, so it is reset before the new kind and text
    // go in. The map node stays in place, and pointers from control() remain valid.
    state = control_state{};
    state.kind = kind;
    state.text = std::move(text);
    return state;
}

void page_form::read_applied()
{
    // Must be set before the loop, which derives each control's state from it. When not applied,
    // the loop enables every listed control, even one disabled for another reason.
    applied_ = applied_setting();
    for (const int id : read_only_while_applied())
        enable_control(!applied_, id, *this);
}

page_form::leave_result page_form::kill_active()
{
    if (applied_) {
        if (stores_while_applied())
            store();
        return {};
    }
    // A returned message refuses the leave even when it is empty. Validation runs before store, so
    // a refusal writes nothing through store.
    if (auto failure = validate())
        return {false, std::move(*failure)};
    store();
    return {};
}

bool applied_setting()
{
    bool applied = false;
    // Both parts are needed: a failed read counts as not applied, whatever it left in the
    // variable.
    return dc_get_bool(APPLIED, applied) && applied;
}

void enable_control(bool enable, int id, page_form& page)
{
    if (auto* state = page.control(id))
        state->enabled = enable;
}

bool is_checked(int id, const page_form& page)
{
    const auto* state = page.control(id);
    return state != nullptr && state->check == check_checked;
}

void set_control_text(int id, page_form& page, const std::wstring& text)
{
    if (auto* state = page.control(id))
        state->text = text;
}

void set_control_text_a(const std::string& text, int id, page_form& page) { set_control_text(id, page, to_wide(text)); }

bool select_combo_text(int id, const std::string& text, page_form& page)
{
    auto* state = page.control(id);
    if (state == nullptr)
        return false;
    const std::wstring wanted = folded(to_wide(text));
    for (std::size_t i = 0; i < state->entries.size(); ++i) {
        if (folded(state->entries[i]) == wanted) {
            // Selection and text change together, so readers of either see the same entry; the
            // text takes the entry's own spelling, not the caller's.
            state->selection = static_cast<int>(i);
            state->text = state->entries[i];
            return true;
        }
    }
    return false;
}

std::string get_control_text(int id, const page_form& page)
{
    const auto* state = page.control(id);
    if (state == nullptr)
        return {};
    // The entries can be replaced without resetting the selection, so the index is checked against
    // the present list before use; otherwise the window text is returned.
    if (state->kind == control_kind::combo && state->selection >= 0
        && static_cast<std::size_t>(state->selection) < state->entries.size())
        return to_multibyte(state->entries[state->selection]);
    return to_multibyte(state->text);
}

std::optional<std::uint32_t> whole_decimal(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::uint32_t value = text_to_uint(text, 10, not_a_number, 0);
    // The fallback doubles as the failure mark, so "4294967295" cannot be told from a failed
    // conversion and is refused too.
    if (value == not_a_number)
        return std::nullopt;
    return value;
}

std::string size_setting_text(const std::string& key, std::uint32_t fallback)
{
    std::uint32_t value = fallback;
    // Sets the fallback again, so the result does not depend on what a failed read left in the
    // variable.
    if (!dc_get_size(key, value))
        value = fallback;
    return format_string("%d", static_cast<int>(value));
}

}  // namespace zvbttool::benchrun
