// The EEPROM steps: preparation, write (item 500), verify (item 9705), the
// write-and-read-back engine, the whole-image compare engine and the
// boot-mode EEPROM primitives.
#include <algorithm>

#include "burnix/step_text.h"
#include "burnix/tester.h"
#include "zvbttool/catalogue/eeprom_tables.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/transport/flashport.h"
#include "zvbttool/transport/flashport_frame.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

namespace wire = zvbtdev::flashport_wire;

constexpr std::uint32_t boot_write_block = 32;
// Page sizes of the DUT's EEPROM preparation: the 24C02 writes 8-byte pages.
constexpr int page_size_24c02 = 8;
constexpr int page_size_default = 16;

// Boot I/O requests: direction, then level (0x00 opens the EEPROM access, 0x40 closes it).
constexpr std::uint8_t io_on = 0x00;
constexpr std::uint8_t io_off = 0x40;

// Only VODX goes through the DUT. Any other value, including the 0xFFFFFFFF that write_mode()
// gives for an absent key, takes the flash port.
bool uses_dut(std::uint32_t mode) { return mode == write_mode_vodx; }

}  // namespace

// Cuts the data into blocks: 70 bytes from 0x0100 go out as 32 at 0x0100, 32 at 0x0120 and 6 at
// 0x0140. A zero length sends nothing and succeeds. An exception ends the loop, and blocks already
// sent are not undone.
bool writeEEP_boot(zvbtdev::flashport& port, std::uint16_t start, std::uint32_t length, const std::uint8_t* data)
{
    try {
        for (std::uint32_t offset = 0; offset < length; offset += boot_write_block) {
            const std::uint32_t n = std::min(boot_write_block, length - offset);
            port.writeMemory(wire::command_write_eeprom, static_cast<std::uint16_t>(start + offset), data + offset, n);
        }
    } catch (const exception& e) {
        get_trace_printer()("[ERROR] writeEEP_boot failed(%s)", failure_text(e).c_str());
        return false;
    }
    return true;
}

// All or nothing: one short block or an exception drops the blocks gathered so far and returns an
// empty vector. A zero length also returns empty, so a caller tells failure by comparing the size
// with what it asked for.
byte_vector tester::readEEP_boot(zvbtdev::flashport& port, std::uint16_t start, std::uint32_t length)
{
    byte_vector result;
    try {
        const std::uint32_t block = port.block_size();
        byte_vector buffer(block);
        for (std::uint32_t offset = 0; offset < length;) {
            const std::uint32_t n = std::min(block, length - offset);
            const auto address = static_cast<std::uint16_t>(start + offset);
            const std::uint32_t got = port.readMemory(wire::command_read_eeprom, buffer.data(), n, address);
            get_trace_printer()("[INFO] readPROM addr:0x%04X len:%d", address, static_cast<int>(n));
            if (got != n)
                return {};
            // The buffer stays a full block long, so only its first n bytes belong to this
            // request; the last block is usually shorter.
            result.insert(result.end(), buffer.begin(), buffer.begin() + n);
            offset += n;
        }
    } catch (const exception& e) {
        get_trace_printer()("[ERROR] readEEP_boot failed(%s)", failure_text(e).c_str());
        return {};
    }
    return result;
}

// Reads n bytes at address through the mode's link. A refused DUT read gives
// "read eeprom failed"; a boot read gives what came (empty on failure).
static std::string read_eeprom(tester& job, std::uint32_t mode, std::uint16_t address, std::uint32_t n, byte_vector& out)
{
    // Callers reuse one vector for several reads, so bytes of an earlier read must not survive a
    // failed one.
    out.clear();
    if (uses_dut(mode)) {
        if (!job.dut() || job.dut()->readEEPROM(address, n, out, eeprom_timeout_ms) != 0)
            return "read eeprom failed";
        return {};
    }
    // A missing port or a failed boot read leaves out empty and still returns an empty text, which
    // is why the callers check the size as well as the text.
    if (job.flash_port())
        out = tester::readEEP_boot(*job.flash_port(), address, n);
    return {};
}

// The DUT gets the bytes in a single call, while the boot path splits them into blocks. A link
// that is not open counts as a failed write.
bool tester::write_eeprom_bytes(std::uint32_t mode, std::uint16_t address, const byte_vector& bytes)
{
    if (uses_dut(mode))
        return dut_ && dut_->writeEEPROMVec(address, bytes, eeprom_timeout_ms) == 0;
    return port_ && writeEEP_boot(*port_, address, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

std::string tester::read_whole_eeprom(std::uint32_t mode, byte_vector& image, bool check_length_vodx)
{
    std::uint32_t size = 0;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(config_.settings, key_eeprom_size, size);
    std::string text = read_eeprom(*this, mode, 0, size, image);
    if (!text.empty())
        return text;
    // A boot read shows failure only by its length, so that mode is always checked; a DUT read is
    // checked only when the caller asks for it.
    if ((check_length_vodx || !uses_dut(mode)) && image.size() != size)
        return "verify eeprom:read eeprom failed!";
    return {};
}

// In boot mode run_steps calls this with true before the EEPROM steps and with false after the
// checksum is set. Without a port, or on a USB port, there is nothing to send and the step
// succeeds.
std::string tester::send_boot_io_commands(bool on)
{
    if (!port_ || port_->is_usb())
        return {};
    // If the direction request throws, the level request is not sent, and the text says which of
    // the two calls, on or off, failed.
    try {
        port_->requestUART(0, {wire::command_io_direction, 0x01, 0x40});
        port_->requestUART(0, {wire::command_io_level, 0x01, on ? io_on : io_off});
    } catch (const exception& e) {
        return format_string("boot EEPROM access %s failed: %s", on ? "on" : "off", failure_text(e).c_str());
    }
    return {};
}

std::string tester::eeprom_pre(std::uint32_t mode)
{
    // Only the DUT link needs its EEPROM access prepared.
    if (!uses_dut(mode))
        return {};
    // One enabled item of the three is enough to need the preparation; with none, the device is
    // left alone.
    if (!setting_on(key_eeprom) && !setting_on(key_patch) && !setting_on(key_eeprom_chksum))
        return {};
    if (!dut_)
        return "eeprom_pre function failed";
    // Types 1 and 2 are set up with the I2C values from the settings; any other type is prepared
    // with a page size chosen by the device key.
    const int kind = dut_->eeprom_type();
    int status = 0;
    if (kind == 1 || kind == 2) {
        bool i2c_enable = false;
        std::uint32_t clock = 0;
        std::uint32_t page = 0;
        std::uint32_t size = 0;
        const settings_map& s = config_.settings;
        // All four values must be readable. The first that is not ends the step before any setting
        // reaches the device, so the zeros above are never sent as defaults.
        if (!settings_get_bool(s, key_i2c_enable, i2c_enable) || !settings_get_uint(s, key_i2c_clock, clock) ||
            !settings_get_uint(s, key_page_size, page) || !settings_get_uint(s, key_eepsize_code, size))
            return "get I2C data failed";
        status = dut_->e2p_i2c_setting(i2c_enable, static_cast<std::uint8_t>(clock), static_cast<std::uint8_t>(page),
                                       static_cast<std::uint8_t>(size));
    } else {
        const std::uint32_t key = device_key();
        status = dut_->e2pPrepare(zvbtdev::has_24c02_eeprom(key) ? page_size_24c02 : page_size_default);
    }
    return status != 0 ? "eeprom_pre function failed" : std::string();
}

// Writes each block, reads it back and compares before going on to the next. Byte blocks come
// before bit records, so a bit record changes the byte as just written. The first failure returns
// at once and leaves the earlier writes in the EEPROM.
std::string tester::writeEEP_byte(std::uint32_t mode, const eeprom_byte_map& bytes, const eeprom_bit_list& bits)
{
    byte_vector read;
    for (const auto& [address, data] : bytes) {
        const auto a = static_cast<std::uint16_t>(address);
        const auto n = static_cast<std::uint32_t>(data.size());
        get_trace_printer()("[INFO] wrieep_byte addr:0x%04X size:%d", a, static_cast<int>(n));
        if (!write_eeprom_bytes(mode, a, data))
            return "write eeprom failed";
        std::string text = read_eeprom(*this, mode, a, n, read);
        if (!text.empty())
            return text;
        get_trace_printer()("[INFO] readeep_byte addr:0x%04X size:%d", a, static_cast<int>(n));
        // Catches the boot read that failed without a text, so it is reported as a read failure
        // and not as a mismatch.
        if (read.size() != n) {
            get_trace_printer()("[ERROR] compare:readEEP data size issue!");
            return "read eeprom failed";
        }
        if (read != data) {
            get_trace_printer()("[ERROR] compare eeprom failed(byte mode) addr:0x%04X len:%0d", a, static_cast<int>(n));
            return "verify eeprom failed!";
        }
    }
    // A full-width index: any number of bit records.
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const eeprom_bit_record& bit = bits[i];
        // A bit record changes part of a byte, so the current byte is fetched first to keep the
        // bits outside the mask.
        std::string text = read_eeprom(*this, mode, bit.address, 1, read);
        if (!text.empty())
            return text;
        if (read.size() != 1) {
            get_trace_printer()("[ERROR] write eeprom bit:readEEP data size issue!");
            return "read eeprom failed";
        }
        // Mask bits set to 1 come from the record, the others from the device: read 0xA5, mask
        // 0x0F and data 0x3C give 0xA0 | 0x0C = 0xAC.
        const auto value = static_cast<std::uint8_t>((read[0] & ~bit.mask) | (bit.data & bit.mask));
        get_trace_printer()("[INFO] wrieep_bit addr:0x%04X data:0x%02X", bit.address, value);
        if (!write_eeprom_bytes(mode, bit.address, byte_vector{value}))
            return "write eeprom failed";
        text = read_eeprom(*this, mode, bit.address, 1, read);
        if (!text.empty())
            return text;
        if (read.size() != 1) {
            get_trace_printer()("[ERROR] compare:readEEP data size issue!");
            return "read eeprom failed";
        }
        get_trace_printer()("[INFO] readeep_bit addr:0x%04X data:0x%02X", bit.address, value);
        if (read[0] != value) {
            get_trace_printer()("[ERROR] compare eeprom failed(bit mode) addr:0x%04X", bit.address);
            return "verify eeprom failed!";
        }
    }
    return {};
}

// Compares only and writes nothing to the device. The expected image starts as a copy of what was
// read and is overlaid with the wanted bytes and bits, so addresses that no record covers always
// match.
std::string tester::updateEEP(std::uint32_t mode, const eeprom_byte_map& bytes, const eeprom_bit_list& bits)
{
    byte_vector actual;
    std::string text = read_whole_eeprom(mode, actual, true);
    if (!text.empty())
        return text;
    const auto size = static_cast<std::uint32_t>(actual.size());
    byte_vector expected = actual;
    for (const auto& [address, data] : bytes) {
        // Bytes the image wants beyond the EEPROM can never be found there.
        if (address < 0 || static_cast<std::size_t>(address) + data.size() > size)
            return "eeprom is not match!";
        std::copy(data.begin(), data.end(), expected.begin() + address);
        get_trace_printer()("[INFO] update byte addr:0x%04X len:%d", address, static_cast<int>(data.size()));
    }
    const std::uint32_t key = device_key();
    // These items get the device's own bytes back, so a difference there does not fail the
    // compare. This must follow the byte overlay, which it undoes in those regions, and precede
    // the bit records, which still count there.
    for (const std::uint32_t item : zvbtdev::eeprom_items_by_chip(key)) {
        const auto location = zvbtdev::eeprom_item_location(static_cast<int>(item), key);
        // The sum is formed in 64 bits so that it cannot wrap. A region reaching past the EEPROM
        // is skipped, not treated as a mismatch.
        if (static_cast<std::uint64_t>(location.address) + location.length <= size)
            std::copy(actual.begin() + location.address, actual.begin() + location.address + location.length,
                      expected.begin() + location.address);
        get_trace_printer()("[INFO] re-overwrite addr:0x%04X len:%d", location.address, static_cast<int>(location.length));
    }
    for (const eeprom_bit_record& bit : bits) {
        if (bit.address >= size)
            return "eeprom is not match!";
        // Bits outside the mask keep the expected value built so far, so only the masked bits can
        // cause a mismatch here.
        expected[bit.address] = static_cast<std::uint8_t>((bit.data & bit.mask) | (expected[bit.address] & ~bit.mask));
        get_trace_printer()("[INFO] update bit addr:0x%04X data:0x%02X mask:0x%02X", bit.address, bit.data, bit.mask);
    }
    return expected == actual ? std::string() : std::string("eeprom is not match!");
}

// VFYONLY picks the action: 0 writes with read-back, 1 only compares. Any other value, including
// the 99 that stands for an absent one, does nothing and counts as success.
std::string item_eeprom_write(tester& job, std::uint32_t mode)
{
    get_trace_printer()("[INFO] item_eeprom_write");
    if (!job.setting_on(key_eeprom))
        return {};
    std::uint32_t verify_only = 99;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(job.config().settings, key_eeprom_vfyonly, verify_only);
    const eeprom_byte_map& image = job.config().eeprom_images;
    if (verify_only == 0) {
        job.set_status("EWrite");
        return job.writeEEP_byte(mode, image, {});
    }
    if (verify_only == 1) {
        job.set_status("EVerify");
        return job.updateEEP(mode, image, {});
    }
    return {};
}

// Compares against verify_images, a set separate from the eeprom_images that item_eeprom_write
// uses, and does not look at any VFYONLY setting.
std::string item_verify_eeprom(tester& job, std::uint32_t mode)
{
    get_trace_printer()("[INFO] item_verify_eeprom");
    if (!job.setting_on(key_verify_eeprom))
        return {};
    job.set_status("EVerify");
    const eeprom_byte_map& image = job.config().verify_images;
    return job.updateEEP(mode, image, {});
}

}  // namespace zvbttool
