#pragma once
// A site run's preparation in a test view: the operator's pending address
// (consumed once), the view's callback and progress control, the FROM TAG
// address and device name, and the site's devices; or the error text the
// view shows in a message box.

#include <cstdint>
#include <optional>
#include <string>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/tester.h"

namespace zvbttool::benchrun {

enum class view_variant { single_site, two_site, handler };

inline constexpr std::uint64_t no_pending_address = ~0ull;

inline constexpr const char* text_input_address = "PLEASE INPUT BT-ADDRESS!!";
inline constexpr const char* text_no_instrument = "get instrument pointer(0) failed";
inline constexpr const char* text_program_error = "This is a program error";

struct prepare_request {
    view_variant variant = view_variant::single_site;
    int site = 1;
    bool address_input = false;                   // BAR-CODE, or NO WRITE with the address check
    std::optional<std::uint32_t> address_mode;    // SIZE_BTADDR_TYPE (see prepare_site)
    std::uint64_t tag_address = 0;                 // FROM TAG: read from the tag
    std::string tag_device_name;
    // Handler view: the site's address (0 when none), serial number and
    // operator ID (none when the handler gives none) from the handler.
    std::uint64_t handler_address = 0;
    std::string handler_serial;
    std::optional<std::string> handler_operator;
    boost::function<void(const ui_info&)> callback;
    zvbtdev::progress_callback progress;
    site_instruments instruments;                  // the site's DUT, board and RF instrument
};

struct prepared_site {
    std::string error;          // empty on success
    site_run_config config;
    site_instruments instruments;
    bool address_taken = false;  // the pending address went into the run
};

// Prepares the run; pending_address is cleared to all ones when taken. The
// two-site view reads the address mode at RUN (absent: a program error); the
// single-site view hands the mode read at show.
prepared_site prepare_site(const prepare_request& request, std::uint64_t& pending_address);

// The site's devices in the store.
site_instruments store_site_instruments(int site);

}  // namespace zvbttool::benchrun
