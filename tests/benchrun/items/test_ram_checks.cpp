// The RAM check of a DUT in its boot loader (item 15) against the simulated
// boot loader on the DUT's port.

#include <gtest/gtest.h>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/ram_checks.h"
#include "sim/bootloader/bootloader_uart.h"
#include "support/thread_virtual_clock.h"
#include "support/trace_capture.h"
#include "zvbttool/transport/flashport_frame.h"

namespace br = zvbttool::benchrun;
namespace ram = zvbttool::zvbtdev::flashport_ram;
namespace wire = zvbttool::zvbtdev::flashport_wire;
using zvbttool::byte_vector;

namespace {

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
constexpr std::size_t clear_blocks = 25;

class RamChecks : public zv_test::tester_test {
protected:
    void make()
    {
        dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(sim.path()), 115200, 0x12345678);
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, {}, {}, {}));
        group = br::make_system_type(owner.get(), 1, dut, {});
        ASSERT_TRUE(dut->open());
    }

    br::errline_type run(const std::string& params, const br::errline_type& incoming = {})
    {
        return group->item_check_ram_boot(15, params, incoming);
    }

    zv_test::thread_virtual_clock clock;
    zvsim::bootloader_uart sim;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::system_type> group;
};

TEST_F(RamChecks, TestModesWriteTheirPatterns)
{
    const struct {
        const char* mode;
        std::size_t pattern_writes;
    } cases[] = {{"quick", 0}, {"Normal", 2 * range_blocks}, {"normal", 2 * range_blocks}, {"Full", 5 * range_blocks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        zvsim::bootloader_uart fresh;
        dut = zvbttool::zvbtdev::dutbase_type::create(zvbttool::to_wide(fresh.path()), 115200, 0x12345678);
        owner = zvbttool::handle<br::tester>(new br::tester(1, {}, {}, {}, {}));
        group = br::make_system_type(owner.get(), 1, dut, {});
        ASSERT_TRUE(dut->open());
        const auto result = run(std::string("TESTMODE ") + c.mode);
        EXPECT_FALSE(result.failed) << result.code;
        // +1: the handshake's answer at 0xBF83.
        EXPECT_EQ(commands_of(fresh.core(), wire::command_write_ram).size(), 1 + clear_blocks + c.pattern_writes);
        EXPECT_EQ(owner->results["001530:TestMode"], c.mode);
        EXPECT_EQ(owner->results["001510:ErrAddrFirst"], "0000");
        EXPECT_EQ(owner->results["001520:ErrValueFirst"], "00");
        EXPECT_EQ(owner->results.count("001599:TIME"), 1u);
        EXPECT_TRUE(dut->is_open());
    }
}

TEST_F(RamChecks, BlocksOnTheWire)
{
    make();
    ASSERT_FALSE(run("TESTMODE quick").failed);
    const auto writes = commands_of(sim.core(), wire::command_write_ram);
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
        const unsigned address = (r[1] << 8) | r[2];
        if (address >= 0x87A0 && address <= 0x891E)
            last_range.push_back(r[3]);
    }
    EXPECT_EQ(last_range, (std::vector<unsigned>{192, 191}));
}

TEST_F(RamChecks, AStuckByteStopsTheTestAtItsAddress)
{
    make();
    sim.core().set_stuck_ram(0x0300, 0x12);
    zv_test::trace_capture trace;
    const auto result = run("TESTMODE Full");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(owner->results["001510:ErrAddrFirst"], "0300");
    EXPECT_EQ(owner->results["001520:ErrValueFirst"], "12");
    EXPECT_TRUE(trace.contains("[0x0300]: write value: 0x00, read value: 0x12"));
    // The ranges after the one with the byte are not read.
    for (const auto& r : commands_of(sim.core(), wire::command_read_ram)) {
        const unsigned address = (r[1] << 8) | r[2];
        EXPECT_FALSE(address >= 0x5440 && address <= 0x622F);
    }
    EXPECT_TRUE(commands_of(sim.core(), wire::command_write_ram).size() == 1 + clear_blocks);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(RamChecks, BootLoaderThatCannotBeOpenedGivesOneAndTheLinkReopens)
{
    make();
    sim.core().inject(zvsim::bootloader_fault::bootloader_fault_wrong_echo);
    const auto result = run("TESTMODE Normal");
    EXPECT_EQ(result.code, 1);
    EXPECT_TRUE(dut->is_open());
}

TEST_F(RamChecks, ParametersAndMissingDut)
{
    make();
    EXPECT_EQ(run("").code, 98);
    EXPECT_EQ(run("MODE Normal").code, 98);
    const br::errline_type failed(10, 4, "earlier");
    const auto passed_on = run("TESTMODE Normal", failed);
    EXPECT_EQ(passed_on.item, 10u);
    EXPECT_EQ(owner->results["001530:TestMode"], "Normal");
    EXPECT_TRUE(sim.core().commands().empty());

    group = br::make_system_type(owner.get(), 1, {}, {});
    const auto no_dut = run("TESTMODE Normal");
    EXPECT_EQ(no_dut.code, 97);
    EXPECT_EQ(no_dut.message, "");
}

TEST(RamRanges, HeldAgainstTheTestOrder)
{
    const ram::ram_range expected[] = {
        {0x2150, 0x4E2F}, {0x0220, 0x1EBF}, {0x5440, 0x622F}, {0x6240, 0x766F}, {0x7D00, 0x878F},
        {0x7680, 0x7C7F}, {0x89B0, 0x8BCF}, {0x8C10, 0x8DFF}, {0x87A0, 0x891E},
    };
    ASSERT_EQ(std::size(ram::ram_ranges), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(ram::ram_ranges[i].first, expected[i].first) << i;
        EXPECT_EQ(ram::ram_ranges[i].last, expected[i].last) << i;
    }
    EXPECT_EQ(ram::cleared_start, 0x1ACA);
    EXPECT_EQ(ram::cleared_length, 4662u);
    EXPECT_EQ(ram::cleared_start + ram::cleared_length - 1, 0x2CFFu);
    const auto table = ram::pattern_block(4);
    EXPECT_EQ(table[0], 0x07);
    EXPECT_EQ(table[47], 0xD0);
    EXPECT_EQ(table[48], 0x77);
    EXPECT_EQ(table[191], 0xB7);
}

}  // namespace
