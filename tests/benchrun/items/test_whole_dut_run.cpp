// Two sites running a whole DUT at once (the script's EEPROM items, the
// checksum check, the device name, the verification and every fixed step
// from init to the box) against board and box doubles and paced virtual
// DUTs. Site 2's part acknowledges the calibration byte's write without
// keeping it, so site 2 fails after its address and name were taken: both
// numbers go back to their counters and the next DUT gets them.

#include <gtest/gtest.h>

#include <iostream>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/base/conversions.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/whole_dut_rig.h"
#include "support/crlf_lines.h"
#include "support/fixed_version_date.h"
#include "support/scratch_dir.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/tone.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;
using bytes = std::vector<std::uint8_t>;

namespace test_whole_dut_run {

std::uint64_t address_of(const bytes& six)
{
    std::uint64_t value = 0;
    for (std::size_t i = six.size(); i-- > 0;)
        value = value << 8 | six[i];
    return value;
}

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

class WholeDutRun : public zv_test::tester_test {};

TEST_F(WholeDutRun, TwoSitesOnePassOneWithAnEepromWriteNotKept)
{
    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    zv_test::fixed_version_date fixed("1.0.0.0", {2026, 12, 15, 9, 5, 2, 0});
    const auto previous_tone = zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    br::bt_addresses_in_use() = 0;
    zv_test::scratch_dir folder;

    zv_test::whole_dut_site sites[2];
    const bytes image = zv_test::whole_dut_image(sites[0].dut());
    zv_test::store_whole_dut_station(folder.path(), image, sites[0], sites[1]);
    const auto calibration_at = sites[1].dut().eeprom_item_location(1001);
    sites[1].with_chip([&](auto& chip) { chip.eeprom_unkept = {{calibration_at.address, 1}}; });

    handle<br::tester> testers[2];
    for (int i = 0; i < 2; ++i) {
        br::site_run_config config;
        config.callback = notes.callback();
        testers[i] = br::create_tester(i + 1, config, sites[i].instruments());
    }
    for (auto& t : testers)
        t->join();

    // Every fixed step from 10 to 9999600 was planned with the items.
    const std::vector<std::uint32_t> expected_plan = {
        10, 20, 30, 10000, 10100, 39050, 39200, 39400, 499100, 500000, 580000, 595000, 599100, 1499200, 1499300,
        9705000, 9999100, 9999130, 9999150, 9999190, 9999200, 9999300, 9999500, 9999600};
    EXPECT_EQ(plan_keys(*testers[0]), expected_plan);

    // Results: site 1 passes, site 2 fails at the calibration byte.
    std::vector<std::string> texts;
    for (const auto& info : notes.posts())
        if (info.kind == br::ui_info::kind_result)
            texts.push_back(info.text);
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ""), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "0000-03"), 1);
    int ends = 0;
    std::vector<std::string> names;
    for (const auto& info : notes.posts()) {
        ends += info.kind == br::ui_info::kind_end ? 1 : 0;
        if (info.kind == br::ui_info::kind_output && info.text.rfind("'Device Name S/N:", 0) == 0)
            names.push_back(info.text.substr(17, 9));
    }
    EXPECT_EQ(ends, 2);
    // Site 2 gives its numbers back when its run ends. The sites run at once,
    // so site 1 may take its name or address after that, and then gets site
    // 2's number again: a failed part's number is free for the next one.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    const bool name_reused = names[0] == names[1];
    EXPECT_EQ(names[0], "BT-001000");
    EXPECT_EQ(names[1], name_reused ? "BT-001000" : "BT-001001");

    // The part of site 1: the address at 1003, the calibration byte written
    // (bit 7 set, bit 6 clear), the name, and a checksum the check accepts.
    zd::dutbase_type& dut1 = sites[0].dut();
    const std::uint64_t address1 = address_of(sites[0].eeprom(dut1.eeprom_item_location(1003).address, 6));
    EXPECT_EQ(address1, testers[0]->run_address);
    EXPECT_EQ(sites[0].eeprom(dut1.eeprom_item_location(1001).address, 1), bytes{0x80});
    EXPECT_EQ(sites[0].eeprom(dut1.eeprom_item_location(30010).address, 2), (bytes{0x00, 0x01}));
    bytes final_image = sites[0].eeprom(0, zv_test::whole_dut_eeprom_size);
    std::uint16_t checksum = 0;
    int code = 0;
    EXPECT_TRUE(br::eeprom_image_checksum(final_image, 1, checksum, code));
    EXPECT_EQ(sites[0].eeprom(dut1.eeprom_item_location(30009).address, 2),
              (bytes{static_cast<std::uint8_t>(checksum >> 8), static_cast<std::uint8_t>(checksum)}));
    EXPECT_NE(final_image, image);   // the address, name, flag and checksum differ from the script's image

    // The part of site 2: its address written, the calibration byte not kept,
    // the checksum left as the script's image had it.
    zd::dutbase_type& dut2 = sites[1].dut();
    const std::uint64_t address2 = address_of(sites[1].eeprom(dut2.eeprom_item_location(1003).address, 6));
    EXPECT_EQ(sites[1].eeprom(dut2.eeprom_item_location(1001).address, 1), bytes{image[calibration_at.address]});
    EXPECT_EQ(sites[1].eeprom(dut2.eeprom_item_location(30009).address, 2),
              bytes(image.begin() + dut2.eeprom_item_location(30009).address,
                    image.begin() + dut2.eeprom_item_location(30009).address + 2));
    const bool address_reused = address1 == address2;
    EXPECT_TRUE(!name_reused || address_reused);   // the name is taken before the address
    EXPECT_EQ(std::min(address1, address2), zv_test::whole_dut_first_address);
    EXPECT_LE(std::max(address1, address2), zv_test::whole_dut_first_address + 1);

    // The log: a PASS row with site 1's address, a FAIL row with site 2's code
    // (a failed row carries no address).
    const auto lines = zv_test::crlf_lines(zv_test::scratch_dir::read(folder.file("whole_dut.csv")));
    EXPECT_EQ(lines.size(), 3u);
    int passed_rows = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = fields_of(lines[i]);
        const bool pass = fields[2] == "PASS";
        passed_rows += pass ? 1 : 0;
        EXPECT_EQ(fields[0], pass ? br::bd_address_to_text(address1, ":") : "00:00:00:00:00:00");
        EXPECT_EQ(fields[6], pass ? "1" : "2");
        EXPECT_EQ(fields[3].substr(0, 8), pass ? "'" : "'0000-03");
    }
    EXPECT_EQ(passed_rows, 1);

    // Only site 1 dumped its part.
    const auto dumps = zv_test::scratch_dir::names(folder.path() / "dump");
    EXPECT_EQ(dumps.size(), 1u);
    if (!dumps.empty()) {
        EXPECT_EQ(*dumps.begin(), "261215090502_" + br::bd_address_to_text(address1, "") + ".txt");
    }

    // Counters: site 1's address and name committed, site 2's released.
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(sites[i].board->dut_powered());
        EXPECT_EQ(sites[i].box->lid_state(), zv_test::box_double::lid::open);
        const auto board_log = sites[i].board->log();
        // Powered up for the run, and down at its end.
        EXPECT_NE(std::find(board_log.begin(), board_log.end(), "PowerOnCB(1,0)"), board_log.end());
        const std::vector<std::string> power_off = {"SetControlBit30(0)", "SetDUTAdpater(0)", "PowerOnCB(0,1)",
                                                    "PowerControl(1,0)"};
        ASSERT_GE(board_log.size(), power_off.size());
        EXPECT_EQ(std::vector<std::string>(board_log.end() - 4, board_log.end()), power_off);
    }
    testers[0].reset();
    testers[1].reset();

    // The next DUT gets the address site 2 gave back.
    zv_test::whole_dut_site next;
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX2_PTR, handle<zvbttool::refcount>(next.box.get()));
    br::site_run_config config;
    config.callback = notes.callback();
    handle<br::tester> again = br::create_tester(2, config, next.instruments());
    again->join();
    std::vector<std::string> all_texts;
    for (const auto& info : notes.posts())
        if (info.kind == br::ui_info::kind_result)
            all_texts.push_back(info.text);
    ASSERT_EQ(all_texts.size(), 3u);
    EXPECT_EQ(all_texts.back(), "");
    // The next DUT gets the address and name site 2 gave back, unless site 1
    // took them again; then the next new ones.
    EXPECT_EQ(again->run_address, address_reused ? zv_test::whole_dut_first_address + 1 : address2);
    const auto name_at = next.dut().eeprom_item_location(1002);
    if (name_reused) {
        const bytes next_name = next.eeprom(name_at.address, 9);
        EXPECT_EQ(std::string(next_name.begin(), next_name.end()), "BT-001001");
    } else {
        EXPECT_EQ(next.eeprom(name_at.address, 9), sites[1].eeprom(name_at.address, 9));
    }
    again.reset();

    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    zvbttool::platform::set_tone_player(previous_tone);
}

}  // namespace
