// The definition checks of one parameter: its default, its limits, and the
// default within the limits.

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <limits>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"

namespace zvbttool::scribbet {

namespace {

// The type names reduced to the cases the checks tell apart. Both 64-bit integer types share wide,
// whose limits and range are not checked; other stands for a name not known here and makes the
// checks fail.
enum class kind { int32, uint32, real, string, hex32, hex64, file_path, wide, other };

// Names are compared exactly, so a different letter case ends as other. A new type needs a line
// here and a case in each switch below.
kind kind_of(std::wstring_view type)
{
    if (type == kw::Int)
        return kind::int32;
    if (type == kw::UInt)
        return kind::uint32;
    if (type == kw::Double)
        return kind::real;
    if (type == kw::String)
        return kind::string;
    if (type == kw::Hex32)
        return kind::hex32;
    if (type == kw::Hex64)
        return kind::hex64;
    if (type == kw::FilePath)
        return kind::file_path;
    if (type == kw::Int64 || type == kw::UInt64)
        return kind::wide;
    return kind::other;
}

// A limit's text as the C library reads base 16 (leading blanks, a sign and a
// "0x" prefix accepted) into 64 bits; the whole text must be used and the
// number must fit.
bool read_hex_limit(const std::wstring& text, std::uint64_t& number)
{
    // Set first so that a caller finds 0 and no leftover after a failure.
    number = 0;
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    // wcstoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number. The text 10000000000000000, a 1 and sixteen zeros, is one more than 64
    // bits hold and sets it; "12G" is refused because reading stops at the G.
    errno = 0;
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 16);
    if (end == text.c_str() || *end != L'\0' || errno == ERANGE)
        return false;
    number = value;
    return true;
}

// Reads the attribute key of the box into the field of the type.
bool read_attribute(const param_handle& box, std::wstring_view key, kind type, bool limit, typed_param_value& result)
{
    // Fills the one field that belongs to the type and leaves the others as they were, so whoever
    // reads the result has to use the same type.
    switch (type) {
    case kind::int32:
        return box->GetChildValue(key, result.int_value);
    case kind::uint32:
        return box->GetChildValue(key, result.uint_value);
    case kind::real:
        return box->GetChildValue(key, result.double_value);
    case kind::string:
        // A string's limits are lengths while its default is the text itself, so the same type
        // reads into two different fields.
        return limit ? box->GetChildValue(key, result.length) : box->GetChildValue(key, result.text);
    case kind::hex32:
    case kind::hex64:
        return box->GetChildValue(key, result.hex);
    // A path has no limits to read. Its default must be readable as text, but the text is dropped,
    // because callers take the default from result.value.
    case kind::file_path: {
        std::wstring dropped;
        return limit || box->GetChildValue(key, dropped);
    }
    case kind::wide:
        return true;
    case kind::other:
        break;
    }
    return false;
}

// Adds the widest limit of the type to the box.
bool add_default_limit(const param_handle& box, std::wstring_view key, kind type, bool lower, typed_param_value& result)
{
    // Stores the limit in the typed field and in the box, so a definition that leaves MIN or MAX
    // out has both from then on. result.value is not set here; the range check reads it from the
    // default alone.
    switch (type) {
    case kind::int32:
        result.int_value = lower ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
        box->AddItem(key, result.int_value);
        return true;
    case kind::uint32:
        result.uint_value = lower ? 0u : std::numeric_limits<std::uint32_t>::max();
        box->AddItem(key, result.uint_value);
        return true;
    case kind::real:
        // For a double, min() is the smallest positive normal number, so lowest() is needed to let
        // negative values through.
        result.double_value = lower ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
        box->AddItem(key, result.double_value);
        return true;
    case kind::string:
        result.length = lower ? 0u : string_length_max_default;
        box->AddItem(key, result.length);
        return true;
    case kind::hex32:
        result.hex = lower ? std::wstring(hex_min_default) : std::wstring(hex32_max_default);
        box->AddItem(key, result.hex);
        return true;
    case kind::hex64:
        result.hex = lower ? std::wstring(hex_min_default) : std::wstring(hex64_max_default);
        box->AddItem(key, result.hex);
        return true;
    case kind::file_path:
    case kind::wide:
        return true;
    case kind::other:
        break;
    }
    return false;
}

// A missing limit is no error: the widest one is added. A limit that is present must be readable
// both as the general value and as the type's own field, so a malformed one fails and is not
// replaced.
bool check_limit(const param_handle& box, std::wstring_view key, std::wstring_view type, bool lower,
                 typed_param_value& result)
{
    if (!box)
        return false;
    const kind k = kind_of(type);
    if (!box->HasChild(key))
        return add_default_limit(box, key, k, lower, result);
    if (!box->GetChildValue(key, result.value))
        return false;
    return read_attribute(box, key, k, true, result);
}

// Both ends belong to the range: with limits 5 and 9, the values 5 and 9 pass and 10 fails. Just
// the less-than operator is needed of T.
template <class T>
bool within(const T& value, const T& low, const T& high)
{
    return !(value < low) && !(high < value);
}

}  // namespace

bool CIniFile::check_item_parameter_default_value(const param_handle& box, std::wstring_view type,
                                                  typed_param_value& result)
{
    // Unlike a limit, the default must be there; nothing is put in its place.
    if (!box || !box->HasChild(kw::DEFAULT) || !box->GetChildValue(kw::DEFAULT, result.value))
        return false;
    const kind k = kind_of(type);
    // The 64-bit integer types are accepted as soon as DEFAULT can be read, and this method adds
    // no P_VALUE for them.
    if (k == kind::wide)
        return true;
    if (!read_attribute(box, kw::DEFAULT, k, false, result))
        return false;
    // The parameter starts with its default as the current value, stored in the general form it
    // was read in and not converted through the typed field.
    box->AddItem(kw::P_VALUE, result.value);
    return true;
}

// The true passed to check_limit picks the low end when the limit is missing, for example 0 for an
// unsigned number or a string length.
bool CIniFile::check_item_parameter_min_value(const param_handle& box, std::wstring_view type,
                                              typed_param_value& result)
{
    return check_limit(box, kw::MIN, type, true, result);
}

// Same path as the minimum, with the high end as the replacement for a missing limit.
bool CIniFile::check_item_parameter_max_value(const param_handle& box, std::wstring_view type,
                                              typed_param_value& result)
{
    return check_limit(box, kw::MAX, type, false, result);
}

// The three results must come from the methods above, called with this same type; otherwise the
// fields compared here were not filled.
bool CIniFile::check_item_parameter_default_range(std::wstring_view type, const typed_param_value& default_value,
                                                  const typed_param_value& min_value,
                                                  const typed_param_value& max_value)
{
    const kind k = kind_of(type);
    if (k == kind::wide || k == kind::file_path)
        return true;
    // The length is compared, not the text: a default "abcd" with limits 0 and 3 fails, as 4 is
    // above 3. This stands before the empty-text test because an empty string is a valid default
    // when the minimum length is 0.
    if (k == kind::string)
        return within<std::size_t>(default_value.text.size(), min_value.length, max_value.length);
    std::wstring text;
    // A number or hex default given as empty text is refused before any typed field is used.
    if (any_to_wstring(default_value.value, text) && text.empty())
        return false;
    switch (k) {
    case kind::int32:
        return within(default_value.int_value, min_value.int_value, max_value.int_value);
    case kind::uint32:
        return within(default_value.uint_value, min_value.uint_value, max_value.uint_value);
    case kind::real:
        return within(default_value.double_value, min_value.double_value, max_value.double_value);
    case kind::hex32:
    case kind::hex64: {
        std::uint64_t value = 0;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        // Hex texts are compared as numbers, since text order would mislead: "A" is 10 and lies
        // below "10", which is 16, though it sorts after it. One unreadable text of the three
        // fails the check.
        if (!read_hex_limit(default_value.hex, value) || !read_hex_limit(min_value.hex, low)
            || !read_hex_limit(max_value.hex, high))
            return false;
        return within(value, low, high);
    }
    default:
        break;
    }
    return false;
}

}  // namespace zvbttool::scribbet
