#pragma once
// Small text conversions the station's configuration, steps, items and
// instruments share: numbers and switches from setting and reply texts, the
// program's folder, and the text of a Bluetooth device address.
//
// None of them throws: each reports a failure through its sentinel result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvbttool::benchrun {

// True when the text is "TRUE", "PASS", "ON" or "1" (ignoring case); false for
// anything else, an empty text and a text with blanks around the word too.
bool to_bool(const std::string& text);

// The whole text as a decimal number in the C locale (optional sign, digits,
// decimal point, exponent); fallback when the text is empty, holds a blank
// anywhere or any further character.
double to_double_or(double fallback, const std::string& text);

// The whole text as a decimal int in the C locale (optional sign, digits):
// false for an empty text, a blank anywhere, any further character or an
// out-of-range number.
bool parse_whole_int(const std::string& text, int& value);

// parse_whole_int's value, or -1 on failure (so -1 cannot be told from one).
int to_int_or(const std::string& text);

// Whether an int holds the whole part of value, so that a cast to int is
// defined: false beyond the int's range, for an infinity and for NaN.
bool int_holds_whole(double value);

// The whole text as an unsigned 32-bit number in the base (strtoul's rules);
// limit when the text is empty, not wholly a number, or the number is not in
// minimum <= number < limit. Callers take the limit as "not a value".
std::uint32_t text_to_uint(const std::string& text, int base, std::uint32_t limit, std::uint32_t minimum);

// The whole text as an unsigned 64-bit number in the base (strtoull's rules);
// all 64 bits set for an empty text, characters after the number, or the
// number all ones itself.
std::uint64_t text_to_uint64(const std::string& text, int base);

// The whole text as a number of at most digits digits of the base (10 or
// 16) and nothing else: no sign, no blank, no prefix; nothing for an empty
// text, any other character, more digits or a number past 64 bits.
std::optional<std::uint64_t> whole_digits(const std::string& text, int base, std::size_t digits);

// The folder of the running program, without a trailing separator; empty when
// the program's path cannot be read. The station's default log, PKX ATS and
// audio log folders lie in it.
std::string exe_directory();
// Installs the folder exe_directory answers instead of the program's own
// (empty: the program's own again); returns the one installed before. Tests
// put a scratch folder there, so none of them leaves folders beside the
// test programs.
std::string set_exe_directory(std::string folder);

// One past the last Bluetooth device address (FF:FF:FF:FF:FF:FF): an
// address is 48 bits, and no address or range goes past it.
inline constexpr std::uint64_t bd_address_space_end = std::uint64_t{1} << 48;

// The low 48 bits of the address as six "%02X" bytes, most significant first,
// with the separator after each of the first five ("12:34:56:78:9A:BC"; an
// empty separator gives the twelve digits).
std::string bd_address_to_text(std::uint64_t address, const std::string& separator);

// The address of a text of 12 hexadecimal digits, or (with_separators) of 17
// characters with any one character after every second digit
// ("12:34:56:78:9A:BC"); 0 for any other text, so the address 0 cannot be
// told from a failure.
std::uint64_t text_to_bd_address(const std::string& text, bool with_separators);

// Where a scanned bar-code text holds the address: at a fixed position
// (mode 1, from start) or as the token after a key token (mode 0, the key
// compared without regard to case). The prefix is put before what is found;
// digits is what remains to find: (with_separators ? 17 : 12) - prefix length.
struct bd_address_search {
    int mode = 0;
    std::string key;
    std::string prefix;
    int start = 0;
    bool with_separators = false;
    int digits = 12;
};
bd_address_search init_bd_address_search(int mode, const std::string& key, const std::string& prefix, int start,
                                         bool with_separators);

// Finds the address in the text by the search: true with the address when
// prefix + found text is an address (text_to_bd_address); false, with a trace
// line, when the text is too short for the position (a start below 0 as
// well), no token follows the key, the mode is unknown or the text is no
// address (address 0 then, except when nothing was found).
bool find_bd_address(const std::string& text, const bd_address_search& search, std::uint64_t& address);

// The text split at each occurrence of a one-character delimiter; empty
// tokens are dropped.
std::vector<std::string> split_tokens(const std::string& delimiter, const std::string& text);

}  // namespace zvbttool::benchrun
