/*
 * Collects settings from the data store into plain structures for the views. A missing key becomes
 * an empty optional or a default, so callers need not ask the store themselves. read_address_input
 * builds on read_address_mode and read_address_search, and read_view_show_settings also derives
 * the site check's facts from the script's header and items.
 */
#include "benchrun/views/view_settings.h"

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/views/barcode_scanner.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

std::optional<std::uint32_t> read_address_mode()
{
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode)) {
        return std::nullopt;
    }
    return mode;
}

address_input_settings read_address_input()
{
    address_input_settings settings;
    settings.mode = read_address_mode();
    const bool has_check = dc_get_bool(BOOL_BTADDR_ENABLE_CHECK_ADDR, settings.check_address);
    const bool has_ready = dc_get_bool(BOOL_ENABLE_SITE_READY, settings.site_ready);
    // What counts is that the three keys are there, not their values: two flags stored as false
    // still give true.
    settings.all_present = settings.mode && has_check && has_ready;
    // An absent mode is treated as no-write, so the check flag alone can then switch address input
    // on.
    const std::uint32_t mode = settings.mode.value_or(address_mode_no_write);
    settings.address_input =
        mode == address_mode_bar_code || (mode == address_mode_no_write && settings.check_address);
    settings.search = settings.address_input ? read_address_search() : no_bd_address_search();
    return settings;
}

bd_address_search read_address_search()
{
    std::string type;
    std::string key;
    std::string prefix;
    std::uint32_t start = 0;
    bool separators = false;
    dc_get_string(STRI_BTADDR_SEARCH_TYPE, type);
    dc_get_string(STRI_BTADDR_SEARCH_DATA, key);
    if (!dc_get_size(SIZE_BTADDR_SEARCH_INDEX, start)) {
        start = 0;
    }
    dc_get_string(STRI_BTADDR_ADD_PREFIX, prefix);
    dc_get_bool(BOOL_BTADDR_HAS_DELIMITER, separators);
    // An absent type stays empty and so gives mode 1, like any other text that does not match
    // KEYWORD.
    const int search_mode = iequals(type, "KEYWORD") ? 0 : 1;
    return init_bd_address_search(search_mode, key, prefix, static_cast<int>(start), separators);
}

view_show_settings read_view_show_settings()
{
    view_show_settings settings;
    dc_get_string(PRODUCT_NAME, settings.product_name);
    std::string device;
    // Set only when the key is there, so an absent name can be told from an empty one.
    if (dc_get_string(DUT_DEVICE_NAME, device)) {
        settings.device_name = device;
    }
    settings.operator_name = get_operator_name();
    if (!dc_get_size(SIZE_BTADDR_COUNT, settings.address_count)) {
        settings.address_count = 0;
    }
    settings.site_count = get_site_count();
    settings.items = get_msf_items();
    settings.facts.header = header_numbers(get_msf_header());
    // Works on the items read above, so it has to come after them.
    settings.facts.rf_items = script_has_rf_items(settings.items);
    return settings;
}

std::optional<std::uint32_t> read_site_count_setting()
{
    std::uint32_t count = 0;
    if (!dc_get_size(SIZE_SITE_COUNT, count)) {
        return std::nullopt;
    }
    return count;
}

std::uint32_t read_eeprom_size()
{
    std::uint32_t size = 0;
    return dc_get_size(EEPROM_DUT_MAX_SIZE, size) ? size : 4096;
}

std::optional<std::string> read_reader_name(int site)
{
    std::string name;
    // Any site number other than 2 reads the name of reader 1.
    if (!dc_get_string(site == 2 ? STRI_NFC_READER2_NAME : STRI_NFC_READER1_NAME, name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace zvbttool::benchrun
