#include "burnix/settings_file.h"

#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool {

const settings_key_row settings_key_table[] = {
    {26, "INTERFACE0", "ENABLE"},
    {24, "INTERFACE0", "PORT"},
    {25, "INTERFACE0", "BAUDRATE_s"},
    {29, "INTERFACE1", "ENABLE"},
    {27, "INTERFACE1", "PORT"},
    {28, "INTERFACE1", "BAUDRATE_s"},
    {32, "INTERFACE2", "ENABLE"},
    {30, "INTERFACE2", "PORT"},
    {31, "INTERFACE2", "BAUDRATE_s"},
    {35, "INTERFACE3", "ENABLE"},
    {33, "INTERFACE3", "PORT"},
    {34, "INTERFACE3", "BAUDRATE_s"},
    {38, "INTERFACE4", "ENABLE"},
    {36, "INTERFACE4", "PORT"},
    {37, "INTERFACE4", "BAUDRATE_s"},
    {41, "INTERFACE5", "ENABLE"},
    {39, "INTERFACE5", "PORT"},
    {40, "INTERFACE5", "BAUDRATE_s"},
    {44, "INTERFACE6", "ENABLE"},
    {42, "INTERFACE6", "PORT"},
    {43, "INTERFACE6", "BAUDRATE_s"},
    {47, "INTERFACE7", "ENABLE"},
    {45, "INTERFACE7", "PORT"},
    {46, "INTERFACE7", "BAUDRATE_s"},
    {6, "SYSTEM", "ENLOG"},
    {4, "SYSTEM", "LOGPATH"},
    {7, "SYSTEM", "ALARM"},
    {3, "SYSTEM", "MSFPATH"},
    {2, "SYSTEM", "WRIMODE"},
    {key_end, "", ""},
};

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

void load_settings_file(const std::filesystem::path& file, settings_map& settings)
{
    const auto document = platform::ini_load(file);
    for (const settings_key_row* row = settings_key_table; row->key != key_end; ++row) {
        std::string value;
        if (document) {
            if (auto found = document->get(row->section, row->entry))
                value = std::move(*found);
        }
        settings[row->key] = std::move(value);
    }
}

}  // namespace zvbttool
