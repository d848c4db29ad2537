/*
 * Folds notifications into the display state of two sites. apply_all passes the entries one by one
 * to apply, which changes the site's fields or the common counters and collects in the events what
 * the window has to do itself. show_code, reset_site and reply change the same fields from the
 * view's side, around a check and after a question.
 */
#include "benchrun/views/two_site_model.h"

#include <utility>

#include "benchrun/views/output_tokens.h"

namespace zvbttool::benchrun {

two_site_model::two_site_model(item_name_lookup name) : item_name(std::move(name)) {}

void two_site_model::apply(int site_number, const ui_info& info, two_site_events& events)
{
    // site() maps every number but 2 to the first site, so a stray number has to stop here or it
    // would change site 1.
    if (site_number != 1 && site_number != 2) {
        return;
    }
    auto& shown = site(site_number);
    const int index = site_number - 1;
    switch (info.kind) {
    case ui_info::kind_label_text:
        shown.result_text = info.text;
        return;
    case ui_info::kind_colour:
        shown.result_colour = static_cast<std::uint32_t>(info.colour);
        return;
    case ui_info::kind_progress:
        shown.run_progress = info.value;
        return;
    case view_kind_item_progress:
        shown.item_progress = info.value;
        return;
    // The question puts YES and NO in place of RUN; reply() swaps them back.
    case ui_info::kind_reply:
        shown.reply_visible = true;
        shown.run_visible = false;
        return;
    case ui_info::kind_end:
        shown.run_enabled = true;
        shown.run_progress = 100;
        shown.running = false;
        return;
    case ui_info::kind_status:
        shown.status_line = info.text;
        return;
    case ui_info::kind_item_start: {
        shown.result_colour = colour_neutral;
        shown.result_text = std::to_string(info.value);
        // Without a lookup the name is empty, and item 7 gives the heading "ITEM 7 : " with one
        // more space.
        const std::string name = item_name ? item_name(static_cast<std::uint32_t>(info.value)) : std::string();
        shown.list_heading = "ITEM " + std::to_string(info.value) + " : " + name + " ";
        return;
    }
    case ui_info::kind_output:
        shown.list_rows = output_rows(info.text);
        return;
    // Each result entry counts once, so a repeated one would raise the total again. The running
    // flag is cleared here and at kind_end, whichever comes first, but RUN is enabled again only
    // at kind_end.
    case ui_info::kind_result: {
        const bool pass = info.pass_flag != 0;
        counts.count(pass);
        shown.running = false;
        shown.result_colour = pass ? colour_pass : colour_fail;
        shown.result_text = pass ? "PASS" : info.text;
        events.focus_edit = true;
        events.nfc_restart[index] = true;
        return;
    }
    case ui_info::kind_nfc_state:
        events.nfc_states[index].push_back(info.value);
        return;
    default:
        return;   // 0, 6, 10
    }
}

two_site_events two_site_model::apply_all(const std::vector<site_notification>& entries)
{
    two_site_events events;
    for (const auto& entry : entries) {
        apply(entry.site, entry.info, events);
    }
    return events;
}

void two_site_model::show_code(int site_number, const std::string& code)
{
    auto& shown = site(site_number);
    shown.result_colour = colour_fail;
    shown.result_text = code;
}

// The colour, the heading and the rows of the last run stay until new entries replace them.
void two_site_model::reset_site(int site_number)
{
    auto& shown = site(site_number);
    shown.result_text.clear();
    shown.status_line.clear();
    shown.run_enabled = false;
    shown.run_progress = 0;
}

ui_info two_site_model::reply(int site_number, bool yes)
{
    auto& shown = site(site_number);
    shown.reply_visible = false;
    shown.run_visible = true;
    ui_info answer;
    answer.kind = ui_info::kind_reply;
    answer.answer = yes ? 1 : 0;
    return answer;
}

}  // namespace zvbttool::benchrun
