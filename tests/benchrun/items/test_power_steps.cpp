// The power and connection steps against the board double and the virtual
// DUT: the board sequences, the test mode and interface select, the settle
// times, the attach waits on virtual time, the chip check, the PMU mode and
// power-off.

#include <gtest/gtest.h>

#include "benchrun/core/chip_power_table.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/power_steps.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/vdut/dap_agent_dut.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/chips/dut_factory.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvbttool::zvbtdev::dutbase_type;
using zv_test::board_double;
using strings = std::vector<std::string>;

namespace test_power_steps {

// Most tests start from this key: its power row gives supply type 1 and interface flag 0. A test
// passes another key only to reach a different supply, wait or interface branch.
constexpr std::uint32_t plain_key = 0x00108002;       // 4.2 V, no power mode, no interface default

class PowerSteps : public zv_test::tester_test {
protected:
    // Builds a tester for one key with its items registered, ready for a step to be called
    // directly. The DUT is empty by default, which is enough for steps that only drive the board.
    // All testers made here share the fixture's one board double, so calls from successive testers
    // land in the same log and a failure set on the board also reaches testers made later.
    handle<br::tester> site(std::uint32_t key, handle<dutbase_type> dut = {})
    {
        handle<br::tester> t(new br::tester(1, {}, dut, handle<zvbttool::zvbtdev::test_board_type>(board.get()), {}));
        br::register_items(*t);
        t->settings.device_key = key;
        t->settings.io_voltage = 1;
        return t;
    }
    // A DUT whose link never opens.
    static handle<dutbase_type> absent_dut(std::uint32_t key)
    {
        return handle<dutbase_type>(new dutbase_type(L"/dev/zv-no-such-port", key, 115200));
    }

    handle<board_double> board{new board_double};
    // Stands in for real waiting and keeps the requested waits in order, so the tests can compare
    // settle and attach times exactly. Loops clear it before each case.
    zv_test::sleep_recorder pauses;
};

TEST(ChipPowerTable, RowsAndTheFirstRowOfAKey)
{
    EXPECT_EQ(std::size(br::chip_power_table), 197u);
    const auto row = br::find_chip_power_row(plain_key);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->system_power, 1u);
    EXPECT_EQ(row->pre_write_type, 2u);
    EXPECT_EQ(row->interface_flag, 0);
    // A key without a row gives an empty optional, so callers must test it before reading fields.
    EXPECT_FALSE(br::find_chip_power_row(0x00000001).has_value());
    // A key without a row and without a chip model: no supply, start flag 1.
    const auto unknown = br::chip_power_of(0x00000001, {});
    EXPECT_EQ(unknown.system_power, 0u);
    EXPECT_EQ(unknown.start_flag, 1u);
    // These two results separate keys that behave differently later: with io_voltage 2, 0x02908A03
    // selects interface 1 while plain_key selects interface 0.
    EXPECT_EQ(br::find_device_row(0x02908A03), 1);
    EXPECT_EQ(br::find_device_row(plain_key), 0);
}

TEST_F(PowerSteps, BoardSequencesByTypeAndKey)
{
    // Each case holds the full call list, because a reordered call matters as much as a missing
    // one. In every sequence the test mode and interface are selected between PowerControl(x,0)
    // and PowerControl(x,1), where x is the supply type of the key: 1, 4 or 2 here. The type
    // argument changes the test mode: 0 gives 2 for this code type, 1 gives 0 and 2 gives 3.
    struct sequence_case {
        const char* name;
        std::uint32_t key;
        int type;
        strings calls;
    } cases[] = {
        {"type 0, code type 0", plain_key, 0,
         {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(1,0)", "SetTestMode(2)",
          "SetInterface(0)", "PowerControl(1,1)", "PowerOnCB(1,0)", "SetInterface(0)", "SetDUTAdpater(1)",
          "SetControlBit30(1)"}},
        {"type 1", plain_key, 1,
         {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(1,0)", "SetTestMode(0)",
          "SetInterface(0)", "PowerControl(1,1)", "PowerOnCB(1,0)", "SetInterface(0)", "SetDUTAdpater(1)",
          "SetControlBit30(1)"}},
        {"type 2 leaves bit 30", plain_key, 2,
         {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(1,0)", "SetTestMode(3)",
          "SetInterface(0)", "PowerControl(1,1)", "PowerOnCB(1,0)", "SetInterface(0)", "SetDUTAdpater(1)"}},
        {"adapter first, 1.5 V", 0x01618010, 0,
         {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(4,0)", "SetDUTAdpater(1)",
          "SetTestMode(2)", "SetInterface(0)", "PowerControl(4,1)", "PowerOnCB(1,0)", "SetInterface(0)",
          "SetDUTAdpater(1)", "SetControlBit30(1)"}},
        {"no bit 30, 3.0 V", 0x01D19001, 0,
         {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)", "PowerControl(2,0)", "SetDUTAdpater(1)",
          "SetTestMode(2)", "SetInterface(0)", "PowerControl(2,1)", "PowerOnCB(1,0)", "SetInterface(0)",
          "SetDUTAdpater(1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The board and the recorder outlive a single case, so both are emptied here. Otherwise
        // the second case would be compared with the calls of two sequences.
        board->clear_log();
        pauses.clear();
        auto t = site(c.key);
        EXPECT_TRUE(br::set_board_adapter_mode(c.type, *t, 0));
        EXPECT_EQ(board->log(), c.calls);
        // The same five waits are expected for every type and key in the table. A wait of 0 still
        // takes a place in the record, so positions in this list stay fixed.
        EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 0, 100, 500, 500}));
    }
    board->clear_log();
    // Type 3 is not accepted, and it is refused before the first board call, so the board is not
    // left halfway through a sequence.
    EXPECT_FALSE(br::set_board_adapter_mode(3, *site(plain_key), 0));
    EXPECT_TRUE(board->log().empty());
}

TEST_F(PowerSteps, TestModeFollowsBootItemsThenCodeType)
{
    // Item 15 or 20 in the script forces test mode 0 whatever the code type: code type 2 alone
    // gives 4, but with item 15 it gives 0. Item 30 has no such effect. Without a boot item, code
    // type 1 gives 1, and both 0 and the unlisted value 7 end at mode 2.
    struct mode_case {
        std::vector<std::uint32_t> items;
        std::uint32_t code_type;
        int mode;
    } cases[] = {{{15}, 2, 0}, {{20}, 1, 0}, {{}, 2, 4}, {{}, 1, 1}, {{30}, 0, 2}, {{}, 7, 2}};
    for (const auto& c : cases) {
        auto t = site(plain_key);
        for (const std::uint32_t item : c.items)
            t->script.items[item] = "";
        t->settings.code_type = c.code_type;
        EXPECT_FALSE(t->extitem_power_on(10, "", {}).failed);
        EXPECT_EQ(board->state().test_mode, c.mode) << c.code_type;
    }
}

TEST_F(PowerSteps, InterfaceSelectByIoVoltage)
{
    // A power-up selects the interface twice, before the supply comes on and again after
    // PowerOnCB(1,0), so each case lists two calls. They need not agree: 0x03019002 with
    // io_voltage 0 selects 0 first and 1 afterwards.
    struct select_case {
        std::uint32_t key;
        std::uint32_t io_voltage;
        strings selects;
    } cases[] = {
        {plain_key, 0, {"SetInterface(1)", "SetInterface(1)"}},
        {plain_key, 1, {"SetInterface(0)", "SetInterface(0)"}},
        {plain_key, 2, {"SetInterface(0)", "SetInterface(0)"}},
        {0x02908A03, 2, {"SetInterface(1)", "SetInterface(1)"}},
        {0x03019002, 0, {"SetInterface(0)", "SetInterface(1)"}},
    };
    for (const auto& c : cases) {
        board->clear_log();
        auto t = site(c.key);
        // Replaces the io_voltage of 1 that site() sets, and must come before the sequence runs,
        // since the selection depends on it.
        t->settings.io_voltage = c.io_voltage;
        EXPECT_TRUE(br::set_board_adapter_mode(0, *t, 0));
        strings selects;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test
        // that drops the other board calls.
        for (const auto& call : board->log())
            if (call.rfind("SetInterface", 0) == 0)
                selects.push_back(call);
        EXPECT_EQ(selects, c.selects) << std::hex << c.key << " " << c.io_voltage;
    }
}

TEST_F(PowerSteps, SettleTimeOfThePowerOnAfterTheFlashWrite)
{
    // The delay is taken from text and used only when the whole text is a number from 1 to 60000.
    // The upper limit itself is accepted; 60001, 0, no text and "12ab" all fall back to 500.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"60000", 60000}, {"60001", 500}, {"0", 500}, {"", 500}, {"12ab", 500}, {"750", 750}};
    for (const auto& [text, delay] : cases) {
        pauses.clear();
        auto t = site(plain_key);
        // The step looks the delay up under exactly this name, so the spelling here has to match
        // the one it uses.
        t->set_result_value("XXXXXX_FLASH_DELAH_TIME", text);
        EXPECT_FALSE(t->extitem_power_on_vodx(39, "", {}).failed);
        // Stops the test before the index below if the step recorded fewer than two waits. The
        // configurable delay is the second one.
        ASSERT_GE(pauses.pauses().size(), 2u);
        EXPECT_EQ(pauses.pauses()[1], delay) << text;
    }
}

TEST_F(PowerSteps, AttachWaitsOnVirtualTime)
{
    // Each entry in waits is one failed attempt, so the list shows both the length and the number
    // of tries. The plain key gives up after 2 x 200, the USB device after 3 x 2000, and interface
    // field 2 fails without waiting.
    struct attach_case {
        std::uint32_t key;
        std::vector<std::uint32_t> waits;
    } cases[] = {
        {plain_key, {200, 200}},
        {0x06508A06, {600, 600}},
        {0x01738201, {2000, 2000, 2000}},   // interface field 1: a USB device
        {0x00040000, {}},                   // interface field 2
    };
    for (const auto& c : cases) {
        pauses.clear();
        auto t = site(c.key, absent_dut(c.key));
        // The port of absent_dut() never opens, so the wait runs through all its attempts before
        // it returns false.
        EXPECT_FALSE(br::wait_usb_attach(*t));
        EXPECT_EQ(pauses.pauses(), c.waits) << std::hex << c.key;
    }
    // Powered through the board, the virtual DUT answers on the first attempt.
    zv_test::dut_on_vdut<> device(plain_key);
    // Connects the board double's supply to the virtual chip, so the power steps below really
    // switch it on and off. Without this the connect step would find no powered chip.
    board->wire(&device.chip());
    auto t = site(plain_key, handle<dutbase_type>(&device.dut()));
    EXPECT_FALSE(t->extitem_power_on(10, "", {}).failed);
    EXPECT_TRUE(board->dut_powered());
    // Drops the waits of the power-on, leaving only those of the connect step to compare.
    pauses.clear();
    EXPECT_FALSE(t->extitem_connect(39, "", {}).failed);
    // The wait comes before the attempt, so even a link that opens at the first try costs one
    // pause of 200.
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{200});
    // Powered off, it answers nothing and the connection fails.
    EXPECT_FALSE(t->extitem_power_off(9999, "", {}).failed);
    EXPECT_FALSE(board->dut_powered());
    EXPECT_FALSE(device.dut().is_open());
    // The chip belongs to a local object that is destroyed before the fixture's board, so the
    // board must let go of its pointer first.
    board->wire(nullptr);
}

TEST_F(PowerSteps, ChipCheckSupplyAndPowerMode)
{
    auto closed = site(plain_key, absent_dut(plain_key));
    const auto ic = closed->extitem_checkIC(39, "", {});
    // The code text does not carry the step number 39 that was passed in: the first half reads
    // 0000 and the second is the code, 8.
    EXPECT_EQ(br::errline_code_text(ic), "0000-08");
    EXPECT_EQ(ic.message, "check IC");

    EXPECT_FALSE(site(0x02C08011)->extitem_chk_system_power(1499, "", {}).failed);
    EXPECT_EQ(board->state().supply_type, 2);
    EXPECT_TRUE(board->state().supply_on);
    // A tester without a board fails with its own message, which tells this case apart from a
    // board call that fails.
    handle<br::tester> no_board(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*no_board);
    EXPECT_EQ(no_board->extitem_chk_system_power(1499, "", {}).message, "get instrument porint");
    // Set after the passing supply check, because every tester from site() uses this board and
    // that check would fail as well.
    board->fail("PowerControl");
    EXPECT_EQ(br::errline_code_text(site(plain_key)->extitem_chk_system_power(1499, "", {})), "0000-99");

    zv_test::dut_on_vdut<> device(plain_key);
    // The packets are HCI commands: type 01, opcode 0xFC55 with its low byte first, length 3, then
    // the parameters. The two keys differ only in the last byte, 04 against 07.
    const std::pair<std::uint32_t, const char*> modes[] = {{0x0231A002, "01 55 FC 03 05 00 04"},
                                                           {0x02C08011, "01 55 FC 03 05 00 07"}};
    for (const auto& [key, packet] : modes) {
        // Empties the record of sent packets, so the comparison below sees only what this step
        // sends.
        device.take_sent();
        auto t = site(key, handle<dutbase_type>(&device.dut()));
        EXPECT_FALSE(t->extitem_set_power_mode(1499, "", {}).failed);
        EXPECT_EQ(device.take_sent(), std::vector<zvbttool::byte_vector>{zv_test::hex(packet)});
    }
    // A key without a power mode is a pass and sends nothing; it is not an error.
    auto none = site(plain_key, handle<dutbase_type>(&device.dut()));
    EXPECT_FALSE(none->extitem_set_power_mode(1499, "", {}).failed);
    EXPECT_TRUE(device.take_sent().empty());
    // The same key fails once the DUT is missing, so the DUT is required even where no packet
    // would be sent.
    EXPECT_EQ(site(plain_key)->extitem_set_power_mode(1499, "", {}).message, "get DUT point");
}

TEST_F(PowerSteps, UnknownKeyAndPowerOffAfterAFailure)
{
    // A key without a power row has supply type 0, and power-on reports that as a failure instead
    // of carrying on unpowered.
    const auto on = site(0x00000001)->extitem_power_on(10, "", {});
    EXPECT_EQ(br::errline_code_text(on), "0000-99");
    EXPECT_EQ(on.message, "power on DUT");

    const br::errline_type failed(4000, 3, "earlier");
    // Power-off runs even after an earlier failure, so a failed DUT does not stay powered. When it
    // succeeds it hands back the earlier result, here item 4000.
    EXPECT_EQ(site(plain_key)->extitem_power_off(9999, "", failed).item, 4000u);
    board->fail("PowerOnCB");
    // If the power-off itself fails, its own result replaces the earlier one: item 4000 with code
    // 3 becomes 0000-99.
    const auto off = site(plain_key)->extitem_power_off(9999, "", failed);
    EXPECT_EQ(br::errline_code_text(off), "0000-99");
    EXPECT_EQ(off.message, "power off DUT");

    // A failed incoming result passes every other step untouched.
    board->clear_log();
    EXPECT_EQ(site(plain_key)->extitem_power_on(10, "", failed).item, 4000u);
    EXPECT_TRUE(board->log().empty());
}

// An embedded-flash link chip connects through the debug-access client's
// rate change on its own port, attaches by opening the link, then loads the
// RF LDO script: its register writes reach the chip in order (both operands
// with their bytes exchanged) and only "#Wait 100" pauses.
TEST_F(PowerSteps, EmbeddedFlashConnectThroughTheRateChangeAndTheRfLdoScript)
{
    constexpr std::uint32_t eflash_key = 0x07C0A01C;
    zvsim::vdut::dap_agent_dut rig;
    zvbttool::dc_set_size(br::DEVICE_ID, eflash_key);
    auto t = site(eflash_key, zvbttool::zvbtdev::create_dut_by_key(rig.port_name(), eflash_key));
    // Drops waits recorded while the rig and the DUT were set up, so the final comparison covers
    // the connect step alone.
    pauses.clear();
    ASSERT_FALSE(t->extitem_connect(39, "", {}).failed);
    EXPECT_TRUE(t->instruments.dut->is_open());

    // The rate change to the link's own 115200 baud, before any script write.
    const auto packets = rig.hci().host_packets();
    // Opcode 0xFC5D with four parameter bytes, the rate with its low byte first: 00 C2 01 00 is
    // 0x0001C200, which is 115200.
    const auto change = std::find(packets.begin(), packets.end(), zv_test::hex("01 5D FC 04 00 C2 01 00"));
    ASSERT_NE(change, packets.end());
    // Opcode 0xFC2E is the register write the script uses. None may come before the rate change,
    // and the size check keeps short packets from being indexed.
    EXPECT_TRUE(std::none_of(packets.begin(), change, [](const zvbttool::byte_vector& p) {
        return p.size() > 2 && p[1] == 0x2E && p[2] == 0xFC;
    }));

    const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected = {
        {0x0084, 0x0006}, {0x0082, 0x557F}, {0x0086, 0x0000}, {0x0086, 0x4030}, {0x0086, 0x4031}, {0x0086, 0x4032},
        {0x0086, 0x4033}, {0x0086, 0x4034}, {0x0086, 0x4035}, {0x0086, 0x5035}, {0x0086, 0x5835}};
    std::vector<std::pair<std::uint16_t, std::uint16_t>> written;
    {
        // The write list belongs to the simulated chip, so it is read under the chip's mutex. The
        // inner scope releases the lock before the comparison.
        boost::lock_guard<boost::recursive_mutex> guard(rig.hci().mutex());
        // Keeps only two-byte writes to the RF space. The first byte is the high one, so 55 7F
        // becomes 0x557F.
        for (const auto& w : rig.hci().chip().rf.writes)
            if (w.space == zvsim::vdut::write_space::rf && w.value.size() == 2)
                written.emplace_back(w.address, static_cast<std::uint16_t>(w.value[0] << 8 | w.value[1]));
    }
    EXPECT_EQ(written, expected);
    // The attach settle and the script's one whole wait; "#Wait 0.03" is no wait.
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{200, 100}));
}

TEST_F(PowerSteps, EmbeddedFlashConnectFailures)
{
    zv_test::trace_capture traces;
    // 0x0771A019 has no debug-access client: the rate change fails before any traffic.
    {
        constexpr std::uint32_t no_client_key = 0x0771A019;
        zvsim::vdut::dap_agent_dut rig;
        zvbttool::dc_set_size(br::DEVICE_ID, no_client_key);
        auto t = site(no_client_key, zvbttool::zvbtdev::create_dut_by_key(rig.port_name(), no_client_key));
        const auto result = t->extitem_connect(39, "", {});
        EXPECT_EQ(br::errline_code_text(result), "0000-01");
        EXPECT_EQ(result.message, "PreChange Baud Rate Fail");
        EXPECT_TRUE(rig.hci().host_packets().empty());
    }
    // A refused register write stops the script and the connection.
    {
        constexpr std::uint32_t eflash_key = 0x07C0A01C;
        zvsim::vdut::dap_agent_dut rig;
        zvbttool::dc_set_size(br::DEVICE_ID, eflash_key);
        // The fault lets two register writes through and refuses the third with status 0x0C. It
        // must be injected before the connect step, which runs the whole script.
        zvsim::vdut::fault refused = zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_status, 0xFC2E, 0, 2);
        refused.value = 0x0C;
        rig.hci().inject(refused);
        auto t = site(eflash_key, zvbttool::zvbtdev::create_dut_by_key(rig.port_name(), eflash_key));
        const auto result = t->extitem_connect(39, "", {});
        EXPECT_EQ(br::errline_code_text(result), "0000-01");
        EXPECT_EQ(result.message, "Turn On the RF LDO and PA LDO Fail");
        boost::lock_guard<boost::recursive_mutex> guard(rig.hci().mutex());
        // The chip records the refused write too, so the count is 3 and not 2. The other eight of
        // the script's eleven writes are never sent.
        EXPECT_EQ(rig.hci().chip().rf.writes.size(), 3u);   // the refused third write is the last
    }
    // The first block fails before the script starts, so this line can only come from the refused
    // write in the second.
    EXPECT_TRUE(traces.contains("[ERROR] Turn RF LDO and PA LDO script"));
}

}  // namespace
