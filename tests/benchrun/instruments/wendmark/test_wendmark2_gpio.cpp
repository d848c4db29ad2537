// Board models 2 and 2.5: every GPIO operation as words on the wire (both
// models run the same table), and model 2.5's attenuator.

#include <functional>

#include "serial_board_fixture.h"

namespace test_wendmark2_gpio {

using namespace board_test;

// Drives GPIO operations through table rows and compares the three-word messages reaching the
// simulated wire, and the returned flag, with what the row expects. check_wire empties the
// recorder, runs the row's operation on the fixture's board, then takes what was recorded, so a
// row sees only its own messages. The rows from gpio_rows run against both fixtures, while the
// attenuator rows need the model 2.5 type. The other tests cover what the words alone do not show:
// pauses, switching before measuring, and silence once the board is closed.
constexpr std::uint32_t bit30 = 0x40000000;
constexpr std::uint32_t p31 = 0x02000000;
// The union of 1, 2, 0x20, S, V, T and bit30. p31 and A lie outside it, so the reset message of
// PowerOnCB does not name them.
constexpr std::uint32_t reset_pins = 0x403780BF;
// PowerControl 1 to 4 share this mask, with 3 and 4 both using 0x10, so switching one on writes 0
// for the others. Index 5 adds 0x20 to the mask and is inverted: on writes 0, off writes 0x20.
constexpr std::uint32_t S = 0x9C;
// Modes 2 to 7 put the mode less one into the three bits of this mask, lowest bit 0x20000. Mode 6
// gives 5, binary 101, hence 0x200000 + 0x20000 = 0x220000. Mode 1 sends the same as mode 2.
constexpr std::uint32_t V = 0x260000;
constexpr std::uint32_t T = 0x118000;
// Covers the bits of all three settings: 0x300, 0x240 and 0x1040. Naming the whole mask each time
// replaces the previous setting instead of adding to it.
constexpr std::uint32_t A = 0x1340;

struct wire_case {
    const char* name;
    std::function<bool(wendmark2&)> op;
    // Messages in the order sent. It is empty when the operation must refuse its argument before
    // sending anything.
    std::vector<gpio_triple> wire;
    bool result;
};

void check_wire(serial_board& f, const std::vector<wire_case>& cases)
{
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever opening the board or an earlier call left behind, which would otherwise
        // be compared with this row's words.
        f.take_gpio();
        EXPECT_EQ(c.op(*f.board), c.result);
        EXPECT_EQ(f.take_gpio(), c.wire);
    }
}

const std::vector<wire_case>& gpio_rows()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The lambdas capture nothing and take the board as an argument, which lets one table
    // serve both models.
    static const std::vector<wire_case> rows = {
        {"PowerOnCB on", [](wendmark2& b) { return b.PowerOnCB(true, false); }, {{1, 1, 1}}, true},
        {"PowerOnCB on with reset", [](wendmark2& b) { return b.PowerOnCB(true, true); },
         {{reset_pins, 0, reset_pins}, {1, 1, 1}}, true},
        {"PowerOnCB off", [](wendmark2& b) { return b.PowerOnCB(false, false); }, {{1, 0, 1}, {bit30, 0, bit30}}, true},
        {"SetInterface 1", [](wendmark2& b) { return b.SetInterface(1); }, {{2, 2, 2}}, true},
        {"SetInterface 0", [](wendmark2& b) { return b.SetInterface(0); }, {{2, 0, 2}}, true},
        {"SetInterface 2", [](wendmark2& b) { return b.SetInterface(2); }, {}, false},
        {"SetControlBit30 on", [](wendmark2& b) { return b.SetControlBit30(true); }, {{bit30, bit30, bit30}}, true},
        {"SetControlBit30 off", [](wendmark2& b) { return b.SetControlBit30(false); }, {{bit30, 0, bit30}}, true},
        {"PowerControl 1 on", [](wendmark2& b) { return b.PowerControl(1, true); }, {{S, 0x04, S}}, true},
        {"PowerControl 1 off", [](wendmark2& b) { return b.PowerControl(1, false); }, {{S, 0, S}}, true},
        {"PowerControl 2 on", [](wendmark2& b) { return b.PowerControl(2, true); }, {{S, 0x08, S}}, true},
        {"PowerControl 3 on", [](wendmark2& b) { return b.PowerControl(3, true); }, {{S, 0x10, S}}, true},
        {"PowerControl 4 on", [](wendmark2& b) { return b.PowerControl(4, true); }, {{S, 0x10, S}}, true},
        {"PowerControl 4 off", [](wendmark2& b) { return b.PowerControl(4, false); }, {{S, 0, S}}, true},
        {"PowerControl 5 on", [](wendmark2& b) { return b.PowerControl(5, true); }, {{0xBC, 0, 0xBC}}, true},
        {"PowerControl 5 off", [](wendmark2& b) { return b.PowerControl(5, false); }, {{0xBC, 0x20, 0xBC}}, true},
        {"PowerControl 7 on", [](wendmark2& b) { return b.PowerControl(7, true); }, {{S, 0, S}}, true},
        {"SetVoltageMode 0", [](wendmark2& b) { return b.SetVoltageMode(0); }, {{V, 0, V}}, true},
        {"SetVoltageMode 1", [](wendmark2& b) { return b.SetVoltageMode(1); }, {{V, 0x20000, V}}, true},
        {"SetVoltageMode 2", [](wendmark2& b) { return b.SetVoltageMode(2); }, {{V, 0x20000, V}}, true},
        {"SetVoltageMode 3", [](wendmark2& b) { return b.SetVoltageMode(3); }, {{V, 0x40000, V}}, true},
        {"SetVoltageMode 4", [](wendmark2& b) { return b.SetVoltageMode(4); }, {{V, 0x60000, V}}, true},
        {"SetVoltageMode 5", [](wendmark2& b) { return b.SetVoltageMode(5); }, {{V, 0x200000, V}}, true},
        {"SetVoltageMode 6", [](wendmark2& b) { return b.SetVoltageMode(6); }, {{V, 0x220000, V}}, true},
        {"SetVoltageMode 7", [](wendmark2& b) { return b.SetVoltageMode(7); }, {{V, 0x240000, V}}, true},
        {"SetVoltageMode 9", [](wendmark2& b) { return b.SetVoltageMode(9); }, {{V, 0, V}}, true},
        {"SetTestMode 0", [](wendmark2& b) { return b.SetTestMode(0); }, {{T, 0x118000, 0x118000}}, true},
        {"SetTestMode 1", [](wendmark2& b) { return b.SetTestMode(1); }, {{T, 0x10000, 0x118000}}, true},
        {"SetTestMode 2", [](wendmark2& b) { return b.SetTestMode(2); }, {{T, 0x18000, 0x118000}}, true},
        {"SetTestMode 3", [](wendmark2& b) { return b.SetTestMode(3); }, {{T, 0, 0x118000}}, true},
        {"SetTestMode 4", [](wendmark2& b) { return b.SetTestMode(4); }, {{T, 0x10000, 0x110000}}, true},
        {"SetTestMode 5", [](wendmark2& b) { return b.SetTestMode(5); }, {{T, 0x110000, 0x110000}}, true},
        {"SetTestMode 6", [](wendmark2& b) { return b.SetTestMode(6); }, {}, false},
        {"SetDUTAdpater on", [](wendmark2& b) { return b.SetDUTAdpater(true); }, {{0x20, 0x20, 0x20}}, true},
        {"SetDUTAdpater off", [](wendmark2& b) { return b.SetDUTAdpater(false); }, {{0x20, 0, 0x20}}, true},
        {"SetP31Level high", [](wendmark2& b) { return b.SetP31Level(true); }, {{p31, p31, p31}}, true},
        {"SetP31Level low", [](wendmark2& b) { return b.SetP31Level(false); }, {{p31, 0, p31}}, true},
        {"GetP31Level", [](wendmark2& b) { bool level = true; return b.GetP31Level(level) && !level; },
         {{0, 0, p31}}, true},
        {"SetGPIO", [](wendmark2& b) { return b.SetGPIO(0x11, 0x22, 0x33); }, {{0x11, 0x22, 0x33}}, true},
    };
    return rows;
}

TEST_F(model2_board, every_gpio_operation_sends_its_words)
{
    check_wire(*this, gpio_rows());
}

TEST_F(model2_5_board, every_gpio_operation_sends_model_2s_words)
{
    check_wire(*this, gpio_rows());
}

TEST_F(model2_5_board, the_attenuator_is_switched_before_each_reading)
{
    // The downcasts rely on this fixture's board being a wendmark2_5; moving these rows into
    // gpio_rows would cast a model 2 board, which is undefined behaviour. BLE RSSI selects setting
    // 4, the other readings setting 2.
    const std::vector<wire_case> cases = {
        {"set_attenuation 2", [](wendmark2& b) { return static_cast<wendmark2_5&>(b).set_attenuation(2); },
         {{A, 0x300, A}}, true},
        {"set_attenuation 4", [](wendmark2& b) { return static_cast<wendmark2_5&>(b).set_attenuation(4); },
         {{A, 0x240, A}}, true},
        {"set_attenuation 6", [](wendmark2& b) { return static_cast<wendmark2_5&>(b).set_attenuation(6); },
         {{A, 0x1040, A}}, true},
        {"set_attenuation 3", [](wendmark2& b) { return static_cast<wendmark2_5&>(b).set_attenuation(3); }, {}, false},
        {"Get_RSSI BLE", [](wendmark2& b) { double dbm = 0; return b.Get_RSSI(2, dbm) == 0; }, {{A, 0x240, A}}, true},
        {"Get_RSSI EDR", [](wendmark2& b) { double dbm = 0; return b.Get_RSSI(1, dbm) == 0; }, {{A, 0x300, A}}, true},
        {"measure_freq_offset",
         [](wendmark2& b) {
             int hz = 0;
             bool in_range = false;
             return b.measure_freq_offset(1, hz, in_range) == 0;
         },
         {{A, 0x300, A}}, true},
        {"measure_devm",
         [](wendmark2& b) {
             double peak = 0;
             double rms = 0;
             return static_cast<wendmark2_5&>(b).measure_devm(peak, rms) == 0;
         },
         {{A, 0x300, A}}, true},
    };
    // BLE RSSI returns 0 only for a mean inside its table: 33 gives -(33 + 4) x 100 = -3700, which
    // is inside.
    sim_board().program_gain(std::vector<std::uint8_t>(40, 33));
    check_wire(*this, cases);

    // The attenuator comes before any golden-unit read.
    take_commands();
    double dbm = 0;
    ASSERT_EQ(board->Get_RSSI(2, dbm), 0);
    const std::vector<std::uint16_t> opcodes = take_opcodes();
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.front(), 0xFC31);
}

TEST_F(model2_board, power_control_settles_whatever_the_outcome)
{
    // Index 7 matches no switch bit, yet the call sends an all-off word, succeeds and pauses. The
    // failed send below must pause for the same 100.
    EXPECT_TRUE(board->PowerControl(7, true));
    fail_next(0xFC31);
    EXPECT_FALSE(board->PowerControl(1, true));
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 100}));
}

TEST_F(model2_board, gpio_operations_on_a_closed_board_send_nothing)
{
    board->close();
    // Clears words recorded up to the close, so the last check covers only the refused calls.
    take_gpio();
    bool level = false;
    EXPECT_FALSE(board->SetInterface(1));
    EXPECT_FALSE(board->PowerOnCB(true, true));
    EXPECT_FALSE(board->SetP31Level(true));
    EXPECT_FALSE(board->GetP31Level(level));
    EXPECT_FALSE(board->SetGPIO(1, 1, 1));
    EXPECT_TRUE(take_gpio().empty());
}

}  // namespace
