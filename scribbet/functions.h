#pragma once
// Proving a parameter value against its definition: the value type
// (VALUETYPE) and the limits (MIN, MAX). CheckRange is the entry point; it
// dispatches by value type to one check per type and limit. The text tests
// decide whether a typed-in text is a number of the type; the default limits
// are those a definition without MIN or MAX gets. No state; nothing throws.
// Each failure leaves one message in the error text (callers put the item and
// parameter names in front); success leaves the error text untouched.

#include <cstdint>
#include <string>
#include <string_view>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

// The default limits that do not follow from a numeric type's own range: the
// longest String and the Hex32/Hex64 limit texts.
inline constexpr std::uint32_t string_length_max_default = 2147483646u;
inline constexpr std::wstring_view hex_min_default = L"0";
inline constexpr std::wstring_view hex32_max_default = L"FFFFFFFF";
inline constexpr std::wstring_view hex64_max_default = L"FFFFFFFFFFFFFFFF";

class CFunctions {
public:
    // The value against the box's VALUETYPE, MIN and MAX.
    static bool CheckRange(const param_handle& box, const param_any& value, std::wstring& error);

    // By value type: "Int", "UInt", "Double", "String", "Hex32", and "Hex64"
    // (proved like Hex32 with 16 digits); any other type fails without a message.
    static bool check_min(const param_any& value, const param_any& limit, std::wstring_view type, std::wstring& error);
    static bool check_max(const param_any& value, const param_any& limit, std::wstring_view type, std::wstring& error);

    static bool check_int_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_int_max(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_uint_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_uint_max(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_double_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_double_max(const param_any& value, const param_any& limit, std::wstring& error);
    // Limits on the UTF-8 byte length of the text.
    static bool check_string_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_string_max(const param_any& value, const param_any& limit, std::wstring& error);
    // The text's length is held against the limit's first, then the numbers.
    static bool check_hex32_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_hex32_max(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_hex64_min(const param_any& value, const param_any& limit, std::wstring& error);
    static bool check_hex64_max(const param_any& value, const param_any& limit, std::wstring& error);
};

// Decimal digits and at most one '-' (anywhere); no leading zero before a digit
// ("05", "-05"). The empty text passes.
bool is_int_text(std::wstring_view text);
// Only the leading-zero rule: the number itself is proved by any_to_uint.
bool is_uint_text(std::wstring_view text);
// Digits, at most one '.', at most one '-', the leading-zero rule; no exponent.
bool is_double_text(std::wstring_view text);
// At most 8 (16) hexadecimal digits of either case; the empty text passes.
bool is_hex32_text(std::wstring_view text);
bool is_hex64_text(std::wstring_view text);

// Whether the text is the type's default lower / upper limit.
bool is_min_default(std::wstring_view type, std::wstring_view text);
bool is_max_default(std::wstring_view type, std::wstring_view text);

}  // namespace zvbttool::scribbet
