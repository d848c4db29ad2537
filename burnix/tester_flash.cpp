// The flash step: erase and write the image bank by bank, then verify it by
// reading it back or by the boot loader's checksum of all banks.
#include <algorithm>
#include <vector>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {
namespace wire = zvbtdev::flashport_wire;

// The request that went out with the last acknowledgement is answered and
// dropped, so the boot loader is in step for the next command; a link that
// fails at it is closed, as after any failure.
void drop_sent_ahead(zvbtdev::flashport& port)
{
    // Caught here because the caller sits inside verify_flash's own try: an exception passing
    // through would replace the mismatch text with that of a link failure.
    try {
        port.finish_sent_ahead();
    } catch (const exception& e) {
        get_trace_printer()("[ERROR] the request after the difference was not answered (%s); the port is closed",
                            e.what());
        port.close();
    }
}
}

// An empty text means success or nothing to do. A switched-off step leaves before the port is
// looked at, so it passes without a boot-loader link too.
std::string tester::write_flash()
{
    get_trace_printer()("[INFO] Write Flash(Dev%d)", device_);
    bool enabled = false;
    if (!settings_get_bool(config_.settings, key_flash, enabled))
        return "ParameterError: CFG_FLASH_SEL";
    if (!enabled)
        return {};
    std::uint32_t verify_only = 0;
    // Unlike the verify mode, this setting must be readable: the 0 it starts with would otherwise
    // let the erase and write run.
    if (!settings_get_uint(config_.settings, key_flash_vfyonly, verify_only))
        return "ParameterError: CFG_FLASH_VFYONLY";
    const flash_bank_list& image = config_.flash_banks;
    const handle<zvbtdev::flashport> port = port_;
    if (!port)
        return "Write Flash needs the flash port (BOOT mode)";
    if (verify_only == 0) {
        set_status("FWrite");
        std::string text = write_flash_banks(image, *this, *port);
        if (!text.empty())
            return text;
    }
    set_status("FVerify");
    return verify_flash(image, *this, *port);
}

// The one erase comes before the loop, ahead of every bank's write. Port failures arrive as
// exceptions and leave as text; banks written before the failure stay written.
std::string tester::write_flash_banks(const flash_bank_list& image, tester&, zvbtdev::flashport& port)
{
    try {
        port.eraseFlash({}, 0, 0);
        for (std::size_t i = 0; i < image.size(); ++i) {
            // The burst write is not told the bank, so the select has to come first. An empty bank
            // is selected but gets no write, and keeps what the erase left there.
            port.simple_request(static_cast<std::uint16_t>(i));
            if (!image[i].empty())
                port.burstWriteFlash({}, image[i].data(), static_cast<std::uint32_t>(image[i].size()), 0, 0);
        }
    } catch (const exception& e) {
        const std::string text = failure_text(e, "flash write");
        get_trace_printer()("[ERROR] write flash failed(%s)", text.c_str());
        return text;
    }
    return {};
}

std::string tester::verify_flash(const flash_bank_list& image, tester& job, zvbtdev::flashport& port)
{
    // 99 selects neither mode below: the method then ends with an empty text and sends the port
    // nothing.
    std::uint32_t mode = 99;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(job.config_.settings, key_flash_verify, mode);
    try {
        if (mode == 1) {
            get_trace_printer()("[INFO] verify flash of full mode");
            get_trace_printer()("[INFO] imaage size %d", static_cast<int>(image.size()));
            const std::uint32_t block = port.block_size();
            // Every request in order: each bank's select, then its blocks. Each
            // one goes out with the acknowledgement of the reply before it.
            struct verify_request {
                std::size_t bank;
                std::size_t offset;   // of a block; unused for the select
                std::uint32_t count;  // 0: the bank's select
                byte_vector payload;
            };
            // The list is built in full first because each call needs the payload of its
            // successor. With a block of 1024, banks of 2500 and 100 bytes give six entries:
            // select 0, reads of 1024, 1024 and 452 at offsets 0, 1024 and 2048, select 1, a read
            // of 100.
            std::vector<verify_request> requests;
            for (std::size_t i = 0; i < image.size(); ++i) {
                requests.push_back({i, 0, 0, zvbtdev::flashport::select_request(static_cast<std::uint16_t>(i))});
                for (std::size_t offset = 0; offset < image[i].size(); offset += block) {
                    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, image[i].size() - offset));
                    // The offset within the bank travels as 16 bits, enough as long as a bank
                    // holds at most 65536 bytes; beyond that it would wrap to 0.
                    requests.push_back({i, offset, n,
                                        zvbtdev::flashport::read_request(wire::command_read_flash, n,
                                                                         static_cast<std::uint16_t>(offset))});
                }
            }
            byte_vector read(block);
            const byte_vector none;
            for (std::size_t k = 0; k < requests.size(); ++k) {
                const verify_request& request = requests[k];
                // The last request has no successor and passes an empty payload. The count and
                // offset given to readMemory below must be those its payload was built from, since
                // that payload has already gone out with the previous call.
                const byte_vector& next = k + 1 < requests.size() ? requests[k + 1].payload : none;
                if (request.count == 0) {
                    port.simple_request(static_cast<std::uint16_t>(request.bank), next);
                    continue;
                }
                const std::uint32_t got = port.readMemory(wire::command_read_flash, read.data(), request.count,
                                                          static_cast<std::uint16_t>(request.offset), next);
                const byte_vector& bank = image[request.bank];
                // The length is tested first, since after a short reply the rest of the buffer may
                // still hold bytes of an earlier block.
                if (got != request.count ||
                    !std::equal(read.begin(), read.begin() + request.count,
                                bank.begin() + static_cast<std::ptrdiff_t>(request.offset))) {
                    get_trace_printer()("[ERROR] verify is not match!");
                    drop_sent_ahead(port);
                    return "verify flash failed!";
                }
            }
            return {};
        }
        if (mode == 0) {
            get_trace_printer()("[INFO] verify flash of quick mode");
            std::uint32_t expected = 0;
            if (!settings_get_uint(job.config_.settings, key_flash_crc, expected))
                return "get vfy config failed";
            const std::uint16_t sum = port.getChecksum(static_cast<std::uint32_t>(image.size()), {});
            // The sum has 16 bits and is widened for the comparison, so a configured value above
            // 0xFFFF cannot match: 0x1BEEF fails against 0xBEEF.
            if (static_cast<std::uint32_t>(sum) != expected) {
                get_trace_printer()("[ERROR] verify is not match!");
                return "verify flash failed!";
            }
            return {};
        }
    } catch (const exception& e) {
        const std::string text = failure_text(e, "flash verify");
        get_trace_printer()("[ERROR] verify flash failed(%s)", text.c_str());
        return text;
    }
    return {};
}

}  // namespace zvbttool
