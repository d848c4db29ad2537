#pragma once
// The station's persisted settings: one string value per persisted datacenter
// key (the keys holding ":ENVSETTING#") in the settings store
// (platform/settings_store.h), under the key's name, plus the seal "CRC_SUM":
// SHA-256 over the text of the MP script that STRI_MSF_PATH names, followed
// by every saved name and value text in key order, salted with the fixed
// seal constant. A script changed since the save, a hand-edited value or a
// missing one make the whole load refuse, and the station runs on its defaults.
//
// Also the registry and text helpers the station shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "zvbttool/platform/ini_file.h"
#include "zvbttool/platform/whole_file.h"

namespace zvbttool::benchrun {

// What a save did.
struct env_settings_save {
    // The store was replaced: it holds the new values and their seal.
    bool written = false;
    // Why it was not: the store's file and the reason; empty when written.
    std::string failure;
    // One text per value the store cannot hold (see setting_refusal_text);
    // such a value keeps the text the store holds, sealed as it stands.
    std::vector<std::string> refused;
};

// Writes every persisted key and the seal as one document in one atomic
// replace of the store, so a kill or a full disk leaves the old set or the
// new one, each loadable. With no script path only the seal "0" is written.
// A script path whose file cannot be read (missing, no access, not a regular
// file) refuses the save, naming the script and why, and writes nothing: the
// store stays sealed over the script it was sealed with. So does a stored
// value holding a line of the station's own values joined to it
// (holds_own_value_line, own_values.h): the save is refused, naming the
// value and, as the station's start does, the line, and writes nothing.
// Like every write of the store, it carries the station's own values merged
// forward (serial_counters.h): the log's next S/N the larger of the store's
// and the sealed one, or the one typed on the SYSTEM page, which so replaces
// the one the rows reached; one that does not read stays as it stands. What
// it wrote is kept for a write that finds a file lacking any of it
// (keep_settings_lines). The caller shows a failure and the refused values.
[[nodiscard]] env_settings_save save_env_settings();

// What a save has to show the operator: the failure, then each refused
// value, one a line; empty when the save wrote everything.
std::string env_settings_save_text(const env_settings_save& outcome);

// Why the store cannot hold text as the value of the persisted key (a text
// naming the key and the limit, or the line end it holds); empty when it can.
// The settings dialog asks it when a value is set, the save when it writes.
std::string setting_refusal_text(const std::string& key, const std::string& text);

// The settings file as the store's load reads it, and why one that stands
// does not read: the load refuses it (a folder or a pipe at its name, no
// access, over the size bound, ...), or it holds a NUL byte, as a power cut
// leaves a file whose blocks never reached the disk. Neither document nor
// why: nothing stands at its name (a fresh station).
struct settings_file_reading {
    std::optional<platform::ini_document> document;
    std::string unreadable;
};
[[nodiscard]] settings_file_reading read_settings_file();

// Puts the saved settings into the datacenter when the seal matches (true);
// false, with the sealed settings left at their defaults, otherwise. A
// script the store names that cannot be read leaves the seal unmatched too,
// and *script_refusal (when given) then holds script_unreadable_text.
// Either way the counters go on from the last ones handed out, kept outside
// the seal (restore_own_values), and the BT ADDRESS page's start, count and
// Current show the station's address range (mirror_bd_address_range).
bool load_env_settings(std::string* script_refusal = nullptr);

// Whether the saved settings match their seal, as load_env_settings checks
// them, without putting them into the datacenter.
[[nodiscard]] bool sealed_settings_hold();

// A persisted key's value name: the key up to its first ':'.
std::string setting_value_name(const std::string& key);

// The saved text of a value by its type name: "%u", the decimal 64-bit
// number, the string, "1"/"0", "%.4f"; empty for any other type.
std::string dc_value_to_text(const datacenter::element_type& value);

// Stores text into key converted by type_name (a size or 64-bit size that is
// not a whole decimal number becomes all ones, a double that is not a number
// the largest finite double, a boolean to_bool); nothing for another type.
void dc_text_to_value(const std::string& key, const std::string& text, const std::string& type_name);

// SHA-256 over text followed by the seal constant, as 64 upper-case hex digits.
std::string settings_seal(const std::string& text);

// The whole content of a file, by the platform's whole-file read; when it
// cannot be read the result says why (missing, no access, a folder, a named
// pipe or a device, which is never opened, a file past the size bound).
[[nodiscard]] platform::whole_file read_file_text(const std::string& path);

// "The script <path> cannot be read: <why>", the line that names a script the
// settings are sealed over and that does not read.
std::string script_unreadable_text(const std::string& path, const std::string& why);

// A value of the station's registry key; empty when it is missing or longer
// than the registry read allows (512 UTF-16 units).
std::string reg_read_string(const std::string& name);
// Sets a value of the station's registry key; a failure is only traced.
// Returns whether the value was written.
bool reg_write_string(const std::string& name, const std::string& text);

// Wide text to the narrow (UTF-8) form.
std::string wide_to_narrow(const std::wstring& text);

// The byte sum of SHA-256 over every line followed by CR LF, and whether it equals expected.
std::uint32_t lines_digest_sum(const std::vector<std::string>& lines);
bool check_lines_digest(std::uint32_t expected, const std::vector<std::string>& lines);

}  // namespace zvbttool::benchrun
