#pragma once
// The token parser of parameter texts.
//
// A text is split once into tokens: runs of printable bytes (0x21-0x7E and
// 0x80-0xFF) separated by blanks and control bytes; a token that starts with a
// single quote runs to the next single quote and decodes "=HH" escapes, one
// that starts with a double quote runs to the next double quote verbatim; a
// NUL byte, or a control byte where a token should start, ends the tokens.
// A cursor walks the tokens: get_string and get_ulong hand out the token at
// the cursor, equals/accept and the match_tokens functions test keyword
// phrases there.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zvbttool/base/refcount.h"

namespace zvbttool {

// One to eight keyword words. The word count is the position of the last
// non-null word; a null word inside never matches. An empty last word stands
// for the end of the tokens.
struct keyword_phrase {
    static constexpr std::uint32_t max_words = 8;

    keyword_phrase() = default;
    // Takes at most eight words; extra words are ignored.
    keyword_phrase(std::initializer_list<const char*> list) noexcept;

    std::uint32_t count = 0;
    const char* words[max_words] = {};
};

// strtoul as on a system whose unsigned long has 32 bits: leading white space,
// a sign and (base 16 or 0) a "0x" prefix are accepted; out of range gives
// 0xFFFFFFFF; a negative number wraps modulo 2^32; no digits give 0 with
// *end at text. base is 0 or 2 to 36 (anything else gives 0, *end at text).
std::uint32_t strtoul32(const char* text, const char** end, int base) noexcept;
// The same for a 64-bit unsigned long long (out of range gives all ones).
std::uint64_t strtoull64(const char* text, const char** end, int base) noexcept;

// The whole text as a decimal double in the C locale: an optional sign,
// digits with an optional decimal point, an optional exponent. Nothing for an
// empty text, a blank anywhere, any other character, or a number out of the
// double's range.
std::optional<double> parse_double(std::string_view text) noexcept;

class parser : public refcount {
public:
    explicit parser(const std::string& text);

    // The token at the cursor, moving on by one; empty at the end (the cursor stays).
    std::string get_string();
    // The token at the cursor as a number below bound, moving on by one; bound
    // when there is no token, it is not wholly a number, or the number is not
    // below bound (the cursor then stays).
    std::uint32_t get_ulong(std::uint32_t bound, int base);
    // The same, and the number must also be at least low.
    std::uint32_t get_ulong(std::uint32_t low, std::uint32_t bound, int base);
    // The same reading for a 64-bit number below bound; bound on failure.
    std::uint64_t get_ulong64(std::uint64_t bound, int base);

    // Whether the tokens at the cursor spell the phrase (ignoring case).
    [[nodiscard]] bool equals(const keyword_phrase& phrase) const;
    // equals, and on a match the cursor skips the phrase's word count.
    [[nodiscard]] bool accept(const keyword_phrase& phrase);
    // cursor := min(cursor + n, token count).
    void skip(std::uint32_t n) noexcept;

    // Try the phrases in order at the cursor; the first that matches wins: its
    // position goes to index and the cursor skips its words. No match: index 0,
    // false, cursor unchanged.
    [[nodiscard]] bool match_tokens3(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                       std::uint32_t& index);
    [[nodiscard]] bool match_tokens4(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                       const keyword_phrase& p3, std::uint32_t& index);
    [[nodiscard]] bool match_tokens6(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                       const keyword_phrase& p3, const keyword_phrase& p4, const keyword_phrase& p5,
                       std::uint32_t& index);
    [[nodiscard]] bool match_tokens8(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                       const keyword_phrase& p3, const keyword_phrase& p4, const keyword_phrase& p5,
                       const keyword_phrase& p6, const keyword_phrase& p7, std::uint32_t& index);

    const std::string& text() const noexcept { return source; }
    const std::vector<std::string>& tokens() const noexcept { return token_list; }
    std::uint32_t cursor() const noexcept { return position; }

private:
    void tokenize();
    [[nodiscard]] bool match_tokens(std::initializer_list<const keyword_phrase*> phrases, std::uint32_t& index);

    std::string source;                   // copy of the text given at creation
    std::uint32_t position = 0;           // index of the next token, 0 to token count
    std::vector<std::string> token_list;  // filled once by tokenize
};

handle<parser> make_parser(const std::string& text);

}  // namespace zvbttool
