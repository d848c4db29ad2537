#pragma once
// What a test view reads from the store when it is shown after APPLIED
// changed, and at RUN: the address input, the counters' address count, the
// site check's facts, the labels' texts and the key values of the timers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "benchrun/base/conversions.h"
#include "benchrun/views/prepare_site.h"
#include "benchrun/views/site_check.h"

namespace zvbttool::benchrun {

struct address_input_settings {
    std::optional<std::uint32_t> mode;     // SIZE_BTADDR_TYPE
    bool check_address = false;             // BOOL_BTADDR_ENABLE_CHECK_ADDR
    bool site_ready = false;                // BOOL_ENABLE_SITE_READY
    bool all_present = false;               // the single-site view's condition to take them
    bool address_input = false;             // mode 2, or mode 3 with the check
    bd_address_search search;
};
address_input_settings read_address_input();
// How to find the address in a scanned or handler text (the search keys).
bd_address_search read_address_search();

struct view_show_settings {
    std::string product_name;
    std::optional<std::string> device_name;   // DUT_DEVICE_NAME
    std::string operator_name;
    std::uint32_t address_count = 0;          // SIZE_BTADDR_COUNT
    int site_count = -1;                      // get_site_count
    std::map<std::uint32_t, std::string> items;
    site_check_facts facts;                   // without the site count (read at RUN)
};
view_show_settings read_view_show_settings();

// SIZE_SITE_COUNT, when present.
std::optional<std::uint32_t> read_site_count_setting();
// EEPROM_DUT_MAX_SIZE, 4096 when absent.
std::uint32_t read_eeprom_size();
std::optional<std::string> read_reader_name(int site);
std::optional<std::uint32_t> read_address_mode();

}  // namespace zvbttool::benchrun
