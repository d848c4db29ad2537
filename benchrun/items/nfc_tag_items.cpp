// The NFC tag step: puts the DUT's Bluetooth pairing data (its address and
// name) onto an NFC Forum Type 2 tag in the OOB record of NDEF, or verifies a
// tag written before, for script item 9800. Runs after the DUT is powered
// off; all its work is between the station and the site's tag reader.

#include <cstdio>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/device_names.h"
#include "benchrun/core/tester.h"
#include "benchrun/instruments/acr122/acr122.h"
#include "benchrun/base/conversions.h"
#include "benchrun/instruments/acr122/ndef_oob.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/clock.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The item uses this constant, not its item argument, for the parameter lookup, the start event
// and its own error lines.
constexpr std::uint32_t nfc_item = 9800;
// Counted in bytes of the string: a name of 32 passes the settings, one of 33 fails them.
constexpr std::size_t max_device_name = 32;
constexpr std::uint32_t name_free_tag_size = 48;   // a tag this small carries the address only
// A verify read that returns fewer bytes than this is reported as a short read and is not handed
// to the parser.
constexpr std::size_t min_verified_bytes = 48;
constexpr std::uint32_t uid_wait_ms = 500;
// Only failures that continue the loop use the second pass; a missing tag or content of the wrong
// size ends the loop at once.
constexpr int passes = 2;

constexpr int code_settings = 98;
constexpr int code_no_tag = 10;
constexpr int code_no_uid = 50;
constexpr int code_cc = 20;
constexpr int code_short_read = 8;
constexpr int code_no_record = 98;
constexpr int code_address = 21;
constexpr int code_names = 25;
constexpr int code_too_large = 30;
constexpr int code_write = 0;
constexpr int code_cc_write = 5;

// The item writes its values under these same strings, so a name changed here must be changed in
// the set_result_value calls too. The kind_end row closes the table.
constexpr column_row nfc_columns[] = {
    {kind_integer, "980000:ITEM NO"}, {kind_integer, "980010:TagSize"},    {kind_utf8, "980020:DevName"},
    {kind_text, "980050:UID"},        {kind_integer, "980070:VerifyOnly"}, {kind_integer, "980080:DetTimeO"},
    {kind_integer, "980099:TIME"},    {kind_end, ""},
};

// Two upper-case digits a byte with no separator: the bytes 04 and A2 give "04A2", and an empty
// vector gives an empty string.
std::string hex_bytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Two digits and the terminating zero; a byte is at most FF, so the text always fits.
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Compares one name record of the tag with the device name; an absent
// record passes.
bool name_matches(const zvbtdev::oob_items& items, std::uint8_t type, const std::string& device_name,
                  const char* failure_format)
{
    const auto found = items.find(type);
    if (found == items.end())
        return true;
    const std::string tag_name = zvbtdev::bytes_to_string(found->second);
    if (tag_name == device_name)
        return true;
    // The caller's format must hold exactly two %s, the tag's name first and the device's name
    // second.
    get_trace_printer()(failure_format, tag_name.c_str(), device_name.c_str());
    return false;
}

// Filled field by field in the item; when a setting fails, the fields after it keep these
// defaults.
struct nfc_settings {
    bool verify_only = false;
    std::uint32_t detect_timeout_s = 0;
    std::string reader_name;
    std::uint32_t tag_size = 0;
    std::string device_name;
};

}  // namespace

// The item posts 0 before it waits for a tag, 1 once a UID has been read and 2 when the loop is
// over, whether it passed or failed.
void tester::post_nfc_state(int value) { post_ui_value(ui_info::kind_nfc_state, value); }

// Reads the settings, then makes up to two passes over connect, UID and capability check, followed
// by either a comparison or a write. Each failing step records its code before leaving the pass,
// so the returned code is that of the last failure.
errline_type tester::item_nfc_write_to_tag(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    get_trace_printer()("[site%d][INFO] item_nfc_write_to_tag(9800)", site);
    declare_result_columns(nfc_columns);
    set_result_value("980000:ITEM NO", "9800");
    post_ui_value(ui_info::kind_item_start, static_cast<int>(nfc_item));

    // The settings, in order; the columns of those read stay written.
    nfc_settings settings_read;
    // Stops at the first setting that fails. It runs before the incoming error is looked at, so
    // the setting columns are filled even when the item then returns without touching the reader.
    const bool settings_ok = [&] {
        const handle<zvparser> parser = zvparser::create(get_item_params(nfc_item));
        if (!parser || !parser->get_bool("PARAM_VFYONLY", settings_read.verify_only))
            return false;
        set_result_value("980070:VerifyOnly", std::to_string(settings_read.verify_only ? 1 : 0));
        if (!dc_get_size(std::string(SIZE_NFC_TAG_DET_TIMEO), settings_read.detect_timeout_s))
            return false;
        set_result_value("980080:DetTimeO", std::to_string(settings_read.detect_timeout_s));
        // Site 2 has its own reader name; every other site number takes reader 1.
        const auto reader_key = site == 2 ? STRI_NFC_READER2_NAME : STRI_NFC_READER1_NAME;
        if (!dc_get_string(std::string(reader_key), settings_read.reader_name))
            return false;
        if (!dc_get_size(std::string(SIZE_NFC_USER_DEF_SIZE), settings_read.tag_size))
            return false;
        // A Type 2 tag is written in pages of four bytes, so the size must be whole pages: 48 is
        // accepted, 50 leaves 2 and is refused.
        if (settings_read.tag_size % 4 != 0) {
            get_trace_printer()("[ERROR] The Tag size(%d) MUST multiple of four", static_cast<int>(settings_read.tag_size));
            return false;
        }
        set_result_value("980010:TagSize", std::to_string(settings_read.tag_size));
        // The name to write or compare comes from a result value, not from the configuration that
        // nfc_write_dev_name uses.
        settings_read.device_name = get_result_value(std::string(XXXXXX_NFC_DEVICE_NAME), kind_text);
        if (settings_read.device_name.size() > max_device_name)
            return false;
        set_result_value("980020:DevName", settings_read.device_name);
        return true;
    }();

    // An earlier failure goes back unchanged and takes precedence over a settings failure found
    // here.
    if (incoming.failed)
        return incoming;
    // The start event is already posted, so this exit posts the matching end event itself, with 1
    // for failure.
    if (!settings_ok) {
        post_ui_value(ui_info::kind_item_end, 1);
        return errline_type(nfc_item, code_settings, std::string());
    }

    const std::uint64_t t0 = tick_ms64();
    post_nfc_state(0);
    // Widened to 64 bits before the multiplication: 5 s gives 5000 ms, while 4294968 s would
    // already overflow 32 bits.
    const std::int64_t timeout_ms = static_cast<std::int64_t>(settings_read.detect_timeout_s) * 1000;
    bool passed = false;
    int code = code_no_tag;
    for (int pass = 0; pass < passes && !passed; ++pass) {
        // Made anew in each pass, so a retry starts with a fresh reader object and a new connect.
        const handle<zvbtdev::acr122_type> reader = zvbtdev::make_acr122(settings_read.reader_name);
        // The wait for a tag has already used the whole timeout, so a failure here breaks out
        // instead of waiting a second time.
        if (!reader->connect(timeout_ms)) {
            code = code_no_tag;
            break;
        }
        platform::sleep_ms(uid_wait_ms);
        const std::vector<std::uint8_t> uid = reader->get_uid();
        if (uid.empty()) {
            code = code_no_uid;
            continue;
        }
        set_result_value("980050:UID", hex_bytes(uid));
        post_nfc_state(1);
        // Set by check_cc and used only in the write branch; a verify-only run never writes to the
        // tag.
        bool cc_write_needed = false;
        if (!reader->check_cc(settings_read.tag_size, cc_write_needed)) {
            get_trace_printer()("[ERROR]check_cc_block error");
            code = code_cc;
            continue;
        }
        if (settings_read.verify_only) {
            const std::vector<std::uint8_t> data = reader->read_tag();
            if (data.size() < min_verified_bytes) {
                code = code_short_read;
                continue;
            }
            zvbtdev::oob_items items;
            std::uint64_t tag_address = 0;
            if (!zvbtdev::parse_tag_tlv(data.data(), data.size(), tag_address, items)) {
                get_trace_printer()("[ERROR] paser_content fail");
                code = code_no_record;
                continue;
            }
            // The tag must carry the address of the current run; a well-formed record of another
            // device fails here.
            if (tag_address != run_address) {
                get_trace_printer()("[ERROR] Tag_Addr:%s, EEP_Addr:%s", bd_address_to_text(tag_address, ":").c_str(),
                                    bd_address_to_text(run_address, ":").c_str());
                code = code_address;
                continue;
            }
            const bool complete_ok = name_matches(items, zvbtdev::eir_complete_local_name, settings_read.device_name,
                                                  "[ERROR] EIR_COMPLETE_LOCAL_NAME-Tag_Dev:%s, EEP_Dev:%s");
            const bool short_ok = name_matches(items, zvbtdev::eir_short_local_name, settings_read.device_name,
                                               "[ERROR] EIR_SHORT_LOCAL_NAME-Tag_Dev:%s, EEP_Dev:%s");
            if (complete_ok || short_ok) {
                passed = true;
                break;
            }
            code = code_names;
            continue;
        }
        zvbtdev::oob_items items;
        // The comparison is strict: a 48-byte tag gets the address alone, a 52-byte tag gets the
        // name as well.
        if (settings_read.tag_size > name_free_tag_size) {
            get_trace_printer()("[INFO] The Tag size(%d) contain DeviceName", static_cast<int>(settings_read.tag_size));
            items[zvbtdev::eir_complete_local_name] = zvbtdev::string_to_bytes(settings_read.device_name);
        }
        get_trace_printer()("[INFO] Write Tag : %s", bd_address_to_text(run_address, ":").c_str());
        const std::vector<std::uint8_t> content = zvbtdev::build_ndef_oob(items, settings_read.tag_size, run_address);
        // The content must fill the configured size exactly. A second pass would build the same
        // bytes from the same inputs, so this breaks instead of retrying.
        if (content.empty() || content.size() != settings_read.tag_size) {
            code = code_too_large;
            break;
        }
        if (!reader->write_verify(content.size(), zvbtdev::tag_data_first_page, content, true)) {
            code = code_write;
            continue;
        }
        // Written only after the data has been written and verified, and only when check_cc asked
        // for it. A failure here repeats the whole pass, data included.
        if (cc_write_needed && !reader->write_cc(settings_read.tag_size)) {
            code = code_cc_write;
            continue;
        }
        passed = true;
    }

    post_nfc_state(2);
    set_result_value("980099:TIME", std::to_string(tick_ms64() - t0));
    post_ui_value(ui_info::kind_item_end, passed ? 0 : 1);
    if (passed)
        return errline_type();
    return errline_type(nfc_item, code, std::string());
}


// Writes the configured device name to the DUT, so unlike the tag item it needs a live DUT link.
// On success it hands the incoming line on; its own errors carry item number 0.
errline_type tester::nfc_write_dev_name(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item;
    (void)params;
    get_trace_printer()("[site%d][INFO] nfc_write_dev_name", site);
    if (incoming.failed)
        return incoming;
    if (!instruments.dut)
        return errline_type(0, step_code::not_available, "get DUT point");
    if (!zvbtdev::write_device_name(*instruments.dut, config.device_name))
        return errline_type(0, 3, "write eeprom device name error");
    return incoming;
}

}  // namespace zvbttool::benchrun
