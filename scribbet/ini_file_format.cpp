// The definition formatter: a definition file read and written back in one
// normal form, key by key in a fixed order, into the folder "NEW" beside it,
// sealed with the check line. It writes nothing its reader would refuse or
// read otherwise, so the copy reads back to the same tree and formatting the
// copy gives the same bytes.

#include <algorithm>
#include <filesystem>
#include <limits>

#include "scribbet/functions.h"
#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

constexpr std::wstring_view new_folder = L"NEW";
constexpr std::wstring_view rf_key_text = L"RfinDevice";
constexpr std::wstring_view meter_key_text = L"MeterDevice";

bool fail(std::wstring& error, std::wstring message)
{
    get_trace_printer()("CIniFile::FormatIni: %s", to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

std::wstring text_of(const param_handle& box, std::wstring_view key)
{
    std::wstring text;
    param_any value;
    if (box->GetChildValue(key, value))
        any_to_wstring(value, text);
    return text;
}

std::wstring join(const text_list& list, std::wstring_view separator)
{
    std::wstring text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0)
            text += separator;
        text += list[i];
    }
    return text;
}

std::wstring join_names(const uint_text_map& map)
{
    text_list names;
    for (const auto& [id, name] : map)
        names.push_back(name);
    return join(names, L",");
}

class ini_writer {
public:
    void line(const std::wstring& text)
    {
        out += text;
        out += L"\r\n";
    }
    void entry(std::wstring_view key, const std::wstring& value) { line(std::wstring(key) + L"=" + value); }
    std::wstring out;
};

// The parameter number of a node name "PARAM<n>"; false for another form.
bool param_number(const std::wstring& name, std::uint32_t& number)
{
    if (!name.starts_with(kw::PARAM))
        return false;
    return any_to_uint(param_any(name.substr(kw::PARAM.size())), number);
}

void write_param(ini_writer& w, const param_handle& item, const std::wstring& p)
{
    param_handle box;
    if (!item->GetChild(p, box))
        return;
    const std::wstring prefix = p + L"_";
    auto field = [&](std::wstring_view key) { w.entry(prefix + std::wstring(key), text_of(box, key)); };
    auto field_if = [&](std::wstring_view key) {
        if (box->HasChild(key))
            field(key);
    };
    const std::wstring ui_type = text_of(box, kw::UITYPE);
    const std::wstring type = text_of(box, kw::VALUETYPE);
    // A GPIO item's parameters need not have every field; others always do.
    w.line(L"");
    field_if(kw::MSFNAME);
    field_if(kw::UITITLE);
    field_if(kw::UITYPE);
    field_if(kw::VALUETYPE);
    if (ui_type == kw::ListBox && box->HasChild(kw::LISTVALUE)) {
        text_list choices;
        if (box->GetChildValue(kw::LISTVALUE, choices))
            w.entry(prefix + std::wstring(kw::LISTVALUE), join(choices, L","));
        else
            field(kw::LISTVALUE);
    }
    field_if(kw::DEFAULT);
    if (ui_type != kw::ListBox) {
        // A limit the file gave is text; the widest limit the reader added for
        // an absent one is typed and reads back the same when left out.
        for (auto [key, is_default] : {std::pair{kw::MIN, &is_min_default}, std::pair{kw::MAX, &is_max_default}}) {
            param_any limit;
            if (box->GetChildValue(key, limit)
                && (std::holds_alternative<std::wstring>(limit) || !is_default(type, text_of(box, key))))
                field(key);
        }
    }
    for (std::wstring_view key : {kw::DEPENDPARAM, kw::DEPENDPARAMVALUE, kw::HASEXTDATA, kw::EXTFILENAME, kw::EXTFILTER,
                                  kw::EXTDATA_DEST, kw::CHECKSUM})
        field_if(key);
    text_list help;
    if (box->GetChildValue(kw::HELP, help))
        w.entry(prefix + std::wstring(kw::HELP), join(help, L"\\n"));
    if (box->HasChild(kw::MODIFY) && text_of(box, kw::MODIFY) != L"true")
        field(kw::MODIFY);
}

// The pin data parameter of a GPIO item, which the reader took apart: a new
// parameter after the highest number, the destination's default pin lines.
// False with an empty error for names that cannot be numbered; false with a
// message naming it when a parameter without MSFNAME sorts before the new
// name: the reader's lookups stop at that parameter, so the copy would not
// read back.
bool write_pin_param(ini_writer& w, const param_handle& item, const text_list& params, std::wstring& error)
{
    std::uint32_t highest = 0;
    for (const std::wstring& p : params) {
        std::uint32_t n = 0;
        if (!param_number(p, n) || n == std::numeric_limits<std::uint32_t>::max())
            return false;
        highest = std::max(highest, n);
    }
    const std::wstring pin_name = format_wstring("PARAM%u", highest + 1);
    // The names are sorted as the reader sorts them; only the first without MSFNAME matters.
    const auto unnamed = std::ranges::find_if(params, [&](const std::wstring& p) {
        param_handle box;
        return item->GetChild(p, box) && !box->HasChild(kw::MSFNAME);
    });
    if (unnamed != params.end() && *unnamed < pin_name) {
        error = L"Not Have " + item->Name() + L" " + *unnamed + L"_" + std::wstring(kw::MSFNAME) + L"\r\n"
                + L"The pin data parameter " + pin_name + L" would be written after it and not read back";
        return false;
    }
    std::wstring kind(kw::TESTDATA);
    param_handle pins;
    if (find_param_by_msfname(item, kw::TestPins, pins))
        pins->GetChildValue(kw::EXTDATA_DEST, kind);
    text_list lines;
    (void)get_param_list_by_msfname(item, kind, kw::TESTDATA_EXTDATA_PDEFAULT, lines);  // none: no pin lines
    const std::wstring q = pin_name + L"_";
    w.line(L"");
    w.entry(q + std::wstring(kw::MSFNAME), kind + std::wstring(kw::EXTDATA_SUFFIX));
    w.entry(q + std::wstring(kw::VALUETYPE), std::wstring(kw::ExtData));
    w.entry(q + std::wstring(kw::UITYPE), std::wstring(kw::None));
    for (std::size_t i = 0; i < lines.size(); ++i)
        w.entry(q + format_wstring("TESTPINS_D%02u", static_cast<unsigned>(i + 1)), lines[i]);
    return true;
}

bool write_item(ini_writer& w, const param_handle& item, std::wstring& error)
{
    w.line(L"[" + item->Name() + L"]");
    if (item->HasChild(kw::TESTNAME))
        w.entry(kw::TESTNAME, text_of(item, kw::TESTNAME));
    for (std::wstring_view key : {kw::MUSTSELECT, kw::MPSELECT}) {
        if (item->HasChild(key) && text_of(item, key) != L"false")
            w.entry(key, text_of(item, key));
    }
    if (item->HasChild(kw::DEPENDITEM))
        w.entry(kw::DEPENDITEM, text_of(item, kw::DEPENDITEM));
    const std::wstring show_type = text_of(item, kw::SHOWTYPE);
    if (item->HasChild(kw::SHOWTYPE) && show_type != kw::NORMAL)
        w.entry(kw::SHOWTYPE, show_type);
    text_list help;
    if (item->GetChildValue(kw::HELP, help))
        w.entry(kw::HELP, join(help, L"\\n"));
    text_map messages;
    if (item->GetChildValue(kw::SHOW_MSG, messages)) {
        text_list pairs;
        for (const auto& [key, text] : messages) {
            pairs.push_back(key);
            pairs.push_back(text);
        }
        w.entry(kw::SHOW_MSG, join(pairs, L","));
    }
    for (auto [key, text] : {std::pair{kw::RFINDEVICE, rf_key_text}, std::pair{kw::METERDEVICE, meter_key_text}}) {
        uint_text_map ids;
        if (item->GetChildValue(key, ids))
            w.entry(text, join_names(ids));
    }
    w.line(L"");
    text_list groups;
    item->GetChildValue(kw::P_GROUP_NAMES, groups);
    for (const std::wstring& g : groups) {
        param_handle box;
        if (!item->GetChild(g, box))
            continue;
        if (!box->HasChild(kw::NAME)) {
            text_list members;
            box->GetChildValue(kw::MEMBER, members);
            w.entry(g + L"_" + std::wstring(kw::MEMBER), join(members, L","));
            continue;
        }
        std::wstring caption = text_of(box, kw::NAME);
        // The reader takes the text after a first ':'; a leading blank would be trimmed.
        if (caption.find(L':') != std::wstring::npos || (!caption.empty() && (caption[0] == L' ' || caption[0] == L'\t')))
            caption = L":" + caption;
        w.entry(g + L"_" + std::wstring(kw::NAME), caption);
        text_list members;
        box->GetChildValue(kw::MEMBER, members);
        w.entry(g + L"_" + std::wstring(kw::MEMBER), join(members, L","));
    }
    text_list params;
    item->GetChildValue(kw::P_PARAM_NAMES, params);
    for (const std::wstring& p : params)
        write_param(w, item, p);
    if (show_type == kw::GPIO && !write_pin_param(w, item, params, error))
        return false;
    w.line(L"");
    return true;
}

}  // namespace

bool CIniFile::FormatIni(const std::wstring& path, std::wstring& error)
{
    error.clear();
    param_handle root;
    item_name_map names;
    item_name_map optional_items;
    item_name_map selected_items;
    if (!ReadIni(path, root, names, optional_items, selected_items, error, ini_read_context{true}))
        return fail(error, error);
    param_handle setting;
    if (!root->GetChild(kw::SETTING, setting))
        return fail(error, L"Get Set Box Fail !");

    ini_writer w;
    w.line(L"[" + std::wstring(kw::SETTING) + L"]");
    w.entry(kw::VERSION, std::wstring(kw::TEXT_ONE));
    // A definition without a solution reads back without one.
    if (!text_of(setting, std::wstring(kw::DUT) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_NAME)).empty())
        w.entry(kw::SOLUTION_ID, text_of(setting, std::wstring(kw::DUT) + std::wstring(kw::KEY_SEPARATOR)
                                                      + std::wstring(kw::P_VALUE)));
    for (auto [key, text] : {std::pair{kw::RFINDEVICE, rf_key_text}, std::pair{kw::METERDEVICE, meter_key_text}}) {
        // The file's order keeps the first, default instrument first.
        text_list listed;
        if (setting->GetChildValue(std::wstring(key) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::LIST_NAMES),
                                   listed)
            && !listed.empty())
            w.entry(text, join(listed, L","));
    }
    w.line(L"");

    uint_text_map items;
    if (!root->GetChildValue(kw::P_ITEM_NAMES, items))
        return fail(error, L"");
    for (const auto& [number, section] : items) {
        param_handle item;
        std::wstring refused;
        if (root->GetChild(section, item) && !write_item(w, item, refused))
            return fail(error, refused);
    }

    const std::filesystem::path source(to_multibyte(path));
    const std::filesystem::path folder = source.parent_path() / to_multibyte(std::wstring(new_folder));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return fail(error, system_message_text(ENOENT));
    const std::filesystem::path target = folder / source.filename();
    return write_sealed_text(to_wide(target.string()), w.out, "CIniFile::FormatIni", error);
}

}  // namespace zvbttool::scribbet
