// Board model 1's golden-unit radio: the set-up scripts, reception and
// transmission registers, the packet-counter wait, RSSI and the trimmed-mean
// frequency offset, as register writes and reads on the simulated board.

#include "benchrun/instruments/wendmark/random_key.h"
#include "board_fixture.h"

namespace test_wendmark_radio {

using namespace board_test;
using zvbttool::zvbtdev::set_random_key_source;

// The scripts as the board's register list gives them, K = 0x12345678 (rf_init: the random key).
const std::string common_start =
    "B007=83 B006=02 B00B=40 B00A=0E B009=00 B008=00 B00F=08 B00E=00 B00D=62 B00C=00 BF23=FF BF22=FF "
    "BF33=FF BF32=FF B8AF=00 B8AE=40 B882=10 BE03=FF BE13=03 BE07=67 BE06=05 BC1B=80 BE07=3B BE06=01 "
    "BE1B=01 BE07=E2 BE06=04 BE1B=02 BC17=44 BC16=03 BC1F=44 BC1E=03 BC27=0A BC03=80 B86E=80 B403=20 B006=02 ";
// The key's bytes close this fragment, the highest at the highest address: 0x12 goes to B813, 0x78
// to B810. The three scripts can share it because init_rx and init_tx are passed the same key that
// the board draws for rf_init.
const std::string pattern_and_key =
    "B803=99 B802=77 B801=55 B800=AA B80B=99 B80A=77 B809=55 B808=AA B80F=99 B80E=77 B80D=55 B80C=AA "
    "B813=12 B812=34 B811=56 B810=78 ";
// Kept apart from modem_second because rf_init and init_rx write B87B=02 between the two, while
// init_tx goes straight from one to the other.
const std::string modem_first =
    "B603=00 B602=41 B607=FF B606=41 B60B=00 B60A=41 B60F=00 B60E=42 B883=20 B881=0D ";
const std::string modem_second =
    "B87A=02 B402=01 B87E=49 B8A3=0E B8A2=13 B8A1=06 BF27=FF BF26=FF BF37=FF BF36=FF ";
const std::string payload_rx =
    "5209=10 5208=11 520F=12 520E=13 520D=14 520C=15 5213=16 5212=17 5211=18 5210=19 ";
const std::string counters_clear =
    "4100=00 4101=00 4102=00 4103=00 4104=00 4105=00 4106=00 4107=00 4108=00 4109=00 410A=00 410B=00 ";

// Builds 64 writes of C0, one for each address from 5200 to 523F. The space after each entry, the
// last included, keeps the next fragment of init_tx from running into it.
std::string payload_tx()
{
    std::string text;
    for (int a = 0x5200; a <= 0x523F; ++a)
        text += zvbttool::format_string("%04X=C0 ", a);
    return text;
}

class wendmark_radio : public wendmark_on_board {
protected:
    // Puts the packet counters at zero and sets how far they move. With a step of 0 they stand
    // still and wait_rx_packet returns false; Get_RSSI and measure_freq_offset also need them to
    // move.
    void start_counting(std::uint16_t step)
    {
        with_chip([&](zvsim::vdut::chip_state& s) {
            s.rf.total_step = step;
            zvsim::vdut::set_packet_counters(s, 0, 0);
        });
    }
};

// The scripts run one after another on one open board, each against its full list. They differ in
// small ways: BF93 gets 80 in rf_init but 00 in the others, rf_init writes B816=1F where init_rx
// writes B817=56, and init_tx leaves BA07 and BA0F out.
TEST_F(wendmark_radio, the_three_scripts_write_the_board_register_lists)
{
    const std::string rf_init = "BF93=80 " + common_start + "BA03=02 BA0B=02 BA07=FC BA0F=FC " + pattern_and_key +
                                "B807=01 B81B=79 B81A=01 B81F=AA B816=1F " +
                                "B613=00 B612=52 B617=FF B616=52 B61B=0A B61A=52 B61F=FF B61E=52 " + payload_rx +
                                modem_first + "B87B=02 " + modem_second +
                                "B873=00 B807=01 B87B=0A BA23=80 B897=30 B896=FC B895=30 B894=FC B89B=60 B89A=84 " +
                                counters_clear + "BC22=80 B805=00 " + "BA2B=0C";
    const std::string init_rx = "BF93=00 " + common_start + "BA03=02 BA0B=02 BA07=FC BA0F=FC " + pattern_and_key +
                                "B807=01 B805=00 B81B=79 B81A=01 B81F=AA B817=56 " +
                                "B613=00 B612=52 B617=FF B616=52 B61B=0A B61A=52 B61F=FF B61E=52 " + payload_rx +
                                modem_first + "B87B=02 " + modem_second +
                                "B897=30 B896=FC B895=30 B894=FC B89B=60 B89A=84 " + counters_clear;
    const std::string init_tx = "BF93=00 " + common_start + "BA03=00 BA0B=00 " + pattern_and_key + "B81A=01 B81F=AA " +
                                "B613=00 B612=52 B617=40 B616=52 B61B=00 B61A=52 B61F=40 B61E=52 " + payload_tx() +
                                modem_first + modem_second + "B873=00";

    // The random key 0x12345678 comes from draws whose bytes are 0x78, 0x56, 0x34, 0x12.
    std::vector<std::uint32_t> draws{0x78, 0x56, 0x34, 0x12};
    // Each call hands out the front value and removes it. The first draw supplies the key's lowest
    // byte: 0x78 + (0x56 << 8) + (0x34 << 16) + (0x12 << 24) = 0x12345678.
    const auto previous = set_random_key_source([&draws] {
        const std::uint32_t v = draws.front();
        draws.erase(draws.begin());
        return v;
    });
    // rf_init takes no key argument, so its key has to be fixed earlier: the board picks it on
    // opening, hence the close and reopen under the replaced source.
    board->close();
    ASSERT_TRUE(board->open(usb_cfg()));
    set_random_key_source(previous);
    ASSERT_EQ(board->get_random_key(), 0x12345678u);

    // Drops the writes logged so far. Taking the log also empties it, so each comparison below
    // sees one script's writes alone.
    take_register_writes();
    ASSERT_TRUE(board->rf_init());
    EXPECT_EQ(take_register_writes(), words(rf_init));
    ASSERT_TRUE(board->init_rx(0x12345678));
    EXPECT_EQ(take_register_writes(), words(init_rx));
    ASSERT_TRUE(board->init_tx(0x12345678));
    EXPECT_EQ(take_register_writes(), words(init_tx));
    EXPECT_TRUE(traces.contains("[INFO] init_tx"));
}

TEST_F(wendmark_radio, a_failed_write_ends_the_script)
{
    zvsim::vdut::fault f;
    f.kind = zvsim::vdut::fault_kind::fault_kind_status;
    f.opcode = 0xFC0A;
    f.value = 0x12;
    // Three register writes go through and the fourth is answered with status 0x12. The key passed
    // to init_rx doesn't matter here, as its bytes come much later in the script.
    f.skip = 3;
    sim->hci().inject(f);
    take_register_writes();
    EXPECT_FALSE(board->init_rx(0));
    // The refused fourth write reaches the log too: the simulated memory took it.
    EXPECT_EQ(take_register_writes().size(), 4u);
}

TEST_F(wendmark_radio, transmit_and_receive_registers)
{
    // BC22 is 0x80 plus the distance from 2402 MHz: 2480 gives 0x80 + 78 = 0xCE, 2481 gives 0x80 +
    // 79 = 0xCF. The upper limits differ: rf_start_tx refuses 2481, while start_rx takes it and
    // refuses 2482.
    const struct {
        const char* name;
        std::function<bool(CWendmark&)> op;
        const char* writes;
        bool result;
    } cases[] = {
        {"rf_start_tx 2DH5 at 2402", [](CWendmark& b) { return b.rf_start_tx(2402, 8, 0, 0, 0); },
         "B807=02 B81B=71 B87B=09 B817=3E B816=15 BC22=80 BA07=F0 BA0F=F0 BA23=81", true},
        {"rf_start_tx 1DM1 at 2480", [](CWendmark& b) { return b.rf_start_tx(2480, 0, 1, 2, 3); },
         "B807=01 B81B=19 B87B=08 B817=8E B816=00 BC22=CE BA07=F0 BA0F=F0 BA23=81", true},
        {"rf_start_tx at 2481", [](CWendmark& b) { return b.rf_start_tx(2481, 8, 0, 0, 0); }, "", false},
        {"rf_start_tx at 2401", [](CWendmark& b) { return b.rf_start_tx(2401, 8, 0, 0, 0); }, "", false},
        {"rf_start_tx of index 12", [](CWendmark& b) { return b.rf_start_tx(2441, 12, 0, 0, 0); }, "", false},
        {"start_rx at 2481", [](CWendmark& b) { return b.start_rx(2481); }, "BC22=CF B805=00 BA2B=82", true},
        {"start_rx at 2402", [](CWendmark& b) { return b.start_rx(2402); }, "BC22=80 B805=00 BA2B=82", true},
        {"start_rx at 2482", [](CWendmark& b) { return b.start_rx(2482); }, "", false},
        {"start_rx at 2401", [](CWendmark& b) { return b.start_rx(2401); }, "", false},
        {"stop_rx", [](CWendmark& b) { return b.stop_rx(); }, "BA2B=0C", true},
        {"stop_tx", [](CWendmark& b) { return b.stop_tx(); }, "BA07=00 BA0F=00 BA23=80 BA2B=0C BA23=0C", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        take_register_writes();
        EXPECT_EQ(c.op(*board), c.result);
        EXPECT_EQ(take_register_writes(), words(c.writes));
    }
    EXPECT_TRUE(traces.contains("[ERROR] rf_start_tx Parameter freq over range"));
    EXPECT_TRUE(traces.contains("[ERROR] Undefined BT Packet Type"));
    EXPECT_TRUE(traces.contains("[INFO] stop_tx"));
}

TEST_F(wendmark_radio, wait_rx_packet_restarts_the_receiver_while_the_counters_stand_still)
{
    ASSERT_TRUE(board->start_rx(2441));
    // With step 0 the counters stay at zero. Each pass then writes BA2B=82, the write that also
    // ends start_rx, and pauses 100 ms; after three passes the wait gives up.
    start_counting(0);
    take_register_writes();
    pauses.clear();
    EXPECT_FALSE(board->wait_rx_packet());
    EXPECT_EQ(take_register_writes(), words("BA2B=82 BA2B=82 BA2B=82"));
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 100, 100}));

    // Counters that move: the first read is remembered, the second differs.
    with_chip([](zvsim::vdut::chip_state& s) {
        // Set by hand because start_counting would put the counters at zero. From 40 the first
        // reading is nonzero, so no restart is written and a single 10 ms pause separates the two
        // readings.
        s.rf.total_step = 5;
        zvsim::vdut::set_packet_counters(s, 40, 0);
    });
    pauses.clear();
    EXPECT_TRUE(board->wait_rx_packet());
    EXPECT_TRUE(take_register_writes().empty());
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{10});

    // Counters starting at zero: one restart, then a moved count is enough.
    start_counting(3);
    pauses.clear();
    EXPECT_TRUE(board->wait_rx_packet());
    EXPECT_EQ(take_register_writes(), words("BA2B=82"));
}

TEST_F(wendmark_radio, rssi_is_the_cable_loss_less_the_gain_of_the_lna_step)
{
    zvsim::board::model1_eeprom defaults_only;
    defaults_only.features = 0xFF;
    defaults_only.hw_version = 0;
    sim_board().set_eeprom(defaults_only);
    board->set_gu_cable_loss(1.5);
    ASSERT_TRUE(board->start_rx(2441));
    // Get_RSSI needs moving counters; when they stand still it returns -4, as checked further
    // down.
    start_counting(1);

    // The result is the cable loss less (VGA + d), where the gain byte's top two bits give the LNA
    // step that picks d. 0x8A is LNA 2 and VGA 10: 1.5 - (10 + 26) = -34.5 dBm. 0x0A gives 1.5 -
    // (10 - 18) = 9.5 dBm.
    const struct {
        std::uint8_t gain;
        double dbm;
    } cases[] = {
        {0x8A, 1.5 - 36},   // LNA 2, VGA 10, d2 26
        {0x0A, 1.5 + 8},    // LNA 0, VGA 10, d0 -18
        {0x4A, 1.5 - 18},   // LNA 1, VGA 10, d1 8
        {0xCA, 1.5},        // LNA 3: no gain
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        sim_board().program_gain({c.gain});
        double dbm = 0.0;
        ASSERT_EQ(board->Get_RSSI(1, dbm), 0);
        EXPECT_DOUBLE_EQ(dbm, c.dbm);
    }
    EXPECT_TRUE(traces.contains("[INFO] Get_RSSI LNA:2, VGA:10"));

    double dbm = 0.0;
    EXPECT_EQ(board->Get_RSSI(0, dbm), -99);
    EXPECT_TRUE(traces.contains("[ERROR] wendmark only support EDR measurement"));

    start_counting(0);
    EXPECT_EQ(board->Get_RSSI(1, dbm), -4);

    zvsim::board::model1_eeprom later_board;
    later_board.features = 0xFF;
    later_board.hw_version = 1;
    sim_board().set_eeprom(later_board);
    board->close();
    ASSERT_TRUE(board->open(usb_cfg()));
    // The counters were stopped for the check before; left so, they could end the call with -4 and
    // hide the -1 of the failing Get_Vga_Delta.
    start_counting(1);
    sim_board().program_gain({0x8A});
    EXPECT_EQ(board->Get_RSSI(1, dbm), -1);
    EXPECT_TRUE(traces.contains("Get_Vga_Delta() is Failed"));
}

TEST_F(wendmark_radio, frequency_offset_is_the_trimmed_mean_of_the_samples)
{
    using pair = std::array<std::uint8_t, 2>;
    ASSERT_TRUE(board->start_rx(2441));
    start_counting(1);
    int hz = 0;
    // Starts as true so that the false expected below must come from the call.
    bool in_range = true;

    // raw 16: ((16000 / 8192) x 1.316 - 4.5) x 1000 = -1929.69 Hz.
    sim_board().program_frequency_offset(std::vector<pair>(8, pair{0x10, 0x00}));
    ASSERT_EQ(board->measure_freq_offset(8, hz, in_range), 0);
    EXPECT_EQ(hz, -1929);
    EXPECT_FALSE(in_range);
    EXPECT_TRUE(traces.contains(" retFreq : -1929"));

    // 0x00 0x40 is raw -16384; bit 7 of the second byte is ignored.
    sim_board().program_frequency_offset(std::vector<pair>(4, pair{0x00, 0x40}));
    // The low byte comes first and bit 14 is the sign. Read as full 16-bit numbers, 0x4000 would
    // be +16384 and 0xC000 -16384; with bit 7 dropped both are -16384, which gives (-2000 x 1.316
    // - 4.5) x 1000 = -2636500 Hz.
    sim_board().program_frequency_offset(std::vector<pair>(4, pair{0x00, 0xC0}));
    ASSERT_EQ(board->measure_freq_offset(8, hz, in_range), 0);
    EXPECT_EQ(hz, -2636500);

    // The two lowest and two highest samples are dropped: outliers change nothing.
    sim_board().program_frequency_offset({pair{0x00, 0x40}, pair{0x00, 0x40}, pair{0x10, 0x00}, pair{0x10, 0x00},
                                          pair{0x10, 0x00}, pair{0x10, 0x00}, pair{0xFF, 0x3F}, pair{0xFF, 0x3F}});
    // Sorted, the raw values are -16384 twice, 16 four times and 16383 twice. Trimming leaves the
    // four 16s; the mean of all eight would be 7.75, or about -3255 Hz.
    ASSERT_EQ(board->measure_freq_offset(8, hz, in_range), 0);
    EXPECT_EQ(hz, -1929);

    // Fewer than 8 reads asked still make 8 tries; five good samples are too few.
    sim_board().program_frequency_offset({pair{0x10, 0x00}, pair{0, 0}, pair{0x10, 0x00}, pair{0, 0},
                                          pair{0x10, 0x00}, pair{0, 0}, pair{0x10, 0x00}, pair{0x10, 0x00},
                                          pair{0x22, 0x00}, pair{0x22, 0x00}});
    EXPECT_EQ(board->measure_freq_offset(3, hz, in_range), -1);
    with_chip([](zvsim::vdut::chip_state& s) {
        // Ten readings were programmed and eight tries took one each, the three zero pairs
        // included, so two are left. Three tries would have left seven.
        EXPECT_EQ(s.readings.pending(zvsim::board::frequency_offset_register), 2u);
    });
}

TEST_F(wendmark_radio, frequency_offset_failures)
{
    int hz = 0;
    bool in_range = false;
    // No packets on any try: every try is skipped.
    ASSERT_TRUE(board->start_rx(2441));
    start_counting(0);
    EXPECT_EQ(board->measure_freq_offset(8, hz, in_range), -1);

    start_counting(1);
    zvsim::vdut::fault f;
    f.kind = zvsim::vdut::fault_kind::fault_kind_status;
    f.opcode = 0xFC09;
    f.value = 0x12;
    // The third 0xFC09 read is refused, and that comes back as 99, apart from the -1 that tries
    // without packets end in.
    f.skip = 2;   // the two counter reads of the first wait pass
    sim->hci().inject(f);
    EXPECT_EQ(board->measure_freq_offset(8, hz, in_range), 99);
}

}  // namespace
