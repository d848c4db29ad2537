// The RAM checks: a DUT in its boot loader (item 15) against the simulated
// boot loader on the DUT's port, and a DUT running its firmware (item 40)
// against a simulated chip that switches to its boot loader on that port.

#include <gtest/gtest.h>

#include <algorithm>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/ram_checks.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/short_pauses.h"
#include "benchrun/support/whole_dut_rig.h"
#include "sim/bootloader/bootloader_uart.h"
#include "sim/vdut/switching_dut.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"
#include "zvbttool/transport/flashport_frame.h"

namespace br = zvbttool::benchrun;
namespace ram = zvbttool::zvbtdev::flashport_ram;
namespace wire = zvbttool::zvbtdev::flashport_wire;
using zvbttool::byte_vector;

namespace test_ram_checks {

// Picks the recorded boot loader commands whose first byte is op and keeps their order, so callers
// can rely on positions such as the first or last write. Empty frames are skipped before their
// first byte is read.
std::vector<byte_vector> commands_of(zvsim::bootloader_core& core, std::uint8_t op)
{
    std::vector<byte_vector> out;
    for (const auto& c : core.commands())
        if (!c.empty() && c[0] == op)
            out.push_back(c);
    return out;
}

// Blocks of 192 bytes over all ranges.
constexpr std::size_t range_blocks = 176;
// The zero fill covers 4662 bytes, which is 24 x 192 + 54 and so takes 25 frames. The count above
// rounds up for each range separately: the 383 bytes of 0x87A0-0x891E take two blocks.
constexpr std::size_t clear_blocks = 25;

class RamChecks : public zv_test::tester_test {
protected:
    // Sets up an opened DUT on the fixture's simulator, with the group that runs the item. A test
    // calls it itself, because TestModesWriteTheirPatterns needs a new simulator for each mode. A
    // failed ASSERT in here only leaves this function; the calling test goes on.
    void make()
    {
        dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(sim.path()), 115200, 0x12345678);
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, {}, {}, {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, dut, {});
        ASSERT_TRUE(dut->open());
    }

    br::errline_type run(const std::string& params, const br::errline_type& incoming = {})
    {
        return group->item_check_ram_boot(15, params, incoming);
    }

    // The order of these members matters, as they are destroyed in reverse: the group goes before
    // the owner whose raw pointer it was given, and the DUT goes before the simulator that
    // provides its port.
    zv_test::thread_virtual_clock clock;
    zvsim::bootloader_uart sim;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
};

TEST_F(RamChecks, TestModesWriteTheirPatterns)
{
    // "Normal" writes two patterns over all ranges and "Full" five; "quick" writes none and relies
    // on the zero fill. With 176 blocks to a pattern, Full sends 1 + 25 + 880 = 906 write
    // commands. The lower-case "normal" is accepted as the same mode.
    const struct {
        const char* mode;
        std::size_t pattern_writes;
    } cases[] = {{"quick", 0}, {"Normal", 2 * range_blocks}, {"normal", 2 * range_blocks}, {"Full", 5 * range_blocks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new simulator starts with an empty command log, so the write count below belongs to
        // this mode alone.
        zvsim::bootloader_uart fresh;
        dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(fresh.path()), 115200, 0x12345678);
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, {}, {}, {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, dut, {});
        ASSERT_TRUE(dut->open());
        const auto result = run(std::string("TESTMODE ") + c.mode);
        EXPECT_FALSE(result.failed) << result.code;
        // +1: the handshake's answer at 0xBF83.
        EXPECT_EQ(commands_of(fresh.core(), wire::command_write_ram).size(), 1 + clear_blocks + c.pattern_writes);
        // Result keys start with the item number in four digits and a two-digit field number: item
        // 15 and field 30 give 001530, and item 40 gives 004030.
        EXPECT_EQ(owner->results["001530:TestMode"], c.mode);
        // With no error found, both fields are still written, as zeros.
        EXPECT_EQ(owner->results["001510:ErrAddrFirst"], "0000");
        EXPECT_EQ(owner->results["001520:ErrValueFirst"], "00");
        // Only the presence of the time is checked, since its value depends on the run.
        EXPECT_EQ(owner->results.count("001599:TIME"), 1u);
        EXPECT_TRUE(dut->is_open());
    }
}

TEST_F(RamChecks, BlocksOnTheWire)
{
    make();
    ASSERT_FALSE(run("TESTMODE quick").failed);
    const auto writes = commands_of(sim.core(), wire::command_write_ram);
    // Must hold before the indexing below. Entry 0 is the handshake's write, so the zero fill
    // starts at entry 1.
    ASSERT_EQ(writes.size(), 1 + clear_blocks);
    // The zero fill: 24 blocks of 192 bytes from 0x1ACA and one of 54.
    // A write frame: command, address (big-endian), data.
    EXPECT_EQ(writes[1][1], 0x1A);
    EXPECT_EQ(writes[1][2], 0xCA);
    EXPECT_EQ(writes[1].size(), 3u + 192u);
    EXPECT_EQ(writes.back().size(), 3u + 54u);
    // The 383-byte range 0x87A0-0x891E is read as 192 + 191 bytes (one
    // request a block on this link: command, address, length).
    const auto reads = commands_of(sim.core(), wire::command_read_ram);
    std::vector<unsigned> last_range;
    for (const auto& r : reads) {
        ASSERT_GE(r.size(), 4u);
        // The address is sent high byte first: 87 and A0 give 0x87A0, and the second block of that
        // range starts 192 bytes later at 0x8860.
        const unsigned address = (r[1] << 8) | r[2];
        if (address >= 0x87A0 && address <= 0x891E)
            last_range.push_back(r[3]);
    }
    // Exactly two entries also show that the quick mode reads this range only once.
    EXPECT_EQ(last_range, (std::vector<unsigned>{192, 191}));
}

TEST_F(RamChecks, AStuckByteStopsTheTestAtItsAddress)
{
    make();
    // Address 0x0300 lies in 0x0220-0x1EBF, the second range in test order, so there is a range
    // before it that passes and there are ranges after it that must stay unread.
    sim.core().set_stuck_ram(0x0300, 0x12);
    zv_test::trace_capture trace;
    const auto result = run("TESTMODE Full");
    // The finding does not show in the code or the message; it is reported through the two result
    // values below.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(owner->results["001510:ErrAddrFirst"], "0300");
    EXPECT_EQ(owner->results["001520:ErrValueFirst"], "12");
    EXPECT_TRUE(trace.contains("[0x0300]: write value: 0x00, read value: 0x12"));
    // The ranges after the one with the byte are not read.
    for (const auto& r : commands_of(sim.core(), wire::command_read_ram)) {
        const unsigned address = (r[1] << 8) | r[2];
        // 0x5440-0x622F is the next range in test order. A read there would mean the test went on
        // past the stuck byte.
        EXPECT_FALSE(address >= 0x5440 && address <= 0x622F);
    }
    // The byte is already caught in the check for zeros, so none of the 880 pattern writes of the
    // Full mode is sent.
    EXPECT_TRUE(commands_of(sim.core(), wire::command_write_ram).size() == 1 + clear_blocks);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(RamChecks, BootLoaderThatCannotBeOpenedGivesOneAndTheLinkReopens)
{
    make();
    // A wrong echo makes the opening of the boot loader fail. The item must still put the ordinary
    // link back, or later items would find the DUT closed.
    sim.core().inject(zvsim::bootloader_fault::bootloader_fault_wrong_echo);
    const auto result = run("TESTMODE Normal");
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(RamChecks, ParametersAndMissingDut)
{
    make();
    // Parameters without the TESTMODE keyword give 98, whether they are empty or name something
    // else.
    EXPECT_EQ(run("").code, 98);
    EXPECT_EQ(run("MODE Normal").code, 98);
    const br::errline_type failed(10, 4, "earlier");
    // A failed incoming result is handed on with its own item number, 10. The test mode is still
    // written to the results, but no command reaches the boot loader, which the empty log confirms
    // for the two calls above as well.
    const auto passed_on = run("TESTMODE Normal", failed);
    EXPECT_EQ(passed_on.item, 10u);
    EXPECT_EQ(owner->results["001530:TestMode"], "Normal");
    EXPECT_TRUE(sim.core().commands().empty());

    // The same owner with a group that has no DUT: valid parameters now lead to 97.
    group = br::make_system_type(owner.get(), 1, {}, {});
    const auto no_dut = run("TESTMODE Normal");
    EXPECT_EQ(no_dut.code, 97);
    EXPECT_EQ(no_dut.message, "");
}

TEST(RamRanges, HeldAgainstTheTestOrder)
{
    // The order is part of the expectation, as it decides which ranges are read before a stuck
    // byte stops the test. It is not ascending: 0x87A0 comes last, after 0x8C10.
    const ram::ram_range expected[] = {
        {0x2150, 0x4E2F}, {0x0220, 0x1EBF}, {0x5440, 0x622F}, {0x6240, 0x766F}, {0x7D00, 0x878F},
        {0x7680, 0x7C7F}, {0x89B0, 0x8BCF}, {0x8C10, 0x8DFF}, {0x87A0, 0x891E},
    };
    // Both tables are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ(std::size(ram::ram_ranges), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(ram::ram_ranges[i].first, expected[i].first) << i;
        EXPECT_EQ(ram::ram_ranges[i].last, expected[i].last) << i;
    }
    EXPECT_EQ(ram::cleared_start, 0x1ACA);
    EXPECT_EQ(ram::cleared_length, 4662u);
    // Ties the start and the length to the last cleared address: 0x1ACA + 4662 - 1 = 0x2CFF.
    EXPECT_EQ(ram::cleared_start + ram::cleared_length - 1, 0x2CFFu);
    const auto table = ram::pattern_block(4);
    EXPECT_EQ(table[0], 0x07);
    EXPECT_EQ(table[47], 0xD0);
    EXPECT_EQ(table[48], 0x77);
    EXPECT_EQ(table[191], 0xB7);
}

// Item 40 on a chip that runs its firmware and switches to its boot loader on
// the same port.
namespace vodx {

namespace vd = zvsim::vdut;

// One chip with the DUT, owner and group that use it. The chip is declared first and so destroyed
// last, after everything that holds its port.
struct rig {
    vd::switching_dut chip;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;

    rig()
    {
        // The chip is powered before the DUT opens its port, so the firmware is running when the
        // item starts.
        chip.set_power(true, false);
        dut = zvbttool::zvbtdev::dutbase_type::create(chip.port_name(), 115200, 0x12345678);
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, {}, {}, {}));
        br::register_items(*owner);
        group = br::make_system_type(owner.get(), 1, dut, {});
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(dut->open());
    }

    br::errline_type run(const std::string& params, const br::errline_type& incoming = {})
    {
        return group->item_check_ram_vodx(40, params, incoming);
    }

    bool sent(const byte_vector& packet)
    {
        // The packets are taken into one local list, so that both iterators of the search belong
        // to the same container.
        const auto packets = chip.hci().host_packets();
        return std::find(packets.begin(), packets.end(), packet) != packets.end();
    }
};

// HCI commands without parameters, opcode low byte first: 0xFC37 switches the chip to its boot
// loader, and 0x0C03 is the standard HCI Reset that confirms the return to the firmware.
const byte_vector enter_boot = {0x01, 0x37, 0xFC, 0x00};
const byte_vector hci_reset = {0x01, 0x03, 0x0C, 0x00};

class RamCheckVodx : public zv_test::tester_test {
protected:
    zv_test::short_pauses pauses;
};

TEST_F(RamCheckVodx, SwitchesToTheBootLoaderTestsAndComesBack)
{
    rig r;
    br::errline_type incoming;
    incoming.item = 7;   // a passing result with a mark of its own
    const auto result = r.run("TESTMODE Normal", incoming);
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    EXPECT_EQ(result.item, 7u);   // the incoming result object, not a new one
    EXPECT_TRUE(r.sent(enter_boot));
    EXPECT_TRUE(r.sent(hci_reset));
    // One switch and one return show that the chip went over and came back without a repeated
    // attempt; the mode alone could not tell.
    EXPECT_EQ(r.chip.boot_switches(), 1u);
    EXPECT_EQ(r.chip.firmware_returns(), 1u);
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_firmware);
    // The boot loader sees the same traffic as for item 15: 1 + 25 + 352 = 378 write commands.
    EXPECT_EQ(commands_of(r.chip.loader(), wire::command_write_ram).size(), 1 + clear_blocks + 2 * range_blocks);
    EXPECT_TRUE(r.dut->is_open());
    EXPECT_EQ(r.owner->results["004000:ITEM NO"], "40");
    EXPECT_EQ(r.owner->results["004030:TestMode"], "Normal");
    EXPECT_EQ(r.owner->results["004010:ErrAddrFirst"], "0000");
    EXPECT_EQ(r.owner->results["004020:ErrValueFirst"], "00");
    EXPECT_EQ(r.owner->results.count("004099:TIME"), 1u);
}

TEST_F(RamCheckVodx, AStuckByteLeavesTheChipInItsBootLoader)
{
    rig r;
    r.chip.loader().set_stuck_ram(0x0300, 0x12);
    // The quick mode is enough here, because the stuck byte is found without any pattern being
    // written.
    const auto result = r.run("TESTMODE quick");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(r.owner->results["004010:ErrAddrFirst"], "0300");
    EXPECT_EQ(r.owner->results["004020:ErrValueFirst"], "12");
    // After a stuck byte the item stops before the return to the firmware, so there is no HCI
    // Reset either. Code that runs next finds the chip still in its boot loader.
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_boot_loader);
    EXPECT_FALSE(r.sent(hci_reset));
    EXPECT_TRUE(r.dut->is_open());   // the HCI link is open again on the port
}

// Under the whole-DUT rig's pauses, a line that takes the host's bytes only
// while the host's thread waits (as on a loaded machine) still takes the
// switch into the boot loader before the port is opened again for the boot
// loader: that opening's purge would discard it, and the boot loader's first
// request would go to the firmware unanswered.
TEST_F(RamCheckVodx, TheRigsSettlingPauseLetsALateLineTakeTheSwitch)
{
    rig r;
    const zv_test::settling_pauses settling;
    const zv_test::settling_pauses::watched_line watched(r.chip.pty());
    // The line is held before the run starts, so the packet that requests the switch is among the
    // bytes taken late.
    r.chip.pty().hold_input();
    const auto result = r.run("TESTMODE quick");
    EXPECT_FALSE(result.failed) << result.code << " " << result.message;
    // A discarded switch packet would leave this count at 0.
    EXPECT_EQ(r.chip.boot_switches(), 1u);
    EXPECT_EQ(r.chip.firmware_returns(), 1u);
    EXPECT_EQ(r.chip.mode(), vd::chip_mode::chip_mode_firmware);
}

TEST_F(RamCheckVodx, SwitchFailures)
{
    // The cases follow the order of the item's phases: 70 for the switch to the boot loader, 80
    // for the way back and 85 for the reset that confirms it. Each later case needs the phases
    // before it to pass.
    const struct {
        const char* name;
        void (*arrange)(rig&);
        int code;
        const char* message;
    } cases[] = {
        {"link closed", [](rig& r) { r.dut->close(); }, 70, "[ERROR] DUT switch to BOOT mode"},
        {"no return", [](rig& r) { r.chip.swallow_return_frame(); }, 80, "[ERROR] DUT switch to HCI mode"},
        {"reset refused",
         [](rig& r) {
             vd::fault refused;
             refused.kind = vd::fault_kind::fault_kind_status;
             // The HCI Reset, sent on the wire as 03 0C. Only this command is refused, so the RAM
             // test and the return still succeed.
             refused.opcode = 0x0C03;
             refused.value = 0x0C;
             r.chip.hci().inject(refused);
         },
         85, "[ERROR] confirm DUT back to HCI mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed case can leave the link closed or the chip in its boot loader, so each one gets
        // its own rig.
        rig r;
        // Runs after the rig's constructor has opened the DUT, which the first case then closes
        // again.
        c.arrange(r);
        const auto result = r.run("TESTMODE quick");
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        // A failure carries the item's own number, 40, while a pass hands back the incoming
        // result.
        EXPECT_EQ(result.item, 40u);
    }
}

TEST_F(RamCheckVodx, ParametersAndMissingDut)
{
    rig r;
    EXPECT_EQ(r.run("").code, 98);
    EXPECT_EQ(r.run("MODE Full").code, 98);
    // Bad parameters are rejected before the switch, so the chip keeps running its firmware.
    EXPECT_FALSE(r.sent(enter_boot));
    r.group = br::make_system_type(r.owner.get(), 1, {}, {});
    const auto no_dut = r.run("TESTMODE Full");
    EXPECT_EQ(no_dut.code, 97);
    // The code is 97 as for item 15, but item 40 adds a message where item 15 leaves it empty.
    EXPECT_EQ(no_dut.message, "[ERROR] DUT NULL Handle");
}

}  // namespace vodx

}  // namespace test_ram_checks
