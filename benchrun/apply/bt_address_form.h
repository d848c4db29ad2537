#pragma once
// The BT ADDRESS page (dialog 144) without a window: where each DUT's
// Bluetooth address comes from (the mode), the range, the fixed address, how
// to find an address in a scanned text, and the NFC readers of the two sites.
//
// Which controls a mode shows is the table bt_address_visibility; a shown
// control is enabled unless the configuration is applied. Leaving the page
// checks the address texts, the count and the search fields, then stores
// every setting whatever the mode. A full reload from the datacenter happens
// at creation and at the first show after each APPLIED notification; other
// shows refresh only the current address and the count. Current is empty
// when the range has no next address to show. Each show of the "Configure"
// tab sets start, count and Current from the address range's state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/apply/page_form.h"
#include "benchrun/core/bt_address.h"

namespace zvbttool::benchrun {

enum bt_address_control : int {
    bt_mode = 1224,
    bt_start = 1227,
    bt_start_label = 1229,
    bt_count = 1226,
    bt_count_label = 1230,
    bt_current = 1225,
    bt_current_label = 1231,
    bt_fixed = 1262,
    bt_fixed_label = 1261,
    bt_search_type = 1135,
    bt_search_type_label = 1342,
    bt_index = 1235,
    bt_index_label = 1240,
    bt_keyword = 1233,
    bt_keyword_label = 1232,
    bt_prefix = 1252,
    bt_prefix_label = 1253,
    bt_delimiter = 1205,
    bt_example = 1234,
    bt_confirm = 1175,
    bt_site_ready = 1134,
    bt_browse = 1153,
    bt_chart_file = 1228,
    bt_always_write = 1003,
    bt_nfc_timeout = 1237,
    bt_nfc_data_size = 1239,
    bt_reader1 = 1236,
    bt_reader2 = 1238,
};

// The mode list in its order: entry text and the value of SIZE_BTADDR_TYPE.
struct bt_address_mode_row {
    const char* text;
    std::uint32_t mode;
};
inline constexpr bt_address_mode_row bt_address_modes[] = {
    {"NO WRITE", address_mode_no_write},
    {"RANGE", address_mode_range},
    {"BAR-CODE", address_mode_bar_code},
    {"FIX ADDR", address_mode_fixed},
    {"FROM TAG", address_mode_from_tag},
    {"FROM HANDLER", address_mode_from_handler},
};

// Which modes show a control (modes 0 to 7; 1 and 4 have no entry in the list).
struct bt_address_visibility_row {
    int id;
    bool shown[8];
};

// control                   0  1  2  3  4  5  6  7
inline constexpr bt_address_visibility_row bt_address_visibility[] = {
    {bt_mode,              {1, 1, 1, 1, 0, 1, 1, 1}},
    {bt_start_label,       {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_start,             {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_count_label,       {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_count,             {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_current_label,     {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_current,           {1, 0, 0, 0, 0, 0, 0, 0}},
    {bt_browse,            {0, 1, 0, 0, 0, 0, 0, 0}},
    {bt_chart_file,        {0, 1, 0, 0, 0, 0, 0, 0}},
    {bt_search_type_label, {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_search_type,       {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_keyword,           {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_keyword_label,     {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_index,             {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_index_label,       {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_prefix,            {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_prefix_label,      {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_delimiter,         {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_example,           {0, 0, 1, 1, 0, 0, 0, 1}},
    {bt_confirm,           {0, 0, 0, 1, 0, 0, 0, 0}},
    {bt_fixed_label,       {0, 0, 0, 0, 0, 1, 0, 0}},
    {bt_fixed,             {0, 0, 0, 0, 0, 1, 0, 0}},
    {bt_site_ready,        {0, 0, 1, 0, 0, 0, 0, 0}},
};

// The address fields' placeholder: the maker's prefix and 11:11:11.
inline constexpr const char* bd_address_placeholder = "00:5A:0D:11:11:11";
inline constexpr const char* nfc_reader_prefix = "ACS ACR122";
inline constexpr const char* chart_file_filter = "Chart Files (*.txt)|*.txt|All file (*.*)|*.*||";

// Whether an address text (separators ':' aside) is exactly 12 hexadecimal digits.
[[nodiscard]] bool is_valid_bd_address_text(const std::string& text);
// An address setting (0 start, 1 current, 2 fixed) as "XX:XX:XX:XX:XX:XX".
[[nodiscard]] std::string bd_address_setting_text(int kind);

class bt_address_form final : public page_form {
public:
    bt_address_form();

    // OnInitDialog: init_controls and the full load.
    void load() override;
    // WM_SHOWWINDOW.
    void show() override;
    // The lists (the NFC readers from the PC/SC service, each traced).
    void init_controls();
    // The current address and count; everything else when a reload is pending.
    void reload();
    // The "Configure" tab shown: the address range's state as a start shows
    // it (mirror_bd_address_range) in the stored start and count and in
    // Start, Count and Current, so that an APPLY takes the range as it
    // continues (Start holds what it showed until a full reload otherwise).
    void show_range_state();
    void show_mode_controls(std::uint32_t mode, bool applied);
    void update_nfc_controls();
    // The value of the selected entry; the current mode when none is selected.
    [[nodiscard]] std::uint32_t selected_mode() const;
    void select_mode(std::uint32_t mode);

    void mode_changed();
    void search_type_changed();
    void delimiter_clicked();
    // The chart file chosen with Browse (shown, never stored).
    void chart_file_chosen(const std::string& path);
    // 3024: the next show reloads everything.
    void applied_changed();

    std::optional<std::wstring> validate() const override;
    void store() override;
    leave_result kill_active() override;

    [[nodiscard]] std::uint32_t current_mode() const { return current_mode_; }

private:
    bool reload_pending_ = true;
    std::uint32_t current_mode_ = address_mode_no_write;
};

}  // namespace zvbttool::benchrun
