#pragma once
// The test views' bar-code input: a scanned line gives the pending address
// (scan state 1) and, where the operator must pick the site, a confirmation
// ("SITE1", "SITE2", or "N" to cancel; state 2) starts the run.

#include <cstdint>
#include <optional>
#include <string>

#include "benchrun/base/conversions.h"
#include "benchrun/views/prepare_site.h"

namespace zvbttool::benchrun {

inline constexpr const char* text_prompt_address = "Please Input BT Address";
inline constexpr const char* text_prompt_site = "Please Select Site";
inline constexpr const char* text_address_error = "Address Format Error";

// What one line asks of the view; unset fields stay as they are.
struct barcode_outcome {
    bool focus_only = false;                     // an empty line
    std::optional<std::string> prompt;
    std::optional<std::string> address_label;
    std::optional<int> run_site;                 // post 2024 (48, site - 1)
    bool disable_edit = false;
};

// The search record before the first show: a mode that never finds an address.
bd_address_search no_bd_address_search();

class barcode_scanner {
public:
    explicit barcode_scanner(view_variant variant);

    // At show: the search record, the single-site view's site-ready flag and
    // the two-site view's site count.
    void configure(const bd_address_search& search, bool site_ready, int site_count);

    // Enter in the edit box with its text.
    barcode_outcome on_barcode_line(const std::string& text, bool site1_running, bool site2_running);

    int scan_state() const { return state; }
    // Back to expect-an-address (after a run start).
    void expect_address() { state = 1; }
    std::uint64_t& pending_address() { return pending; }

private:
    barcode_outcome take_address(std::uint64_t address, bool site1_running);

    view_variant variant;
    bd_address_search search = no_bd_address_search();
    bool site_ready = false;
    int site_count = -1;
    int state = 1;
    std::uint64_t pending = no_pending_address;
};

}  // namespace zvbttool::benchrun
