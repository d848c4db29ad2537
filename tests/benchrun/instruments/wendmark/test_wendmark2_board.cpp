// Board models 2 and 2.5: open and close, the calibration load from the board
// EEPROM, the supply measurements, InitBoard and IsAlive.

#include <algorithm>

#include "benchrun/instruments/links/station_link.h"
#include "serial_board_fixture.h"

namespace test_wendmark2_board {

using namespace board_test;

// Drives the station's board objects against the simulated board and checks both the results and
// the commands that reached it. Each call of take_commands empties the log, so a check covers only
// what was sent since the one before, and the order of these calls matters. Tests on the unopened
// fixtures plant blocks or faults before opening, because the calibration is loaded during open;
// the others start with an open board and an empty history.
constexpr std::uint16_t read_eeprom = 0xFC29;

// The EEPROM addresses the host read from, one per request.
std::vector<std::uint16_t> eeprom_reads(const std::vector<sent_command>& commands)
{
    std::vector<std::uint16_t> out;
    // The address is sent high byte first: parameters 0x04, 0x80 give 0x0480.
    for (const sent_command& c : commands)
        if (c.opcode == read_eeprom && c.parameters.size() == 3)
            out.push_back(static_cast<std::uint16_t>(c.parameters[0] << 8 | c.parameters[1]));
    return out;
}

// The addresses that load one whole block: 1024 bytes in steps of 128 make eight reads, from 0x400
// up to 0x780 for the primary block.
std::vector<std::uint16_t> block_reads(std::uint16_t first)
{
    std::vector<std::uint16_t> out;
    for (std::uint16_t at = first; at < first + 1024; at += 128)
        out.push_back(at);
    return out;
}

// The board pointer stays empty until the test opens or makes a board itself.
class model2_unopened : public serial_board {
public:
    model2_unopened() : serial_board(board_model::model2) {}
};

class model2_5_unopened : public serial_board {
public:
    model2_5_unopened() : serial_board(board_model::model2_5) {}
};

TEST_F(model2_unopened, open_resets_the_golden_unit_and_loads_the_primary_block)
{
    ASSERT_TRUE(open_new_board());
    const std::vector<sent_command> sent = take_commands();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().opcode, 0x0C03);
    // An exact match: with a good primary block the backup at 0x800 is not touched.
    EXPECT_EQ(eeprom_reads(sent), block_reads(0x400));
    EXPECT_TRUE(board->is_open());
    EXPECT_TRUE(board->calibration().valid);
    EXPECT_EQ(board->type_id(), 3);

    // Open again: no command, a new address word.
    const std::uint32_t first_word = board->get_random_key();
    // A new random word may happen to equal the old one, so up to four reopenings are allowed
    // before the test fails.
    int tries = 0;
    while (board->get_random_key() == first_word && tries++ < 4)
        ASSERT_TRUE(board->open(cfg()));
    EXPECT_NE(board->get_random_key(), first_word);
    EXPECT_TRUE(take_commands().empty());

    // Closed, it stays calibrated; reopening loads nothing.
    EXPECT_TRUE(board->close());
    EXPECT_FALSE(board->is_open());
    EXPECT_TRUE(board->calibration().valid);
    ASSERT_TRUE(board->open(cfg()));
    // Only EEPROM reads are ruled out here; reopening may send other commands.
    EXPECT_TRUE(eeprom_reads(take_commands()).empty());
}

TEST_F(model2_unopened, open_refuses_what_is_not_a_serial_board)
{
    struct refusal {
        const char* name;
        int kind;
        std::wstring port;
    };
    const refusal cases[] = {
        {"kind 1 on USB", instrument_cfg_type::kind_com_board, L"USB"},
        {"kind 2", instrument_cfg_type::kind_usb_board, sim->port_name()},
        {"empty port", instrument_cfg_type::kind_com_board, L""},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so the error code and text cannot be left over from the case
        // before.
        board = zvbttool::zvbtdev::make_wendmark2({});
        instrument_cfg_type config = cfg();
        config.kind = c.kind;
        config.port = c.port;
        EXPECT_FALSE(board->open(config));
        EXPECT_EQ(board->last_error(), -1);
        EXPECT_EQ(board->last_error_text(), "The ControlBorad can't support this interface");
        EXPECT_FALSE(board->is_open());
    }
    // The refusals come before anything is sent to the board.
    EXPECT_TRUE(take_commands().empty());

    board = zvbttool::zvbtdev::make_wendmark2({});
    instrument_cfg_type slow = cfg();
    // One below the lowest rate accepted.
    slow.baud = 1199;
    EXPECT_FALSE(board->open(slow));
    EXPECT_NE(board->last_error_text().find("Baudrate must be greater than 1200bps"), std::string::npos);
}

TEST_F(model2_unopened, a_bad_primary_block_loads_from_the_backup)
{
    zvsim::board::gu_block_rows bad = default_rows();
    bad.checksum_error = 1;
    sim_board().set_calibration_block(zvsim::board::gu_block_primary, zvsim::board::make_gu_calibration_block(bad));
    ASSERT_TRUE(open_new_board());
    // Eight primary reads come first, then eight of the backup: the primary block is read to its
    // end before its content is refused.
    std::vector<std::uint16_t> expected = block_reads(0x400);
    const std::vector<std::uint16_t> backup = block_reads(0x800);
    expected.insert(expected.end(), backup.begin(), backup.end());
    EXPECT_EQ(eeprom_reads(take_commands()), expected);
    EXPECT_TRUE(board->calibration().valid);
    EXPECT_TRUE(traces.contains("EEP calibration format block check sum not correct"));
}

// A failed read and bad content are treated differently: a read error ends the load at once, while
// a block that was read but refused leads on to the backup.
TEST_F(model2_unopened, an_unreadable_primary_block_fails_without_the_backup)
{
    sim_board().set_unreadable(0x500, 1);
    EXPECT_FALSE(open_new_board());
    const std::vector<std::uint16_t> reads = eeprom_reads(take_commands());
    EXPECT_TRUE(std::ranges::none_of(reads, [](std::uint16_t a) { return a >= 0x800; }));
    EXPECT_TRUE(traces.contains("load eeprom fail :-1"));
    EXPECT_FALSE(board->calibration().valid);

    // Both blocks bad: no calibration.
    sim_board().set_unreadable(0x500, 1, false);
    zvsim::board::gu_block_rows bad = default_rows();
    bad.format_version = 3;
    set_block(bad);
    EXPECT_FALSE(open_new_board());
    // Eight reads for each block: both were read in full and both refused.
    EXPECT_EQ(eeprom_reads(take_commands()).size(), 16u);
}

TEST_F(model2_5_unopened, model_2_5_takes_only_its_own_block)
{
    // Both copies get the model 2 block, so the backup cannot save the load.
    set_block(zvsim::board::default_gu_block_rows(false));
    EXPECT_FALSE(open_new_board());
    EXPECT_TRUE(traces.contains("Wendmark version 215 not corrent, correct version must be 250"));
    set_block(default_rows());
    ASSERT_TRUE(open_new_board());
    EXPECT_EQ(board->type_id(), 4);
    EXPECT_EQ(board->calibration().edr_attenuation.size(), 16u);
}

TEST_F(model2_board, supply_voltage_from_five_sar_readings_of_channel_12)
{
    // Default table: code 500 is 2000 mV over 300 ohm.
    sim_board().program_supply_sar({498, 500, 502, 499, 503});
    double volts = 0;
    ASSERT_TRUE(board->GetVoltage(volts));
    // The five codes average 500.4, yet the expected result is exactly that of code 500: 2.0 + 300
    // * 2.0 / 3000 = 2.2 V.
    EXPECT_NEAR(volts, 2.0 + 300 * 2.0 / 3000, 1e-9);
    // One pause for the whole measurement, not one for each reading.
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{200});
    const std::vector<sent_command> sent = take_commands();
    ASSERT_EQ(sent.size(), 5u);
    for (const sent_command& c : sent)
        EXPECT_EQ(c, (sent_command{0xFC35, {12}}));
    EXPECT_EQ(sim->hci().chip().sar.conversions(12), 5u);

    pauses.clear();
    // The single reading takes one command and no pause; code 250 gives 1.05 V.
    sim_board().program_supply_sar({250});
    ASSERT_TRUE(board->GetVoltageOnce(volts));
    EXPECT_NEAR(volts, 1.0 + 150 * 1.0 / 3000, 1e-9);
    EXPECT_TRUE(pauses.pauses().empty());
    EXPECT_EQ(take_commands().size(), 1u);

    // A reading with bit 15 set fails the measurement.
    sim_board().program_supply_sar({500, 0x8001});
    // The first reading is good and the second is not: one bad reading is enough to fail the whole
    // measurement.
    EXPECT_FALSE(board->GetVoltage(volts));
    EXPECT_EQ(volts, -99.99);
    EXPECT_TRUE(traces.contains("The Sar Value is too high : 0x8001"));
    EXPECT_TRUE(traces.contains("read sar fail :-1"));
    // Above the table.
    sim_board().program_supply_sar({1010});
    EXPECT_FALSE(board->GetVoltageOnce(volts));
    // The table lookup marks a code above its rows with +99.99, but the board reports -99.99 for
    // this failure as well.
    EXPECT_EQ(volts, -99.99);
}

TEST_F(model2_board, read_sar_checked_takes_only_a_three_byte_reply)
{
    sim_board().program_supply_sar({0x0123});
    std::uint16_t value = 7;
    EXPECT_EQ(read_sar_checked(12, value, *board->board_link()), 0);
    EXPECT_EQ(value, 0x0123);
    sim->hci().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, 0xFC35, 2));
    EXPECT_EQ(read_sar_checked(12, value, *board->board_link()), -1);
    // The value is set to 0 on failure, so the earlier 0x0123 does not survive.
    EXPECT_EQ(value, 0);
}

TEST_F(model2_board, offsets_and_the_adapter_voltage)
{
    double volts = 0;
    EXPECT_TRUE(board->GetVoltageOffset(4, volts));
    EXPECT_DOUBLE_EQ(volts, -0.040);
    EXPECT_FALSE(board->GetVoltageOffset(0, volts));
    EXPECT_TRUE(board->GetADPVoltage(volts));
    // The block's adapter offset of 120 mV on top of 5.4 V.
    EXPECT_DOUBLE_EQ(volts, 0.120 + 5.4);
    board->close();
    EXPECT_FALSE(board->GetADPVoltage(volts));
    EXPECT_EQ(volts, 0.0);
    // The calibration stays valid after closing, so this refusal comes from the board being
    // closed.
    EXPECT_FALSE(board->GetVoltageOffset(1, volts));
    // None of these calls talks to the board; the values come from the loaded record.
    EXPECT_TRUE(take_commands().empty());
}

TEST_F(model2_board, init_board_writes_the_key_and_is_alive_reads_it_back)
{
    EXPECT_FALSE(board->IsAlive());   // the golden unit has no key yet
    take_commands();
    ASSERT_TRUE(board->InitBoard());
    const std::vector<sent_command> sent = take_commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 0xFC20);
    // Address 0x1ACA, high byte first, then the length 8. IsAlive sends the same three bytes to
    // read the key back.
    byte_vector write{0x1A, 0xCA, 0x08};
    write.insert(write.end(), board->calibration().gu_key.begin(), board->calibration().gu_key.end());
    EXPECT_EQ(sent[1], (sent_command{0xFC0A, write}));

    EXPECT_TRUE(board->IsAlive());
    EXPECT_EQ(take_commands(), (std::vector<sent_command>{{0xFC09, {0x1A, 0xCA, 0x08}}}));
    // One flipped bit in the last of the eight key bytes is enough for IsAlive to fail.
    with_chip([](zvsim::vdut::chip_state& s) { s.xmem[0x1ACA + 7] ^= 0x01; });
    EXPECT_FALSE(board->IsAlive());
    board->close();
    EXPECT_FALSE(board->IsAlive());
    EXPECT_FALSE(board->InitBoard());
}

TEST_F(model2_board, init_board_refuses_the_other_models_golden_unit)
{
    with_chip([](zvsim::vdut::chip_state& s) {
        s.ic_version = zvsim::vdut::make_ic_version(zvsim::board::model2_5_body_name, 1, {0, 0, 0, 0, 0});
    });
    EXPECT_FALSE(board->InitBoard());
    // Only the version query went out, so no key is written to a golden unit of the wrong model.
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{0xFC20});
    // The prefix is compared without regard to case.
    with_chip([](zvsim::vdut::chip_state& s) { s.ic_version = zvsim::vdut::make_ic_version("JX7202_001 gu2", 1, {0, 0, 0, 0, 0}); });
    EXPECT_TRUE(board->InitBoard());
}

TEST_F(model2_5_board, init_board_wants_the_model_2_5_golden_unit)
{
    EXPECT_TRUE(board->InitBoard());
    with_chip([](zvsim::vdut::chip_state& s) {
        s.ic_version = zvsim::vdut::make_ic_version(zvsim::board::model2_body_name, 1, {0, 0, 0, 0, 0});
    });
    // The body name is read again on each call, so a change after a successful InitBoard is
    // noticed.
    EXPECT_FALSE(board->InitBoard());
}

}  // namespace
