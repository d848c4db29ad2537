#pragma once
// The DEVICE page (dialog 139) without a window: the number of sites, each
// site's access port and baud rate, the shielding-box type with each site's
// box port and baud rate, and a free information text per site.
//
// The port lists are read once, when the page is made: the serial ports less
// the FT232H bridges' ports, which the test boards own. A stored port the
// listing lacks (unplugged, or a pseudo-terminal) is added to its own list
// and selected, so the page shows what the settings say; a missing port then
// fails the apply's port step. An FT232H port is never offered.

#include <cstdint>
#include <string>
#include <vector>

#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

enum device_control : int {
    dev_site_count = 1213,
    dev_box_type = 1214,
    dev_site1_port = 1200,
    dev_site1_baud = 1199,
    dev_box1_port = 1204,
    dev_box1_baud = 1202,
    dev_site1_info = 1024,
    dev_site2_port = 1201,
    dev_site2_baud = 1203,
    dev_box2_port = 1206,
    dev_box2_baud = 1205,
    dev_site2_info = 1025,
};

// The enable table: mode 0 unused, 1 applied, 2 one site, 3 two sites.
struct device_control_row {
    int id;
    bool mode[4];
};

// control           mode 0 mode 1 mode 2 mode 3
inline constexpr device_control_row device_control_states[] = {
    {dev_site_count, {false, false, true, true}},
    {dev_site1_port, {false, false, true, true}},
    {dev_site1_baud, {false, false, true, true}},
    {dev_site1_info, {false, false, true, true}},
    {dev_site2_port, {false, false, false, true}},
    {dev_site2_baud, {false, false, false, true}},
    {dev_site2_info, {false, false, false, true}},
};

inline constexpr int device_mode_applied = 1;
inline constexpr int device_mode_one_site = 2;
inline constexpr int device_mode_two_sites = 3;

// The ports the page offers: the machine's serial ports and the FT232H ports among them.
struct station_ports {
    std::vector<std::string> serial;
    std::vector<std::string> ftdi;
};
// The ports of this machine (platform/serial_list, the FT232H scan).
station_ports list_station_ports();
// serial less every FT232H port (its first equal entry, exact comparison).
std::vector<std::string> offered_ports(const station_ports& ports);

inline constexpr const char* text_baud_empty = "Select Baud Rate Is Empty.";

class device_form final : public page_form {
public:
    explicit device_form(station_ports ports);

    // fill_controls.
    void load() override;
    // Shown: the applied or site mode, and the site count locked for
    // devices whose key's bits 17 to 19 are 001.
    void show() override;
    // The enable table for a mode, then the box type and box controls.
    void set_device_controls(int mode);
    // CBN_SELCHANGE of 1213 and of 1214.
    void site_count_changed();
    void box_type_changed();

    leave_result kill_active() override;

    [[nodiscard]] int site_count() const { return site_count_; }

private:
    void fill_port_list(int id, const std::string& key);
    void fill_baud_list(int id, const std::string& key, const std::vector<std::wstring>& bauds);
    void enable_box_controls(bool box1, bool box2);
    [[nodiscard]] bool pkx_box() const;

    station_ports ports_;
    int site_count_ = 1;
};

}  // namespace zvbttool::benchrun
