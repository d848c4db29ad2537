#pragma once
// Item-specific checks: rules that tie several parameters of a test item
// together (a serial prefix that must fit, voltage windows that must leave a
// gap, options of which one must be on). The definition reader installs one
// on the box of each item listed in item_check_for; the script assembly runs
// it (RunCheck, on a copy of the box) before it writes the item. A check reads
// the parameters' current values ("P_VALUE", found by MSFNAME) and never
// changes them; it empties the error text first and leaves one message there
// on failure.
//
// Limits are compared in thousandths: (a - b) x 1000 or a x 1000, truncated
// toward zero, against a whole threshold.

#include <string>
#include <string_view>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// The maximum minus the minimum must exceed the gap, and the minimum must be
// at least 1.1 (1100 thousandths).
bool check_max_min_delta(const param_handle& box, std::wstring_view max_name, std::wstring_view min_name,
                         std::wstring_view gap_name, std::wstring& error);
// The maximum minus the minimum must be at least 1.
bool check_max_min_gap(const param_handle& box, std::wstring_view max_name, std::wstring_view min_name,
                       std::wstring& error);
// The step from the lower to the higher level must lie from 2.501 to 7.499.
bool check_power_level_step(const param_handle& box, std::wstring_view higher_name, std::wstring_view lower_name,
                            std::wstring& error);
// ALGORITHM must not be 0, and MAX - MIN must reach the threshold (thousandths).
bool check_algorithm_limits(const param_handle& box, int item_number, long long threshold, std::wstring& error);

// The installed checks (item_check_function form).
bool check_serial_prefix(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_eeprom_size(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_limit_delta(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_pl_limits(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_3v1_1v8_limits(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_ldo18_limits(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_pfm_pwm_limits(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_bdr_edr_levels(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_enable_flags(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_rf_auto_cal(const param_handle& items, const param_handle& box, std::wstring& error);
bool check_packet_types(const param_handle& items, const param_handle& box, std::wstring& error);
// Item 500: the EEPROM size item 10 sets must hold what the image container
// needs (its USED_EEP_SIZE, else the data of the embedded container).
bool check_bin_eeprom_size(const param_handle& items, const param_handle& box, std::wstring& error);

// The check installed on the box of a test item, by item number; empty for
// an item without one.
item_check_function item_check_for(int item_number);

}  // namespace zvbttool::scribbet
