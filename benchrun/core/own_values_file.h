#pragma once
// The station's own file: every value it handed to a DUT kept a second time,
// beside the settings file in the folder the station holds, in a file that
// no person edits. The settings file keeps the same values among lines that
// people edit (a note, a setting, a buffer saved late), so a slip there
// could give a value again; this file holds them and nothing else:
//
//   Form=3                  the form of the file
//   ; ...                   a note: what the file is, that the station alone
//   ; ...                   writes it, never to edit it or restore it alone
//                           from a backup, to remove it only with the
//                           station closed (one or more lines)
//   [Folder]                the settings folder it was written in:
//   Inode=1234              its inode,
//   Birth=1734480595.944585532  its birth time where the file system keeps
//                           one (seconds.nanoseconds since 1970 UTC; else
//                           empty),
//   Machine=3d1219c7...     the machine's id (/etc/machine-id; else empty)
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
//   VALUES_GENERATION=4     the values' generation (serial_counters.h)
//   SHA256=...              SHA-256 of every byte above, 64 hex digits
//
// That is form 3, which the station writes. Form 2, which the last release
// wrote, has no generation line; form 1, earlier still, has no form line,
// no [Folder] section and one fixed note line instead ("; The Bluetooth
// addresses and S/Ns this station handed out. ..."). Both still read, and
// hold no generation.
//
// Its name is the settings file's followed by ".given" (Benchrun2.ini.given,
// or line1.ini.given beside the file a link at Benchrun2.ini leads to).
//
// It reads only whole: each line the one the station writes there, in its
// order, each value reading, the last line the checksum of what comes
// before, and the bytes exactly the ones the station would write for those
// values. From form 2 on the note's lines (every line beginning with ';'
// right after the form line) are the one exception: their words may differ,
// so a release that words the note anew still reads the file; the checksum
// covers them all the same. Anything else does not read: a byte missing,
// added or changed, a NUL, a line unknown, missing or twice, a form unknown,
// and what is not a regular file with one name at its name (a link, which
// is never followed, a folder, a pipe or a device, which is never opened).
//
// Plain values, text and the file's own I/O through a folder descriptor: no
// lock, no datacenter. Its one home in the station, own_values_store.h,
// reads and writes it; the counters (serial_counters.h) say when.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchrun/core/bt_address_range.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool::benchrun {

// The first form that keeps the values' generation: the form written.
inline constexpr int own_values_form_with_generation = 3;

// What the file holds.
struct own_values_kept {
    bt_address_range record;
    std::uint64_t next_log_serial = 0;
    std::uint64_t next_device_name_sn = 0;
    std::uint64_t next_accessory_sn = 0;
    // The values' generation (form 3; 0 in a file of an earlier form).
    std::uint64_t generation = 0;
    friend bool operator==(const own_values_kept&, const own_values_kept&) = default;
};

// A folder's birth time: seconds and nanoseconds since 1970-01-01 UTC.
struct folder_birth {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;   // below 1000000000
    friend bool operator==(const folder_birth&, const folder_birth&) = default;
};

// The settings folder a file of form 2 or 3 was written in, as the file
// keeps it.
// Not the device number: it may change at each boot or mount.
struct settings_folder_identity {
    std::uint64_t inode = 0;
    // Where the file system keeps a birth time.
    std::optional<folder_birth> birth;
    // The machine's id, 32 lower-case hexadecimal digits; empty where the
    // machine has none.
    std::string machine;
    friend bool operator==(const settings_folder_identity&, const settings_folder_identity&) = default;
};

// The identity of the folder at the descriptor (statx with AT_EMPTY_PATH,
// the birth time only where it reports one, none before 1970) and of this
// machine (the first line of /etc/machine-id when it is an id, else
// empty). nullopt when the folder cannot be looked at, its errno in error
// (when given; 0 otherwise).
[[nodiscard]] std::optional<settings_folder_identity> folder_identity_of(int folder, int* error = nullptr);

// True when the two machines may be the same one: their ids are, or one
// of the two has none.
[[nodiscard]] bool same_machine(const settings_folder_identity& a, const settings_folder_identity& b);

// True when the two are the same folder: the same machine (as above), the
// same inode and, where both have one, the same birth time.
[[nodiscard]] bool same_settings_folder(const settings_folder_identity& a, const settings_folder_identity& b);

// The identity for a message: "folder inode 1234, made 2024-12-18
// 00:09:55.944585532 UTC, machine 3d1219c7..." (the birth and the machine
// left out where it has none).
std::string settings_folder_identity_text(const settings_folder_identity& identity);

// The settings file's line of the settings folder its values were handed
// out in: WRITTEN_IN_FOLDER (registry_written_in_folder) in [Benchrun2],
// outside the seal, "<inode>,<birth>,<machine>,<folder>", the identity spelt
// as this file spells it (the birth and the machine empty where there is
// none), the folder's path for messages alone. Its name holds no other
// value's name, sealed or not, so every release reads the file as before.
struct settings_file_folder {
    settings_folder_identity identity;
    // Empty where the path holds a line end, or a line of the station's own
    // values joined to it (holds_own_value_line), which no reader may take
    // for one: the identity alone is written then.
    std::string path;
};

// The line's value for the folder of identity at path.
std::string settings_file_folder_value(const settings_folder_identity& identity, const std::filesystem::path& folder);

// The line as the settings file holds it: the first [Benchrun2]'s entry of
// that name. Nothing where it stands nowhere, does not read, or stands twice
// (in any letter case, in any section): such a line counts as none.
[[nodiscard]] std::optional<settings_file_folder> read_settings_file_folder(const platform::ini_document& document);

// The settings file's line of the values' generation: VALUES_GENERATION
// (registry_values_generation) in [Benchrun2], outside the seal, decimal
// digits. Nothing where it stands nowhere, does not read, or stands twice (in
// any letter case, in any section): such a line counts as none.
[[nodiscard]] std::optional<std::uint64_t> read_values_generation(const platform::ini_document& document);

// Whether a settings file's line names another settings folder, or another
// machine, than here, the folder a station holds: never where either is
// missing (no line: the file is taken as this folder's).
[[nodiscard]] bool names_another_folder(const std::optional<settings_file_folder>& line,
                                        const std::optional<settings_file_folder>& here);

// For tests: the raw look at a folder that folder_identity_of makes the
// identity of, the device number included so a test can show it counts for
// nothing.
struct folder_look {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<folder_birth> birth;
};
// For tests: a function that sees, and may change, each look of
// folder_identity_of before the identity is made of it; nullptr for none.
// Returns the one set before.
using folder_look_hook = void (*)(folder_look& look);
folder_look_hook set_folder_look_hook(folder_look_hook hook);

// For tests: the file folder_identity_of reads the machine's id from
// (/etc/machine-id until set). Returns the one set before.
std::filesystem::path set_machine_id_file(std::filesystem::path file);

// The own file of the settings file at settings_file: "<settings_file>.given".
std::filesystem::path own_values_file_of(const std::filesystem::path& settings_file);

// The file's bytes for values, written in the folder of identity (form 3).
std::string own_values_file_text(const own_values_kept& values, const settings_folder_identity& identity);

// The bytes of form 2 for values (their generation left out), as the last
// release wrote them; for tests.
std::string own_values_file_text_of_form_2(const own_values_kept& values, const settings_folder_identity& identity);

// The bytes of form 1 for values, as earlier releases wrote them: what the
// reader holds a file of form 1 to. The station writes form 3; for tests.
std::string own_values_file_text_of_form_1(const own_values_kept& values);

// Why the file does not read, for the remedy a message names.
enum class own_file_fault {
    none,               // it reads, or nothing stands at its name
    content,            // its bytes: a byte, a line, a value, the checksum, the form, its size
    not_regular_file,   // a link, a folder, a named pipe, a device or a socket stands at its name
    second_name,        // a regular file with more than one name (hard links)
    cannot_open,        // it cannot be looked at, opened or read: error holds the errno
};

// What reading the file gave.
struct own_values_file_reading {
    // Something stands at its name (read or not).
    bool found = false;
    // When it reads.
    own_values_kept values;
    // When it reads: its form, 1 to 3; else 0.
    int form = 0;
    // When it reads in form 2 or 3: the settings folder it was written in.
    std::optional<settings_folder_identity> written_in;
    // Empty when it reads or nothing stands at its name; else the file and
    // why, under own_values_file_unreadable's lead-in.
    std::string unreadable;
    // Why it does not read (none when unreadable is empty).
    own_file_fault fault = own_file_fault::none;
    // cannot_open: the errno.
    int error = 0;
    // second_name: the file's other names in the folder of its name, in
    // order; empty where they all stand in other folders.
    std::vector<std::string> other_names;
};

// Reads the file's bytes (file names it in the texts).
[[nodiscard]] own_values_file_reading parse_own_values_file(const std::filesystem::path& file,
                                                            std::string_view bytes);

// Reads the file at name in folder (a descriptor, or AT_FDCWD for a path):
// what stands there looked at without following a link; nothing there is
// not found.
[[nodiscard]] own_values_file_reading read_own_values_file_at(int folder, const std::string& name,
                                                              const std::filesystem::path& file);

// Replaces what stands at name in folder with the file for values written
// in the folder of identity (platform::replace_at), in form 3. 0, else the
// errno.
[[nodiscard]] int write_own_values_file_at(int folder, const std::string& name, const own_values_kept& values,
                                           const settings_folder_identity& identity);

// "The values this station handed out, kept in <file>, cannot be read: <why>".
std::string own_values_file_unreadable(const std::filesystem::path& file, const std::string& why);

}  // namespace zvbttool::benchrun
