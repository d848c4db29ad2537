// The whole road on two sites at once: one script of everything the station
// builds that the device key allows (whole_road_rows), every fixed step from
// init to the box real, against board and box doubles and chips that run
// their boot loader or firmware on paced pseudo-terminals. Each DUT powers up
// in its boot loader (RAM check 15, flash image 20), restarts in its
// firmware, goes through its boot loader again for RAM check 40, then the
// support FT, the EEPROM items, the name and the hardware checks; after
// power-off the address and name go onto the site's NFC tag. Site 2's
// part acknowledges the calibration byte's write without keeping it, so
// site 2 fails at the end, after every item passed.
//
// The lines are paced at 921600 baud here (the benchmark's plan whole_road
// runs the same road at 115200): the two RAM checks (their fixed ranges read
// whole) and the big-number self-test (some 500 steps of XMemory writes and
// a read) alone take about 15 s of line time a DUT at 115200.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "benchrun/core/bt_address.h"
#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/acr122/ndef_oob.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/whole_dut_rig.h"
#include "benchrun/support/whole_run.h"
#include "support/crlf_lines.h"
#include "support/fixed_version_date.h"
#include "support/scratch_dir.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using bytes = std::vector<std::uint8_t>;

namespace test_whole_road_run {

constexpr std::uint32_t test_line_rate = 92160;   // 921600 baud

class WholeRoadRun : public zv_test::tester_test {};

TEST_F(WholeRoadRun, TwoSitesFromTheBootLoaderToTheBoxOnePassing)
{
    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    zv_test::fixed_version_date fixed("1.0.0.0", {2026, 12, 15, 9, 5, 2, 0});
    const zv_test::whole_run_settings run_settings;
    zv_test::scratch_dir folder;

    zv_test::whole_dut_site sites[2] = {zv_test::whole_dut_site(test_line_rate),
                                        zv_test::whole_dut_site(test_line_rate)};
    for (auto& site : sites)
        zv_test::prepare_whole_road_site(site);
    const zv_test::settling_pauses settling;
    const zv_test::whole_road_tag_readers tags;
    const bytes image = zv_test::whole_road_image(sites[0].dut());
    zv_test::store_whole_road_station(folder.path(), image, sites[0], sites[1]);
    const auto calibration_at = sites[1].dut().eeprom_item_location(1001);
    sites[1].with_chip([&](auto& chip) { chip.eeprom_unkept = {{calibration_at.address, 1}}; });

    handle<br::tester> testers[2];
    for (int i = 0; i < 2; ++i)
        testers[i] = start(br::registry_hook(), sites[i].instruments(), i + 1);
    for (auto& t : testers)
        t->join();

    // Every item of the script and every fixed step of the road was planned.
    std::vector<std::uint32_t> expected_plan = {10, 20, 30, 10000, 10100, 39030, 39050, 39200, 39400, 499100, 599100,
                                                1499200, 1499300, 9999100, 9999130, 9999150, 9999190, 9999200,
                                                9999250, 9999300, 9999500, 9999600};
    for (const auto& row : zv_test::whole_road_rows())
        if (row.item != 10)
            expected_plan.push_back(row.item * 1000);
    std::sort(expected_plan.begin(), expected_plan.end());
    EXPECT_EQ(plan_keys(*testers[0]), expected_plan);

    // Site 1 passes; site 2 fails at the calibration byte after all its items passed.
    EXPECT_EQ(zv_test::sorted_result_texts(notes), (std::vector<std::string>{"", "0000-03"}));

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        auto& r = testers[i]->results;
        zv_test::whole_dut_site& site = sites[i];
        // The boot loader's items: RAM at boot, the flash image, RAM from the
        // firmware (one trip into the boot loader and back), support FT.
        const std::vector<std::string> modes = zv_test::calls_of(site.board->log(), "SetTestMode");
        ASSERT_GE(modes.size(), 2u);
        EXPECT_EQ(modes[0], "SetTestMode(0)");
        EXPECT_EQ(modes[1], "SetTestMode(2)");
        EXPECT_EQ(r["001510:ErrAddrFirst"], "0000");
        EXPECT_EQ(r["004010:ErrAddrFirst"], "0000");
        EXPECT_EQ(site.chip.boot_switches(), 1u);
        EXPECT_EQ(site.chip.firmware_returns(), 1u);
        bytes bank = site.chip.loader().bank(0);
        bank.resize(zv_test::whole_road_flash_image().size());
        EXPECT_EQ(bank, zv_test::whole_road_flash_image());
        EXPECT_EQ(r["004590:RESULT"], "1");
        // EEPROM items: the image written, the patch and the link-back table
        // written over it as the image had them, the checksum.
        EXPECT_EQ(site.eeprom(0x120, 3), (bytes{0x5A, 0xA5, 0x3C}));
        EXPECT_EQ(site.eeprom(0x130, 1)[0] & 0x0C, 0x0C);
        EXPECT_EQ(r["058010:RESULT"], "1");
        EXPECT_EQ(site.eeprom(site.dut().eeprom_item_location(1006).address, 92), zv_test::whole_road_linkback_table());
        EXPECT_EQ(r["056005:ADDRESS"], "5566778899AA");
        // Hardware checks: supplies, pins and interfaces.
        EXPECT_EQ(r["005010:SYSPOWER"], "3.3000");
        EXPECT_EQ(r["005710:SYSPWRRET"], "1.8200");
        EXPECT_EQ(r["007005:ADAP_SAR"], "800");
        EXPECT_EQ(r["007085:MFB_INDICATE"], "1");
        EXPECT_EQ(r["012015:BAT"], "1");
        EXPECT_EQ(r["015005:CP_CHECKED"], "1");
        EXPECT_EQ(r["025005:RESULT"], "1");
        EXPECT_EQ(r["026005:DP_RESULT"], "Pass");
        // Hardware checks: big-number unit, pairing, suspend, LED 2.
        EXPECT_EQ(r["010005:RESULT"], "0x0000000000000000");
        EXPECT_EQ(r["011005:RESULT"], "1");
        EXPECT_EQ(r["960015:1V8_VOLTAGE(V)"], "0.0512");
        EXPECT_EQ(r["101028:LED2_MEAS_DELTA(mV)"], "800");
        // Down at the end, the box open.
        EXPECT_FALSE(site.board->dut_powered());
        EXPECT_EQ(site.chip.mode(), zvsim::vdut::chip_mode::chip_mode_off);
        EXPECT_EQ(site.box->lid_state(), zv_test::box_double::lid::open);
    }

    // Site 1's part: its address, the calibration flag, and a checksum over
    // the final contents; site 2's address and name went back.
    const std::uint64_t address1 = testers[0]->run_address;
    zvbttool::zvbtdev::dutbase_type& dut1 = sites[0].dut();
    bytes six = sites[0].eeprom(dut1.eeprom_item_location(1003).address, 6);
    std::uint64_t written = 0;
    for (std::size_t i = six.size(); i-- > 0;)
        written = written << 8 | six[i];
    EXPECT_EQ(written, address1);
    EXPECT_EQ(sites[0].eeprom(dut1.eeprom_item_location(1001).address, 1), bytes{0x80});
    std::uint16_t checksum = 0;
    int code = 0;
    EXPECT_TRUE(br::eeprom_image_checksum(sites[0].eeprom(0, zv_test::whole_dut_eeprom_size), 1, checksum, code));
    EXPECT_EQ(sites[0].eeprom(dut1.eeprom_item_location(30009).address, 2),
              (bytes{static_cast<std::uint8_t>(checksum >> 8), static_cast<std::uint8_t>(checksum)}));
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);

    // Site 1's tag carries its address and name; site 2's stays blank.
    const zvsim::nfc::type2_tag tag1 = tags.tag(1);
    std::uint64_t tag_address = 0;
    zvbttool::zvbtdev::oob_items oob;
    EXPECT_TRUE(zvbttool::zvbtdev::parse_tag_tlv(tag1.data.data(), tag1.data.size(), tag_address, oob));
    EXPECT_EQ(tag_address, address1);
    const auto name_at = dut1.eeprom_item_location(1002);
    bytes name = sites[0].eeprom(name_at.address, name_at.length);
    name.erase(std::find(name.begin(), name.end(), 0), name.end());
    EXPECT_EQ(std::string(name.begin(), name.end()).substr(0, 6), "BT-001");
    EXPECT_EQ(oob.count(0x09) ? zvbttool::zvbtdev::bytes_to_string(oob.at(0x09)) : "",
              std::string(name.begin(), name.end()));
    EXPECT_EQ(tags.tag(2).data, bytes(tag1.data.size(), 0));

    // The log: one PASS row with site 1's address, one FAIL row; one dump.
    const auto lines = zv_test::crlf_lines(zv_test::scratch_dir::read(folder.file("whole_dut.csv")));
    EXPECT_EQ(lines.size(), 3u);
    const int passed_rows = static_cast<int>(std::count_if(lines.begin() + 1, lines.end(), [&](const std::string& l) {
        return l.rfind(br::bd_address_to_text(address1, ":") + ",", 0) == 0 && l.find(",PASS,") != std::string::npos;
    }));
    EXPECT_EQ(passed_rows, 1);
    const auto dumps = zv_test::scratch_dir::names(folder.path() / "dump");
    EXPECT_EQ(dumps, (std::set<std::string>{"261215090502_" + br::bd_address_to_text(address1, "") + ".txt"}));

    zv_test::show_traces_on_failure(traces);
    testers[0].reset();
    testers[1].reset();
}

}  // namespace
