/*
 * Turns "NAME,DATA" lines into rows and the rows into one stored text. The form keeps the rows
 * between load_file and store, and applied_changed marks them to be dropped at the next refresh.
 */
#include "benchrun/apply/manufacture_info.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/e2p_readers.h"

namespace zvbttool::benchrun {

std::vector<manufacture_row> manufacture_rows(const std::vector<std::string>& lines)
{
    std::vector<manufacture_row> rows;
    for (const auto& line : lines) {
        // Only the first comma splits, so "LOT,12,5" gives the name "LOT" and the data "12,5".
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        rows.push_back({line.substr(0, comma), line.substr(comma + 1)});
    }
    return rows;
}

std::string manufacture_info_text(const std::vector<manufacture_row>& rows)
{
    std::string text;
    for (const auto& row : rows)
        text += row.name + ":" + row.data + ",";
    return text;
}

manuf_info_form::manuf_info_form()
{
    add(mi_list, control_kind::list);
    add(mi_load, control_kind::button, L"Load");
    add(mi_clear, control_kind::button, L"Clear");
}

void manuf_info_form::show() { refresh(); }

void manuf_info_form::refresh()
{
    enable_control(!applied(), mi_load, *this);
    enable_control(!applied(), mi_clear, *this);
    // The flag starts out true and is reset here, so later shows keep the rows until APPLIED
    // changes again.
    if (clear_on_show_) {
        rows_.clear();
        clear_on_show_ = false;
    }
}

std::optional<std::wstring> manuf_info_form::load_file(const std::filesystem::path& file)
{
    // get_file_lines refuses a file with a line of 8192 characters or more.
    const std::vector<std::string> lines = e2pfile::get_file_lines(file.wstring());
    if (lines.empty())
        return to_wide(text_load_manufacture_info);
    // Reached only when the file gave lines; if none of them has a comma, the list becomes empty
    // and the load still succeeds.
    rows_ = manufacture_rows(lines);
    return std::nullopt;
}

void manuf_info_form::store() { dc_set_string(MANUFACTURE_INFO, manufacture_info_text(rows_)); }

}  // namespace zvbttool::benchrun
