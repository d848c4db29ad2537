#pragma once
// Parameter values and their text forms.
//
// Every parameter value of the script editor is a param_any: nothing, or one
// of thirteen concrete kinds (the parameter tree's value types). This file
// holds the conversions every part of the editor shares: a value's text, as the
// dialogs show it and the MP script stores it, and its reading as a number;
// the names allowed for UITYPE and VALUETYPE; the instrument names and ids of
// the definition files and the script; and a file-name extension test.
// All functions are free of state and never throw.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zvbttool::scribbet {

using uint_set = std::set<std::uint32_t>;
using uint_list = std::vector<std::uint32_t>;
using text_map = std::map<std::wstring, std::wstring>;
using uint_text_map = std::map<std::uint32_t, std::wstring>;
using text_set = std::set<std::wstring>;
using text_list = std::vector<std::wstring>;

// A parameter value: nothing (std::monostate) or one of the thirteen kinds.
using param_any = std::variant<std::monostate, uint_set, uint_list, text_map, uint_text_map, text_set, text_list,
                               std::wstring, double, bool, std::uint64_t, std::int64_t, std::uint32_t, std::int32_t>;

// The text form: a text itself; integers in decimal; "true"/"false"; a double
// as "%.17g" (0.1 gives 0.10000000000000001); a text list as every element
// followed by a comma ("A,B,"); an unsigned-to-text map as "key,text:" per
// entry in key order ("1,X:2,Y:"). Any other kind, and nothing, give false with
// the text empty.
bool any_to_wstring(const param_any& value, std::wstring& text);

// The value read as a number: the exact kind is copied; a text must convert as
// a whole (no blank skipped, no base prefix, in range; a minus sign fails an
// unsigned read); any other kind fails. The output is 0 on failure.
bool any_to_int(const param_any& value, std::int32_t& number);
bool any_to_uint(const param_any& value, std::uint32_t& number);
bool any_to_double(const param_any& value, double& number);
bool any_to_int64(const param_any& value, std::int64_t& number);
bool any_to_uint64(const param_any& value, std::uint64_t& number);

// The names allowed for UITYPE ("None", "EditBox", "ListBox", "FilePath",
// "GPIO") and VALUETYPE ("Int", "UInt", "Int64", "UInt64", "Double", "String",
// "ExtData", "FilePath", "Hex32", "Hex64"), compared exactly.
bool is_ui_type_name(std::wstring_view text);
bool is_value_type_name(std::wstring_view text);

// Instrument id of "no instrument".
inline constexpr std::int32_t no_meter_id = -1;

// Instrument name <-> id (exact names; "None" is -1). On failure the id is
// no_meter_id and the name empty.
bool meter_name_to_id(std::wstring_view name, std::int32_t& id);
bool meter_id_to_name(std::int32_t id, std::wstring& name);

// True when the text after the last '.' of the file name (the whole name when
// it has none) equals the extension exactly.
bool has_extension(std::wstring_view file_name, std::wstring_view extension);

}  // namespace zvbttool::scribbet
