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

    // The file readers of the extension-data blocks: each proves that the
    // file belongs to the solution (device key) and gives the lines the
    // script block carries. A failure leaves one message in error.
    //
    // An EEPROM patch file: its non-empty lines, and the EEPROM size its
    // entries need (a data entry address + length, a value entry address + 1).
    static bool ReadFileIpf(const std::wstring& path, std::uint32_t device_key, text_list& lines,
                            std::uint32_t& used_size, std::wstring& error);
    // A flash image in Intel HEX: the file checksum, the line form the
    // station digests (every line ended by CR LF, no comment line), then
    // check_flash_hex. Lines are appended to lines.
    static bool ReadFileFlashHex(const std::wstring& path, std::uint32_t device_key, std::uint32_t expected_checksum,
                                 text_list& lines, std::wstring& error);
    // The flash image's records (banks 0 to 16, data only after an extended
    // linear address record) and, for a device whose ROM carries an IC
    // version, the body name and version at 0x1000 of bank 0.
    static bool check_flash_hex(std::uint32_t device_key, const text_list& lines, std::wstring& error);
    // An EEPROM image container: its bytes as lines of 32 upper-case hex
    // digits, and the EEPROM size it needs (its v4_word).
    static bool ReadFileBin(const std::wstring& path, std::uint32_t device_key, std::uint32_t expected_checksum,
                            text_list& lines, std::uint32_t& used_size, std::wstring& error);
};

// The line below a checksum refusal: "<file>: expected XXXX, computed YYYY",
// so the engineer sees which file and which number to correct.
std::wstring checksum_mismatch_line(const std::wstring& path, std::uint32_t expected, std::uint32_t computed);

// The system's message for an errno, at most 1023 characters, as the
// editor shows failed file operations.
std::wstring system_message_text(int code);

// Back to the definition's defaults when the item leaves the selection: every
// parameter's P_VALUE from its DEFAULT; a file parameter's source path from
// its DEFAULT and its block marked for rebuilding under a new id.
bool reset_item_params(const param_handle& item);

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
