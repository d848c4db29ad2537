// Board model 1's SAR voltage, its EEPROM items and InitBoard against the
// simulated board's converter and EEPROM.

#include <algorithm>

#include "board_fixture.h"

namespace test_wendmark_eeprom {

using namespace board_test;
using zvsim::board::model1_eeprom;
using zvsim::board::sar_sample;

// eeprom_reads() counts this opcode among the recorded commands, which is how the tests tell a
// fresh read from values already held by the host.
constexpr std::uint16_t read_eeprom_opcode = 0xFC29;

class wendmark_eeprom : public wendmark_on_board {
protected:
    // A board whose EEPROM holds the items given; the host forgets what it loaded.
    void reopen_with(const model1_eeprom& items)
    {
        // The contents change first, then close and open make the host drop what it had loaded.
        // The opcodes and pauses recorded up to here are discarded, so a test counts its own
        // alone. The function must return void because ASSERT_TRUE leaves it with a plain return.
        sim_board().set_eeprom(items);
        board->close();
        ASSERT_TRUE(board->open(usb_cfg()));
        take_opcodes();
        pauses.clear();
    }
    // Taking the opcodes clears the record, so a second call counts just the reads made since the
    // first.
    std::size_t eeprom_reads() { return static_cast<std::size_t>(std::ranges::count(take_opcodes(), read_eeprom_opcode)); }
};

// v1 and v2 are hundredths of a volt, so 330 stands for 3.30 V; c1 and c2 are the converter codes
// measured at those voltages. The flag defaults to 1, the one value that both GetVoltage and
// Get_GU_SAR accept.
model1_eeprom sar_points(std::uint16_t v1, std::uint16_t c1, std::uint16_t v2, std::uint16_t c2, std::uint8_t flag = 1)
{
    model1_eeprom items;
    items.sar_flag = flag;
    items.v1 = v1;
    items.c1 = c1;
    items.v2 = v2;
    items.c2 = c2;
    return items;
}

TEST_F(wendmark_eeprom, get_voltage_converts_the_sar_code_between_the_two_calibration_points)
{
    reopen_with(sar_points(330, 500, 180, 200));
    sim_board().program_sar({{350}});
    double volts = 0.0;
    ASSERT_TRUE(board->GetVoltage(volts));
    // Linear between the points: 1.80 + (350 - 200) * (3.30 - 1.80) / (500 - 200) = 2.55 V.
    EXPECT_NEAR(volts, 2.55, 1e-6);
    // GetVoltage pauses for 100 and then 200 ms around a single conversion; GetVoltageOnce further
    // down gives the same kind of result with no pause.
    EXPECT_EQ(pauses.pauses(), (std::vector<std::uint32_t>{100, 200}));
    EXPECT_EQ(sim_board().sar_conversions(), 1u);

    // The points are loaded once; GetVoltageOnce takes no pauses.
    take_opcodes();
    pauses.clear();
    sim_board().program_sar({{500}});
    ASSERT_TRUE(board->GetVoltageOnce(volts));
    // Code 500 is the first calibration point itself, so the result is its voltage unchanged.
    EXPECT_NEAR(volts, 3.30, 1e-6);
    EXPECT_TRUE(pauses.pauses().empty());
    EXPECT_EQ(eeprom_reads(), 0u);
}

TEST_F(wendmark_eeprom, codes_below_16_give_zero_volts_without_reading_the_eeprom)
{
    // The calibration points are made unreadable, so a read of them would turn the result into a
    // failure. Success therefore shows, along with the opcode count, that low codes return before
    // the points are needed.
    sim_board().set_unreadable(999, 9);
    take_opcodes();
    // 15 is the highest code that still counts as zero, and 0 is the bottom of the range.
    for (const std::uint16_t code : {15, 0}) {
        sim_board().program_sar({{code}});
        // Starting from 9.0 shows that the zero was written by the call and is not left over.
        double volts = 9.0;
        EXPECT_TRUE(board->GetVoltage(volts));
        EXPECT_EQ(volts, 0.0);
        EXPECT_EQ(eeprom_reads(), 0u);
    }
}

TEST_F(wendmark_eeprom, get_voltage_failures)
{
    // A row pairs the EEPROM contents and the converter sample with the expected code and text.
    // Code 1 stands for points that cannot be used, 4 for an EEPROM read that failed and -1 for a
    // conversion that was not valid. Flags 0 and 0xFF both count as not set.
    const struct {
        const char* name;
        model1_eeprom items;
        sar_sample sample;
        bool unreadable;
        int code;
        const char* text;
    } cases[] = {
        // Equal codes at both points would divide by zero.
        {"equal codes", sar_points(330, 300, 180, 300), {350}, false, 1, "Golden Unit SAR Value Invalid"},
        {"flag 0", sar_points(330, 500, 180, 200, 0), {350}, false, 1, "Golden Unit SAR Value Invalid"},
        {"flag FF", sar_points(330, 500, 180, 200, 0xFF), {350}, false, 1, "Golden Unit SAR Value Invalid"},
        {"unreadable points", sar_points(330, 500, 180, 200), {350}, true, 4, "Read EEPROM:0x03E7 Fail!\n"},
        {"conversion not valid", sar_points(330, 500, 180, 200), {350, true}, false, -1, "Get GU SAR Value Fail\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen_with(c.items);
        // Set after reopen_with, so that only the read made by GetVoltage meets the unreadable
        // range. 999 is the 0x03E7 named in the expected text.
        sim_board().set_unreadable(999, 9, c.unreadable);
        sim_board().program_sar({c.sample});
        double volts = 9.0;
        EXPECT_FALSE(board->GetVoltage(volts));
        // A failed call still writes the output: 9.0 becomes 0.0, so a caller cannot mistake an
        // earlier reading for a new one.
        EXPECT_EQ(volts, 0.0);
        EXPECT_EQ(board->last_error(), c.code);
        EXPECT_EQ(board->last_error_text(), c.text);
        // The unreadable range outlives reopen_with, so it is lifted here before the next row.
        sim_board().set_unreadable(999, 9, false);
    }
}

TEST_F(wendmark_eeprom, a_failed_sar_read_names_the_xmemory_read)
{
    // The injected fault makes the command 0xFC09 return status 0x12, and that status itself
    // becomes last_error. The GPIO setters differ: they replace a refused status with their own
    // code 2.
    zvsim::vdut::fault f;
    f.kind = zvsim::vdut::fault_kind::fault_kind_status;
    f.opcode = 0xFC09;
    f.value = 0x12;
    sim->hci().inject(f);
    double volts = 0.0;
    EXPECT_FALSE(board->GetVoltageOnce(volts));
    EXPECT_EQ(board->last_error(), 0x12);
    EXPECT_EQ(board->last_error_text(), "Get GU SAR XMemory Value Fail\n");
}

TEST_F(wendmark_eeprom, adapter_voltage)
{
    // The three items build on one another by copying: none_v0 has no adapter item on hardware
    // version 0, none_v1 has none on version 1, and offset adds the item to version 1. A features
    // byte of 0xFF counts as having no items, not as having every bit set.
    model1_eeprom none_v0;
    none_v0.features = 0xFF;
    none_v0.hw_version = 0;
    model1_eeprom none_v1 = none_v0;
    none_v1.hw_version = 1;
    model1_eeprom offset = none_v1;
    offset.features = 0x01;
    offset.adp_offset_mv = -250;

    double volts = 0.0;
    reopen_with(none_v0);
    ASSERT_TRUE(board->GetADPVoltage(volts));
    // Version 0 without the item still succeeds, with the plain 5.4 V and no correction.
    EXPECT_DOUBLE_EQ(volts, 5.4);

    reopen_with(offset);
    ASSERT_TRUE(board->GetADPVoltage(volts));
    // The stored offset is in millivolts and is added to the base: 5.4 - 0.25 = 5.15 V.
    // GetADPOffset returns the offset alone, in volts.
    EXPECT_NEAR(volts, 5.15, 1e-6);
    ASSERT_TRUE(board->GetADPOffset(volts));
    EXPECT_NEAR(volts, -0.25, 1e-6);

    reopen_with(none_v1);
    // From version 1 on there is no fallback: without the item both calls fail with code 1.
    EXPECT_FALSE(board->GetADPVoltage(volts));
    EXPECT_EQ(board->last_error(), 1);
    EXPECT_EQ(board->last_error_text(), "GetADPVoltage: Not Support the Function.\n");
    EXPECT_FALSE(board->GetADPOffset(volts));
    EXPECT_EQ(board->last_error_text(), "GetADPOffset: Not Support the Function.\n");

    // The texts name 976 although the flag byte at 975 failed.
    reopen_with(offset);
    sim_board().set_unreadable(975, 1);
    EXPECT_FALSE(board->GetADPVoltage(volts));
    EXPECT_EQ(board->last_error(), 4);
    EXPECT_EQ(board->last_error_text(), "GetADPVoltage: Read 976 From EEPROM Fail!\n");
    EXPECT_FALSE(board->GetADPOffset(volts));
    EXPECT_EQ(board->last_error_text(), "GetADPOffset: Read 976 From EEPROM Fail!\n");
}

TEST_F(wendmark_eeprom, vga_deltas)
{
    int d0 = 0;
    int d1 = 0;
    int d2 = 0;
    model1_eeprom items;
    items.vga_delta = {3, 10, 20};
    reopen_with(items);
    ASSERT_TRUE(board->Get_Vga_Delta(d0, d1, d2));
    // With the VGA item present, the results come from the three stored bytes 3, 10 and 20.
    EXPECT_EQ(std::vector<int>({d0, d1, d2}), std::vector<int>({-2, 8, 28}));

    // Features 0x01 has the adapter item but not the VGA item. Version 0 then succeeds with -18, 8
    // and 26 although the stored bytes are unchanged, while version 2 below fails with code 1.
    items.features = 0x01;
    items.hw_version = 0;
    reopen_with(items);
    ASSERT_TRUE(board->Get_Vga_Delta(d0, d1, d2));
    EXPECT_EQ(std::vector<int>({d0, d1, d2}), std::vector<int>({-18, 8, 26}));

    items.hw_version = 2;
    reopen_with(items);
    EXPECT_FALSE(board->Get_Vga_Delta(d0, d1, d2));
    EXPECT_EQ(board->last_error(), 1);
    EXPECT_EQ(board->last_error_text(), "Get_Vga_Delta: Not Support the Function.\n");

    // 0x03 brings the VGA item back, so the call gets as far as reading address 972 and fails with
    // 4, a failed read, in place of 1, not supported.
    items.features = 0x03;
    reopen_with(items);
    sim_board().set_unreadable(972, 3);
    EXPECT_FALSE(board->Get_Vga_Delta(d0, d1, d2));
    EXPECT_EQ(board->last_error(), 4);
}

TEST_F(wendmark_eeprom, supply_offsets_are_loaded_once_and_looked_up_by_type)
{
    take_opcodes();
    double volts = 0.0;
    // The first lookup loads the offsets for all supply types in one read, so asking for type 5
    // afterwards sends nothing more. The count of 1 covers both calls.
    ASSERT_TRUE(board->GetVoltageOffset(2, volts));
    EXPECT_DOUBLE_EQ(volts, -0.020);
    ASSERT_TRUE(board->GetVoltageOffset(5, volts));
    EXPECT_DOUBLE_EQ(volts, 0.050);
    EXPECT_EQ(eeprom_reads(), 1u);

    // Type 6 has no entry, so the lookup fails and leaves an error trace.
    EXPECT_FALSE(board->GetVoltageOffset(6, volts));
    EXPECT_TRUE(traces.contains("[ERROR] Can't find BAT OUT Voltage offset at map"));

    model1_eeprom items;
    items.supply_offset_flag = 0;
    reopen_with(items);
    EXPECT_FALSE(board->GetVoltageOffset(1, volts));
    EXPECT_EQ(board->last_error(), 1);
    EXPECT_EQ(board->last_error_text(), "GetVoltageOffset:Not Support the function!\n");

    // No reopen is needed here: a cleared flag is not remembered as loaded, so the next call reads
    // the EEPROM again and now meets the unreadable range. The text names the supply type asked
    // for, 3.
    sim_board().set_unreadable(983, 11);
    EXPECT_FALSE(board->GetVoltageOffset(3, volts));
    EXPECT_EQ(board->last_error(), 4);
    EXPECT_EQ(board->last_error_text(), "GetVoltageOffset:3 Read 983 From EEPROM Fail!\n");
}

TEST_F(wendmark_eeprom, resistors_and_sar_points)
{
    double r1 = 0.0;
    double r2 = 0.0;
    ASSERT_TRUE(board->GetResistor(r1, r2));
    EXPECT_DOUBLE_EQ(r1, 10.0);
    EXPECT_DOUBLE_EQ(r2, 4.7);
    double v1 = 0.0;
    double v2 = 0.0;
    std::uint16_t c1 = 0;
    std::uint16_t c2 = 0;
    ASSERT_TRUE(board->Get_GU_SAR(v1, c1, v2, c2));
    // Get_GU_SAR hands out the raw calibration points, with the stored hundredths turned into
    // volts (330 becomes 3.3) and the codes unchanged.
    EXPECT_DOUBLE_EQ(v1, 3.3);
    EXPECT_EQ(c1, 500);
    EXPECT_DOUBLE_EQ(v2, 1.8);
    EXPECT_EQ(c2, 200);

    // GetVoltage takes any set flag; Get_GU_SAR only 1.
    reopen_with(sar_points(330, 500, 180, 200, 2));
    EXPECT_FALSE(board->Get_GU_SAR(v1, c1, v2, c2));
    EXPECT_EQ(board->last_error_text(), "Not Support Get_GU_SAR()\n");

    model1_eeprom items;
    items.resistor_flag = 0xFF;
    reopen_with(items);
    EXPECT_FALSE(board->GetResistor(r1, r2));
    EXPECT_EQ(board->last_error(), 1);
    EXPECT_EQ(board->last_error_text(), "Not Support GetResistor()\n");
    // As with the supply offsets, an unset flag is not kept, so the second call reads again and
    // reports code 4 where the first reported 1.
    sim_board().set_unreadable(978, 5);
    EXPECT_FALSE(board->GetResistor(r1, r2));
    EXPECT_EQ(board->last_error(), 4);
    EXPECT_EQ(board->last_error_text(), "GetResistor:978 read EEPROM Fail!\n");
}

TEST_F(wendmark_eeprom, init_board_runs_its_checks_and_collects_the_failures)
{
    // A calibrated board passes every check.
    EXPECT_TRUE(board->InitBoard());
    EXPECT_EQ(board->last_error(), 0);
    EXPECT_EQ(board->last_error_text(), "");

    // Hardware version 0 runs four checks: the adapter and VGA items are not read.
    model1_eeprom v0;
    v0.hw_version = 0;
    reopen_with(v0);
    // The range 972 to 977 covers both the VGA and the adapter items. If InitBoard read them on
    // version 0 it would fail, so its success shows that they were skipped.
    sim_board().set_unreadable(972, 6);
    EXPECT_TRUE(board->InitBoard());
    // One read for each of the four checks: SAR points, supply offsets, resistors and hardware
    // version.
    EXPECT_EQ(eeprom_reads(), 4u);

    // The same unreadable items on a later board fail the last two checks.
    model1_eeprom v1;
    reopen_with(v1);
    EXPECT_FALSE(board->InitBoard());
    // A failed check sets a 1 in its own hex digit, so several failures fit in one code. The
    // adapter and VGA checks own the two highest digits used, 0x10000 and 0x100000.
    EXPECT_EQ(board->last_error(), 0x110000);
    // Lifted here because reopen_with does not clear it, and the next board must fail on its
    // supply offsets alone.
    sim_board().set_unreadable(972, 6, false);

    model1_eeprom offsets_off;
    offsets_off.supply_offset_flag = 0;
    reopen_with(offsets_off);
    EXPECT_FALSE(board->InitBoard());
    EXPECT_EQ(board->last_error(), 0x10);
    EXPECT_EQ(board->last_error_text(), "GetVoltageOffset:Not Support the function!\n");

    model1_eeprom broken;
    broken.sar_flag = 0;
    broken.resistor_flag = 0;
    reopen_with(broken);
    sim_board().set_unreadable(52, 2);
    EXPECT_FALSE(board->InitBoard());
    // 0x1101 is 0x1 for the SAR points, 0x100 for the resistors and 0x1000 for the hardware
    // version. The digit 0x10 stays clear because the supply offsets were fine. A failed check
    // does not stop the later ones, and their texts are joined in the order the checks ran.
    EXPECT_EQ(board->last_error(), 0x1101);
    EXPECT_EQ(board->last_error_text(),
              "Not Support Get_GU_SAR()\nNot Support GetResistor()\nGetHWVersion: Read 52 From EEPROM Fail!\n");
}

}  // namespace
