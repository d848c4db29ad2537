// The EEPROM fixed steps on the virtual DUT: calibration flags, pre-write and
// its undoing, the chip-family fix, the checksum, the RF register copy and
// the dump file.

#include <gtest/gtest.h>

#include <functional>

#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/device_names.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/eeprom_preload.h"
#include "sim/vdut/chip_identities.h"
#include "support/device_keys.h"
#include "support/dut_on_vdut.h"
#include "support/fixed_version_date.h"
#include "support/scratch_dir.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/chips/eflash_dut.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;
using bytes = std::vector<std::uint8_t>;

namespace test_eeprom_fixed_steps {

constexpr std::uint32_t plain_key = 0x0231A002;   // 1 KB EEPROM, region set 1
constexpr std::uint32_t rf_key = zv_test::kw6301_001_key;   // items 1046, 3032, 3033

// A DUT whose pre-write type and EEPROM access kind the test sets; the
// fix items 1043 and 1044 lie at 0x300 and 0x310.
class set_dut : public zd::dutbase_type {
public:
    using dutbase_type::dutbase_type;
    int pre_write_e2p_type() override { return pre_write; }
    int eeprom_type() override { return access; }
    zd::item_location eeprom_item_location(int id) override
    {
        // The three bytes of 1043 take the marker 09 AA 55 and the one byte of 1044 takes the flag
        // 01 in the fix test. Other ids stay where the base class has them.
        if (id == 1043)
            return {0x300, 3};
        if (id == 1044)
            return {0x310, 1};
        return dutbase_type::eeprom_item_location(id);
    }
    // Tests set these two through the rig before running a step. With access left at 0, pre-write
    // sends the prepare command; with 1 it sends item 10's I2C parameters instead.
    int pre_write = 0;
    int access = 0;
};

// Joins a preloaded virtual DUT, a board double and a tester with its items registered. The tester
// is declared last because it is built from the other two, and so it is also destroyed first.
struct step_rig {
    explicit step_rig(std::uint32_t key, const zv_test::eeprom_preload& preload = {}) : device(key)
    {
        zv_test::preload_eeprom(device.chip(), zv_test::preload_image(device.dut(), preload));
        t = handle<br::tester>(new br::tester(1, {}, handle<zd::dutbase_type>(&device.dut()),
                                              handle<zd::test_board_type>(board.get()), {}));
        br::register_items(*t);
        // The steps depend on these settings as well as on the DUT object, so key and size are
        // filled in to match the chip. A test that wants another size, as the checksum test does,
        // changes the setting afterwards.
        t->settings.device_key = key;
        t->settings.eeprom_size = static_cast<std::uint32_t>(preload.size);
    }
    // Takes the full registry key. The item number is the key without its last three digits:
    // 9999130 runs as item 9999, 39400 as item 39.
    br::errline_type run(std::uint32_t key, const br::errline_type& incoming = {})
    {
        return t->registry.at(key)(key / 1000, "", incoming);
    }
    // Looks up the place through the DUT object and copies the bytes straight from the chip's
    // memory, so checking an item needs no read command that an injected fault could refuse.
    bytes item(int id)
    {
        const auto at = device.dut().eeprom_item_location(id);
        bytes out;
        device.with_chip([&](auto& chip) {
            out.assign(chip.eeprom.begin() + at.address, chip.eeprom.begin() + at.address + at.length);
        });
        return out;
    }
    template <class F>
    void chip(F f)
    {
        device.with_chip(f);
    }

    zv_test::dut_on_vdut<set_dut> device;
    handle<zv_test::board_double> board{new zv_test::board_double};
    handle<br::tester> t;
};

class EepromFixedSteps : public zv_test::tester_test {};

TEST_F(EepromFixedSteps, CalibrationFlagCheckStopsACalibratedDut)
{
    // The rows fit one rule: the DUT is stopped when the top two bits are 10. 0x80, 0x95 and 0xBF
    // have them; 0xC0 and 0xFF have 11, 0x7F has 01 and 0x00 has 00. An erased byte, 0xFF,
    // therefore lets the test go on.
    const struct {
        std::uint8_t flag;
        bool stops;
    } rows[] = {{0x80, true}, {0xBF, true}, {0x95, true}, {0xC0, false}, {0xFF, false}, {0x7F, false}, {0x00, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.flag));
        step_rig rig(plain_key, {.calibration = r.flag});
        const auto result = rig.run(39400);
        EXPECT_EQ(result.failed, r.stops);
        if (r.stops) {
            EXPECT_EQ(result.code, 96);
            EXPECT_EQ(result.message, "stop test");
        }
    }
    step_rig rig(plain_key);
    // A flag that cannot be read gives code 3, which keeps it apart from the 96 of a calibrated
    // DUT.
    rig.device.chip().inject(zv_test::status_fault(0xFC29));
    EXPECT_EQ(rig.run(39400).code, 3);
}

TEST_F(EepromFixedSteps, PreWriteTypesAndThePrepareCommand)
{
    // A key without a chip power row: the DUT object's type counts.
    constexpr std::uint32_t rowless_key = 0x12345678;
    struct row {
        int type;
        std::uint16_t address;
        std::uint8_t before;
        std::uint8_t after;
    };
    // Type 3 sets the low three bits to 001 and keeps the rest: 0xFF becomes 0xF9 and 0x00 becomes
    // 0x01. Type 4 turns 0xFF into 0xFB, which clears bit 2 alone.
    for (const row& r : {row{1, 0xA4E3, 0x00, 0x0B}, row{2, 0xA4F0, 0x00, 0x02}, row{3, 0xA503, 0xFF, 0xF9},
                         row{4, 0xA503, 0xFF, 0xFB}, row{3, 0xA503, 0x00, 0x01}}) {
        SCOPED_TRACE(r.type);
        step_rig rig(rowless_key);
        rig.device.dut().pre_write = r.type;
        rig.chip([&](auto& chip) { chip.xmem[r.address] = r.before; });
        EXPECT_FALSE(rig.run(499100).failed);
        rig.chip([&](auto& chip) {
            EXPECT_EQ(chip.xmem[r.address], r.after);
            // 16 is the prepare value for a key with no special case, whatever the pre-write type.
            // The keys below differ from it.
            EXPECT_EQ(chip.e2p_prepare_value, 16);
        });
    }
    // The three keys take 8; low words 0xA015 and 0xA019 send nothing.
    for (const auto& [key, value] : {std::pair{0x01738201u, 8}, {0x0771A015u, 0}, {0x0771A019u, 0}}) {
        step_rig rig(key);
        EXPECT_FALSE(rig.run(499100).failed);
        rig.chip([&, value = value](auto& chip) { EXPECT_EQ(chip.e2p_prepare_value, value); });
    }
    // A refused XMemory write or prepare.
    step_rig rig(rowless_key);
    rig.device.dut().pre_write = 1;
    rig.device.chip().inject(zv_test::status_fault(0xFC0A));
    const auto failed = rig.run(499100);
    EXPECT_EQ(failed.code, 6);
    // With type 1 the run ended at the refused memory write. Type 0 lets the second run get as far
    // as the prepare command, whose refusal has its own message.
    rig.device.dut().pre_write = 0;
    rig.device.chip().inject(zv_test::status_fault(0xFC2D));
    EXPECT_EQ(rig.run(499100).message, "e2p2XMem");
}

TEST_F(EepromFixedSteps, PreWriteOnAnI2cEepromNeedsItem10sParameters)
{
    step_rig rig(plain_key);
    rig.device.dut().access = 1;
    // The four PARAM values arrive as bytes in this order: on as 1, clock 4, page size 32, EEPROM
    // size 2. CODETYPE is not among them.
    rig.t->script.items[10] = "CODETYPE 0 PARAM_I2C_ENABLE on PARAM_I2C_CLOCK 4 PARAM_PAGE_SIZE 32 PARAM_EEPSIZE 2";
    EXPECT_FALSE(rig.run(499100).failed);
    rig.chip([](auto& chip) {
        EXPECT_EQ(chip.e2p_i2c, (bytes{1, 4, 32, 2}));
        EXPECT_EQ(chip.e2p_prepare_value, 0);   // no prepare on the I2C path
    });
    // The same text without PARAM_EEPSIZE. The step then fails with code 16, and its result
    // carries item 0 instead of 499.
    rig.t->script.items[10] = "CODETYPE 0 PARAM_I2C_ENABLE on PARAM_I2C_CLOCK 4 PARAM_PAGE_SIZE 32";
    const auto missing = rig.run(499100);
    EXPECT_EQ(missing.code, 16);
    EXPECT_EQ(missing.item, 0u);
}

TEST_F(EepromFixedSteps, ResetPreWriteReloadsOnlyAfterAnEepromWrite)
{
    const br::errline_type coded;   // a passing result that carries a code
    br::errline_type incoming = coded;
    incoming.code = 5;
    incoming.message = "kept?";
    {
        step_rig rig(plain_key);
        // With no reload asked for, the step answers with a clean result: the code 5 and message
        // of the incoming one are dropped, and the chip is not reset.
        const auto fresh = rig.run(599100, incoming);
        EXPECT_FALSE(fresh.failed);
        EXPECT_EQ(fresh.code, 0);
        EXPECT_EQ(fresh.message, "");
        rig.chip([](auto& chip) { EXPECT_EQ(chip.reset_count, 0u); });
    }
    {
        step_rig rig(plain_key);
        // The run value "1" asks for the reload. It stays set for the second run below, which
        // therefore tries the reset again and meets the fault.
        rig.t->set_result_value("XXXXXX_SYS_NEED_RELOAD_EEP", "1");
        const auto passed = rig.run(599100, incoming);
        EXPECT_EQ(passed.code, 5);   // the incoming result passes
        rig.chip([](auto& chip) { EXPECT_EQ(chip.reset_count, 1u); });
        rig.device.chip().inject(zv_test::status_fault(0xFC30));
        EXPECT_EQ(rig.run(599100).code, 17);
    }
    // The bat-in keys switch the board's supply to 4.2 V first.
    step_rig bat(0x02C08011);
    // No reload was asked for here, yet the supply is switched, so for these keys the board call
    // does not depend on the run value.
    EXPECT_FALSE(bat.run(599100).failed);
    EXPECT_EQ(bat.board->log(), std::vector<std::string>{"PowerControl(1,1)"});
    bat.board->fail("PowerControl");
    const auto refused = bat.run(599100);
    EXPECT_EQ(refused.code, 99);
    EXPECT_EQ(refused.message, "change BAT_IN power");
}

TEST_F(EepromFixedSteps, CalibrationFlagByteIsWrittenOnlyAfterAnEepromWrite)
{
    struct row {
        const char* name;
        std::uint32_t key;
        bool written_before;
        br::errline_type incoming;
        bool writes;
    };
    br::errline_type unsupported;
    // The failed member stays false, so this row shows that the step looks at the code too: a 97
    // keeps the flag byte from being written.
    unsupported.code = 97;   // not failed
    const row rows[] = {
        {"written", plain_key, true, {}, true},
        {"nothing written in the run", plain_key, false, {}, false},
        {"unsupported item result", plain_key, true, unsupported, false},
        {"failed run", plain_key, true, br::errline_type(1100, 4, ""), false},
        {"listed key", 0x03019002, true, {}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        step_rig rig(r.key, {.calibration = 0x00});
        rig.t->settings.eeprom_written = r.written_before;
        // 0x15 is 0001 0101 and the byte written is 0x97, 1001 0111: flag 2 adds bit 1, and bit 7
        // is set as well. The top two bits are then 10, the pattern at which the calibration flag
        // check stops a DUT.
        rig.t->calibration_flags = 0x15;
        set_calibration_flag(*rig.t, 2);   // buck calibration done
        // Read ahead of the run, so the rows that must not write are compared with what the chip
        // really held.
        const bytes before = rig.item(1001);
        const auto result = rig.run(9999130, r.incoming);
        EXPECT_EQ(result.failed, r.incoming.failed);
        EXPECT_EQ(rig.item(1001), r.writes ? bytes{0x97} : before);
    }
}

// The identity of a 0x02D08509 chip: the 0x02D0850E firmware's name,
// versions and segment unless changed, with the strap given.
zvsim::vdut::chip_identity fix_identity(std::uint8_t strap, const zd::rom_record& firmware)
{
    zvsim::vdut::chip_identity id{};
    id.device_key = 0x02D08509;
    // The identity keeps a bare pointer into the record's string, so the record must outlive it.
    // The test holds the record in a local variable for the whole loop.
    id.body_name = firmware.rom_name.c_str();
    // The major version sits in the top three bits: major 1 gives 0x2000, and with the fixed 0x10
    // the word is 0x2010.
    id.version_control = static_cast<std::uint16_t>(firmware.version_major << 13 | 0x10);
    id.segment = static_cast<std::uint8_t>(firmware.segment);
    // The minor version is the high byte. The "other version" row flips 0x0100, the lowest bit of
    // the minor, so the version differs whatever it was.
    id.ext_word1 = static_cast<std::uint16_t>(firmware.version_minor << 8);
    id.record_length = 19;
    id.strap = strap;
    return id;
}

TEST_F(EepromFixedSteps, FixEepromReadsTheStrapAndComparesTheFirmware)
{
    const zd::rom_record firmware = zd::device_rom_info(0x02D0850E);
    // Without a real firmware record the comparison rows would prove nothing, so the test ends
    // here if the major version is 0.
    ASSERT_GT(firmware.version_major, 0);
    // Lives outside the loop because a row stores its c_str() pointer in the identity.
    const std::string other_name = "XYZ";
    struct row {
        const char* name;
        std::uint8_t strap;
        std::function<void(zvsim::vdut::chip_identity&)> change;
        bool writes;
    };
    const row rows[] = {
        {"strap 1: no fix needed", 1, [](auto&) {}, false},
        {"strap 0, all tests pass", 0, [](auto&) {}, true},
        {"strap 0, other name", 0, [&](auto& id) { id.body_name = other_name.c_str(); }, false},
        {"strap 0, other version", 0, [](auto& id) { id.ext_word1 ^= 0x0100; }, false},
        {"strap 0, other segment", 0, [](auto& id) { id.segment ^= 1; }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        step_rig rig(0x02D08509, {.size = 2048});
        auto id = fix_identity(r.strap, firmware);
        // The change is made to the identity before it goes into the chip, so the step sees one
        // finished identity.
        r.change(id);
        rig.chip([&](auto& chip) { zvsim::vdut::apply_identity(chip, id); });
        const bytes flag_before = rig.item(1044);
        const bytes marker_before = rig.item(1043);
        // Empties the list of sent packets, so the search below sees those of the fix step alone.
        rig.device.take_sent();
        const auto fixed = rig.run(9999110);
        EXPECT_FALSE(fixed.failed) << fixed.code;
        // The strap read goes out as words 0, 0, 0x14.
        bool gpio_seen = false;
        for (const auto& packet : rig.device.take_sent())
            if (packet.size() >= 16 && packet[1] == 0x31 && packet[2] == 0xFC)
                gpio_seen = gpio_seen ||
                            bytes(packet.begin() + 4, packet.end()) == bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0, 0, 0};
        // Expected with strap 1 as well: the strap has to be read before the step can tell that no
        // fix is needed.
        EXPECT_TRUE(gpio_seen);
        // Flag and marker go together: both are written when strap and firmware agree, and neither
        // is touched when one test fails.
        EXPECT_EQ(rig.item(1044), r.writes ? bytes{0x01} : flag_before);
        EXPECT_EQ(rig.item(1043), r.writes ? (bytes{0x09, 0xAA, 0x55}) : marker_before);
    }
}

TEST_F(EepromFixedSteps, ChecksumIsWrittenOverTheKindsRegions)
{
    step_rig rig(plain_key);
    rig.t->settings.eeprom_written = true;
    ASSERT_FALSE(rig.run(9999150).failed);
    EXPECT_EQ(rig.item(30010), (bytes{0x00, 0x01}));
    // The item 580 check agrees with what the step wrote.
    rig.t->calibration.set_devices(rig.t->instruments.dut, {}, {});
    EXPECT_TRUE(br::verify_eeprom_checksum(rig.t->calibration, 1024));

    // Regions against the size: one ending exactly at it is accepted, one byte beyond is not.
    std::uint32_t end = 0;
    // Takes the furthest end of the regions in whatever order they are listed. If that were 1000,
    // a size of 1000 would pass and 999 would give code 30.
    for (const auto& region : br::eeprom_regions(1))
        end = std::max(end, region.address + region.length);
    rig.t->settings.eeprom_size = end;
    EXPECT_FALSE(rig.run(9999150).failed);
    rig.t->settings.eeprom_size = end - 1;
    const auto beyond = rig.run(9999150);
    EXPECT_EQ(beyond.code, 30);
    EXPECT_EQ(beyond.message, "Mask EEPROM data > Max Size in extitem_create_eep_chksum()");
    // Nothing written in the run: nothing to do.
    step_rig quiet(plain_key);
    const bytes before = quiet.item(30009);
    EXPECT_FALSE(quiet.run(9999150).failed);
    EXPECT_EQ(quiet.item(30009), before);
}

TEST_F(EepromFixedSteps, Kw6301RfCopyIsRegisteredButNeverPlanned)
{
    step_rig rig(rf_key);
    rig.t->script.items[8000] = "PARAM_EN_RF_AUTO_CAL 0";
    // Known register values are planted so the copies can be traced: registers come out as four
    // hex digits, 0x00AB as "00AB", and the memory byte as two. That byte, 0x5C, also ends up in
    // item 3033.
    rig.chip([](auto& chip) {
        chip.rf_registers[0x62] = 0x1234;
        chip.rf_registers[0x7E] = 0x00AB;
        chip.xmem[0xB8A7] = 0x5C;
        chip.eeprom[0x83] = 0xFF;   // item 1046
        std::fill_n(chip.eeprom.begin() + 0x200, 84, 0xFF);   // item 3032: no RF records yet
    });
    const auto copied = rig.run(9999160);
    ASSERT_FALSE(copied.failed) << copied.code << copied.message;
    EXPECT_EQ(rig.t->results.at("990010:RFREG62"), "1234");
    EXPECT_EQ(rig.t->results.at("990010:RFREG7E"), "00AB");
    EXPECT_EQ(rig.t->results.at("990010:XMEMB8A7"), "5C");
    EXPECT_EQ(rig.item(3033), bytes{0x5C});
    // With automatic calibration 0 the step clears bits 0 and 2 of item 1046: 0xFF becomes 0xFA.
    EXPECT_EQ(rig.item(1046), bytes{0xFA});
    EXPECT_EQ(rig.t->plan.count(9999160), 0u);

    rig.t->script.items[8000] = "PARAM_EN_RF_AUTO_CAL 1";
    // The first run left 0xFA here. Putting 0xFF back makes the second check meaningful: with the
    // parameter at 1 the byte stays as it is.
    rig.chip([](auto& chip) { chip.eeprom[0x83] = 0xFF; });
    EXPECT_FALSE(rig.run(9999160).failed);
    EXPECT_EQ(rig.item(1046), bytes{0xFF});
    // An item 8000 without the parameter is an error, code 98, and does not count as 0 or 1.
    rig.t->script.items[8000] = "";
    EXPECT_EQ(rig.run(9999160).code, 98);
}

TEST_F(EepromFixedSteps, DumpNamesItsFileByTimeAndAddressAndNeverOverwrites)
{
    // The fixed time makes the file names predictable and puts the dumps in the same second, so
    // their names clash on purpose.
    zv_test::fixed_version_date fixed("1.0.0.0", {2026, 3, 4, 5, 6, 7, 0});
    zv_test::scratch_dir folder;
    zvbttool::dc_set_string(br::EEPROM_DUMP_PATH, folder.path().string());
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, 64);
    step_rig rig(plain_key);
    const auto result = rig.run(9999190);
    ASSERT_FALSE(result.failed) << result.message;
    // The name is two digits each for year, month, day, hour, minute and second, then the address
    // as 12 hex digits, all zero when there is none.
    const auto first = folder.file("260304050607_000000000000.txt");
    EXPECT_EQ(rig.t->results.at("999905:EEPROM_DUMP_FILENAME"), first.string());
    EXPECT_EQ(rig.t->results.at("999900:MISC_ITEM"), "9999");
    const std::string text = zv_test::scratch_dir::read(first);
    EXPECT_NE(text.find(";APP Information   : Benchrun DUMP;"), std::string::npos);
    EXPECT_NE(text.find(";Date              : 26/03/04 05:06:07;"), std::string::npos);
    // Two dumps in one second without an address: both kept.
    EXPECT_FALSE(rig.run(9999190).failed);
    EXPECT_EQ(zv_test::scratch_dir::names(folder.path()),
              (std::set<std::string>{"260304050607_000000000000.txt", "260304050607_000000000000_1.txt"}));
    EXPECT_EQ(zv_test::scratch_dir::read(folder.file("260304050607_000000000000_1.txt")), text);
    // With an address, and a failed incoming result (column set, nothing dumped).
    rig.t->run_address = 0x00A1B2C3D4E5ull;
    EXPECT_FALSE(rig.run(9999190).failed);
    EXPECT_TRUE(std::filesystem::exists(folder.file("260304050607_00A1B2C3D4E5.txt")));
    const br::errline_type failed(500, 0, "");
    EXPECT_EQ(rig.run(9999190, failed).item, 500u);
    // Still the three files from before: the failed incoming result came back with its own item
    // 500 and no fourth dump was made.
    EXPECT_EQ(zv_test::scratch_dir::names(folder.path()).size(), 3u);
    // No folder setting.
    zvbttool::dc_remove_element(br::EEPROM_DUMP_PATH);
    const auto no_folder = rig.run(9999190);
    EXPECT_EQ(no_folder.item, 9999u);
    EXPECT_EQ(no_folder.code, 97);
}

TEST_F(EepromFixedSteps, NfcDeviceNameStepWritesTheRequestedName)
{
    br::site_run_config config;
    config.device_name = "Speaker-7";
    zv_test::dut_on_vdut<> device(plain_key);
    // The requested name comes from the run configuration, not from item parameters, and the step
    // works without a board.
    handle<br::tester> t(new br::tester(1, config, handle<zd::dutbase_type>(&device.dut()), {}, {}));
    br::register_items(*t);
    EXPECT_FALSE(t->registry.at(9999120)(9999, "", {}).failed);
    std::string name;
    ASSERT_TRUE(zd::read_dut_device_name(name, device.dut()));
    EXPECT_EQ(name, "Speaker-7");
    device.chip().inject(zv_test::status_fault(0xFC27));
    const auto refused = t->registry.at(9999120)(9999, "", {});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.message, "write eeprom device name error");
    // A tester without a DUT can still register its items. The step then answers with code 97
    // instead of using the empty handle.
    handle<br::tester> bare(new br::tester(1, config, {}, {}, {}));
    br::register_items(*bare);
    const auto no_dut = bare->registry.at(9999120)(9999, "", {});
    EXPECT_EQ(no_dut.code, 97);
    EXPECT_EQ(no_dut.message, "get DUT point");
}

// The embedded-flash DUT as its chip model answers: memory kind 2.
class eflash_model_dut : public zd::eflash_dut_type {
public:
    using eflash_dut_type::eflash_dut_type;
    // The test checks this value before it dumps, because the path for embedded flash depends on
    // the kind of memory.
    int flash_type() override { return 2; }
};

TEST_F(EepromFixedSteps, DumpOfAnEmbeddedFlashDutTakesTheBlocksEepromCells)
{
    zv_test::fixed_version_date fixed("1.0.0.0", {2026, 3, 4, 5, 6, 7, 0});
    zv_test::scratch_dir folder;
    zvbttool::dc_set_string(br::EEPROM_DUMP_PATH, folder.path().string());
    zvbttool::dc_set_size(br::EEPROM_DUT_MAX_SIZE, 64);
    zv_test::dut_on_vdut<eflash_model_dut> device(0x07C0A01E);
    ASSERT_EQ(device.dut().flash_type(), 2);
    handle<br::tester> t(new br::tester(1, {}, handle<zd::dutbase_type>(&device.dut()), {}, {}));
    br::register_items(*t);
    t->settings.device_key = 0x07C0A01E;
    const auto result = t->registry.at(9999190)(9999, "", {});
    ASSERT_FALSE(result.failed) << br::errline_code_text(result) << " " << result.message;
    const std::string text = zv_test::scratch_dir::read(folder.file("260304050607_000000000000.txt"));
    EXPECT_NE(text.find(";APP Information   : Benchrun DUMP;"), std::string::npos);
    EXPECT_NE(text.find("0000    "), std::string::npos);
    // The link gone: the block cannot be read.
    device.dut().close();
    const auto failed = t->registry.at(9999190)(9999, "", {});
    EXPECT_EQ(failed.item, 9999u);
    EXPECT_EQ(failed.code, 3);
}

}  // namespace
