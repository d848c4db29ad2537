// The flash image item (20): the DUT's HCI link gives the port to the chip's
// boot loader, which erases the flash, takes the banks the apply step made
// from the script's image and checks them by checksum or read-back.

#include "benchrun/items/flash_image_item.h"

#include <algorithm>
#include <array>
#include <exception>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/dut_port.h"
#include "benchrun/items/item_template.h"
#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/trace.h"
#include "zvbttool/util/zvparser.h"

namespace zvbttool::benchrun {

namespace {

// The item body repeats these keys as literals when it stores its results, so a key has to be
// changed in both places.
constexpr column_row flash_columns[] = {
    {kind_integer, "002000:ITEM NO"},
    {kind_text, "002005:FILENAME"},
    {kind_boolean, "002006:VFYONLY"},
    {kind_integer, "002010:WTIME"},
    {kind_integer, "002020:VTIME"},
    {kind_integer, "002099:TIME"},
    {kind_end, ""},
};

constexpr std::uint32_t flash_port_baud = 115200;
constexpr std::uint32_t flash_port_block = 128;
constexpr std::uint32_t port_settle_ms = 100;
constexpr std::uint32_t slow_boot_ms = 500;
// Bit 16 of the device key marks a chip with flash; the low 16 bits hold the chip number.
constexpr std::uint32_t flash_key_bit = 0x10000;
// The loader's flash id has to fit in 16 bits. An id of 0x10000 or more is treated as if no loader
// had answered.
constexpr std::uint32_t flash_id_limit = 0x10000;
constexpr int memory_kind_eflash = 2;
constexpr int code_pass = -1;
constexpr int code_no_loader = 25;
constexpr int code_write = 20;
constexpr int code_verify = 21;
// Reported when the contents differ. code_verify stands for a verify that couldn't be completed.
constexpr int code_difference = 24;
constexpr int code_exception = 1;
constexpr std::int32_t progress_full = 1000;

// Chips (low 16 bits of the device key) whose boot loader needs longer after
// the port closed before it listens.
constexpr std::uint16_t slow_boot_chips[] = {
    0x8A05, 0x8A09, 0x8A0A, 0x8A0C, 0x8A0E, 0x8A0F, 0x8A11, 0x8A12, 0x8A13, 0x8A14, 0x8A15,
    0x8A16, 0x8A17, 0x8A1A, 0x8A1B, 0x8A1E, 0x8A1F, 0x8A20, 0x8A21, 0x8A22, 0x8A25, 0x8A26,
};

bool slow_boot(std::uint32_t device_key)
{
    // The cast drops the flash bit and everything above it: 0x18A05 becomes 0x8A05, which is in
    // the list. The search is linear, so the list needs no particular order.
    const auto chip = static_cast<std::uint16_t>(device_key & 0xFFFF);
    return std::find(std::begin(slow_boot_chips), std::end(slow_boot_chips), chip) != std::end(slow_boot_chips);
}

std::string ms_text(std::uint32_t since) { return format_string("%d", static_cast<int>(platform::time_get_time() - since)); }

}  // namespace

bool write_flash_images(zvbtdev::flashport& link, const std::vector<byte_vector>& banks,
                        const zvbtdev::progress_callback& progress)
{
    try {
        // The bar is split into one share per bank plus two for the start and the erase. With 3
        // banks a share is 1000 / 5 = 200: the erase runs from 200 to 400 and the banks from 400
        // to 600, 800 and 1000.
        const auto count = static_cast<std::int32_t>(banks.size() + 2);
        set_progress_pos(0, progress);
        // The link moves the position only while the erase takes long; the
        // erase's share is shown from its start to its end in any case.
        set_progress_pos(progress_full / count, progress);
        // No return value is looked at here or in the bank loop. A failure shows only as an
        // exception, which the catch below turns into false.
        link.eraseFlash(progress, progress_full / count, 2 * progress_full / count);
        set_progress_pos(2 * progress_full / count, progress);
        for (std::size_t k = 0; k < banks.size(); ++k) {
            const auto bank = static_cast<std::int32_t>(k);
            // The bank number goes to the loader ahead of the bank's data; the read-back in
            // verify_flash_images does the same before it reads.
            link.simple_request(static_cast<std::uint16_t>(k));
            link.burstWriteFlash(progress, banks[k].data(), static_cast<std::uint32_t>(banks[k].size()),
                                 (bank + 2) * progress_full / count, (bank + 3) * progress_full / count);
        }
        set_progress_pos(progress_full, progress);
        return true;
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR] write flash images: %s", e.what());
        // Returning false lets the item report a write failure (20) instead of the general
        // exception code (1).
        return false;
    }
}

bool verify_flash_images(std::uint32_t mode, zvbtdev::flashport& link, const std::vector<byte_vector>& banks,
                         std::uint32_t expected, const zvbtdev::progress_callback& progress, int& error)
{
    // Stays 0 on success. On failure it is code_difference when the contents don't match and
    // code_exception for an unknown mode or a failed transfer.
    error = 0;
    try {
        set_progress_pos(0, progress);
        if (mode == 0) {
            // The request takes the number of banks, not of bytes, and the result has to equal the
            // checksum stored next to the images.
            const std::uint32_t sum = link.getChecksum(static_cast<std::uint32_t>(banks.size()), progress);
            set_progress_pos(progress_full, progress);
            if (sum == expected)
                return true;
            get_trace_printer()("[ERROR] flash checksum 0x%04X, expected 0x%04X", sum, expected);
            error = code_difference;
            return false;
        }
        // Mode 0 is the checksum and mode 1 the read-back; any other number fails before anything
        // is read.
        if (mode != 1) {
            error = code_exception;
            return false;
        }
        const std::uint32_t block = link.block_size();
        // One buffer of a full block serves every read. Only its first n bytes are valid after a
        // short read, so only those are compared.
        byte_vector buffer(block, 0xFF);
        for (std::size_t k = 0; k < banks.size(); ++k) {
            const byte_vector& bank = banks[k];
            const auto size = static_cast<std::uint32_t>(bank.size());
            link.simple_request(static_cast<std::uint16_t>(k));
            for (std::uint32_t offset = 0; offset < size; offset += block) {
                // The last read of a bank may be short: a bank of 300 bytes with blocks of 128 is
                // read as 128, 128 and 44 bytes.
                const std::uint32_t n = std::min(block, size - offset);
                // The offset restarts at 0 in each bank and is sent as 16 bits, so a bank may hold
                // at most 0x10000 bytes.
                link.readMemory(zvbtdev::flashport_wire::command_read_flash, buffer.data(), n,
                                static_cast<std::uint16_t>(offset));
                // Treats all banks as being as large as the current one. Halfway through the
                // second of two 65536-byte banks this gives (65536 + 32768) * 1000 / 65536 / 2 =
                // 750. The 64-bit product can't overflow for large images, and an empty bank never
                // enters the loop, so size isn't 0 here.
                const auto position = static_cast<std::uint32_t>(
                    (static_cast<std::uint64_t>(size) * k + offset) * progress_full / size / banks.size());
                set_progress_pos(static_cast<std::int32_t>(position), progress);
                // The first block that differs ends the check; later blocks and banks aren't read.
                if (!std::equal(buffer.begin(), buffer.begin() + n, bank.begin() + offset)) {
                    get_trace_printer()("[ERROR] flash bank %d differs in the block at 0x%04X", static_cast<int>(k),
                                        offset);
                    error = code_difference;
                    return false;
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR] verify flash images: %s", e.what());
        error = code_exception;
        return false;
    }
}

// Parses the parameters, fetches banks and checksum, closes the HCI link and connects to the boot
// loader. It then lets write_flash_images and verify_flash_images do the work and maps their
// results to the item's codes. Once the loader stage is reached, failures only set the code, so
// times and status are reported for them too.
errline_type tester::item_write_flash(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    begin_item(*this, item_spec{"item_write_flash", flash_columns}, item);
    std::string write_ms = "0";
    std::string verify_ms = "0";
    int code = step_code::bad_input;

    zvparser parser(params);
    std::string path;
    bool verify_only = false;
    std::uint32_t verify_mode = 0, delay = 0;
    if (parser.parse() && parser.get_string("PATH", path)) {
        set_result_value("002005:FILENAME", path);
        if (parser.get_bool("VFYONLY", verify_only)) {
            set_result_value("002006:VFYONLY", format_string("%d", verify_only ? 1 : 0));
            // Both numbers are read as decimal. Only when they are present too does the code leave
            // bad input.
            if (parser.get_ulong("VERIFY", verify_mode, 10) && parser.get_ulong("DELAY", delay, 10))
                code = code_pass;
        }
    }
    // As the parsing is already done, the file name and verify-only columns are filled even when
    // an earlier failure is passed on.
    if (incoming.failed)
        return incoming;
    if (code != code_pass)
        return errline_type(item, step_code::bad_input, std::string());
    // DELAY is only stored as a result here; the waits below use their own constants.
    set_result_value(std::string(XXXXXX_FLASH_DELAH_TIME), format_string("%d", static_cast<int>(delay)));

    std::vector<byte_vector> banks;
    if (!dc_get_bytes_vector(FLASH_IMAGES, banks) || banks.empty())
        return errline_type(item, step_code::bad_input, "get flash images from DCenter");
    std::uint32_t expected = 0;
    // Needed in both verify modes: a missing checksum stops the item even if the read-back is
    // chosen.
    if (!dc_get_size(FLASH_CRC, expected))
        return errline_type(item, step_code::bad_input, "get flash images CRC from DCenter");

    const handle<zvbtdev::dutbase_type> dut = instruments.dut;
    if (!dut)
        return errline_type(item, step_code::not_available, "[ERROR] DUT NULL Handle");
    dut->close();
    const std::uint32_t device_key = settings.device_key;
    // A key of 0x18A05 passes, while 0x8A05 without the flash bit ends the item.
    if ((device_key & flash_key_bit) == 0)
        return errline_type(item, step_code::bad_input, "the device ID not has flash type");

    const std::uint32_t started = platform::time_get_time();
    platform::sleep_ms(port_settle_ms);
    std::string port;
    std::string failure;
    if (!read_site_dut_port(site, "ITEM 20 write flash", port, failure))
        return errline_type(item, step_code::bad_input, failure);

    handle<zvbtdev::flashport> link;
    try {
        // Comes on top of the settle time, so the listed chips get 600 ms in all before the port
        // is opened.
        if (slow_boot(device_key))
            platform::sleep_ms(slow_boot_ms);
        link = zvbtdev::flashport::create(to_wide(port), flash_port_baud, flash_port_block);
        bool reached = true;
        try {
            link->connect();
        } catch (const std::exception& e) {
            get_trace_printer()("[ERROR site%d] flash port connect: %s", site, e.what());
            // A failed connect is final only for this flash type. For the others the item goes on,
            // and the flash id request decides whether a loader is there.
            reached = dut->flash_type() != memory_kind_eflash;
        }
        if (!reached) {
            code = code_no_loader;
        } else if (const std::uint32_t id = link->getFlashId(); id >= flash_id_limit) {
            code = code_no_loader;
        } else {
            // Stays true when the write is skipped, so a verify-only run goes straight to the
            // verify.
            bool written = true;
            if (!verify_only) {
                post_ui_text("Writing flash code", ui_info::kind_status);
                const std::uint32_t write_start = platform::time_get_time();
                written = write_flash_images(*link, banks, config.progress);
                // Stored before the result is tested, so a failed write still shows how long it
                // took.
                write_ms = ms_text(write_start);
                set_result_value("002010:WTIME", write_ms);
                if (!written)
                    code = code_write;
            }
            if (written) {
                post_ui_text("Verifying flash code", ui_info::kind_status);
                const std::uint32_t verify_start = platform::time_get_time();
                int verify_error = 0;
                const bool verified =
                    verify_flash_images(verify_mode, *link, banks, expected, config.progress, verify_error);
                verify_ms = ms_text(verify_start);
                set_result_value("002020:VTIME", verify_ms);
                link->close();
                if (verified) {
                    code = code_pass;
                } else {
                    // Only a real difference keeps its own code (24); an unknown mode or a
                    // transfer error becomes 21.
                    code = verify_error == code_difference ? code_difference : code_verify;
                    get_trace_printer()("Verify Flash failed: %s", code == code_difference ? "compare" : "io");
                }
            }
        }
    } catch (const std::exception& e) {
        get_trace_printer()("[ERROR site%d] write flash: %s", site, e.what());
        code = code_exception;
    } catch (...) {
        code = code_exception;
    }
    // The link is declared outside the try block, so it has to be released by hand. Doing it here
    // lets go of the port on every path and counts the release in the total time.
    link.reset();

    const std::uint32_t total = platform::time_get_time() - started;
    set_result_value("002099:TIME", format_string("%d", static_cast<int>(total)));
    output_msg(format_string("'Wtime:%s msec, Vtime:%s msec, Ttime:%d msec'", write_ms.c_str(), verify_ms.c_str(),
                             static_cast<int>(total)));
    post_ui_status_clear();
    set_progress_pos(0, config.progress);
    if (code == code_pass)
        return errline_type();
    // The text is left empty; the details of a loader, write or verify failure are found only in
    // the trace.
    return errline_type(item, code, std::string());
}

}  // namespace zvbttool::benchrun
