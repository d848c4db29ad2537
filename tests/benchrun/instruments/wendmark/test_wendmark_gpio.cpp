// Board model 1's GPIO operations as words on the wire: the shadow-based
// setters with their level bytes, the level word, the reset, the power
// sequence and the direct commands.

#include <functional>

#include "board_fixture.h"

namespace test_wendmark_gpio {

using namespace board_test;

constexpr std::uint32_t M = 0x0037A0BF;   // both pin masks of model 1
// Bits 30 and 25 (p31 below) both lie outside M, so a word sent from the shadow cannot disturb
// them, and they can be driven without touching the shadow.
constexpr std::uint32_t bit30 = 0x40000000;
constexpr std::uint32_t p31 = 0x02000000;

// The return value is kept apart from the words because one does not imply the other: PowerControl
// with supply 6 sends a word and still returns false.
struct wire_case {
    const char* name;
    std::function<bool(CWendmark&)> op;
    // The complete list of commands in order, each as first mask, levels and second mask. An empty
    // list means that the operation must refuse its argument before sending anything.
    std::vector<gpio_triple> wire;
    bool result;
};

class wendmark_gpio : public wendmark_on_board {};

// Setters change their own bits and resend the whole level word. PowerControl on adds 0x04, 0x08
// or 0x10 for supplies 1, 2 and 3 or 4; off adds 0x80 instead, so 0x01 becomes 0x81. PowerOnCB off
// with reset sends the off word, an all-zero reset word and bit 30 low. GetP31Level leaves the
// first mask and the levels zero and names the pin in the second mask alone.
TEST_F(wendmark_gpio, every_operation_sends_its_words_from_a_fresh_open)
{
    // After open the power byte is 0x01 with no command sent, so the first
    // shadow-based word carries bit 0.
    const wire_case cases[] = {
        {"PowerOnCB on", [](CWendmark& b) { return b.PowerOnCB(true, false); }, {{M, 0x01, M}}, true},
        {"PowerOnCB off with reset", [](CWendmark& b) { return b.PowerOnCB(false, true); },
         {{M, 0, M}, {M, 0, M}, {bit30, 0, bit30}}, true},
        {"SetInterface 1", [](CWendmark& b) { return b.SetInterface(1); }, {{M, 0x03, M}}, true},
        {"SetInterface 0", [](CWendmark& b) { return b.SetInterface(0); }, {{M, 0x01, M}}, true},
        {"SetInterface 2", [](CWendmark& b) { return b.SetInterface(2); }, {}, false},
        {"PowerControl 1 on", [](CWendmark& b) { return b.PowerControl(1, true); }, {{M, 0x05, M}}, true},
        {"PowerControl 2 on", [](CWendmark& b) { return b.PowerControl(2, true); }, {{M, 0x09, M}}, true},
        {"PowerControl 3 on", [](CWendmark& b) { return b.PowerControl(3, true); }, {{M, 0x11, M}}, true},
        {"PowerControl 4 on", [](CWendmark& b) { return b.PowerControl(4, true); }, {{M, 0x11, M}}, true},
        {"PowerControl 5 on", [](CWendmark& b) { return b.PowerControl(5, true); }, {{M, 0x01, M}}, true},
        {"PowerControl 6 on", [](CWendmark& b) { return b.PowerControl(6, true); }, {{M, 0x01, M}}, false},
        {"PowerControl 3 off", [](CWendmark& b) { return b.PowerControl(3, false); }, {{M, 0x81, M}}, true},
        {"PowerControl 0 off", [](CWendmark& b) { return b.PowerControl(0, false); }, {{M, 0x81, M}}, false},
        {"adapter then supply 1", [](CWendmark& b) { return b.SetDUTAdpater(true) && b.PowerControl(1, true); },
         {{M, 0x21, M}, {M, 0x25, M}}, true},
        {"adapter cleared by supply 5", [](CWendmark& b) { return b.SetDUTAdpater(true) && b.PowerControl(5, false); },
         {{M, 0x21, M}, {M, 0x81, M}}, true},
        {"adapter off", [](CWendmark& b) { return b.SetDUTAdpater(false); }, {{M, 0x01, M}}, true},
        {"SetVoltageMode 0", [](CWendmark& b) { return b.SetVoltageMode(0); }, {{M, 0x000001, M}}, true},
        {"SetVoltageMode 1", [](CWendmark& b) { return b.SetVoltageMode(1); }, {{M, 0x020001, M}}, true},
        {"SetVoltageMode 2", [](CWendmark& b) { return b.SetVoltageMode(2); }, {{M, 0x020001, M}}, true},
        {"SetVoltageMode 3", [](CWendmark& b) { return b.SetVoltageMode(3); }, {{M, 0x040001, M}}, true},
        {"SetVoltageMode 4", [](CWendmark& b) { return b.SetVoltageMode(4); }, {{M, 0x060001, M}}, true},
        {"SetVoltageMode 5", [](CWendmark& b) { return b.SetVoltageMode(5); }, {{M, 0x200001, M}}, true},
        {"SetVoltageMode 6", [](CWendmark& b) { return b.SetVoltageMode(6); }, {{M, 0x220001, M}}, true},
        {"SetVoltageMode 7", [](CWendmark& b) { return b.SetVoltageMode(7); }, {{M, 0x240001, M}}, true},
        {"SetVoltageMode 8", [](CWendmark& b) { return b.SetVoltageMode(8); }, {}, false},
        {"SetTestMode 0", [](CWendmark& b) { return b.SetTestMode(0); }, {{M, 0x118001, M}}, true},
        {"SetTestMode 1", [](CWendmark& b) { return b.SetTestMode(1); }, {{M, 0x010001, M}}, true},
        {"SetTestMode 2", [](CWendmark& b) { return b.SetTestMode(2); }, {{M, 0x018001, M}}, true},
        {"SetTestMode 3", [](CWendmark& b) { return b.SetTestMode(3); }, {{M, 0x000001, M}}, true},
        {"SetTestMode 4", [](CWendmark& b) { return b.SetTestMode(4); }, {{M, 0x010001, M}}, true},
        {"SetTestMode 5", [](CWendmark& b) { return b.SetTestMode(5); }, {{M, 0x100001, M}}, true},
        {"SetTestMode 6", [](CWendmark& b) { return b.SetTestMode(6); }, {}, false},
        {"level word of every group",
         [](CWendmark& b) {
             // The groups pile up in one word: 0x118001 from the test mode, plus 0x240000 for
             // voltage mode 7 gives 0x358001, plus 0x02 for the interface gives 0x358003, plus
             // 0x08 for supply 2 gives 0x35800B. No setter clears the bits of another group.
             return b.SetTestMode(0) && b.SetVoltageMode(7) && b.SetInterface(1) && b.PowerControl(2, true);
         },
         {{M, 0x118001, M}, {M, 0x358001, M}, {M, 0x358003, M}, {M, 0x35800B, M}}, true},
        {"ResetGPIO after setters",
         [](CWendmark& b) { return b.SetTestMode(2) && b.SetVoltageMode(5) && b.ResetGPIO() && b.SetInterface(1); },
         {{M, 0x018001, M}, {M, 0x218001, M}, {M, 0, M}, {M, 0x02, M}}, true},
        {"SetControlBit30 on", [](CWendmark& b) { return b.SetControlBit30(true); }, {{bit30, bit30, bit30}}, true},
        {"SetControlBit30 off", [](CWendmark& b) { return b.SetControlBit30(false); }, {{bit30, 0, bit30}}, true},
        {"SetP31Level high", [](CWendmark& b) { return b.SetP31Level(true); }, {{p31, p31, p31}}, true},
        {"SetP31Level low", [](CWendmark& b) { return b.SetP31Level(false); }, {{p31, 0, p31}}, true},
        {"GetP31Level", [](CWendmark& b) { bool level = false; return b.GetP31Level(level); }, {{0, 0, p31}}, true},
        {"direct commands leave the shadow alone",
         [](CWendmark& b) { return b.SetControlBit30(true) && b.SetP31Level(true) && b.SetInterface(1); },
         {{bit30, bit30, bit30}, {p31, p31, p31}, {M, 0x03, M}}, true},
    };
    for (const wire_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing and opening again brings the shadow back to its power byte of 0x01, so no row
        // depends on the rows before it. ResetGPIO is different: it clears that bit as well, which
        // is why SetInterface(1) after it sends 0x02 and not 0x03.
        board->close();
        ASSERT_TRUE(board->open(usb_cfg()));
        // Cleared after the open so that the log holds just the words of this row's operation.
        sim_board().clear_gpio_log();
        EXPECT_EQ(c.op(*board), c.result);
        // The whole log is compared, so an extra, missing or reordered command fails the row just
        // as a wrong level does.
        EXPECT_EQ(sim_board().gpio_log(), c.wire);
        // Both masks must still be complete afterwards, even for rows that reset the levels or
        // send nothing, because the next setter sends them along with its levels.
        EXPECT_EQ(board->gpio_shadow().pin_mask, M);
        EXPECT_EQ(board->gpio_shadow().pin_mask2, M);
    }
}

TEST_F(wendmark_gpio, power_control_settles_100_ms_after_a_sent_word_and_keeps_the_nominal_voltage)
{
    pauses.clear();
    EXPECT_TRUE(board->PowerControl(2, true));
    // The pause gives the supply time to settle after the word has gone out.
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{100});
    EXPECT_FLOAT_EQ(board->nominal_voltage(), 3.0f);
    EXPECT_EQ(board->supply_type(), 2);

    pauses.clear();
    // An unknown supply is not refused up front: its word is sent and the pause is taken before
    // the call returns false. The nominal voltage drops to 0, but the supply type keeps the last
    // valid choice, 2.
    EXPECT_FALSE(board->PowerControl(6, true));
    EXPECT_EQ(pauses.pauses(), std::vector<std::uint32_t>{100});
    EXPECT_FLOAT_EQ(board->nominal_voltage(), 0.0f);
    EXPECT_EQ(board->supply_type(), 2);
}

TEST_F(wendmark_gpio, set_test_mode_out_of_range_is_not_supported)
{
    // 6 is the first mode past the accepted range of 0 to 5.
    EXPECT_FALSE(board->SetTestMode(6));
    EXPECT_EQ(board->last_error(), 1);
    EXPECT_EQ(board->last_error_text(), "SetTestMode: Not Support the Parameter!\n");
}

TEST_F(wendmark_gpio, a_refused_gpio_command_fails_with_code_2_and_the_operation_text)
{
    // The texts are compared literally and their punctuation differs: some operations put a colon
    // after their name and some do not. SetTestMode also includes the mode it was asked for, here
    // 4.
    const struct {
        const char* name;
        std::function<bool(CWendmark&)> op;
        const char* text;
    } cases[] = {
        {"PowerOnCB", [](CWendmark& b) { return b.PowerOnCB(true, false); }, "PowerOnCB: GPIO Fail!\n"},
        {"SetInterface", [](CWendmark& b) { return b.SetInterface(1); }, "SetInterface GPIO Fail!\n"},
        {"PowerControl", [](CWendmark& b) { return b.PowerControl(1, true); }, "PowerControl GPIO Fail!\n"},
        {"SetVoltageMode", [](CWendmark& b) { return b.SetVoltageMode(3); }, "SetVoltageMode GPIO Fail!\n"},
        {"SetTestMode", [](CWendmark& b) { return b.SetTestMode(4); }, "SetTestMode:4 GPIO Fail!\n"},
        {"SetDUTAdpater", [](CWendmark& b) { return b.SetDUTAdpater(true); }, "SetDUTAdpater: GPIO Fail!\n"},
        {"ResetGPIO", [](CWendmark& b) { return b.ResetGPIO(); }, "ResetGPIO: GPIO Fail!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault makes the GPIO command 0xFC31 return status 0x12. It is injected again for
        // each operation, so that every one meets a refusal of its own.
        zvsim::vdut::fault f;
        f.kind = zvsim::vdut::fault_kind::fault_kind_status;
        f.opcode = 0xFC31;
        f.value = 0x12;
        sim->hci().inject(f);
        pauses.clear();
        EXPECT_FALSE(c.op(*board));
        // The setters report their own code 2 and drop the 0x12 that the board returned.
        EXPECT_EQ(board->last_error(), 2);
        EXPECT_EQ(board->last_error_text(), c.text);
        // The settling pause follows an accepted word only, so a refused PowerControl returns at
        // once.
        EXPECT_TRUE(pauses.pauses().empty());
    }
}

TEST_F(wendmark_gpio, p31_reads_the_strap_and_then_the_driven_level)
{
    bool level = false;
    // Nothing drives the pin yet, so the reads follow the strap, first high and then low.
    sim_board().set_p31_strap(true);
    ASSERT_TRUE(board->GetP31Level(level));
    EXPECT_TRUE(level);
    sim_board().set_p31_strap(false);
    ASSERT_TRUE(board->GetP31Level(level));
    EXPECT_FALSE(level);
    // The strap is still low at this point, so reading high afterwards shows that a driven level
    // wins over it.
    ASSERT_TRUE(board->SetP31Level(true));
    ASSERT_TRUE(board->GetP31Level(level));
    EXPECT_TRUE(level);
}

TEST_F(wendmark_gpio, a_closed_link_fails_the_setters_with_the_attach_text_and_the_direct_commands_silently)
{
    board->close();
    // The voltage reads and InitBoard are listed with the setters because they check the link in
    // the same way and leave the same text. For InitBoard this means a single text, not one for
    // each of its checks.
    const std::function<bool(CWendmark&)> setters[] = {
        [](CWendmark& b) { return b.PowerOnCB(true, true); },
        [](CWendmark& b) { return b.SetInterface(1); },
        [](CWendmark& b) { return b.PowerControl(1, true); },
        [](CWendmark& b) { return b.SetVoltageMode(1); },
        [](CWendmark& b) { return b.SetTestMode(1); },
        [](CWendmark& b) { return b.SetDUTAdpater(true); },
        [](CWendmark& b) { double v = 0; return b.GetVoltage(v); },
        [](CWendmark& b) { double v = 0; return b.GetADPVoltage(v); },
        [](CWendmark& b) { double v = 0; return b.GetVoltageOffset(1, v); },
        [](CWendmark& b) { return b.InitBoard(); },
    };
    for (const auto& op : setters) {
        EXPECT_FALSE(op(*board));
        EXPECT_EQ(board->last_error_text(), "Device isn't Attach.\n");
    }
    // These return false without setting a text of their own. The attach text from the loop above
    // would still be in place, so the loop below checks the result alone.
    const std::function<bool(CWendmark&)> direct[] = {
        [](CWendmark& b) { return b.SetControlBit30(true); },
        [](CWendmark& b) { bool l = false; return b.GetP31Level(l); },
        [](CWendmark& b) { return b.SetP31Level(true); },
        [](CWendmark& b) { return b.IsAlive(); },
        [](CWendmark& b) { return b.is_open(); },
    };
    for (const auto& op : direct) {
        EXPECT_FALSE(op(*board));
    }
    // Both groups must stop on the host's side: no GPIO word may reach the simulated board once
    // the link is closed.
    EXPECT_TRUE(sim_board().gpio_log().empty());
}

}  // namespace
