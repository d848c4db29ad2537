#include "benchrun/core/env_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/serial_counters.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/digest.h"
#include "zvbttool/util/sha256.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

struct loaded_setting {
    std::string key;
    std::string type_name;   // of the value the key held when loading started
    std::string text;        // read from the store
};

bool is_persisted(const std::string& key) { return key.find(env_setting_suffix) != std::string::npos; }

// The value as class T when its type name is T's.
template <class T>
const T* value_as(const datacenter::element_type& value)
{
    return dc_type_is(value, T::type_name_text) ? dynamic_cast<const T*>(&value) : nullptr;
}

}  // namespace

std::string setting_value_name(const std::string& key) { return key.substr(0, key.find(':')); }

std::string dc_value_to_text(const datacenter::element_type& value)
{
    if (const auto* size = value_as<dc_size_type>(value))
        return format_string("%u", static_cast<unsigned>(size->value));
    if (const auto* size64 = value_as<dc_size64_type>(value))
        return format_string("%llu", static_cast<unsigned long long>(size64->value));
    if (const auto* text = value_as<dc_string_type>(value))
        return text->value;
    if (const auto* flag = value_as<dc_boolean_type>(value))
        return flag->value ? "1" : "0";
    if (const auto* real = value_as<dc_double_type>(value))
        return fixed_decimal(real->value, 4);
    return {};
}

void dc_text_to_value(const std::string& key, const std::string& text, const std::string& type_name)
{
    if (iequals(type_name, dc_size_type_name))
        dc_set_size(key, text_to_uint(text, 10, dc_size_empty, 0));
    else if (iequals(type_name, dc_size64_type_name))
        dc_set_size64(key, text_to_uint64(text, 10));
    else if (iequals(type_name, dc_string_type_name))
        dc_set_string(key, text);
    else if (iequals(type_name, dc_boolean_type_name))
        dc_set_bool(key, to_bool(text));
    else if (iequals(type_name, dc_double_type_name))
        dc_set_double(key, to_double_or(std::numeric_limits<double>::max(), text));
}

std::string settings_seal(const std::string& text)
{
    const byte_vector digest = keyed_digest(text.data(), text.size(), seal_constant());
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest)
        hex += format_string("%02X", b);
    return hex;
}

platform::whole_file read_file_text(const std::string& path) { return platform::read_whole_file(path); }

std::string script_unreadable_text(const std::string& path, const std::string& why)
{
    return format_string("The script %s cannot be read: %s", path.c_str(), why.c_str());
}

std::string reg_read_string(const std::string& name) { return platform::settings_read_value(name).value_or(""); }

bool reg_write_string(const std::string& name, const std::string& text)
{
    const station_save saved = save_station_settings([&] { return platform::settings_write_value(name, text); });
    if (!saved.refusal.empty()) {
        get_trace_printer()("RegSetValueExW refused (value %s): %s", name.c_str(), saved.refusal.c_str());
        return false;
    }
    if (saved.error == 0)
        return true;
    // The value's text is not traced: settings may hold codes and names.
    get_trace_printer()("RegSetValueExW errcode: %d (value %s: %s)", saved.error, name.c_str(),
                        platform::settings_write_failure_text(saved.error).c_str());
    return false;
}

std::string wide_to_narrow(const std::wstring& text) { return to_multibyte(text); }

std::uint32_t lines_digest_sum(const std::vector<std::string>& lines)
{
    sha256_context context;
    sha256_starts(context);
    for (const auto& line : lines) {
        sha256_update(context, line.data(), line.size());
        sha256_update(context, "\r\n", 2);
    }
    byte_vector digest(sha256_digest_size);
    sha256_finish(context, digest.data());
    return digest_byte_sum(digest);
}

bool check_lines_digest(std::uint32_t expected, const std::vector<std::string>& lines)
{
    return lines_digest_sum(lines) == expected;
}

std::string setting_refusal_text(const std::string& key, const std::string& text)
{
    const std::string name = setting_value_name(key);
    switch (platform::settings_value_refusal(text)) {
    case 0:
        return {};
    case EOVERFLOW:
        return format_string("The setting %s is longer than %zu characters and cannot be saved", name.c_str(),
                             platform::settings_value_limit_units);
    default:
        return format_string("The setting %s holds a line end and cannot be saved", name.c_str());
    }
}

env_settings_save save_env_settings()
{
    env_settings_save outcome;
    // The seal goes first, so a new file lists it first as it always did.
    std::vector<platform::ini_entry> values{{std::string(registry_crc_sum), "0"}};
    std::string path;
    if (dc_get_string(STRI_MSF_PATH, path) && !path.empty()) {
        // The seal covers the script's text: without it the store keeps the
        // seal it has, so the settings load again once the script is back.
        platform::whole_file script = read_file_text(path);
        if (script.error == EMFILE) {
            // This process out of descriptors: the script is not at fault.
            outcome.failure = format_string("Cannot save the settings to %s: this process could not read the script "
                                            "they name, being out of file descriptors\nThe script %s could not be "
                                            "read by this process: %s",
                                            platform::settings_store_file().string().c_str(), path.c_str(),
                                            script.why.c_str());
            return outcome;
        }
        if (!script.read()) {
            outcome.failure = format_string("Cannot save the settings to %s while the script they name cannot be read\n",
                                            platform::settings_store_file().string().c_str())
                              + script_unreadable_text(path, script.why);
            return outcome;
        }
        std::string seal_text = std::move(script.bytes);
        const auto stored = platform::settings_store_load();
        for (const auto& [key, value] : dc_snapshot()) {
            if (!is_persisted(key) || !value)
                continue;
            const std::string name = setting_value_name(key);
            // A line of the station's own values joined to this value's line
            // (own_values.h) stays as it stands until the operator corrects
            // it: no value is written, so the settings sealed before the slip
            // load again once it is corrected.
            if (stored && holds_own_value_line(stored->get(platform::settings_values_section, name).value_or(""))) {
                outcome.failure = format_string("Cannot save the settings to %s while its value %s holds a line of "
                                                "the station's own values, which the save would replace\n",
                                                platform::settings_store_file().string().c_str(), name.c_str()) +
                                  stored_next_serials().unreadable;
                return outcome;
            }
            std::string text = dc_value_to_text(*value);
            if (std::string refusal = setting_refusal_text(key, text); !refusal.empty()) {
                // Kept as stored: the next load reads that text, so the seal covers it.
                outcome.refused.push_back(std::move(refusal));
                text = reg_read_string(name);
            } else {
                values.push_back(platform::ini_entry{name, text});
            }
            seal_text += name;
            seal_text += text;
        }
        values.front().value = settings_seal(seal_text);
    }
    station_save saved = save_station_settings([&] { return platform::settings_write_values(values); });
    if (!saved.refusal.empty()) {
        outcome.failure = std::move(saved.refusal);
        return outcome;
    }
    if (saved.error != 0) {
        outcome.failure = format_string("Cannot save the settings to %s: %s",
                                        platform::settings_store_file().string().c_str(),
                                        platform::settings_write_failure_text(saved.error).c_str());
        return outcome;
    }
    keep_settings_lines(std::move(values));
    outcome.written = true;
    outcome.failure = keep_typed_own_values();
    return outcome;
}

std::string env_settings_save_text(const env_settings_save& outcome)
{
    std::string text = outcome.failure;
    for (const auto& refused : outcome.refused) {
        if (!text.empty())
            text += '\n';
        text += refused;
    }
    return text;
}

namespace {

// The saved settings when they match their seal over the script the store
// names; nothing otherwise (script_refusal, when given, then says why a
// script named cannot be read).
std::optional<std::vector<loaded_setting>> sealed_settings(std::string* script_refusal)
{
    const std::string path = reg_read_string(setting_value_name(STRI_MSF_PATH));
    if (path.empty())
        return std::nullopt;
    platform::whole_file script = read_file_text(path);
    if (!script.read()) {
        if (script_refusal != nullptr)
            *script_refusal = script_unreadable_text(path, script.why);
        return std::nullopt;
    }
    std::string seal_text = std::move(script.bytes);
    std::vector<loaded_setting> settings;
    for (const auto& [key, value] : dc_snapshot()) {
        if (!is_persisted(key) || !value)
            continue;
        const std::string name = setting_value_name(key);
        std::string text = reg_read_string(name);
        seal_text += name;
        seal_text += text;
        settings.push_back(loaded_setting{key, value->type_name, std::move(text)});
    }
    if (!iequals(settings_seal(seal_text), reg_read_string(std::string(registry_crc_sum))))
        return std::nullopt;
    return settings;
}

// The sealed settings into the datacenter when their seal matches; a script
// that cannot be read matches no seal, and is named in *script_refusal.
bool load_sealed_settings(std::string* script_refusal)
{
    const auto settings = sealed_settings(script_refusal);
    if (!settings)
        return false;
    for (const auto& setting : *settings)
        dc_text_to_value(setting.key, setting.text, setting.type_name);
    return true;
}

// The value names of the settings the seal covers, in key order.
std::vector<std::string> sealed_value_names()
{
    std::vector<std::string> names;
    for (const auto& [key, value] : dc_snapshot()) {
        if (is_persisted(key) && value)
            names.push_back(setting_value_name(key));
    }
    return names;
}

// The settings and their seal as the store holds them, for a write that
// finds a file without them; nothing when it holds no seal.
std::vector<platform::ini_entry> stored_settings_lines()
{
    const auto document = platform::settings_store_load();
    if (!document)
        return {};
    const std::string section(platform::settings_values_section);
    std::vector<platform::ini_entry> lines;
    const auto seal = document->get(section, registry_crc_sum);
    if (!seal)
        return {};
    lines.push_back(platform::ini_entry{std::string(registry_crc_sum), *seal});
    for (const std::string& name : sealed_value_names()) {
        if (auto text = document->get(section, name))
            lines.push_back(platform::ini_entry{name, std::move(*text)});
    }
    return lines;
}

// The lines of [Benchrun2] the station writes beside the sealed settings
// and their seal: the password's check, the folder its values were handed
// out in, the values' generation, each next S/N and the record's mark.
constexpr std::string_view station_values_beside_the_seal[] = {
    registry_passwd_check,        registry_written_in_folder, registry_values_generation, registry_next_serial_num,
    registry_next_device_name_sn, registry_next_accessory_sn, bd_address_record_mark_value,
};

// The keys of the record's section.
constexpr std::string_view record_keys[] = {
    bd_address_range_start_key, bd_address_range_count_key, bd_address_range_next_key,
    bd_address_range_left_key,  bd_address_range_spans_key,
};

// Whether kept holds key in section and loaded does not.
bool lacks_key(const platform::ini_document& loaded, const platform::ini_document& kept, std::string_view section,
               std::string_view key)
{
    return kept.get(section, key) && !loaded.get(section, key);
}

// Whether loaded holds the seal of kept, as it stands there, but not each
// sealed setting of kept as it stands.
bool sealed_setting_differs_under_the_seal(const platform::ini_document& loaded, const platform::ini_document& kept)
{
    const std::string_view section = platform::settings_values_section;
    const auto seal = kept.get(section, registry_crc_sum);
    if (!seal || loaded.get(section, registry_crc_sum) != seal)
        return false;
    for (const std::string& name : sealed_value_names()) {
        const auto value = kept.get(section, name);
        if (value && loaded.get(section, name) != value)
            return true;
    }
    return false;
}

// Whether loaded lacks a section header kept holds, the record's section
// left out where skip_record.
bool lacks_section(const platform::ini_document& loaded, const platform::ini_document& kept, bool skip_record)
{
    const std::vector<std::string> present = loaded.section_names();
    for (const std::string& name : kept.section_names()) {
        if (skip_record && iequals(name, bd_address_range_section))
            continue;
        if (std::none_of(present.begin(), present.end(), [&](const std::string& one) { return iequals(one, name); }))
            return true;
    }
    return false;
}

// Whether the record in document reads (read_bt_address_range).
bool record_reads(const platform::ini_document& document)
{
    return read_bt_address_range(platform::settings_store_file(), document).unreadable.empty();
}

// Whether a settings file a write loaded (the file the station holds, or one
// made anew) is one a writer may still be writing (its first bytes there,
// the rest to come), beside the file the station keeps: its lines are not
// the kept file's, and it ends inside its last line; or it holds the kept
// file's seal, as it stands there, but not each sealed setting of it as it
// stands; or it lacks a line the station writes that the kept file holds (a
// sealed setting, a value beside the seal, a key of the record's section) or
// a section header the kept file holds; or its record does not read where
// the kept file's does. Two edits a person makes are no cut, and are merged
// into: the seal's line alone removed or changed, and the record deleted
// (the mark and the whole section gone, nothing else the station writes: the
// save writes the record from what it holds). A cut at a line end that
// leaves off only notes, or keys of a section the station does not write, is
// the same file as a person's edit that removed them, and is merged into as
// it is.
bool settings_file_being_written(const platform::ini_document& loaded, const platform::ini_document& kept)
{
    // The file as the station last read or wrote it (each save's usual
    // case, a file without its last line end at the first save too): no
    // writer has changed a line.
    if (loaded.lines() == kept.lines())
        return false;
    if (loaded.last_line_unended() || sealed_setting_differs_under_the_seal(loaded, kept))
        return true;
    const std::string_view values = platform::settings_values_section;
    const bool record_deleted =
        !loaded.get(values, bd_address_record_mark_value) && !loaded.section_entries(bd_address_range_section);
    for (const std::string& name : sealed_value_names()) {
        if (lacks_key(loaded, kept, values, name))
            return true;
    }
    for (const std::string_view name : station_values_beside_the_seal) {
        if (record_deleted && name == bd_address_record_mark_value)
            continue;
        if (lacks_key(loaded, kept, values, name))
            return true;
    }
    if (lacks_section(loaded, kept, record_deleted))
        return true;
    if (record_deleted)
        return false;
    for (const std::string_view key : record_keys) {
        if (lacks_key(loaded, kept, bd_address_range_section, key))
            return true;
    }
    return !record_reads(loaded) && record_reads(kept);
}

// Registered as the program starts, so every write of the store through the
// folder held asks it.
const bool being_written_told = (platform::set_settings_being_written(settings_file_being_written), true);

}  // namespace

settings_file_reading read_settings_file()
{
    settings_file_reading read;
    int error = 0;
    std::string why;
    read.document = platform::settings_store_load(&error, &why);
    if (!read.document) {
        if (error != ENOENT && error != ENOTDIR)
            read.unreadable = why;
        return read;
    }
    const std::vector<std::string>& lines = read.document->lines();
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].find('\0') == std::string::npos)
            continue;
        read.unreadable = lines.size() == 1 && lines[at].find_first_not_of('\0') == std::string::npos
                              ? std::string("it holds nothing but NUL bytes")
                              : format_string("its line %zu holds a NUL byte", at + 1);
        break;
    }
    return read;
}

bool sealed_settings_hold() { return sealed_settings(nullptr).has_value(); }

bool load_env_settings(std::string* script_refusal)
{
    keep_settings_lines(stored_settings_lines());
    const bool loaded = load_sealed_settings(script_refusal);
    // The rows and the values handed out go on after the last one given,
    // also when the station was ended without saving its settings, and when
    // the seal no longer matches: they are kept outside it. The BT ADDRESS
    // page shows the address range as it continues, the station's own,
    // whatever the sealed start and count say and whether they load.
    restore_own_values();
    mirror_bd_address_range();
    return loaded;
}

}  // namespace zvbttool::benchrun
