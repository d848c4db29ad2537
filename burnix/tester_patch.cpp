// The EEPROM steps after the write: patch (item 550), checksum verify (item
// 580), the fixed correction of one device, and setting the checksum.
#include "burnix/tester.h"
#include "zvbttool/base/byte_order.h"
#include "zvbttool/catalogue/eeprom_items.h"
#include "zvbttool/catalogue/eeprom_tables.h"
#include "zvbttool/catalogue/item_location.h"
#include "zvbttool/dut/dutbase.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

using zvbtdev::no_checksum_mask_id;
namespace eeprom_item = zvbtdev::eeprom_item;
constexpr std::uint32_t key_fixed_correction = 0x02D08509;

// (mask identifier; regions (offset, length) in order).
struct mask_row {
    std::uint16_t mask_id;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> regions;
};

// Built at the first call and kept, so the reference stays valid. Each row masks bytes 508 to 511,
// so an image under 512 bytes fails eeprom_checksum for each id listed here.
const std::vector<mask_row>& mask_table()
{
    static const std::vector<mask_row> rows = {
        {1, {{79, 23}, {102, 23}, {125, 23}, {148, 23}, {172, 1}, {173, 4}, {508, 2}, {510, 2}}},
        {2, {{79, 23}, {102, 23}, {125, 23}, {148, 23}, {171, 1}, {256, 1}, {508, 2}, {510, 2}}},
        {3, {{79, 23}, {102, 23}, {125, 23}, {148, 23}, {171, 1}, {508, 2}, {510, 2}}},
        {4, {{79, 23}, {102, 23}, {125, 23}, {148, 23}, {176, 8}, {184, 8}, {192, 8}, {200, 8}, {508, 2}, {510, 2}}},
    };
    return rows;
}

// 0x1234 becomes 0x12, 0x34, the order in which read_item_word takes the value back.
byte_vector be16_bytes(std::uint16_t value)
{
    byte_vector bytes;
    put_be16(bytes, value);
    return bytes;
}

// The two bytes at an item's place, big-endian; false when it lies outside the image.
bool read_item_word(const byte_vector& image, const zvbtdev::item_location& place, std::uint16_t& value)
{
    // An address of 0xFFFF counts as no place at all. In a 512-byte image 510 is the last address
    // that passes: 510 + 2 = 512.
    if (place.address == 0xFFFF || place.length < 2 || static_cast<std::size_t>(place.address) + 2 > image.size())
        return false;
    value = be16(image, place.address);
    return true;
}

}  // namespace

// An id without a row gives an empty list, which is no error: eeprom_checksum then sums the image
// as it is.
std::vector<std::pair<std::uint32_t, std::uint32_t>> get_eeprom_mask_regions(std::uint16_t mask_id)
{
    for (const mask_row& row : mask_table()) {
        if (row.mask_id == mask_id)
            return row.regions;
    }
    return {};
}

// The masked regions are set to 0xFF in a copy, so their content has no influence on the sum and
// the caller's image stays unchanged. setEEP_checksum sums before it writes the mask id and the
// checksum: both places must lie in masked regions of the id in use, or writing them could alter
// the sum that item_eeprom_chksmvfy computes later.
bool eeprom_checksum(const byte_vector& image, std::uint16_t mask_id, std::uint16_t& checksum)
{
    byte_vector masked = image;
    for (const auto& [offset, length] : get_eeprom_mask_regions(mask_id)) {
        // Widened to 64 bits so that the addition cannot wrap. A region past the end fails the
        // call instead of being cut, and checksum is not set.
        if (static_cast<std::uint64_t>(offset) + length > masked.size())
            return false;
        std::fill(masked.begin() + offset, masked.begin() + offset + length, 0xFF);
    }
    checksum = static_cast<std::uint16_t>(make_e2p_signature(masked.data(), masked.size()));
    return true;
}

std::string item_eeprom_patch(tester& job, std::uint32_t mode)
{
    get_trace_printer()("[INFO] item_eeprom_patch");
    if (!job.setting_on(key_patch))
        return {};
    // The order of the tests matters: dut() is checked before it is used, and the I2C call is
    // reached for type 2 in VODX mode alone. Anything but 0 from it ends the step before a write.
    if (mode == write_mode_vodx && job.dut() && job.dut()->eeprom_type() == 2 &&
        job.dut()->e2p_i2c_setting(false, 0, 0, 0) != 0)
        return "Disable I2C Fail";
    // 99 differs from 0, so without the setting the write is skipped and the step goes straight to
    // updateEEP.
    std::uint32_t verify_only = 99;
    // Absent or unreadable: the value it starts with stands.
    (void)settings_get_uint(job.config().settings, key_patch_vfyonly, verify_only);
    const eeprom_byte_map& bytes = job.config().patch_bytes;
    const eeprom_bit_list& bits = job.config().patch_bits;
    if (verify_only == 0) {
        job.set_status("PWrite");
        std::string text = job.writeEEP_byte(mode, bytes, bits);
        if (!text.empty())
            return text;
    }
    job.set_status("PVerify");
    return job.updateEEP(mode, bytes, bits);
}

std::string item_eeprom_chksmvfy(tester& job, std::uint32_t mode)
{
    get_trace_printer()("[INFO] item_eeprom_chksmvfy");
    if (!job.setting_on(key_eeprom_chksum))
        return {};
    job.set_status("Chksum");
    const std::uint32_t key = job.device_key();
    byte_vector image;
    std::string text = job.read_whole_eeprom(mode, image, false);
    if (!text.empty())
        return text;
    // The mask id comes from the image, not from the device key as in setEEP_checksum, so the sum
    // is computed with the regions the EEPROM itself names.
    std::uint16_t mask_id = 0;
    std::uint16_t stored = 0;
    if (!read_item_word(image, zvbtdev::eeprom_item_location(eeprom_item::checksum_mask_id, key), mask_id) ||
        !read_item_word(image, zvbtdev::eeprom_item_location(eeprom_item::eeprom_checksum, key), stored))
        return "eerom checksum verify failed: checksum item outside the EEPROM";
    std::uint16_t computed = 0;
    if (!eeprom_checksum(image, mask_id, computed))
        return "eerom checksum verify failed: mask region outside the EEPROM";
    return computed == stored ? std::string() : std::string("eerom checksum verify failed");
}

std::string subitem_fix_eeprom(tester& job, std::uint32_t mode)
{
    get_trace_printer()("[INFO] subitem_fix_eeprom");
    // With another device key the step passes and writes nothing.
    if (job.device_key() != key_fixed_correction)
        return {};
    job.set_status("FixE2P");
    const eeprom_byte_map correction = {{0x00AC, {0x01}}, {0x01D1, {0x09, 0xAA, 0x55}}};
    return job.writeEEP_byte(mode, correction, {});
}

std::string tester::setEEP_checksum(std::uint32_t mode)
{
    get_trace_printer()("[INFO] set eeprom checksum");
    const std::uint32_t key = device_key();
    const std::uint16_t mask_id = zvbtdev::get_eeprom_mask_id(key);
    // Such a device ends with success before its EEPROM is read or written.
    if (mask_id == no_checksum_mask_id)
        return {};
    byte_vector image;
    std::string text = read_whole_eeprom(mode, image, true);
    if (!text.empty())
        return text;
    std::uint16_t checksum = 0;
    if (!eeprom_checksum(image, mask_id, checksum))
        return "mask address > eeprom size";
    // Two writes: a failure names the one that failed (the mask id may then be written alone).
    const zvbtdev::item_location mask_place = zvbtdev::eeprom_item_location(eeprom_item::checksum_mask_id, key);
    // The address test comes first, so no write is tried at 0xFFFF.
    if (mask_place.address == 0xFFFF || !write_eeprom_bytes(mode, mask_place.address, be16_bytes(mask_id)))
        return "write eeprom mask_id failed";
    const zvbtdev::item_location sum_place = zvbtdev::eeprom_item_location(eeprom_item::eeprom_checksum, key);
    if (sum_place.address == 0xFFFF || !write_eeprom_bytes(mode, sum_place.address, be16_bytes(checksum)))
        return "write eeprom checksum failed";
    return {};
}

}  // namespace zvbttool
