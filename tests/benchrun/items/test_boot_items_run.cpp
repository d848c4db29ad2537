// Two sites run a script of the items through the boot loader and the
// firmware (RAM check at boot 15, flash image 20, RAM check from the firmware
// 40, support FT 45) from power-on: the board starts each chip in its boot
// loader (test mode 0), the VODX power-on restarts it in its firmware and the
// connect step opens the HCI link. Each site has a board double and a chip
// that switches between firmware and boot loader on one pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/short_pauses.h"
#include "benchrun/support/whole_run.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/switching_dut.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
namespace vd = zvsim::vdut;
using zvbttool::byte_vector;
using zvbttool::handle;

namespace test_boot_items_run {

// A chip with a flash behind its boot loader (key bit 16) that attaches as a
// serial device.
constexpr std::uint32_t device_key = 0x0791A017;

byte_vector image()
{
    byte_vector bytes(0x400);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

struct site_rig {
    vd::switching_dut chip;
    handle<zvbttool::zvbtdev::dutbase_type> dut;
    handle<zv_test::board_double> board{new zv_test::board_double};

    site_rig() : dut(new zvbttool::zvbtdev::dutbase_type(chip.port_name(), device_key, 115200))
    {
        {
            boost::lock_guard<boost::recursive_mutex> guard(chip.hci().mutex());
            vd::apply_identity(chip.hci().chip(), *vd::find_chip_identity(device_key));
        }
        board->wire_switching(&chip);
    }
    ~site_rig()
    {
        board->wire_switching(nullptr);
        dut->close();
    }
};

class BootItemsRun : public zv_test::tester_test {};

TEST_F(BootItemsRun, TwoSitesFromPowerOnInBootModeToTheFirmwareItems)
{
    zv_test::short_pauses pauses;
    zv_test::trace_capture traces;
    const zv_test::whole_run_settings run_settings;
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"},
                 {15, "TESTMODE quick"},
                 {20, "PATH app.hex VFYONLY off VERIFY 1 DELAY 100"},
                 {40, "TESTMODE quick"},
                 {45, "RETRY 1 ALGORITHM 0"}});
    zvbttool::dc_set_size(br::DEVICE_ID, device_key);

    site_rig rigs[2];
    zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, zvbttool::to_multibyte(rigs[0].chip.port_name()));
    zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, zvbttool::to_multibyte(rigs[1].chip.port_name()));
    zvbttool::dc_set_bytes_vector(br::FLASH_IMAGES, {image()});
    {
        zvsim::bootloader_core reference;
        byte_vector bank(reference.config().bank_size, 0xFF);
        const byte_vector bytes = image();
        std::copy(bytes.begin(), bytes.end(), bank.begin());
        reference.set_bank(0, bank);
        zvbttool::dc_set_size(br::FLASH_CRC, reference.checksum(1));
    }

    handle<br::tester> sites[2];
    for (int i = 0; i < 2; ++i) {
        br::site_instruments devices;
        devices.dut = rigs[i].dut;
        devices.board = handle<zvbttool::zvbtdev::test_board_type>(rigs[i].board.get());
        sites[i] = start(br::registry_hook(), devices, i + 1);
    }
    for (auto& t : sites)
        t->join();

    const std::vector<std::uint32_t> expected = {10100, 15000, 20000, 39030, 39050, 40000, 45000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(zv_test::keys_among(plan_keys(*sites[i]), expected), expected);
        site_rig& r = rigs[i];
        // Power-on in test mode 0 (boot loader), the VODX power-on in mode 2 (firmware).
        const std::vector<std::string> modes = zv_test::calls_of(r.board->log(), "SetTestMode");
        ASSERT_GE(modes.size(), 2u);
        EXPECT_EQ(modes[0], "SetTestMode(0)");
        EXPECT_EQ(modes[1], "SetTestMode(2)");
        byte_vector bank = r.chip.loader().bank(0);
        bank.resize(image().size());
        EXPECT_EQ(bank, image());
        EXPECT_EQ(r.chip.boot_switches(), 1u);     // item 40 into the boot loader
        EXPECT_EQ(r.chip.firmware_returns(), 1u);  // and back
        EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_off);
        EXPECT_EQ(sites[i]->results["004590:RESULT"], "1");
        EXPECT_EQ(sites[i]->results["001510:ErrAddrFirst"], "0000");
        EXPECT_EQ(sites[i]->results["004010:ErrAddrFirst"], "0000");
    }
    EXPECT_EQ(zv_test::passing_results(notes), 2);
    zv_test::show_traces_on_failure(traces);
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
