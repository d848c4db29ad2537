#pragma once
// One parameter page's decisions (CDlgParams without its window): the rows it
// shows for a group of an item, which of them the engineer may edit, the
// dependencies between them, the extension-data reload marks that edits and
// chosen files set, and the values taken back into the item. The page widget
// binds a param_page_model; tests drive it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// The value control of a row.
enum class param_control {
    none,   // a caption only (a UITYPE the page does not edit)
    edit,   // an edit field
    list,   // a drop-down list of LISTVALUE
    file,   // a file-name field and its "Select" button
    value,  // a read-only value field
};

// What an edit accepts as it is typed.
enum class param_entry {
    any,     // any text but the characters a script line cannot hold
    digits,  // UInt: digits only
    upper,   // Hex32 / Hex64: letters turned to upper case
};

struct param_row {
    std::uint32_t number = 0;  // the parameter number n of "PARAM<n>"
    std::wstring key;          // "PARAM<n>"
    std::wstring title;        // UITITLE
    param_control control = param_control::none;
    param_entry entry = param_entry::any;
    std::wstring text;         // the control's text
    text_list choices;         // a list's entries
    bool editable = false;     // MODIFY and the item selected for MP
    bool enabled = false;      // the control's state now
    bool checksum = false;     // the page's checksum edit
};

// The file question of a "Select" button: extension without dot, the
// proposed name "*.<ext>" and the filter "<EXTFILTER>(*.<ext>)|*.<ext>|".
struct param_file_question {
    std::wstring default_extension;
    std::wstring proposed_name;
    std::wstring filter;
    std::wstring current;  // the file the parameter names now (the dialog opens beside it); may be empty
};

class param_page_model {
public:
    // Rebuilds the rows for the member keys of the item, then applies every
    // dependency. Members without "M" and a number, parameters without
    // UITITLE or UITYPE are left out.
    void BuildParamControls(const param_handle& item, const text_list& members);

    // The row's control changed to text: the dependent rows follow it.
    // Returns the row's key ("PARAM<n>"), empty for a row without value control.
    std::wstring ApplyDependencies(std::size_t row);
    // An edit changed by the engineer: its text, the dependencies, and the
    // reload mark when it is the checksum of a file parameter.
    void OnEnChangeParam(std::size_t row, const std::wstring& text);
    // A drop-down choice changed: its text and the dependencies.
    void OnCbnSelchangeParam(std::size_t row, const std::wstring& text);
    // The question a row's "Select" asks; nothing for a row without one.
    std::optional<param_file_question> select_question(std::size_t row) const;
    // A chosen file for the row: its name into the row and P_VALUE, the full
    // path into EXTDATA_SRC, the destination's reload, the checksum's MODIFY
    // and the checksum edit enabled.
    void OnBnClickedSelect(std::size_t row, const std::wstring& path);
    // The parameter number whose help a focused row asks for.
    std::optional<std::uint32_t> OnParamFocus(std::size_t row) const;
    // Every edit and list text into its P_VALUE; gives back the item.
    void TakeValues(param_handle& out);

    const std::vector<param_row>& rows() const { return rows_; }
    const param_handle& item() const { return item_; }
    // The checksum edit's row, when the page has one.
    std::optional<std::size_t> checksum_row() const;

private:
    param_handle parameter(const param_row& row) const;

    param_handle item_;
    std::vector<param_row> rows_;
};

}  // namespace zvbttool::scribbet
