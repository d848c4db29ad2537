#pragma once
// A run's fixed steps (init, address check, box, power-on, connect, chip
// check, supply and power mode, address write, power-off, alarm, box) on
// sites whose DUTs are virtual DUTs on paced pseudo-terminals: the
// datacenter such a run reads, the fixed keys it plans, a site's DUT, and a
// site on the board and box doubles. The two-site tests and the station
// engine benchmark's fixed_steps plan share it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/tester.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/box_double.h"
#include "sim/vdut/chip_identities.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"

namespace zv_test::fixed_steps {

inline constexpr std::uint32_t device_key = zv_test::kw6301_001_key;   // a chip model's key, its identity on the virtual DUT
inline constexpr std::uint32_t line_bytes_per_second = 11520;   // 115200 baud
inline constexpr std::uint64_t first_address = 0x001122330000ull;
inline constexpr std::uint32_t item_key = 50000;   // the script's one test item (the caller's step)

// The fixed keys the run plans, in their order.
inline const std::vector<std::uint32_t>& planned_keys()
{
    static const std::vector<std::uint32_t> keys = {10,      20,      30,      10100,   39050,   39200,
                                                    1499200, 1499300, 9999100, 9999200, 9999500, 9999600};
    return keys;
}

// Addresses taken from a range of address_count from first_address, none in use.
inline void publish_address_range(std::uint32_t address_count)
{
    namespace br = zvbttool::benchrun;
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
    zvbttool::dc_set_size(br::SIZE_BTADDR_COUNT, address_count);
    zvbttool::dc_set_size64(br::SI64_BTADDR_START_ADDR, first_address);
    // As APPLY sets it; a refused range would fail every run.
    if (const std::string refusal = br::apply_bd_address_range(first_address, address_count); !refusal.empty())
        throw std::runtime_error(refusal);
    br::bt_addresses_in_use() = 0;
}

// The script (item 10 with code type 0 and IO voltage 1, item 50), the
// device, the serial shielding box and addresses taken from a range of
// address_count from first_address, none in use.
inline void publish_run(std::uint32_t address_count)
{
    namespace br = zvbttool::benchrun;
    publish_test_script({{10, "CODETYPE 0 IOVOLTAGE 1"}, {item_key / 1000, ""}});
    zvbttool::dc_set_size(br::DEVICE_ID, device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    publish_address_range(address_count);
}

// The sites' shielding boxes (site 1, site 2).
inline void publish_boxes(zvbttool::benchrun::shielding_box_base& first, zvbttool::benchrun::shielding_box_base& second)
{
    namespace br = zvbttool::benchrun;
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX1_PTR, zvbttool::handle<zvbttool::refcount>(&first));
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX2_PTR, zvbttool::handle<zvbttool::refcount>(&second));
}

// A site's DUT: a virtual DUT with the device's identity on a pseudo-terminal
// paced at 115200 baud; the DUT link is closed until the connect step.
struct site_dut {
    dut_on_vdut<> device{device_key};

    site_dut()
    {
        device.chip().set_line_rate(line_bytes_per_second);
        device.with_chip([](zvsim::vdut::chip_state& s) {
            zvsim::vdut::apply_identity(s, *zvsim::vdut::find_chip_identity(device_key));
        });
        device.dut().close();
    }
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut()
    {
        return zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(&device.dut());
    }
};

// A site on the board double (the DUT's power wired to it) and a box double.
struct double_site : site_dut {
    zvbttool::handle<board_double> board{new board_double};
    zvbttool::handle<box_double> box{new box_double};

    double_site() { board->wire(&device.chip()); }
    ~double_site() { board->wire(nullptr); }

    zvbttool::benchrun::site_instruments instruments()
    {
        zvbttool::benchrun::site_instruments devices;
        devices.dut = dut();
        devices.board = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        return devices;
    }
};

}  // namespace zv_test::fixed_steps
