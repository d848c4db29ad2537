// Apply without a window: the worker over fake seams.
#include <gtest/gtest.h>

#include "burnix/apply_worker.h"
#include "burnix/result_log.h"
#include "support/file_fixtures.h"
#include "support/scratch_dir.h"
#include "support/intel_hex_records.h"
#include "zvbttool/util/crc16.h"

namespace test_apply {

using zvbttool::apply_result;
using zvbttool::byte_vector;
using zvbttool::flash_config;

using zv_test::intel_hex_record;
std::wstring hex_record(std::uint8_t type, std::uint16_t address, const byte_vector& data) { return intel_hex_record(type, address, data); }
// Selects the 64 KiB bank for the records that follow: after bank 2, a record at 0x1234 lands in
// flash_banks[2] at that offset.
std::wstring hex_bank(std::uint16_t n) { return zv_test::intel_hex_bank(n); }

// Writes each byte as two hex digits and returns the text as two lines, so a loader has to join
// the lines before it decodes them. With an odd number of bytes the cut falls inside one: 3 bytes
// give 6 digits, split 3 and 3.
std::vector<std::wstring> hex_lines(const zvbttool::byte_vector& bytes)
{
    std::string text;
    for (auto b : bytes)
        text += zvbttool::format_string("%02X", b);
    return {zvbttool::to_wide(text.substr(0, text.size() / 2)), zvbttool::to_wide(text.substr(text.size() / 2))};
}

// The fake dialog: records what the worker asked and showed.
struct fake_dialog {
    // An empty answer means the settings were accepted; other text is the error that ends the
    // apply.
    std::string validate_answer;
    bool yes = true;
    // An empty optional stands for a prompt that gave no key, which the worker reports differently
    // from an empty string. The default has the eight characters the format check accepts.
    std::optional<std::string> key = std::string("12345678");
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    int key_prompts = 0;
    int handed = 0;
    int closed = 0;
    std::vector<bool> progress;

    // The functions capture this object by pointer, so it must stay in place while the worker
    // runs. The lists and counts are not cleared between runs: a test that applies twice with one
    // dialog sees the sum, which is why exact checks come after the first run or use a fresh
    // dialog.
    zvbttool::apply_seams seams()
    {
        zvbttool::apply_seams s;
        s.validate = [this] { return validate_answer; };
        s.show_error = [this](const std::string& t) { errors.push_back(t); };
        s.ask_yes_no = [this](const std::string& q) {
            questions.push_back(q);
            return yes;
        };
        s.ask_permission_key = [this] {
            ++key_prompts;
            return key;
        };
        s.progress = [this](bool on) { progress.push_back(on); };
        s.hand_over = [this](const flash_config&) { ++handed; };
        s.close = [this] { ++closed; };
        return s;
    }
};

// A BOOT-mode record for a key the tables do not know (its EEPROM size comes from item 10).
flash_config script(std::uint32_t mode = 0)
{
    flash_config config;
    config.settings[zvbttool::key_device_key] = std::to_string(0x0181F012u);
    config.settings[zvbttool::key_write_mode] = std::to_string(mode);
    // Size code 0 gives the 1024 bytes that the image and patch tests below rely on; codes 1 and 3
    // give 2048 and 8192.
    config.script_items[10] = L"EEPTYPE 2 PARAM_EEPSIZE 0";
    return config;
}

// The configuration is passed by reference because the worker writes its findings into it, and the
// tests read them there afterwards.
apply_result apply(flash_config& config, fake_dialog& dialog) { return zvbttool::apply_worker(config, dialog.seams()); }

TEST(apply, no_loaded_item)
{
    auto config = script();
    // Neither an unknown item nor the size item 10 counts as something to run, so this script is
    // as good as empty.
    config.script_items[9999] = L"NOTHING 1";
    fake_dialog dialog;
    EXPECT_EQ(apply(config, dialog).error, "No choice test items, please check msf file");
    EXPECT_EQ(dialog.errors, (std::vector<std::string>{"No choice test items, please check msf file"}));
    // Progress must be switched off again on the failing path too, or the dialog would stay busy.
    EXPECT_EQ(dialog.progress, (std::vector<bool>{true, false}));
    EXPECT_EQ(dialog.handed, 0);
}

TEST(apply, a_missing_script_file_is_named_and_a_script_without_items_keeps_its_text)
{
    zv_test::scratch_dir dir;
    auto config = script();
    config.settings[zvbttool::key_msf_path] = dir.file("gone.msf").string();
    fake_dialog dialog;
    EXPECT_EQ(apply(config, dialog).error, "The msf file does not exist: " + dir.file("gone.msf").string());
    EXPECT_EQ(dialog.handed, 0);

    // The file now exists but holds no item lines. Item 10 is still in the configuration from
    // script(), and that does not make up for it.
    config.settings[zvbttool::key_msf_path] = dir.write("empty.msf", "PRODUCTNAME x\n").string();
    EXPECT_EQ(apply(config, dialog).error, "No choice test items, please check msf file");
}

TEST(apply, logging_on_refuses_a_log_folder_that_cannot_be_created_or_written)
{
    zv_test::scratch_dir dir;
    // A folder under a regular file cannot be made, not even by a privileged user.
    const auto blocked = dir.write("plain", "x") / "logs";
    auto config = script();
    // Gives the script an item, so that the missing-items error cannot hide the log folder error.
    config.script_items[20] = L"PATH a.hex";
    config.settings[zvbttool::key_log_enable] = "on";
    config.settings[zvbttool::key_log_path] = blocked.string();
    fake_dialog dialog;
    const std::string error = apply(config, dialog).error;
    // Only the start of the message is compared, since what follows the colon is the reason for
    // the failure and can differ between systems.
    EXPECT_EQ(error.rfind("Cannot create the log folder " + blocked.string() + ": ", 0), 0u) << error;
    EXPECT_EQ(dialog.errors, (std::vector<std::string>{error}));
    EXPECT_EQ(dialog.handed, 0);

    config.settings[zvbttool::key_log_path] = "";
    EXPECT_EQ(apply(config, dialog).error, "Logger path is empty");

    // Logging off: the folder is not looked at; a writable one is made and left empty.
    config.settings[zvbttool::key_log_enable] = "off";
    config.settings[zvbttool::key_log_path] = blocked.string();
    // The run may still end in some other error; the check only rules out the folder message. The
    // blocked path is the same one that failed above.
    EXPECT_NE(apply(config, dialog).error.rfind("Cannot", 0), 0u);
    // None of the levels a, b and logs exists yet, so the call has to create the whole chain. An
    // empty return value means success.
    const auto deep = dir.file("a") / "b" / "logs";
    EXPECT_EQ(zvbttool::check_log_folder(deep), "");
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(std::filesystem::is_empty(deep));
}

TEST(apply, validation_failure_is_shown)
{
    auto config = script();
    fake_dialog dialog;
    dialog.validate_answer = "Please Select COM Port";
    EXPECT_EQ(apply(config, dialog).error, "Please Select COM Port");
    // The helper never sets this key, so the worker must have written "off" itself although the
    // validation refused the settings.
    EXPECT_EQ(config.settings[zvbttool::key_flash], "off");
}

TEST(apply, write_mode_is_enforced_for_ram_and_flash_items)
{
    auto config = script(1);
    config.script_items[10] = L"EEPTYPE 2 PARAM_EEPSIZE 3";
    config.script_items[15] = L"TESTMODE Normal";
    // No data named "missing" is supplied, yet the RAM item's mode error is the one reported. Item
    // 500 never gets as far as its own failure.
    config.script_items[500] = L"PATH x RAW missing";
    fake_dialog dialog;
    const apply_result result = apply(config, dialog);
    EXPECT_EQ(result.error, "Check RAM Status item Only Supported in Boot Mode");
    // The size is filled in even though the apply failed, so it is worked out before the items are
    // refused.
    EXPECT_EQ(result.eeprom_size, 8192u);  // code 3 in VODX mode
    config = script(1);
    // The data "y" does not exist either, but the mode is checked first.
    config.script_items[20] = L"PATH x FLASHDATA y";
    EXPECT_EQ(apply(config, dialog).error, "Write Flash Only Support Boot Mode");
}

TEST(apply, boot_mode_eeprom_size_question)
{
    auto config = script(0);
    config.script_items[10] = L"EEPTYPE 2 PARAM_EEPSIZE 1";  // 2048 bytes
    config.script_items[580] = L"ALGORITHM 1";
    fake_dialog dialog;
    // Item 10 says 2048 bytes, which Boot mode does not take as it stands. A yes to the question
    // replaces it with 1024, both in the result and in the settings; a no ends the apply.
    apply_result result = apply(config, dialog);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.eeprom_size, 1024u);
    EXPECT_EQ(config.settings[zvbttool::key_eeprom_size], "1024");
    EXPECT_EQ(config.settings[zvbttool::key_eeprom_chksum], "on");
    EXPECT_EQ(dialog.questions, (std::vector<std::string>{"Whether the EEPROM size is the 1k(24C08)?"}));
    EXPECT_EQ(dialog.handed, 1);
    EXPECT_EQ(dialog.closed, 1);

    dialog.yes = false;
    // Rebuilt because the first run changed the settings, among them the EEPROM size.
    config = script(0);
    config.script_items[10] = L"EEPTYPE 2 PARAM_EEPSIZE 1";
    config.script_items[580] = L"ALGORITHM 1";
    EXPECT_EQ(apply(config, dialog).error, "In Boot mode, EEPROM size MUST 1k(24C08)!");

    // An unknown key without item 10: no size at all.
    config = script(1);
    config.script_items.erase(10);
    config.script_items[580] = L"ALGORITHM 1";
    EXPECT_EQ(apply(config, dialog).error, "Get eeprom size failed, please check test item 10");
}

TEST(apply, i2c_parameters_end_apply_only_for_eeprom_items)
{
    // The generic object of chip 0x8017 reaches its EEPROM over I2C.
    auto config = script(0);
    config.settings[zvbttool::key_device_key] = std::to_string(0x00018017u);
    config.script_items.erase(10);
    config.script_items[580] = L"ALGORITHM 1";
    fake_dialog dialog;
    EXPECT_EQ(apply(config, dialog).error, "Get I2C data failed, please check test item 10");

    // With the EEPROM item gone, the same device without item 10 applies cleanly: the I2C data is
    // demanded only when an item needs it. The RAM item is accepted because script(0) is Boot
    // mode.
    config.script_items.erase(580);
    config.script_items[15] = L"TESTMODE Quick";
    EXPECT_EQ(apply(config, dialog).error, "");
    EXPECT_EQ(config.settings[zvbttool::key_ram_testmode], "Quick");
}

TEST(apply, flash_item_parameters)
{
    fake_dialog dialog;
    // Each row is one parameter line with its expected error. A null checksum means the setting is
    // not looked at, while "" requires it to be empty. A given checksum is stored in upper case
    // and padded to four digits, so 1a2 becomes 01A2. CHECKSUM or DELAY may stand before PATH, but
    // an unknown word there makes the path lookup fail.
    const struct {
        const wchar_t* params;
        const char* error;
        const char* checksum;
    } cases[] = {
        {L"CHECKSUM 1a2 PATH p FLASHDATA F", "", "01A2"},
        {L"DELAY 5 PATH p FLASHDATA F VERIFY 1 VFYONLY 1", "", ""},
        {L"OTHER 1 PATH p FLASHDATA F", "get flash path failed", nullptr},
        {L"PATH p FLASHDATA F CHECKSUM xyz", "get flash checksum error", nullptr},
        {L"PATH p FLASHDATA F VERIFY 2", "get flash verify param failed", nullptr},
        {L"PATH p FLASHDATA", "load flash error(PATH p FLASHDATA)", nullptr},
        {L"PATH p FLASHDATA G", "load flash extdata failed", nullptr},
        {L"PATH p FLASHDATA BAD", "flash images is empty", nullptr},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that a checksum stored by one row cannot satisfy the next.
        auto config = script(0);
        config.script_items[20] = c.params;
        config.script_extdata[L"F"] = {hex_bank(0), hex_record(0, 0x1233, {0x12})};
        // The letter G is not a hex digit, so this record yields no image at all and the error
        // speaks of empty images rather than of bad data.
        config.script_extdata[L"BAD"] = {L":0100000G01"};
        EXPECT_EQ(apply(config, dialog).error, c.error) << zvbttool::to_multibyte(c.params);
        if (c.checksum) {
            EXPECT_EQ(config.settings[zvbttool::key_flash_checksum], c.checksum);
        }
    }
}

TEST(apply, flash_banks_are_trimmed_and_the_crc_covers_skipped_banks)
{
    auto config = script(0);
    config.script_items[20] = L"PATH p FLASHDATA F";
    config.script_extdata[L"F"] = {hex_bank(0), hex_record(0, 0x1233, {0x12}), hex_bank(2), hex_record(0, 0x1234, {0x34})};
    fake_dialog dialog;
    ASSERT_EQ(apply(config, dialog).error, "");
    ASSERT_EQ(config.flash_banks.size(), 3u);
    // Bank 0 ends with the byte at 0x1233, so 0x1234 bytes are kept, already a multiple of four.
    // Bank 2 ends at 0x1234, which makes 0x1235 bytes, rounded up to 0x1238 and filled with 0xFF.
    EXPECT_EQ(config.flash_banks[0].size(), 0x1234u);
    EXPECT_TRUE(config.flash_banks[1].empty());
    EXPECT_EQ(config.flash_banks[2].size(), 0x1238u);
    EXPECT_EQ(config.flash_banks[2][0x1237], 0xFF);
    // The CRC is not taken over the trimmed banks. It covers three full banks of 0x10000 bytes,
    // including bank 1, which the file skips, with 0xFF wherever no record wrote. Trimming before
    // the CRC would change its value.
    byte_vector all(3 * 0x10000, 0xFF);
    all[0x1233] = 0x12;
    all[2 * 0x10000 + 0x1234] = 0x34;
    EXPECT_EQ(config.settings[zvbttool::key_flash_crc], std::to_string(zvbttool::crc16_ccitt(all.data(), all.size())));
    EXPECT_EQ(config.settings[zvbttool::key_flash_verify], "0");
    EXPECT_EQ(config.settings[zvbttool::key_flash], "on");
}

TEST(apply, eeprom_image_item)
{
    // 2048 bytes whose second kilobyte is erased padding: cut to the 1 KiB EEPROM.
    zvbttool::bin_image image = zv_test::sample_image(2048);
    std::fill(image.header.data.begin() + 1024, image.header.data.end(), 0xFF);
    const byte_vector bytes = zv_test::container_bytes(image, 3);
    fake_dialog dialog;
    auto config = script(0);
    config.script_items[10] = L"EEPTYPE 2 PARAM_EEPSIZE 1";
    config.script_items[500] = L"PATH p CHECKSUM 1a2 RAW E";
    config.script_extdata[L"E"] = hex_lines(bytes);
    ASSERT_EQ(apply(config, dialog).error, "");
    EXPECT_EQ(config.settings[zvbttool::key_eeprom_checksum], "01A2");
    EXPECT_EQ(config.settings[zvbttool::key_eeprom_vfyonly], "0");
    // The dialog answers yes to the size question, so the EEPROM counts as 1024 bytes and only the
    // first half of the image is kept.
    EXPECT_EQ(config.eeprom_images[0], byte_vector(image.header.data.begin(), image.header.data.begin() + 1024));

    // The same configuration is used again with just the item changed, so each error below comes
    // from the new parameters.
    config.script_items[500] = L"PATH p VFYONLY 2 RAW E";
    EXPECT_EQ(apply(config, dialog).error, "load eeprom vfyonly param failed");
    config.script_items[500] = L"PATH p RAW X";
    // Two bytes of valid hex, but far too short to be an image container.
    config.script_extdata[L"X"] = {L"0011"};
    EXPECT_EQ(apply(config, dialog).error, "load eeprom bin file failed");
}

// An image larger than the EEPROM is cut only where the cut bytes are padding;
// a data byte past the EEPROM's end fails the item and nothing is handed over.
TEST(apply, eeprom_image_larger_than_the_eeprom)
{
    struct row {
        int item;
        std::size_t data_byte;  // index set to data in an otherwise erased tail
        std::string error;
    };
    // The rows sit on the boundary: index 1023 is the last byte that fits, 1024 the first that
    // does not, and 8191 the last of the image. Item 9705 follows the same rule with its own
    // wording.
    const std::vector<row> rows = {
        {500, 1023, ""},
        {500, 1024, "Item 500 (write EEPROM): image of 8192 bytes does not fit the EEPROM of 1024 bytes"},
        {500, 8191, "Item 500 (write EEPROM): image of 8192 bytes does not fit the EEPROM of 1024 bytes"},
        {9705, 1023, ""},
        {9705, 4000, "Item 9705 (verify EEPROM): image of 8192 bytes does not fit the EEPROM of 1024 bytes"},
    };
    for (const row& r : rows) {
        zvbttool::bin_image image = zv_test::sample_image(8192);
        std::fill(image.header.data.begin() + 1024, image.header.data.end(), 0xFF);
        // Set after the fill, because the fill would erase an index in the tail. For 1023 the byte
        // lies in the kept part and must survive the cut.
        image.header.data[r.data_byte] = 0x5A;
        fake_dialog dialog;
        auto config = script(0);
        config.script_items[r.item] = L"PATH p RAW E";
        config.script_extdata[L"E"] = hex_lines(zv_test::container_bytes(image, 3));
        const apply_result result = apply(config, dialog);
        EXPECT_EQ(result.error, r.error) << r.item << " byte " << r.data_byte;
        if (r.error.empty()) {
            // The item decides where the image goes: 500 fills the images to write, 9705 the
            // images to compare against.
            const byte_vector& kept = r.item == 500 ? config.eeprom_images[0] : config.verify_images[0];
            EXPECT_EQ(kept, byte_vector(image.header.data.begin(), image.header.data.begin() + 1024));
            EXPECT_EQ(dialog.handed, 1);
        } else {
            EXPECT_EQ(dialog.handed, 0);
            EXPECT_EQ(dialog.closed, 0);
            EXPECT_EQ(dialog.errors, std::vector<std::string>{r.error});
        }
    }
}

TEST(apply, patch_addresses_against_the_eeprom_size)
{
    fake_dialog dialog;
    // Address 1023 is the last one in a 1024-byte EEPROM and 1024 is one past it, so the same
    // patch passes or fails by a single byte.
    for (const auto& [address, error] : std::vector<std::pair<std::uint32_t, std::string>>{{1023, ""}, {1024, "ipf data of address over range"}}) {
        zvbttool::ipf_patch patch;
        patch.device = 1;
        // The two kinds of entry end up in different places: a value with its mask goes to
        // patch_bits, a run of data bytes to patch_bytes under its start address.
        patch.entries.emplace_back(zvbttool::e2p_record::kind_value, "", address, byte_vector{0x12}, 0x0F);
        patch.entries.emplace_back(zvbttool::e2p_record::kind_data, "", 0x10, byte_vector{1, 2}, 0);
        auto config = script(0);
        config.script_items[550] = L"PATH p PATCHDATA P VFYONLY 1";
        for (const auto& line : zv_test::without_empty(zv_test::ipf_lines(patch)))
            config.script_extdata[L"P"].push_back(zvbttool::to_wide(line));
        EXPECT_EQ(apply(config, dialog).error, error) << address;
        if (error.empty()) {
            ASSERT_EQ(config.patch_bits.size(), 1u);
            EXPECT_EQ(config.patch_bits[0].address, 1023);
            EXPECT_EQ(config.patch_bits[0].mask, 0x0F);
            EXPECT_EQ(config.patch_bytes.at(0x10), (byte_vector{1, 2}));
            EXPECT_EQ(config.settings[zvbttool::key_patch_vfyonly], "1");
        }
    }
}

TEST(apply, one_permission_prompt_for_two_items)
{
    auto config = script(1);
    config.script_extdata[L"C"] = {hex_bank(0), hex_record(0, 0, {1, 2, 3, 4})};
    // Both items ask for permission, and the status text matches whatever its case.
    // UI_START_OFFSET and UI_TOTAL_LENGTH are read as hex, so 1000 means 0x1000.
    config.script_items[9850] = L"PATH p APP_CODE_HEX C PERMISSION_STATUS \"has permission\" UI_START_OFFSET 1000 UI_TOTAL_LENGTH 800";
    config.script_items[9870] = L"PATH p APP_UI_HEX C PERMISSION_STATUS \"Has Permission\" OPERATION_MODE \"Write and Verify\"";
    fake_dialog dialog;
    ASSERT_EQ(apply(config, dialog).error, "");
    EXPECT_EQ(dialog.key_prompts, 1);
    // The key is stored as its eight character codes, not as the number it spells, and both items
    // get the same copy from the single prompt.
    EXPECT_EQ(config.item_configs[9850].permission_key, (byte_vector{'1', '2', '3', '4', '5', '6', '7', '8'}));
    EXPECT_EQ(config.item_configs[9870].permission_key, config.item_configs[9850].permission_key);
    EXPECT_EQ(config.item_configs[9850].ui_start_offset, 0x1000);
    EXPECT_EQ(config.item_configs[9850].ui_total_length, 0x800u);
    EXPECT_EQ(config.item_configs[9850].banks[0].size(), 4u);       // trimmed
    EXPECT_EQ(config.item_configs[9870].banks[0].size(), 0x10000u);  // kept whole
    EXPECT_EQ(config.item_configs[9870].operation_mode, "Write and Verify");

    const struct {
        std::optional<std::string> key;
        const char* error;
    } keys[] = {{std::nullopt, "Get Permission Key Fail"}, {std::string(), "Permission Key is Empty"}, {std::string("1234"), "Permission Key format error"}};
    // The configuration still holds the good key from the run above. Each run must ask again
    // rather than fall back on it, or none of these errors would appear.
    for (const auto& k : keys) {
        dialog.key = k.key;
        EXPECT_EQ(apply(config, dialog).error, k.error);
    }
}

TEST(apply, ui_item_block_failures)
{
    // Each row breaks one thing and leaves the rest valid, so its error can only come from that
    // step.
    const struct {
        const wchar_t* params;
        const char* error;
    } cases[] = {
        {L"APP_UI_HEX C", "path is empty"},
        {L"PATH p", "ext_data_id is empty"},
        {L"PATH p APP_UI_HEX Z", "No ext_data in msf"},
        {L"PATH p APP_UI_HEX E", "ext_data is empty"},
        {L"PATH p APP_UI_HEX B", "ext_data format error"},
        {L"PATH p APP_UI_HEX C UI_START_OFFSET zz", "get UI_ADDRESS error"},
    };
    fake_dialog dialog;
    for (const auto& c : cases) {
        auto config = script(1);
        config.script_extdata[L"C"] = {hex_bank(0), hex_record(0, 0, {1})};
        config.script_extdata[L"E"] = {};
        // This is a well-formed Intel HEX end record, but with no data before it the block counts
        // as a format error, unlike E, which has no lines at all.
        config.script_extdata[L"B"] = {L":00000001FF"};
        config.script_items[9870] = c.params;
        EXPECT_EQ(apply(config, dialog).error, c.error) << zvbttool::to_multibyte(c.params);
    }
}

}  // namespace
