#pragma once
// Small text conversions the station's configuration, steps, items and
// instruments share: numbers and switches from setting and reply texts, the
// program's folder, and the text of a Bluetooth device address.
//
// None of them throws: each reports a failure through its sentinel result.

#include <cstdint>
#include <string>

namespace zvbttool::benchrun {

// True when the text is "TRUE", "PASS", "ON" or "1" (ignoring case); false for
// anything else, an empty text and a text with blanks around the word too.
bool to_bool(const std::string& text);

// The whole text as a decimal number in the C locale (optional sign, digits,
// decimal point, exponent); fallback when the text is empty, holds a blank
// anywhere or any further character.
double to_double_or(double fallback, const std::string& text);

// The whole text as an unsigned 32-bit number in the base (strtoul's rules);
// limit when the text is empty, not wholly a number, or the number is not in
// minimum <= number < limit. Callers take the limit as "not a value".
std::uint32_t text_to_uint(const std::string& text, int base, std::uint32_t limit, std::uint32_t minimum);

// The whole text as an unsigned 64-bit number in the base (strtoull's rules);
// all 64 bits set for an empty text, characters after the number, or the
// number all ones itself.
std::uint64_t text_to_uint64(const std::string& text, int base);

// The folder of the running program, without a trailing separator; empty when
// the program's path cannot be read.
std::string exe_directory();

// The low 48 bits of the address as six "%02X" bytes, most significant first,
// with the separator after each of the first five ("12:34:56:78:9A:BC"; an
// empty separator gives the twelve digits).
std::string bd_address_to_text(std::uint64_t address, const std::string& separator);

}  // namespace zvbttool::benchrun
