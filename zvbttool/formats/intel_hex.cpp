/*
 * Turns Intel HEX text into a list of 64 KiB flash banks. Each line is decoded to bytes, checked,
 * and then either selects the current bank (an extended-linear-address record) or is copied into
 * it (a data record), so an address record has to come before the data that belongs to it. The
 * first failure ends the loop, and the banks filled up to then are dropped in favour of an empty
 * list.
 */
#include "zvbttool/formats/intel_hex.h"

#include "zvbttool/base/strings.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool {

namespace {

int hex_digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

}  // namespace

// Bytes are appended as they are decoded, so those before a bad character are already in the
// vector when the exception leaves. "A 1F" gives 0x0A and 0x1F.
void hex_line_to_bytes(const std::wstring& text, byte_vector& bytes)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == L' ') {
            ++i;
            continue;
        }
        const int high = hex_digit(text[i]);
        if (high < 0)
            ZV_THROW_TEXT(L"is not hexdigit: \"" + text + L"\" at " + std::to_wstring(i));
        if (i + 1 >= text.size() || text[i + 1] == L' ') {
            bytes.push_back(static_cast<std::uint8_t>(high));
            ++i;
            continue;
        }
        const int low = hex_digit(text[i + 1]);
        if (low < 0)
            ZV_THROW_TEXT(L"is not hexdigit: \"" + text + L"\" at " + std::to_wstring(i + 1));
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        i += 2;
    }
}

flash_bank_list read_intel_hex_image(const std::vector<std::wstring>& lines, std::string* error_out)
{
    flash_bank_list banks;
    // No bank can have this index, so a data record before the first address record fails the bank
    // check below.
    std::size_t current = 0xFFFF;
    std::string error;

    for (std::size_t i = 0; i < lines.size() && error.empty(); ++i) {
        const std::wstring& line = lines[i];
        const int n_line = static_cast<int>(i);
        // Nine characters hold the colon and four digit pairs, but blanks count too, so the
        // decoded size is tested again below.
        if (line.size() < 9) {
            error = format_string("line %d: line length < 9", n_line);
            break;
        }
        if (line[0] != L':') {
            error = format_string("line %d: have no : symbol", n_line);
            break;
        }
        byte_vector record;
        try {
            hex_line_to_bytes(line.substr(1), record);
        } catch (const exception& e) {
            error = format_string("line %d: %s", n_line, to_multibyte(e.description).c_str());
            break;
        }
        // The fixed fields (length, address, type) must be there before anything is read.
        if (record.size() < 4) {
            error = format_string("line %d: length no match", n_line);
            break;
        }
        const std::size_t count = record[0];
        const std::size_t address = static_cast<std::size_t>(record[1]) << 8 | record[2];
        const std::uint8_t type = record[3];
        // Other types leave here before the length and sum checks; an end-of-file record therefore
        // does not stop the reading.
        if (type != intel_hex_record::data && type != intel_hex_record::extended_linear_address)
            continue;
        // Four fixed bytes, the payload and the sum byte: a count of 2 needs 7 bytes.
        if (record.size() != count + 5) {
            error = format_string("line %d: length no match", n_line);
            break;
        }
        // A record may end exactly at the bank's end: 0xFFF0 with 16 bytes passes, with 17 it
        // fails. This keeps the copy below inside the bank.
        if (address + count > flash_bank_size) {
            error = format_string("line %d: length over 0x10000", n_line);
            break;
        }
        // The sum wraps at 8 bits and includes the record's own sum byte: 02 00 00 04 00 0A F0
        // adds up to 0x100, which leaves 0.
        std::uint8_t sum = 0;
        for (std::uint8_t b : record)
            sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) {
            error = format_string("line %d: line CRC != 0", n_line);
            break;
        }
        if (type == intel_hex_record::extended_linear_address) {
            // With a shorter payload, record[5] would be the sum byte or lie past the end.
            if (count < 2) {
                error = format_string("line %d: extended address needs 2 bytes", n_line);
                break;
            }
            const std::size_t bank = static_cast<std::size_t>(record[4]) << 8 | record[5];
            if (bank > flash_bank_max) {
                error = "Bank ID Over MAX size";
                break;
            }
            if (address != 0) {
                error = "add != 0x0000";
                break;
            }
            // A new bank is storage of 0xFF; an entry that exists (also a
            // skipped, empty one) stays as it is.
            if (bank >= banks.size()) {
                // Growing from 1 bank to 4 leaves banks 1 and 2 empty; only bank 3 gets storage.
                banks.resize(bank + 1);
                banks[bank].assign(flash_bank_size, 0xFF);
            }
            current = bank;
            continue;
        }
        // A data record needs a named bank: none yet, or one that was skipped.
        if (current >= banks.size() || banks[current].empty()) {
            error = "bank id over bank size";
            break;
        }
        std::copy(record.begin() + 4, record.begin() + 4 + static_cast<std::ptrdiff_t>(count),
                  banks[current].begin() + static_cast<std::ptrdiff_t>(address));
    }

    // Input that yields no bank at all also counts as a failure, reported to the caller as "no
    // bank".
    if (!error.empty() || banks.empty()) {
        get_trace_printer()("[ERROR] %s", error.c_str());
        if (error_out)
            *error_out = error.empty() ? "no bank" : error;
        return {};
    }
    return banks;
}

flash_bank_list read_intel_hex_image(const std::vector<std::wstring>& lines)
{
    return read_intel_hex_image(lines, nullptr);
}

}  // namespace zvbttool
