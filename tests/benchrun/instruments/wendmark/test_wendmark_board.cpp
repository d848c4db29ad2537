// Board model 1's life: open (USB only), the per-open random key, close,
// IsAlive, the operations that need no board, and one board driven through
// the whole interface on the simulated board's USB backend.

#include <set>

#include "benchrun/instruments/wendmark/random_key.h"
#include "board_fixture.h"

namespace test_wendmark_board {

using namespace board_test;
using zvbttool::zvbtdev::draw_random_key;
using zvbttool::zvbtdev::make_wendmark;
using zvbttool::zvbtdev::set_random_key_source;
using zvbttool::zvbtdev::test_board_type;

// Installs a fixed sequence of raw draws for as long as it lives.
class fixed_draws {
public:
    // The lambda captures this, so the object must stay where it was built while the source is
    // installed; the tests keep it as a const local. The call also hands back the source it
    // replaces, which the destructor needs to undo the change.
    explicit fixed_draws(std::vector<std::uint32_t> values)
        : draws(std::move(values)), previous(set_random_key_source([this] {
              // at() throws once the list runs out, so a test that draws more values than it
              // listed fails instead of reading past the end.
              const std::uint32_t v = draws.at(next++);
              return v;
          }))
    {
    }
    ~fixed_draws() { set_random_key_source(previous); }

private:
    // Members are initialised in declaration order: draws and next must come before previous,
    // because initialising previous installs a source that reads both.
    std::vector<std::uint32_t> draws;
    std::size_t next = 0;
    zvbttool::zvbtdev::random_key_source previous;
};

class wendmark_board : public wendmark_on_board {};

TEST(random_key, each_byte_is_a_draw_modulo_255_from_the_least_significant_up)
{
    // The first draw fills the lowest byte: 254 stays 254, 255 wraps to 0, 256 gives 1. As 256
    // leaves 1 modulo 255, the last draw reduces like its byte sum, 0x12+0x34+0x56+0x78 = 276,
    // which leaves 21. The key is therefore 0x150100FE.
    const fixed_draws draws({254, 255, 256, 0x12345678});
    EXPECT_EQ(draw_random_key(), (0x12345678u % 255) << 24 | 1u << 16 | 0u << 8 | 254u);
}

TEST(random_key, the_process_generator_gives_bytes_below_255)
{
    // 64 keys give 256 bytes to check, shifted out from the lowest byte up.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t key = draw_random_key();
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LT((key >> shift) & 0xFF, 255u);
    }
}

TEST_F(wendmark_board, open_serves_only_the_usb_kind_and_keeps_the_last_error)
{
    // An unsupported test mode leaves a known code and text behind, so the loop can show that a
    // refused open overwrites neither.
    EXPECT_FALSE(board->SetTestMode(9));
    for (const int kind : {0, 1, 3, 4}) {
        instrument_cfg_type cfg;
        cfg.kind = kind;
        cfg.port = L"/dev/null";
        cfg.baud = 115200;
        EXPECT_FALSE(board->open(cfg));
        EXPECT_EQ(board->last_error(), 1);
        EXPECT_EQ(board->last_error_text(), "SetTestMode: Not Support the Parameter!\n");
    }
    // The fixture had already opened the board, and the four refused opens must not have closed
    // it.
    EXPECT_TRUE(board->is_open());
    EXPECT_EQ(board->type_id(), 1);
    EXPECT_EQ(board->model_name(), "ZVKM WENDMARK");
}

TEST_F(wendmark_board, open_without_a_board_fails_with_the_device_text)
{
    // With the simulated board gone there is no device to find. The board under test is given an
    // empty link, so the failure comes from its own attempt to open one.
    sim.reset();
    const handle<CWendmark> lone = make_wendmark({});
    EXPECT_FALSE(lone->open(usb_cfg()));
    EXPECT_FALSE(lone->is_open());
    EXPECT_EQ(lone->last_error_text(), "ControlBorad Can't open Device\n");
}

TEST_F(wendmark_board, close_and_open_again_draw_a_new_key_and_keep_the_cable_loss)
{
    // An open takes four draws, so eight values cover exactly the two opens below; a ninth draw
    // would throw. The board is closed first because the fixture's open drew its key before this
    // source was installed.
    const fixed_draws draws({1, 2, 3, 4, 5, 6, 7, 8});
    board->close();
    ASSERT_TRUE(board->open(usb_cfg()));
    EXPECT_EQ(board->get_random_key(), 0x04030201u);
    board->set_gu_cable_loss(2.25);
    // Supply 2 and the adapter flag are set before closing so that the checks below can tell what
    // survives: the supply type and nominal voltage do, the adapter flag does not.
    ASSERT_TRUE(board->PowerControl(2, true));
    ASSERT_TRUE(board->SetDUTAdpater(true));

    EXPECT_TRUE(board->close());
    EXPECT_FALSE(board->is_open());
    // Close drops the link and zeroes the shadow's levels, but the old key stays readable until
    // the next open replaces it.
    EXPECT_FALSE(board->board_link());
    EXPECT_EQ(board->gpio_shadow().level_word(), 0u);
    EXPECT_EQ(board->get_random_key(), 0x04030201u);

    ASSERT_TRUE(board->open(usb_cfg()));
    EXPECT_EQ(board->get_random_key(), 0x08070605u);
    EXPECT_DOUBLE_EQ(board->cable_loss(), 2.25);
    EXPECT_EQ(board->supply_type(), 2);
    EXPECT_FLOAT_EQ(board->nominal_voltage(), 3.0f);
    // The adapter flag went with close: a supply command carries no adapter bit.
    sim_board().clear_gpio_log();
    ASSERT_TRUE(board->PowerControl(1, true));
    // 0x05 is the power byte 0x01 that open sets plus 0x04 for supply 1. Had the adapter flag
    // survived, its bit 0x20 would have made this 0x25.
    EXPECT_EQ(sim_board().gpio_log().back().pin_levels, 0x05u);
}

TEST_F(wendmark_board, two_boards_opened_at_once_get_different_keys)
{
    const auto second_sim = zvsim::board::virtual_board::on_usb(zvsim::board::board_model::model1, 2, 1);
    const handle<CWendmark> second = make_wendmark({});
    board->close();
    ASSERT_TRUE(board->open(usb_cfg()));
    ASSERT_TRUE(second->open(usb_cfg()));
    // No fixed source is installed here, so both keys come from the process generator. With 255
    // values per byte, two keys would match by chance about once in 4.2 billion runs.
    EXPECT_NE(board->get_random_key(), second->get_random_key());
    second->close();
}

TEST_F(wendmark_board, is_alive_reads_the_board_and_fails_once_it_vanished)
{
    EXPECT_TRUE(board->IsAlive());
    sim->dut().usb()->vanish();
    EXPECT_FALSE(board->IsAlive());
    EXPECT_FALSE(board->is_open());
}

TEST_F(wendmark_board, the_golden_unit_of_model_1_cannot_pair)
{
    // Taking the opcodes empties the record, so the check after the call sees just what
    // rf_ssp_test sent: nothing, as it returns -1 before any command.
    take_opcodes();
    EXPECT_EQ(board->rf_ssp_test({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), -1);
    EXPECT_TRUE(take_opcodes().empty());
}

TEST_F(wendmark_board, a_board_given_an_open_link_uses_it)
{
    board->close();
    handle<zvbttool::zvbtdev::devbase_type> link = zvbttool::zvbtdev::devbase_type::create(L"USB", 0);
    ASSERT_TRUE(link->open());
    const handle<CWendmark> given = make_wendmark(link);
    ASSERT_TRUE(given->open(usb_cfg()));
    // Comparing pointers shows that the board adopted the caller's link rather than creating a
    // second one. The link is then shared: closing the board closes it for the caller too.
    EXPECT_EQ(given->board_link().get(), link.get());
    EXPECT_TRUE(given->IsAlive());
    given->close();
    EXPECT_FALSE(link->is_open());
}

// The whole interface through the base class, as the station's items reach it.
TEST_F(wendmark_board, one_board_driven_through_every_interface_operation)
{
    test_board_type& tb = *board;
    sim_board().program_sar({{350}});
    sim_board().set_eeprom(zvsim::board::model1_eeprom{});
    sim_board().set_p31_strap(true);

    EXPECT_TRUE(tb.InitBoard());
    EXPECT_TRUE(tb.IsAlive());
    EXPECT_TRUE(tb.PowerOnCB(true, true));
    EXPECT_TRUE(tb.SetInterface(1));
    EXPECT_TRUE(tb.PowerControl(1, true));
    EXPECT_TRUE(tb.SetVoltageMode(3));
    EXPECT_TRUE(tb.SetTestMode(2));
    EXPECT_TRUE(tb.SetDUTAdpater(true));
    EXPECT_TRUE(tb.SetControlBit30(true));
    bool p31 = false;
    EXPECT_TRUE(tb.GetP31Level(p31));
    EXPECT_TRUE(p31);
    EXPECT_TRUE(tb.SetP31Level(false));
    double volts = 0.0;
    EXPECT_TRUE(tb.GetVoltage(volts));
    // Code 350 lies halfway between the default points, 200 at 1.8 V and 500 at 3.3 V, hence 2.55
    // V.
    EXPECT_NEAR(volts, 2.55, 1e-6);
    EXPECT_TRUE(tb.GetVoltageOnce(volts));
    EXPECT_TRUE(tb.GetADPVoltage(volts));
    EXPECT_NEAR(volts, 5.52, 1e-6);
    EXPECT_TRUE(tb.GetVoltageOffset(1, volts));
    EXPECT_DOUBLE_EQ(volts, 0.010);
    // The setters add up in one shadow word: 0x01 power, 0x02 interface, 0x04 supply 1 and 0x20
    // adapter make 0x27, test mode 2 adds 0x018000 and voltage mode 3 adds 0x040000. The mask
    // leaves out bit 30 and P31, which were driven by direct commands.
    EXPECT_EQ(sim_board().pins() & 0x0037A0BF, 0x00058027u);

    tb.set_gu_cable_loss(1.5);
    // The link word keeps the upper 24 bits of the board's random key and replaces the low byte.
    // Receive and transmit use the same word.
    const std::uint32_t link_word = (tb.get_random_key() & 0xFFFFFF00u) | 0xAA;
    EXPECT_TRUE(tb.rf_init());
    EXPECT_TRUE(tb.init_rx(link_word));
    EXPECT_TRUE(tb.start_rx(2441));
    with_chip([](zvsim::vdut::chip_state& s) { s.rf.total_step = 1; });
    sim_board().program_gain({0x8A});
    double dbm = 0.0;
    EXPECT_EQ(tb.Get_RSSI(1, dbm), 0);
    // The terms in brackets sum to 38, and the 1.5 dB cable loss is added back: -36.5 dBm.
    // Get_RSSI and measure_freq_offset return 0 for success, unlike the bool operations around
    // them.
    EXPECT_DOUBLE_EQ(dbm, 1.5 - (20 - 3 + 1 + 10 + 10));
    // Eight equal samples are queued to match the count of 8 passed to measure_freq_offset below.
    sim_board().program_frequency_offset(std::vector<std::array<std::uint8_t, 2>>(8, {0x10, 0x00}));
    int hz = 0;
    bool in_range = true;
    EXPECT_EQ(tb.measure_freq_offset(8, hz, in_range), 0);
    EXPECT_EQ(hz, -1929);
    EXPECT_TRUE(tb.stop_rx());
    EXPECT_TRUE(tb.init_tx(link_word));
    EXPECT_TRUE(tb.rf_start_tx(2441, 5, 0, 0, 100));
    EXPECT_TRUE(tb.stop_tx());
    EXPECT_EQ(tb.rf_ssp_test({1, 2, 3, 4, 5, 6}), -1);
    EXPECT_TRUE(tb.PowerOnCB(false, true));
    EXPECT_TRUE(tb.close());
}

}  // namespace
