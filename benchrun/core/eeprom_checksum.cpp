/*
 * Checks the DUT's EEPROM against the checksum stored inside it. verify_eeprom_checksum reads the
 * image once and takes the stored checksum and the region set number from those same bytes.
 * eeprom_image_checksum then blanks that set's regions and signs the rest. Failures go through
 * set_code into the context's last_error, while a plain mismatch only returns false.
 */
#include "benchrun/core/eeprom_checksum.h"

#include "benchrun/core/eeprom_param_lists.h"
#include <algorithm>
#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/digest.h"

namespace zvbttool::benchrun {

namespace {

constexpr int checksum_item = 30009;
constexpr int region_set_item = 30010;
constexpr int code_read = 3;
constexpr int code_beyond = 96;
// A failure with code 0 can be told from no error only by the failed flag, which set_code sets as
// well.
constexpr int code_no_regions = 0;

void set_code(calibration_context& context, int code)
{
    context.last_error.failed = true;
    context.last_error.code = code;
}

// The big-endian word at the item's address, when it lies within the image.
bool word_at(const std::vector<std::uint8_t>& image, std::uint32_t address, std::uint16_t& word)
{
    // The address is compared first because the unsigned subtraction would wrap for an address
    // past the end. With 512 bytes, address 510 passes and 511 fails, as only one byte is left.
    if (address > image.size() || image.size() - address < 2)
        return false;
    word = static_cast<std::uint16_t>(image[address] << 8 | image[address + 1]);
    return true;
}

}  // namespace

bool eeprom_image_checksum(std::vector<std::uint8_t> image, std::uint16_t region_set, std::uint16_t& checksum,
                           int& failure_code)
{
    const std::vector<eeprom_region> regions = eeprom_regions(region_set);
    if (regions.empty()) {
        failure_code = code_no_regions;
        return false;
    }
    for (const eeprom_region& region : regions) {
        // Written as a subtraction so that address plus length cannot overflow; the first test
        // keeps it from going below zero.
        if (region.address > image.size() || region.length > image.size() - region.address) {
            failure_code = code_beyond;
            return false;
        }
        // image is a by-value parameter, so the blanking does not reach a caller that passed a
        // copy.
        std::fill_n(image.begin() + region.address, region.length, std::uint8_t{0xFF});
    }
    checksum = static_cast<std::uint16_t>(make_e2p_signature(image.data(), image.size()));
    return true;
}

bool verify_eeprom_checksum(calibration_context& context, int length)
{
    if (!context.dut || length <= 0) {
        set_code(context, code_read);
        return false;
    }
    byte_vector image;
    if (context.dut->readEEPROM(0, static_cast<std::uint32_t>(length), image, eeprom_timeout_ms) != 0 ||
        image.size() != static_cast<std::size_t>(length)) {
        set_code(context, code_read);
        return false;
    }
    const zvbtdev::item_location stored_at = context.dut->eeprom_item_location(checksum_item);
    const zvbtdev::item_location set_at = context.dut->eeprom_item_location(region_set_item);
    std::uint16_t stored = 0;
    std::uint16_t region_set = 0;
    // Both items must lie within the bytes read.
    if (!word_at(image, stored_at.address, stored) || !word_at(image, set_at.address, region_set)) {
        set_code(context, code_beyond);
        return false;
    }
    std::uint16_t computed = 0;
    int failure = 0;
    // The image is moved away here, so both stored words had to be taken from it beforehand.
    if (!eeprom_image_checksum(std::move(image), region_set, computed, failure)) {
        set_code(context, failure);
        return false;
    }
    // last_error is not reset on entry. A caller that wants to tell a mismatch from a failure has
    // to clear it before the call.
    return computed == stored;
}

}  // namespace zvbttool::benchrun
