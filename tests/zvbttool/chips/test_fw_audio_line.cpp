// The audio firmware lines themselves: the item map and lists, which slots
// each line keeps from dutbase_type, the jx7204 EEPROM write with its GPIO
// step, and the I2S set hooks these firmwares do not build.

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "fw_line_fixture.h"
#include "support/device_keys.h"
#include "support/vdut_link.h"

namespace test_fw_audio_line {

using zvbttool::byte_vector;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::fw_jx7204_012_type;
using zvbttool::zvbtdev::fw_jx7204_type;
using zvbttool::zvbtdev::fw_kw6301_001_type;
using zvbttool::zvbtdev::fw_kw6301_002_type;
using zvbttool::zvbtdev::fw_kw6301_203_type;
using zvbttool::zvbtdev::item_location;
using steps = std::vector<std::string>;

// The tests call the lines through dutbase_type references, so they exercise the overridable
// slots; that only works while this relation holds.
static_assert(std::is_base_of_v<dutbase_type, fw_kw6301_001_type>);

// Adds nothing to fw_line_test but a suite name of its own; open, take_steps, refuse and traces
// are inherited.
class audio_line : public zv_test::fw_line_test {};

TEST_F(audio_line, item_map_is_the_same_on_every_line_and_never_asks_the_catalogue)
{
    // The rows run in address order and can be checked against each other: 1006 takes 7 from 75,
    // so 1007 starts at 82. Item 1002 has an address but length 0, so a zero length alone does not
    // mark an undefined item; the address 0xFFFF does.
    const struct {
        int id;
        item_location where;
    } rows[] = {
        {1003, {0, 6}},     {1001, {10, 1}},    {1006, {75, 7}},    {1007, {82, 7}},    {1008, {89, 7}},
        {1009, {96, 7}},    {1047, {103, 7}},   {1048, {110, 7}},   {1049, {117, 7}},   {1050, {124, 7}},
        {1046, {131, 1}},   {1028, {164, 1}},   {6002, {438, 2}},   {6001, {440, 2}},   {1031, {447, 1}},
        {3032, {512, 84}},  {3030, {600, 1}},   {3031, {602, 1}},   {3033, {669, 1}},   {6022, {674, 2}},
        {6023, {678, 2}},   {6024, {684, 1}},   {1011, {1280, 1}},  {1002, {1281, 0}},
    };
    // Only the map is asked: nothing goes to the chip.
    auto check = [&](dutbase_type& dut) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.id);
            EXPECT_EQ(dut.eeprom_item_location(row.id), row.where);
        }
        // The exact comparison below must see just the message for id 3034, so anything logged
        // before goes. It also stands ahead of the lookup of -1, whose own logging cannot disturb
        // it there.
        traces.clear();
        EXPECT_EQ(dut.eeprom_item_location(3034), (item_location{0xFFFF, 0}));
        EXPECT_EQ(traces.lines(), steps{"[ERROR] Undefined EEPROM(3034) address and length"});
        EXPECT_EQ(dut.eeprom_item_location(-1), (item_location{0xFFFF, 0}));
    };
    check(open<fw_kw6301_001_type>());
    check(open<fw_kw6301_002_type>());
    check(open<fw_kw6301_203_type>());
    check(open<fw_jx7204_type>());
    check(open<fw_jx7204_012_type>());
    EXPECT_TRUE(take_steps().empty());
}

TEST_F(audio_line, item_lists_of_22_and_20)
{
    // The vectors are compared whole, so the order of the ids counts too. Of the 24 items in the
    // map test, 3031 and 1011 have a location but are in neither list.
    const std::vector<int> list22 = {1003, 1001, 1046, 1002, 3032, 3030, 3033, 6022, 6023, 6024, 6002,
                                     6001, 1006, 1007, 1008, 1009, 1047, 1048, 1049, 1050, 1028, 1031};
    std::vector<int> list20 = list22;
    // std::erase drops the value and keeps the order of the rest, so list20 is list22 without 6002
    // and 6001.
    std::erase(list20, 6002);
    std::erase(list20, 6001);
    EXPECT_EQ(open<fw_kw6301_001_type>().eeprom_item_list(), list20);
    // 6002 has a location on kw6301_001 although the line does not keep it.
    EXPECT_EQ(dut().eeprom_item_location(6002), (item_location{438, 2}));
    EXPECT_EQ(open<fw_kw6301_002_type>().eeprom_item_list(), list22);
    EXPECT_EQ(open<fw_kw6301_203_type>().eeprom_item_list(), list22);
    EXPECT_EQ(open<fw_jx7204_type>().eeprom_item_list(), list22);
    EXPECT_EQ(open<fw_jx7204_012_type>().eeprom_item_list(), list22);
    // dut() is the line opened last, so this asks fw_jx7204_012_type.
    EXPECT_TRUE(dut().is_model_class());
}

TEST_F(audio_line, line_without_model_does_not_use_buck_so_switch_buck_mode_sends_nothing)
{
    // Built directly instead of through open<>, so no model class sits on top and uses_buck_mode
    // gives the line's own answer.
    zvbttool::handle<fw_kw6301_002_type> bare(new fw_kw6301_002_type(port_name(), zv_test::kw6301_001_key, 115200));
    ASSERT_TRUE(bare->open());
    EXPECT_FALSE(bare->uses_buck_mode());
    // True means there was nothing to switch, not that a register was written; the empty step
    // record below shows the difference.
    EXPECT_TRUE(bare->switch_BUCK_mode());
    EXPECT_TRUE(take_steps().empty());
    bare->close();
}

// ---- the jx7204 EEPROM write --------------------------------------------------------------

struct gpio_case {
    const char* name;
    int line;   // 0 kw6301_002, 1 jx7204, 2 jx7204_012
    std::uint32_t key;
    // True when the GPIO step has to come ahead of the EEPROM write.
    bool gpio;
};

TEST_F(audio_line, jx7204_eeprom_write_sets_gpio_9_first_on_the_lines_keys_only)
{
    // The step depends on line and key together: 0x07F0A018 brings it on jx7204 but not on
    // jx7204_012 or kw6301_002. 0x07F1A018 differs from it in one digit and gets the plain write.
    const gpio_case cases[] = {
        {"jx7204 A018", 1, 0x07F0A018, true},
        {"jx7204 other key", 1, 0x07F1A018, false},
        {"jx7204 with a jx7204_012 key", 1, 0x07E08A27, false},
        {"jx7204_012 8A27", 2, 0x07E08A27, true},
        {"jx7204_012 8A29", 2, 0x07E18A29, true},
        {"jx7204_012 with the jx7204 key", 2, 0x07F0A018, false},
        {"kw6301_002 with the jx7204 key", 0, 0x07F0A018, false},
    };
    const std::uint8_t data[] = {0xAA, 0xBB};
    for (const gpio_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conditional operator needs one common type, and the three opens give three different
        // ones, hence the casts to the base reference.
        dutbase_type& dut = c.line == 0   ? static_cast<dutbase_type&>(open<fw_kw6301_002_type>(c.key))
                            : c.line == 1 ? static_cast<dutbase_type&>(open<fw_jx7204_type>(c.key))
                                          : static_cast<dutbase_type&>(open<fw_jx7204_012_type>(c.key));
        EXPECT_EQ(dut.writeEEPROM(0x0010, 2, data, 3000), 0);
        steps expected = {"e 0010=AABB"};
        // Inserted at the front because the order is part of the check: a GPIO step after the
        // write would fail the comparison.
        if (c.gpio)
            expected.insert(expected.begin(), "gpio 200 200 0");
        EXPECT_EQ(take_steps(), expected);
        // Length 0: the GPIO step still runs, then the write refuses.
        EXPECT_EQ(dut.writeEEPROM(0x0010, 0, data, 3000), -1);
        // take_steps emptied the record above, so this is the second call alone.
        EXPECT_EQ(take_steps(), c.gpio ? steps{"gpio 200 200 0"} : steps{});
    }
}

TEST_F(audio_line, jx7204_gpio_failure_writes_nothing)
{
    dutbase_type& dut = open<fw_jx7204_type>(0x07F0A018);
    // Refusing 0xFC31 makes the GPIO step fail. It is set after open, so the opening itself runs
    // without the refusal.
    refuse(0xFC31);
    const std::uint8_t data[] = {0x12};
    EXPECT_EQ(dut.writeEEPROM(0x0010, 1, data, 3000), -1);
    // A refused command still enters the record. The missing "e" entry shows that the EEPROM write
    // was not tried.
    EXPECT_EQ(take_steps(), steps{"gpio 200 200 0"});
    EXPECT_TRUE(traces.contains("[ERROR] setGPIO fail"));
    // Reading back gives 0xFF and not the 0x12 that was passed in.
    EXPECT_EQ(eeprom(0x0010, 1), byte_vector{0xFF});
}

TEST_F(audio_line, hooks_write_the_eeprom_through_the_gpio_step)
{
    dutbase_type& dut = open<fw_jx7204_type>(0x07F0A018);
    EXPECT_TRUE(dut.txpower_cal_set(10, 0x30));
    // 0x0258 is 600, the location of item 3030 in the map test, and 0x30 is the value passed in.
    // The reset follows the write, and the RF test, with 10 as 0A, starts after the reset.
    EXPECT_EQ(take_steps(), (steps{"gpio 200 200 0", "e 0258=30", "reset", "rftest 02 0A 03"}));
}

// ---- slots a line keeps from dutbase_type -------------------------------------------------

TEST_F(audio_line, kw6301_001_keeps_the_base_trims_and_i2s_hooks)
{
    dutbase_type& dut = open<fw_kw6301_001_type>();
    // A known start value for the buck_cal_set at the end of the test, which reads register 0x03
    // before it writes.
    set_pmu(0x03, 0xA5C7);
    EXPECT_FALSE(dut.buck_cal_trim(true, 1));
    EXPECT_FALSE(dut.ldo18_cal_trim(0, 1));
    EXPECT_FALSE(dut.ldo_cal_trim(true, 1));
    EXPECT_FALSE(dut.rfldo1v2_cal_trim(1));
    EXPECT_FALSE(dut.i2s_single_mic_init());
    EXPECT_FALSE(dut.i2s_single_mic_set_left_ch_stereo(true));
    EXPECT_FALSE(dut.i2s_single_mic_finish(0));
    EXPECT_FALSE(dut.i2s_line_in_init());
    EXPECT_FALSE(dut.i2s_line_in_set_left_ch(false));
    EXPECT_FALSE(dut.i2s_line_in_finish());
    EXPECT_FALSE(dut.i2s_single_mic_set_a(1));
    EXPECT_FALSE(dut.i2s_single_mic_set_b(1));
    EXPECT_TRUE(take_steps().empty());
    // The base slots fail quietly, unlike the set_a and set_b of the other lines, which log this
    // message.
    EXPECT_FALSE(traces.contains("[ERROR] Program didn't create"));
    // The set hook it does replace.
    EXPECT_TRUE(dut.buck_cal_set(true, 1));
    // A read followed by a write of the changed value: 0xA5C7 becomes 0xA5C1, the last digit
    // taking the new trim and the upper three staying.
    EXPECT_EQ(take_steps(), (steps{"pmu? 03", "pmu 03=A5C1"}));
}

TEST_F(audio_line, other_lines_refuse_i2s_set_a_and_b_without_traffic)
{
    for (dutbase_type* dut : {static_cast<dutbase_type*>(&open<fw_kw6301_002_type>())}) {
        EXPECT_FALSE(dut->i2s_single_mic_set_a(1));
        EXPECT_FALSE(dut->i2s_single_mic_set_b(0));
    }
    // One message for each of the two calls. The list is cleared afterwards so that the jx7204
    // check can again expect an exact count.
    EXPECT_EQ(traces.lines(), (steps{"[ERROR] Program didn't create", "[ERROR] Program didn't create"}));
    traces.clear();
    EXPECT_FALSE(open<fw_jx7204_type>().i2s_single_mic_set_a(1));
    EXPECT_EQ(traces.lines(), steps{"[ERROR] Program didn't create"});
    EXPECT_TRUE(take_steps().empty());
}

TEST_F(audio_line, lines_without_the_receive_path_keep_the_base_receiver)
{
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        dutbase_type& dut = line == 0   ? static_cast<dutbase_type&>(open<fw_kw6301_001_type>())
                            : line == 1 ? static_cast<dutbase_type&>(open<fw_jx7204_type>())
                                        : static_cast<dutbase_type&>(open<fw_jx7204_012_type>());
        EXPECT_TRUE(dut.stop_rx());
        EXPECT_EQ(take_steps(), (steps{"x BA2B=0C", "x BA07=00", "x BA0F=00"}));
        EXPECT_FALSE(dut.start_rx(2481, 1, 0));
        EXPECT_TRUE(dut.tx_devm_chk_gu_finish());
        // Holds the steps since the last take, so it covers both start_rx, which returns false,
        // and tx_devm_chk_gu_finish.
        EXPECT_EQ(take_steps(), (steps{"x BA23=01", "wait 2", "x BA07=00", "x BA0F=00"}));
    }
}

}  // namespace
