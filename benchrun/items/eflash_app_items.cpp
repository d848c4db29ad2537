// The embedded-flash application items: 9850 writes and verifies the whole
// application image, 9870 the UI region, through the debug-access client that
// takes the DUT's serial port while the HCI link is closed.

#include <exception>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/dut_port.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"
#include "zvbttool/zvdap/fw_ic_version.h"

namespace zvbttool::benchrun {

namespace {

using zvbtdev::zvbt_zvdap::bank_list;
using zvbtdev::zvbt_zvdap::zvdap_flash_timeout_ms;
using zvbtdev::zvbt_zvdap::zvdap_lock_timeout_ms;
using zvbtdev::zvbt_zvdap::zvdap_type;

// Row order is a contract: run_app_item picks a row by its col_ index, so row 1 is the file name,
// row 3 the write time and row 6 the total. The kind_end row closes the table, because an app_item
// keeps only a pointer to it and no length.
constexpr column_row app_code_columns[] = {
    {kind_integer, "985000:ITEM NO"},
    {kind_text, "985005:FILENAME"},
    {kind_text, "985006:VFYONLY"},
    {kind_integer, "985010:WTIME"},
    {kind_integer, "985020:VTIME"},
    {kind_text, "985030:PERMISSION"},
    {kind_integer, "985099:TIME"},
    {kind_end, ""},
};

// Must keep the same row order as the code table. A row added to only one of them would send that
// item's values to the wrong columns.
constexpr column_row app_ui_columns[] = {
    {kind_integer, "987000:ITEM NO"},
    {kind_text, "987005:FILENAME"},
    {kind_text, "987006:VFYONLY"},
    {kind_integer, "987010:WTIME"},
    {kind_integer, "987020:VTIME"},
    {kind_text, "987030:PERMISSION"},
    {kind_integer, "987099:TIME"},
    {kind_end, ""},
};

// Wait between closing the HCI link and opening the same port for the debug-access client.
constexpr std::uint32_t port_settle_ms = 100;
constexpr std::uint8_t memory_eflash = 3;
// Exact size in bytes that a permission key must have before it is sent to the DUT.
constexpr std::size_t permission_length = 8;
// Doubles as the "parameters are complete" mark while the item parses its input. It is negative,
// so it can't be mistaken for one of the positive failure codes below.
constexpr int code_pass = -1;
// Used for a rejected permission key and for any exception during the flash work; the error text
// tells the two apart.
constexpr int code_refused = 1;
constexpr int code_memory_type = 26;
// Shared by the lock, the full erase and the UI erase; again only the error text says which one
// failed.
constexpr int code_memory = 27;
constexpr int code_ic_version = 28;
constexpr int code_write = 20;
constexpr int code_verify = 24;

// What tells the two items apart.
struct app_item {
    const char* name;            // "item_write_app_code"
    const char* where;           // names the item in the failure traces
    const column_row* columns;   // rows: 00, 05, 06, 10, 20, 30, 99
    bool ui;
};

constexpr app_item app_code_item = {"item_write_app_code", "ITEM 9850 write eflash", app_code_columns, false};
constexpr app_item app_ui_item = {"item_write_app_ui", "ITEM 9870 write eflash", app_ui_columns, true};

// The row must be one of the col_ constants. For example, col_wtime (3) gives "985010:WTIME" for
// the code item and "987010:WTIME" for the UI item.
const char* column(const app_item& kind, int row) { return kind.columns[row].key; }
constexpr int col_filename = 1, col_vfyonly = 2, col_wtime = 3, col_vtime = 4, col_permission = 5, col_time = 6;

std::string ms_since(std::uint32_t start) { return format_string("%d", static_cast<int>(platform::time_get_time() - start)); }

// The verify of a range in the chosen mode.
bool verify_range(zvdap_type& client, bool full, const bank_list& images, std::uint32_t address, std::uint32_t length)
{
    // Full mode compares data read back from the flash, the other mode compares CRCs. A length of
    // 0 means "from address to the end of the image", so a caller with an empty range must skip
    // the call.
    return full ? client.verify_readback_block(images, address, length, zvdap_flash_timeout_ms)
                : client.verify_crc_block(images, address, length, zvdap_flash_timeout_ms);
}

bool verify_whole(zvdap_type& client, bool full, const bank_list& images)
{
    return full ? client.verify_readback_all(images, zvdap_flash_timeout_ms)
                : client.verify_crc_all(images, zvdap_flash_timeout_ms);
}

}  // namespace

// The body both items share; the flash work differs by kind.ui.
static errline_type run_app_item(tester& owner, const app_item& kind, std::uint32_t item, const std::string& params,
                                 const errline_type& incoming)
{
    // The order of the work is: read the parameters, fetch the images, send the permission key if
    // one is needed, close the HCI link, do the flash work, reopen the link and report. Missing
    // images, a missing DUT or a bad key therefore end the item while the HCI link is still
    // untouched.
    begin_item(owner, item_spec{kind.name, kind.columns}, item);
    std::string write_ms = "0";
    std::string verify_ms = "0";
    // Stays at bad input until all four parameters have been read. After that the same variable
    // carries the result of the flash work.
    int code = step_code::bad_input;

    zvparser parser(params);
    std::string path, operation, verify_mode, permission;
    // The lookups are nested so that each value is reported as soon as it is known. If VERIFY_MODE
    // is missing, the file name and operation columns are already filled when the item fails.
    if (parser.parse() && parser.get_string("PATH", path)) {
        owner.set_result_value(column(kind, col_filename), path);
        if (parser.get_string("OPERATION_MODE", operation)) {
            owner.set_result_value(column(kind, col_vfyonly), operation);
            if (parser.get_string("VERIFY_MODE", verify_mode) && parser.get_string("PERMISSION_STATUS", permission)) {
                owner.set_result_value(column(kind, col_permission), permission);
                code = code_pass;
            }
        }
    }
    // An earlier failure is passed on unchanged and wins over bad parameters of this item. It is
    // tested after the parsing so that the parameter columns are filled in either case.
    if (incoming.failed)
        return incoming;
    if (code != code_pass)
        return errline_type(item, step_code::bad_input, std::string());

    bank_list images;
    std::uint32_t ui_start = 0, ui_length = 0;
    // An empty image list counts as a missing one, which stops the item before it can erase flash
    // with nothing to write back. The UI item also needs the start and length of its region, as it
    // touches only that part.
    if (!kind.ui) {
        if (!dc_get_bytes_vector(APP_CODE_IMAGES, images) || images.empty())
            return errline_type(item, step_code::bad_input, "get flash images from DCenter");
    } else {
        if (!dc_get_bytes_vector(APP_UI_IMAGES, images) || images.empty())
            return errline_type(item, step_code::bad_input, "get UI image from DCenter");
        if (!dc_get_size(APP_UI_START_OFFSET, ui_start))
            return errline_type(item, step_code::bad_input, "get ui start offset from DCenter");
        if (!dc_get_size(APP_UI_TOTAL_LENGTH, ui_length))
            return errline_type(item, step_code::bad_input, "get ui total length from DCenter");
    }

    const handle<zvbtdev::dutbase_type> dut = owner.instruments.dut;
    if (!dut)
        return errline_type(item, step_code::not_available, "[ERROR] DUT NULL Handle");
    // Handed to the debug-access client below, so that it opens the port at the speed held by the
    // DUT object.
    const std::uint32_t baud = dut->baud;

    // Only this text, in any letter case, allows erasing and writing; any other operation text
    // leads to a verify. In the same way, any verify mode other than "Full" means the CRC check.
    const bool write_and_verify = iequals(operation, "Write and Verify");
    const bool full = iequals(verify_mode, "Full");
    // The key travels over the HCI link and so has to go out before the close below. It is sent
    // only for a verify without a write, and only when the parameters say that there is a
    // permission.
    if (iequals(operation, "Verify Only") && iequals(permission, "Has Permission")) {
        std::string key;
        if (!dc_get_string(APP_PERMISSION_KEY, key))
            return errline_type(item, step_code::bad_input, "get permission key from DCenter");
        // A key of 7 or 9 characters, for instance, ends the item here and never reaches the DUT.
        if (key.size() != permission_length)
            return errline_type(item, step_code::bad_input, "get permission key from DCenter check size fail");
        if (dut->sendPermissionKey(byte_vector(key.begin(), key.end())) != 0)
            return errline_type(item, code_refused, "input permission key fail");
    }

    dut->close();
    const zvbtdev::progress_callback progress = owner.config.progress;
    const std::uint32_t started = platform::time_get_time();
    platform::sleep_ms(port_settle_ms);
    std::string port, failure;
    if (!read_site_dut_port(owner.site, kind.where, port, failure))
        return errline_type(item, step_code::bad_input, failure);

    // Filled only by the catch blocks. A failed write or verify is told by its code alone and
    // returns an empty text.
    std::string exception_text;
    {
        // Declared ahead of the client so that the client is released first, since locals go in
        // reverse order. The enclosing braces make both go before the HCI link is opened again.
        handle<zvbtdev::zvbt_zvdap::properties_info> properties;
        handle<zvdap_type> client;
        try {
            properties = zvbtdev::zvbt_zvdap::properties_info::create();
            (void)properties->set("PORT", to_wide(port));
            (void)properties->set("BAUDRATE", baud);
            const std::uint32_t device_key = owner.settings.device_key;
            // The device key selects the kind of client. A null result is reported with the key as
            // eight hex digits, so 0x18A05 shows as 0x00018A05.
            client = make_dut_device(device_key, properties);
            if (!client) {
                get_trace_printer()("[ERROR site%d] no debug-access client in %s", owner.site, kind.where);
                return errline_type(item, step_code::not_available,
                                    format_string("no debug-access client for device key 0x%08X", device_key));
            }
            if (!client->set_memory_type(memory_eflash, 0)) {
                get_trace_printer()("[ERROR site%d] Set_memory_type error in %s", owner.site, kind.where);
                return errline_type(item, code_memory_type, "Set Memory Type error");
            }
            if (!client->lock_memory(zvdap_lock_timeout_ms)) {
                get_trace_printer()("[ERROR site%d] Lock_memory error in %s", owner.site, kind.where);
                return errline_type(item, code_memory, "Lock Memory error");
            }
            // Only the UI item makes this check, since the && skips the call for the code item. It
            // comes before any erase, so a mismatch leaves the flash contents as they were.
            if (kind.ui && !zvbtdev::zvbt_zvdap::read_fw_ic_version(*client, images)) {
                get_trace_printer()("[ERROR site%d] Flash's IC Version not match in %s", owner.site, kind.where);
                return errline_type(item, code_ic_version, "Flash's IC Version not match");
            }

            // Three cases follow: the code item that writes, the code item that only verifies, and
            // the UI item in both modes.
            if (!kind.ui && write_and_verify) {
                if (!client->erase_all(zvdap_flash_timeout_ms)) {
                    get_trace_printer()("[ERROR site%d] Erase Flash error in %s", owner.site, kind.where);
                    return errline_type(item, code_memory, "Erase Flash error");
                }
                owner.post_ui_text("Writing APP flash code", ui_info::kind_status);
                const std::uint32_t write_start = platform::time_get_time();
                // A failed write skips the verify, leaves both time columns unset and shows both
                // times as 0 in the closing message.
                if (!client->write_all(images, zvdap_flash_timeout_ms)) {
                    code = code_write;
                } else {
                    write_ms = ms_since(write_start);
                    owner.set_result_value(column(kind, col_wtime), write_ms);
                    const std::uint32_t verify_start = platform::time_get_time();
                    const bool verified = verify_whole(*client, full, images);
                    // Taken before the result is looked at, so a failed verify after a write still
                    // reports its time. The verify-only case below reports the time only on
                    // success.
                    verify_ms = ms_since(verify_start);
                    owner.set_result_value(column(kind, col_vtime), verify_ms);
                    code = verified ? code_pass : code_verify;
                }
            } else if (!kind.ui) {
                owner.post_ui_text("Verifying APP flash code", ui_info::kind_status);
                const std::uint32_t verify_start = platform::time_get_time();
                std::uint32_t start = 0, length = 0;
                // These two keys give the place of the UI region inside the whole application
                // image; they differ from the keys the UI item reads.
                if (!dc_get_size(APP_CODE_UI_START_OFFSET, start))
                    return errline_type(item, step_code::bad_input, "get ui start offset from DCenter");
                if (!dc_get_size(APP_CODE_UI_TOTAL_LENGTH, length))
                    return errline_type(item, step_code::bad_input, "get ui total length from DCenter");
                bool verified = false;
                // Two zeros mean that there is no UI region to leave out. Otherwise the region is
                // skipped: with start 0x20000 and length 0x8000, the checks cover 0 to 0x1FFFF and
                // then 0x28000 to the end of the image.
                if (start == 0 && length == 0) {
                    verified = verify_whole(*client, full, images);
                } else {
                    // The part before the UI region (none when the region
                    // starts the image: a range of length 0 would run to the
                    // image's end and compare the UI region too), then the
                    // part after it.
                    verified = start == 0 || verify_range(*client, full, images, 0, start);
                    // The second range is checked only if the first one passed; its length of 0
                    // asks for everything up to the image's end.
                    verified = verified && verify_range(*client, full, images, start + length, 0);
                }
                if (verified) {
                    verify_ms = ms_since(verify_start);
                    owner.set_result_value(column(kind, col_vtime), verify_ms);
                    code = code_pass;
                } else {
                    code = code_verify;
                }
            } else {
                // Starts as true so that the verify-only mode, which skips the write, still
                // reaches the verify below.
                bool written = true;
                if (write_and_verify) {
                    // Erases the UI region alone, so the application code around it isn't part of
                    // this item's erase.
                    if (!client->erase(ui_start, ui_length, zvdap_flash_timeout_ms)) {
                        get_trace_printer()("[ERROR site%d] Erase UI error in %s", owner.site, kind.where);
                        return errline_type(item, code_memory, "Erase UI error");
                    }
                    owner.post_ui_text("Writing UI", ui_info::kind_status);
                    const std::uint32_t write_start = platform::time_get_time();
                    written = client->write_block(images, ui_start, ui_length, zvdap_flash_timeout_ms);
                    if (written) {
                        write_ms = ms_since(write_start);
                        owner.set_result_value(column(kind, col_wtime), write_ms);
                    } else {
                        code = code_write;
                    }
                } else {
                    owner.post_ui_text("Verifying UI", ui_info::kind_status);
                }
                if (written) {
                    const std::uint32_t verify_start = platform::time_get_time();
                    const bool verified = verify_range(*client, full, images, ui_start, ui_length);
                    verify_ms = ms_since(verify_start);
                    owner.set_result_value(column(kind, col_vtime), verify_ms);
                    code = verified ? code_pass : code_verify;
                }
            }
        } catch (const std::exception& e) {
            get_trace_printer()("[ERROR site%d] %s: %s", owner.site, kind.where, e.what());
            // The exception ends here and not in the caller, so the item still reopens the HCI
            // link and reports its times.
            code = code_refused;
            exception_text = e.what();
        } catch (...) {
            code = code_refused;
            exception_text = "unknown exception";
        }
        // The tail: the client and the properties go before the HCI link takes the port back.
    }
    (void)dut->open();
    // Counts from just after the close, so it includes the settle time and the reopening of the
    // link. Unsigned subtraction keeps it right when the counter wraps: from 0xFFFFFF00 to 0x100
    // gives 0x200, or 512 ms.
    const std::uint32_t total = platform::time_get_time() - started;
    owner.set_result_value(column(kind, col_time), format_string("%d", static_cast<int>(total)));
    // A step that didn't run shows 0, so a verify-only run reads like "Wtime:0 msec, Vtime:5200
    // msec, Ttime:5900 msec".
    owner.output_msg(format_string("'Wtime:%s msec, Vtime:%s msec, Ttime:%d msec'", write_ms.c_str(),
                                   verify_ms.c_str(), static_cast<int>(total)));
    owner.post_ui_status_clear();
    set_progress_pos(0, progress);
    if (code == code_pass)
        return errline_type();
    return errline_type(item, code, exception_text);
}

errline_type tester::item_write_app_code(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_app_item(*this, app_code_item, item, params, incoming);
}

errline_type tester::item_write_app_ui(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    return run_app_item(*this, app_ui_item, item, params, incoming);
}

}  // namespace zvbttool::benchrun
