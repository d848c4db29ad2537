/*
 * Reads and writes a device name in the form that the length of its EEPROM area calls for. Both
 * readers wrap their source, an image in memory or the DUT itself, in a byte_source and pass it to
 * read_name, which holds the shared steps: find the length, fetch the bytes, cut at the first NUL.
 * The writer goes the other way, putting the marker and length byte, where the form has them,
 * before the name bytes. Its writes all go through write_checked, and the first failure ends the
 * sequence.
 */
#include "benchrun/core/device_names.h"

#include <algorithm>
#include <functional>

#include "zvbttool/dut/device_timeouts.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {
namespace {

constexpr int first_name_item = 1002;
constexpr int first_length_item = 1011;
constexpr int first_marker_item = 30013;
constexpr int second_name_item = 1051;
constexpr int second_length_item = 1052;
constexpr int second_marker_item = 30023;
// The number of bytes written for both the 32-byte and the dynamic form, and the length at which
// read_name also compares the length byte with the text.
constexpr std::uint32_t full_area = 32;

// The bytes up to the first NUL.
std::string until_nul(const std::uint8_t* bytes, std::size_t count)
{
    // Without a NUL, find returns the end, so a name that fills its whole area comes back
    // complete.
    const std::uint8_t* end = std::find(bytes, bytes + count, std::uint8_t{0});
    return std::string(bytes, end);
}

// Reads count bytes at an address: true with the bytes, else false (the
// source traces its own failure).
using byte_source = std::function<bool(std::uint16_t address, std::uint32_t count, byte_vector& out)>;

// The read steps shared by the image and the DUT.
bool read_name(dutbase_type& dut, const byte_source& read, std::string& name, const char* undefined_text)
{
    // Cleared first so that a failure before the bytes arrive leaves an empty name and not the
    // caller's old text.
    name.clear();
    const item_location area = dut.eeprom_item_location(first_name_item);
    std::uint32_t length = 0;
    switch (area.length) {
    case 16:
    case 30:
    case 32:
        length = area.length;
        break;
    // The area's length says nothing in this form, so the name takes two reads: first the length
    // byte, then that many bytes. A length byte of 5 makes the second read fetch 5 bytes, and 0
    // gives an empty name.
    case 0: {
        const item_location size = dut.eeprom_item_location(first_length_item);
        if (size.length != 1) {
            get_trace_printer()("device name length is dynamic, device name len is not equal 1:%d",
                                static_cast<int>(size.length));
            return false;
        }
        byte_vector byte;
        if (!read(size.address, 1, byte))
            return false;
        length = byte[0];
        break;
    }
    default:
        get_trace_printer()(undefined_text, static_cast<int>(area.length));
        return false;
    }
    byte_vector bytes;
    if (!read(area.address, length, bytes))
        return false;
    name = until_nul(bytes.data(), bytes.size());
    // The test is on the length found, not on the form, so a dynamic name whose length byte is 32
    // goes through the comparison below as well.
    if (length != full_area)
        return true;
    const item_location size = dut.eeprom_item_location(first_length_item);
    if (size.length != 1)
        return false;
    byte_vector byte;
    if (!read(size.address, 1, byte))
        return false;
    // The length byte must match the text up to the first NUL: "ABC" needs a 3 here. On a mismatch
    // the result is false, but name already holds the text that was read.
    if (byte[0] != name.size()) {
        get_trace_printer()("The %s length(%d) unequal EEPROM name's length(%d)", name.c_str(),
                            static_cast<int>(name.size()), static_cast<int>(byte[0]));
        return false;
    }
    return true;
}

bool write_checked(dutbase_type& dut, std::uint16_t address, const byte_vector& bytes)
{
    const int status = dut.writeEEPROMCheckVec(address, bytes, true, eeprom_timeout_ms);
    if (status != 0) {
        get_trace_printer()("write eeprom failed :%d", status);
        return false;
    }
    return true;
}

}  // namespace

bool read_device_name(dutbase_type& dut, const byte_vector& image, std::string& name)
{
    const byte_source from_image = [&image](std::uint16_t address, std::uint32_t count, byte_vector& out) {
        // The sum is made in std::size_t, so an address near 0xFFFF plus a count cannot wrap round
        // to a small value and pass. A range that ends exactly at the image's end is accepted.
        if (std::size_t{address} + count > image.size()) {
            if (count == 1)
                get_trace_printer()("device name length address + len :%d, more then eep_content size :%d",
                                    static_cast<int>(address + count), static_cast<int>(image.size()));
            else
                get_trace_printer()("address + len :%d, more then eep_content size :%d",
                                    static_cast<int>(address + count), static_cast<int>(image.size()));
            return false;
        }
        out.assign(image.begin() + address, image.begin() + address + count);
        return true;
    };
    return read_name(dut, from_image, name, "device name length is NOT defined :%d");
}

bool read_dut_device_name(std::string& name, dutbase_type& dut)
{
    const byte_source from_dut = [&dut](std::uint16_t address, std::uint32_t count, byte_vector& out) {
        // A dynamic name of length 0 asks for no bytes; it succeeds here without a transfer to the
        // DUT.
        if (count == 0) {
            out.clear();
            return true;
        }
        const int status = dut.readEEPROM(address, count, out, eeprom_timeout_ms);
        // A short answer counts as a failure even when the status is 0, because read_name indexes
        // byte[0] after a successful read.
        if (status != 0 || out.size() != count) {
            get_trace_printer()("read dut eeprom failed :%d", status);
            return false;
        }
        return true;
    };
    return read_name(dut, from_dut, name, "device name length is NOT define :%d");
}

bool write_device_name_sel(dutbase_type& dut, const std::string& name, bool second, bool clear)
{
    const std::uint32_t n = static_cast<std::uint32_t>(name.size());
    const item_location area = dut.eeprom_item_location(second ? second_name_item : first_name_item);
    // Stops an overlong name before anything is written. A 30-byte area takes 30 characters, with
    // no room left for a NUL, and refuses 31. Length 0 is exempt because it stands for the dynamic
    // form; other lengths below 16 are refused by the switch.
    if (n > area.length && area.length >= 16) {
        get_trace_printer()("[ERROR] Write device name greater than define :%d > %d", static_cast<int>(n),
                            static_cast<int>(area.length));
        return false;
    }
    get_trace_printer()("[INFO] Write Device Name : %s", name.c_str());
    std::uint32_t length = 0;
    switch (area.length) {
    case 32: {
        const item_location size = dut.eeprom_item_location(second ? second_length_item : first_length_item);
        const item_location mark = dut.eeprom_item_location(second ? second_marker_item : first_marker_item);
        if (size.length != 1) {
            get_trace_printer()("[PROG_ERR] E2P_SYS_DEV_NAME32_LEN define error");
            return false;
        }
        if (mark.length != 2) {
            get_trace_printer()("device name check id address :0x%04X, length :%d", mark.address,
                                static_cast<int>(mark.length));
            return false;
        }
        // This is the only place where clear matters; the other forms have no marker, so the flag
        // changes nothing for them.
        const byte_vector marker = clear ? byte_vector{0x00, 0x00} : byte_vector{0xAA, 0x55};
        // The || stops at the first failed write, so the length byte is not touched when the
        // marker could not be written. For "ABC" without clear, the writes are AA 55, then 03,
        // then the 32 name bytes below.
        if (!write_checked(dut, mark.address, marker) ||
            !write_checked(dut, size.address, {static_cast<std::uint8_t>(n & 0xFF)}))
            return false;
        length = full_area;
        break;
    }
    case 16:
    case 30:
        length = area.length;
        break;
    case 0: {
        const item_location size = dut.eeprom_item_location(first_length_item);
        if (size.length != 1) {
            get_trace_printer()("[PROG_ERR] E2P_SYS_DEV_NAMEDYNAMIC_LEN define error");
            return false;
        }
        if (!write_checked(dut, size.address, {static_cast<std::uint8_t>(n & 0xFF)}))
            return false;
        length = full_area;
        break;
    }
    default:
        get_trace_printer()("device name length is NOT define :%d", static_cast<int>(area.length));
        return false;
    }
    byte_vector bytes(name.begin(), name.begin() + std::min(n, length));
    // The zero padding overwrites what is left of a longer earlier name and gives readers the NUL
    // they stop at: "ABC" in a 16-byte area is followed by 13 zero bytes.
    bytes.resize(length, 0x00);
    return write_checked(dut, area.address, bytes);
}

bool write_device_name(dutbase_type& dut, const std::string& name)
{
    return write_device_name_sel(dut, name, false, false);
}

}  // namespace zvbttool::zvbtdev
