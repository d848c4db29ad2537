#pragma once
// What the single-site view shows, as data: the item list with each item's
// status and output, the result field, the status line, the progress bar
// (with the EEPROM-write estimate of item 500) and the counters. Notifications
// reach it through the view's queue like the two-site view's.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchrun/core/step_result.h"
#include "benchrun/views/notification_queue.h"
#include "benchrun/views/two_site_model.h"
#include "benchrun/views/view_counters.h"

namespace zvbttool::benchrun {

struct single_view_row {
    std::uint32_t item = 0;
    std::string id;            // "%d"
    std::string description;
    std::string status;        // "PASS", "FAIL", "DONE"
    std::string result;        // RD mode's RESULT column
};

struct single_view_display {
    std::string result_text = "PASS";
    std::uint32_t result_colour = colour_pass;
    std::string status_line;
    bool run_enabled = true;
    bool running = false;
    std::vector<single_view_row> rows;
    int current_row = -1;
    bool progress_visible = false;
    bool progress_enabled = true;
    std::uint32_t progress_range = 100;
    std::uint32_t progress_pos = 0;
    bool eeprom_timer = false;   // timer 4024
    bool chip_fast = false;      // kind 6
};

struct single_view_events {
    bool focus_edit = false;     // timer 4035
    bool nfc_restart = false;    // NFC state 1 and timer 4034
    std::vector<int> nfc_states;  // kind 13 values in arrival order
};

class single_view_model {
public:
    explicit single_view_model(item_name_lookup item_name = {});

    single_view_display& display() { return shown; }
    const single_view_display& display() const { return shown; }
    view_counters& counters() { return counts; }
    const view_counters& counters() const { return counts; }

    // The script's items: one row each in ascending order, item 10 without a row.
    void set_items(const std::map<std::uint32_t, std::string>& items);
    void refill_rows();

    // Kind 0 (the view's own at RUN) and the testers' kinds for site 1; any
    // other site is ignored.
    void apply(int site, const ui_info& info, single_view_events& events);
    single_view_events apply_all(const std::vector<site_notification>& entries);

    // Timer 4024: one EEPROM estimate step for an EEPROM of size bytes.
    void eeprom_tick(std::uint32_t size);

private:
    single_view_display shown;
    view_counters counts;
    item_name_lookup item_name;
    std::vector<std::uint32_t> items;
    std::map<std::uint32_t, int> row_of_item;
};

}  // namespace zvbttool::benchrun
