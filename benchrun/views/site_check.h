#pragma once
// Whether a site may run: the checks a test view makes on RUN before it
// prepares the site (site count, the script header's "GU" and "RFINDEVICE",
// the site's test board and, in the single-site view, the RF instrument).
// The result is an error code text, empty when the site may run.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zvbttool::benchrun {

// Error codes the views produce before a run.
inline constexpr const char* code_board_not_ready = "0000-04";
inline constexpr const char* code_missing_value = "0000-97";
inline constexpr const char* code_rf_check_failed = "0000-98";

// RF instrument models of "RFINDEVICE".
inline constexpr std::uint32_t rf_model_mt8852a = 2001;
inline constexpr std::uint32_t rf_model_mt8852b = 2002;
inline constexpr std::uint32_t rf_model_test_board = 2003;
inline constexpr std::uint32_t rf_model_n4010a = 2401;
inline constexpr std::uint32_t rf_model_iqflex = 2501;
// The least N4010A firmware version the single-site view accepts.
inline constexpr std::uint32_t n4010_min_firmware = 0x50300;

// The script header's numeric values: only values that are wholly decimal
// and not 0xFFFFFFFF.
std::map<std::string, std::uint32_t> header_numbers(const std::map<std::string, std::string>& header);
// Whether any item lies in 2079..2999 or 8000..8999.
bool script_has_rf_items(const std::map<std::uint32_t, std::string>& items);

// What the checks read, gathered when the view is shown and at RUN.
struct site_check_facts {
    std::optional<std::uint32_t> site_count;       // SIZE_SITE_COUNT, when present
    std::map<std::string, std::uint32_t> header;    // header_numbers
    bool rf_items = false;
};

// The device checks; store_site_probes() works on the site's devices in the
// store, tests put their own.
struct site_probes {
    std::function<bool(int site)> board_alive;               // check_site_test_board
    std::function<void(int site)> release_board;             // release_site_test_board
    std::function<bool(int site, bool check)> attach_board;  // attach_site_port
    std::function<bool(int site)> board_exists;
    std::function<bool(int site)> board_rf_init;
    std::function<bool(int site)> rf_exists;
    // The model's own check of the RF instrument (reopen, options and
    // firmware, version text); false when it fails.
    std::function<bool(int site, std::uint32_t model)> rf_check;
};
site_probes store_site_probes();

// The single-site view's check of site 1.
std::string check_single_site(const site_check_facts& facts, const site_probes& probes);
// The two-site view's check of site 1 or 2.
std::string check_two_site(int site, const site_check_facts& facts, const site_probes& probes);
// The handler view's check of site 1 or 2: as the two-site view's, except
// that a dead board is released and attached again and the check fails
// with "0000-04" whatever that gives.
std::string check_handler_site(int site, const site_check_facts& facts, const site_probes& probes);

}  // namespace zvbttool::benchrun
