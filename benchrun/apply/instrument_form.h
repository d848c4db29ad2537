#pragma once
// The Instrument page (dialog 143) without a window: the voltage, current
// and laser meters the script names (their model names as the group
// captions), and the laser meter's serial port and baud rate, the only
// values it stores. The meters' GPIB fields are shown and never filled or
// stored.

#include <string>
#include <vector>

#include "benchrun/apply/device_form.h"
#include "benchrun/apply/page_form.h"

namespace zvbttool::benchrun {

enum instrument_control : int {
    ins_voltage_group = 1235,
    ins_voltage_interface = 1135,
    ins_voltage_board = 1234,
    ins_voltage_primary = 1203,
    ins_voltage_secondary = 1204,
    ins_current_group = 1236,
    ins_current_interface = 1136,
    ins_current_board = 1025,
    ins_current_primary = 1205,
    ins_current_secondary = 1206,
    ins_laser_group = 1237,
    ins_laser_port = 1137,
    ins_laser_baud = 1198,
};

// Disabled while applied, in this order.
inline constexpr int instrument_applied_controls[] = {
    ins_voltage_interface, ins_voltage_board, ins_voltage_primary, ins_voltage_secondary, ins_current_interface,
    ins_current_board,     ins_current_primary, ins_current_secondary, ins_laser_port, ins_laser_baud,
};

// The maker's USB driver, offered before the serial ports.
inline constexpr const char* usb_port_name = "USB";
inline constexpr const char* text_laser_meter_unknown = "Laser-Meter is unknown";

class instrument_form final : public page_form {
public:
    explicit instrument_form(station_ports ports);

    // init_controls: the port and baud lists (read once), then refresh.
    void load() override;
    // Shown: disable_controls while applied, else refresh.
    void show() override;
    // The meters' names from the script header and the laser meter's selection.
    void refresh();
    void disable_controls();

    leave_result kill_active() override;

private:
    station_ports ports_;
};

}  // namespace zvbttool::benchrun
