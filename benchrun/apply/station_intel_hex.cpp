/*
 * Turns the Intel HEX lines of one script block into a list of memory banks indexed by bank
 * number. read_intel_hex finds the block and, for two of the three variants, checks the lines'
 * digest before read_lines decodes them into full-size banks. The test for skipped banks and the
 * flash CRC come next, and cut_bank shortens the banks last, since both earlier steps need them
 * uncut. All work happens on a local image, so a failure leaves the caller's image untouched.
 */
#include "benchrun/apply/station_intel_hex.h"

#include <algorithm>

#include "benchrun/core/env_settings.h"
#include "zvbttool/formats/intel_hex.h"
#include "zvbttool/util/crc16.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Lies above station_bank_max, so no accepted address record can select it.
constexpr std::size_t no_bank = 0xFFFF;

// One line's failure on the trace sink: the format takes the line number and
// the line.
bool refuse(const char* format, int number, const std::string& line)
{
    get_trace_printer()(format, number, line.c_str());
    return false;
}

// Cuts a bank after its last byte that is not 0xFF, then pads it with 0xFF
// to the next multiple of 4.
void cut_bank(byte_vector& bank)
{
    // The search runs from the end, so the distance to rend() is the length up to and including
    // the last byte that is not 0xFF; a bank of only 0xFF gives 0 and ends up empty.
    const auto last = std::find_if(bank.rbegin(), bank.rend(), [](std::uint8_t b) { return b != 0xFF; });
    std::size_t length = static_cast<std::size_t>(bank.rend() - last);
    // With the last such byte at offset 5 the length is 6 and rounds up to 8.
    length = (length + 3) / 4 * 4;
    bank.resize(length, 0xFF);
}

// Reads the lines into full banks; false at the first refused line.
bool read_lines(const std::vector<std::string>& lines, std::vector<byte_vector>& banks)
{
    std::size_t current = no_bank;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (line.size() < 9)
            return refuse("[%d]empty line :%s", number, line);
        if (line[0] != ':')
            return refuse("[%d]wrong format :%s", number, line);
        byte_vector record;
        try {
            hex_line_to_bytes(to_wide(line.substr(1)), record);
        } catch (const exception&) {
            return refuse("[%d]wrong format (not hexadecimal) :%s", number, line);
        }
        // The smallest record is count, two address bytes, type and checksum; the reads of
        // record[0] to record[3] below rely on this test.
        if (record.size() < 5)
            return refuse("[%d]wrong length :%s", number, line);
        const std::size_t count = record[0];
        const std::size_t address = std::size_t{record[1]} << 8 | record[2];
        const std::uint8_t type = record[3];
        // Other record types are skipped before their length and checksum are tested, and an
        // end-of-file record does not stop the reading.
        if (type != intel_hex_record::data && type != intel_hex_record::extended_linear_address)
            continue;
        if (record.size() != count + 5)
            return refuse("[%d]wrong length :%s", number, line);
        // Keeps the copy below inside its bank: 16 bytes at 0xFFF0 just fit, at 0xFFF1 they are
        // refused.
        if (address + count > station_bank_size)
            return refuse("[%d]wrong addr/length :%s", number, line);
        std::uint8_t sum = 0;
        // The checksum byte is included, so a good record sums to 0 modulo 256: 02 00 00 04 00 01
        // F9 adds up to 0x100.
        for (const std::uint8_t b : record)
            sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0)
            return refuse("[%d]Wrong Checksum :%s", number, line);

        if (type == intel_hex_record::extended_linear_address) {
            if (count != 2)
                return refuse("[%d]wrong format (address record of other than 2 bytes) :%s", number, line);
            const std::size_t bank = std::size_t{record[4]} << 8 | record[5];
            if (bank > station_bank_max) {
                get_trace_printer()("[%d]out of support bank size(%d) :%s", number, static_cast<int>(bank), line.c_str());
                return false;
            }
            if (address != 0)
                return refuse("[%d]wrong format :%s", number, line);
            // Banks jumped over by the resize stay empty vectors, which is how read_intel_hex
            // recognises a skipped bank.
            if (banks.size() < bank + 1)
                banks.resize(bank + 1);
            // A new bank, or one skipped over earlier and selected now, is erased storage.
            if (banks[bank].empty())
                banks[bank].assign(station_bank_size, 0xFF);
            current = bank;
            continue;
        }
        if (current == no_bank || current >= banks.size())
            return refuse("[%d]first lien not Extended Linear Address Record", number, line);
        // Where records overlap, the later line wins.
        std::copy(record.begin() + 4, record.begin() + 4 + static_cast<std::ptrdiff_t>(count),
                  banks[current].begin() + static_cast<std::ptrdiff_t>(address));
    }
    return true;
}

}  // namespace

bool read_intel_hex(const msf_content& script, const std::string& block, hex_variant variant,
                    std::uint32_t expected_sum, hex_image& out)
{
    const auto found = script.ext_data.find(block);
    if (found == script.ext_data.end()) {
        get_trace_printer()("[ERROR] no extension data block \"%s\"", block.c_str());
        return false;
    }
    const std::vector<std::string>& lines = found->second;
    const bool whole_image = variant != hex_variant::application_ui;
    if (whole_image && !check_lines_digest(expected_sum, lines)) {
        get_trace_printer()("check sum is not match");
        return false;
    }
    hex_image image;
    if (!read_lines(lines, image.banks))
        return false;
    if (image.banks.empty()) {
        get_trace_printer()("[ERROR] block \"%s\" selects no bank", block.c_str());
        return false;
    }
    if (whole_image) {
        // Must run before cut_bank, which also empties a bank that was selected but holds only
        // 0xFF.
        for (std::size_t bank = 0; bank < image.banks.size(); ++bank) {
            if (image.banks[bank].empty()) {
                get_trace_printer()("[ERROR] block \"%s\" skips bank %d", block.c_str(), static_cast<int>(bank));
                return false;
            }
        }
    }
    if (variant == hex_variant::flash) {
        byte_vector joined;
        joined.reserve(image.banks.size() * station_bank_size);
        for (const byte_vector& bank : image.banks)
            joined.insert(joined.end(), bank.begin(), bank.end());
        image.crc = crc16_ccitt(joined.data(), joined.size());
    }
    for (byte_vector& bank : image.banks)
        cut_bank(bank);
    out = std::move(image);
    return true;
}

}  // namespace zvbttool::benchrun
