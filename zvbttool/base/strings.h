#pragma once
// Text and byte helpers used throughout the library.
//
// Narrow text is UTF-8. Wide text is std::wstring holding one Unicode code
// point per element; where bytes matter (UTF-16 files, digests over UTF-16
// text) the callers encode UTF-16 explicitly with the helpers below.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvbttool {

using byte_vector = std::vector<std::uint8_t>;

// printf-style formatting through a 64 KB buffer: at most 65,535 characters.
std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments as a va_list (for printf-style sinks of our own).
std::string vformat_string(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The same formatting, returned as wide text (to_wide of the result).
std::wstring format_wstring(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%.<decimals>f" in the C locale whatever the process locale is (a
// decimal point, no exponent), so numbers written to files always read back.
std::string fixed_decimal(double value, int decimals);

// Wide text to UTF-8; a character that cannot be encoded (a lone surrogate)
// becomes U+FFFD.
std::string to_multibyte(const std::wstring& text);
// UTF-8 to wide text; an invalid sequence becomes U+FFFD.
std::wstring to_wide(const std::string& text);

// True when text is well-formed UTF-8 (no overlong form, surrogate or code
// point past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one code point; a surrogate or a value past
// U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
// The UTF-16 units of one code point: a code point past U+FFFF becomes a
// surrogate pair, a value past U+10FFFF U+FFFD, any other value (a lone
// surrogate too) its own unit. Returns the number of units (1 or 2).
int to_utf16_units(char32_t code_point, char16_t units[2]);

// UTF-16 little-endian bytes of wide text (no byte-order mark), and back.
byte_vector to_utf16le(const std::wstring& text);
std::wstring from_utf16(const std::uint8_t* bytes, std::size_t size, bool big_endian);

// Equality ignoring ASCII case; like a C comparison it ends at the first NUL.
[[nodiscard]] bool iequals(const std::string& a, const std::string& b);
// True when text starts with prefix, ignoring ASCII case.
[[nodiscard]] bool istarts_with(const std::string& prefix, const std::string& text);
// Copy with 'a'..'z' turned to upper case; every other byte unchanged.
std::string to_upper(const std::string& text);
// Three-way comparison of the whole port name with "USB" (case-sensitive).
[[nodiscard]] int compare_usb(const std::wstring& port_name);

// Hexadecimal text to bytes: digits in pairs, a lone digit before a blank or at
// the end is one byte, blanks (0x20) separate; anything else gives an empty result.
byte_vector hex_to_bytes(const std::string& text);

}  // namespace zvbttool
