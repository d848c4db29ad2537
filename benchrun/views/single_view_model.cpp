/*
 * Reduces queued notifications to plain display data, so that rendering only has to read the
 * result. An item start selects the current row, and the item end and output that follow are
 * written to that row. What is not display state, such as focus or NFC changes, is gathered in an
 * events object for the caller. The EEPROM estimate advances only through eeprom_tick while the
 * item start has its timer flag set.
 */
#include "benchrun/views/single_view_model.h"

#include <utility>

#include "benchrun/views/output_tokens.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Item 10 has no row in the list.
constexpr std::uint32_t item_without_row = 10;
constexpr int item_flash_write = 20;
constexpr int item_eeprom_write = 500;

}  // namespace

single_view_model::single_view_model(item_name_lookup name) : item_name(std::move(name)) {}

void single_view_model::set_items(const std::map<std::uint32_t, std::string>& script_items)
{
    items.clear();
    for (const auto& entry : script_items) {
        if (entry.first != item_without_row) {
            items.push_back(entry.first);
        }
    }
    refill_rows();
}

// Rebuilds the rows from the stored items, which discards every status and output and leaves no
// row current. Each index in row_of_item is the row's position, so the two must be rebuilt
// together.
void single_view_model::refill_rows()
{
    shown.rows.clear();
    row_of_item.clear();
    shown.current_row = -1;
    for (std::uint32_t item : items) {
        row_of_item[item] = static_cast<int>(shown.rows.size());
        // An empty lookup is tested first because calling an empty std::function throws.
        shown.rows.push_back({item, std::to_string(item), item_name ? item_name(item) : std::string(), {}, {}});
    }
}

void single_view_model::apply(int site, const ui_info& info, single_view_events& events)
{
    if (site != 1) {
        get_trace_printer()("[ERROR] device number is error");
        return;
    }
    // Points into the rows, so it must not be used after refill_rows has cleared them; kind 0
    // returns without touching it.
    single_view_row* row = shown.current_row >= 0 ? &shown.rows[static_cast<std::size_t>(shown.current_row)] : nullptr;
    switch (info.kind) {
    case 0:
        shown.result_text.clear();
        shown.status_line.clear();
        shown.run_enabled = false;
        refill_rows();
        shown.running = true;
        return;
    case ui_info::kind_start:
        shown.chip_fast = info.start_flag != 0;
        return;
    case ui_info::kind_end:
        shown.run_enabled = true;
        shown.progress_pos = 0;
        shown.progress_visible = false;
        shown.progress_enabled = false;
        shown.eeprom_timer = false;
        shown.running = false;
        return;
    case ui_info::kind_status:
        shown.status_line = info.text;
        return;
    case view_kind_item_progress:
        shown.progress_pos = static_cast<std::uint32_t>(info.value);
        return;
    case ui_info::kind_item_start: {
        auto found = row_of_item.find(static_cast<std::uint32_t>(info.value));
        // An item without a row, such as 10, leaves no current row, so its end and output are
        // dropped instead of landing on the previous item's row.
        shown.current_row = found == row_of_item.end() ? -1 : found->second;
        shown.result_colour = colour_neutral;
        shown.result_text = std::to_string(info.value);
        if (info.value == item_flash_write || info.value == item_eeprom_write) {
            shown.progress_pos = 0;
            shown.progress_visible = true;
            shown.progress_enabled = true;
            if (info.value == item_eeprom_write) {
                shown.progress_range = eeprom_progress_range;
            }
        } else {
            shown.progress_visible = false;
        }
        // Set on each item start, so any item other than the EEPROM write also ends the estimate.
        shown.eeprom_timer = info.value == item_eeprom_write;
        return;
    }
    case ui_info::kind_item_end:
        if (row != nullptr) {
            // Any value other than 1 or 2 counts as a pass.
            row->status = info.value == 1 ? "FAIL" : info.value == 2 ? "DONE" : "PASS";
        }
        return;
    case ui_info::kind_output:
        if (row != nullptr) {
            row->result = joined_output(info.text);
        }
        return;
    case ui_info::kind_result: {
        const bool pass = info.pass_flag != 0;
        counts.count(pass);
        shown.result_colour = pass ? colour_pass : colour_fail;
        shown.result_text = pass ? "PASS" : info.text;
        // The run button stays as it is here; it is enabled again by the end notification.
        shown.running = false;
        events.focus_edit = true;
        events.nfc_restart = true;
        return;
    }
    case ui_info::kind_nfc_state:
        events.nfc_states.push_back(info.value);
        return;
    default:
        return;   // 2 to 5: the single-site view shows none of them
    }
}

single_view_events single_view_model::apply_all(const std::vector<site_notification>& entries)
{
    // One events object covers the batch: repeated flags merge into one request, while NFC values
    // are all kept in order.
    single_view_events events;
    for (const auto& entry : entries) {
        apply(entry.site, entry.info, events);
    }
    return events;
}

void single_view_model::eeprom_tick(std::uint32_t size)
{
    if (!shown.eeprom_timer) {
        return;
    }
    // The position stops at 990 of 1000, so the estimate alone never shows a full bar.
    shown.progress_pos = eeprom_progress_next(shown.progress_pos, size, shown.chip_fast);
}

}  // namespace zvbttool::benchrun
