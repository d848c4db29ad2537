// The chip that runs its firmware or its boot loader on one pseudo-terminal,
// seen from a host link.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/vdut/switching_dut.h"
#include "support/eventually.h"
#include "zvbttool/transport/devbase.h"

namespace vd = zvsim::vdut;
using zvbttool::byte_vector;

namespace test_switching_dut {

const byte_vector return_frame = {0x3C, 0x66, 0x75, 0x01, 0x75, 0x01, 0x3C, 0x5A};

struct host_and_chip {
    vd::switching_dut chip;
    zvbttool::handle<zvbttool::zvbtdev::devbase_type> host;

    host_and_chip() : host(zvbttool::zvbtdev::devbase_type::create(chip.port_name(), 115200))
    {
        EXPECT_TRUE(host->open());
    }
    void write(const byte_vector& bytes)
    {
        host->set_deadline_after(1000);
        host->writeUART(bytes);
    }
    // Waits (bounded generously) until the chip came back to its firmware n times.
    bool returned(std::size_t n)
    {
        for (int i = 0; i < 500 && chip.firmware_returns() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return chip.firmware_returns() == n;
    }
};

TEST(switching_dut, unpowered_it_answers_nothing_and_power_chooses_the_firmware)
{
    host_and_chip r;
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_off);
    EXPECT_NE(r.host->sendReset(100), 0);
    ASSERT_TRUE(r.host->open());
    r.chip.set_power(true, false);
    EXPECT_EQ(r.host->sendReset(1000), 0);
}

TEST(switching_dut, the_return_frame_counts_only_between_boot_loader_requests)
{
    host_and_chip r;
    r.chip.set_power(true, true);
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_boot_loader);
    // A request under way: its bytes are the boot loader's, whatever they hold.
    byte_vector inside = {0x3C, 0x66, 0x43};
    inside.reserve(inside.size() + return_frame.size());
    inside.insert(inside.end(), return_frame.begin(), return_frame.end());
    r.write(inside);
    r.write(return_frame);
    ASSERT_TRUE(r.returned(1));
    EXPECT_EQ(r.chip.loader().received(), inside);
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_firmware);
    // The firmware announced itself: Command Complete of opcode 0.
    r.host->set_deadline_after(1000);
    while (r.host->received().size() < 7)
        r.host->readUART(7 - r.host->received().size());
    EXPECT_EQ(r.host->received(), (byte_vector{0x04, 0x0E, 0x04, 0x01, 0x00, 0x00, 0x00}));
}

// A boot-loader request that reached the firmware (a switch into the boot
// loader lost on the way) leaves the firmware's receiver inside what looks
// like a long ACL packet; the power going off and on again starts a fresh
// receiver, so the next DUT's HCI_Reset is answered.
TEST(switching_dut, a_power_cycle_forgets_a_packet_cut_short)
{
    host_and_chip r;
    r.chip.set_power(true, false);
    // ACL indicator, handle 0x0000, 1000 bytes announced, three sent.
    r.write({0x02, 0x00, 0x00, 0xE8, 0x03, 0x3C, 0x66, 0x43});
    ASSERT_TRUE(zv_test::eventually([&] { return r.chip.pty().unread_input() == 0; }));
    r.chip.set_power(false, false);
    r.chip.set_power(true, false);
    EXPECT_EQ(r.host->sendReset(1000), 0);
}

}  // namespace
