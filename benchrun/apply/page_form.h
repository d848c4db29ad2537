#pragma once
// The page contract of the configuration sheet: every page is a plain form of
// control values by control id, which the page widget renders and edits, and
// which knows how to fill itself from the datacenter (load), check its values
// (validate: the first failure) and write them back (store). The enable table
// (the controls made read-only while the configuration is applied) is data of
// the form.
//
// The page rules every page follows:
//  1. On creation the form loads from the datacenter; the page subscribes to
//     APPLIED (message 3024) and reads it.
//  2. Message 3024: applied = APPLIED (false when unreadable).
//  3. While applied the controls of the enable table are disabled and leaving
//     the page checks and stores nothing (a page that keeps its values also
//     while applied stores them on every leave).
//  4. While not applied, leaving the page runs validate; the first failure
//     keeps the sheet on the page (with its message in an error box, caption
//     "ERROR", when it has one); otherwise store, and the page may be left.
//  5. A page never saves the settings: the APPLY page does after an apply,
//     and the sheet's end does while applied (config_sheet.h).
//
// The control functions every page uses act on the form, as the widgets do
// on their controls.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

// Window message of a set of APPLIED to the pages and views.
inline constexpr unsigned msg_applied_changed = 3024;

enum class control_kind { label, edit, check, combo, button, list };

// Check-box states.
inline constexpr int check_unchecked = 0;
inline constexpr int check_checked = 1;
inline constexpr int check_indeterminate = 2;

struct control_state {
    control_kind kind = control_kind::edit;
    std::wstring text;                   // the window text (a combo's: its selected entry, see get_control_text)
    int check = check_unchecked;         // check boxes
    std::vector<std::wstring> entries;   // combo boxes and list boxes
    int selection = -1;                  // combo boxes: the selected entry, -1 none
    bool enabled = true;
    bool visible = true;
};

class page_form {
public:
    virtual ~page_form() = default;

    // The control of an id, or null when the page has none.
    control_state* control(int id);
    const control_state* control(int id) const;
    // Adds (or replaces) a control.
    control_state& add(int id, control_kind kind, std::wstring text = {});
    const std::map<int, control_state>& controls() const { return controls_; }

    // ---- the page's own part ----
    // Fills the controls from the datacenter.
    virtual void load() {}
    // The page is being shown (WM_SHOWWINDOW): a page that follows the
    // datacenter while hidden reads it again here.
    virtual void show() {}
    // Nothing when every check passes; otherwise the first failure's message
    // (empty for a check that refuses without one).
    virtual std::optional<std::wstring> validate() const { return std::nullopt; }
    // Writes the values into the datacenter under their persisted keys.
    virtual void store() {}
    // The controls disabled while applied (the enable table).
    virtual std::vector<int> read_only_while_applied() const { return {}; }
    // Whether leaving the page stores its values also while applied.
    virtual bool stores_while_applied() const { return false; }

    // ---- the rules ----
    [[nodiscard]] bool applied() const { return applied_; }
    // Rules 1 and 2: takes APPLIED and enables or disables the enable table.
    void read_applied();

    // Rules 3 and 4: what leaving the page does.
    struct leave_result {
        bool may_leave = true;
        std::wstring message;  // the error box's text when refused; empty: no box
    };
    // A page that stores field by field as it checks overrides it.
    virtual leave_result kill_active();

private:
    std::map<int, control_state> controls_;
    bool applied_ = false;
};

// APPLIED as the pages read it: false when absent or not a boolean.
[[nodiscard]] bool applied_setting();

// ---- control functions ----
// Enables or disables a control (none: nothing).
void enable_control(bool enable, int id, page_form& page);
// A check box reads checked only in the checked state (indeterminate: false).
[[nodiscard]] bool is_checked(int id, const page_form& page);
void set_control_text(int id, page_form& page, const std::wstring& text);
// Narrow (UTF-8) text.
void set_control_text_a(const std::string& text, int id, page_form& page);
// Selects the first combo entry equal to text without regard to case; false,
// the selection unchanged, when none is.
bool select_combo_text(int id, const std::string& text, page_form& page);
// The control's text as narrow text (a combo's selected entry, or its typed
// text when none is selected); empty for an id the page lacks.
std::string get_control_text(int id, const page_form& page);

// ---- reading fields and settings ----
// The fallback the pages give text_to_uint: a field that holds no number
// reads as it.
inline constexpr std::uint32_t not_a_number = 0xFFFFFFFF;
// A serial rate field that holds no number reads as the fastest rate.
inline constexpr std::uint32_t baud_limit = 921600;
// The whole text as decimal digits of a number below 0xFFFFFFFF; nothing
// for an empty text, any other character, or a larger number.
[[nodiscard]] std::optional<std::uint32_t> whole_decimal(const std::string& text);
// A size setting written "%d", fallback when it cannot be read.
[[nodiscard]] std::string size_setting_text(const std::string& key, std::uint32_t fallback);

}  // namespace zvbttool::benchrun
