#pragma once
// The routines that power a site's DUT through its test board and open the
// link to it, shared by the power and connection steps and by the items that
// power-cycle the DUT themselves. All run on the site's tester thread, return
// false on a failure and never throw.

#include <cstdint>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

class tester;

// The interface-select value for the board: selector 0 true, 1 false, 2 the
// chip's interface flag; any other selector false.
bool get_chip_power_property(std::uint32_t selector, std::uint32_t device_key);
// The board supply type of the chip's system power (0 when none is known).
void get_chip_system_power(std::uint32_t device_key, std::uint32_t& type);
// Power-cycles the DUT into the board test mode of type: 1 the boot loader
// (test mode 0); 0 by the code type (2 -> 4, 1 -> 1, else 2); 2 test mode 3
// without control bit 30. Waits delay_ms after switching off.
bool set_board_adapter_mode(int type, tester& owner, std::uint32_t delay_ms);
// Closes the DUT link and switches the DUT's supplies off.
bool reset_dut_connection(tester& owner);
// Waits until the DUT's link opens and the DUT answers, by the key's
// interface field (bits 17 to 19): 0 two short settles, 1 (USB) three 2 s waits.
bool wait_usb_attach(tester& owner);
// The embedded-flash link chips: the link's baud rate set through the
// debug-access client; true at once for other chips.
bool prechange_baud_rate(tester& owner);
// The embedded-flash link chips: the RF LDO script; true for other chips.
bool turn_on_rf_pa_ldo(tester& owner);
bool load_rf_ldo_script(tester& owner);

// The RF LDO and PA LDO register script of the embedded-flash link chips.
const std::vector<std::string>& rf_ldo_script();

}  // namespace zvbttool::benchrun
