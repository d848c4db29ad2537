#pragma once
// The flash programmer's settings file: the operator's part of the settings
// map (device slots and the SYSTEM section) as an INI file that Save writes
// and Load reads.

#include <filesystem>
#include <string>

#include "burnix/flash_config.h"

namespace zvbttool {

// One row of the settings file: a key of the map and where the file keeps it.
struct settings_key_row {
    int key;
    const char* section;
    const char* entry;
};

// INTERFACE0..7 (ENABLE, PORT, BAUDRATE_s), then SYSTEM (ENLOG, LOGPATH,
// ALARM, MSFPATH, WRIMODE), ended by a row with key 53 and empty names.
extern const settings_key_row settings_key_table[];

// What the save and open dialogs offer.
inline constexpr const char* settings_file_extension = "ini";
inline constexpr const char* settings_file_filter = "Burnix configure file (*.ini)";

inline constexpr const char* settings_save_failed = "save script file failed!";
inline constexpr const char* settings_save_success = "Save Script Success";
inline constexpr const char* settings_load_success = "Load Script Success";

// Writes the file anew with the table's sections and entries in table order.
// Every key is checked before anything is written; a missing key or a failed
// write gives "save script file failed!" and leaves an existing file as it was.
// The replace is atomic. Empty on success.
[[nodiscard]] std::string save_settings_file(const std::filesystem::path& file, const settings_map& settings);

// Reads every table entry into the map (a missing entry stores ""). A file
// that holds none of the table's entries (an MP script, another program's
// file, a missing file) is refused with "<file> holds no flash programmer
// settings" and the map is left as it was. Empty on success.
[[nodiscard]] std::string load_settings_file(const std::filesystem::path& file, settings_map& settings);

}  // namespace zvbttool
