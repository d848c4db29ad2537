/*
 * Turns a loaded script into narrow text and passes it, with the EEPROM patch, between modules
 * through the datacenter. Writers go through store_record and readers through get_record, so the
 * handling of an absent or wrongly typed key sits in one place. The three script maps live under
 * separate keys, and replacing one leaves the other two as they stand.
 */
#include "benchrun/core/msf_records.h"

#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The record of class T under key: a copy, or the empty value (with the
// mismatch line for a value of another type).
template <class T>
auto get_record(const std::string& key, const char* mismatch_line)
{
    using value_type = std::remove_cv_t<decltype(T::value)>;
    datacenter::element_handle other;
    const auto stored = dc_get_as<T>(key, &other);
    if (stored)
        return value_type(stored->value);
    // An absent key gives the empty value without a trace, so a caller cannot tell it from a
    // stored empty record.
    if (other)
        get_trace_printer()(mismatch_line, other->type_name);
    return value_type();
}

template <class T, class V>
void store_record(const std::string& key, const V& value)
{
    // Builds a new record for each store and leaves the one already held unchanged.
    dc_set_element(key, handle<const T>(new T(key, value)));
}

}  // namespace

msf_content narrow_script(const zvbttool::msf_content& script)
{
    msf_content narrow;
    for (const auto& [key, value] : script.header)
        narrow.header.insert_or_assign(zvbttool::to_multibyte(key), zvbttool::to_multibyte(value));
    for (const auto& [number, text] : script.items)
        narrow.items.insert_or_assign(static_cast<std::uint32_t>(number), zvbttool::to_multibyte(text));
    // Should two block names narrow to the same text, their lines are joined in map order, whereas
    // in the header and items the later entry replaces the earlier.
    for (const auto& [name, lines] : script.extdata) {
        auto& out = narrow.ext_data[zvbttool::to_multibyte(name)];
        out.reserve(lines.size());
        for (const auto& line : lines)
            out.push_back(zvbttool::to_multibyte(line));
    }
    return narrow;
}

void publish_msf_to_dc(const msf_content& script)
{
    // The items go last, so a subscriber to their key finds the new ext data and header already
    // stored.
    store_record<dc_msf_ext_data>(dc_msf_ext_data_key, script.ext_data);
    store_record<dc_msf_header_data>(dc_msf_header_key, script.header);
    store_record<dc_msf_item_data>(dc_msf_item_key, script.items);
}

void store_msf_items(const std::map<std::uint32_t, std::string>& items)
{
    store_record<dc_msf_item_data>(dc_msf_item_key, items);
}

std::map<std::string, std::string> get_msf_header()
{
    return get_record<dc_msf_header_data>(dc_msf_header_key, "[ERROR] NOT msf header data type, type:%s");
}

std::map<std::uint32_t, std::string> get_msf_items()
{
    return get_record<dc_msf_item_data>(dc_msf_item_key, "[ERROR] NOT msf item data type, type:%s");
}

std::map<std::string, std::vector<std::string>> get_msf_ext_data()
{
    return get_record<dc_msf_ext_data>(dc_msf_ext_data_key, "[ERROR] NOT msf ext data type, type:%s");
}

void load_msf_content(msf_content& script)
{
    // An absent or wrongly typed record empties the caller's map; nothing of its former content
    // stays.
    script.ext_data = get_msf_ext_data();
    script.header = get_msf_header();
    script.items = get_msf_items();
}

// Both lists travel in one record, so a reader gets them from the same patch.
void store_e2p_patch(const e2p_patch_data& patch) { store_record<dc_e2p_patch>(e2p_patch_content_key, patch); }

e2p_patch_data get_e2p_patch()
{
    return get_record<dc_e2p_patch>(e2p_patch_content_key, "[ERROR] NOT msf data type, type:%s");
}

}  // namespace zvbttool::benchrun
