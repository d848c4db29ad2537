// The EEPROM items 500, 9705 and 550 on the virtual DUT, its EEPROM preloaded
// as a programmed part holds it.

#include <gtest/gtest.h>

#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/eeprom_preload.h"
#include "support/dut_on_vdut.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;
using bytes = std::vector<std::uint8_t>;

namespace test_eeprom_items {

constexpr std::uint32_t plain_key = 0x0231A002;    // 1 KB EEPROM, region set 1
constexpr std::uint32_t option_key = 0x01738201;   // image byte 114 gets bit 1

// A DUT whose EEPROM is reached over I2C (access kind 2).
class i2c_dut : public zd::dutbase_type {
public:
    using dutbase_type::dutbase_type;
    int eeprom_type() override { return 2; }
};

// Sets up one simulated device with its EEPROM preloaded, a board double and a tester with the
// items registered. A test runs items through run() and then checks the chip bytes and the result
// columns. The Dut parameter lets a test swap in a DUT class that overrides the access kind or an
// item's location.
template <class Dut = zd::dutbase_type>
struct item_rig {
    explicit item_rig(std::uint32_t key) : device(key)
    {
        // The preloaded bytes are kept in image, so a test can store the same content for a
        // compare or work out a value that must differ.
        image = zv_test::preload_image(device.dut(), {});
        zv_test::preload_eeprom(device.chip(), image);
        // The tester gets handles to the DUT that device holds and to the board double, so it
        // works on the same chip the tests inspect.
        t = handle<br::tester>(new br::tester(1, {}, handle<zd::dutbase_type>(&device.dut()),
                                              handle<zd::test_board_type>(board.get()), {}));
        br::register_items(*t);
    }
    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        // Items are registered under their number times 1000, so item 500 is found at 500000. The
        // callback still takes the plain number.
        return t->registry.at(item * 1000)(item, params, incoming);
    }
    bytes eeprom(std::size_t from, std::size_t count)
    {
        bytes out;
        // The bytes are copied out, so a snapshot taken before a run stays unchanged afterwards.
        // The range is not checked: from + count must lie within the chip's EEPROM.
        device.with_chip([&](auto& chip) { out.assign(chip.eeprom.begin() + from, chip.eeprom.begin() + from + count); });
        return out;
    }
    bool has(const std::string& column) const { return t->results.count(column) != 0; }

    // Members are destroyed in reverse order, so the tester lets go of the DUT and the board
    // before they go away. Keep device and board declared above t.
    zv_test::dut_on_vdut<Dut> device;
    handle<zv_test::board_double> board{new zv_test::board_double};
    handle<br::tester> t;
    bytes image;
};

// A parameter region of the key within the first bytes.
zd::item_location param_region(zd::dutbase_type& dut, std::size_t within)
{
    // Takes the first listed region that has an address, is not empty and ends within the limit.
    // With a limit of 1024, a region at 1000 of length 24 still fits.
    for (const std::uint32_t id : br::eeprom_param_ids(dut.device_key())) {
        const auto at = dut.eeprom_item_location(static_cast<int>(id));
        if (at.has_address() && at.length > 0 && at.address + at.length <= within)
            return at;
    }
    // The callers assert has_address() on the result, so a key without a fitting region stops the
    // test instead of flipping a byte at a meaningless address.
    return {};
}

class EepromItems : public zv_test::tester_test {};

TEST_F(EepromItems, WriteModeWritesTheImageAndSetsTheReloadFlag)
{
    item_rig<> rig(option_key);
    // The pattern gives each of the 256 bytes its own value, so bytes written to the wrong place
    // would show in the compare.
    bytes image(256);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    // Bit 1 is clear in 0x10, so the bit the item adds for this key is visible: 0x10 becomes 0x12.
    image[114] = 0x10;
    zvbttool::dc_set_bytes(br::EEPROM_CONTENT, image);
    const auto result = rig.run(500, "PATH img.e2p VFYONLY 0");
    EXPECT_FALSE(result.failed) << result.code;
    bytes expected = image;
    expected[114] = 0x12;   // bit 1 set for this key, the stored image unchanged
    EXPECT_EQ(rig.eeprom(0, image.size()), expected);
    bytes stored;
    // An assertion is used because stored[114] below must not be read when the content is missing.
    ASSERT_TRUE(zvbttool::dc_get_bytes(br::EEPROM_CONTENT, stored));
    EXPECT_EQ(stored[114], 0x10);
    EXPECT_EQ(rig.t->results.at("XXXXXX_SYS_NEED_RELOAD_EEP"), "1");
    EXPECT_EQ(rig.t->results.at("050005:FILENAME"), "img.e2p");
    EXPECT_EQ(rig.t->results.at("050006:VFYONLY"), "0");
    EXPECT_TRUE(rig.has("050099:TIME"));

    // A short image on that key is written as it is: nothing beyond it.
    item_rig<> short_rig(option_key);
    const bytes before = short_rig.eeprom(0, 120);
    // The image ends at byte 99, before byte 114 where this key's bit would go. Bytes 100 to 119
    // must therefore keep their preloaded values.
    zvbttool::dc_set_bytes(br::EEPROM_CONTENT, bytes(100, 0x33));
    EXPECT_FALSE(short_rig.run(500, "PATH x VFYONLY 0").failed);
    EXPECT_EQ(short_rig.eeprom(100, 20), bytes(before.begin() + 100, before.end()));
}

TEST_F(EepromItems, AWriteTheChipDoesNotKeepFailsTheCompare)
{
    item_rig<> rig(plain_key);
    zvbttool::dc_set_bytes(br::EEPROM_CONTENT, bytes(512, 0x42));
    // Byte 300 lies inside the 512-byte image, so the write reaches it but the chip does not hold
    // the new value, and the read-back differs there.
    rig.device.with_chip([](auto& chip) { chip.eeprom_unkept = {{300, 1}}; });
    zv_test::trace_capture traces;
    // The switch is accepted as on and off as well as 1 and 0.
    const auto result = rig.run(500, "PATH x VFYONLY on");
    EXPECT_TRUE(result.failed);   // verify only: the preloaded part differs
    const auto written = rig.run(500, "PATH x VFYONLY off");
    EXPECT_TRUE(written.failed);
    EXPECT_EQ(written.item, 500u);
    // A failed compare carries code 0, so the failed flag tells it from a pass, not the code.
    EXPECT_EQ(written.code, 0);
    EXPECT_TRUE(traces.contains("compare eeprom table failed!"));
    // For item 500 a write whose compare fails leaves the reload flag out. Item 550 differs: it
    // sets the flag even after a failed data record.
    EXPECT_EQ(rig.t->results.count("XXXXXX_SYS_NEED_RELOAD_EEP"), 0u);
    EXPECT_TRUE(rig.has("050099:TIME"));
}

TEST_F(EepromItems, VerifyOnlyLeavesParameterRegionsOut)
{
    for (const std::uint32_t item : {500u, 9705u}) {
        SCOPED_TRACE(item);
        item_rig<> rig(plain_key);
        const auto region = param_region(rig.device.dut(), 1024);
        ASSERT_TRUE(region.has_address());
        bytes image = rig.image;
        // The two items read their image from different keys, and item 9705 takes no VFYONLY
        // parameter.
        zvbttool::dc_set_bytes(item == 500 ? br::EEPROM_CONTENT : br::EEPROM_VERIFY_CONTENT, image);
        const std::string params = item == 500 ? "PATH a VFYONLY 1" : "PATH a";
        // The part differs only inside a parameter region: passes.
        rig.device.with_chip([&](auto& chip) { chip.eeprom[region.address] ^= 0xFF; });
        EXPECT_FALSE(rig.run(item, params).failed);
        // Outside: fails with code 0, nothing written.
        rig.device.with_chip([&](auto& chip) { chip.eeprom[1000] ^= 0xFF; });
        // Taken after byte 1000 was flipped, so the later equality shows that the failed verify
        // did not repair the difference.
        const bytes before = rig.eeprom(0, 1024);
        const auto result = rig.run(item, params);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(rig.eeprom(0, 1024), before);
        EXPECT_EQ(rig.t->results.count("XXXXXX_SYS_NEED_RELOAD_EEP"), 0u);
    }
}

TEST_F(EepromItems, MissingContentParametersAndIncomingFailures)
{
    struct row {
        const char* name;
        std::uint32_t item;
        std::string params;
        const bytes* content;   // null: no key
        br::errline_type incoming;
        int code;
        const char* text;
        // Whether the TIME column is expected. It is false in each row, as these runs end before
        // the time is recorded.
        bool time;
    };
    const bytes empty;
    const bytes some(16, 1);
    // A result of another item, with its own code and text. Item 500 must hand both back instead
    // of running.
    const br::errline_type failed_before(77, 5, "earlier");
    const row rows[] = {
        {"500 no image", 500, "PATH a VFYONLY 0", nullptr, {}, 97, "get eeprom content from DCenter", false},
        {"500 empty image", 500, "PATH a VFYONLY 0", &empty, {}, 97, "eeprom content from DCenter is empty", false},
        {"9705 no image", 9705, "PATH a", nullptr, {}, 97, "get eeprom content from DCenter", false},
        {"9705 empty image", 9705, "PATH a", &empty, {}, 97, "eeprom content from DCenter is empty", false},
        {"500 flag missing", 500, "PATH a", &some, {}, 98, "", false},
        {"500 flag no switch", 500, "PATH a VFYONLY maybe", &some, {}, 98, "", false},
        {"500 incoming failed", 500, "PATH a VFYONLY 1", &some, failed_before, 5, "earlier", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        item_rig<> rig(plain_key);
        // The store outlives the rig, so both keys are cleared for each row. Otherwise an image
        // left by an earlier row would hide the missing one.
        zvbttool::dc_remove_element(br::EEPROM_CONTENT);
        zvbttool::dc_remove_element(br::EEPROM_VERIFY_CONTENT);
        if (r.content != nullptr)
            zvbttool::dc_set_bytes(r.item == 500 ? br::EEPROM_CONTENT : br::EEPROM_VERIFY_CONTENT, *r.content);
        const auto result = rig.run(r.item, r.params, r.incoming);
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(result.message, r.text);
        EXPECT_EQ(rig.has(r.item == 500 ? "050099:TIME" : "970599:TIME"), r.time);
        // The item number is recorded even when the incoming result has already failed, and so is
        // the file name checked below.
        EXPECT_EQ(rig.t->results.at(r.item == 500 ? "050000:ITEM NO" : "970500:ITEM NO"), std::to_string(r.item));
        EXPECT_TRUE(rig.has(r.item == 500 ? "050005:FILENAME" : "970505:FILENAME"));
    }
    // With PATH missing neither column is recorded.
    item_rig<> rig(plain_key);
    zvbttool::dc_set_bytes(br::EEPROM_CONTENT, some);
    // VFYONLY is valid here, yet its column stays out too: a missing PATH ends the item before
    // either value is recorded.
    EXPECT_EQ(rig.run(500, "VFYONLY 1").code, 98);
    EXPECT_FALSE(rig.has("050005:FILENAME"));
    EXPECT_FALSE(rig.has("050006:VFYONLY"));
}

// The plain data records go in first and the masked ones in second. Item 550 handles the two lists
// separately, so a failure in one need not stop the other.
br::e2p_patch_data make_patch(std::vector<zvbttool::e2p_record> data, std::vector<zvbttool::e2p_record> masked)
{
    br::e2p_patch_data patch;
    patch.first = std::move(data);
    patch.second = std::move(masked);
    return patch;
}

zvbttool::e2p_record data_record(std::uint32_t address, bytes data) { return {0, "", address, std::move(data), 0}; }
// Holds exactly one value byte, the length item 550 accepts for a masked record. The mask selects
// the bits that are written or compared.
zvbttool::e2p_record masked_record(std::uint32_t address, std::uint8_t value, std::uint8_t mask)
{
    return {1, "", address, bytes{value}, mask};
}

TEST_F(EepromItems, PatchWithoutRecordsPassesAtOnce)
{
    item_rig<> rig(plain_key);
    // Drops what the set-up sent, so the empty check below covers the run alone.
    rig.device.take_sent();
    const auto result = rig.run(550, "VFYONLY 0 PATH p.txt");
    EXPECT_FALSE(result.failed);
    EXPECT_FALSE(rig.has("055099:TIME"));
    EXPECT_TRUE(rig.device.take_sent().empty());
    EXPECT_EQ(rig.t->results.at("055005:FILENAME"), "p.txt");
}

TEST_F(EepromItems, PatchWriteModeGoesOnToTheMaskedRecordsAfterAFailure)
{
    item_rig<> rig(plain_key);
    br::store_e2p_patch(make_patch({data_record(200, {1, 2, 3}), data_record(210, {4})},
                                   {masked_record(220, 0xA0, 0xF0), masked_record(221, 0x01, 0x01)}));
    const bytes before = rig.eeprom(200, 30);
    // The fault hits one command, so the masked records' writes that follow still go through.
    rig.device.chip().inject(zv_test::status_fault(0xFC27));   // the first data record's write
    const auto result = rig.run(550, "VFYONLY 0 PATH p");
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, 3);
    const bytes after = rig.eeprom(200, 30);
    // Index 10 is address 210, as the snapshot starts at 200.
    EXPECT_EQ(after[10], before[10]);   // the list stopped at its first record
    // Mask 0xF0 replaces the high four bits and keeps the low ones: 0x35 would become 0xA5.
    EXPECT_EQ(after[20], static_cast<std::uint8_t>((before[20] & 0x0F) | 0xA0));
    EXPECT_EQ(after[21], static_cast<std::uint8_t>(before[21] | 0x01));
    // The flag is set although the item failed, because the masked records did change the EEPROM.
    EXPECT_EQ(rig.t->results.at("XXXXXX_SYS_NEED_RELOAD_EEP"), "1");
    EXPECT_TRUE(rig.has("055099:TIME"));

    // All kept: passes; a masked record of another length fails with 97.
    item_rig<> clean(plain_key);
    // The patch stored for the first rig is still in place and is used again, this time without a
    // fault.
    EXPECT_FALSE(clean.run(550, "VFYONLY 0 PATH p").failed);
    EXPECT_EQ(clean.eeprom(200, 3), (bytes{1, 2, 3}));
    // Built directly because masked_record() can hold just one byte.
    br::store_e2p_patch(make_patch({}, {zvbttool::e2p_record(1, "", 230, bytes{1, 2}, 0xFF)}));
    EXPECT_EQ(clean.run(550, "VFYONLY 0 PATH p").code, 97);
}

TEST_F(EepromItems, PatchVerifyOnly)
{
    item_rig<> rig(plain_key);
    const auto region = param_region(rig.device.dut(), 1024);
    ASSERT_TRUE(region.has_address());
    const std::uint8_t in_region = rig.image[region.address];
    // A data record inside the region is not compared; a masked record there is.
    br::store_e2p_patch(make_patch({data_record(300, {9, 8}), data_record(region.address, {static_cast<std::uint8_t>(~in_region)})},
                                   {masked_record(region.address, in_region, 0x0F)}));
    // Bytes 300 and 301 are made to match their record, so the record inside the region is the one
    // difference left, and it must be skipped.
    rig.device.with_chip([](auto& chip) {
        chip.eeprom[300] = 9;
        chip.eeprom[301] = 8;
    });
    const bytes before = rig.eeprom(0, 1024);
    EXPECT_FALSE(rig.run(550, "VFYONLY 1 PATH p").failed);
    // The complement differs in bit 0 whatever the byte is, so mask 0x01 is enough to make the
    // compare fail.
    br::store_e2p_patch(make_patch({}, {masked_record(region.address, static_cast<std::uint8_t>(~in_region), 0x01)}));
    const auto differs = rig.run(550, "VFYONLY 1 PATH p");
    EXPECT_TRUE(differs.failed);
    EXPECT_EQ(differs.code, 0);
    // A record beyond the bytes read fails with 98 before any compare.
    br::store_e2p_patch(make_patch({data_record(1023, {1, 2})}, {}));
    // The record starts at the last byte read and is two bytes long, so it ends at 1025, one past
    // the 1024 bytes of this key.
    EXPECT_EQ(rig.run(550, "VFYONLY 1 PATH p").code, 98);
    EXPECT_EQ(rig.eeprom(0, 1024), before);
    EXPECT_EQ(rig.t->results.count("XXXXXX_SYS_NEED_RELOAD_EEP"), 0u);
}

// A DUT whose parameter region of item 1009 runs past the end of its EEPROM.
class straddling_region_dut : public zd::dutbase_type {
public:
    using dutbase_type::dutbase_type;
    zd::item_location eeprom_item_location(int id) override
    {
        // The region covers 1020 to 1027, so on a 1024-byte EEPROM its last four bytes do not
        // exist. The other items keep their normal place.
        if (id == 1009)
            return {1020, 8};
        return dutbase_type::eeprom_item_location(id);
    }
};

TEST_F(EepromItems, PatchVerifyOnlyLeavesOutTheReadPartOfARegionRunningPastTheEnd)
{
    item_rig<straddling_region_dut> rig(plain_key);
    // The addresses in this test rest on this size: with a larger EEPROM the region would no
    // longer run past the end.
    ASSERT_EQ(br::chip_eeprom_size(plain_key), 1024);
    // last[1] is the byte at 1021. Its complement is sure to differ, so the run passes only if
    // that byte is left out.
    const bytes last = rig.eeprom(1020, 4);
    // A data record inside the part of the region that was read is not compared.
    br::store_e2p_patch(make_patch({data_record(1021, {static_cast<std::uint8_t>(~last[1])})}, {}));
    const auto result = rig.run(550, "VFYONLY 1 PATH p");
    EXPECT_FALSE(result.failed) << result.code;
    // Before the region it still is.
    br::store_e2p_patch(make_patch({data_record(1019, {static_cast<std::uint8_t>(~rig.eeprom(1019, 1)[0])})}, {}));
    EXPECT_EQ(rig.run(550, "VFYONLY 1 PATH p").code, 0);
}

TEST_F(EepromItems, PatchOnAnI2cEepromSendsTheResetSettingFirst)
{
    for (const char* mode : {"0", "1"}) {
        SCOPED_TRACE(mode);
        item_rig<i2c_dut> rig(plain_key);
        // Starting from nines makes the zeros checked below proof that the setting reached the
        // chip.
        rig.device.with_chip([](auto& chip) { chip.e2p_i2c = bytes{9, 9, 9, 9}; });
        // The record repeats the byte already there, so it passes the verify and a write leaves
        // the EEPROM as it was.
        br::store_e2p_patch(make_patch({data_record(40, {rig.image[40]})}, {}));
        EXPECT_FALSE(rig.run(550, std::string("VFYONLY ") + mode + " PATH p").failed);
        rig.device.with_chip([](auto& chip) { EXPECT_EQ(chip.e2p_i2c, (bytes{0, 0, 0, 0})); });
        // A refused setting: code 1 and the EEPROM untouched.
        rig.device.chip().inject(zv_test::status_fault(0xFC62));
        // The fault was added after the first run, so it meets the second run's setting command.
        // The same patch is still stored, and the item must stop before using it.
        const bytes before = rig.eeprom(0, 64);
        const auto refused = rig.run(550, std::string("VFYONLY ") + mode + " PATH p");
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(rig.eeprom(0, 64), before);
    }
}

}  // namespace
