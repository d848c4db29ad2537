#pragma once
// The MANUFACTURE INFO page (dialog 156) without a window: name/value rows
// loaded from a small text file ("NAME,DATA" per line, split at the first
// comma; lines without a comma skipped), stored on every leave (also while
// applied) as one text under MANUFACTURE_INFO, which the result log writes
// into its header. Each APPLIED change empties the list at the next show.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

enum manufacture_info_control : int {
    mi_list = 1332,
    mi_load = 1153,
    mi_clear = 1154,
};

inline constexpr const char* manufacture_file_filter = "Text File (*.txt)|*.txt||";
inline constexpr const char* text_load_manufacture_info = "Load a txt file of Manufacture Information";

struct manufacture_row {
    std::string name;
    std::string data;
};

// The rows of the file's lines: each line with a comma, split at the first one.
[[nodiscard]] std::vector<manufacture_row> manufacture_rows(const std::vector<std::string>& lines);
// "NAME:DATA," per row, nothing between rows; empty for no rows.
[[nodiscard]] std::string manufacture_info_text(const std::vector<manufacture_row>& rows);

class manuf_info_form final : public page_form {
public:
    manuf_info_form();

    void show() override;   // refresh
    // Load and Clear follow the applied flag; the list is emptied when
    // APPLIED changed since the last show.
    void refresh();
    // OnLoad on the chosen file: the error box's text when the file gives
    // no lines (missing, unreadable, empty or with a line too long); the
    // list then stays as it was.
    std::optional<std::wstring> load_file(const std::filesystem::path& file);
    void clear() { rows_.clear(); }
    // Message 3024: the next show empties the list.
    void applied_changed() { clear_on_show_ = true; }
    void store() override;
    bool stores_while_applied() const override { return true; }

    const std::vector<manufacture_row>& rows() const { return rows_; }

private:
    std::vector<manufacture_row> rows_;
    bool clear_on_show_ = true;
};

}  // namespace zvbttool::benchrun
