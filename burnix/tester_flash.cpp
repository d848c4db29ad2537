// The flash step: erase and write the image bank by bank, then verify it by
// reading it back or by the boot loader's checksum of all banks.
#include <algorithm>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {
namespace wire = zvbtdev::flashport_wire;
}

std::string tester::write_flash()
{
    get_trace_printer()("[INFO] Write Flash(Dev%d)", device_);
    bool enabled = false;
    if (!settings_get_bool(config_.settings, key_flash, enabled))
        return "ParameterError: CFG_FLASH_SEL";
    if (!enabled)
        return {};
    std::uint32_t verify_only = 0;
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

std::string tester::write_flash_banks(const flash_bank_list& image, tester&, zvbtdev::flashport& port)
{
    try {
        port.eraseFlash({}, 0, 0);
        for (std::size_t i = 0; i < image.size(); ++i) {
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
    std::uint32_t mode = 99;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(job.config_.settings, key_flash_verify, mode);
    try {
        if (mode == 1) {
            get_trace_printer()("[INFO] verify flash of full mode");
            get_trace_printer()("[INFO] imaage size %d", static_cast<int>(image.size()));
            const std::uint32_t block = port.block_size();
            byte_vector read(block);
            for (std::size_t i = 0; i < image.size(); ++i) {
                port.simple_request(static_cast<std::uint16_t>(i));
                const byte_vector& bank = image[i];
                for (std::size_t offset = 0; offset < bank.size(); offset += block) {
                    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, bank.size() - offset));
                    const std::uint32_t got =
                        port.readMemory(wire::command_read_flash, read.data(), n, static_cast<std::uint16_t>(offset));
                    if (got != n || !std::equal(read.begin(), read.begin() + n, bank.begin() + static_cast<std::ptrdiff_t>(offset))) {
                        get_trace_printer()("[ERROR] verify is not match!");
                        return "verify flash failed!";
                    }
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
