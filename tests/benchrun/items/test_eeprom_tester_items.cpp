// The EEPROM tester items 580 and 560 on the virtual DUT.

#include <gtest/gtest.h>

#include <functional>

#include "benchrun/core/eeprom_checksum.h"
#include "benchrun/core/eeprom_param_lists.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "support/dut_on_vdut.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/util/digest.h"

namespace br = zvbttool::benchrun;
namespace zd = zvbttool::zvbtdev;
using zvbttool::handle;
using bytes = std::vector<std::uint8_t>;

namespace test_eeprom_tester_items {

// The first chip model whose EEPROM map locates every item.
std::uint32_t key_with_items(std::initializer_list<int> items, std::uint16_t chip = 0)
{
    // Collects the keys of both tables, the chip models first. That order decides which key is
    // returned when several fit.
    std::vector<std::uint32_t> keys;
    for (const auto& row : zd::chip_model_rows)
        keys.push_back(row.device_key);
    for (const auto& row : br::chip_eeprom_table())
        keys.push_back(row.device_key);
    for (std::uint32_t key : keys) {
        // The chip number is the low 16 bits of the key, and chip 0 accepts each model.
        if (chip != 0 && (key & 0xFFFF) != chip)
            continue;
        // The location of an item depends on the key, so a temporary DUT object is built to ask
        // for it.
        handle<zd::dutbase_type> probe(new zd::dutbase_type(L"", key, 115200));
        bool all = true;
        for (int item : items)
            all = all && probe->eeprom_item_location(item).has_address();
        if (all)
            return key;
    }
    // 0 means that no model fits. The callers assert against it before they build a device.
    return 0;
}

class EepromTesterItems : public zv_test::tester_test {};

TEST(EepromImageChecksum, RegionsMustLieWithinTheImage)
{
    bytes image(512);
    // A varying pattern, so that blanking a region really changes the bytes that are summed.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    std::uint16_t checksum = 0;
    int code = -5;
    // Kind 3 ends with (510, 2): an image of exactly 512 bytes is accepted.
    ASSERT_TRUE(br::eeprom_image_checksum(image, 3, checksum, code));
    // The expected value is worked out separately: the seven regions of kind 3 are filled with
    // 0xFF, then the signature of the whole image is cut to 16 bits.
    bytes blanked = image;
    for (auto [at, n] : {std::pair{79, 23}, {102, 23}, {125, 23}, {148, 23}, {171, 1}, {508, 2}, {510, 2}})
        std::fill_n(blanked.begin() + at, n, 0xFF);
    EXPECT_EQ(checksum, static_cast<std::uint16_t>(zvbttool::make_e2p_signature(blanked.data(), blanked.size())));
    // Bytes inside a region do not count.
    image[80] ^= 0x55;
    std::uint16_t again = 0;
    ASSERT_TRUE(br::eeprom_image_checksum(image, 3, again, code));
    EXPECT_EQ(again, checksum);
    // One byte short: the last region reaches beyond it.
    image.pop_back();
    EXPECT_FALSE(br::eeprom_image_checksum(image, 3, checksum, code));
    EXPECT_EQ(code, 96);
    // The image is large enough here, so the refusal comes from the unknown kind. Code 0 replaces
    // the 96 left by the call before.
    EXPECT_FALSE(br::eeprom_image_checksum(bytes(1024), 0xFFFF, checksum, code));
    EXPECT_EQ(code, 0);
}

TEST_F(EepromTesterItems, ChecksumVerify580)
{
    // Item 30009 is where the checksum is stored and item 30010 where the region set number is
    // stored. The model must locate both.
    const std::uint32_t key = key_with_items({30009, 30010});
    ASSERT_NE(key, 0u);
    zv_test::dut_on_vdut<> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    const auto sum_at = dut->eeprom_item_location(30009);
    const auto set_at = dut->eeprom_item_location(30010);
    constexpr std::size_t size = 1024;

    // An image that keeps its region set (1) and its right checksum.
    bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    // The region set number is stored high byte first, so the bytes 0 and 1 mean set 1.
    image[set_at.address] = 0;
    image[set_at.address + 1] = 1;
    std::uint16_t sum = 0;
    int code = 0;
    // The stored checksum lies outside the regions: fix it at a point.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(br::eeprom_image_checksum(image, 1, sum, code));
        // High byte first: a sum of 0x1234 is stored as 0x12, 0x34.
        image[sum_at.address] = static_cast<std::uint8_t>(sum >> 8);
        image[sum_at.address + 1] = static_cast<std::uint8_t>(sum);
    }
    ASSERT_TRUE(br::eeprom_image_checksum(image, 1, sum, code));
    // If the stored bytes still feed into the sum, the image may not agree with itself. The rows
    // below need an image with a right checksum, so the test is skipped then.
    if (sum != (image[sum_at.address] << 8 | image[sum_at.address + 1]))
        GTEST_SKIP() << "the checksum item is not blanked by region set 1 on this model";

    // Each row changes a copy of the good image and sets how many bytes the item reads.
    struct row {
        const char* name;
        std::function<void(bytes&)> change;
        std::uint32_t read_size;
        bool failed;
        int code;
    };
    const row rows[] = {
        {"right checksum", [](bytes&) {}, size, false, 0},
        {"wrong checksum", [&](bytes& b) { b[300] ^= 1; }, size, true, 0},
        {"region set unknown", [&](bytes& b) { b[set_at.address + 1] = 9; }, size, true, 0},
        {"items beyond the bytes read", [](bytes&) {}, static_cast<std::uint32_t>(sum_at.address), true, 96},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes content = image;
        r.change(content);
        // The whole image is put back for each row, so a change made by one row does not reach the
        // next.
        device.with_chip([&](auto& chip) { std::copy(content.begin(), content.end(), chip.eeprom.begin()); });
        // A new tester starts with empty results, so the columns checked below come from this
        // row's run.
        handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
        br::register_items(*t);
        // The last row reads up to the address of the checksum item and not beyond, so the stored
        // value is not among the bytes read and the item ends with code 96.
        t->settings.eeprom_size = r.read_size;
        const auto result = t->registry.at(580000)(580, "", {});
        EXPECT_EQ(result.failed, r.failed);
        EXPECT_EQ(result.code, r.code);
        // RESULT is written on failures too, as 0, and the TIME column is there in each row.
        EXPECT_EQ(t->results.at("058010:RESULT"), r.failed ? "0" : "1");
        EXPECT_EQ(t->results.at("058000:ITEM NO"), "580");
        EXPECT_EQ(t->results.count("058099:TIME"), 1u);
    }

    // A failed read: code 3.
    zvsim::vdut::fault read_fails;
    read_fails.kind = zvsim::vdut::fault_kind::fault_kind_status;
    read_fails.opcode = 0xFC29;
    // The fault stays in force for each further read until clear_faults() below.
    read_fails.persistent = true;
    read_fails.value = 0x0C;
    device.chip().inject(read_fails);
    handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
    br::register_items(*t);
    t->settings.eeprom_size = size;
    const auto failed = t->registry.at(580000)(580, "", {});
    EXPECT_EQ(failed.code, 3);
    EXPECT_EQ(t->results.at("058010:RESULT"), "0");
    device.chip().clear_faults();
    // A failed incoming result comes back with only the item number written.
    handle<br::tester> passed_on(new br::tester(1, {}, dut, {}, {}));
    br::register_items(*passed_on);
    // The incoming failure of item 20 must come back as it is. The fault is already cleared, so a
    // read cannot be what failed.
    const auto incoming = passed_on->registry.at(580000)(580, "", br::errline_type(20, 4, "x"));
    EXPECT_EQ(incoming.item, 20u);
    EXPECT_EQ(passed_on->results.count("058010:RESULT"), 0u);
    // The testers hold handles to the DUT, so they are released first, then the local handle,
    // while the device still exists.
    t.reset();
    passed_on.reset();
    dut.reset();
}

TEST_F(EepromTesterItems, LinkBack560)
{
    struct row {
        const char* name;
        std::uint16_t chip;
        const char* address;
        const char* params;
        bool unkept;
        bool failed;
        // The value -1 means that the code is not compared for this row.
        int code;
    };
    const row rows[] = {
        {"23-byte record", 0, "001122334455", "ALGORITHM 0", false, false, 0},
        {"five pairs", 0, "0011223344", "ALGORITHM 0", false, true, 98},
        {"no ALGORITHM", 0, "001122334455", "", false, true, 98},
        {"write not kept", 0, "001122334455", "ALGORITHM 1", true, true, -1},
    };
    // Any model that locates item 1006 will do. The expected table size is chosen from the item's
    // length further down.
    const std::uint32_t key = key_with_items({1006});
    ASSERT_NE(key, 0u);
    zv_test::dut_on_vdut<> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    const auto loc = dut->eeprom_item_location(1006);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        device.with_chip([&](auto& chip) {
            // The 100 bytes cover the larger of the two table sizes, 92, and the fill value shows
            // which bytes were written.
            std::fill_n(chip.eeprom.begin() + loc.address, 100, 0xAB);
            // The device is shared by the rows, so an unkept byte from an earlier row must be
            // removed.
            chip.eeprom_unkept.clear();
            if (r.unkept)
                chip.eeprom_unkept.push_back({loc.address + 1u, 1u});
        });
        // The item takes the address from the store, not from its parameters, so it has to be set
        // before each run.
        zvbttool::dc_set_string(br::LINKBACK_ADDR, r.address);
        handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
        br::register_items(*t);
        const auto result = t->registry.at(560000)(560, r.params, {});
        EXPECT_EQ(result.failed, r.failed);
        if (r.code >= 0) {
            EXPECT_EQ(result.code, r.code);
        }
        bytes now;
        device.with_chip([&](auto& chip) { now.assign(chip.eeprom.begin() + loc.address, chip.eeprom.begin() + loc.address + 100); });
        // Bad input is refused before anything is written and before the ADDRESS column is
        // recorded, so the checks below do not apply to these rows.
        if (r.code == 98) {
            EXPECT_EQ(now, bytes(100, 0xAB));   // nothing written
            EXPECT_EQ(t->results.count("056005:ADDRESS"), 0u);
            continue;
        }
        EXPECT_EQ(t->results.at("056005:ADDRESS"), r.address);
        if (!r.failed) {
            // A table is eight records of 7 bytes, which is 56, or four records of 23 bytes, which
            // is 92.
            const std::size_t table = loc.length == 7 ? 56 : 92;
            // Everything after the first record's bytes must be zero, so the item clears the rest
            // of the table and not just its first entry.
            bytes want(table, 0);
            // The byte 2 comes first, then the address with its bytes reversed: 001122334455 is
            // stored as 55 44 33 22 11 00.
            const bytes record = {2, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
            std::copy(record.begin(), record.end(), want.begin());
            EXPECT_EQ(bytes(now.begin(), now.begin() + static_cast<long>(table)), want);
        }
    }
    dut.reset();
}

TEST_F(EepromTesterItems, LinkBackRecordOfTheWrongLengthWritesNothing)
{
    // A key whose item 1006 length is not the one of its device group.
    const std::vector<std::uint16_t> short_group = {0x8A1C, 0x8A1D, 0x8A20, 0x8A22, 0x8A23, 0x8A24, 0x8A25, 0x8A26,
                                                    0x8A27, 0x8A28, 0x8A2A, 0xA018, 0xA020, 0xA022, 0xA023, 0xA024};
    std::uint32_t key = 0;
    std::vector<std::uint32_t> keys;
    for (const auto& row : zd::chip_model_rows)
        keys.push_back(row.device_key);
    for (const auto& row : br::chip_eeprom_table())
        keys.push_back(row.device_key);
    // Searches for a model whose map disagrees with its group, since the item must then refuse to
    // write a record that does not fit.
    for (std::uint32_t candidate : keys) {
        handle<zd::dutbase_type> probe(new zd::dutbase_type(L"", candidate, 115200));
        const auto loc = probe->eeprom_item_location(1006);
        // Without an address the item has no place at all, which is a different case from a wrong
        // length.
        if (!loc.has_address())
            continue;
        const bool in_short = std::count(short_group.begin(), short_group.end(), candidate & 0xFFFF) != 0;
        // The first key with a mismatch is enough. If there is none, key stays 0 and the assertion
        // below stops the test.
        if (loc.length != (in_short ? 7u : 23u)) {
            key = candidate;
            break;
        }
    }
    ASSERT_NE(key, 0u);
    zv_test::dut_on_vdut<> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    zvbttool::dc_set_string(br::LINKBACK_ADDR, "001122334455");
    handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
    br::register_items(*t);
    // Clears the commands sent so far, so the empty check below shows that this run sent nothing
    // to the DUT.
    device.take_sent();
    const auto result = t->registry.at(560000)(560, "ALGORITHM 0", {});
    // The refusal carries code 0, so the failed flag is checked as well to tell it from a pass.
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(device.take_sent().empty());
    t.reset();
    dut.reset();
}

}  // namespace

namespace test_eeprom_tester_items {

// A chip whose EEPROM map has the serial number items (no catalogued
// layout locates them all): fixed fields, seven offsets and a 64-byte table.
class serial_map_dut : public zd::dutbase_type {
public:
    using zd::dutbase_type::dutbase_type;
    // The items are laid out without overlap: two 16-byte fields at 432 and 448, seven one-byte
    // offsets at 500 to 506 and the table at 520 to 583. Any other item keeps the place the base
    // class gives it.
    zd::item_location eeprom_item_location(int item) override
    {
        if (item == 30011)
            return {432, 16};
        if (item == 30014)
            return {448, 16};
        // Each offset has its own byte: item 30018 lies at 503.
        if (item >= 30015 && item <= 30021)
            return {static_cast<std::uint16_t>(500 + (item - 30015)), 1};
        if (item == 30022)
            return {520, 64};
        return zd::dutbase_type::eeprom_item_location(item);
    }
};
constexpr std::uint32_t serial_key = 0x0661801C;

// Helpers to read and fill serial number items by item number and to build testers. The device has
// to use the same key as the fixture, because the helpers look up the addresses with a DUT of
// their own.
class SerialNumber590 : public zv_test::tester_test {
protected:
    bytes eeprom_at(zv_test::dut_on_vdut<serial_map_dut>& device, int item)
    {
        // The address comes from a second DUT object with the fixture's key, so key must be set
        // before this is called.
        handle<zd::dutbase_type> probe(new serial_map_dut(L"", key, 115200));
        const auto at = probe->eeprom_item_location(item);
        bytes out;
        device.with_chip([&](auto& chip) {
            out.assign(chip.eeprom.begin() + at.address, chip.eeprom.begin() + at.address + at.length);
        });
        return out;
    }
    void put(zv_test::dut_on_vdut<serial_map_dut>& device, int item, const bytes& content)
    {
        handle<zd::dutbase_type> probe(new serial_map_dut(L"", key, 115200));
        const auto at = probe->eeprom_item_location(item);
        // Copies as many bytes as content has and does not check them against the item's length.
        // Shorter content leaves the rest of the item as it was.
        device.with_chip([&](auto& chip) { std::copy(content.begin(), content.end(), chip.eeprom.begin() + at.address); });
    }
    // A string table: "old1234" at 10, then six strings of 3 characters.
    void preload_table(zv_test::dut_on_vdut<serial_map_dut>& device)
    {
        handle<zd::dutbase_type> probe(new serial_map_dut(L"", key, 115200));
        // The filler 0xEE is neither a terminator nor a letter, so unused space cannot be taken
        // for a string.
        bytes table(probe->eeprom_item_location(30022).length, 0xEE);
        std::fill_n(table.begin(), 10, 'x');
        // The terminators are added one by one because a literal would end at the first one. The
        // first string takes 8 bytes and the six others 3 each, 26 in all, so they end at byte 35
        // of the table.
        const std::string strings = std::string("old1234") + '\0' + "s1" + '\0' + "s2" + '\0' + "s3" + '\0' + "s4" +
                                    '\0' + "s5" + '\0' + "s6" + '\0';
        std::copy(strings.begin(), strings.end(), table.begin() + 10);
        put(device, 30022, table);
        // Offsets count from the start of the table: 10 for the first string, then 18, 21 and so
        // on up to 33.
        for (int i = 0; i < 7; ++i)
            put(device, 30015 + i, {static_cast<std::uint8_t>(i == 0 ? 10 : 18 + 3 * (i - 1))});
    }
    // The default operator address has all bits set. The tests that number from the counter leave
    // it so, the others pass an address.
    handle<br::tester> make(handle<zd::dutbase_type> dut, std::uint64_t operator_address = ~0ull)
    {
        br::site_run_config config;
        config.operator_address = operator_address;
        handle<br::tester> made(new br::tester(1, config, std::move(dut), {}, {}));
        br::register_items(*made);
        return made;
    }
    // Each test sets this first, before it builds the device or calls a helper.
    std::uint32_t key = 0;
};

TEST_F(SerialNumber590, FixedFieldsFromCounterOrOperatorAddress)
{
    key = serial_key;
    zv_test::dut_on_vdut<serial_map_dut> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    std::uint64_t counter = 42;
    // The counter is set outside the tester, so the item finds it when it runs.
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_set, counter);

    auto t = make(dut);
    EXPECT_FALSE(t->registry.at(590000)(590, "PREFIX AB OPTION autosn SNMODE acc_sn PARAM_DYNAMIC 0", {}).failed);
    // The run value is the counter padded to 16 digits, while the serial number below takes 12
    // digits after the prefix.
    EXPECT_EQ(t->results.at("XXXXXX_CTRL_SPP_ACCSN"), "0000000000000042");
    EXPECT_EQ(t->results.at("059010:ACCSN"), "AB000000000042");
    EXPECT_EQ(t->results.count("059015:SN"), 0u);
    // The text has 14 characters, so the last two bytes of the 16-byte field must be zero.
    bytes want(16, 0);
    const std::string text = "AB000000000042";
    std::copy(text.begin(), text.end(), want.begin());
    EXPECT_EQ(eeprom_at(device, 30011), want);

    // The address is written as 12 hex digits. With a prefix of four characters that makes 16,
    // which fills the field with no room for a terminator.
    auto op = make(dut, 0x0012345678ABull);
    EXPECT_FALSE(op->registry.at(590000)(590, "PREFIX WXYZ OPTION MANUAL SNMODE SN PARAM_DYNAMIC 0", {}).failed);
    EXPECT_EQ(op->results.at("059015:SN"), "WXYZ0012345678AB");
    // A number built from the operator address leaves the counter's run value unset.
    EXPECT_EQ(op->results.count("XXXXXX_CTRL_SPP_ACCSN"), 0u);
    const std::string full = "WXYZ0012345678AB";
    EXPECT_EQ(eeprom_at(device, 30014), bytes(full.begin(), full.end()));

    auto five = make(dut, 1);
    // Five prefix characters and 12 digits make 17, one more than the field holds. The item
    // refuses before it records the OPTION column.
    const auto refused = five->registry.at(590000)(590, "PREFIX ABCDE OPTION x SNMODE SN PARAM_DYNAMIC 0", {});
    EXPECT_EQ(refused.code, 98);
    EXPECT_EQ(five->results.count("059005:OPTION"), 0u);
    auto unknown = make(dut, 1);
    // ALL is not one of the accepted modes, so the item ends with code 98 although the prefix is
    // short enough.
    EXPECT_EQ(unknown->registry.at(590000)(590, "PREFIX A OPTION x SNMODE ALL PARAM_DYNAMIC 0", {}).code, 98);
    t.reset();
    op.reset();
    five.reset();
    unknown.reset();
    dut.reset();
}

// An accessory S/N given to no DUT (here the last one a start reads) fails
// the item before the DUT is written, naming the code and the alarm's
// reason, with no run value set and the line held.
TEST_F(SerialNumber590, AnAccessorySnNotGivenFailsTheItemBeforeTheDutIsWritten)
{
    key = serial_key;
    zv_test::dut_on_vdut<serial_map_dut> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    // Taken before the run, to show afterwards that the field was not touched.
    const bytes before = eeprom_at(device, 30011);
    // This is two below 2 to the power 64, so the number after it would be the largest a 64-bit
    // counter can hold, past the last one accepted.
    std::uint64_t counter = 18446744073709551614ull;
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_set, counter);
    auto t = make(dut);
    const auto result = t->registry.at(590000)(590, "PREFIX AB OPTION autosn SNMODE acc_sn PARAM_DYNAMIC 0", {});
    const std::string refusal = "The accessory's S/N 18446744073709551614 cannot be given: the one after it would be "
                                "past 18446744073709551614, the last one the station reads\nType a lower one on the "
                                "SYSTEM page and press APPLY.";
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.code, 97);
    EXPECT_EQ(result.message, refusal);
    EXPECT_EQ(t->results.count("XXXXXX_CTRL_SPP_ACCSN"), 0u);
    EXPECT_EQ(eeprom_at(device, 30011), before) << "nothing written to the DUT";
    // The hold's alarm begins with the same text as the item's message and adds a fixed ending, so
    // both name the same reason.
    EXPECT_EQ(br::the_station_hold().log_alarm(), refusal + "\n" + br::text_counter_save_alarm_end);
    t.reset();
    dut.reset();
}

TEST_F(SerialNumber590, StringTable)
{
    key = serial_key;
    zv_test::dut_on_vdut<serial_map_dut> device(key);
    handle<zd::dutbase_type> dut(&device.dut());
    preload_table(device);
    const bytes table_before = eeprom_at(device, 30022);

    // Twelve characters replace "old1234": the table grows by 5 and so do the six offsets.
    auto t = make(dut, 0x0000000000AB);
    const auto result = t->registry.at(590000)(590, "PREFIX \"\" OPTION M SNMODE both PARAM_DYNAMIC 1", {});
    EXPECT_EQ(result.code, 97);   // the serial number has no string-table form
    EXPECT_EQ(t->results.at("059015:SN"), t->results.at("059010:ACCSN"));
    // The table is checked although the run failed: the accessory number is written before the
    // serial number is refused.
    const std::string serial = t->results.at("059010:ACCSN");
    ASSERT_EQ(serial.size(), 12u);
    const bytes table = eeprom_at(device, 30022);
    // The new string takes bytes 10 to 21 and its terminator is at 22, so the next string starts
    // at 23 instead of 18.
    EXPECT_EQ(std::string(table.begin() + 10, table.begin() + 22), serial);
    EXPECT_EQ(table[22], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.data()) + 23), "s1");
    // Each later offset must grow by 5: the first goes from 18 to 23, the last from 33 to 38.
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(eeprom_at(device, 30015 + i)[0], 18 + 3 * (i - 1) + 5) << i;
    EXPECT_EQ(table.size(), table_before.size());
    t.reset();

    // A table whose last string ends at the item's end: moved by 5 bytes its
    // offset still lies within the table, its bytes would not. Nothing is written.
    preload_table(device);
    // The table was moved by the first run, so it has been preloaded again. Its length is 64 here.
    const std::size_t length = table_before.size();
    // The last string now starts at 56. Moved by 5 it would start at 61, still inside, but its 8
    // bytes would end at 69.
    put(device, 30021, {static_cast<std::uint8_t>(length - 8)});
    bytes tail = eeprom_at(device, 30022);
    // Eight characters are copied, so the terminator of the seven letters goes along and fills the
    // last byte of the table.
    std::copy_n("abcdefg", 8, tail.end() - 8);
    put(device, 30022, tail);
    const bytes before_overflow = eeprom_at(device, 30022);
    auto overflow = make(dut, 0x0000000000AB);
    EXPECT_EQ(overflow->registry.at(590000)(590, "PREFIX \"\" OPTION M SNMODE ACC_SN PARAM_DYNAMIC 1", {}).code, 1);
    // The check has to come before the first write: neither the table nor the offset below may
    // have moved.
    EXPECT_EQ(eeprom_at(device, 30022), before_overflow);
    EXPECT_EQ(eeprom_at(device, 30016)[0], 18);
    overflow.reset();
    dut.reset();
}

}  // namespace
