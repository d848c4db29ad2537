#pragma once
// What the two-site view shows, as data: each site's result field, status
// line, bars, buttons and output rows, and the common counters. A drain of the
// notification queue applies every entry in arrival order; the widgets then
// render the state once, so a label or bar changed several times in one drain
// is set once, to its last value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/step_result.h"
#include "benchrun/views/notification_queue.h"
#include "benchrun/views/view_counters.h"

namespace zvbttool::benchrun {

inline constexpr std::uint32_t colour_neutral = 0xFF9600;
inline constexpr std::uint32_t colour_pass = 0x50FF1E;
inline constexpr std::uint32_t colour_fail = 0x5032FF;
inline constexpr std::uint32_t colour_status = 0x0096FF;
inline constexpr std::uint32_t colour_operator = 0xCD92B3;

// The display name of a script item (empty when unknown).
using item_name_lookup = std::function<std::string(std::uint32_t item)>;

struct two_site_display {
    std::string result_text;
    std::uint32_t result_colour = colour_neutral;
    std::string status_line;
    int run_progress = 0;    // kind 4
    int item_progress = 0;   // the tester's progress control
    bool run_visible = true;
    bool run_enabled = true;
    bool reply_visible = false;   // YES and NO
    bool running = false;
    std::string list_heading = "INFORMATION";
    std::vector<std::string> list_rows;
};

// What a drain asks of the window besides the controls.
struct two_site_events {
    bool focus_edit = false;                       // timer 1561
    bool nfc_restart[2] = {false, false};          // NFC state 1 and the site's timer
    std::vector<int> nfc_states[2];                // kind 13 values in arrival order
};

class two_site_model {
public:
    explicit two_site_model(item_name_lookup item_name = {});

    two_site_display& site(int site) { return sites[site == 2 ? 1 : 0]; }
    const two_site_display& site(int site) const { return sites[site == 2 ? 1 : 0]; }
    view_counters& counters() { return counts; }
    const view_counters& counters() const { return counts; }

    void apply(int site, const ui_info& info, two_site_events& events);
    two_site_events apply_all(const std::vector<site_notification>& entries);

    // A failed check or the start of the check: the site's result field red
    // with the code (an empty code clears it).
    void show_code(int site, const std::string& code);
    // Check start: result field and status line empty, RUN disabled, run bar 0.
    void reset_site(int site);

    // YES or NO: the buttons hide, RUN shows; the kind-5 reply to hand to the tester.
    ui_info reply(int site, bool yes);

private:
    two_site_display sites[2];
    view_counters counts;
    item_name_lookup item_name;
};

}  // namespace zvbttool::benchrun
