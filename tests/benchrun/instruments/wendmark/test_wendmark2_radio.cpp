// Board models 2 and 2.5: the golden unit's test modes as bytes on the wire,
// the packet counters, RSSI, frequency offset, DEVM, the LE test commands and
// the pairing test.

#include <algorithm>
#include <cstdint>

#include "benchrun/instruments/wendmark/ssp_pairing.h"
#include "serial_board_fixture.h"
#include "zvbttool/base/byte_order.h"

namespace test_wendmark2_radio {

using namespace board_test;

// Runs the board's radio operations against a simulated unit and checks the command bytes, pauses,
// trace lines and returned values. A test first scripts the simulator (packet counters, gain
// bytes, calibration rows or one failing command), then calls the board and drains the record with
// take_commands or take_opcodes, so a later check sees only what was sent since. Measurements need
// moving packet counters, so freezing them with set_steps is the usual way to make one fail.
// Separate tests hold the points where the two models differ, such as transmitting and the
// handling of very weak signals.
constexpr std::uint16_t rx_mode = 0xFC70;
constexpr std::uint16_t leave_rx = 0xFC71;
constexpr std::uint16_t tx_mode = 0xFC72;
constexpr std::uint16_t leave_tx = 0xFC73;
constexpr std::uint16_t query_tx = 0xFC74;
constexpr std::uint16_t read_xmem = 0xFC09;
constexpr std::uint16_t write_xmem = 0xFC0A;

// Low byte first, as the commands carry it: 0x11223344 becomes 44 33 22 11. These four bytes are
// why the channel sits at index 4 of the parameters.
byte_vector word_bytes(std::uint32_t w)
{
    byte_vector b;
    zvbttool::put_le32(b, w);
    return b;
}

byte_vector concat(byte_vector a, const byte_vector& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Matches whole lines, so a longer trace containing the text is not counted. The cast turns the
// signed result of std::count into the unsigned type the checks compare with.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Sets how far the simulated counters advance after a read. With 0 and 0 they freeze, which the
// board takes for a receiver getting no packets.
void set_steps(serial_board& f, std::uint16_t total, std::uint16_t failed)
{
    f.with_chip([&](zvsim::vdut::chip_state& s) {
        s.rf.total_step = total;
        s.rf.failed_step = failed;
    });
}

// ---- model 2 ------------------------------------------------------------------------------

TEST_F(model2_board, receive_test_mode_on_the_wire)
{
    // Only stores the word, so nothing reaches the wire until start_rx sends it ahead of the
    // channel.
    ASSERT_TRUE(board->init_rx(0x11223344));
    EXPECT_TRUE(take_commands().empty());
    ASSERT_TRUE(board->start_rx(2481));
    // The channel byte is the frequency less 2402 with the top bit set: 2481 gives 79, or 0x4F,
    // sent as 0xCF. The lowest frequency, 2402, gives 0x80.
    EXPECT_EQ(take_commands(),
              (std::vector<sent_command>{{rx_mode, concat(word_bytes(0x11223344), {0xCF, 0x02, 0x01})}}));
    EXPECT_TRUE(sim_board().test_modes().receiving);
    ASSERT_TRUE(board->start_rx(2402));
    EXPECT_EQ(take_commands().at(0).parameters.at(4), 0x80);
    // One step past either end of 2402 to 2481 is refused before anything is sent.
    EXPECT_FALSE(board->start_rx(2482));
    EXPECT_FALSE(board->start_rx(2401));
    EXPECT_TRUE(take_commands().empty());

    ASSERT_TRUE(board->stop_rx());
    EXPECT_EQ(take_commands(), (std::vector<sent_command>{{leave_rx, {}}}));
    EXPECT_FALSE(sim_board().test_modes().receiving);
    ASSERT_TRUE(board->rf_init());
    ASSERT_TRUE(board->stop_tx());
    // One leave command of each kind for the two calls together; model 2.5 sends the pair for each
    // call.
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{leave_rx, leave_tx}));

    // Model 2's golden unit does not transmit.
    EXPECT_FALSE(board->init_tx(1));
    EXPECT_FALSE(board->rf_start_tx(2441, 6, 1, 3, 1000));
    EXPECT_TRUE(take_commands().empty());
}

TEST_F(model2_board, test_mode_failures_name_the_command_and_the_cause)
{
    // The failure applies to the next command with this opcode. Two traces follow, one from the
    // command itself and one from the operation that called it, so both levels must report.
    fail_next(rx_mode);
    EXPECT_FALSE(board->start_rx(2441));
    EXPECT_TRUE(traces.contains("[ERROR] GU_FORCE_INTO_RX_TEST_MODE HCI status error"));
    EXPECT_TRUE(traces.contains("[ERROR] force_into_rx fail"));
    fail_next(leave_rx);
    EXPECT_FALSE(board->stop_rx());
    EXPECT_TRUE(traces.contains("[ERROR] GU_LEAVE_RX_TEST_MODE HCI status error"));
    EXPECT_TRUE(traces.contains("[ERROR] leave rx mode Fail"));
    fail_next(leave_tx);
    EXPECT_FALSE(board->gu_leave_tx_test_mode());
    EXPECT_TRUE(traces.contains("[ERROR] GU_LEAVE_TX_TEST_MODE HCI status error"));
    // A reply that is too short is traced as a return error, apart from the status error of a
    // refused command. The transmit command can be called directly here although rf_start_tx
    // refuses on model 2.
    sim->hci().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, tx_mode, 0));
    EXPECT_FALSE(board->gu_force_into_tx_test_mode({}));
    EXPECT_TRUE(traces.contains("[ERROR] GU_FORCE_INTO_TX_TEST_MODE HCI return error"));

    board->close();
    traces.clear();
    EXPECT_FALSE(board->gu_leave_rx_test_mode());
    EXPECT_FALSE(board->gu_force_into_rx_test_mode({}));
    EXPECT_TRUE(traces.contains("[ERROR] GU_LEAVE_RX_TEST_MODE Handle not alive"));
    EXPECT_TRUE(traces.contains("[ERROR] GU_FORCE_INTO_RX_TEST_MODE Handle not alive"));
}

TEST_F(model2_board, wait_rx_packet_wants_moving_counters_without_new_failures)
{
    // A receiver not yet running: the counters stay at 0 until the restart
    // (the simulated counters move after each read), then they move.
    ASSERT_TRUE(board->wait_rx_packet());
    const sent_command read{read_xmem, {0xB8, 0x90, 0x04}};
    const sent_command restart{write_xmem, {0xBA, 0x2B, 0x01, 0x82}};
    // The second read still sees 0, because the counters advance only after being read, so a
    // second restart goes out. The third read differs from the remembered 0 and ends the wait.
    EXPECT_EQ(take_commands(), (std::vector<sent_command>{read, restart, read, restart, read}));
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 100}));

    // Moving from the first read: first remembered, then compared.
    pauses.clear();
    ASSERT_TRUE(board->wait_rx_packet());
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{read_xmem, read_xmem}));
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{10});

    // Still counters: three restarts, false.
    set_steps(*this, 0, 0);
    // The earlier reads have moved the counters, so the values must return to 0 as well as the
    // steps.
    with_chip([](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, 0, 0); });
    pauses.clear();
    EXPECT_FALSE(board->wait_rx_packet());
    // The limit is three tries of a read and a restart, and nothing is read after the last
    // restart.
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{read_xmem, write_xmem, read_xmem, write_xmem, read_xmem,
                                                          write_xmem}));
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 100, 100}));

    // Failed packets on every read.
    set_steps(*this, 100, 1);
    // The three reads see 500/0, 600/1 and 700/2 (total/failed). The moving total is not enough:
    // each new failure rejects the read, and the remembered failure count stays at 0, which is why
    // the second trace still says Last:0.
    with_chip([](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, 500, 0); });
    EXPECT_FALSE(board->wait_rx_packet());
    EXPECT_TRUE(traces.contains("[ERROR]Has fail packet: Curr:1, Last:0"));
    EXPECT_TRUE(traces.contains("[ERROR]Has fail packet: Curr:2, Last:0"));

    // A failed read ends it at once.
    take_commands();
    fail_next(read_xmem);
    EXPECT_FALSE(board->wait_rx_packet());
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{read_xmem});
}

TEST_F(model2_board, rssi_is_edr_only_and_goes_through_the_table)
{
    double dbm = 1;
    // The unsupported mode has its own code, -99, and is refused before any command.
    EXPECT_EQ(board->Get_RSSI(2, dbm), -99);
    EXPECT_TRUE(traces.contains("[ERROR] wendmark2.15 only support EDR measurement"));
    EXPECT_TRUE(take_commands().empty());

    // Ten bytes of 33: -(33 + 7) x 100 = -4000, between the rows -4150 (-40 dB) and -3200 (-30 dB).
    sim_board().program_gain(std::vector<std::uint8_t>(10, 33));
    board->set_gu_cable_loss(1.5);
    ASSERT_EQ(board->Get_RSSI(1, dbm), 0);
    EXPECT_TRUE(traces.contains("rssi_avg: -4000.00"));
    // The mean is 150 above the row at -4150, and 950 measured units stand for 1000 ideal ones:
    // 150 becomes 157.89, giving -3842.11, or -38.42 dB. The cable loss is added last, giving
    // -36.92.
    EXPECT_NEAR(dbm, (1000.0 / 950.0 * 150.0 - 4000.0) / 100.0 + 1.5, 1e-9);
    // The lambda turns each matching gain read into the same tag so that count_of can count them.
    // One reading takes ten reads.
    EXPECT_EQ(count_of([&] {
                  std::vector<std::string> reads;
                  for (const sent_command& c : take_commands())
                      if (c.opcode == read_xmem && c.parameters == byte_vector{0xB8, 0xB3, 0x01})
                          reads.push_back("gain");
                  return reads;
              }(),
                       "gain"),
              10u);

    // Below the table: model 2 fails.
    sim_board().program_gain(std::vector<std::uint8_t>(10, 250));
    EXPECT_EQ(board->Get_RSSI(1, dbm), -1);
    EXPECT_TRUE(traces.contains_text("calculate_rf_rssi"));

    // Frozen counters give -4, which separates "no packets" from the -1 of a mean outside the
    // table.
    set_steps(*this, 0, 0);
    EXPECT_EQ(board->Get_RSSI(1, dbm), -4);
}

TEST_F(model2_board, frequency_offset_in_and_out_of_the_calibrated_range)
{
    struct freq_case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int result;
        bool in_range;
        int hz;
    };
    // Calibration: low -40000 -> -40000 (ideal), high 40000 -> 42000, rough offset 1500.
    zvsim::board::gu_block_rows rows = default_rows();
    rows.frequencies = {-40000, -40000, 42000, 40000, 1500};
    // The rows must be in place before the new board is opened, as the board the fixture started
    // with was opened on the default ones.
    set_block(rows);
    ASSERT_TRUE(open_new_board());
    const freq_case cases[] = {
        {"in range", {2, 3}, 0, true, 20000 * 82000 / 80000 - 40000 + 2050 - 2050},
        {"equal to the low point", {0xF6, 0xF6}, 0, false, 1500 - 40000},
        {"above the high point", {11, 11}, 0, false, 1500 + 44000},
    };
    for (const freq_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A byte is signed and worth 4000 Hz: {2, 3} averages 2.5, or 10000 Hz, and 0xF6 is -10,
        // or -40000 Hz. The low point itself counts as outside the range.
        sim_board().program_gu_frequency_offset(c.bytes);
        int hz = 0;
        // Starts at the opposite of the expected value, so the check fails if the call does not
        // write it.
        bool in_range = !c.in_range;
        EXPECT_EQ(board->measure_freq_offset(static_cast<int>(c.bytes.size()), hz, in_range), c.result);
        EXPECT_EQ(in_range, c.in_range);
        if (c.in_range) {
            // avg 10000 Hz: (82000 / 80000) x 50000 - 40000.
            EXPECT_EQ(hz, static_cast<int>(82000.0 / 80000.0 * 50000.0 - 40000.0));
        } else {
            // Outside the range the rough offset is added to the average and the call still
            // succeeds: 1500 - 40000 = -38500 and 1500 + 44000 = 45500.
            EXPECT_EQ(hz, c.hz);
        }
    }

    // A rough offset at an end of its range puts the offset outside the
    // calibrated range beyond an int: no offset, as when no try gives one.
    const struct {
        const char* name;
        std::int32_t rough;
        std::vector<std::uint8_t> bytes;
    } beyond[] = {
        {"above the high point, rough offset 2147483647", INT32_MAX, {11, 11}},
        {"equal to the low point, rough offset -2147483648", INT32_MIN, {0xF6, 0xF6}},
    };
    for (const auto& row : beyond) {
        SCOPED_TRACE(row.name);
        rows.frequencies = {-40000, -40000, 42000, 40000, row.rough};
        set_block(rows);
        ASSERT_TRUE(open_new_board());
        sim_board().program_gu_frequency_offset(row.bytes);
        int hz = 7;
        bool in_range = true;
        // The sums would be 2147483647 + 44000 and -2147483648 - 40000, neither of which fits an
        // int, so the call fails and the 7 in hz must survive.
        EXPECT_EQ(board->measure_freq_offset(static_cast<int>(row.bytes.size()), hz, in_range), -1);
        EXPECT_EQ(hz, 7);
    }

    // No try gives a sample: -1, hz untouched.
    set_steps(*this, 0, 0);
    int hz = 7;
    bool in_range = true;
    // Unlike Get_RSSI, which returns -4 for frozen counters, this returns -1, and it clears
    // in_range even though hz keeps its value.
    EXPECT_EQ(board->measure_freq_offset(2, hz, in_range), -1);
    EXPECT_EQ(hz, 7);
    EXPECT_FALSE(in_range);
}

TEST_F(model2_board, pairing_runs_the_seven_steps_on_the_golden_units_link)
{
    const byte_vector dut = zv_test::hex("01 02 03 04 05 06");
    ASSERT_EQ(board->rf_ssp_test(dut), 0);
    // In order: simple pairing mode on, connect, request authentication, deny a stored link key,
    // answer the IO capability request, confirm, disconnect. The address goes out in the byte
    // order given, and 0x01 0x00 is the connection handle, low byte first.
    const std::vector<sent_command> expected = {
        {0x0C56, {0x01}},
        {0x0405, zv_test::hex("01 02 03 04 05 06 08 00 00 00 00 00 00")},
        {0x0411, {0x01, 0x00}},
        {0x040C, dut},
        {0x042B, zv_test::hex("01 02 03 04 05 06 03 00 04")},
        {0x042C, dut},
        {0x0406, {0x01, 0x00, 0x13}},
    };
    EXPECT_EQ(take_commands(), expected);
    EXPECT_EQ(sim->hci().chip().pairing.pairings, 1u);
    EXPECT_FALSE(sim->hci().chip().pairing.connected);
    // Each command's own Command Complete ahead of its last awaited event is followed by a pause.
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{1000, 1000, 1000}));
    EXPECT_TRUE(board->is_open());
}

TEST_F(model2_board, pairing_stops_at_the_first_failed_step)
{
    const byte_vector dut = zv_test::hex("01 02 03 04 05 06");
    // The DUT does not answer the page: Connection Complete with status 0x04 ends the step at once.
    with_chip([](zvsim::vdut::chip_state& s) { s.pairing.connection_status = 0x04; });
    // The result is ten times the number of the failing step: 20 for the connection, 10 for the
    // mode command, 30 for authentication, 70 for the disconnect.
    EXPECT_EQ(board->rf_ssp_test(dut), 20);
    EXPECT_TRUE(traces.contains("[ERROR] rf_ssp_cc HCI return error"));
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{0x0C56, 0x0405}));
    // Stopping early does not undo earlier steps: simple pairing mode stays on and the board stays
    // open.
    EXPECT_EQ(sim->hci().chip().simple_pairing_mode, 1);
    EXPECT_TRUE(board->is_open());

    fail_next(0x0C56);
    EXPECT_EQ(board->rf_ssp_test(dut), 10);
    EXPECT_TRUE(traces.contains("[ERROR] rf_ssp_wspm HCI return error"));
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{0x0C56});

    // A refused authentication request (no connection): its own code and trace.
    with_chip([](zvsim::vdut::chip_state& s) { s.pairing.connection_status = 0; });
    // Both steps are called directly on the link, because rf_ssp_test would connect first. The 70
    // shows that no connection is left to disconnect.
    EXPECT_EQ(hci_disconnect(*board->board_link()), 70);
    ASSERT_EQ(zvbttool::zvbtdev::hci_authentication_requested(*board->board_link()), 30);

    // An address of five bytes fails the connection step without sending it.
    take_commands();
    EXPECT_EQ(board->rf_ssp_test(zv_test::hex("01 02 03 04 05")), 20);
    // The address is first needed in the second step, so the mode command has already gone out
    // when its length is rejected.
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{0x0C56});

    board->close();
    EXPECT_EQ(board->rf_ssp_test(dut), -1);
    EXPECT_TRUE(take_commands().empty());
}

// ---- model 2.5 --------------------------------------------------------------------------------

TEST_F(model2_5_board, transmit_test_mode_on_the_wire)
{
    ASSERT_TRUE(board->init_tx(0xA1B2C3D4));
    EXPECT_TRUE(take_commands().empty());
    ASSERT_TRUE(board->rf_start_tx(2441, 6, 1, 3, 1000));   // 2DH1
    // 0xA7 is 0x80 plus channel 39 (2441 - 2402), 0x36 0x00 is the 54-byte payload of a 2DH1
    // packet, and 0xE8 0x03 is the count of 1000, both low byte first.
    EXPECT_EQ(take_commands(),
              (std::vector<sent_command>{
                  {tx_mode, concat(word_bytes(0xA1B2C3D4), {0xA7, 0x02, 0x04, 0x01, 0x36, 0x00, 0x01, 0x03, 0xE8, 0x03})}}));
    EXPECT_TRUE(sim_board().test_modes().transmitting);
    EXPECT_EQ(board->get_random_key(), 0xA1B2C3D4);

    // No range check: 2500 MHz goes out as channel 98.
    ASSERT_TRUE(board->rf_start_tx(2500, 6, 0, 3, 1));
    // Channel 98 is 0x62, and 0xE2 with the top bit set; start_rx on model 2 would refuse this
    // frequency.
    EXPECT_EQ(take_commands().at(0).parameters.at(4), 0xE2);

    // Index 12 is the empty row: the lookup and the operation each trace it.
    EXPECT_FALSE(board->rf_start_tx(2441, 12, 1, 3, 1000));
    EXPECT_EQ(count_of(traces.lines(), "[ERROR] Undefined BT Packet Type"), 2u);
    EXPECT_TRUE(take_commands().empty());

    fail_next(tx_mode);
    EXPECT_FALSE(board->rf_start_tx(2441, 6, 1, 3, 1000));
    EXPECT_TRUE(traces.contains("[ERROR] force_into_tx mode"));
}

TEST_F(model2_5_board, stop_leaves_both_test_modes)
{
    // Stopping either direction, and rf_init too, leaves receive mode first and transmit mode
    // second, whichever was running.
    ASSERT_TRUE(board->stop_rx());
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{leave_rx, leave_tx}));
    ASSERT_TRUE(board->stop_tx());
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{leave_rx, leave_tx}));
    ASSERT_TRUE(board->rf_init());
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{leave_rx, leave_tx}));

    // A failure to leave receive mode ends the call before the transmit command, while a failure
    // of the second command comes after the first has succeeded. Either one makes the stop fail,
    // even for the other direction.
    fail_next(leave_rx);
    EXPECT_FALSE(board->stop_tx());
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{leave_rx});
    EXPECT_TRUE(traces.contains("[ERROR] leave rx mode Fail"));
    fail_next(leave_tx);
    EXPECT_FALSE(board->stop_rx());
    EXPECT_EQ(take_opcodes(), (std::vector<std::uint16_t>{leave_rx, leave_tx}));
    EXPECT_TRUE(traces.contains("[ERROR] leave Tx mode Fail"));
}

TEST_F(model2_5_board, tx_status_reads_done_after_the_set_queries)
{
    sim_board().set_tx_busy_queries(2);
    ASSERT_TRUE(board->rf_start_tx(2441, 6, 1, 3, 10));
    // Two busy answers, then done, and it stays done on a further query. Each pass starts from the
    // opposite value so that an unwritten result shows.
    const bool expected[] = {false, false, true, true};
    for (const bool e : expected) {
        bool done = !e;
        ASSERT_TRUE(board25().GU_QUERY_TX_STATUS(done));
        EXPECT_EQ(done, e);
    }
    take_commands();
    fail_next(query_tx);
    bool done = false;
    EXPECT_FALSE(board25().GU_QUERY_TX_STATUS(done));
    EXPECT_TRUE(traces.contains("[ERROR] GU_QUERY_TX_STATUS HCI status error"));
    sim->hci().inject(zv_test::make_fault(zvsim::vdut::fault_kind::fault_kind_short_reply, query_tx, 1));
    EXPECT_FALSE(board25().GU_QUERY_TX_STATUS(done));
    EXPECT_TRUE(traces.contains("[ERROR] GU_QUERY_TX_STATUS HCI return error"));
    board->close();
    EXPECT_FALSE(board25().GU_QUERY_TX_STATUS(done));
    EXPECT_TRUE(traces.contains("[ERROR] GU_QUERY_TX_STATUS Handle not alive"));
}

TEST_F(model2_5_board, rssi_below_the_edr_table_is_a_success_at_minus_99_99)
{
    board->set_gu_cable_loss(1.5);
    sim_board().program_gain(std::vector<std::uint8_t>(10, 250));
    double dbm = 0;
    ASSERT_EQ(board->Get_RSSI(1, dbm), 0);
    // A mean below the table gives a floor of -99.99 on EDR instead of model 2's failure, and the
    // cable loss is still added, making -98.49. The traced mean is -(250 + 4) x 100 = -25400.
    EXPECT_DOUBLE_EQ(dbm, -99.99 + 1.5);
    EXPECT_TRUE(traces.contains("rssi_avg: -25400.00"));
    EXPECT_TRUE(traces.contains_text("totalpkt: "));

    // BLE through the 40-loss table: -(33 + 4) x 100 = -3700, rows {-3000, -3100} and {-7000, -7200}.
    sim_board().program_gain(std::vector<std::uint8_t>(10, 33));
    ASSERT_EQ(board->Get_RSSI(2, dbm), 0);
    // -3700 is 3500 above the measured -7200, and 4100 measured units stand for 4000 ideal ones:
    // 3414.63 - 7000 = -3585.37, or -35.85 dB, and -34.35 with the loss. BLE has no floor, so a
    // mean below its table fails.
    EXPECT_NEAR(dbm, (4000.0 / 4100.0 * 3500.0 - 7000.0) / 100.0 + 1.5, 1e-9);
    sim_board().program_gain(std::vector<std::uint8_t>(10, 250));
    EXPECT_EQ(board->Get_RSSI(2, dbm), -1);
    EXPECT_TRUE(traces.contains("calculate_rf_ble_rssi Fail"));

    // A failed attenuator setting stops before any golden-unit read.
    take_commands();
    fail_next(0xFC31);
    EXPECT_EQ(board->Get_RSSI(1, dbm), -1);
    EXPECT_EQ(take_opcodes(), std::vector<std::uint16_t>{0xFC31});
    set_steps(*this, 0, 0);
    EXPECT_EQ(board->Get_RSSI(1, dbm), -4);
}

TEST_F(model2_5_board, devm_from_ten_words)
{
    // 0x4A is 2 x 32 + 10, giving a peak of 2 and an RMS of 10. A value x is a level in dB below
    // full scale, so the percentage is 100 x 10^(-x / 20): 31.62 for 10 and 79.43 for 2. Ten equal
    // words leave the average unchanged.
    sim_board().program_devm_words(std::vector<std::uint32_t>(10, 0x0000004A));
    double peak = 0;
    double rms = 0;
    ASSERT_EQ(board25().measure_devm(peak, rms), 0);
    EXPECT_NEAR(rms, 31.62, 0.005);
    EXPECT_NEAR(peak, 79.43, 0.005);
    EXPECT_TRUE(traces.contains("RMS: 10 (31.62%)"));
    EXPECT_TRUE(traces.contains("PEAK: 2 (79.43%)"));

    set_steps(*this, 0, 0);
    // Both outputs are set to 99.0 on failure, so earlier readings do not linger in them.
    EXPECT_EQ(board25().measure_devm(peak, rms), -4);
    EXPECT_EQ(peak, 99.0);
    EXPECT_EQ(rms, 99.0);
}

TEST_F(model2_5_board, packet_counts_attenuation_tables_and_le_tests)
{
    with_chip([](zvsim::vdut::chip_state& s) { zvsim::vdut::set_packet_counters(s, 0x1234, 0x0056); });
    int total = 0;
    int failed = 0;
    ASSERT_EQ(board25().get_packet_counts(total, failed), 0);
    EXPECT_EQ(total, 0x1234);
    EXPECT_EQ(failed, 0x56);

    // The simulator's rows: EDR attenuation 10.0 + 2.5 i dB, power level i % 6, attenuator code i / 6.
    EXPECT_EQ(board25().get_attenuation_list(false).size(), 16u);
    EXPECT_EQ(board25().get_attenuation_list(true), (std::vector<double>{20.0, 40.0, 60.0}));
    // Row 6 is 10.0 + 6 x 2.5 = 25.0 dB with attenuator code 1, and codes 0, 1 and 2 stand for
    // settings 2, 4 and 6. The lookup needs a listed value: 11.0 gives -1.
    EXPECT_EQ(board25().attenuation_level_of(false, 25.0), 4);   // i = 6
    EXPECT_EQ(board25().attenuation_level_of(true, 60.0), 6);
    EXPECT_EQ(board25().attenuation_level_of(false, 11.0), -1);
    EXPECT_EQ(board25().power_level_of(17.5), 3);                 // i = 3
    EXPECT_EQ(board25().power_level_of(17.0), -1);
    zvbttool::zvbtdev::gu_attenuation out;
    // Asking for 17.5, the value of row 3, yields row 4: power level 4, setting 2, 20.0 dB. The
    // result comes back both as the return value and in out. For BLE the power level is -1, and a
    // request beyond the table gives its last row.
    EXPECT_EQ(board25().get_attenuation_levels(out, false, 17.5), (zvbttool::zvbtdev::gu_attenuation{4, 2, 20.0}));
    EXPECT_EQ(out, (zvbttool::zvbtdev::gu_attenuation{4, 2, 20.0}));
    EXPECT_EQ(board25().get_attenuation_levels(out, true, 99.0), (zvbttool::zvbtdev::gu_attenuation{-1, 6, 60.0}));

    take_commands();
    ASSERT_TRUE(board25().start_ble_tx_test(19, 37, 2, 3000));
    EXPECT_EQ(take_commands(), (std::vector<sent_command>{{0x201E, {19, 37, 2}}}));
    std::uint16_t count = 7;
    // Ending a transmit test reports 0 received packets, which must overwrite the 7.
    ASSERT_TRUE(board25().end_ble_test(count, 3000));
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(board25().start_ble_rx_test(5, 3000));
    with_chip([](zvsim::vdut::chip_state& s) { s.le_received_packets = 1500; });
    ASSERT_TRUE(board25().end_ble_test(count, 3000));
    EXPECT_EQ(count, 1500);
    EXPECT_FALSE(board25().end_ble_test(count, 3000));   // no test running
    EXPECT_FALSE(board25().start_ble_tx_test(40, 37, 0, 3000));
}

TEST_F(model2_5_board, a_site_run_through_the_interface)
{
    // What a site's run asks of its board, in order, on the paced line.
    sim_board().program_supply_sar({500, 500, 500, 500, 500, 250});
    sim_board().program_gain(std::vector<std::uint8_t>(20, 33));
    sim_board().program_gu_frequency_offset({0, 1});
    double volts = 0;
    double dbm = 0;
    int hz = 0;
    bool in_range = false;
    // ASSERT is used for the steps because later ones rely on the state earlier ones leave:
    // reading RSSI needs the receiver started, and transmitting comes after stop_rx.
    ASSERT_TRUE(board->InitBoard());
    ASSERT_TRUE(board->IsAlive());
    ASSERT_TRUE(board->PowerOnCB(true, true));
    ASSERT_TRUE(board->SetInterface(1));
    ASSERT_TRUE(board->PowerControl(1, true));
    ASSERT_TRUE(board->SetVoltageMode(3));
    ASSERT_TRUE(board->SetTestMode(2));
    ASSERT_TRUE(board->SetDUTAdpater(false));
    ASSERT_TRUE(board->GetVoltage(volts));
    EXPECT_NEAR(volts, 2.2, 1e-9);
    ASSERT_TRUE(board->GetVoltageOnce(volts));
    EXPECT_NEAR(volts, 1.0 + 150 * 1.0 / 3000, 1e-9);
    ASSERT_TRUE(board->GetVoltageOffset(5, volts));
    ASSERT_TRUE(board->GetADPVoltage(volts));
    ASSERT_TRUE(board->rf_init());
    board->set_gu_cable_loss(0.5);
    // Keeps the upper three bytes of the key and forces the low byte to 0xAA, so 0xA1B2C3D4 would
    // become 0xA1B2C3AA.
    ASSERT_TRUE(board->init_rx((board->get_random_key() & 0xFFFFFF00u) | 0xAA));
    ASSERT_TRUE(board->start_rx(2441));
    ASSERT_EQ(board->Get_RSSI(1, dbm), 0);
    ASSERT_EQ(board->measure_freq_offset(2, hz, in_range), 0);
    ASSERT_TRUE(board->stop_rx());
    ASSERT_TRUE(board->init_tx(board->get_random_key()));
    ASSERT_TRUE(board->rf_start_tx(2441, 6, 1, 3, 100));
    bool done = false;
    ASSERT_TRUE(board25().GU_QUERY_TX_STATUS(done));
    ASSERT_TRUE(board->stop_tx());
    ASSERT_EQ(board->rf_ssp_test(zv_test::hex("11 22 33 44 55 66")), 0);
    ASSERT_TRUE(board->SetP31Level(true));
    // Starts false, so the true read back must come from the level set just before.
    bool level = false;
    ASSERT_TRUE(board->GetP31Level(level));
    EXPECT_TRUE(level);
    ASSERT_TRUE(board->PowerOnCB(false, false));
    EXPECT_TRUE(board->close());
    EXPECT_FALSE(board->is_open());
}

TEST_F(model2_5_board, p31_level_needs_an_open_link)
{
    bool level = true;
    ASSERT_TRUE(board->GetP31Level(level));
    EXPECT_FALSE(level);
    // Closes the link underneath the board instead of the board itself; the read must still be
    // refused before a command is sent.
    board->board_link()->close();
    take_commands();
    EXPECT_FALSE(board->GetP31Level(level));
    EXPECT_TRUE(take_commands().empty());
}

}  // namespace
