/*
 * Decides whether a parameter value fits its definition, and whether a limit text is the default
 * of its type. CheckRange reads the value type and the limits from the box, and check_bound passes
 * value and limit on to one of three shared checks: for numbers, for string lengths and for
 * hexadecimal texts. A bound argument picks the direction, so lower and upper limits run through
 * the same functions. The first step that fails ends the check, so a caller gets one problem at a
 * time. The functions share no state and can be called in any order.
 */
#include "scribbet/functions.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "scribbet/keywords.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::scribbet {

namespace {

// Counts only the ten ASCII digits, whatever the locale, so digits of other scripts fail the text
// tests.
bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool is_hex_digit(wchar_t c) { return is_digit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// "05" and "-05": a leading zero before a digit.
bool has_leading_zero(std::wstring_view text)
{
    // The size test keeps text[1] in range. A digit must follow the zero, so "0" and "0.5" are no
    // leading-zero texts while "00.5" is one.
    if (text.size() >= 2 && text[0] == L'0' && is_digit(text[1]))
        return true;
    return text.size() >= 3 && text[0] == L'-' && text[1] == L'0' && is_digit(text[2]);
}

// digits is an upper limit, not an exact length. It also protects hex_value: 16 digits of four
// bits each just fill its 64-bit result, and a longer text would lose its top digits.
bool is_hex_text(std::wstring_view text, std::size_t digits)
{
    if (text.size() > digits)
        return false;
    for (wchar_t c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

// A text of hexadecimal digits (already proved) as a number; empty reads 0.
std::uint64_t hex_value(std::wstring_view text)
{
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C' gives 2 + 10 = 12. Other
        // characters would give a meaningless digit, which is why is_hex_text has to run first.
        // "1F" goes 1, then 1 * 16 + 15 = 31.
        const int digit = is_digit(c) ? c - L'0' : (c | 0x20) - L'a' + 10;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Counts bytes, not characters: "é" has length 2, so a String with a maximum of 1 refuses it.
std::size_t utf8_length(const std::wstring& text) { return to_multibyte(text).size(); }

// Drops the result of the conversion, so a check that must refuse a value without a text form
// calls any_to_wstring itself, as check_string does.
std::wstring text_of(const param_any& value)
{
    std::wstring text;
    any_to_wstring(value, text);
    return text;
}

// Lets a check record its message and return false in one statement. The message replaces what
// error held before; nothing is appended.
bool fail(std::wstring& error, std::wstring message)
{
    error = std::move(message);
    return false;
}

// Which limit a check holds the value against: it selects the comparison and the wording of the
// message.
enum class bound { min, max };

// The Int, UInt and Double checks share one shape: a text test, the value's
// read, the limit's read, the comparison.
template <class Number>
struct number_kind;

// The primary template is only declared, so check_number for a number type without a
// specialization does not compile.
template <>
struct number_kind<std::int32_t> {
    static bool text_ok(std::wstring_view text) { return is_int_text(text); }
    static bool read(const param_any& v, std::int32_t& n) { return any_to_int(v, n); }
    static constexpr const wchar_t* text_message = L" Value Not Int Type";
    static constexpr const wchar_t* value_message = L"Value Not Int Type";
    static constexpr const wchar_t* min_message = L"Min Setting Not Int Type";
    static constexpr const wchar_t* max_message = L"Max Setting Not Int Type";
};

template <>
struct number_kind<std::uint32_t> {
    static bool text_ok(std::wstring_view text) { return is_uint_text(text); }
    static bool read(const param_any& v, std::uint32_t& n) { return any_to_uint(v, n); }
    static constexpr const wchar_t* text_message = L"Value Not UInt Type";
    static constexpr const wchar_t* value_message = L"Value Not UInt Type";
    static constexpr const wchar_t* min_message = L"Min Setting Not UInt Type";
    static constexpr const wchar_t* max_message = L"Max Setting Not UInt Type";
};

template <>
struct number_kind<double> {
    static bool text_ok(std::wstring_view text) { return is_double_text(text); }
    static bool read(const param_any& v, double& n) { return any_to_double(v, n); }
    static constexpr const wchar_t* text_message = L"Value Not Double Type";
    static constexpr const wchar_t* value_message = L"Value Not Double Type";
    static constexpr const wchar_t* min_message = L"Min Setting Not Double Type";
    static constexpr const wchar_t* max_message = L"Max Setting Not Double Type";
};

template <class Number>
bool check_number(const param_any& value, const param_any& limit, bound which, std::wstring& error)
{
    using kind = number_kind<Number>;
    // The text test comes before the conversion because a number no longer shows how it was
    // written: "05" has to be refused here. The limit gets no such test and only has to convert.
    if (!kind::text_ok(text_of(value)))
        return fail(error, kind::text_message);
    Number number{};
    if (!kind::read(value, number))
        return fail(error, kind::value_message);
    Number bound_value{};
    if (!kind::read(limit, bound_value))
        return fail(error, which == bound::min ? kind::min_message : kind::max_message);
    // The comparisons are strict, so a value equal to its limit passes: with a minimum of 5, 4 is
    // refused and 5 is accepted.
    if (which == bound::min && number < bound_value)
        return fail(error, L"Is Small More Than Min Setting " + text_of(limit));
    if (which == bound::max && bound_value < number)
        return fail(error, L"Is Big More Than Max Setting " + text_of(limit));
    return true;
}

bool check_string(const param_any& value, const param_any& limit, bound which, std::wstring& error)
{
    std::wstring text;
    if (!any_to_wstring(value, text))
        return fail(error, L"Value Not String Type");
    // The limit of a String is a number even though the value is a text, so it is read as an
    // unsigned length.
    std::uint32_t length_limit = 0;
    if (!any_to_uint(limit, length_limit))
        return fail(error, which == bound::min ? L"Min Setting Not UInt Type" : L"Max Setting Not UInt Type");
    const std::size_t length = utf8_length(text);
    if (which == bound::min && length < length_limit)
        return fail(error, L"Length Is Small More Than Min Setting " + text_of(limit));
    if (which == bound::max && length > length_limit)
        return fail(error, L"Length Is Big More Than Max Setting " + text_of(limit));
    return true;
}

// Hex32 (8 digits) and Hex64 (16 digits).
bool check_hex(const param_any& value, const param_any& limit, bound which, std::size_t digits,
               const std::wstring& type, std::wstring& error)
{
    std::wstring text;
    std::wstring limit_text;
    if (which == bound::min) {
        if (!any_to_wstring(value, text))
            return fail(error, L" Value Not " + type + L" Type");
        if (!is_hex_text(text, digits))
            return fail(error, L"Value Not " + type + L" Type");
        if (!any_to_wstring(limit, limit_text))
            return fail(error, L" Min Setting Not " + type + L" Type");
        if (!is_hex_text(limit_text, digits))
            return fail(error, L"Min Setting Not " + type + L" Type");
        // Length is compared before the number, so leading zeros in the limit count: against a
        // minimum of "0010", "11" is refused for its length although 17 is above 16.
        if (utf8_length(text) < utf8_length(limit_text))
            return fail(error, L"String Length Is Small Than Min Setting String Length " + limit_text);
        // Both texts have passed is_hex_text by now, as hex_value requires. With a minimum of
        // "10", "0F" has the needed length but is refused here, since 15 is below 16.
        if (hex_value(text) < hex_value(limit_text))
            return fail(error, L"Is Small Than Min Setting " + limit_text);
        return true;
    }
    if (!any_to_wstring(value, text) || !is_hex_text(text, digits))
        return fail(error, L"Value Not " + type + L" Type");
    if (!any_to_wstring(limit, limit_text) || !is_hex_text(limit_text, digits))
        return fail(error, L"Max Setting Not " + type + L" Type");
    // The same order as for the minimum: against a maximum of "FF", "0FF" is refused for its three
    // digits before the equal numbers are compared.
    if (utf8_length(text) > utf8_length(limit_text))
        return fail(error, L"String Length Is Big More Than Max Setting String Length " + limit_text);
    if (hex_value(text) > hex_value(limit_text))
        return fail(error, L"Is Big More Than Max Setting " + limit_text);
    return true;
}

// Matches the type name exactly, including case. Both limits go through this one chain, so a new
// value type needs a single branch here, plus its own in is_min_default and is_max_default.
bool check_bound(const param_any& value, const param_any& limit, std::wstring_view type, bound which,
                 std::wstring& error)
{
    if (type == kw::Int)
        return check_number<std::int32_t>(value, limit, which, error);
    if (type == kw::UInt)
        return check_number<std::uint32_t>(value, limit, which, error);
    if (type == kw::Double)
        return check_number<double>(value, limit, which, error);
    if (type == kw::String)
        return check_string(value, limit, which, error);
    if (type == kw::Hex32)
        return check_hex(value, limit, which, 8, L"Hex32", error);
    if (type == kw::Hex64)
        return check_hex(value, limit, which, 16, L"Hex64", error);
    return false;
}

// The number a text reads as, through the same conversion as a value.
template <class Number, class Read>
bool text_reads_as(std::wstring_view text, Read read, Number expected)
{
    Number number{};
    // The conversion's result must be tested first: number starts at 0, which is also the UInt
    // minimum, so a text that fails to convert could otherwise pass for the default.
    return read(param_any(std::wstring(text)), number) && number == expected;
}

// Used for the outermost double values, where neighbouring numbers lie far more than this
// tolerance apart, so in effect only the exact limit matches.
bool near_double(std::wstring_view text, double expected)
{
    double number = 0;
    return any_to_double(param_any(std::wstring(text)), number) && std::fabs(number - expected) < 2.220446e-16;
}

}  // namespace

// Reads the value type first because both limit checks choose by it, then proves MIN before MAX. A
// limit the box does not have is skipped; with neither present the value is accepted without being
// looked at.
bool CFunctions::CheckRange(const param_handle& box, const param_any& value, std::wstring& error)
{
    // A null box gives an empty name, so the failure message below can still be built.
    const std::wstring name = box ? box->Name() : std::wstring();
    std::wstring type;
    if (!box || !box->GetChildValue(kw::VALUETYPE, type))
        return fail(error, L"Get " + name + L"_ValueType Fail");
    if (box->HasChild(kw::MIN)) {
        param_any limit;
        if (!box->GetChildValue(kw::MIN, limit))
            return fail(error, L"Get " + name + L"_Min Fail !");
        if (!check_min(value, limit, type, error))
            return false;
    }
    if (!box->HasChild(kw::MAX))
        return true;
    param_any limit;
    if (!box->GetChildValue(kw::MAX, limit))
        return fail(error, L"Get " + name + L"_Max Fail !");
    return check_max(value, limit, type, error);
}

bool CFunctions::check_min(const param_any& value, const param_any& limit, std::wstring_view type, std::wstring& error)
{
    return check_bound(value, limit, type, bound::min, error);
}

bool CFunctions::check_max(const param_any& value, const param_any& limit, std::wstring_view type, std::wstring& error)
{
    return check_bound(value, limit, type, bound::max, error);
}

// This and the following named checks fix the type and the limit and call the same functions as
// check_bound, so a changed rule reaches both ways in.
bool CFunctions::check_int_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<std::int32_t>(value, limit, bound::min, error);
}

bool CFunctions::check_int_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<std::int32_t>(value, limit, bound::max, error);
}

bool CFunctions::check_uint_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<std::uint32_t>(value, limit, bound::min, error);
}

bool CFunctions::check_uint_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<std::uint32_t>(value, limit, bound::max, error);
}

bool CFunctions::check_double_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<double>(value, limit, bound::min, error);
}

bool CFunctions::check_double_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_number<double>(value, limit, bound::max, error);
}

bool CFunctions::check_string_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_string(value, limit, bound::min, error);
}

bool CFunctions::check_string_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_string(value, limit, bound::max, error);
}

bool CFunctions::check_hex32_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_hex(value, limit, bound::min, 8, L"Hex32", error);
}

bool CFunctions::check_hex32_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_hex(value, limit, bound::max, 8, L"Hex32", error);
}

bool CFunctions::check_hex64_min(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_hex(value, limit, bound::min, 16, L"Hex64", error);
}

bool CFunctions::check_hex64_max(const param_any& value, const param_any& limit, std::wstring& error)
{
    return check_hex(value, limit, bound::max, 16, L"Hex64", error);
}

// Judges the form only: "99999999999" passes although it exceeds 32 bits. check_number therefore
// still converts the value after this test.
bool is_int_text(std::wstring_view text)
{
    if (has_leading_zero(text))
        return false;
    int minus = 0;
    for (wchar_t c : text) {
        if (c == L'-')
            ++minus;
        else if (!is_digit(c))
            return false;
    }
    return minus <= 1;
}

// A lone "0" passes because the rule needs a second digit. Letters pass as well and are left to
// the conversion that follows in check_number.
bool is_uint_text(std::wstring_view text) { return !(text.size() >= 2 && text[0] == L'0' && is_digit(text[1])); }

bool is_double_text(std::wstring_view text)
{
    if (has_leading_zero(text))
        return false;
    int minus = 0;
    int dots = 0;
    for (wchar_t c : text) {
        if (c == L'-')
            ++minus;
        else if (c == L'.')
            ++dots;
        else if (!is_digit(c))
            return false;
    }
    return minus <= 1 && dots <= 1;
}

bool is_hex32_text(std::wstring_view text) { return is_hex_text(text, 8); }
bool is_hex64_text(std::wstring_view text) { return is_hex_text(text, 16); }

// Numeric defaults are compared by value after conversion, hexadecimal ones as text, so "00" is
// not taken for the default "0". String shares the UInt branch because its limit is a length. An
// unknown type has no default.
bool is_min_default(std::wstring_view type, std::wstring_view text)
{
    if (type == kw::Int)
        return text_reads_as<std::int32_t>(text, any_to_int, std::numeric_limits<std::int32_t>::min());
    if (type == kw::UInt || type == kw::String)
        return text_reads_as<std::uint32_t>(text, any_to_uint, 0u);
    // lowest() is the most negative double; min() would be the smallest positive normal one.
    if (type == kw::Double)
        return near_double(text, std::numeric_limits<double>::lowest());
    if (type == kw::Hex32 || type == kw::Hex64)
        return text == hex_min_default;
    return false;
}

bool is_max_default(std::wstring_view type, std::wstring_view text)
{
    if (type == kw::Int)
        return text_reads_as<std::int32_t>(text, any_to_int, std::numeric_limits<std::int32_t>::max());
    if (type == kw::UInt)
        return text_reads_as<std::uint32_t>(text, any_to_uint, std::numeric_limits<std::uint32_t>::max());
    if (type == kw::Double)
        return near_double(text, std::numeric_limits<double>::max());
    if (type == kw::String)
        return text_reads_as<std::uint32_t>(text, any_to_uint, string_length_max_default);
    // The text must match in case too: "ffffffff" is the same number but does not count as the
    // default.
    if (type == kw::Hex32)
        return text == hex32_max_default;
    if (type == kw::Hex64)
        return text == hex64_max_default;
    return false;
}

}  // namespace zvbttool::scribbet
