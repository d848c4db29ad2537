// Items 2025 and 2298: band-pass filter readings from a register series of
// the virtual DUT, and the power-control sweep read by the MT8852B simulator.

#include <gtest/gtest.h>

#include "benchrun/items/rf/rf_sweeps.h"
#include "rf_item_rig.h"
#include "sim/fixture/site_fixture.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/vdut/controller.h"
#include "support/dut_on_vdut.h"

namespace test_rf_sweeps {

using zv_test::rf_kind;
namespace br = zvbttool::benchrun;

// Two items are driven here through the virtual DUT. For item 2025 a test queues values for
// register 0x2D, and the item judges the series it reads back. For item 2298 the power simulator
// is given readings, and the tests compare the power columns, the register writes and the commands
// the DUT received. The last test replaces the fixed readings by carriers computed from the DUT's
// own power register. A test calls make first, since the device, the tester and the simulator it
// programs belong to that rig.
constexpr std::uint16_t opcode_read_rf = 0xFC2F;
constexpr std::uint16_t opcode_reset = 0x0C03;

// The frequencies are present for unselected channels too; the flags print as 0 or 1.
std::string sweep_params(bool pch, bool sch, bool tch)
{
    return zvbttool::format_string(
        "PARAM_PCHSEL %d PARAM_PFREQ 2402 PARAM_SCHSEL %d PARAM_SFREQ 2441 PARAM_TCHSEL %d PARAM_TFREQ 2480", pch, sch,
        tch);
}

class RfSweeps : public zv_test::rf_item_test {
protected:
    // Replaces the whole series of that address. The list is taken by value, so a table row keeps
    // its readings for the comparison after the run.
    void program_register_series(std::uint16_t address, std::deque<std::uint16_t> values)
    {
        with_chip([&](zvsim::vdut::chip_state& s) { s.rf.register_series[address] = std::move(values); });
    }
};

TEST_F(RfSweeps, BandPassReadingsAllowOneBad)
{
    // A single 0x0E among five passes; 0x10 and 0x0E together are two bad readings and fail. With
    // RETRY 1 that same failed series is followed by a second one with one odd value, 0x0F, and
    // the item passes.
    struct bpf_case {
        const char* params;
        std::deque<std::uint16_t> readings;
        const char* code;
    } cases[] = {
        {"MEASURE 5 RETRY 0 ALGORITHM 0", {0x03, 0x0E, 0x03, 0x03, 0x03}, ""},
        {"MEASURE 5 RETRY 0 ALGORITHM 0", {0x03, 0x10, 0x03, 0x0E, 0x03}, "2025-00"},
        {"MEASURE 5 RETRY 1 ALGORITHM 0", {0x03, 0x10, 0x03, 0x0E, 0x03, 0x03, 0x03, 0x03, 0x03, 0x0F}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        make(key_plain, rf_kind::none);
        program_register_series(0x2D, c.readings);
        EXPECT_EQ(br::errline_code_text(run(2025, c.params)), c.code);
        // The fourth value from the end is the second reading of the last attempt: index 1 of 5,
        // or index 6 of 10. The third row therefore expects 0003 from the retry and not the 0010
        // of the failed attempt.
        EXPECT_EQ(result("202511:VALUE1"), zvbttool::format_string("%04X", static_cast<unsigned>(c.readings[c.readings.size() - 4])));
        EXPECT_EQ(last_output(), "'time:" + result("202599:TIME") + " msec'");
    }
}

TEST_F(RfSweeps, AStoppedTesterStartsNoFurtherAttempt)
{
    make(key_plain, rf_kind::none);
    program_register_series(0x2D, {0x03, 0x10, 0x03, 0x0E, 0x03, 0x03, 0x03, 0x03, 0x03, 0x0F});
    // This is the series that passes on its retry in the table above. With the flag already set
    // the first attempt still takes its five readings, one reset for each, but the retry is not
    // started.
    owner->stop_flag = true;
    EXPECT_EQ(br::errline_code_text(run(2025, "MEASURE 5 RETRY 1 ALGORITHM 0")), "2025-00");
    EXPECT_EQ(count_of(take_opcodes(), opcode_reset), 5u);
}

TEST_F(RfSweeps, BandPassWritesEveryReadingBeyondTheTenth)
{
    make(key_plain, rf_kind::none);
    program_register_series(0x2D, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(br::errline_code_text(run(2025, "MEASURE 12 RETRY 0 ALGORITHM 0")), "");
    // VALUE columns count from 0, so VALUE10 is the eleventh reading, 11 or 000B.
    EXPECT_EQ(result("202520:VALUE10"), "000B");
    EXPECT_EQ(result("202521:VALUE11"), "000C");
    EXPECT_EQ(count_of(take_opcodes(), opcode_reset), 12u);
}

TEST_F(RfSweeps, BandPassMeasureZeroPassesWithoutReading)
{
    make(key_plain, rf_kind::none);
    // With no readings there are no bad ones to count, hence a pass without a single command to
    // the DUT.
    EXPECT_EQ(br::errline_code_text(run(2025, "MEASURE 0 RETRY 0 ALGORITHM 0")), "");
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfSweeps, BandPassFailedReadIsTheDeviceStatus)
{
    make(key_plain, rf_kind::none);
    device->hci().inject(zv_test::status_fault(opcode_read_rf));
    // The status of the failed command becomes the code, in place of the 00 given to a series with
    // too many bad readings.
    EXPECT_EQ(br::errline_code_text(run(2025, "MEASURE 3 RETRY 0 ALGORITHM 0")), "2025-12");
}

TEST_F(RfSweeps, OneCodeInTheDutsLog)
{
    make();
    // The low seven bits carry the power code and the rest must survive the sweep: 0x5A80 becomes
    // 0x5A90 for code 0x10 and 0x5AFF for 0x7F.
    with_chip([](zvsim::vdut::chip_state& s) { s.rf_registers[0x0B] = 0x5A80; });
    program_powers({-20, -15, -10, -8, -6, -4, -2, 0, 1, 2, 3, 4});
    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(true, false, false))), "");
    // Register 0x0B: the kept upper bits with each code.
    std::vector<std::uint16_t> written;
    with_chip([&](zvsim::vdut::chip_state& s) {
        // Writes to other registers are skipped, and the value is rebuilt with its high byte
        // first.
        for (const auto& w : s.rf.writes)
            if (w.space == zvsim::vdut::write_space::rf && w.address == 0x0B)
                written.push_back(static_cast<std::uint16_t>(w.value[0] << 8 | w.value[1]));
    });
    // An assertion that ends the test here, because the next lines index into the list.
    ASSERT_EQ(written.size(), 12u);
    EXPECT_EQ(written[2], 0x5A90);
    EXPECT_EQ(written[11], 0x5AFF);
    // Per code: the register, transmit twice on channel 0, stop on it.
    std::vector<zvbttool::byte_vector> commands;
    // Byte 0 is 0x01 for an HCI command, bytes 1 and 2 are the opcode, byte 3 the length. The
    // parameters thus start at byte 4, and shorter packets are left out.
    for (const auto& packet : device->hci().host_packets())
        if (packet.size() > 3 && packet[0] == 0x01)
            commands.push_back(packet);
    const auto params = [](const zvbttool::byte_vector& p) { return zvbttool::byte_vector(p.begin() + 4, p.end()); };
    // Two commands not examined here and the first stop, then the four of the first code.
    ASSERT_GE(commands.size(), 3u + 4u);
    EXPECT_EQ(params(commands[2]), (zvbttool::byte_vector{0x00, 0x00, 0xFF}));   // stop first
    EXPECT_EQ(params(commands[3]), (zvbttool::byte_vector{0x00, 0x0B, 0x5A, 0x80}));
    EXPECT_EQ(params(commands[4]), (zvbttool::byte_vector{0x02, 0x00, 0xFF}));
    EXPECT_EQ(params(commands[5]), (zvbttool::byte_vector{0x02, 0x00, 0xFF}));
    EXPECT_EQ(params(commands[6]), (zvbttool::byte_vector{0x00, 0x00, 0xFF}));
    EXPECT_EQ(result("229811:PCH_PWR_0x00"), "-20.00");
    EXPECT_EQ(result("229822:PCH_PWR_0x7F"), "4.00");
    EXPECT_FALSE(has_result("229841:SCH_PWR_0x00"));
}

TEST_F(RfSweeps, OnlyTheSelectedChannelsAreMeasured)
{
    make();
    // A single programmed power serves all twelve codes: the last column still reads -3.00.
    program_powers({-3});
    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(false, false, true))), "");
    EXPECT_EQ(result("229870:PARAM_TCH_FREQ"), "2480");
    // The frequency of an unselected channel is reported, its powers are not.
    EXPECT_EQ(result("229810:PARAM_PCH_FREQ"), "2402");
    EXPECT_EQ(result("229882:TCH_PWR_0x7F"), "-3.00");
    EXPECT_FALSE(has_result("229811:PCH_PWR_0x00"));
    EXPECT_FALSE(has_result("229841:SCH_PWR_0x00"));
    // Transmit on the channel index of 2480 MHz, twice per code.
    std::size_t transmits = 0;
    // Four header bytes and three parameters make seven. The opcode 0xFC24 travels low byte first,
    // and a first parameter of 0x02 tells a transmit from a stop, which has 0x00.
    for (const auto& packet : device->hci().host_packets())
        if (packet.size() == 7 && packet[0] == 0x01 && packet[1] == 0x24 && packet[2] == 0xFC && packet[4] == 0x02) {
            // The channel index is the distance from 2402 MHz: 2480 - 2402 = 78.
            EXPECT_EQ(packet[5], 78);
            ++transmits;
        }
    // Twelve codes with two transmits each.
    EXPECT_EQ(transmits, 24u);
}

TEST_F(RfSweeps, NoChannelSelectedFails)
{
    make();
    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(false, false, false))), "2298-00");
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(RfSweeps, AFailedReadingStopsTheSweep)
{
    make();
    program_powers({-20, -15, -10, -8, -6});
    // The connection drops at the fifth code's first power query (two per reading).
    zvsim::rfinst::reply_fault drop;
    drop.kind = zvsim::rfinst::fault_kind::close;
    drop.command_prefix = "CWRESULT POWER";
    // Four readings of two queries each get through, so codes 0x00 to 0x18 have their columns and
    // 0x20 has none.
    drop.skip = 8;
    mt->core.add_fault(drop);
    // The secondary channel is selected as well, to show that the failure ends the whole sweep and
    // not just the primary's part.
    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(true, true, false))), "2298-01");
    EXPECT_EQ(result("229814:PCH_PWR_0x18"), "-8.00");
    EXPECT_FALSE(has_result("229815:PCH_PWR_0x20"));
    EXPECT_FALSE(has_result("229841:SCH_PWR_0x00"));
    EXPECT_EQ(result("229840:PARAM_SCH_FREQ"), "2441");
}

TEST_F(RfSweeps, WithoutInstrumentNothingTouchesTheDut)
{
    make(key_plain, rf_kind::none);
    const auto r = run(2298, sweep_params(true, false, false));
    EXPECT_EQ(br::errline_code_text(r), "2298-97");
    EXPECT_EQ(r.message, "instrument point");
    EXPECT_TRUE(take_opcodes().empty());
}

// The sweep on the fixture's physics: the MT8852B hears the site's carrier,
// whose power follows a per-code table of the TX power byte (a fall
// included); a second DUT sending on the same channel during the readings
// collides with it, and the readings are no longer the site's law.
TEST_F(RfSweeps, SweepOnTheFixtureFollowsItsPowerTableAndCollides)
{
    make();
    zvsim::fixture::radio_law law;
    // One entry for each value of the seven-bit code, from -30.00 at 0 to 1.75 at 0x7F.
    law.power_table.resize(0x80);
    for (std::size_t code = 0; code < law.power_table.size(); ++code)
        law.power_table[code] = -30.0 + 0.25 * static_cast<double>(code);
    // Makes the power fall between two neighbouring codes of the sweep: -16.00 at 0x38, then
    // -16.25 at 0x40 where the straight line would give -14.00.
    law.power_table[0x40] = law.power_table[0x38] - 0.25;
    zvsim::fixture::site_fixture site(&device->hci(), 1);
    site.set_radio(law);
    zvsim::vdut::controller other;
    zvsim::fixture::site_fixture neighbour(&other, 2);
    neighbour.set_radio(zvsim::fixture::radio_law{});
    mt->program([&](zvsim::rfinst::mt885x_model& m) {
        // Asked with a frequency in Hz, while the sites answer by MHz. A site without a carrier
        // there adds nothing, so the neighbour stays unheard until it is set to transmit.
        m.cw_input = [&](long long hz) {
            std::vector<zvsim::rfinst::cw_carrier> heard;
            for (zvsim::fixture::site_fixture* f : {&site, &neighbour})
                if (const auto c = f->cw_carrier(static_cast<int>(hz / 1000000)))
                    heard.push_back({c->power_dbm, c->offset_hz});
            return heard;
        };
    });
    // The codes in the order of the sweep; the position selects the column number, so 0x40 at
    // index 8 is 229849.
    const std::uint8_t codes[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x50, 0x60, 0x7F};
    const auto column = [](std::size_t i, std::uint8_t code) {
        return zvbttool::format_string("%d:SCH_PWR_0x%02X", 229841 + static_cast<int>(i), static_cast<unsigned>(code));
    };

    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(false, true, false))), "");
    for (std::size_t i = 0; i < std::size(codes); ++i)
        EXPECT_EQ(result(column(i, codes[i])), zvbttool::format_string("%.2f", law.power_table[codes[i]]));
    mt->program([](zvsim::rfinst::mt885x_model& m) { EXPECT_EQ(m.collisions, 0); });

    {
        boost::lock_guard<boost::recursive_mutex> guard(other.mutex());
        // Index 39 is 2402 + 39 = 2441 MHz, the secondary channel being swept. The chip is changed
        // under its controller's mutex, which is released before the next run.
        other.chip().rf_test = {2, 39, 0xFF};   // the neighbour's carrier on 2441 MHz
        other.chip().rf_registers[0x0B] = 0x7F;
    }
    EXPECT_EQ(br::errline_code_text(run(2298, sweep_params(false, true, false))), "");
    EXPECT_NE(result(column(0, 0x00)), zvbttool::format_string("%.2f", law.power_table[0]));
    mt->program([](zvsim::rfinst::mt885x_model& m) {
        EXPECT_EQ(m.collisions, 2 * 12);   // two power queries a reading
        // The function holds references to the two sites, which are local to this test, so it must
        // be removed before they are destroyed.
        m.cw_input = nullptr;
    });
}

}  // namespace
