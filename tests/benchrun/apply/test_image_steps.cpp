/*
 * Runs single steps of the apply engine that turn hex blocks of a script into EEPROM images,
 * EEPROM patches and flash banks. A test puts an item's parameters and its block into the engine's
 * script, calls the step with the item number times 1000, and gets an empty string or an error
 * text back. Results land in the engine's results or in the shared store. A step that succeeds
 * takes its block out of the script and one that fails leaves it, so a test must supply the block
 * again before it repeats a successful step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/eeprom_image_steps.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/apply/station_intel_hex.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/store_fixture.h"
#include "support/file_fixtures.h"
#include "support/intel_hex_records.h"
#include "zvbttool/util/crc16.h"

namespace test_image_steps {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

constexpr std::uint32_t device_key = 0x0771A015;  // the fixtures' device

// Reads the checksum back out of the encoded container, so the tests need no second formula for
// it. The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::uint32_t container_checksum(const byte_vector& file)
{
    bin_image decoded;
    EXPECT_TRUE(e2pfile::parse_bin(file, decoded));
    return decoded.header.checksum;
}

// Cuts each wide character down to one byte, which is right for ASCII text such as Intel HEX lines
// and would garble anything else.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::string bank_line(std::uint16_t bank) { return narrow(zv_test::intel_hex_bank(bank)); }
// The 0 is the Intel HEX record type for data. The address is the 16-bit offset within the bank
// chosen by the bank line before it.
std::string data_line(std::uint16_t address, const byte_vector& data)
{
    return narrow(zv_test::intel_hex_record(0, address, data));
}

class image_step_test : public zv_test::station_store_test {
protected:
    image_step_test()
    {
        init_datacenter_defaults();
        // The defaults for the tests are an EEPROM of 512 bytes and the device of the sample
        // patches. Both keys are written after the defaults, and a test for another size
        // overwrites the first one.
        dc_set_size(EEPROM_DUT_MAX_SIZE, 512);
        dc_set_size(DEVICE_ID, device_key);
    }

    // Both give references into the engine's own context. Assigning an empty value, as the loops
    // do, therefore resets what the next step will read.
    msf_content& script() { return engine.context().script; }
    apply_results& results() { return engine.context().results; }

    // Item 500 or 9705 on a container of the image.
    void image_item(std::uint32_t item, const bin_image& image, int version, const std::string& vfyonly = "OFF",
                    std::optional<std::uint32_t> checksum = std::nullopt)
    {
        // Encodes the image, stores it as hex lines in block IMG500 or IMG9705 and points the item
        // at it. CHECKSUM is written in hexadecimal and is the container's own sum unless the
        // caller passes another, and VFYONLY is added for item 500 alone.
        const byte_vector file = zv_test::container_bytes(image, version);
        const std::string block = format_string("IMG%u", item);
        script().ext_data[block] = zv_test::hex_block_lines(file);
        std::string params = format_string("RAW %s CHECKSUM %X", block.c_str(),
                                           checksum ? *checksum : container_checksum(file));
        if (item == 500)
            params += " VFYONLY " + vfyonly;
        script().items[item] = params;
    }

    void patch_item(const ipf_patch& patch, const std::string& vfyonly = "OFF")
    {
        // Blank lines are dropped before the patch text becomes a block of the script.
        script().ext_data["PATCH"] = zv_test::without_empty(zv_test::ipf_lines(patch));
        script().items[550] = "PATCHDATA PATCH VFYONLY " + vfyonly;
    }

    // Must be declared before the engine, which is constructed with it: members are built in this
    // order and destroyed in reverse, so the host outlives the engine.
    zv_test::recording_host host;
    apply_engine engine{host};
};

// ---- items 500 and 9705 ----

TEST_F(image_step_test, TheWriteImageIsFittedToTheDutOrRefused)
{
    // Four images of 1024 bytes that differ in the upper half and in v4_word, the customer size
    // checked for version 4. Where the upper 512 bytes are all 0xFF, nothing is lost when the
    // image is cut for a 512-byte EEPROM.
    bin_image erased_tail = zv_test::sample_image(1024);
    std::fill(erased_tail.header.data.begin() + 512, erased_tail.header.data.end(), 0xFF);
    erased_tail.v4_word = 512;
    bin_image written_tail = zv_test::sample_image(1024);
    written_tail.v4_word = 512;
    bin_image customer_2048 = zv_test::sample_image(1024);
    customer_2048.v4_word = 2048;
    bin_image customer_0 = zv_test::sample_image(1024);
    std::fill(customer_0.header.data.begin() + 512, customer_0.header.data.end(), 0xFF);
    customer_0.v4_word = 0;

    // A DUT of 2048 is larger than the 1024 bytes of the image, and a customer size of 2048 is
    // larger than a DUT of 1024; the two give different texts. A customer size of 0 sets no limit.
    // The last image has data above byte 512, so cutting it is refused.
    const struct {
        const char* name;
        const bin_image* image;
        int version;
        std::uint32_t dut;
        const char* error;
    } rows[] = {
        {"an erased tail is cut", &erased_tail, 4, 512, ""},
        {"a smaller DUT than the data keeps it whole", &erased_tail, 3, 1024, ""},
        {"a DUT bigger than the data", &erased_tail, 4, 2048,
         "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM500's default bin"},
        {"a customer size above the DUT", &customer_2048, 4, 1024,
         "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM500's customer setting"},
        {"a customer size of 0", &customer_0, 4, 512, ""},
        {"a cut that would drop data", &written_tail, 3, 512,
         "[ERROR] ITEM500's image of 1024 bytes does not fit the EEPROM of 512 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One engine serves all rows, so script and results are emptied first. Otherwise an image
        // from an earlier row would still be there when a refused row expects empty content.
        script() = {};
        results() = {};
        dc_set_size(EEPROM_DUT_MAX_SIZE, row.dut);
        image_item(500, *row.image, row.version);
        EXPECT_EQ(engine.step_eeprom_image(500000), row.error);
        if (std::string(row.error).empty()) {
            // The size is asserted first because std::equal below walks the whole content and
            // reads that many bytes of the source image.
            ASSERT_EQ(results().eeprom_content.size(), row.dut);
            EXPECT_TRUE(std::equal(results().eeprom_content.begin(), results().eeprom_content.end(),
                                   row.image->header.data.begin()));
            EXPECT_EQ(script().ext_data.count("IMG500"), 0u);
            EXPECT_TRUE(results().eeprom_has_write);
            EXPECT_TRUE(results().eeprom_image_written);
        } else {
            EXPECT_TRUE(results().eeprom_content.empty());
            EXPECT_EQ(script().ext_data.count("IMG500"), 1u);
        }
    }
}

TEST_F(image_step_test, ImageParametersAndChecksumsAreChecked)
{
    const bin_image image = zv_test::sample_image(512);
    const std::uint32_t sum = container_checksum(zv_test::container_bytes(image, 4));

    // A CHECKSUM written in decimal digits is read as hexadecimal.
    image_item(500, image, 4, "OFF", std::stoul(std::to_string(sum), nullptr, 16));
    script().items[500] = format_string("RAW IMG500 CHECKSUM %u VFYONLY OFF", sum);
    EXPECT_EQ(engine.step_eeprom_image(500000), "[ERROR] Load EEPROM Data Failed");

    // The failed step left block IMG500 in the script, so replacing the parameters is enough for
    // the following cases: one without CHECKSUM and one with a VFYONLY that is neither ON nor OFF.
    script().items[500] = "RAW IMG500 VFYONLY OFF";
    EXPECT_EQ(engine.step_eeprom_image(500000), "[ERROR] Get Parameter Data Failed");
    script().items[500] = format_string("RAW IMG500 CHECKSUM %X VFYONLY maybe", sum);
    EXPECT_EQ(engine.step_eeprom_image(500000), "[ERROR] Get Parameter Data Failed");
    script().items.erase(500);
    EXPECT_EQ(engine.step_eeprom_image(500000), "[ERROR] Get EERPOM Information Failed : NOT EEPROM data");
    EXPECT_EQ(engine.step_eeprom_verify(9705000), "[ERROR] Get EERPOM Information Failed : NOT EEPROM data");

    // Verify-only: the image is kept for the comparison, nothing is to be written.
    image_item(500, image, 4, "ON");
    EXPECT_EQ(engine.step_eeprom_image(500000), "");
    EXPECT_FALSE(results().eeprom_has_write);
    EXPECT_FALSE(results().eeprom_image_written);

    // Item 9705: its own texts, no flags.
    dc_set_size(EEPROM_DUT_MAX_SIZE, 1024);
    // The first call fails because a DUT of 1024 is larger than the 512 bytes of the image. The
    // block survives that failure, so once the size is put right the same item succeeds without
    // being set again.
    image_item(9705, image, 4);
    EXPECT_EQ(engine.step_eeprom_verify(9705000),
              "[ERROR] Defind Max. size or ITEM 10's eeprom size is bigger then ITEM 9705's default bin");
    dc_set_size(EEPROM_DUT_MAX_SIZE, 512);
    EXPECT_EQ(engine.step_eeprom_verify(9705000), "");
    EXPECT_EQ(results().eeprom_verify_content, image.header.data);
    EXPECT_FALSE(results().eeprom_has_write);

    // With the size key gone the step cannot fit any image. Its text is the one here without the
    // [ERROR] prefix.
    dc_remove_element(EEPROM_DUT_MAX_SIZE);
    image_item(500, image, 4);
    EXPECT_EQ(engine.step_eeprom_image(500000), "Get DUT eeprom information failed");
}

// ---- item 550 ----

ipf_patch patch_of(std::vector<e2p_record> records, std::uint32_t device = device_key)
{
    // Starts from the sample patch and replaces the device and the records, so a test can vary
    // these two alone.
    ipf_patch patch = zv_test::sample_patch();
    patch.device = device;
    patch.entries = std::move(records);
    return patch;
}

e2p_record byte_record(std::uint32_t address, byte_vector data)
{
    return e2p_record(e2p_record::kind_data, "", address, std::move(data), 0);
}
e2p_record bit_record(std::uint32_t address, std::uint8_t value, std::uint8_t mask)
{
    // Holds a value of one byte with a mask of the bits it may change; the other bits of the
    // EEPROM byte stay as they are. A byte record has mask 0 and carries whole bytes.
    return e2p_record(e2p_record::kind_value, "", address, {value}, mask);
}

TEST_F(image_step_test, PatchRecordsAreCheckedAgainstTheDut)
{
    // The EEPROM has 512 bytes, and a record fits if its address plus its length is at most that.
    // Two bytes at 511 would end at 513 and are refused, while two at 510 end at exactly 512.
    // Records before the last one are checked too, since they need not be sorted by address.
    const struct {
        const char* name;
        ipf_patch patch;
        const char* error;
    } rows[] = {
        {"a lone bit record at 0 needs no size", patch_of({bit_record(0, 1, 1)}), "[ERROR] Load EEPROM Patch Failed"},
        {"another device", patch_of({byte_record(0, {1})}, 0x12345678), "[ERROR] Load EEPROM Patch Failed"},
        {"no record", patch_of({}), "[ERROR] Load EEPROM Patch Failed"},
        {"the last record past the end", patch_of({byte_record(0, {1}), byte_record(511, {1, 2})}),
         "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM550's customer setting"},
        {"an earlier byte record past the end", patch_of({byte_record(600, {1}), byte_record(0, {1})}),
         "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM550's customer setting"},
        {"an earlier bit record past the end", patch_of({bit_record(512, 1, 1), bit_record(4, 1, 1)}),
         "[ERROR] Defind Max. size or ITEM10's eeprom size is bigger then ITEM550's customer setting"},
        {"records up to the last byte", patch_of({byte_record(510, {1, 2}), bit_record(511, 1, 1)}), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script() = {};
        results() = {};
        patch_item(row.patch, "ON");
        EXPECT_EQ(engine.step_eeprom_patch(550000), row.error);
        EXPECT_EQ(script().ext_data.count("PATCH"), std::string(row.error).empty() ? 0u : 1u);
    }
    // Both cases fail before any block is read: the first item has no VFYONLY, and in the second
    // the item itself is missing.
    script().items[550] = "PATCHDATA PATCH";
    EXPECT_EQ(engine.step_eeprom_patch(550000), "[ERROR] Get Information Failed");
    script().items.erase(550);
    EXPECT_EQ(engine.step_eeprom_patch(550000), "[ERROR] Get EEPROM Patch Information Failed");
}

TEST_F(image_step_test, APatchIsMergedOnlyWhenBothItemsAgree)
{
    bin_image image = zv_test::sample_image(512);
    image.header.data[0x20] = 0x3C;
    // The records overlap on purpose. The first writes 0xAA and 0xBB to 0x10 and 0x11, the second
    // then sets 0x11 to 0xCC, and the third changes just the low four bits of 0x20.
    const ipf_patch patch =
        patch_of({byte_record(0x10, {0xAA, 0xBB}), byte_record(0x11, {0xCC}), bit_record(0x20, 0xA5, 0x0F)});

    const struct {
        const char* image_vfyonly;
        const char* patch_vfyonly;
        bool merged;
    } rows[] = {{"OFF", "OFF", true}, {"ON", "ON", true}, {"OFF", "ON", false}, {"ON", "OFF", false}};
    // The image step has to run before the patch step, because the patch is merged into the image
    // already held in the results. When the VFYONLY settings differ, one item writes and the other
    // just compares, so the image stays as it was and the records are kept separately.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.image_vfyonly) + "/" + row.patch_vfyonly);
        script() = {};
        results() = {};
        image_item(500, image, 4, row.image_vfyonly);
        patch_item(patch, row.patch_vfyonly);
        ASSERT_EQ(engine.step_eeprom_image(500000), "");
        ASSERT_EQ(engine.step_eeprom_patch(550000), "");
        const byte_vector& content = results().eeprom_content;
        if (row.merged) {
            EXPECT_EQ(content[0x10], 0xAA);
            EXPECT_EQ(content[0x11], 0xCC);  // the later record wins
            EXPECT_EQ(content[0x20], 0x35);  // (0xA5 & 0x0F) | (0x3C & 0xF0)
            EXPECT_TRUE(results().patch_byte_records.empty());
            EXPECT_TRUE(results().patch_bit_records.empty());
        } else {
            EXPECT_EQ(content, image.header.data);
            EXPECT_EQ(results().patch_byte_records.size(), 2u);
            EXPECT_EQ(results().patch_bit_records.size(), 1u);
        }
    }

    // Without item 500 the records stay for the run; with it but no image the merge is refused.
    script() = {};
    results() = {};
    // The records go into the results because no item 500 exists. After that, item 500 is added
    // without running its step: its VFYONLY agrees with the patch, so a merge is due, but there is
    // no image to merge into.
    patch_item(patch);
    EXPECT_EQ(engine.step_eeprom_patch(550000), "");
    EXPECT_EQ(results().patch_byte_records.size(), 2u);
    EXPECT_TRUE(results().eeprom_has_write);
    // The successful step above removed the PATCH block, so it is supplied again.
    patch_item(patch);
    script().items[500] = "RAW X CHECKSUM 0 VFYONLY OFF";
    EXPECT_EQ(engine.step_eeprom_patch(550000), "[ERROR] EEPROM Buffer Is Empty Of Marge");
}

TEST_F(image_step_test, AnAppliedScriptPublishesTheImagesWithoutTheirBlocks)
{
    image_item(500, zv_test::sample_image(512), 4);
    patch_item(patch_of({byte_record(0, {0x42})}));
    script().ext_data["KEPT"] = {"line"};
    publish_msf_to_dc(script());
    // These steps are replaced by stubs that report success, so the run depends on the image and
    // patch steps alone.
    for (const std::uint32_t key : {100u, 200u, 150u, 999u})
        engine.register_step(key, [](apply_engine&, std::uint32_t) { return std::string(); });
    engine.reset_applied_state();
    engine.run();
    ASSERT_EQ(host.endings.size(), 1u);
    EXPECT_EQ(host.endings[0].error, "");
    byte_vector content;
    ASSERT_TRUE(dc_get_bytes(EEPROM_CONTENT, content));
    // Byte 0 comes from the patch, so the published content is the merged image. The list of
    // records is empty for the same reason: nothing is left to write after the image.
    EXPECT_EQ(content[0], 0x42);
    EXPECT_TRUE(get_e2p_patch().first.empty());
    const auto blocks = get_msf_ext_data();
    // The script was published with its blocks before the run, so their absence now shows that the
    // run published it again. KEPT shows that blocks no image step used are left alone.
    EXPECT_EQ(blocks.count("IMG500"), 0u);
    EXPECT_EQ(blocks.count("PATCH"), 0u);
    EXPECT_EQ(blocks.count("KEPT"), 1u);
}

// ---- items 20, 9850, 9870 ----

struct hex_case {
    const char* name;
    std::vector<std::string> lines;
    // Expected result for the flash and the application code variants, which share it; ui_ok is
    // for the UI variant.
    bool flash_ok;
    bool ui_ok;
};

TEST_F(image_step_test, TheHexReaderRefusesBadBlocksInEveryVariant)
{
    const std::string data16 = data_line(0, byte_vector(16, 0x11));
    std::string short_data = data16;
    // The last four characters are the final data byte and the record's sum. Erasing two of them
    // from there removes the data byte and keeps the sum, while the count still says 16.
    short_data.erase(short_data.size() - 4, 2);  // count 16 with 15 data bytes
    const std::string eof_bad_sum = ":00000001FE";
    // A bank line must come before any data, and banks go up to 16. Banks 0 and 2 without 1 leave
    // a gap that the UI variant alone accepts. The line ":0000000" has 8 characters where the
    // colon, count, address and type need 9, and 16 bytes at 0xFFF8 would end at 0x10008, past the
    // 0x10000 bytes of a bank.
    const hex_case rows[] = {
        {"a data record first", {data16}, false, false},
        {"an end record with a bad sum is skipped", {bank_line(0), data16, eof_bad_sum}, true, true},
        {"count 16 with 15 bytes", {bank_line(0), short_data}, false, false},
        {"bank 16 accepted", {bank_line(16), data16}, false, true},
        {"bank 17 refused", {bank_line(17), data16}, false, false},
        {"banks 0 and 2", {bank_line(0), data16, bank_line(2), data16}, false, true},
        {"a non-hexadecimal line", {bank_line(0), ":10000000G1"}, false, false},
        {"an address record of one byte", {":0100000400FB"}, false, false},
        {"a line shorter than its header", {bank_line(0), ":0000000"}, false, false},
        {"a record past the bank", {bank_line(0), data_line(0xFFF8, byte_vector(16, 1))}, false, false},
        {"no bank at all", {":00000001FF"}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script().ext_data["HEX"] = row.lines;
        hex_image image;
        // Bank 16 alone leaves 0..15 empty: only the UI variant takes that.
        EXPECT_EQ(read_intel_hex(script(), "HEX", hex_variant::flash, zv_test::lines_digest_sum(row.lines), image),
                  row.flash_ok && std::string(row.name) != "bank 16 accepted");
        // Flash and application code get the right digest, so a refusal comes from the lines
        // themselves. The UI variant gets 0 and still accepts good blocks: it does not compare a
        // digest.
        EXPECT_EQ(read_intel_hex(script(), "HEX", hex_variant::application_code, zv_test::lines_digest_sum(row.lines), image),
                  row.flash_ok);
        EXPECT_EQ(read_intel_hex(script(), "HEX", hex_variant::application_ui, 0, image), row.ui_ok);
    }
}

TEST_F(image_step_test, BanksAreCutAndTheFlashCrcCoversThemWhole)
{
    // Covers the three ways a bank can end: data cut after its last used byte, a bank with nothing
    // but 0xFF, and a single byte at 0x10, which makes 0x11 bytes and is padded to 0x14.
    const std::vector<std::string> lines = {bank_line(0), data_line(0x1230, {1, 2, 3, 4, 5}), bank_line(1),
                                            data_line(0x0000, {0xFF, 0xFF}), bank_line(2), data_line(0x10, {9})};
    script().ext_data["HEX"] = lines;
    hex_image image;
    // The lines are good, so the digest that is off by one is the sole reason for this refusal.
    EXPECT_FALSE(read_intel_hex(script(), "HEX", hex_variant::flash, zv_test::lines_digest_sum(lines) + 1, image));
    ASSERT_TRUE(read_intel_hex(script(), "HEX", hex_variant::flash, zv_test::lines_digest_sum(lines), image));
    ASSERT_EQ(image.banks.size(), 3u);
    EXPECT_EQ(image.banks[0].size(), 0x1238u);  // last byte at 0x1234, padded to 4
    EXPECT_EQ(image.banks[0][0x1234], 5);
    EXPECT_EQ(image.banks[0][0x1235], 0xFF);
    EXPECT_TRUE(image.banks[1].empty());         // all 0xFF
    EXPECT_EQ(image.banks[2].size(), 0x14u);

    // The CRC runs over three full banks of 64 KiB filled with 0xFF, not over the cut ones. The 9
    // of bank 2 therefore sits at 0x20010 here, and the empty bank 1 counts with all its bytes.
    byte_vector whole(3 * 0x10000, 0xFF);
    std::copy_n(byte_vector{1, 2, 3, 4, 5}.begin(), 5, whole.begin() + 0x1230);
    whole[2 * 0x10000 + 0x10] = 9;
    EXPECT_EQ(image.crc, crc16_ccitt(whole.data(), whole.size()));
}

TEST_F(image_step_test, ASkippedBankSelectedLaterIsErasedStorage)
{
    // Bank 2 comes before bank 1 and bank 0 is never chosen. A bank's place in the result is its
    // number, not its order in the block, so the vector has three entries with the first one
    // empty.
    const std::vector<std::string> lines = {bank_line(2), data_line(0, {7}), bank_line(1), data_line(4, {8})};
    script().ext_data["HEX"] = lines;
    hex_image image;
    ASSERT_TRUE(read_intel_hex(script(), "HEX", hex_variant::application_ui, 0, image));
    ASSERT_EQ(image.banks.size(), 3u);
    EXPECT_TRUE(image.banks[0].empty());
    // The one byte at address 4 is preceded by four bytes of 0xFF and followed by three more,
    // which pad the length from 5 to 8.
    EXPECT_EQ(image.banks[1], (byte_vector{0xFF, 0xFF, 0xFF, 0xFF, 8, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(image.banks[2], (byte_vector{7, 0xFF, 0xFF, 0xFF}));
}

TEST_F(image_step_test, TheFlashStepsPublishTheirBanksAndLengths)
{
    const std::vector<std::string> code = {bank_line(0), data_line(0, {1, 2, 3, 4})};
    script().ext_data["FLASH"] = code;
    script().items[20] = format_string("FLASHDATA FLASH CHECKSUM %X", zv_test::lines_digest_sum(code));
    EXPECT_EQ(engine.step_flash_image(20000), "");
    std::vector<byte_vector> banks;
    ASSERT_TRUE(dc_get_bytes_vector(FLASH_IMAGES, banks));
    EXPECT_EQ(banks, (std::vector<byte_vector>{{1, 2, 3, 4}}));
    EXPECT_EQ(script().ext_data.count("FLASH"), 0u);

    script().ext_data["CODE"] = code;
    // Flipping the lowest bit gives a digest that is certain to differ, while all parameters are
    // present. The step therefore fails on loading, not on its parameters, and the block stays.
    script().items[9850] = format_string("APP_CODE_HEX CODE CHECKSUM %X UI_START_OFFSET 8000 UI_TOTAL_LENGTH 100",
                                         zv_test::lines_digest_sum(code) ^ 1);
    EXPECT_EQ(engine.step_app_code(9850000), "[ERROR] Load Flash Failed");  // the digest differs
    EXPECT_EQ(script().ext_data.count("CODE"), 1u);
    // UI_TOTAL_LENGTH is missing, and this is reported before the wrong checksum could matter.
    script().items[9850] = "APP_CODE_HEX CODE CHECKSUM 1 UI_START_OFFSET 8000";
    EXPECT_EQ(engine.step_app_code(9850000), "[ERROR] Get Flash Information Failed");

    // Bank 0 is filled up to its last byte and bank 1 ends at 0x100, so the image ends at 0x10100.
    const std::vector<std::string> ui = {bank_line(0), data_line(0xFFF0, byte_vector(16, 1)), bank_line(1),
                                         data_line(0xFC, {1, 2, 3, 4})};
    script().ext_data["UI"] = ui;
    // The offset is hexadecimal, and a length of 0 asks the step to work it out: 0x10100 minus
    // 0x8000 gives the 0x8100 expected below.
    script().items[9870] = "APP_UI_HEX UI UI_START_OFFSET 8000 UI_TOTAL_LENGTH 0";
    EXPECT_EQ(engine.step_app_ui(9870000), "");
    std::uint32_t length = 0;
    ASSERT_TRUE(dc_get_size(APP_UI_TOTAL_LENGTH, length));
    EXPECT_EQ(length, 0x8100u);

    // The success above removed the block. It is set again so that this case fails on its offset,
    // 0x20000, which lies past the image end.
    script().ext_data["UI"] = ui;
    script().items[9870] = "APP_UI_HEX UI UI_START_OFFSET 20000 UI_TOTAL_LENGTH 0";
    EXPECT_EQ(engine.step_app_ui(9870000),
              "[ERROR] Get application mode ui information failed !\r\nUI_START_OFFSET 0x20000 is past the image end 0x10100");
    // Without UI_TOTAL_LENGTH the same message appears but with no second line, since no offset
    // has been compared yet.
    script().items[9870] = "APP_UI_HEX UI UI_START_OFFSET 0";
    EXPECT_EQ(engine.step_app_ui(9870000), "[ERROR] Get application mode ui information failed !");
}

}  // namespace
