/*
 * Moves the operator's settings between the settings map and an INI file, with one table deciding
 * for both directions which keys take part and where each one is kept. Saving walks the table and
 * builds the complete document in memory before the file is replaced. Loading walks the same table
 * into a temporary map and merges it into the caller's map only if at least one entry was found.
 * Both walks end at the key_end row, and both report through the returned text.
 */
#include "burnix/settings_file.h"

#include <iterator>

#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool {

// A slot's rows run ENABLE, PORT, BAUDRATE_s while its key numbers run port, baud rate, enable, so
// the INTERFACE1 rows carry keys 29, 27 and 28. Nothing here relies on ascending keys, only on
// key_end being last.
const settings_key_row settings_key_table[] = {
    {key_enable(0), "INTERFACE0", "ENABLE"},
    {key_port(0), "INTERFACE0", "PORT"},
    {key_baudrate(0), "INTERFACE0", "BAUDRATE_s"},
    {key_enable(1), "INTERFACE1", "ENABLE"},
    {key_port(1), "INTERFACE1", "PORT"},
    {key_baudrate(1), "INTERFACE1", "BAUDRATE_s"},
    {key_enable(2), "INTERFACE2", "ENABLE"},
    {key_port(2), "INTERFACE2", "PORT"},
    {key_baudrate(2), "INTERFACE2", "BAUDRATE_s"},
    {key_enable(3), "INTERFACE3", "ENABLE"},
    {key_port(3), "INTERFACE3", "PORT"},
    {key_baudrate(3), "INTERFACE3", "BAUDRATE_s"},
    {key_enable(4), "INTERFACE4", "ENABLE"},
    {key_port(4), "INTERFACE4", "PORT"},
    {key_baudrate(4), "INTERFACE4", "BAUDRATE_s"},
    {key_enable(5), "INTERFACE5", "ENABLE"},
    {key_port(5), "INTERFACE5", "PORT"},
    {key_baudrate(5), "INTERFACE5", "BAUDRATE_s"},
    {key_enable(6), "INTERFACE6", "ENABLE"},
    {key_port(6), "INTERFACE6", "PORT"},
    {key_baudrate(6), "INTERFACE6", "BAUDRATE_s"},
    {key_enable(7), "INTERFACE7", "ENABLE"},
    {key_port(7), "INTERFACE7", "PORT"},
    {key_baudrate(7), "INTERFACE7", "BAUDRATE_s"},
    {key_log_enable, "SYSTEM", "ENLOG"},
    {key_log_path, "SYSTEM", "LOGPATH"},
    {key_alarm, "SYSTEM", "ALARM"},
    {key_msf_path, "SYSTEM", "MSFPATH"},
    {key_write_mode, "SYSTEM", "WRIMODE"},
    {key_end, "", ""},
};
// Three keys a slot, five of the SYSTEM section and the end row.
static_assert(std::size(settings_key_table) == 3 * device_slot_count + 5 + 1);

std::string save_settings_file(const std::filesystem::path& file, const settings_map& settings)
{
    // The whole new file is built first, so a missing key writes nothing.
    platform::ini_document document;
    for (const settings_key_row* row = settings_key_table; row->key != key_end; ++row) {
        const auto found = settings.find(row->key);
        // A value holding a line end would read back as other lines.
        if (found == settings.end() || found->second.find_first_of("\r\n") != std::string::npos)
            return settings_save_failed;
        document.set(row->section, row->entry, found->second);
    }
    if (platform::write_file_atomic(file, document.serialize()) != 0)
        return settings_save_failed;
    return {};
}

std::string load_settings_file(const std::filesystem::path& file, settings_map& settings)
{
    const auto document = platform::ini_load(file);
    // Collected apart from the caller's map, because only after the last row is it known whether
    // the file is accepted.
    settings_map loaded;
    bool any_found = false;
    for (const settings_key_row* row = settings_key_table; row->key != key_end; ++row) {
        std::string value;
        if (document) {
            if (auto found = document->get(row->section, row->entry)) {
                value = std::move(*found);
                any_found = true;
            }
        }
        loaded[row->key] = std::move(value);
    }
    if (!any_found)
        return file.string() + " holds no flash programmer settings";
    // Overwrites every key of the table, so an entry the file lacks clears the old value; keys
    // outside the table keep theirs.
    for (auto& [key, value] : loaded)
        settings[key] = std::move(value);
    return {};
}

}  // namespace zvbttool
