#pragma once
// The station's own file: every value it handed to a DUT kept a second time,
// beside the settings file in the folder the station holds, in a file that
// no person edits. The settings file keeps the same values among lines that
// people edit (a note, a setting, a buffer saved late), so a slip there
// could give a value again; this file holds them and nothing else:
//
//   ; ... (a fixed note: what the file is, that the station alone writes it)
//   [BtAddressesGiven]
//   Start=001122340000      the address record as the settings file keeps
//   Count=20                it (bt_address_range.h): the range, Next, Left
//   Next=001122340003       and every span given
//   Left=17
//   Spans=001122340000-001122340002
//   [Serials]
//   NEXT_SERIAL_NUM=7       the log's next S/N
//   SI64_DEVICE_NAME_SN=0   the next device name's S/N
//   SI64_SPP_ACC_SN=0       the next accessory's S/N
//   SHA256=...              SHA-256 of every byte above, 64 hex digits
//
// Its name is the settings file's followed by ".given" (Benchrun2.ini.given,
// or line1.ini.given beside the file a link at Benchrun2.ini leads to).
//
// It reads only whole: each line the one the station writes there, in its
// order, each value reading, the last line the checksum of what comes
// before, and the bytes exactly the ones the station would write for those
// values. Anything else does not read: a byte missing, added or changed, a
// NUL, a line unknown, missing or twice, and what is not a regular file with
// one name at its name (a link, which is never followed, a folder, a pipe
// or a device, which is never opened).
//
// Plain values, text and the file's own I/O through a folder descriptor: no
// lock, no datacenter. The station (serial_counters.h) decides when it is
// read and written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "benchrun/core/bt_address_range.h"

namespace zvbttool::benchrun {

// What the file holds.
struct own_values_kept {
    bt_address_range record;
    std::uint64_t next_log_serial = 0;
    std::uint64_t next_device_name_sn = 0;
    std::uint64_t next_accessory_sn = 0;
    friend bool operator==(const own_values_kept&, const own_values_kept&) = default;
};

// The own file of the settings file at settings_file: "<settings_file>.given".
std::filesystem::path own_values_file_of(const std::filesystem::path& settings_file);

// The file's bytes for values.
std::string own_values_file_text(const own_values_kept& values);

// What reading the file gave.
struct own_values_file_reading {
    // Something stands at its name (read or not).
    bool found = false;
    // When it reads.
    own_values_kept values;
    // Empty when it reads or nothing stands at its name; else the file and
    // why, under own_values_file_unreadable's lead-in.
    std::string unreadable;
};

// Reads the file's bytes (file names it in the texts).
[[nodiscard]] own_values_file_reading parse_own_values_file(const std::filesystem::path& file,
                                                            std::string_view bytes);

// Reads the file at name in folder (a descriptor, or AT_FDCWD for a path):
// what stands there looked at without following a link; nothing there is
// not found.
[[nodiscard]] own_values_file_reading read_own_values_file_at(int folder, const std::string& name,
                                                              const std::filesystem::path& file);

// Replaces what stands at name in folder with the file for values
// (platform::replace_at). 0, else the errno.
[[nodiscard]] int write_own_values_file_at(int folder, const std::string& name, const own_values_kept& values);

// "The values this station handed out, kept in <file>, cannot be read: <why>".
std::string own_values_file_unreadable(const std::filesystem::path& file, const std::string& why);

}  // namespace zvbttool::benchrun
