// The definition reader: a product's definition file (an INI file) into the
// parameter tree. Reading is strict and stops at the first fault; nothing it
// built is kept then. The file is read once through the INI seam; its
// section names (repeats kept) and each section's entries come from there.
//
// A sealed definition ends with its check line ("ENDS", a blank, a number),
// which is no entry: it is left out of the last section. An entry holding
// "ENDS" elsewhere is an entry like any other.

#include <algorithm>
#include <cwchar>
#include <map>
#include <span>
#include <unordered_set>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/catalogue.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/util/item_catalogue.h"
#include "zvbttool/util/parser.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::scribbet {

namespace {

// Used for both the supply and the current meter entries of the setting box, since read_setting
// takes no value for either from the file.
constexpr std::int32_t supply_default_id = 2003;
// Compared with the whole section name. read_item refuses such a section unless it is marked as
// must-select or as selected.
constexpr std::wstring_view must_select_items[] = {L"2080", L"2081", L"2580", L"2581"};
// Two characters, a backslash and the letter n, as they stand in the file; not a line feed.
constexpr std::wstring_view help_separator = L"\\n";
// Appended to the test name of an item that is not chosen, except in format mode.
constexpr std::wstring_view option_suffix = L"(Option)";

bool fail(const char* source, std::wstring& error, std::wstring message)
{
    get_trace_printer()("%s: %s", source, to_multibyte(message).c_str());
    error = std::move(message);
    return false;
}

// The file once read, for all sections.
struct definition_source {
    // Serves the error messages; the content comes from the fields below.
    std::wstring path;
    std::vector<platform::ini_document::section> sections;  // file order, repeats kept
    std::map<std::string, std::size_t> first_of;            // lower-case name -> first section
    bool sealed = false;  // the file's last line is the check line
};

// Changes the ASCII letters alone and leaves other bytes as they are. Section names go through it
// both when first_of is filled and when it is searched; doing only one of the two would make
// lookups miss.
std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The blank belongs to the mark and at least one digit must follow: "ENDS 1234" passes, while
// "ENDS ", "ENDS 12 " and "ENDS x" do not.
bool is_check_line(std::string_view line)
{
    static constexpr std::string_view mark = "ENDS ";
    if (line.size() <= mark.size() || line.substr(0, mark.size()) != mark)
        return false;
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(mark.size()), line.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A file that cannot be loaded becomes an empty document instead of an error here. The callers
// then report it, because they find no setting entries or no sections.
definition_source load_source(const std::wstring& path)
{
    definition_source source;
    source.path = path;
    const platform::ini_document document = platform::ini_load(to_multibyte(path)).value_or(platform::ini_document{});
    const auto& lines = document.lines();
    // Searches backwards past lines of blanks and tabs, so empty lines after the check line do not
    // hide it.
    auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
        return l.find_first_not_of(" \t") != std::string::npos;
    });
    source.sealed = last != lines.rend() && is_check_line(*last);
    source.sections = document.sections();
    // emplace leaves an existing key alone, so the first section of a name wins: with "SETTING",
    // "2080", "setting" in that order, "setting" maps to index 0.
    for (std::size_t i = 0; i < source.sections.size(); ++i)
        source.first_of.emplace(lower(source.sections[i].name), i);
    return source;
}

// The entries of a section, in place (no copy: a definition may hold very many).
std::span<const std::string> entries_of(const definition_source& source, const std::wstring& section)
{
    // The first section of the name, letter case ignored, as the system's
    // profile reads find it.
    const auto found = source.first_of.find(lower(to_multibyte(section)));
    // An unknown section and one without entries look the same to the caller: both give an empty
    // span. The span points into source, which must outlive it.
    if (found == source.first_of.end())
        return {};
    std::span<const std::string> entries = source.sections[found->second].entries;
    // The check line can only have landed in the section that ends the file. When a name is
    // repeated and its first section stands earlier, that section's entries are returned whole.
    const bool last_section = found->second + 1 == source.sections.size();
    if (source.sealed && last_section && !entries.empty() && is_check_line(entries.back()))
        entries = entries.first(entries.size() - 1);
    return entries;
}

std::wstring upper(const std::wstring& text) { return to_wide(to_upper(to_multibyte(text))); }

// Gives one piece more than there are separators, empty ones included: "A,,B" becomes "A", "" and
// "B", and an empty text becomes one empty piece. The result therefore has at least one element.
text_list split(const std::wstring& text, wchar_t separator)
{
    text_list pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // When no separator is left, at is npos and the length is far too large; substr cuts it to
        // the rest of the text.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::wstring::npos)
            return pieces;
        start = at + 1;
    }
}

// Help text: the pieces between backslash-n pairs; a rest after the last
// separator only when it is not empty.
text_list split_help(const std::wstring& text)
{
    text_list pieces;
    std::size_t start = 0;
    for (;;) {
        // Empty pieces between two separators are kept, so blank help lines survive. Only an empty
        // rest is dropped: with | standing for the separator, "a||b|" gives "a", "" and "b".
        const std::size_t at = text.find(help_separator, start);
        if (at == std::wstring::npos) {
            if (start < text.size())
                pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + help_separator.size();
    }
}

// The item number of a section name: its leading decimal number as the C
// library reads it, 0 when it starts with none.
std::uint32_t item_number_of(const std::wstring& name)
{
    return static_cast<std::uint32_t>(std::wcstol(name.c_str(), nullptr, 10));
}

// The dictionary is built on the first call and then shared by reference, so reading many items
// does not build it again.
const test_item_dictionary& item_catalogue()
{
    static const test_item_dictionary dictionary = test_item_catalog();
    return dictionary;
}

// The loader and the script writer build the same keys for the setting box; a change to the form
// here has to be made there too.
std::wstring setting_key(std::wstring_view kind, std::wstring_view suffix)
{
    return std::wstring(kind) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(suffix);
}

// Cuts at the first equals sign, so a value may contain more of them: "help=a=b" gives HELP and
// "a=b". Only the key is put in upper case, which makes keys independent of letter case. Nothing
// is trimmed here, and an entry without the sign is refused.
bool split_entry(const std::string& entry, std::wstring& key, std::wstring& value)
{
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos)
        return false;
    key = to_wide(to_upper(entry.substr(0, equals)));
    value = to_wide(entry.substr(equals + 1));
    return true;
}

// Checks the entries one by one into locals and output lists, and builds the setting box only
// after the last one has passed. Keys without a branch are passed over, but their value must still
// not be empty. A repeated key is accepted and its last value counts.
bool read_setting(const definition_source& source, std::uint32_t& device_key, text_list& rf_names,
                  uint_text_map& rf_map, text_list& meter_names, uint_text_map& meter_map, text_list& test_items,
                  param_handle& setting, std::wstring& error)
{
    static const char* const where = "CIniFile::read_ini_setting_session";
    const std::span<const std::string> entries = entries_of(source, std::wstring(kw::SETTING));
    if (entries.empty())
        return fail(where, error, source.path + L" SETTING Not Has Any Key Val");
    device_key = 0;
    bool has_solution = false;
    std::wstring device_name;
    std::int32_t rf_id = 0;
    std::wstring rf_name;
    std::int32_t meter_id = 0;
    std::wstring meter_name;
    for (const std::string& entry : entries) {
        std::wstring key;
        std::wstring value;
        if (!split_entry(entry, key, value))
            return fail(where, error, L"Read INI Setting Session Fail !");
        if (value.empty())
            return fail(where, error, L"Setting Session " + key + L"'s Value Is Empty !");
        std::wstring message;
        if (key == kw::VERSION) {
            if (value != kw::TEXT_ONE)
                return fail(where, error, L"Not Correct Version");
        } else if (key == kw::RFINDEVICE) {
            // Replaces the list and map and takes the first meter named as the default. If the key
            // is absent, they keep what the caller passed and the default stays 0 with an empty
            // name.
            if (!CIniFile::get_meter_ids(value, rf_names, rf_map, rf_id, rf_name, message))
                return fail(where, error, key + L" " + message);
        } else if (key == kw::METERDEVICE) {
            if (!CIniFile::get_meter_ids(value, meter_names, meter_map, meter_id, meter_name, message))
                return fail(where, error, key + L" " + message);
        } else if (key == kw::SOLUTION_ID) {
            const std::string narrow = to_multibyte(value);
            // Read as hexadecimal and accepted only if the device catalogue has a name for it. The
            // name is kept for the setting box.
            device_key = strtoul32(narrow.c_str(), nullptr, 16);
            const std::string name = zvbtdev::device_version_name(device_key);
            if (name == zvbtdev::unknown_device_name)
                return fail(where, error, L"Not Support This Solution Id " + value);
            device_name = to_wide(name);
            has_solution = true;
        } else if (key == kw::TESTITEM) {
            test_items.clear();
        }
    }
    setting = CInfoParamBox::Create(std::wstring(kw::SETTING));
    if (!setting)
        return fail(where, error, L"Create SETTING Session Parameter Box Fail !");
    std::wstring supply_name;
    meter_id_to_name(supply_default_id, supply_name);
    // The device is stored as eight-digit text, not as a number; LoadMsf overwrites it in the same
    // form and SaveMsf copies it to the script as it is.
    setting->AddItem(setting_key(kw::DUT, kw::P_VALUE), format_wstring("%08X", has_solution ? device_key : 0u));
    setting->AddItem(setting_key(kw::DUT, kw::P_NAME), device_name);
    // One instrument takes four children: the map from id to name under the bare kind, the names
    // in file order, the default id and the default name.
    setting->AddItem(kw::RFINDEVICE, rf_map);
    setting->AddItem(setting_key(kw::RFINDEVICE, kw::LIST_NAMES), rf_names);
    setting->AddItem(setting_key(kw::RFINDEVICE, kw::P_VALUE), rf_id);
    setting->AddItem(setting_key(kw::RFINDEVICE, kw::P_NAME), rf_name);
    setting->AddItem(kw::METERDEVICE, meter_map);
    setting->AddItem(setting_key(kw::METERDEVICE, kw::LIST_NAMES), meter_names);
    setting->AddItem(setting_key(kw::METERDEVICE, kw::P_VALUE), meter_id);
    setting->AddItem(setting_key(kw::METERDEVICE, kw::P_NAME), meter_name);
    // These kinds offer no choice: the map is empty and no name list is added. They still get an
    // id and a name, because SaveMsf fails when the id of an instrument is missing.
    for (std::wstring_view kind : {kw::SUPPLYDEVICE, kw::I_METERDEVICE}) {
        setting->AddItem(kind, uint_text_map{});
        setting->AddItem(setting_key(kind, kw::P_VALUE), supply_default_id);
        setting->AddItem(setting_key(kind, kw::P_NAME), supply_name);
    }
    return true;
}

// Adds to both outputs without clearing them; ReadIni empties names first. A section name the
// caller already has in sections counts as a repeat.
bool read_test_names(const definition_source& source, item_name_map& names, text_list& sections, std::wstring& error)
{
    static const char* const where = "CIniFile::read_ini_test_names";
    if (source.sections.empty())
        return fail(where, error, source.path + L" Not Has Any Session");
    std::unordered_set<std::wstring> seen;   // the sections so far, found in constant time
    seen.reserve(source.sections.size());
    seen.insert(sections.begin(), sections.end());
    for (const auto& section : source.sections) {
        const std::wstring name = to_wide(section.name);
        // The skip comes before the repeat check, so a second SETTING section is not reported
        // here; entries_of reads the first one.
        if (name == kw::SETTING)
            continue;
        if (!seen.insert(name).second)
            return fail(where, error, L"File " + source.path + L" Session " + name + L" Repeat !");
        // sections keeps file order, while names is keyed by number. If two different names begin
        // with the same number, both are in sections but names holds the later one.
        sections.push_back(name);
        names[item_number_of(name)] = name;
    }
    if (sections.empty() || names.empty())
        return fail(where, error, L"File " + source.path + L" Not Has Any Item Session !");
    return true;
}

// Works in stages: the entries go into a new box, parameters and groups are checked against each
// other, then selection flags, test name and display defaults are settled. The later stages depend
// on the earlier ones having filled the box. On failure item may hold a partly filled box, which
// ReadIni does not attach to its tree.
bool read_item(const definition_source& source, const uint_text_map& rf_map, const uint_text_map& meter_map,
               std::uint32_t number, const std::wstring& section, param_handle& item, item_name_map& optional_items,
               item_name_map& selected_items, std::wstring& error, const ini_read_context& context)
{
    static const char* const where = "CIniFile::read_ini_item_session";
    const std::span<const std::string> entries = entries_of(source, section);
    if (entries.empty())
        return fail(where, error, source.path + L" SETTING Not Has Any Key Val");
    item = CInfoParamBox::Create(section);
    if (!item)
        return fail(where, error, L"Create " + section + L" Session Box Fail !");

    text_list names;
    text_list groups;
    text_list members;
    // Shared by parameters and groups; box_for empties it whenever a new name begins. msfnames is
    // not emptied, because a script name has to be unique within the whole item.
    text_set fields;
    text_set msfnames;
    text_set seen_keys;
    for (const std::string& entry : entries) {
        std::wstring key;
        std::wstring value;
        if (!split_entry(entry, key, value))
            return fail(where, error, L"Read INI " + section + L" Session Fail !");
        std::wstring message;
        // Parameter and group entries are recognised by prefix before the fixed keys. They leave
        // the loop early because their repeats are tracked by field, not through seen_keys.
        if (key.starts_with(kw::PARAM)) {
            if (!CIniFile::read_ini_item_parameter(key, value, item, names, fields, msfnames, message))
                return fail(where, error, section + L" " + message);
            continue;
        }
        if (key.starts_with(kw::GROUP)) {
            if (!CIniFile::read_ini_item_group(key, value, item, groups, fields, members, message))
                return fail(where, error, section + L" " + message);
            continue;
        }
        if (!seen_keys.insert(key).second)
            return fail(where, error, key + L" Repeat !");
        const std::wstring refused = section + L" " + key + L" " + value;
        if (key == kw::TESTNAME) {
            // The text given in the file is not used; the name comes from the catalogue by item
            // number.
            item->AddItem(kw::TESTNAME, test_item_name(number, item_catalogue()));
        } else if (key == kw::RFINDEVICE || key == kw::METERDEVICE) {
            uint_text_map ids;
            // An item may name only meters that the setting section lists for the same kind, so
            // the matching map is passed along.
            if (!CIniFile::get_and_check_depend_meter_ids(value, key == kw::RFINDEVICE ? rf_map : meter_map, ids,
                                                          message))
                return fail(where, error, section + L" " + key + L" " + message);
            item->AddItem(key, ids);
        } else if (key == kw::HELP) {
            item->AddItem(kw::HELP, split_help(value));
        } else if (key == kw::MUSTSELECT || key == kw::MPSELECT || key == kw::SHOWTYPE || key == kw::DEPENDITEM) {
            // Stored as the text in the file. The two selection flags are read back as bool
            // further down, once the other checks have passed.
            item->AddItem(key, value);
        } else if (key == kw::SHOW_MSG) {
            // The value is a flat list of key and text pairs: "K1,T1,K2,T2" gives two messages. An
            // odd number of pieces leaves a key without text and is refused, so a message text
            // cannot contain a comma. For a repeated key the later text stays.
            const text_list pieces = split(value, L',');
            if (pieces.size() % 2 != 0)
                return fail(where, error, refused);
            text_map messages;
            for (std::size_t i = 0; i < pieces.size(); i += 2)
                messages[pieces[i]] = pieces[i + 1];
            // At least one of the two known message keys must be present; other keys beside them
            // are accepted.
            if (!messages.contains(std::wstring(kw::SHOW_ADD_MSG))
                && !messages.contains(std::wstring(kw::SHOW_REMOVE_MSG)))
                return fail(where, error, refused);
            item->AddItem(kw::SHOW_MSG, messages);
        } else {
            // Stricter than the setting section: an unknown key ends the read, so a misspelt one
            // is not silently lost.
            return fail(where, error, refused);
        }
    }
    // Stored before the sorting below, and groups itself is not sorted, so groups keep the order
    // of the file.
    item->AddItem(kw::P_GROUP_NAMES, groups);
    // Sorted as text, not by number: a name ending in 10 comes before the same name ending in 2.
    std::sort(names.begin(), names.end());
    std::sort(members.begin(), members.end());
    std::wstring message;
    if (!CIniFile::check_item_parameter(item, names, message, context))
        return fail(where, error, section + L" " + message);
    if (!CIniFile::check_item_group(item, names, members, message))
        return fail(where, error, section + L" " + message);
    item->AddItem(kw::P_PARAM_NAMES, names);

    // An item without one of these entries gets it as false, so later code can rely on both
    // children being there.
    bool flags[2] = {};
    const std::wstring_view flag_keys[2] = {kw::MUSTSELECT, kw::MPSELECT};
    for (int i = 0; i < 2; ++i) {
        if (item->HasChild(flag_keys[i]))
            (void)item->GetChildValue(flag_keys[i], flags[i]);  // any text but "true" counts as false
        else
            item->AddItem(flag_keys[i], false);
    }
    // Either flag is enough: must-select true with selected false still counts as chosen.
    const bool chosen = flags[0] || flags[1];
    if (std::find(std::begin(must_select_items), std::end(must_select_items), section) != std::end(must_select_items)
        && !chosen)
        return fail(where, error, format_wstring("%s item setting not correct at file %s", to_multibyte(section).c_str(),
                                                 to_multibyte(source.path).c_str()));
    std::wstring name;
    // Without a test name entry the catalogue name is added now, so both routes end with the same
    // name.
    if (!item->GetChildValue(kw::TESTNAME, name)) {
        name = test_item_name(number, item_catalogue());
        item->AddItem(kw::TESTNAME, name);
    }
    // In format mode the name stays without suffix and neither map is touched. Otherwise the item
    // enters exactly one of them.
    if (!context.ini_format_mode) {
        if (chosen) {
            selected_items[number] = name;
        } else {
            // The longer name goes into the box as well as the map, so the two agree: "X" becomes
            // "X(Option)" in both.
            name += option_suffix;
            item->SetChildValue(kw::TESTNAME, name);
            optional_items[number] = name;
        }
    }
    // Display defaults for an item that has not set them: normal type, shown.
    if (!item->HasChild(kw::SHOWTYPE))
        item->AddItem(kw::SHOWTYPE, std::wstring(kw::NORMAL));
    if (!item->HasChild(kw::UISHOW))
        item->AddItem(kw::UISHOW, true);
    return true;
}

// "<name>_<field>": the parts at the first '_'.
bool split_key(const std::wstring& key, std::wstring& name, std::wstring& field)
{
    // Later underscores stay in the field: "A_B_C" gives "A" and "B_C". "A_" passes with an empty
    // field, which the callers refuse themselves; "_B" and a key without an underscore fail here.
    const std::size_t at = key.find(L'_');
    if (at == std::wstring::npos || at == 0)
        return false;
    name = key.substr(0, at);
    field = key.substr(at + 1);
    return true;
}

// The box of a parameter or group: a new one (fields forgotten) or the
// existing one.
bool box_for(const param_handle& item, const std::wstring& name, text_list& names, text_set& fields,
             param_handle& box, std::wstring& error)
{
    // names decides whether the box is new, and the caller passes its parameter list or its group
    // list. The set of fields is emptied only for a new name, so it holds what was seen since the
    // last box was created.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        box = CInfoParamBox::Create(name);
        // Attached to the item at once, while still empty; the fields read afterwards are added
        // through the same handle.
        if (!box || !item->AddChild(box))
            return fail("CIniFile::read_ini_item", error, L"Create " + name + L" Box Fail !");
        names.push_back(name);
        fields.clear();
        return true;
    }
    if (!item->GetChild(name, box))
        return fail("CIniFile::read_ini_item", error, L"Get " + name + L" Box Fail !");
    return true;
}

}  // namespace

// Turns a comma list of meter names into a list in file order and a map by id. Outputs are reset
// first, so after a failure they hold the names accepted up to the unknown one.
bool CIniFile::get_meter_ids(const std::wstring& text, text_list& names, uint_text_map& ids, std::int32_t& default_id,
                             std::wstring& default_name, std::wstring& error)
{
    static const char* const where = "CIniFile::get_meter_ids";
    names.clear();
    ids.clear();
    error.clear();
    default_id = 0;
    default_name.clear();
    // Names are matched in upper case. An empty text still yields one empty name, which then has
    // to pass the lookup like the others.
    for (const std::wstring& name : split(upper(text), L',')) {
        std::int32_t id = 0;
        if (!meter_name_to_id(name, id))
            return fail(where, error, name + L" Not Support !");
        names.push_back(name);
        // A repeated meter is not an error here: the map keeps its first entry, while the list has
        // the name twice.
        ids.emplace(static_cast<std::uint32_t>(id), name);
        // The first accepted name becomes the default, and later ones find default_name filled.
        if (default_name.empty()) {
            default_id = id;
            default_name = name;
        }
    }
    if (ids.empty())
        return fail(where, error, L"Not Support Any Meter");
    return true;
}

// Resolves names like get_meter_ids but with two more conditions: the setting section must have
// the meter, and it may be named once only. The maps use unsigned ids, hence the cast before the
// lookup.
bool CIniFile::get_and_check_depend_meter_ids(const std::wstring& text, const uint_text_map& setting_ids,
                                              uint_text_map& ids, std::wstring& error)
{
    static const char* const where = "CIniFile::get_and_check_depend_meter_ids";
    ids.clear();
    for (const std::wstring& name : split(upper(text), L',')) {
        std::int32_t id = 0;
        if (!meter_name_to_id(name, id))
            return fail(where, error, name + L" Not Support !");
        const auto key = static_cast<std::uint32_t>(id);
        if (!setting_ids.contains(key))
            return fail(where, error, name + L" Not Find Meter In SETTING Session");
        // Repeats are judged by id, so two names for the same id would also be refused.
        if (!ids.emplace(key, name).second)
            return fail(where, error, name + L" Depend Meter Repeat");
    }
    if (ids.empty())
        return fail(where, error, L"Not Support Any Meter");
    return true;
}

// Handles one "name_field" entry: finds or creates the parameter's box, refuses a repeated field
// and stores the value by kind of field. The entries of a parameter arrive in separate calls, so
// names, fields and msfnames carry the state between them and must be the same objects for the
// whole item.
bool CIniFile::read_ini_item_parameter(const std::wstring& key, const std::wstring& value, const param_handle& item,
                                       text_list& names, text_set& fields, text_set& msfnames, std::wstring& error)
{
    static const char* const where = "CIniFile::read_ini_item_parameter";
    error.clear();
    const std::wstring refused = key + L" " + value;
    std::wstring name;
    std::wstring field;
    if (!split_key(key, name, field))
        return fail(where, error, L"Paramter Parser Fail ! - " + refused);
    param_handle box;
    // Runs before the test for an empty field, so a refused entry may already have added an empty
    // box to the item. That does no harm in read_item, which gives up on the item then.
    if (!box_for(item, name, names, fields, box, error))
        return false;
    if (field.empty())
        return fail(where, error, L"Paramter Parser Fail ! - " + refused);
    if (!fields.insert(field).second)
        return fail(where, error, L"Paramter Repeat ! - " + refused);
    if (field == kw::MSFNAME) {
        // Put in upper case before the uniqueness check, so "Vdd" and "VDD" in one item clash. The
        // stored form is upper case too.
        const std::wstring msfname = upper(value);
        if (!msfnames.insert(msfname).second)
            return fail(where, error, L"Paramter MsfName Repeat ! - " + refused);
        box->AddItem(kw::MSFNAME, msfname);
    } else if (field == kw::UITYPE) {
        // The type names are checked against the known ones but stored as text, like the value
        // type below.
        if (!is_ui_type_name(value))
            return fail(where, error, L"Paramter UIType Not Support ! - " + refused);
        box->AddItem(kw::UITYPE, value);
    } else if (field == kw::VALUETYPE) {
        if (!is_value_type_name(value))
            return fail(where, error, L"Paramter Value Type Not Support ! - " + refused);
        box->AddItem(kw::VALUETYPE, value);
    } else if (field == kw::HELP) {
        box->AddItem(kw::HELP, split_help(value));
    } else {
        // Other fields are stored as they come; whether the parameter as a whole fits is left to
        // check_item_parameter, when all entries have been read.
        box->AddItem(field, value);
    }
    return true;
}

// The counterpart of read_ini_item_parameter for groups, with the same state rules. It accepts two
// fields, the member list and the name, and also collects the members of all groups of the item
// for check_item_group.
bool CIniFile::read_ini_item_group(const std::wstring& key, const std::wstring& value, const param_handle& item,
                                   text_list& groups, text_set& fields, text_list& members, std::wstring& error)
{
    static const char* const where = "CIniFile::read_ini_item_group";
    error.clear();
    const std::wstring refused = key + L" " + value;
    std::wstring name;
    std::wstring field;
    if (!split_key(key, name, field))
        return fail(where, error, L"Group Parser Fail ! - " + refused);
    param_handle box;
    if (!box_for(item, name, groups, fields, box, error))
        return false;
    if (field.empty())
        return fail(where, error, L"Group Parser Fail ! - " + refused);
    if (!fields.insert(field).second)
        return fail(where, error, L"Group Repeat ! - " + refused);
    if (field == kw::MEMBER) {
        // An empty list is no member: the formatter writes one for a group without members.
        if (value.empty())
            return true;
        // Parameter names come from keys that split_entry put in upper case, so members need the
        // same treatment to match them.
        const text_list list = split(upper(value), L',');
        box->AddItem(kw::MEMBER, list);
        members.insert(members.end(), list.begin(), list.end());
        return true;
    }
    if (field == kw::NAME) {
        // Only the text after the first colon is the name: "1:Basic" is stored as "Basic". Without
        // a colon the whole value is taken.
        const std::size_t colon = value.find(L':');
        box->AddItem(kw::NAME, colon == std::wstring::npos ? value : value.substr(colon + 1));
        return true;
    }
    return false;
}

// Reads this one section on its own and loads the file for it. The temporary source lives until
// the call returns, so the spans taken inside stay valid.
bool CIniFile::read_ini_setting_session(const std::wstring& path, std::uint32_t& device_key, text_list& rf_names,
                                        uint_text_map& rf_map, text_list& meter_names, uint_text_map& meter_map,
                                        text_list& test_items, param_handle& setting, std::wstring& error)
{
    return read_setting(load_source(path), device_key, rf_names, rf_map, meter_names, meter_map, test_items, setting,
                        error);
}

bool CIniFile::read_ini_test_names(const std::wstring& path, item_name_map& names, text_list& sections,
                                   std::wstring& error)
{
    return read_test_names(load_source(path), names, sections, error);
}

// Loads the file anew on each call, so reading all items this way would load it once per item;
// ReadIni shares one load instead. The two meter maps must come from the setting section of the
// same definition.
bool CIniFile::read_ini_item_session(const std::wstring& path, const uint_text_map& rf_map,
                                     const uint_text_map& meter_map, std::uint32_t item_number,
                                     const std::wstring& section, param_handle& item, item_name_map& optional_items,
                                     item_name_map& selected_items, std::wstring& error,
                                     const ini_read_context& context)
{
    return read_item(load_source(path), rf_map, meter_map, item_number, section, item, optional_items,
                     selected_items, error, context);
}

// Loads the file once and takes the setting section first, because the items are checked against
// its meters, then the section names, then each item. root is assigned only at the end and keeps
// its old value on failure. optional_items and selected_items are added to, not cleared.
bool CIniFile::ReadIni(const std::wstring& path, param_handle& root, item_name_map& names,
                       item_name_map& optional_items, item_name_map& selected_items, std::wstring& error,
                       const ini_read_context& context)
{
    names.clear();
    const definition_source source = load_source(path);
    std::uint32_t device_key = 0;
    text_list rf_names;
    uint_text_map rf_map;
    text_list meter_names;
    uint_text_map meter_map;
    text_list test_items;
    param_handle setting;
    if (!read_setting(source, device_key, rf_names, rf_map, meter_names, meter_map, test_items, setting, error))
        return false;
    text_list sections;
    if (!read_test_names(source, names, sections, error))
        return false;
    param_handle tree = CInfoParamBox::Create(path);
    if (!tree)
        return fail("CIniFile::ReadIni", error, L"Create File Info Fail !");
    for (const auto& [number, section] : names) {
        param_handle item;
        if (!read_item(source, rf_map, meter_map, number, section, item, optional_items, selected_items, error,
                       context))
            return false;
        // Comes after read_item has completed the box, so it is not attached to an item that
        // failed.
        attach_item_check(item);
        tree->AddChild(item);
    }
    // The tree gets its own copy of the map from number to section name; the caller's names remain
    // usable.
    tree->AddItem(kw::P_ITEM_NAMES, uint_text_map(names));
    // LoadMsf finds this box again under the setting name, which read_setting gave it on creation.
    tree->AddChild(setting);
    root = std::move(tree);
    return true;
}

}  // namespace zvbttool::scribbet
