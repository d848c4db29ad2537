// Apply steps 20000, 9850000 and 9870000: the script's Intel HEX images
// decoded into banks in the store, so the flash and embedded-flash items of a
// run only copy bytes. A failed step stores nothing and leaves its block.

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/station_intel_hex.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The messages are shared by the steps below, and each step returns one of them as its result. A
// lookup or parse failure, a decode failure and a block that cannot be erased keep separate texts,
// so the operator can tell which stage stopped the APPLY.
constexpr const char* text_flash_info_failed = "[ERROR] Get Flash Information Failed";
constexpr const char* text_ui_info_failed = "[ERROR] Get application mode ui information failed !";
constexpr const char* text_load_flash_failed = "[ERROR] Load Flash Failed";
constexpr const char* text_flash_block_gone = "[ERROR] loading flash extend data failed";

}  // namespace

// An empty string means success and any other text is the failure shown. The order is parse,
// decode, erase, store: every check that can fail runs before the first dc_set call, so an error
// return leaves the store's earlier values as they were.
std::string apply_engine::step_flash_image(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(20);
    if (item == script.items.end())
        return text_flash_info_failed;
    zvparser parser(item->second);
    std::string block;
    std::uint32_t checksum = 0;
    if (!parser.parse() || !parser.get_string("FLASHDATA", block) || !parser.get_ulong("CHECKSUM", checksum, 16))
        return text_flash_info_failed;
    hex_image image;
    if (!read_intel_hex(script, block, hex_variant::flash, checksum, image))
        return text_load_flash_failed;
    // The block is dropped only after a good decode, so a failed decode still finds it in the
    // script. The erase comes before the store writes because its own failure must store nothing
    // either.
    if (script.ext_data.erase(block) == 0)
        return text_flash_block_gone;
    dc_set_bytes_vector(FLASH_IMAGES, image.banks);
    dc_set_size(FLASH_CRC, image.crc);
    return {};
}

// The same order of steps as step_flash_image, with the two UI values taken from the item as they
// stand instead of being worked out from the image.
std::string apply_engine::step_app_code(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(9850);
    if (item == script.items.end())
        return text_flash_info_failed;
    zvparser parser(item->second);
    std::string block;
    std::uint32_t checksum = 0;
    std::uint32_t ui_offset = 0;
    std::uint32_t ui_length = 0;
    // The calls short-circuit, so one missing or unreadable field ends the step before any image
    // is decoded.
    if (!parser.parse() || !parser.get_string("APP_CODE_HEX", block) || !parser.get_ulong("CHECKSUM", checksum, 16) ||
        !parser.get_ulong("UI_START_OFFSET", ui_offset, 16) || !parser.get_ulong("UI_TOTAL_LENGTH", ui_length, 16))
        return text_flash_info_failed;
    hex_image image;
    if (!read_intel_hex(script, block, hex_variant::application_code, checksum, image))
        return text_load_flash_failed;
    if (script.ext_data.erase(block) == 0)
        return text_flash_block_gone;
    dc_set_bytes_vector(APP_CODE_IMAGES, image.banks);
    dc_set_size(APP_CODE_UI_START_OFFSET, ui_offset);
    dc_set_size(APP_CODE_UI_TOTAL_LENGTH, ui_length);
    return {};
}

std::string apply_engine::step_app_ui(std::uint32_t)
{
    msf_content& script = context_.script;
    const auto item = script.items.find(9870);
    if (item == script.items.end())
        return text_ui_info_failed;
    zvparser parser(item->second);
    std::string block;
    std::uint32_t ui_offset = 0;
    std::uint32_t ui_length = 0;  // must be there and readable; the image's end decides the length
    if (!parser.parse() || !parser.get_string("APP_UI_HEX", block) || !parser.get_ulong("UI_START_OFFSET", ui_offset, 16) ||
        !parser.get_ulong("UI_TOTAL_LENGTH", ui_length, 16))
        return text_ui_info_failed;
    hex_image image;
    // This item carries no CHECKSUM field here, so 0 is passed in its place.
    if (!read_intel_hex(script, block, hex_variant::application_ui, 0, image))
        return text_load_flash_failed;
    // Each bank but the last counts as full, so three banks with 0x100 bytes in the last end at
    // two bank sizes plus 0x100. At least one bank is needed, for size() - 1 and back() to mean
    // anything. The 64-bit factor keeps the product from wrapping.
    const std::uint64_t image_end = (image.banks.size() - 1) * std::uint64_t{station_bank_size} + image.banks.back().size();
    // An offset past the image would wrap the length to about four billion.
    if (ui_offset > image_end)
        return format_string("%s\r\nUI_START_OFFSET 0x%X is past the image end 0x%llX", text_ui_info_failed,
                             static_cast<unsigned>(ui_offset), static_cast<unsigned long long>(image_end));
    if (script.ext_data.erase(block) == 0)
        return text_flash_block_gone;
    dc_set_bytes_vector(APP_UI_IMAGES, image.banks);
    dc_set_size(APP_UI_START_OFFSET, ui_offset);
    // With an image end of 0x24000 and an offset of 0x20000 the stored length is 0x4000. An offset
    // equal to the end passes the check above and gives length 0.
    dc_set_size(APP_UI_TOTAL_LENGTH, static_cast<std::uint32_t>(image_end - ui_offset));
    return {};
}

}  // namespace zvbttool::benchrun
