/*
 * Looks up pages in the table, grows the sheet's tabs from SYSTEM to all eight, and saves the
 * settings at the sheet's end.
 */
#include "benchrun/apply/config_sheet.h"

#include <algorithm>

#include "benchrun/apply/page_form.h"
#include "benchrun/core/env_settings.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

const config_page_row& config_page_row_of(config_page page)
{
    // The result is dereferenced unchecked, so a new config_page value needs its row in
    // config_page_rows.
    return *std::find_if(std::begin(config_page_rows), std::end(config_page_rows),
                         [page](const config_page_row& row) { return row.page == page; });
}

config_sheet_model::config_sheet_model()
{
    for (const auto& row : config_page_rows) {
        if (row.page == config_page::system)
            shown_.push_back(row.page);
        else
            pending_.push_back(row.page);
    }
}

std::vector<config_page> config_sheet_model::show_pages(int mode)
{
    std::vector<config_page> added;
    if (mode != show_pending_pages)
        return added;
    for (const auto page : pending_) {
        // pending_ is never emptied, so this test is what keeps a second call from adding a tab
        // twice.
        if (std::find(shown_.begin(), shown_.end(), page) != shown_.end())
            continue;
        shown_.push_back(page);
        added.push_back(page);
    }
    return added;
}

std::wstring configure_leave_error(bool applied) { return applied ? std::wstring() : std::wstring(text_press_apply); }

bool save_settings_at_sheet_end(std::wstring& problems)
{
    problems.clear();
    // Settings that were not applied are not saved, and problems stays empty.
    if (!applied_setting())
        return false;
    problems = to_wide(env_settings_save_text(save_env_settings()));
    return true;
}

}  // namespace zvbttool::benchrun
