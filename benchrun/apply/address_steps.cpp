// The apply steps that check the address, serial-number and NFC settings
// against the script (590000, 595000, 9800000), ask for the link-back
// information (560000) and end the run (999: device name, address range,
// item flags, log name, EEPROM dump folder, log folder and the log's S/N);
// and the script check of step 100.

#include <filesystem>
#include <system_error>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/device_names.h"
#include "benchrun/core/result_log.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/sites/site_binding.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/util/item_catalogue.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::size_t max_device_name = 32;

// The RF items whose channel settings step 100 checks, in order.
struct channel_item_row {
    std::uint32_t item;
    const char* failure;
};
constexpr channel_item_row channel_item_rows[] = {
    {2081, "get frequency information failed"},
    {2201, "get tx power verify information failed"},
    {2301, "get rx sensitivity information failed"},
};

// The channel switches and their frequencies, in order.
constexpr const char* channel_keys[][2] = {{"PCHSEL", "PFREQ"}, {"SCHSEL", "SFREQ"}, {"TCHSEL", "TFREQ"}};

std::string page_text(const char* format) { return format_string(format, bt_address_page_name); }

// The failures of an item step that needs its item and an address mode other than FROM TAG.
struct address_item_texts {
    const char* missing;    // the item is not in the script
    const char* no_mode;    // SIZE_BTADDR_TYPE cannot be read ("%s": the page)
    const char* from_tag;   // the mode is FROM TAG ("%s": the page)
};

// The item's parameters and the address mode; the failure's text, empty when both are there.
std::string item_and_mode(const msf_content& script, std::uint32_t number, const address_item_texts& texts,
                          std::string& params, std::uint32_t& mode)
{
    const auto item = script.items.find(number);
    if (item == script.items.end())
        return texts.missing;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return page_text(texts.no_mode);
    if (mode == address_mode_from_tag)
        return page_text(texts.from_tag);
    params = item->second;
    return {};
}

}  // namespace

std::string confirm_config(const msf_content& script)
{
    get_trace_printer()("[INFO] confirm_config");
    if (script.items.empty())
        return "The MSF file no has any test item";
    for (const auto& row : channel_item_rows) {
        const auto item = script.items.find(row.item);
        if (item != script.items.end() && !chk_input_freq(item->second))
            return row.failure;
    }
    return {};
}

bool chk_input_freq(const std::string& params)
{
    if (params.empty()) {
        get_trace_printer()("[ERROR] chk_input_freq input data is empty");
        return false;
    }
    zvparser parser(params);
    if (!parser.parse())
        return false;
    for (const auto& keys : channel_keys) {
        bool selected = false;
        std::uint32_t frequency = 0;
        if (!parser.get_bool(keys[0], selected) || !parser.get_ulong(keys[1], frequency, 10))
            return false;
        if (selected && (frequency < 2402 || frequency > 2480))
            return false;
    }
    return true;
}

std::string apply_engine::step_accessory_sn(std::uint32_t)
{
    get_trace_printer()("[INFO] check accessory serial number");
    const auto item = context_.script.items.find(590);
    if (item == context_.script.items.end())
        return "[ERROR] To get accessory serial number information failed";
    zvparser parser(item->second);
    std::string option;
    if (!parser.parse() || !parser.get_string("OPTION", option))
        return "get accessory serial number failed";
    if (iequals(option, "BTADDR")) {
        std::uint32_t mode = address_mode_no_write;
        if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
            mode = address_mode_no_write;
        if (mode != address_mode_bar_code && mode != address_mode_from_handler)
            return "Please Check Write BT Address Type, Accessory S/N Only Use BAR-CODE or HANDLER";
    }
    return {};
}

std::string apply_engine::step_device_name(std::uint32_t)
{
    std::string params;
    std::uint32_t mode = 0;
    if (std::string error = item_and_mode(
            context_.script, 595,
            {"[ERROR] ITEM 595 Find Item Failed", "[%s] Get \"BT ADDRESS\" Failed in ITEM 595",
             "[%s] Cannot select \"FROM TAG\" mode when .msf had ITEM 595(will overwrite)"},
            params, mode);
        !error.empty())
        return error;
    zvparser parser(params);
    std::string prefix;
    std::uint32_t digits = 0;
    if (!parser.parse() || !parser.get_string("PREFIX", prefix) || !parser.get_ulong("SN_LENGTH", digits, 10))
        return "[ERROR] ITEM 595 Get Device Name Info Failed";
    if (digits != 0) {
        std::uint64_t next = 0;
        make_serial_number(serial_kind_device_name, serial_op_get, next);
        if (format_string("%llu", static_cast<unsigned long long>(next)).size() > digits)
            return format_string("[ERROR] ITEM 595 The start SN greater then %d bytes", static_cast<int>(digits));
    }
    if (prefix.size() + std::uint64_t{digits} > max_device_name)
        return "[ERROR] ITEM 595 The Device Name greater then 32 bytes";
    return {};
}

std::string apply_engine::step_linkback(std::uint32_t)
{
    const std::string text = host_.request_input(560);
    if (text.empty())
        return "[ERROR] Input LinkBack Information Failed";
    dc_set_string(LINKBACK_ADDR, text);
    return {};
}

std::string apply_engine::step_nfc_tag(std::uint32_t)
{
    std::string params;
    std::uint32_t mode = 0;
    if (std::string error = item_and_mode(context_.script, 9800,
                                          {"[ERROR] Find Item Failed in ITEM 9800",
                                           "[%s] Get \"BT ADDRESS\" Failed in ITEM 9800",
                                           "[%s] Cannot select \"FROM TAG\" mode when .msf had ITEM 9800"},
                                          params, mode);
        !error.empty())
        return error;
    if (std::string error = check_nfc_readers(); !error.empty())
        return error;

    zvparser parser(params);
    std::uint32_t tag_size = 0;
    bool verify_only = false;
    if (!parser.parse() || !parser.get_ulong("PARAM_NFC_TAG_SIZE", tag_size, 10) ||
        !parser.get_bool("PARAM_VFYONLY", verify_only))
        return "[ERROR] Get msf parameter";
    if (verify_only && mode != address_mode_no_write)
        return page_text("[%s] The NFC Tag \"Verify \" mode only supported \"NO WRITE\" type");

    switch (tag_size) {
    case 0: {
        std::uint32_t area = 0;
        if (!dc_get_size(SIZE_NFC_USER_DEF_SIZE, area))
            return "[ERROR] Get Dcenter parameter";
        // 48 itself is accepted, whatever the text says.
        if (area < 48)
            return page_text("[%s] The \"Data Area Size(DAS)\" must be greater than 48 bytes");
        if (area % 4 != 0)
            return page_text("[%s] \"Data Area Size(DAS)\" must be multiples of four");
        dc_set_size(SIZE_NFC_USER_DEF_SIZE, area);
        return {};
    }
    case 48:
    case 128:
    case 144:
        dc_set_size(SIZE_NFC_USER_DEF_SIZE, tag_size);
        return {};
    default:
        return format_string("[%s] Do not support Tag Size %d", bt_address_page_name, static_cast<int>(tag_size));
    }
}

bool apply_engine::update_bt_address_range(std::string& reason)
{
    std::uint32_t mode = 0;
    if (!dc_get_size(SIZE_BTADDR_TYPE, mode))
        return false;
    if (mode != address_mode_range)
        return true;
    get_trace_printer()("[INFO] update bt address : range");
    std::uint64_t start = 0;
    std::uint32_t count = 0;
    if (!dc_get_size64(SI64_BTADDR_START_ADDR, start) || !dc_get_size(SIZE_BTADDR_COUNT, count) || count == 0)
        return false;
    // The range's state decides: the range it continues keeps its place (the
    // APPLY that ends an alarm, the remainder a start shows), a new one is
    // checked against the addresses given and starts at its start.
    reason = apply_bd_address_range(start, count);
    return reason.empty();
}

std::string apply_engine::step_finish(std::uint32_t)
{
    const auto& items = context_.script.items;
    const apply_results& results = context_.results;
    dc_set_string(DUT_DEVICE_NAME, "");
    if (items.count(500) != 0 && !results.eeprom_content.empty()) {
        std::string name;
        const auto dut = get_site_dut(1);
        if (dut && zvbtdev::read_device_name(*dut, results.eeprom_content, name))
            dc_set_string(DUT_DEVICE_NAME, name);
        else
            get_trace_printer()("[ERROR] get device name error from defaut bin");
    }

    // The own file that did not read at the start refuses every hand-out:
    // its box names it, where the address step's would name the range.
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        return refusal;
    if (std::string reason; !update_bt_address_range(reason)) {
        std::string text = "Get BT Address Information Failed\r\nPlease to check \"BT ADDRESS\" setting";
        return reason.empty() ? text : text + "\r\n" + reason;
    }

    static const test_item_dictionary catalog = test_item_catalog();
    std::uint8_t flags = 0;
    for (const auto& [item, params] : items)
        flags |= test_item_flag(item, catalog);
    if (flags != 0)
        context_.results.eeprom_has_write = true;

    std::string product;
    if (!dc_get_string(PRODUCT_NAME, product))
        product.clear();
    const platform::local_date_type now = platform::local_date();
    std::string log_name = format_string("%s-%02d%02d%02d%02d%02d%02d", product.c_str(), now.year - 2000, now.month,
                                         now.day, now.hour, now.minute, now.second);
    if (!is_manual_handler()) {
        std::string number;
        if (!dc_get_string(STRI_HANDLER_NUM, number))
            number.clear();
        log_name += "__" + number;
    }
    log_name += ".csv";
    // The product and handler names come from the script and the settings:
    // a name that would put the log outside its folder is refused here.
    if (std::string refusal = log_name_refusal(log_name); !refusal.empty())
        return "[ERROR] " + refusal;
    dc_set_string(LOGGER_FNAME, log_name);

    bool dump = false;
    const std::string log_folder = get_logger_path();
    if (dc_get_bool(BOOL_EEPROM_ENABLE_DUMP, dump) && dump && !log_folder.empty()) {
        const std::filesystem::path folder = std::filesystem::path(log_folder) / (log_name + "_e2p_dump");
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                return "Create EEPROM dump folder failed\r\n" + folder.string() + ": " + ec.message();
        }
        dc_set_string(EEPROM_DUMP_PATH, folder.string());
    }

    // A folder that cannot take the log loses every row of the run: refused
    // here, so an APPLY also ends the log alarm of a folder that failed. So
    // is a settings file behind the log's S/N that cannot take it (a row's
    // next S/N it did not take, the settings file's alarm): a station started
    // after this one would write those S/Ns again.
    bool logging = false;
    if (dc_get_bool(BOOL_ENABLE_LOGGER, logging) && logging) {
        std::string reason;
        if (log_folder.empty())
            return text_log_path_empty;
        if (!log_folder_usable(log_folder, reason))
            return std::string(log_folder_refusal_title(log_folder)) + "\r\n" + log_folder + ": " + reason;
        if (std::string failure = catch_up_log_serial_number(); !failure.empty())
            return failure;
        // This APPLY's rows go into a new log: a row a power loss cut in an
        // earlier one would stay cut for good.
        drop_cut_log_rows(log_folder);
    }
    return {};
}

}  // namespace zvbttool::benchrun
