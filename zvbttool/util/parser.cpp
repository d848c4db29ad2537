/*
 * Splits a parameter text into tokens once, in the constructor, and then serves them through a
 * cursor that moves forward or stays. The number readers and the phrase tests leave the cursor in
 * place when they fail, so a caller can try one reading after another on the same token. Both
 * number widths share one conversion template, so a result does not depend on how wide the
 * platform's unsigned long is. parse_double stands apart and uses no tokens.
 */
#include "zvbttool/util/parser.h"

#include <charconv>

#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

bool is_separator(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }
// Bytes from 0x80 up count as token bytes, so a multi-byte UTF-8 character stays within one token.
bool is_token_byte(std::uint8_t b) { return (b >= 0x21 && b <= 0x7E) || b >= 0x80; }
bool is_quoted_byte(std::uint8_t b) { return is_token_byte(b) || is_separator(b); }
// Wider than is_separator: a control byte is swallowed after a token but ends the parse where a
// token should start. The bytes 'a' 0x01 'b' give two tokens, 0x01 'b' gives none. NUL is left out
// so that tokenize still sees it and stops.
bool is_skipped_after_token(std::uint8_t b) { return (b >= 0x01 && b <= 0x20) || b == 0x7F; }
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Letters count up to 35, enough for base 36. The 99 lies above every permitted base, so the one
// test digit_value(c) < base also rejects punctuation and the terminating NUL.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// A hexadecimal digit of an escape; anything else counts as 0.
std::uint8_t escape_nibble(char c)
{
    const int value = digit_value(c);
    return static_cast<std::uint8_t>(value < 16 ? value : 0);
}

// "=HH" becomes the byte 0xHH; an "=" with fewer than two characters after it
// is dropped with what follows.
std::string decode_escapes(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '=') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size())
            break;
        // A character that is no hexadecimal digit counts as 0 in its own half: "=41" gives 0x41,
        // "=4G" gives 0x40.
        out += static_cast<char>((escape_nibble(raw[i + 1]) << 4) | escape_nibble(raw[i + 2]));
        i += 2;
    }
    return out;
}

}  // namespace

keyword_phrase::keyword_phrase(std::initializer_list<const char*> list) noexcept
{
    std::uint32_t slot = 0;
    for (const char* word : list) {
        if (slot == max_words)
            break;
        words[slot++] = word;
        // Null words at the end do not raise the count, but one in the middle is counted: {"a",
        // nullptr, "b", nullptr} gives 3.
        if (word != nullptr)
            count = slot;
    }
}

namespace {

// strtoul / strtoull over an unsigned type of the given width: a value past
// its largest gives the largest, a negative number wraps modulo 2^width.
template <class Unsigned>
Unsigned convert_unsigned(const char* text, const char** end, int base) noexcept
{
    constexpr Unsigned largest = static_cast<Unsigned>(~Unsigned{0});
    // Set before anything is checked, so the early returns for a bad base and for missing digits
    // report that nothing was consumed, not even blanks or a sign.
    if (end != nullptr)
        *end = text;
    if (base != 0 && (base < 2 || base > 36))
        return 0;
    const char* p = text;
    while (is_c_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The prefix is taken only when a hexadecimal digit follows it. "0xg" therefore reads as the
    // number 0 with *end at the 'x'. p[2] is looked at only after p[1] proved to be an 'x', so the
    // test stays inside the string.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = (p[0] == '0') ? 8 : 10;
    }
    Unsigned value = 0;
    bool overflow = false;
    const char* digits = p;
    const auto radix = static_cast<Unsigned>(base);
    // The loop runs on after an overflow so that *end still lands behind the last digit.
    for (; digit_value(*p) < base; ++p) {
        const auto digit = static_cast<Unsigned>(digit_value(*p));
        // Tested before multiplying, because the product itself could wrap. For 32 bits and base
        // 10, with value 429496729, a digit 5 passes, since (4294967295 - 5) / 10 is 429496729; a
        // digit 6 gives the limit 429496728 and overflows.
        if (overflow || value > (largest - digit) / radix)
            overflow = true;
        else
            value = value * radix + digit;
    }
    if (p == digits)
        return 0;
    if (end != nullptr)
        *end = p;
    // Saturation comes before the sign: in 32 bits "-5000000000" gives 4294967295, while "-2"
    // wraps to 4294967294.
    if (overflow)
        return largest;
    return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

}  // namespace

std::uint32_t strtoul32(const char* text, const char** end, int base) noexcept
{
    return convert_unsigned<std::uint32_t>(text, end, base);
}

std::uint64_t strtoull64(const char* text, const char** end, int base) noexcept
{
    return convert_unsigned<std::uint64_t>(text, end, base);
}

std::optional<double> parse_double(std::string_view text) noexcept
{
    std::string_view digits = text;
    // The sign is taken off by hand because std::from_chars does not accept a leading '+'; a minus
    // is applied to the result at the end.
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Only digits or a decimal point may follow the sign: no "inf", "nan" or
    // a second sign.
    if (digits.empty() || !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::general);
    // Stopping early counts as failure too, so "1.5x" and "1 " give nothing, as does "1e999"
    // through the range error.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -value : value;
}

parser::parser(const std::string& text) : source(text) { tokenize(); }

handle<parser> make_parser(const std::string& text) { return handle<parser>(new parser(text)); }

// Each pass of the loop takes one token and then the blanks and control bytes behind it. The
// separator loop at the top thus has work only at the start of the text.
void parser::tokenize()
{
    token_list.clear();
    position = 0;
    const std::size_t size = source.size();
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(source[i]); };

    std::size_t i = 0;
    for (;;) {
        if (i >= size || byte(i) == 0)
            return;
        while (i < size && is_separator(byte(i)))
            ++i;
        if (i >= size)
            return;

        std::string token;
        const std::uint8_t first = byte(i);
        if (first == '\'' || first == '"') {
            ++i;
            const std::size_t start = i;
            // A quoted run also stops at a control byte or at the end of the text, and then the
            // token is kept without its closing quote. Behind a closing quote the next token may
            // follow directly: 'a'b gives the tokens a and b.
            while (i < size && byte(i) != first && is_quoted_byte(byte(i)))
                ++i;
            token.assign(source, start, i - start);
            if (i < size && byte(i) == first)
                ++i;
            // Decoded after the closing quote is found, so an escape can put a quote into the
            // token: 'it=27s' gives it's.
            if (first == '\'')
                token = decode_escapes(token);
        } else {
            const std::size_t start = i;
            while (i < size && is_token_byte(byte(i)))
                ++i;
            if (i == start)
                return;   // a control byte where a token should start ends the tokens
            token.assign(source, start, i - start);
        }
        token_list.push_back(std::move(token));
        while (i < size && is_skipped_after_token(byte(i)))
            ++i;
    }
}

// An empty quoted token and the end of the tokens both return empty text, but the cursor moves
// only for the token.
std::string parser::get_string()
{
    if (position >= token_list.size())
        return {};
    return token_list[position++];
}

std::uint32_t parser::get_ulong(std::uint32_t bound, int base)
{
    if (position >= token_list.size())
        return bound;
    const char* text = token_list[position].c_str();
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(text, &end, base);
    // An overflowing number saturates at 4294967295, which is not below any 32-bit bound, so it is
    // refused whatever the caller passes.
    if (*end != '\0' || value >= bound)
        return bound;
    ++position;
    return value;
}

// With low 1 and bound 17, "16" is returned and consumed, while "0" and "17" both return 17 and
// leave the cursor alone.
std::uint32_t parser::get_ulong(std::uint32_t low, std::uint32_t bound, int base)
{
    if (position >= token_list.size())
        return bound;
    const char* text = token_list[position].c_str();
    const char* end = nullptr;
    const std::uint32_t value = strtoul32(text, &end, base);
    if (*end != '\0' || value < low || value >= bound)
        return bound;
    ++position;
    return value;
}

std::uint64_t parser::get_ulong64(std::uint64_t bound, int base)
{
    if (position >= token_list.size())
        return bound;
    const char* text = token_list[position].c_str();
    const char* end = nullptr;
    const std::uint64_t value = strtoull64(text, &end, base);
    if (*end != '\0' || value >= bound)
        return bound;
    ++position;
    return value;
}

bool parser::equals(const keyword_phrase& phrase) const
{
    const std::uint32_t n = phrase.count;
    const std::size_t t = token_list.size();
    std::uint32_t i = 0;
    while (i < n && position + i < t && phrase.words[i] != nullptr &&
           iequals(token_list[position + i], phrase.words[i]))
        ++i;
    // A phrase without words also ends here and matches at any cursor position.
    if (i == n)
        return true;
    // The tokens ran out exactly at an empty last word.
    return n > 0 && i == n - 1 && position + i == t && phrase.words[i] != nullptr && phrase.words[i][0] == '\0';
}

bool parser::accept(const keyword_phrase& phrase)
{
    if (!equals(phrase))
        return false;
    // The count includes an empty last word that stands for the end. With three tokens, the cursor
    // at 2 and a phrase of one word plus the end word, 2 + 2 is cut to 3 by skip.
    skip(phrase.count);
    return true;
}

void parser::skip(std::uint32_t n) noexcept
{
    const auto t = static_cast<std::uint32_t>(token_list.size());
    // The cursor is at most t, so t - position cannot wrap, whereas position + n could for a large
    // n.
    position = (n > t - position) ? t : position + n;
}

// Order matters: a phrase listed before a longer one with the same beginning hides it. Index 0 is
// also what the first phrase yields, so only the return value tells a match from a miss.
bool parser::match_tokens(std::initializer_list<const keyword_phrase*> phrases, std::uint32_t& index)
{
    std::uint32_t k = 0;
    for (const keyword_phrase* phrase : phrases) {
        if (accept(*phrase)) {
            index = k;
            return true;
        }
        ++k;
    }
    index = 0;
    return false;
}

bool parser::match_tokens3(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                           std::uint32_t& index)
{
    // The list holds addresses, so the phrases are not copied and need to live only until the call
    // returns.
    return match_tokens({&p0, &p1, &p2}, index);
}

bool parser::match_tokens4(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                           const keyword_phrase& p3, std::uint32_t& index)
{
    return match_tokens({&p0, &p1, &p2, &p3}, index);
}

bool parser::match_tokens6(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                           const keyword_phrase& p3, const keyword_phrase& p4, const keyword_phrase& p5,
                           std::uint32_t& index)
{
    return match_tokens({&p0, &p1, &p2, &p3, &p4, &p5}, index);
}

bool parser::match_tokens8(const keyword_phrase& p0, const keyword_phrase& p1, const keyword_phrase& p2,
                           const keyword_phrase& p3, const keyword_phrase& p4, const keyword_phrase& p5,
                           const keyword_phrase& p6, const keyword_phrase& p7, std::uint32_t& index)
{
    return match_tokens({&p0, &p1, &p2, &p3, &p4, &p5, &p6, &p7}, index);
}

}  // namespace zvbttool
