/*
 * Turns script items and settings into the configuration for the runs. apply_worker drives the
 * work: it clears the enable flags, reads the I2C parameters and the write mode, decides the
 * EEPROM size and then gives each item to its loader. A loader parses the keyword text with
 * read_item_params, decodes the extension-data block the text names, if its item has one, and
 * stores the result. The loaders share apply_state, so size and mode must be set before they run.
 * The first error text ends the work and is shown; without one the configuration is handed over.
 */
#include "burnix/apply_worker.h"

#include <algorithm>
#include <filesystem>

#include "burnix/result_log.h"
#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/eeprom_tables.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/formats/mp_items.h"
#include "zvbttool/util/crc16.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool {

namespace {

constexpr std::uint32_t not_given = 0xFFFFFFFFu;  // -1 in the settings map
// Neither 0 nor 1, so decide_eeprom_size goes by the size code when no type can be read.
constexpr std::uint32_t unreadable_type = 999;

// How a keyword's value is read.
enum class value_kind {
    text,        // taken as it stands
    skip,        // taken and dropped
    hex,         // hexadecimal below 0xFFFFFFFF
    flag,        // decimal below 2
    number,      // decimal below 9999
    flag_or_end, // decimal below 2; any other value ends the reading quietly
};

// The error and trace texts are used for hex, flag and number alone. For these the error must not
// be empty, because the loaders take an empty answer from read_item_params as success.
struct keyword_spec {
    const char* keyword;
    value_kind kind;
    const char* error;  // answer when the value does not read
    const char* trace;  // trace of that failure (%s: the parameter text), or nullptr
};

// The values read from one item's parameter text, by upper-case keyword.
struct item_params {
    // The keys are spelled as in the keyword tables, so look-ups must use that spelling. A keyword
    // given twice keeps its last value.
    std::map<std::string, std::string> texts;
    std::map<std::string, std::uint32_t> numbers;

    // An absent keyword and one with an empty value both give an empty text, so the loaders treat
    // them alike.
    std::string text(const char* keyword) const
    {
        const auto found = texts.find(keyword);
        return found == texts.end() ? std::string() : found->second;
    }
    std::uint32_t number(const char* keyword, std::uint32_t otherwise) const
    {
        const auto found = numbers.find(keyword);
        return found == numbers.end() ? otherwise : found->second;
    }
    bool has(const char* keyword) const { return numbers.count(keyword) != 0; }
};

// Reads keyword/value pairs until the first token that is no keyword of the item.
std::string read_item_params(const std::wstring& params, const std::vector<keyword_spec>& keywords,
                             const char* format_error, const char* format_trace, item_params& out)
{
    const std::string narrow = to_multibyte(params);
    const handle<parser> tokens = make_parser(narrow);
    // Tokens come in pairs, so an odd count means that a value or a keyword is missing. PATH, a
    // file name and a lone VERIFY make three tokens and are refused before anything is stored in
    // out.
    if (tokens->tokens().size() % 2 != 0) {
        get_trace_printer()(format_trace, narrow.c_str());
        return format_string(format_error, narrow.c_str());
    }
    while (tokens->cursor() < tokens->tokens().size()) {
        const keyword_spec* spec = nullptr;
        for (const keyword_spec& k : keywords) {
            if (tokens->accept({k.keyword})) {
                spec = &k;
                break;
            }
        }
        // This ends the reading without an error: the pairs behind an unknown keyword are not
        // read, and the loader sees them as not given.
        if (spec == nullptr)
            break;
        std::uint32_t bound = 0;
        int base = 10;
        switch (spec->kind) {
        case value_kind::text:
            // The continue moves on to the next pair. A break would leave just the switch and run
            // into the number reading below.
            out.texts[spec->keyword] = tokens->get_string();
            continue;
        case value_kind::skip:
            tokens->get_string();
            continue;
        case value_kind::hex:
            bound = 0xFFFFFFFFu;
            base = 16;
            break;
        case value_kind::flag:
        case value_kind::flag_or_end:
            bound = 2;
            break;
        case value_kind::number:
            bound = 9999;
            break;
        }
        // The bound doubles as the mark of failure. With the bound 2 of a flag, 0 and 1 are
        // stored, while an answer of 2 means that the value did not read.
        const std::uint32_t value = tokens->get_ulong(bound, base);
        if (value == bound) {
            // This break stands outside the switch and so leaves the while loop; the values read
            // up to here are returned as a success.
            if (spec->kind == value_kind::flag_or_end)
                break;
            if (spec->trace)
                get_trace_printer()(spec->trace, narrow.c_str());
            return spec->error;
        }
        out.numbers[spec->keyword] = value;
    }
    return {};
}

// A CHECKSUM as stored: at least four upper-case hexadecimal digits; "" when not given.
std::string checksum_text(const item_params& p)
{
    // The format pads but does not cut: 1A gives "001A" and 12345 stays "12345". A given 0 becomes
    // "0000" and so differs from a checksum that is not given.
    return p.has("CHECKSUM") ? format_string("%04X", p.number("CHECKSUM", 0)) : std::string();
}

// The named extension-data block; nullptr when missing or without lines.
const std::vector<std::wstring>* find_block(const flash_config& config, const std::string& name)
{
    // The answer points into config.script_extdata, so it must not be used after that entry is
    // removed or replaced.
    const auto found = config.script_extdata.find(to_wide(name));
    if (found == config.script_extdata.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

// Shared by the write and the verify item. It joins the lines of the RAW block, parses the bytes
// as a container, fits the data to state.eeprom_size and stores them as image 0 of the item's
// list. The config is not changed until every step has succeeded, so a failure here leaves the
// earlier image and settings in place.
std::string load_eeprom_container(const std::wstring& params, apply_state& state, bool verify)
{
    const std::vector<keyword_spec> keywords = {
        {"PATH", value_kind::text, "", nullptr},
        {"CHECKSUM", value_kind::hex, "load eeprom checksum", nullptr},
        {"VFYONLY", value_kind::flag, "load eeprom vfyonly param failed", "FORMAT ERROR VFYONLY : %s"},
        {"RAW", value_kind::text, "", nullptr},
    };
    // VFYONLY is no keyword of the verify item. If it appears there, the reading ends at it, and a
    // RAW behind it counts as not given.
    const std::vector<keyword_spec> verify_keywords = {
        {"PATH", value_kind::text, "", nullptr},
        {"CHECKSUM", value_kind::hex, "load eeprom checksum", nullptr},
        {"RAW", value_kind::text, "", nullptr},
    };
    item_params p;
    std::string text = verify ? read_item_params(params, verify_keywords, "Load verify eeprom failed (%s)", "the format error :%s", p)
                              : read_item_params(params, keywords, "load eeprom failed (%s)", " the format error :%s", p);
    if (!text.empty())
        return text;
    // PATH must be given, but the file is not opened here; the bytes come from the block that RAW
    // names.
    if (p.text("PATH").empty() || p.text("RAW").empty())
        return verify ? "load verify eeprom path failed" : "load eeprom path failed";
    const std::vector<std::wstring>* block = find_block(state.config, p.text("RAW"));
    if (block == nullptr)
        return "load eeprom extdata failed";
    // The lines are joined before the conversion, so the two digits of a byte may stand on
    // different lines.
    std::string joined;
    for (const std::wstring& line : *block)
        joined += to_multibyte(line);
    bin_image container;
    const byte_vector bytes = hex_to_bytes(joined);
    if (bytes.empty() || !e2pfile::parse_bin(bytes, container))
        return verify ? "Load verify eeprom bin file failed" : "load eeprom bin file failed";
    byte_vector data = container.header.data;
    get_trace_printer()("[INFO] load eeprom size:%d", static_cast<int>(data.size()));
    // An empty answer means that the data fit. Any other text is the reason, and it goes behind
    // the number and name of the item the data belong to.
    if (std::string fit = e2pfile::fit_image_to_eeprom(data, state.eeprom_size); !fit.empty())
        return format_string("Item %d (%s): %s", verify ? mp_item::verify_eeprom : mp_item::write_eeprom,
                             verify ? "verify EEPROM" : "write EEPROM", fit.c_str());
    settings_map& s = state.config.settings;
    if (verify) {
        settings_set_bool(s, key_verify_eeprom, true);
        s[key_verify_checksum] = checksum_text(p);
        state.config.verify_images[0] = std::move(data);
    } else {
        settings_set_bool(s, key_eeprom, true);
        s[key_eeprom_checksum] = checksum_text(p);
        settings_set_int(s, key_eeprom_vfyonly, static_cast<std::int32_t>(p.number("VFYONLY", 0)));
        state.config.eeprom_images[0] = std::move(data);
    }
    return {};
}

// Why no item loaded: the script file the settings name is missing, or the
// script holds none of the items.
std::string missing_script_text(const settings_map& settings)
{
    std::string script;
    std::error_code error;
    // For a path that does not exist the error stays clear. A path that could not be examined sets
    // it and gets the general text, since nothing is then known about the file.
    if (settings_get_string(settings, key_msf_path, script) && !script.empty() &&
        !std::filesystem::exists(script, error) && !error)
        return format_string("The msf file does not exist: %s", script.c_str());
    return "No choice test items, please check msf file";
}

// These are the items for which apply_worker decides an EEPROM size. Item 10, which just supplies
// the parameters, does not count, so a script with it alone skips that step.
bool is_eeprom_item(int item)
{
    return item == mp_item::write_eeprom || item == mp_item::patch_eeprom || item == mp_item::eeprom_checksum ||
           item == mp_item::verify_eeprom;
}

}  // namespace

// Cuts the 0xFF bytes at each bank's end and rounds the rest up to a multiple of four, filling
// with 0xFF. If the last other byte is at offset 4, used is 5 and the bank gets 8 bytes. A bank of
// nothing but 0xFF becomes empty but stays in the list, so the banks behind it keep their
// positions.
void trim_flash_banks(flash_bank_list& banks)
{
    for (byte_vector& bank : banks) {
        const auto last = std::find_if(bank.rbegin(), bank.rend(), [](std::uint8_t b) { return b != 0xFF; });
        // The distance counts the bytes up to and including the last one that is not 0xFF. If
        // there is none, last equals rend() and used is 0.
        const std::size_t used = static_cast<std::size_t>(bank.rend() - last);
        bank.resize(used == 0 ? 0 : (used + 3) / 4 * 4, 0xFF);
    }
}

// An empty bank counts as a full bank of 0xFF, but a shortened one counts with just the bytes it
// has. The result therefore depends on whether the banks were trimmed before the call.
std::uint16_t flash_image_crc(const flash_bank_list& banks)
{
    byte_vector all;
    for (const byte_vector& bank : banks) {
        if (bank.empty())
            all.insert(all.end(), flash_bank_size, 0xFF);
        else
            all.insert(all.end(), bank.begin(), bank.end());
    }
    return crc16_ccitt(all.data(), all.size());
}

// Stores the I2C values of item 10 and creates the device to learn its EEPROM type. The result
// keeps two failures apart: without a device apply_worker always stops, while missing values stop
// it only for certain items.
eeprom_params_result load_eeprom_params(apply_state& state, std::uint32_t device_key)
{
    settings_map& s = state.config.settings;
    std::uint32_t values[4] = {not_given, not_given, not_given, not_given};
    const auto item10 = state.config.script_items.find(mp_item::eeprom_params);
    if (item10 != state.config.script_items.end()) {
        const handle<zvparser> pairs = zvparser::create(to_multibyte(item10->second));
        std::uint32_t type = 0;
        // Stored at once, so the type is kept even if a later step here fails. Without EEPTYPE the
        // setting keeps what it held before.
        if (pairs->get_ulong("EEPTYPE", type))
            settings_set_int(s, key_eeptype, static_cast<std::int32_t>(type));
        // The order must match that of keys below, because values[i] is read under names[i] and
        // stored under keys[i].
        const char* names[4] = {"PARAM_I2C_ENABLE", "PARAM_I2C_CLOCK", "PARAM_PAGE_SIZE", "PARAM_EEPSIZE"};
        for (int i = 0; i < 4; ++i) {
            std::uint32_t value = 0;
            if (pairs->get_ulong(names[i], value))
                values[i] = value;
        }
    }
    handle<zvbtdev::dutbase_type> dut;
    // A throw leaves dut empty, so it ends in the same error as an empty handle that was returned.
    try {
        dut = configuration_device(device_key);
    } catch (const exception&) {
    }
    if (!dut) {
        state.seams.show_error("Create Device Fail!");
        return {false, "Create Device Fail"};
    }
    const int kind = dut->eeprom_type();
    // For EEPROM types 1 and 2 a single missing value is an error, and the four settings keep
    // their earlier contents. For other types a missing value is stored below as -1.
    if ((kind == 1 || kind == 2) && std::find(std::begin(values), std::end(values), not_given) != std::end(values))
        return {true, "Get I2C data failed, please check test item 10"};
    const int keys[4] = {key_i2c_enable, key_i2c_clock, key_page_size, key_eepsize_code};
    for (int i = 0; i < 4; ++i)
        settings_set_int(s, keys[i], static_cast<std::int32_t>(values[i]));
    return {};
}

// Type 1 or 0 takes the 24C08 or 24C02 size if the device has that EEPROM, and get_eeprom_size
// otherwise; any other type goes by the size code of item 10. The result goes both to the state,
// for the loaders' range checks, and to the settings. state.write_mode must be set before the
// call.
std::string decide_eeprom_size(apply_state& state, std::uint32_t device_key)
{
    settings_map& s = state.config.settings;
    std::uint32_t type = unreadable_type;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(s, key_eeptype, type);
    std::uint32_t size = 0;
    if (type == 1) {
        size = zvbtdev::has_24c08_eeprom(device_key) ? zvbtdev::eeprom_size_24c08 : zvbtdev::get_eeprom_size(device_key);
    } else if (type == 0) {
        size = zvbtdev::has_24c02_eeprom(device_key) ? zvbtdev::eeprom_size_24c02 : zvbtdev::get_eeprom_size(device_key);
    } else {
        std::uint32_t code = 0;
        if (!settings_get_uint(s, key_eepsize_code, code))
            return "Get eeprom size failed, please check test item 10";
        // Code 2 gives 4096 bytes. A code of 7 or more lies past the table and takes the size that
        // get_eeprom_size gives for the device.
        static constexpr std::uint32_t size_codes[] = {1024, 2048, 4096, 8192, 16384, 32768, 65536};
        size = code < std::size(size_codes) ? size_codes[code] : zvbtdev::get_eeprom_size(device_key);
    }
    // Boot mode ends up with the 24C08 size whatever was found above. Only a larger size asks the
    // operator first, and a no ends the apply; a smaller one is replaced without a question.
    if (state.write_mode == write_mode_boot) {
        if (size > zvbtdev::eeprom_size_24c08 && !state.seams.ask_yes_no(eeprom_size_question))
            return "In Boot mode, EEPROM size MUST 1k(24C08)!";
        size = zvbtdev::eeprom_size_24c08;
    }
    if (size == 0)
        return "Get eeprom size failed, please check test item 10";
    state.eeprom_size = size;
    settings_set_int(s, key_eeprom_size, static_cast<std::int32_t>(size));
    return {};
}

// Just TESTMODE reaches the settings. An ALGORITHM other than 0 or 1 is no error but ends the
// reading, so a TESTMODE behind it is stored as an empty text.
std::string load_ram_check_params(const std::wstring& params, apply_state& state)
{
    item_params p;
    std::string text = read_item_params(params,
                                        {{"ALGORITHM", value_kind::flag_or_end, "", nullptr},
                                         {"TESTMODE", value_kind::text, "", nullptr}},
                                        "Parameters format error : %s", "Parameters format error : %s", p);
    if (!text.empty())
        return text;
    settings_set_bool(state.config.settings, key_ram_check, true);
    state.config.settings[key_ram_testmode] = p.text("TESTMODE");
    return {};
}

std::string load_flash_image(const std::wstring& params, apply_state& state)
{
    item_params p;
    // DELAY is listed although its value is dropped; as an unknown keyword it would end the
    // reading and lose the pairs behind it.
    std::string text = read_item_params(
        params,
        {{"PATH", value_kind::text, "", nullptr},
         {"CHECKSUM", value_kind::hex, "get flash checksum error", nullptr},
         {"FLASHDATA", value_kind::text, "", nullptr},
         {"VERIFY", value_kind::flag, "get flash verify param failed", "[VERIFY] the format error :%s"},
         {"VFYONLY", value_kind::flag, "get flash vfyonly param failed", "FORMAT ERROR VFYONLY : %s"},
         {"DELAY", value_kind::skip, "", nullptr}},
        "load flash error(%s)", " the format error :%s", p);
    if (!text.empty())
        return text;
    if (p.text("PATH").empty() || p.text("FLASHDATA").empty())
        return "get flash path failed";
    const std::vector<std::wstring>* block = find_block(state.config, p.text("FLASHDATA"));
    if (block == nullptr)
        return "load flash extdata failed";
    flash_bank_list banks = read_intel_hex_image(*block);
    if (banks.empty())
        return "flash images is empty";
    // Taken before the trimming, while the banks still have their full content; the shortened
    // banks could give another value.
    const std::uint16_t crc = flash_image_crc(banks);
    trim_flash_banks(banks);
    settings_map& s = state.config.settings;
    settings_set_bool(s, key_flash, true);
    // This is the script's own checksum, kept beside the CRC computed above. The two are not
    // compared here.
    s[key_flash_checksum] = checksum_text(p);
    settings_set_int(s, key_flash_verify, static_cast<std::int32_t>(p.number("VERIFY", 0)));
    settings_set_int(s, key_flash_vfyonly, static_cast<std::int32_t>(p.number("VFYONLY", 0)));
    settings_set_int(s, key_flash_crc, crc);
    state.config.flash_banks = std::move(banks);
    return {};
}

std::string load_eeprom_image(const std::wstring& params, apply_state& state)
{
    return load_eeprom_container(params, state, false);
}

std::string load_verify_eeprom(const std::wstring& params, apply_state& state)
{
    return load_eeprom_container(params, state, true);
}

// Sorts the patch records into data blocks by address and single bytes with a mask. Both lists are
// built locally and moved into the config after the last record has passed its range check, so a
// bad record leaves the earlier patch as it was. state.eeprom_size must be decided before.
std::string load_ipf_patch(const std::wstring& params, apply_state& state)
{
    item_params p;
    std::string text = read_item_params(params,
                                        {{"PATH", value_kind::text, "", nullptr},
                                         {"VFYONLY", value_kind::flag, "load ipf vfyonly param failed", "FORMAT ERROR VFYONLY : %s"},
                                         {"PATCHDATA", value_kind::text, "", nullptr}},
                                        "load ipf data failed", " the format error :%s", p);
    if (!text.empty())
        return text;
    if (p.text("PATH").empty() || p.text("PATCHDATA").empty())
        return "ipf data is empty";
    const std::vector<std::wstring>* block = find_block(state.config, p.text("PATCHDATA"));
    if (block == nullptr)
        return "load ipf extdata failed";
    std::vector<std::string> lines;
    for (const std::wstring& line : *block)
        lines.push_back(to_multibyte(line));
    ipf_patch patch;
    if (!e2pfile::parse_ipf(lines, patch))
        return "load ipf data failed";
    get_trace_printer()("[INFO] push patch to eeprom buffer");
    if (patch.entries.empty()) {
        get_trace_printer()("[ERROR] patch eeprom data is empty!");
        return "patch eeprom data is empty";
    }
    eeprom_byte_map bytes;
    eeprom_bit_list bits;
    for (const e2p_record& record : patch.entries) {
        if (record.kind == e2p_record::kind_data) {
            // The sum is formed in 64 bits so that a high address cannot wrap to a small one. With
            // 1024 bytes of EEPROM, four bytes at address 1020 reach 1024 and fit, while five are
            // refused.
            if (static_cast<std::uint64_t>(record.address) + record.data.size() > state.eeprom_size)
                return "ipf data of address over range";
            // A second data record for the same address replaces the first, whereas the masked
            // bytes below are all kept in record order.
            bytes[static_cast<int>(record.address)] = record.data;
            get_trace_printer()("[INFO] eep_byte_buff:0x%X  size:%d", record.address, static_cast<int>(record.data.size()));
        } else if (record.kind == e2p_record::kind_value) {
            // The test for empty data protects the use of data[0] below. With an EEPROM of at most
            // 65536 bytes the range test also ensures that the address fits the 16-bit cast.
            if (record.address >= state.eeprom_size || record.data.empty())
                return "ipf data of address over range";
            bits.push_back({static_cast<std::uint16_t>(record.address), record.data[0], record.mask});
            get_trace_printer()("[INFO] eep_bit_buff::0x%X  size:%d", record.address, static_cast<int>(record.data.size()));
        }
    }
    settings_map& s = state.config.settings;
    settings_set_bool(s, key_patch, true);
    settings_set_int(s, key_patch_vfyonly, static_cast<std::int32_t>(p.number("VFYONLY", 0)));
    state.config.patch_bytes = std::move(bytes);
    state.config.patch_bits = std::move(bits);
    return {};
}

std::string load_eeprom_checksum(const std::wstring& params, apply_state& state)
{
    item_params p;
    std::string text = read_item_params(params,
                                        {{"ALGORITHM", value_kind::number, "load e2p chksum algorithm failed", "FORMAT ERROR ALGORITHM : %s"},
                                         {"RETRY", value_kind::skip, "", nullptr}},
                                        "load e2p chksum failed (%s)", " the format error :%s", p);
    if (!text.empty())
        return text;
    // Just the flag is kept. ALGORITHM has to read as a number below 9999 when it is given, but
    // neither it nor RETRY is stored.
    settings_set_bool(state.config.settings, key_eeprom_chksum, true);
    return {};
}

// The common loader of the app code and app UI items, which differ in the keyword that names the
// block and in the item number. Unlike the other loaders it sets no flag in the settings: the
// entry in item_configs carries its own enabled mark, modes and banks.
std::string load_ui_flash(const std::wstring& params, apply_state& state, const char* block_keyword, int item)
{
    item_params p;
    std::string text = read_item_params(params,
                                        {{"PATH", value_kind::text, "", nullptr},
                                         {"CHECKSUM", value_kind::hex, "get flash checksum error", nullptr},
                                         {"OPERATION_MODE", value_kind::text, "", nullptr},
                                         {"VERIFY_MODE", value_kind::text, "", nullptr},
                                         {"PERMISSION_STATUS", value_kind::text, "", nullptr},
                                         {"UI_START_OFFSET", value_kind::hex, "get UI_ADDRESS error", nullptr},
                                         {"UI_TOTAL_LENGTH", value_kind::hex, "get UI_LENGTH error", nullptr},
                                         {block_keyword, value_kind::text, "", nullptr}},
                                        "load flash error(%s)", " the format error :%s", p);
    if (!text.empty())
        return text;
    if (p.text("PATH").empty())
        return "path is empty";
    const std::string name = p.text(block_keyword);
    if (name.empty())
        return "ext_data_id is empty";
    // Looked up here and not by find_block, which answers nullptr for a missing and for an empty
    // block alike; here each has its own error text.
    const auto found = state.config.script_extdata.find(to_wide(name));
    if (found == state.config.script_extdata.end())
        return "No ext_data in msf";
    if (found->second.empty())
        return "ext_data is empty";
    flash_bank_list banks = read_intel_hex_image(found->second);
    if (banks.empty())
        return "ext_data format error";
    // App UI banks keep their trailing 0xFF bytes; only app code is shortened.
    if (item == mp_item::write_app_code)
        trim_flash_banks(banks);
    // Built anew and stored once complete, replacing the item's earlier entry together with any
    // permission key in it. store_permission_key has to run afterwards to fill the key in again.
    item_config entry;
    entry.enabled = 1;
    entry.operation_mode = p.text("OPERATION_MODE");
    entry.verify_mode = p.text("VERIFY_MODE");
    entry.permission_status = p.text("PERMISSION_STATUS");
    entry.banks = std::move(banks);
    entry.ui_start_offset = static_cast<std::int32_t>(p.number("UI_START_OFFSET", 0));
    entry.ui_total_length = p.number("UI_TOTAL_LENGTH", 0);
    state.config.item_configs[item] = std::move(entry);
    return {};
}

std::string load_app_code(const std::wstring& params, apply_state& state)
{
    return load_ui_flash(params, state, "APP_CODE_HEX", mp_item::write_app_code);
}

std::string load_app_ui(const std::wstring& params, apply_state& state)
{
    return load_ui_flash(params, state, "APP_UI_HEX", mp_item::write_app_ui);
}

// Asks for a key only if at least one entry has the status "Has Permission", so it must run after
// the items are loaded. No answer, an empty key and a key of another length each give their own
// error. The eight characters are taken as they stand, one byte each, and are not read as
// hexadecimal digits.
std::string GetPermissionKey(apply_state& state)
{
    const auto needs_key = [](const item_config& c) {
        return !c.permission_status.empty() && iequals(c.permission_status, "Has Permission");
    };
    const bool any = std::any_of(state.config.item_configs.begin(), state.config.item_configs.end(),
                                 [&](const auto& entry) { return needs_key(entry.second); });
    if (!any)
        return {};
    const std::optional<std::string> key = state.seams.ask_permission_key();
    if (!key)
        return "Get Permission Key Fail";
    if (key->empty())
        return "Permission Key is Empty";
    if (key->size() != 8)
        return "Permission Key format error";
    store_permission_key(byte_vector(key->begin(), key->end()), state);
    return {};
}

// Each entry with the permission status gets its own copy of the key; the others keep what they
// hold. The length is not checked here, so a caller has to do that first.
void store_permission_key(const byte_vector& key, apply_state& state)
{
    for (auto& [item, entry] : state.config.item_configs) {
        if (iequals(entry.permission_status, "Has Permission"))
            entry.permission_key = key;
    }
}

// The size passed in stands, and is returned, when the script holds no EEPROM item; otherwise
// decide_eeprom_size replaces it.
apply_result apply_worker(flash_config& config, const apply_seams& seams, std::uint32_t eeprom_size)
{
    apply_state state{config, seams, 0, eeprom_size};
    if (seams.progress)
        seams.progress(true);
    settings_map& s = config.settings;
    // The loaders only set these flags to true. Without the clearing, an item taken out of the
    // script would stay enabled from an earlier apply.
    for (int key : {key_ram_check, key_flash, key_eeprom, key_patch, key_eeprom_chksum, key_verify_eeprom})
        settings_set_bool(s, key, false);

    // Each step leaves the lambda with its error text, not the whole method, so the progress
    // display is still switched off below and the error is shown in one place.
    const std::string err = guarded_step([&]() -> std::string {
        std::string text = seams.validate ? seams.validate() : std::string();
        if (!text.empty())
            return text;
        // Rows that cannot land would be lost without a word during the runs.
        bool logging = false;
        if (settings_get_bool(s, key_log_enable, logging) && logging) {
            std::string folder;
            (void)settings_get_string(s, key_log_path, folder);
            text = check_log_folder(folder);
            if (!text.empty())
                return text;
        }
        std::uint32_t device_key = 0;
        // Absent or unreadable: the value it starts with stands.
        (void)settings_get_uint(s, key_device_key, device_key);
        // A copy, so the loop below does not depend on the map while the loaders write to the
        // config.
        const msf_item_map items = config.script_items;
        const bool eeprom_items = std::any_of(items.begin(), items.end(), [](const auto& i) { return is_eeprom_item(i.first); });

        const eeprom_params_result params = load_eeprom_params(state, device_key);
        // Without a device nothing else can be asked; the I2C parameters matter
        // only to a script that writes, patches or checks the EEPROM.
        if (!params.device_created ||
            (!params.error.empty() && (items.count(mp_item::write_eeprom) || items.count(mp_item::patch_eeprom) ||
                                       items.count(mp_item::eeprom_checksum))))
            return params.error;

        std::uint32_t mode = 0;
        if (!settings_get_uint(s, key_write_mode, mode))
            return "Get write mode information failed!";
        // Must be set before decide_eeprom_size, which reads the mode from the state.
        state.write_mode = mode;

        // Comes before the loop because the EEPROM image and patch loaders measure their data
        // against the decided size.
        if (eeprom_items) {
            text = decide_eeprom_size(state, device_key);
            if (!text.empty())
                return text;
        }

        int loaded = 0;
        for (const auto& [item, params] : items) {
            // Tested when the loop reaches the item, so items before it may already have been
            // loaded into the config when this fails.
            if (item == mp_item::check_ram && mode != write_mode_boot)
                return "Check RAM Status item Only Supported in Boot Mode";
            if (item == mp_item::write_flash && mode != write_mode_boot)
                return "Write Flash Only Support Boot Mode";
            const char* trace = nullptr;
            switch (item) {
            case mp_item::check_ram: text = load_ram_check_params(params, state); trace = "[INFO] check RAM enable"; break;
            case mp_item::write_flash: text = load_flash_image(params, state); trace = "[INFO] write flash enable"; break;
            case mp_item::write_eeprom: text = load_eeprom_image(params, state); trace = "[INFO] write eeprom enable"; break;
            case mp_item::patch_eeprom: text = load_ipf_patch(params, state); trace = "[INFO] write patch enable"; break;
            case mp_item::eeprom_checksum: text = load_eeprom_checksum(params, state); trace = "[INFO] eeprom checksum verify enable"; break;
            case mp_item::verify_eeprom: text = load_verify_eeprom(params, state); trace = "[INFO] Verify EEPROM is Enable"; break;
            case mp_item::write_app_code: text = load_app_code(params, state); trace = "[INFO] write APP code enable"; break;
            case mp_item::write_app_ui: text = load_app_ui(params, state); trace = "[INFO] write APP UI enable"; break;
            // The continue skips the count as well, so a script with nothing but items such as
            // item 10 ends with the text of missing_script_text.
            default: continue;
            }
            if (!text.empty())
                return text;
            get_trace_printer()("%s", trace);
            ++loaded;
        }
        if (loaded == 0)
            return missing_script_text(s);
        // Comes last because it looks through the entries that the loop has stored in
        // item_configs.
        return GetPermissionKey(state);
    });

    if (seams.progress)
        seams.progress(false);
    // The config is handed over before close is called. After an error neither happens, and the
    // text is shown instead.
    if (!err.empty()) {
        if (seams.show_error)
            seams.show_error(err);
    } else {
        if (seams.hand_over)
            seams.hand_over(config);
        if (seams.close)
            seams.close();
    }
    // The write mode is 0 here if the apply ended before the setting was read.
    return {err, state.write_mode, state.eeprom_size};
}

}  // namespace zvbttool
