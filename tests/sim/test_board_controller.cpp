// The simulated test board's own behaviour as a host sees it on the wire:
// GPIO triples and the input word with the site straps, the SAR conversion,
// EEPROM items that cannot be read, and the power of a wired virtual DUT or
// of a chip that starts in its boot loader or its firmware.

#include <gtest/gtest.h>

#include "sim/board/virtual_board.h"
#include "sim/vdut/switching_dut.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/transport/devbase.h"

namespace test_board_controller {

using zvbttool::byte_vector;
using zvsim::board::board_model;
using zvsim::board::gpio_triple;
using zvsim::board::virtual_board;

class board_on_pty : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<virtual_board> sim = virtual_board::on_pty(board_model::model1, GetParam());
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> host =
        zvbttool::zvbtdev::devbase_type::create(sim->port_name(), 115200);
    void SetUp() override { ASSERT_TRUE(host->open()); }
    ~board_on_pty() override { host->close(); }
};

TEST_P(board_on_pty, gpio_triples_drive_the_pins_and_the_reply_carries_the_site_straps)
{
    byte_vector reply;
    // The link's setGPIO sends its second, third, then first argument.
    ASSERT_EQ(host->setGPIO(0x01004000, 0, 0, reply), 0);
    const std::uint32_t site_bits = zvbttool::le32(reply, 0) & 0x01004000;
    EXPECT_EQ(site_bits, GetParam() == 2 ? 0x01000000u : 0u);

    ASSERT_EQ(host->setGPIO(0x0037A0BF, 0x0037A0BF, 0x00000025, reply), 0);
    ASSERT_EQ(host->setGPIO(0x00000003, 0x00000003, 0x00000002, reply), 0);
    EXPECT_EQ(sim->board().pins(), 0x00000026u);
    EXPECT_EQ(sim->board().gpio_log(),
              (std::vector<gpio_triple>{{0, 0, 0x01004000}, {0x0037A0BF, 0x25, 0x0037A0BF}, {0x03, 0x02, 0x03}}));
    EXPECT_EQ(zvbttool::le32(reply, 0) & 0x3, 0x2u);
}

TEST_P(board_on_pty, a_sar_conversion_takes_the_next_programmed_code)
{
    sim->board().program_sar({{0x3FF}, {0x155, true}});
    const std::uint8_t start = 0x90;
    byte_vector result;
    ASSERT_EQ(host->writeXMem(0xA4C8, 1, &start), 0);
    ASSERT_EQ(host->readXMem(0xA4C8, 4, result), 0);
    EXPECT_EQ(result, (byte_vector{0x00, 0x00, 0xFF, 0xC0}));
    ASSERT_EQ(host->writeXMem(0xA4C8, 1, &start), 0);
    ASSERT_EQ(host->readXMem(0xA4C8, 4, result), 0);
    EXPECT_EQ(result, (byte_vector{0x80, 0x00, 0x55, 0x40}));
    // Used up: the last conversion repeats; other bytes written there start nothing.
    const std::uint8_t other = 0x10;
    ASSERT_EQ(host->writeXMem(0xA4C8, 1, &other), 0);
    ASSERT_EQ(host->writeXMem(0xA4C8, 1, &start), 0);
    ASSERT_EQ(host->readXMem(0xA4C8, 4, result), 0);
    EXPECT_EQ(result, (byte_vector{0x80, 0x00, 0x55, 0x40}));
    EXPECT_EQ(sim->board().sar_conversions(), 3u);
}

TEST_P(board_on_pty, an_unreadable_item_fails_every_read_that_touches_it)
{
    byte_vector bytes;
    ASSERT_EQ(host->readEEPROM(52, 2, bytes, 3000), 0);
    EXPECT_EQ(bytes, (byte_vector{0x00, 0x01}));
    sim->board().set_unreadable(975, 1);
    EXPECT_NE(host->readEEPROM(972, 4, bytes, 3000), 0);
    EXPECT_NE(host->readEEPROM(975, 1, bytes, 3000), 0);
    ASSERT_EQ(host->readEEPROM(976, 2, bytes, 3000), 0);
    ASSERT_EQ(host->readEEPROM(972, 3, bytes, 3000), 0);
    EXPECT_EQ(bytes, (byte_vector{3, 10, 20}));
}

TEST_P(board_on_pty, a_wired_dut_is_powered_by_the_controller_power_and_a_supply_or_the_adapter)
{
    const auto dut = zvsim::vdut::virtual_dut::on_pty();
    const auto dut_link = zvbttool::zvbtdev::devbase_type::create(dut->port_name(), 115200);
    sim->board().wire_dut(&dut->hci());
    EXPECT_FALSE(sim->board().dut_powered());
    const struct {
        std::uint32_t levels;   // of pins 0 to 5
        bool powered;
    } cases[] = {{0x01, false}, {0x1C, false}, {0x05, true}, {0x09, true},
                 {0x11, true},  {0x21, true},  {0x20, false}, {0x00, false}};
    byte_vector reply;
    for (const auto& c : cases) {
        ASSERT_EQ(host->setGPIO(0x3F, 0x3F, c.levels, reply), 0);
        EXPECT_EQ(sim->board().dut_powered(), c.powered) << std::hex << c.levels;
    }
    // Unpowered it answers nothing; powered it answers.
    ASSERT_TRUE(dut_link->open());
    EXPECT_NE(dut_link->sendReset(200), 0);
    ASSERT_EQ(host->setGPIO(0x3F, 0x3F, 0x05, reply), 0);
    ASSERT_TRUE(dut_link->open());
    EXPECT_EQ(dut_link->sendReset(1000), 0);
    dut_link->close();
    sim->board().wire_dut(nullptr);
}

TEST_P(board_on_pty, a_wired_switching_chip_starts_in_its_boot_loader_when_powered_in_test_mode_0)
{
    using zvsim::vdut::chip_mode;
    zvsim::vdut::switching_dut chip;
    chip.set_power(true, false);
    sim->board().wire_switching(&chip);
    EXPECT_EQ(chip.mode(), chip_mode::chip_mode_off);   // the pins are all low
    // Test-mode pins 15, 16, 20 and the supply pins 0 to 5, from power off each time.
    const std::uint32_t pins = 0x11803F;
    const struct {
        std::uint32_t levels;
        chip_mode mode;
    } cases[] = {
        {0x118005, chip_mode::chip_mode_boot_loader},   // test mode 0
        {0x118021, chip_mode::chip_mode_boot_loader},   // on the adapter
        {0x018005, chip_mode::chip_mode_firmware},      // test mode 2
        {0x110005, chip_mode::chip_mode_firmware},      // test mode 5
        {0x000005, chip_mode::chip_mode_application},   // test mode 3
        {0x118004, chip_mode::chip_mode_off},           // no controller power
    };
    byte_vector reply;
    for (const auto& c : cases) {
        ASSERT_EQ(host->setGPIO(pins, pins, 0, reply), 0);
        ASSERT_EQ(chip.mode(), chip_mode::chip_mode_off);
        ASSERT_EQ(host->setGPIO(pins, pins, c.levels, reply), 0);
        EXPECT_EQ(chip.mode(), c.mode) << std::hex << c.levels;
    }
    // The test mode counts only at power-on.
    ASSERT_EQ(host->setGPIO(pins, pins, 0x018005, reply), 0);
    ASSERT_EQ(host->setGPIO(pins, pins, 0x118005, reply), 0);
    ASSERT_EQ(chip.mode(), chip_mode::chip_mode_firmware);
    ASSERT_EQ(host->setGPIO(pins, pins, 0, reply), 0);
    ASSERT_EQ(host->setGPIO(pins, pins, 0x118005, reply), 0);
    ASSERT_EQ(host->setGPIO(pins, pins, 0x018005, reply), 0);
    EXPECT_EQ(chip.mode(), chip_mode::chip_mode_boot_loader);
    // Wiring a plain DUT unwires the chip, which keeps its state.
    const auto dut = zvsim::vdut::virtual_dut::on_pty();
    sim->board().wire_dut(&dut->hci());
    ASSERT_EQ(host->setGPIO(pins, pins, 0, reply), 0);
    EXPECT_FALSE(sim->board().dut_powered());
    EXPECT_EQ(chip.mode(), chip_mode::chip_mode_boot_loader);
    sim->board().wire_dut(nullptr);
}

INSTANTIATE_TEST_SUITE_P(sites, board_on_pty, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "site" + std::to_string(info.param); });

}  // namespace
