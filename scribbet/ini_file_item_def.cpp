// The checks the definition reader runs on each test item after reading its
// section: the parameters (fields, default, caption, limits, dependency, file
// and list parameters), GPIO items, the groups; the item-check table and the
// check of item 500 against item 10's EEPROM size.

#include <algorithm>
#include <iterator>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/item_checks.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/formats/e2pfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

// Validates one item's parameter boxes and rewrites them in place, so that later code finds typed
// or split values instead of the raw text. check_item_parameter walks the parameters, hands each
// dependency, list or file path to a helper, and passes a GPIO item whole to
// check_gpio_item_parameter. check_item_group then compares the parameter names with the group
// members, for which it needs the finished name list. attach_item_check binds a check function to
// an item, and check_bin_eeprom_size is the one bound to item 500. Failures come back as false
// with a message in error.
constexpr std::wstring_view item_500 = L"500";
constexpr std::wstring_view item_10 = L"10";
constexpr std::wstring_view eeprom_size_name = L"PARAM_EEPSIZE";
constexpr std::uint32_t eeprom_size_code_max = 6;
// The size code is a power of two over this unit: code 0 gives 1024 bytes, code 3 gives 8192 and
// code 6 gives 65536.
constexpr std::uint32_t eeprom_size_unit = 1024;

// The message is taken by value, so a caller may build it from the current content of error before
// that is overwritten.
bool fail(const char* source, std::wstring& error, std::wstring message)
{
    // Traced before the move below, which leaves message without its text.
    get_trace_printer()("%s: %s", source, to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

std::wstring joined(std::wstring_view a, std::wstring_view b) { return std::wstring(a) + L"_" + std::wstring(b); }

}  // namespace

// Stops at the first failing parameter; changes made to earlier boxes stay. The name list is not
// const because the GPIO branch removes an entry from it. Within one parameter the order matters:
// the default is read first because the caption, the range test and the list test all use it.
bool CIniFile::check_item_parameter(const param_handle& item, text_list& names, std::wstring& error,
                                    const ini_read_context& context)
{
    static const char* const source = "CIniFile::check_item_parameter";
    if (!item)
        return fail(source, error, L"ItemInfo Not Correct !");
    if (names.empty())
        return fail(source, error, L"Item Not Have Any Parameter !");
    if (item->HasChild(kw::SHOWTYPE)) {
        std::wstring show_type;
        if (!item->GetChildValue(kw::SHOWTYPE, show_type))
            return fail(source, error, L"Get Item ShowType Fail !");
        // GPIO items leave here, so the field, caption, limit and dependency checks below do not
        // run for them. An item with another show type goes on through the loop.
        if (show_type == kw::GPIO)
            return check_gpio_item_parameter(item, names, error);
    }
    const std::wstring& item_name = item->Name();
    for (const std::wstring& p : names) {
        // Names the parameter in messages: item 10 with PARAM3 gives "10 PARAM3_", to which the
        // field name is added.
        const std::wstring prefix = item_name + L" " + p + L"_";
        param_handle box;
        if (!item->GetChild(p, box))
            return fail(source, error, L"Get " + item_name + L" " + p + L" Box Fail !");
        if (!box->HasChild(kw::MSFNAME))
            return fail(source, error, L"Not Have " + prefix + std::wstring(kw::MSFNAME));
        std::wstring type;
        if (!box->HasChild(kw::VALUETYPE))
            return fail(source, error, L"Not Have " + prefix + std::wstring(kw::VALUETYPE));
        if (!box->GetChildValue(kw::VALUETYPE, type))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::VALUETYPE) + L" Fail !");
        std::wstring ui_type;
        if (!box->HasChild(kw::UITYPE))
            return fail(source, error, L"Not Have " + prefix + std::wstring(kw::UITYPE));
        if (!box->GetChildValue(kw::UITYPE, ui_type))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::UITYPE) + L" Fail !");

        typed_param_value default_value;
        if (!check_item_parameter_default_value(box, type, default_value))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::DEFAULT) + L" Fail !");

        // The caption gains its default and limits for display, as in "Gain [ Default = 5, Min =
        // 1, Max = 9 ]" for an edit box. FormatIni reads with ini_format_mode set, because
        // otherwise this suffix would be written into the copy and grow with each pass.
        if (!context.ini_format_mode && box->HasChild(kw::UITITLE)) {
            std::wstring title;
            if (!box->GetChildValue(kw::UITITLE, title))
                return fail(source, error, L"Get " + prefix + std::wstring(kw::UITITLE) + L" Fail !");
            std::wstring default_text;
            if (!any_to_wstring(default_value.value, default_text))
                return fail(source, error, L"Get " + prefix + std::wstring(kw::DEFAULT) + L" Fail !");
            title += L" [ Default = " + default_text;
            std::wstring limit;
            // This runs before the limit checks below, so the caption shows a limit only if the
            // box already holds it here. One that is absent or unreadable is left out without an
            // error.
            if (ui_type == kw::EditBox && box->HasChild(kw::MIN) && box->GetChildValue(kw::MIN, limit))
                title += L", Min = " + limit;
            if (ui_type == kw::EditBox && box->HasChild(kw::MAX) && box->GetChildValue(kw::MAX, limit))
                title += L", Max = " + limit;
            title += L" ]";
            if (!box->SetChildValue(kw::UITITLE, title))
                return fail(source, error, L"Set " + prefix + std::wstring(kw::UITITLE) + L" Fail !");
        }

        typed_param_value min_value;
        typed_param_value max_value;
        if (!check_item_parameter_min_value(box, type, min_value))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::MIN) + L" Fail !");
        if (!check_item_parameter_max_value(box, type, max_value))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::MAX) + L" Fail !");
        // Needs the typed default and both limits, so it follows the three reads above.
        if (!check_item_parameter_default_range(type, default_value, min_value, max_value))
            return fail(source, error, L"Get " + prefix + std::wstring(kw::DEFAULT) + L" Not In Range !");
        // The helper's own message reaches only the trace; error is replaced by one that names the
        // parameter.
        if (!check_item_depend_parameter(item, box, error))
            return fail(source, error, L"Check " + prefix + std::wstring(kw::DEPENDPARAM) + L" Fail !");
        // An absent flag means modifiable. write_param leaves the field out when it reads "true",
        // so this added value does not show up in a formatted file.
        if (!box->HasChild(kw::MODIFY))
            box->AddItem(kw::MODIFY, true);

        // Only list boxes go past this block. The file path helper receives error itself, so its
        // failure is returned without a second message.
        if (ui_type != kw::ListBox) {
            if (ui_type == kw::FilePath && !check_file_path_parameter(item, names, box, type, error))
                return false;
            continue;
        }
        std::wstring list_text;
        if (!box->GetChildValue(kw::LISTVALUE, list_text))
            return fail(source, error, item_name + L" " + joined(p, kw::ListBox) + L" Need " + joined(p, kw::LISTVALUE)
                                           + L" Not Exist !");
        text_list choices;
        if (!get_and_check_list_values(list_text, type, choices, error))
            return fail(source, error, prefix + std::wstring(kw::LISTVALUE) + L" Not Match Value Type ! - " + error);
        // The default must equal one choice exactly. The pieces are not trimmed, so "A, B" offers
        // "A" and " B", and a default of "B" is refused.
        if (std::find(choices.begin(), choices.end(), default_value.text) == choices.end())
            return fail(source, error, prefix + std::wstring(kw::LISTVALUE) + L" Defaule Not In ListValue ! - ");
        // From here on the field holds a list instead of the comma text; write_param reads it as a
        // list and joins it with commas again.
        if (!box->SetChildValue(kw::LISTVALUE, choices))
            return fail(source, error, L"Set " + prefix + std::wstring(kw::LISTVALUE) + L" Fail !");
    }
    return true;
}

// Splits at each comma and keeps empty pieces: "A,,B" gives "A", "" and "B", and "A," gives "A"
// and "". Failures set error without tracing, since check_item_parameter adds the text to its own
// traced message. The output list is untouched on failure.
bool CIniFile::get_and_check_list_values(const std::wstring& text, std::wstring_view type, text_list& values,
                                         std::wstring& error)
{
    if (type != kw::String) {
        error = L"ListBox Value Type Must String !";
        return false;
    }
    if (text.empty()) {
        error = L"ListValue Is Empty !";
        return false;
    }
    values.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(L',', start);
        // For the last piece comma is npos, and the resulting huge count makes substr take
        // everything up to the end.
        values.push_back(text.substr(start, comma - start));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Returns false for a null item, a name that is not a plain number, a number without a check, or
// when SetCheck refuses.
bool CIniFile::attach_item_check(const param_handle& item)
{
    if (!item)
        return false;
    const std::wstring& name = item->Name();
    item_check_function check;
    if (name == item_500) {
        check = check_bin_eeprom_size;
    } else {
        int number = 0;
        // Converting back and comparing accepts only the canonical spelling, so a section named
        // "010" cannot pick up the check of item 10.
        if (!any_to_int(param_any(name), number) || std::to_wstring(number) != name)
            return false;
        check = item_check_for(number);
    }
    return check && item->SetCheck(std::move(check));
}

// Follows a chain of MSF names: TestPins names its destination in ExtDataDest, and that name plus
// the suffix finds the parameter holding the pin lines. The lines move to the destination and
// their carrier is removed. Current values start as the defaults. The item is changed along the
// way, so a false return does not mean it is as it was before.
bool CIniFile::check_gpio_item_parameter(const param_handle& item, text_list& names, std::wstring& error)
{
    static const char* const source = "CIniFile::check_gpio_item_parameter";
    const std::wstring pins(kw::TestPins);
    param_handle pins_param;
    if (!find_param_by_msfname_in(item, pins, names, pins_param))
        return fail(source, error, pins + L" Not Exist !");
    std::wstring type;
    if (!pins_param->GetChildValue(kw::VALUETYPE, type))
        return fail(source, error, pins + L" Value Type Not Exist !");
    if (type != kw::Hex64)
        return fail(source, error, pins + L" Value Type Not Hex64 !");
    std::wstring text;
    if (!pins_param->GetChildValue(kw::DEFAULT, text))
        return fail(source, error, L"TestPins Value Not In Hex64 Range !");
    pins_param->AddItem(kw::P_VALUE, text);
    if (!pins_param->HasChild(kw::HASEXTDATA))
        return fail(source, error, L"HasExtData Not Exist !");
    bool has_ext_data = false;
    if (!pins_param->GetChildValue(kw::HASEXTDATA, has_ext_data))
        return fail(source, error, L"Get HasExtData Fail !");
    if (!has_ext_data)
        return fail(source, error, L"HasExtData Not True !");
    if (!pins_param->HasChild(kw::EXTDATA_DEST))
        return fail(source, error, L"ExtDataDest Not Exist !");
    std::wstring kind;
    if (!pins_param->GetChildValue(kw::EXTDATA_DEST, kind))
        return fail(source, error, L"Get ExtDataDest Fail !");
    // Both lookups below build on this name, so an empty one is refused first.
    if (kind.empty())
        return fail(source, error, L"ExtDataDest Empty !");

    param_handle destination;
    if (!find_param_by_msfname_in(item, kind, names, destination))
        return fail(source, error, kind + L" Not Exist !");
    if (!destination->GetChildValue(kw::VALUETYPE, type))
        return fail(source, error, kind + L" Value Type Not Exist !");
    if (type != kw::Hex32)
        return fail(source, error, kind + L" Value Type Not Hex32 !");
    if (!destination->GetChildValue(kw::DEFAULT, text))
        return fail(source, error, kind + L" Default Not Exist !");
    destination->AddItem(kw::P_VALUE, text);

    param_handle data_param;
    const std::wstring data_name = kind + std::wstring(kw::EXTDATA_SUFFIX);
    if (!find_param_by_msfname_in(item, data_name, names, data_param))
        return fail(source, error, data_name + L" Not Exist !");
    text_list pin_lines;
    // Reads TESTPINS_D01, TESTPINS_D02 and so on, and ends at the first number that is absent or
    // unreadable. With D01, D02 and D04 present, two lines are taken. No lines at all is accepted
    // and gives an empty list.
    for (int n = 1;; ++n) {
        const std::wstring field = to_wide(to_upper(format_string("TestPins_D%02d", n)));
        std::wstring line;
        if (!data_param->HasChild(field) || !data_param->GetChildValue(field, line))
            break;
        pin_lines.push_back(std::move(line));
    }
    // Default and current lines start equal. write_pin_param rebuilds the removed parameter from
    // the default list.
    destination->AddItem(kw::TESTDATA_EXTDATA_PDEFAULT, pin_lines);
    destination->AddItem(kw::TESTDATA_EXTDATA_PVALUE, pin_lines);
    destination->AddItem(kw::TESTDATA_EXTDATA_TOMSF, text_list{});
    destination->AddItem(kw::TESTDATA_EXTDATA_RELOAD, true);
    destination->AddItem(kw::TESTDATA_REKEY, true);
    // The name must leave the list together with the box: check_item_parameter's caller would
    // otherwise keep a name with no child behind it. This comes after the lines have been copied
    // out.
    std::erase(names, data_param->Name());
    item->RemoveChild(data_param);

    const std::wstring process(kw::PROCESS_TYPE);
    param_handle process_param;
    if (!find_param_by_msfname_in(item, process, names, process_param))
        return fail(source, error, process + L" Not Exist !");
    if (!process_param->GetChildValue(kw::VALUETYPE, type))
        return fail(source, error, L" PROCESS_TYPE Value Type Not Exist !");
    if (type != kw::UInt)
        return fail(source, error, L"PROCESS_TYPE Value Type Not UInt !");
    if (!process_param->GetChildValue(kw::DEFAULT, text))
        return fail(source, error, L"PROCESS_TYPE Value Not In UInt Range!");
    process_param->AddItem(kw::P_VALUE, text);
    return true;
}

// A parameter without a dependency passes. Otherwise it must name another parameter of the same
// item and give a value that CheckRange accepts for that parameter.
bool CIniFile::check_item_depend_parameter(const param_handle& item, const param_handle& param, std::wstring& error)
{
    static const char* const source = "CIniFile::check_item_depend_parameter";
    error.clear();
    if (!item)
        return fail(source, error, L"ItemInfo Not Correct !");
    if (!param)
        return fail(source, error, L"ParamInfo Not Correct !");
    if (!param->HasChild(kw::DEPENDPARAM))
        return true;
    if (!param->HasChild(kw::DEPENDPARAMVALUE))
        return fail(source, error, L"Depend Parameter Value Not Exist !");
    param_any value;
    if (!param->GetChildValue(kw::DEPENDPARAMVALUE, value))
        return fail(source, error, L"Get Depend Parameter Value Value Fail !");
    std::wstring name;
    param_handle other;
    // The name is upper-cased before the lookup, so "param3" in the file finds the child PARAM3.
    if (!param->GetChildValue(kw::DEPENDPARAM, name) || !item->GetChild(to_wide(to_upper(to_multibyte(name))), other))
        return fail(source, error, L"Get Depend Parameter Fail!");
    std::wstring type;
    // Only the presence of a readable type matters here; the text itself is not used afterwards.
    if (!other->GetChildValue(kw::VALUETYPE, type))
        return fail(source, error, L"Get Depend Parameter Value Type Fail!");
    std::wstring message;
    if (!CFunctions::CheckRange(other, value, message))
        return fail(source, error, L"Depend Parameter Value Not In Range \r\n" + message);
    return true;
}

// Requires names and members to hold the same entries, in any order, with no member listed twice.
// For names P1, P2, P3 and members P1, P3 the error starts with "P2, ".
bool CIniFile::check_item_group(const param_handle& item, const text_list& names, const text_list& members,
                                std::wstring& error)
{
    static const char* const source = "CIniFile::check_item_group";
    error.clear();
    if (names.empty())
        return fail(source, error, L"Item Not Have Any Parameter !");
    // Having the field is enough to skip the group rules, whatever its value. An empty parameter
    // list has already been refused by then.
    if (item && item->HasChild(kw::SHOWTYPE))
        return true;
    if (members.empty())
        return fail(source, error, L"Item Not Have Any Group !");
    // Works on a sorted copy because std::unique drops only adjacent repeats; a smaller size
    // afterwards means some member was repeated.
    text_list unique = members;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    if (unique.size() != members.size())
        return fail(source, error, L"Item Group Member Repeat !");
    text_list sorted_names = names;
    // std::set_difference needs both ranges sorted. It also counts repeats, so a name given twice
    // against a single member is reported as missing.
    std::sort(sorted_names.begin(), sorted_names.end());
    text_list missing;
    std::set_difference(sorted_names.begin(), sorted_names.end(), unique.begin(), unique.end(),
                        std::back_inserter(missing));
    std::wstring message;
    if (!missing.empty()) {
        for (const std::wstring& name : missing)
            message += name + L", ";
        return fail(source, error, message + L"Parameter List Not In Group Member!");
    }
    // The list is still empty here, since a non-empty one returned above, so it can collect the
    // opposite difference.
    std::set_difference(unique.begin(), unique.end(), sorted_names.begin(), sorted_names.end(),
                        std::back_inserter(missing));
    if (!missing.empty()) {
        for (const std::wstring& name : missing)
            message += name + L", ";
        return fail(source, error, message + L"Group Member Not In Parameter List !");
    }
    return true;
}

// Passes when there is nothing to compare: no item 10, no box, or no EEPROM size value in item 10.
// A recorded used size decides the result alone; the raw data lines are parsed only when that size
// is zero or unreadable.
bool check_bin_eeprom_size(const param_handle& items, const param_handle& box, std::wstring& error)
{
    error.clear();
    param_handle item10;
    if (!items || !box || !items->GetChild(item_10, item10))
        return true;
    param_any value;
    if (!get_param_value_by_msfname(item10, eeprom_size_name, kw::P_VALUE, value))
        return true;
    std::uint32_t code = 0;
    (void)any_to_uint(value, code);  // an unreadable value counts as code 0
    // Must precede the shift below, which is undefined for counts of 32 or more.
    if (code > eeprom_size_code_max) {
        error = L"Not correct Item 10 EEPROM Size setting !";
        return false;
    }
    const std::uint32_t size = eeprom_size_unit << code;
    std::uint32_t used = 0;
    if (box->HasChild(kw::USED_EEP_SIZE))
        (void)box->GetChildValue(kw::USED_EEP_SIZE, used);  // unreadable: checked from the raw data below
    if (used != 0) {
        // With 5000 bytes used, code 2 (4096) fails and code 3 (8192) passes; an exact fit also
        // passes.
        if (size >= used)
            return true;
        error = L"Item 10 EEPROM Size Setting Small Than Item 500 Bin File Need Size !";
        return false;
    }
    text_list lines;
    if (!get_param_list_by_msfname(box, kw::RAW, kw::RAW_EXTDATA_PVALUE, lines)) {
        error = L"Item 500 extend raw data not find !";
        return false;
    }
    byte_vector bytes;
    for (const std::wstring& line : lines) {
        // Two hex digits make a byte, so each line must hold whole bytes; a byte cannot be split
        // across two lines.
        if (line.size() % 2 != 0) {
            error = L"Item 500 extend raw data format not correct - 1!";
            return false;
        }
        const byte_vector part = hex_to_bytes(to_multibyte(line));
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    bin_image image;
    // Parsed only after all lines are joined, because the image is one continuous run of bytes and
    // line breaks carry no meaning in it.
    if (!e2pfile::parse_bin(bytes, image)) {
        error = L"Item 500 extend raw data format not correct - 2!";
        return false;
    }
    if (image.header.data.size() >= size)
        return true;
    error = L"Item 500 extend raw data format not correct - 3!";
    return false;
}

}  // namespace zvbttool::scribbet
