// The DUT interface: construction, the packet-type table, the application
// class and EEPROM access kind by ROM id, the device factory's checks, the IC
// version block, and the neutral defaults that answer without any traffic.

#include <string>

#include <gtest/gtest.h>

#include "dut_fixture.h"
#include "support/device_keys.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/util/exception.h"

namespace test_dutbase {

using zvbttool::handle;
using zvbttool::zvbtdev::dutbase_type;
using zvbttool::zvbtdev::parse_ic_version;
using zvbttool::zvbtdev::s_dut_factory;
using zvbttool::zvbtdev::tx_power_table;
using zvbttool::byte_vector;

// Where an operation wants an lvalue to fill.
template <class T>
T& lv()
{
    // One object for each type T, so two calls with the same T in one argument list, as in
    // lv<int>(), lv<int>(), give references to the same object. That is enough where only the
    // return value is checked, but not for telling two outputs apart.
    static T value{};
    // Reset at each call, so nothing that an earlier operation stored is passed on.
    value = T{};
    return value;
}

// The port name decides whether the baud rate is looked at, and the lowest rate allowed is tested
// from both sides.
TEST(dutbase_create, baud_check_only_on_serial_ports)
{
    // "USB" passes even with a rate of 0, as the rate is not checked there.
    EXPECT_TRUE(dutbase_type::create(L"USB", 0, zv_test::kw6301_001_key));
    // 1200 is still accepted and 1199 below is not, so the limit itself is a valid rate.
    EXPECT_TRUE(dutbase_type::create(L"/dev/ttyS0", 1200, zv_test::kw6301_001_key));
    // Only the exact spelling "USB" escapes the check: "usb" and an empty name are treated like a
    // serial port.
    for (const wchar_t* port : {L"usb", L"/dev/ttyS0", L""}) {
        try {
            dutbase_type::create(port, 1199, zv_test::kw6301_001_key);
            // Without this line a create() that returns normally would let the test pass.
            ADD_FAILURE() << "no exception";
        } catch (const zvbttool::exception& e) {
            EXPECT_EQ(e.code, -1);
            EXPECT_STREQ(e.function, "zvbttool::zvbtdev::dutbase_type::create");
            // The reported line is compared as a number, so a change that makes create() report
            // another one must be matched here.
            EXPECT_EQ(e.line, 161);
        }
    }
}

// create() stores the key and does not touch the port, so this test needs no virtual DUT.
TEST(dutbase_create, keeps_key_and_link_closed)
{
    const handle<dutbase_type> d = dutbase_type::create(L"USB", 115200, 0x06208A1C);
    EXPECT_EQ(d->device_key(), 0x06208A1Cu);
    // The ROM id is the low half of the key: 0x06208A1C gives 0x8A1C.
    EXPECT_EQ(d->rom_id(), 0x8A1C);
    EXPECT_FALSE(d->is_open());
}

TEST(dutbase_packets, twelve_rows_in_order)
{
    // Key 0 and a closed link are enough, since the table is asked for without a connected chip.
    const handle<dutbase_type> d = dutbase_type::create(L"USB", 115200, 0);
    const auto& rows = d->packet_types();
    // An assertion rather than an expectation, because the lines below index up to row 11 and
    // would run past a shorter table.
    ASSERT_EQ(rows.size(), 12u);
    // The basic-rate types come first, by slot count with DM before DH, then the 2DH and the 3DH
    // types. The index stored in a row must equal its position.
    const char* names[] = {"1DM1", "1DH1", "1DM3", "1DH3", "1DM5", "1DH5",
                           "2DH1", "2DH3", "2DH5", "3DH1", "3DH3", "3DH5"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].index, i);
        // Rows 0 to 5 have modulation 1. The 2DH and 3DH rows share the value 2, so modulation
        // alone does not separate them.
        EXPECT_EQ(rows[i].modulation, i < 6 ? 1 : 2);
    }
    // The last row, 3DH5, is checked in full, because a row lost or shifted further up would show
    // here. Its payload of 1021 bytes and the 54 bytes of 2DH1 in row 6 are the limits of the
    // Bluetooth standard.
    EXPECT_EQ(rows[11].type_code, 15);
    EXPECT_EQ(rows[11].edr_rate, 2);
    EXPECT_EQ(rows[11].max_payload, 1021);
    EXPECT_EQ(rows[6].max_payload, 54);
}

// The answer comes from the ROM id where that has a row, and otherwise from the chip model class
// of the whole key.
TEST(dutbase_properties, app_class_by_rom_id)
{
    // ROM id 0x8A24 shows the second way: with a high half of 0 the answer is 0, with 0x0810 it is
    // 1 and with 0x0830 it is 6. Two keys with the same ROM id can thus belong to different
    // classes.
    const struct {
        std::uint32_t key;
        int app_class;
    } cases[] = {
        {0x0610801C, 3}, {0x0000A01B, 6}, {0x00008001, 1}, {0x00008A0C, 2}, {0x00008202, 4},
        {0x00009002, 5}, {0x00008A24, 0},   // no row and no chip model class for the key
        {0x0000801A, 0},
        {0x08108A24, 1}, {0x08308A24, 6},   // no row: the key's chip model class answers
    };
    // The key is printed in hex, since a failure in this loop would otherwise not tell which row
    // it was.
    for (const auto& c : cases)
        EXPECT_EQ(dutbase_type::create(L"USB", 115200, c.key)->app_class_number(), c.app_class) << std::hex << c.key;
}

TEST(dutbase_properties, eeprom_type_by_rom_id)
{
    // The high half stays at 0x0610 while the ROM id varies, so a difference in the answers comes
    // from the id.
    for (std::uint16_t id : {0x8017, 0x8018, 0x8019, 0x801B, 0x801C, 0x801D, 0x801E, 0x8A24})
        EXPECT_EQ(dutbase_type::create(L"USB", 115200, 0x06100000u | id)->eeprom_type(), 1) << std::hex << id;
    // 0x801A lies inside the run from 0x8017 to 0x801E and still answers 0, so the ids have to be
    // matched one by one and not as a range.
    for (std::uint16_t id : {0x801A, 0x8A1C, 0x0000})
        EXPECT_EQ(dutbase_type::create(L"USB", 115200, id)->eeprom_type(), 0) << std::hex << id;
}

// Both arguments are bad in the first call, so the exception shows which check comes first.
TEST(dut_factory, baud_check_before_the_key)
{
    try {
        // 1000 is below the limit and the key is not in the table. If the key were looked up
        // first, the result would be an empty handle and no exception.
        s_dut_factory(L"/dev/ttyS0", 1000, 0x12345678);
        ADD_FAILURE() << "no exception";
    } catch (const zvbttool::exception& e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_STREQ(e.function, "zvbttool::zvbtdev::s_dut_factory");
        // Differs from the number in the create() test: the factory makes its own baud check and
        // reports its own function and line.
        EXPECT_EQ(e.line, 4136);
    }
    // A known key does not help: "usb" in lower case counts as a serial port here too, and a rate
    // of 0 is refused.
    EXPECT_THROW(s_dut_factory(L"usb", 0, zv_test::kw6301_001_key), zvbttool::exception);
    // A key outside the table gives an empty handle, not a plain DUT.
    EXPECT_FALSE(s_dut_factory(L"USB", 1000, 0x00008A1C));
    // The rate is valid here, so only the key can be the cause of the empty handle. In the line
    // above, the rate of 1000 did no harm because the port is "USB".
    EXPECT_FALSE(s_dut_factory(L"/dev/ttyS0", 115200, 0x12345678));
}

// Covers the 18-byte layout: the name in bytes 0 to 13, the version in byte 14 and the segment in
// byte 16.
TEST(dut_factory, ic_version_block)
{
    // Filled with zeros, so the name copied in below is followed by zero bytes up to the end of
    // its field.
    byte_vector block(18);
    const std::string name = "ZV4502_001";
    std::copy(name.begin(), name.end(), block.begin());
    block[14] = 0x12;
    // Byte 15 belongs to neither result; its odd value would show up if the version or the segment
    // were read one byte off.
    block[15] = 0x99;
    block[16] = 0x05;
    const auto good = parse_ic_version(block);
    // The name keeps the full width of its field: 10 characters and 4 zero bytes. Comparing it as
    // a std::string with "ZV4502_001" would fail, hence the comparison through c_str() below.
    EXPECT_EQ(good.body_name.size(), 14u);
    EXPECT_STREQ(good.body_name.c_str(), "ZV4502_001");
    EXPECT_EQ(good.version, 0x12);
    EXPECT_EQ(good.segment, 0x05);

    // One byte too few, one too many and none at all: only a block of exactly 18 bytes is parsed.
    for (std::size_t size : {17u, 19u, 0u}) {
        byte_vector other = block;
        // Shrinking keeps the good bytes, so the 17-byte block still holds a valid name, version
        // and segment, and it is the size alone that makes it fail.
        other.resize(size, 0x55);
        const auto empty = parse_ic_version(other);
        EXPECT_TRUE(empty.body_name.empty()) << size;
        // 0xFF in both fields together with an empty name is the answer for a block that could not
        // be parsed.
        EXPECT_EQ(empty.version, 0xFF) << size;
        EXPECT_EQ(empty.segment, 0xFF) << size;
    }

    // Names are compared as C strings: a block starting with a zero byte names nothing.
    byte_vector blank(18, 0x41);
    // The 'A' bytes after the zero may stay in the string, which is why the check looks only at
    // the C string.
    blank[0] = 0;
    EXPECT_STREQ(parse_ic_version(blank).body_name.c_str(), "");
}

// Every hook, property and image-block operation without a generic body
// answers its neutral value and sends nothing.
TEST(dutbase_defaults, neutral_answers_without_traffic)
{
    // The link is open on a virtual DUT, so a default that did send something would be seen by the
    // last check of this test.
    zv_test::dut_on_vdut<> fixture(zv_test::kw6301_001_key);
    dutbase_type& d = fixture.dut();
    // Throws away what opening the link sent, so the final check covers only the calls below.
    fixture.take_sent();
    // Null is passed for the outputs here and in the calls below, so a default that wrote through
    // its pointers would crash the test. The name streamed after each check tells which call gave
    // the wrong answer.
    EXPECT_FALSE(d.thermal_value(nullptr)) << "thermal_value";
    EXPECT_FALSE(d.freq_cal_init({}, nullptr, nullptr, nullptr)) << "freq_cal_init";
    EXPECT_FALSE(d.freq_cal_set({})) << "freq_cal_set";
    EXPECT_FALSE(d.freq_cal_finish()) << "freq_cal_finish";
    EXPECT_FALSE(d.freq_cal_gu_init({}, {}, nullptr, nullptr, nullptr)) << "freq_cal_gu_init";
    EXPECT_FALSE(d.freq_cal_gu_set({})) << "freq_cal_gu_set";
    EXPECT_FALSE(d.freq_cal_gu_finish()) << "freq_cal_gu_finish";
    EXPECT_FALSE(d.gain_peaking_cal_init({})) << "gain_peaking_cal_init";
    EXPECT_FALSE(d.gain_peaking_cal_set({})) << "gain_peaking_cal_set";
    EXPECT_FALSE(d.gain_peaking_cal_finish({})) << "gain_peaking_cal_finish";
    EXPECT_FALSE(d.txpower_cal_init({}, {}, nullptr, nullptr, nullptr)) << "txpower_cal_init";
    // The overload with one input value instead of two. The overloads are separate virtual slots
    // for a derived class to fill, so each needs its own check.
    EXPECT_FALSE(d.txpower_cal_init({}, nullptr, nullptr, nullptr)) << "txpower_cal_init";
    EXPECT_FALSE(d.txpower_cal_set({}, {}, {}, {})) << "txpower_cal_set";
    EXPECT_FALSE(d.txpower_cal_set({}, {})) << "txpower_cal_set";
    EXPECT_FALSE(d.txpower_cal_finish({}, {})) << "txpower_cal_finish";
    EXPECT_FALSE(d.txpower_cal_finish()) << "txpower_cal_finish";
    EXPECT_FALSE(d.rf_auto_cal_set({})) << "rf_auto_cal_set";
    EXPECT_FALSE(d.txpower_open_loop_cal_init({}, nullptr, nullptr, nullptr)) << "txpower_open_loop_cal_init";
    // A bare {} has no type; int{} gives the second argument one, so the overload that takes an
    // int is chosen.
    EXPECT_FALSE(d.txpower_open_loop_cal_set({}, int{})) << "txpower_open_loop_cal_set";
    EXPECT_FALSE(d.txpower_open_loop_cal_finish()) << "txpower_open_loop_cal_finish";
    EXPECT_FALSE(d.txpower_cal_gu_init({}, {}, {}, nullptr, nullptr, nullptr)) << "txpower_cal_gu_init";
    EXPECT_FALSE(d.txpower_cal_gu_set({}, {}, {}, {})) << "txpower_cal_gu_set";
    EXPECT_FALSE(d.txpower_cal_gu_finish({})) << "txpower_cal_gu_finish";
    EXPECT_FALSE(d.open_loop_txpower_cal_gu_init({}, {}, {}, nullptr, nullptr, nullptr)) << "open_loop_txpower_cal_gu_init";
    EXPECT_FALSE(d.open_loop_txpower_cal_gu_set({}, {}, {}, {})) << "open_loop_txpower_cal_gu_set";
    EXPECT_FALSE(d.open_loop_txpower_cal_gu_finish({})) << "open_loop_txpower_cal_gu_finish";
    EXPECT_FALSE(d.switch_PALDO_LDO_mode()) << "switch_PALDO_LDO_mode";
    EXPECT_FALSE(d.switch_PALDO_SW_mode()) << "switch_PALDO_SW_mode";
    EXPECT_FALSE(d.switch_BUCK_mode()) << "switch_BUCK_mode";
    EXPECT_FALSE(d.buck_cal_init({}, nullptr, nullptr, nullptr)) << "buck_cal_init";
    EXPECT_FALSE(d.buck_cal_set({}, {})) << "buck_cal_set";
    EXPECT_FALSE(d.buck_cal_trim({}, {})) << "buck_cal_trim";
    EXPECT_FALSE(d.buck_cal_finish()) << "buck_cal_finish";
    EXPECT_FALSE(d.switch_LDO18_mode()) << "switch_LDO18_mode";
    EXPECT_FALSE(d.ldo18_cal_init(nullptr, nullptr, nullptr)) << "ldo18_cal_init";
    EXPECT_FALSE(d.ldo18_cal_set({}, {})) << "ldo18_cal_set";
    EXPECT_FALSE(d.ldo18_cal_trim({}, {})) << "ldo18_cal_trim";
    EXPECT_FALSE(d.ldo18_cal_finish()) << "ldo18_cal_finish";
    EXPECT_FALSE(d.check_ldo_mode({}, nullptr)) << "check_ldo_mode";
    EXPECT_FALSE(d.ldo_cal_init({}, nullptr, nullptr, nullptr)) << "ldo_cal_init";
    EXPECT_FALSE(d.ldo_cal_set({})) << "ldo_cal_set";
    EXPECT_FALSE(d.ldo_cal_set({}, {})) << "ldo_cal_set";
    EXPECT_FALSE(d.ldo_cal_trim({}, {})) << "ldo_cal_trim";
    EXPECT_FALSE(d.ldo_cal_finish()) << "ldo_cal_finish";
    // This operation fills a vector by reference where its neighbours take pointers, so it needs a
    // real object and cannot be given null.
    EXPECT_FALSE(d.cldo1v2_cal_init(lv<std::vector<int>>())) << "cldo1v2_cal_init";
    EXPECT_FALSE(d.cldo1v2_cal_set({})) << "cldo1v2_cal_set";
    EXPECT_FALSE(d.cldo1v2_cal_finish()) << "cldo1v2_cal_finish";
    EXPECT_FALSE(d.rfldo1v2_cal_init(nullptr, nullptr, nullptr)) << "rfldo1v2_cal_init";
    EXPECT_FALSE(d.rfldo1v2_cal_trim({})) << "rfldo1v2_cal_trim";
    EXPECT_FALSE(d.rfldo1v2_cal_finish()) << "rfldo1v2_cal_finish";
    EXPECT_FALSE(d.paldo1v5_cal_init(nullptr, nullptr, nullptr)) << "paldo1v5_cal_init";
    EXPECT_FALSE(d.paldo1v5_cal_set({})) << "paldo1v5_cal_set";
    EXPECT_FALSE(d.paldo1v5_cal_finish()) << "paldo1v5_cal_finish";
    EXPECT_FALSE(d.ulpco1v2_cal_init(lv<std::vector<int>>())) << "ulpco1v2_cal_init";
    EXPECT_FALSE(d.ulpco1v2_cal_set({})) << "ulpco1v2_cal_set";
    EXPECT_FALSE(d.ulpco1v2_cal_finish()) << "ulpco1v2_cal_finish";
    EXPECT_FALSE(d.single_mic_init()) << "single_mic_init";
    EXPECT_FALSE(d.single_mic_set_left_ch_stereo({})) << "single_mic_set_left_ch_stereo";
    EXPECT_FALSE(d.single_mic_finish()) << "single_mic_finish";
    EXPECT_FALSE(d.single_mic_amp_init()) << "single_mic_amp_init";
    EXPECT_FALSE(d.single_mic_amp_set_left_ch_stereo({})) << "single_mic_amp_set_left_ch_stereo";
    EXPECT_FALSE(d.single_mic_amp_finish({})) << "single_mic_amp_finish";
    EXPECT_FALSE(d.dual_mic_init()) << "dual_mic_init";
    EXPECT_FALSE(d.dual_mic_set_left_ch_mono({})) << "dual_mic_set_left_ch_mono";
    EXPECT_FALSE(d.dual_mic_set_left_ch_stereo({})) << "dual_mic_set_left_ch_stereo";
    EXPECT_FALSE(d.dual_mic_finish()) << "dual_mic_finish";
    EXPECT_FALSE(d.dual_mic_amp_set_left_ch_mono({})) << "dual_mic_amp_set_left_ch_mono";
    EXPECT_FALSE(d.dual_mic_amp_set_left_ch_stereo({})) << "dual_mic_amp_set_left_ch_stereo";
    EXPECT_FALSE(d.dual_mic_amp_finish({})) << "dual_mic_amp_finish";
    EXPECT_FALSE(d.line_in_init()) << "line_in_init";
    EXPECT_FALSE(d.line_in_set_left_ch({})) << "line_in_set_left_ch";
    EXPECT_FALSE(d.line_in_finish()) << "line_in_finish";
    EXPECT_FALSE(d.line_in_amp_init()) << "line_in_amp_init";
    EXPECT_FALSE(d.line_in_amp_set_left_ch({})) << "line_in_amp_set_left_ch";
    EXPECT_FALSE(d.line_in_amp_finish({})) << "line_in_amp_finish";
    EXPECT_FALSE(d.i2s_single_mic_init()) << "i2s_single_mic_init";
    EXPECT_FALSE(d.i2s_single_mic_set_left_ch_stereo({})) << "i2s_single_mic_set_left_ch_stereo";
    EXPECT_FALSE(d.i2s_single_mic_set_a({})) << "i2s_single_mic_set_a";
    EXPECT_FALSE(d.i2s_single_mic_set_b({})) << "i2s_single_mic_set_b";
    EXPECT_FALSE(d.i2s_single_mic_finish({})) << "i2s_single_mic_finish";
    EXPECT_FALSE(d.i2s_line_in_init()) << "i2s_line_in_init";
    EXPECT_FALSE(d.i2s_line_in_set_left_ch({})) << "i2s_line_in_set_left_ch";
    EXPECT_FALSE(d.i2s_line_in_finish()) << "i2s_line_in_finish";
    // From here on come the properties, whose neutral value is not the same for each: mostly 0,
    // false or an empty list.
    EXPECT_EQ(d.eeprom_size(), 0) << "eeprom_size";
    EXPECT_EQ(d.eeprom_checksum_type(), 0) << "eeprom_checksum_type";
    EXPECT_TRUE(d.eeprom_item_list().empty()) << "eeprom_item_list";
    // Not 0 like the other type numbers around it, so code that tests for a nonzero value sees a
    // flash type even on a DUT class that sets none.
    EXPECT_EQ(d.flash_type(), 1) << "flash_type";
    // 0 stands for a class without a firmware line; a derived class overrides this slot to name
    // its kind.
    EXPECT_EQ(d.fw_line_kind(), 0) << "fw_line_kind";
    EXPECT_EQ(d.power_mode_type(), 0) << "power_mode_type";
    EXPECT_FALSE(d.pmu_option()) << "pmu_option";
    EXPECT_EQ(d.pre_write_e2p_type(), 0) << "pre_write_e2p_type";
    EXPECT_FALSE(d.audio_option()) << "audio_option";
    EXPECT_FALSE(d.has_app_class({})) << "has_app_class";
    EXPECT_FALSE(d.header_option()) << "header_option";
    EXPECT_FALSE(d.header_check_option()) << "header_check_option";
    EXPECT_FALSE(d.app_ui_option()) << "app_ui_option";
    EXPECT_FALSE(d.auto_cal_pl3()) << "auto_cal_pl3";
    // The single yes among the yes/no answers of this test: a class that does not want the manual
    // VGA calibration has to override it.
    EXPECT_TRUE(d.manual_cal_vga()) << "manual_cal_vga";
    EXPECT_FALSE(d.manual_cal_mixer_dac()) << "manual_cal_mixer_dac";
    // False although the key used here is that of a chip model: the answer depends on the class of
    // the object and not on its key.
    EXPECT_FALSE(d.is_model_class()) << "is_model_class";
    // The image-block operations start here. In the generic class a false means that the operation
    // is not available, which the caller cannot tell from a failed one.
    EXPECT_FALSE(d.clear_ib_sram_buf()) << "clear_ib_sram_buf";
    EXPECT_FALSE(d.check_ft_mp_flow_fmt_sram_buf()) << "check_ft_mp_flow_fmt_sram_buf";
    EXPECT_FALSE(d.read_ib_sram_from_dut({}, lv<byte_vector>(), {})) << "read_ib_sram_from_dut";
    EXPECT_FALSE(d.load_ib_sram_from_dut({})) << "load_ib_sram_from_dut";
    // The empty vector has an explicit type, unlike the {} beside it, so the data argument cannot
    // be taken for another type.
    EXPECT_FALSE(d.write_to_dut_ib_sram(byte_vector{}, {})) << "write_to_dut_ib_sram";
    EXPECT_FALSE(d.commit_ib_sram_to_dut({})) << "commit_ib_sram_to_dut";
    EXPECT_FALSE(d.reboot_dut_ib_sram({})) << "reboot_dut_ib_sram";
    EXPECT_FALSE(d.erase_dut_ib_sram({})) << "erase_dut_ib_sram";
    EXPECT_FALSE(d.get_rf_from_ib_sram_buf({}, {}, lv<std::uint16_t>())) << "get_rf_from_ib_sram_buf";
    EXPECT_FALSE(d.get_pmu_from_ib_sram_buf({}, {}, lv<std::uint16_t>())) << "get_pmu_from_ib_sram_buf";
    EXPECT_FALSE(d.get_bb_from_ib_sram_buf({}, {}, lv<std::uint32_t>())) << "get_bb_from_ib_sram_buf";
    // Both outputs are one and the same byte here, which does no harm because only the false
    // answer is checked.
    EXPECT_FALSE(d.get_ft_mp_flow_from_ib_ef_buf(lv<std::uint8_t>(), lv<std::uint8_t>())) << "get_ft_mp_flow_from_ib_ef_buf";
    EXPECT_FALSE(d.set_ft_mp_flow_to_ib_ef_buf({})) << "set_ft_mp_flow_to_ib_ef_buf";
    EXPECT_FALSE(d.set_rf_to_ib_sram_buf({}, {}, {})) << "set_rf_to_ib_sram_buf";
    EXPECT_FALSE(d.set_pmu_to_ib_sram_buf({}, {}, {})) << "set_pmu_to_ib_sram_buf";
    EXPECT_FALSE(d.set_bb_to_ib_sram_buf({}, {}, {})) << "set_bb_to_ib_sram_buf";
    EXPECT_FALSE(d.merge_ib_sram_to_ib_ef_buf()) << "merge_ib_sram_to_ib_ef_buf";
    EXPECT_FALSE(d.clear_ib_ef_buf()) << "clear_ib_ef_buf";
    EXPECT_FALSE(d.read_ib_ef_from_dut({}, lv<byte_vector>(), {})) << "read_ib_ef_from_dut";
    // The overload without a buffer argument; it has a default of its own next to the one above.
    EXPECT_FALSE(d.read_ib_ef_from_dut({})) << "read_ib_ef_from_dut";
    EXPECT_FALSE(d.write_to_dut_ib_eflash(byte_vector{}, {})) << "write_to_dut_ib_eflash";
    EXPECT_FALSE(d.commit_ib_ef_to_dut({})) << "commit_ib_ef_to_dut";
    EXPECT_FALSE(d.erase_dut_ib_eflash({})) << "erase_dut_ib_eflash";
    EXPECT_FALSE(d.get_tx_pwr_from_ib_ef_buf(lv<tx_power_table>())) << "get_tx_pwr_from_ib_ef_buf";
    EXPECT_FALSE(d.get_rf_from_ib_ef_buf({}, {}, lv<std::uint16_t>())) << "get_rf_from_ib_ef_buf";
    EXPECT_FALSE(d.get_pmu_from_ib_ef_buf({}, {}, lv<std::uint16_t>())) << "get_pmu_from_ib_ef_buf";
    EXPECT_FALSE(d.get_bb_from_ib_ef_buf({}, {}, lv<std::uint32_t>())) << "get_bb_from_ib_ef_buf";
    EXPECT_FALSE(d.set_tx_pwr_to_ib_ef_buf({}, {}, {})) << "set_tx_pwr_to_ib_ef_buf";
    EXPECT_FALSE(d.set_rf_to_ib_ef_buf({}, {}, {})) << "set_rf_to_ib_ef_buf";
    EXPECT_FALSE(d.set_pmu_to_ib_ef_buf({}, {}, {})) << "set_pmu_to_ib_ef_buf";
    EXPECT_FALSE(d.set_bb_to_ib_ef_buf({}, {}, {})) << "set_bb_to_ib_ef_buf";
    EXPECT_FALSE(d.get_code_flow_from_ib_ef_buf(lv<int>())) << "get_code_flow_from_ib_ef_buf";
    EXPECT_FALSE(d.get_bd_addr_from_ib_ef_buf(lv<byte_vector>())) << "get_bd_addr_from_ib_ef_buf";
    EXPECT_FALSE(d.get_bat_sar_from_ib_ef_buf(lv<int>(), lv<int>())) << "get_bat_sar_from_ib_ef_buf";
    EXPECT_FALSE(d.get_mp_app_version_from_ib_ef_buf(lv<std::string>())) << "get_mp_app_version_from_ib_ef_buf";
    // All three strings are the same object, so this line could not notice outputs in the wrong
    // order. A test of a class that really fills them needs three separate strings.
    EXPECT_FALSE(d.get_production_date_from_ib_ef_buf(lv<std::string>(), lv<std::string>(), lv<std::string>())) << "get_production_date_from_ib_ef_buf";
    EXPECT_FALSE(d.get_device_id_from_ib_ef_buf(lv<std::uint32_t>())) << "get_device_id_from_ib_ef_buf";
    EXPECT_FALSE(d.set_code_flow_to_ib_ef_buf({})) << "set_code_flow_to_ib_ef_buf";
    EXPECT_FALSE(d.set_bd_addr_to_ib_ef_buf(byte_vector{})) << "set_bd_addr_to_ib_ef_buf";
    EXPECT_FALSE(d.set_bat_sar_to_ib_ef_buf({}, {})) << "set_bat_sar_to_ib_ef_buf";
    EXPECT_FALSE(d.set_mp_info_to_ib_ef_buf()) << "set_mp_info_to_ib_ef_buf";
    EXPECT_FALSE(d.dump_ib_sram_from_dut(lv<std::vector<std::string>>())) << "dump_ib_sram_from_dut";
    EXPECT_FALSE(d.dump_ib_ef_from_dut(lv<std::vector<std::string>>())) << "dump_ib_ef_from_dut";
    EXPECT_FALSE(d.save_ib_ef_e2p_text(std::string{}, std::wstring{})) << "save_ib_ef_e2p_text";
    EXPECT_FALSE(d.get_ib_ef_e2p_cells({}, lv<std::vector<std::uint16_t>>())) << "get_ib_ef_e2p_cells";
    // One check for the whole list: a command sent by any call above makes it fail, but it does
    // not say which call sent it.
    EXPECT_TRUE(fixture.take_sent().empty());
}

// None of these answers needs an open link, and an unknown key leads to fixed values instead of an
// exception.
TEST(dutbase_defaults, catalogue_answers_for_an_unknown_key)
{
    const handle<dutbase_type> d = dutbase_type::create(L"USB", 115200, 0x12345678);
    EXPECT_EQ(d->device_version_name(), "Unknow device");
    // Position 0xFFFF with length 0 means "no location", so a caller must test for it before using
    // the position as an address.
    EXPECT_EQ(d->eeprom_item_location(1002), (zvbttool::zvbtdev::item_location{0xFFFF, 0}));
    // The numbers are -1 because 0 can be a real value: a ROM version 0.1 and a segment 0 both
    // occur in the identity checks.
    EXPECT_EQ(d->device_rom_info(), (zvbttool::zvbtdev::rom_record{"", -1, -1, -1, 0}));
    EXPECT_FALSE(d->device_is_known(false));
    // check_ic() has rules for generation 0 too, so this answer does not mark the key as unknown;
    // device_is_known() above does.
    EXPECT_EQ(d->device_rom_generation(), 0);
    EXPECT_TRUE(d->device_rom_info_text().empty());
}

}  // namespace
