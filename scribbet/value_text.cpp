/*
 * Turns parameter values into text or numbers and checks names against constant tables. The five
 * numeric readers share read_number, which copies a value of exactly the wanted kind or passes a
 * text on to text_to_number. The text writer visits the variant and picks a branch by its kind.
 * Outputs are set to their failure value before a lookup or conversion starts, so a caller that
 * ignores the result still finds a defined value. The table lookups are linear searches with
 * exact, case-sensitive comparison.
 */
#include "scribbet/value_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

#include <boost/lexical_cast/try_lexical_convert.hpp>

namespace zvbttool::scribbet {

namespace {

struct meter_row {
    std::int32_t id;
    std::wstring_view name;
};

// id, name
constexpr meter_row meter_rows[] = {
    {2001, L"MT8852A"},
    {2002, L"MT8852B"},
    {2003, L"ZVKM WENDMARK"},
    {2012, L"FLUKE289"},
    {2013, L"MS8226"},
    {2014, L"MULTIMETER"},
    {2101, L"PM100"},
    {2401, L"N4010A"},
    {2501, L"IQFLEX"},
    {-1, L"None"},
};

constexpr std::wstring_view ui_type_names[] = {L"None", L"EditBox", L"ListBox", L"FilePath", L"GPIO"};

constexpr std::wstring_view value_type_names[] = {L"Int",    L"UInt",    L"Int64",    L"UInt64", L"Double",
                                                  L"String", L"ExtData", L"FilePath", L"Hex32",  L"Hex64"};

// A number of kind T from the whole text: every character used, no blank
// skipped, in range. An unsigned kind refuses a minus sign outright (the
// general conversion would wrap it around).
template <class T>
bool text_to_number(const std::wstring& text, T& number)
{
    // The test is compiled for unsigned kinds alone: without it "-1" read as a 32-bit unsigned
    // number would succeed as 4294967295.
    if constexpr (std::is_unsigned_v<T>) {
        if (text.find(L'-') != std::wstring::npos)
            return false;
    }
    if (boost::conversion::try_lexical_convert(text, number))
        return true;
    // Resets whatever a failed conversion may have left behind, so failure means 0 here as well.
    number = 0;
    return false;
}

template <class T>
bool read_number(const param_any& value, T& number)
{
    number = 0;
    // No widening between number kinds: a held int32 5 read through any_to_int64 fails, while the
    // text "5" succeeds.
    if (const T* held = std::get_if<T>(&value)) {
        number = *held;
        return true;
    }
    if (const std::wstring* text = std::get_if<std::wstring>(&value))
        return text_to_number(*text, number);
    return false;
}

// long long holds the full range of both 32-bit kinds, so an unsigned 4294967295 does not come out
// negative.
std::wstring decimal(long long number) { return std::to_wstring(number); }

}  // namespace

bool any_to_wstring(const param_any& value, std::wstring& text)
{
    // The list and map branches append, so the text must start empty; this also leaves it empty
    // when a branch returns false.
    text.clear();
    return std::visit(
        [&text](const auto& held) -> bool {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::wstring>) {
                text = held;
                return true;
            } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>) {
                // Covers the two 32-bit kinds; int64 and uint64 values fall through to the last
                // branch and give false.
                text = decimal(held);
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                text = held ? L"true" : L"false";
                return true;
            } else if constexpr (std::is_same_v<T, double>) {
                // 17 significant digits are enough to read the same double back. The longest
                // results, such as -1.7976931348623157e+308, take 24 characters, well inside the
                // buffer.
                char buffer[64];
                const int length = std::snprintf(buffer, sizeof buffer, "%.17g", held);
                if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
                    return false;
                text.assign(buffer, buffer + length);
                return true;
            } else if constexpr (std::is_same_v<T, text_list>) {
                // The comma follows the last element too, and commas inside an element are not
                // escaped. An empty list gives an empty text but still returns true, so the
                // result, not the text, tells it from a failure.
                for (const std::wstring& element : held) {
                    text += element;
                    text += L',';
                }
                return true;
            } else if constexpr (std::is_same_v<T, uint_text_map>) {
                for (const auto& [key, element] : held) {
                    text += decimal(key);
                    text += L',';
                    text += element;
                    text += L':';
                }
                return true;
            } else {
                return false;
            }
        },
        value);
}

bool any_to_int(const param_any& value, std::int32_t& number) { return read_number(value, number); }
bool any_to_uint(const param_any& value, std::uint32_t& number) { return read_number(value, number); }
bool any_to_double(const param_any& value, double& number) { return read_number(value, number); }
bool any_to_int64(const param_any& value, std::int64_t& number) { return read_number(value, number); }
bool any_to_uint64(const param_any& value, std::uint64_t& number) { return read_number(value, number); }

bool is_ui_type_name(std::wstring_view text) { return std::ranges::find(ui_type_names, text) != std::end(ui_type_names); }

bool is_value_type_name(std::wstring_view text)
{
    return std::ranges::find(value_type_names, text) != std::end(value_type_names);
}

bool meter_name_to_id(std::wstring_view name, std::int32_t& id)
{
    // "None" also yields this id, but with true; the return value separates it from an unknown
    // name.
    id = no_meter_id;
    const auto row = std::ranges::find(meter_rows, name, &meter_row::name);
    if (row == std::end(meter_rows))
        return false;
    id = row->id;
    return true;
}

bool meter_id_to_name(std::int32_t id, std::wstring& name)
{
    name.clear();
    const auto row = std::ranges::find(meter_rows, id, &meter_row::id);
    if (row == std::end(meter_rows))
        return false;
    name = row->name;
    return true;
}

bool has_extension(std::wstring_view file_name, std::wstring_view extension)
{
    // The extension is passed without its dot: "a.b.ini" is compared as "ini", and a name ending
    // in a dot has an empty tail.
    const std::size_t dot = file_name.rfind(L'.');
    const std::wstring_view tail = dot == std::wstring_view::npos ? file_name : file_name.substr(dot + 1);
    return tail == extension;
}

}  // namespace zvbttool::scribbet
