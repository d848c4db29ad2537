#pragma once
// Which keys a test view acts on while its sites run.

namespace zvbttool::benchrun {

// Messages a test view posts to itself.
inline constexpr unsigned msg_run_site = 2024;           // wParam 48, lParam site - 1
inline constexpr unsigned msg_operator_id = 2025;        // wParam 16, lParam 89
inline constexpr unsigned run_site_wparam = 48;
inline constexpr unsigned operator_id_wparam = 16;
inline constexpr int operator_id_lparam = 89;

// F8 (the operator-ID dialog): single-site view while site 1 is idle; two-site
// view with two sites while neither runs, with one site while site 1 is idle.
bool operator_id_allowed(bool two_site_view, int site_count, bool site1_running, bool site2_running);

// Enter hands the bar-code line over (two-site view): in address-input mode
// when site 2 is free with two sites or site 1 is free with at least one.
bool two_site_barcode_allowed(bool address_input, int site_count, bool site1_running, bool site2_running);

}  // namespace zvbttool::benchrun
