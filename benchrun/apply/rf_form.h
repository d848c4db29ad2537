#pragma once
// The RF METER page (dialog 145) without a window: the RF instrument the
// script names, its connection (GPIB addresses, or the IQflex's IP address
// and cable port), each site's cable loss, the MT8852's BLE serial port and
// the channels of the frequency calibration, transmit-power verification and
// receive-sensitivity rows. Only the fields the script's items need are
// enabled (the item tables below). With the station's test boards as
// instrument (2003) the chosen channels are also written into the parameters
// of items 2081, 2201 and 2301 of the published script.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "benchrun/apply/device_form.h"
#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

enum rf_control : int {
    rf_meter_group = 1324,
    rf_interface = 1138,
    rf_board_label = 1337,
    rf_board = 1027,
    rf_primary_label = 1340,
    rf_primary = 1209,
    rf_secondary_label = 1341,
    rf_secondary = 1210,
    rf_ip_address = 1336,
    rf_cable_port = 1198,
    rf_site1_loss = 1139,
    rf_site2_loss = 1140,
    rf_ext_port = 1320,
    rf_ext_baud = 1321,
    rf_freq_primary_check = 1173, rf_freq_second_check = 1174, rf_freq_third_check = 1175,
    rf_freq_primary = 1135, rf_freq_second = 1162, rf_freq_third = 1163,
    rf_tx_primary_check = 1170, rf_tx_second_check = 1171, rf_tx_third_check = 1172,
    rf_tx_primary = 1180, rf_tx_second = 1178, rf_tx_third = 1179,
    rf_rx_primary_check = 1176, rf_rx_second_check = 1177, rf_rx_third_check = 1184,
    rf_rx_primary = 1183, rf_rx_second = 1181, rf_rx_third = 1182,
};

// Disabled by a refresh and while applied, in this order.
inline constexpr int rf_read_only_controls[] = {
    rf_board,       rf_primary,   rf_secondary, rf_ip_address, rf_cable_port,       rf_site1_loss,       rf_site2_loss,
    rf_freq_primary, rf_freq_second, rf_freq_third, rf_tx_primary, rf_tx_second,     rf_tx_third,         rf_rx_primary,
    rf_rx_second,   rf_rx_third,  rf_rx_primary_check, rf_rx_second_check, rf_rx_third_check, rf_ext_port, rf_ext_baud,
};

// An item that makes the script use the instrument, and what it needs.
struct rf_item_row {
    std::uint32_t item;
    bool freq_cal_needed;
    bool ext_port_needed;
};

// item  freq_cal ext_port
inline constexpr rf_item_row mt8852_items[] = {
    {2080, true, false}, {2100, true, false}, {2110, true, false}, {2120, true, false}, {2130, true, false},
    {2140, true, false}, {2200, true, false}, {2150, true, false}, {2580, true, false}, {2640, true, false},
    {2680, true, false},
    {2298, false, false}, {2180, false, false}, {8050, false, false}, {8100, false, false}, {8150, false, false},
    {8200, false, false}, {8250, false, false}, {8300, false, false}, {8350, false, false}, {8400, false, false},
    {8605, false, false}, {8610, false, false}, {8615, false, false}, {8620, false, false}, {8625, false, false},
    {8630, false, false},
    {8805, false, true}, {8810, false, true}, {8815, false, true}, {8820, false, true}, {8825, false, true},
    {8830, false, true},
};
inline constexpr rf_item_row n4010a_items[] = {
    {2080, true, false}, {2100, true, false}, {2110, true, false}, {2120, true, false}, {2130, true, false},
    {2140, true, false}, {2200, true, false},
    {2180, false, false}, {7705, false, false}, {7710, false, false}, {7715, false, false}, {7720, false, false},
    {7725, false, false}, {7730, false, false}, {7735, false, false}, {7740, false, false}, {7805, false, false},
    {7810, false, false}, {7815, false, false}, {7820, false, false}, {7825, false, false}, {7830, false, false},
    {7835, false, false},
};
inline constexpr rf_item_row iqflex_items[] = {
    {2080, true, false}, {2100, true, false}, {2110, true, false}, {2120, true, false}, {2130, true, false},
    {2140, true, false}, {2200, true, false},
    {2180, false, false},
};
// The test boards: the frequency-calibration items, the BLE ones among them,
// and the frequency-calibration items whose rows are checked on leaving.
inline constexpr std::uint32_t board_freq_cal_items[] = {2101, 2111, 2121, 2131, 2141, 2581, 2641, 2671, 2681, 2701, 2911};
inline constexpr std::uint32_t board_ble_items[] = {2671, 2681, 2911};
inline constexpr std::uint32_t board_freq_check_items[] = {2101, 2111, 2121, 2131, 2141};

// One row of a channel group: its check box and drop-down with their parameters.
struct rf_channel_row {
    int check;
    const char* check_param;
    int list;
    const char* list_param;
};
// A channel group: the item holding it, its rows (primary, second, third)
// and the validate bit that checks them.
struct rf_channel_group {
    std::uint32_t item;
    unsigned flag;
    rf_channel_row rows[3];
};
inline constexpr rf_channel_group rf_channel_groups[] = {
    {2081, 0x1, {{rf_freq_primary_check, "PCHSEL", rf_freq_primary, "PFREQ"},
                 {rf_freq_second_check, "SCHSEL", rf_freq_second, "SFREQ"},
                 {rf_freq_third_check, "TCHSEL", rf_freq_third, "TFREQ"}}},
    {2201, 0x2, {{rf_tx_primary_check, "PCHSEL", rf_tx_primary, "PFREQ"},
                 {rf_tx_second_check, "SCHSEL", rf_tx_second, "SFREQ"},
                 {rf_tx_third_check, "TCHSEL", rf_tx_third, "TFREQ"}}},
    {2301, 0x10, {{rf_rx_primary_check, "PCHSEL", rf_rx_primary, "PFREQ"},
                  {rf_rx_second_check, "SCHSEL", rf_rx_second, "SFREQ"},
                  {rf_rx_third_check, "TCHSEL", rf_rx_third, "TFREQ"}}},
};

// validate's bits.
inline constexpr unsigned rf_check_gpib = 0x4;
inline constexpr unsigned rf_check_cable_loss = 0x8;

inline constexpr const char* text_rf_id_failed = "get RFINDEVICE id failed, please check msf file.";

// "a.b.c.d" with the first octet most significant; a missing or bad octet reads 0.
[[nodiscard]] std::uint32_t ipv4_value(const std::string& text);
[[nodiscard]] std::string ipv4_text(std::uint32_t address);

class rf_form final : public page_form {
public:
    explicit rf_form(station_ports ports);

    // OnInitDialog: init_controls, then refresh.
    void load() override;
    // Shown: refresh while not applied, else the read-only list disabled.
    void show() override;
    void init_controls();
    // Rebuilds the fields from the script when a refresh is pending; the
    // error box's text when the script names no usable instrument.
    std::wstring refresh();
    void show_meter_fields();
    void load_channel_group(const std::string& params, int group);
    // The page's own check of the fields the flags name; the sheet's
    // validate() stays the base's.
    using page_form::validate;
    [[nodiscard]] bool validate(unsigned flags) const;
    [[nodiscard]] bool check_channel_rows(int group) const;
    // Writes the settings; false at the first field that does not read.
    bool store_settings();

    // 3024 and 3025: the next show refreshes.
    void applied_changed();
    void site_count_changed() { needs_refresh_ = true; }

    leave_result kill_active() override;

    // The error box a show's refresh raised, once.
    std::wstring take_message() { return std::exchange(message_, {}); }

    [[nodiscard]] int meter_id() const { return meter_id_; }
    [[nodiscard]] bool needs_refresh() const { return needs_refresh_; }

private:
    void show_in_combo(int id, const std::string& text);

    station_ports ports_;
    int meter_id_ = -1;
    bool needs_refresh_ = true;
    bool freq_cal_needed_ = false;
    bool ext_port_needed_ = false;
    std::wstring message_;
};

}  // namespace zvbttool::benchrun
