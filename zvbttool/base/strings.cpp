/*
 * Converts text between UTF-8, wide strings and UTF-16, and adds printf-style formatting, ASCII
 * case-insensitive comparison and hex parsing. UTF-8 decoding and encoding meet in the wide form,
 * where one element holds a whole code point, so the casts to wchar_t rely on a type wider than 16
 * bits. Malformed input to the decoders does not stop a conversion; it turns into U+FFFD and
 * decoding goes on. The functions keep no state between calls, and case handling works on ASCII
 * letters without consulting the locale.
 */
#include "zvbttool/base/strings.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zvbttool {

namespace {

// The buffer is a local array, so every formatting call needs 64 KB of free stack on the calling
// thread.
constexpr std::size_t format_buffer_size = 65536;
constexpr char32_t replacement = 0xFFFD;

}  // namespace

void append_utf8(std::string& out, char32_t cp)
{
    // The replacement happens before the length is chosen, so U+FFFD itself goes through the
    // three-byte branch as EF BF BD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = replacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC, for example, splits into 0x2, 0x02 and 0x2C and is written as E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int to_utf16_units(char32_t cp, char16_t units[2])
{
    // Surrogate values pass through here, unlike in append_utf8, so to_utf16le writes a lone one
    // as it stands while from_utf16 reads it back as U+FFFD.
    if (cp > 0x10FFFF)
        cp = replacement;
    if (cp < 0x10000) {
        units[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // The subtraction leaves 20 bits, ten for each unit: U+1F600 becomes 0xF600, which gives D83D
    // and DE00.
    cp -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 | (cp >> 10));
    units[1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    return 2;
}

namespace {

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex has accepted; anything else falls through to the last line and
// gives a meaningless number.
std::uint8_t hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string vformat_string(const char* format, va_list args)
{
    char buffer[format_buffer_size];
    buffer[0] = '\0';
    if (format == nullptr)
        return {};
    // vsnprintf truncates and always terminates within the buffer.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    // The copy ends at the first NUL, so a zero character printed through %c cuts the result
    // there.
    return std::string(buffer);
}

std::string fixed_decimal(double value, int decimals)
{
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 89 decimals.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    if (error != std::errc())
        return format_string("%.*f", decimals, value);
    // to_chars writes no terminator, so the returned end pointer sets the length.
    return std::string(buffer.data(), end);
}

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = vformat_string(format, args);
    va_end(args);
    return result;
}

std::wstring format_wstring(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = vformat_string(format, args);
    va_end(args);
    // Truncation counts bytes, so a multibyte character cut at the limit arrives here incomplete
    // and becomes U+FFFD.
    return to_wide(result);
}

std::string to_multibyte(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text)
        append_utf8(out, static_cast<char32_t>(wc));
    return out;
}

// Every invalid sequence decodes to U+FFFD, which encodes to other bytes.
bool is_valid_utf8(std::string_view text)
{
    // C0 80 comes back as EF BF BD and fails the comparison, while a U+FFFD properly encoded in
    // the input survives the round trip and counts as valid.
    const std::string bytes(text);
    return to_multibyte(to_wide(bytes)) == bytes;
}

std::wstring to_wide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        // Smallest code point that needs this sequence length; a lower result means an overlong
        // form.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            // A stray continuation byte or a byte from F8 up yields one replacement for itself
            // alone.
            out.push_back(static_cast<wchar_t>(replacement));
            ++i;
            continue;
        }
        // k counts the bytes that belong to the sequence and stops at the first that is not a
        // continuation byte. E2 82 AC builds 0x2, 0x82, then 0x20AC.
        std::size_t k = 1;
        for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        // With E2 82 41, k stops at 2: one replacement covers the first two bytes and the 41 is
        // then decoded as 'A'.
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Skip the lead byte and the continuation bytes that belonged to it.
            out.push_back(static_cast<wchar_t>(replacement));
            i += k;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

byte_vector to_utf16le(const std::wstring& text)
{
    byte_vector out;
    out.reserve(text.size() * 2);
    auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (wchar_t wc : text) {
        char16_t units[2];
        const int count = to_utf16_units(static_cast<char32_t>(wc), units);
        for (int i = 0; i < count; ++i)
            put(units[i]);
    }
    return out;
}

std::wstring from_utf16(const std::uint8_t* bytes, std::size_t size, bool big_endian)
{
    std::wstring out;
    out.reserve(size / 2);
    // Reads two bytes, so i + 1 must be below size before each call.
    auto unit_at = [&](std::size_t i) -> std::uint32_t {
        return big_endian ? (std::uint32_t(bytes[i]) << 8) | bytes[i + 1]
                          : (std::uint32_t(bytes[i + 1]) << 8) | bytes[i];
    };
    std::size_t i = 0;
    // An odd last byte is dropped. A byte-order mark is not stripped but comes out as an element
    // of its own.
    while (i + 1 < size) {
        std::uint32_t u = unit_at(i);
        i += 2;
        // The second unit is consumed only if it completes the pair; otherwise the next pass reads
        // it again as a character in its own right.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size) {
            const std::uint32_t low = unit_at(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = replacement;
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

bool iequals(const std::string& a, const std::string& b)
{
    const char* pa = a.c_str();
    const char* pb = b.c_str();
    // If b is shorter, its terminator differs from the character in a and ends the loop, so
    // neither pointer passes its end. The final comparison is then true only when both stand at
    // NUL.
    while (*pa != '\0' && ascii_lower(*pa) == ascii_lower(*pb)) {
        ++pa;
        ++pb;
    }
    return ascii_lower(*pa) == ascii_lower(*pb);
}

bool istarts_with(const std::string& prefix, const std::string& text)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Like a C comparison of n characters, a shared NUL ends the comparison.
        if (ascii_lower(prefix[i]) != ascii_lower(text[i]))
            return false;
        if (prefix[i] == '\0')
            return true;
    }
    return true;
}

std::string to_upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Zero means the name is exactly "USB"; used as a condition, the result is true for every other
// name.
int compare_usb(const std::wstring& port_name) { return port_name.compare(L"USB"); }

byte_vector hex_to_bytes(const std::string& text)
{
    // Empty text, blanks alone and malformed text all return an empty vector, so the result does
    // not tell them apart.
    byte_vector out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && text[i] == ' ')
            ++i;
        if (i >= n)
            return out;
        if (!is_hex(text[i]))
            return {};
        // Pairs need no blank between them: "1A2 FF" gives 1A 02 FF, since the 2 stands alone
        // before the blank.
        if (i + 1 < n && text[i + 1] != ' ') {
            if (!is_hex(text[i + 1]))
                return {};
            out.push_back(static_cast<std::uint8_t>(hex_value(text[i]) * 16 + hex_value(text[i + 1])));
            i += 2;
            continue;
        }
        out.push_back(hex_value(text[i]));
        ++i;
    }
}

}  // namespace zvbttool
