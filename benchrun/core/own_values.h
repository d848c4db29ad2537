#pragma once
// The station's own values outside the seal of the persisted settings: the
// record's mark BTADDR_RECORD (bt_address_range.h) and the next S/N of each
// counter a DUT takes: the log's NEXT_SERIAL_NUM, the device name's
// NEXT_DEVICE_NAME_SN and the accessory's NEXT_ACC_SN (serial_counters.h).
// The station writes them as values of the store's section [Benchrun2]
// (platform::settings_values_section), the one a lookup reads: the first
// section of that name. No name holds another's, nor a sealed setting's, so
// a release that reads fewer of them reads the file as before.
//
// Text an editor added around them would move them out of it, where a lookup
// no longer finds them and the file would read as one without them: a line
// beginning with '[' above them begins a section of its own, a second
// [Benchrun2] header a second section that no lookup reads. So each stands at
// most once in the whole file, in any letter case, and where it stands it is
// in the first [Benchrun2] section: not above the first header, not in
// another section, not in a second [Benchrun2]. Only its own line holds its
// name: every line of the file is looked at, comments and headers too, and
// one that holds the name in any letter case, anywhere in its key part (the
// text before its first '=', the whole line when it has none, a comment or a
// header whole) or in its value followed, after blanks, by '=' (the line
// joined to the one above it), is a line of the value. One that is no entry
// a lookup reads as it stands nowhere in the file: its '=' lost
// ("NEXT_SERIAL_NUM 7", "NEXT_SERIAL_NUM14"), a mark or a character typed
// before the name ("#NEXT_SERIAL_NUM=6", a no-break space), a note
// ("; NEXT_SERIAL_NUMBERS are kept"), the line joined to the one above
// ("STRI_VMETER_INTERFACE_TYPE=USBNEXT_SERIAL_NUM=7"). A value that names
// one in a path or a text (an address chart ".../btaddr_record.csv", a
// folder "NEXT_SERIAL_NUMBERS/") is no line of it. Its value reads: the
// mark names the record's section, an S/N is decimal digits alone, at most
// 20 of them, below 18446744073709551615 (all ones), so every S/N the
// station writes reads. A file holding none has nothing to refuse. The
// line of the folder the values were handed out in (WRITTEN_IN_FOLDER,
// own_values_file.h) stands beside them and is none of them: one that does
// not read counts as none.
//
// One check of a parsed file, made by every reading of any of them: the
// record's reader (read_bt_address_range) and each reading of the next
// S/Ns (stored_next_serials), so a fault refuses every hand-out, and each
// announces it in one line under the lead-in of the value at fault
// (own_values_unreadable).
//
// Plain text: no lock, no datacenter.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool::benchrun {

// Which value a fault is of, so each reader names it.
enum class own_value {
    none,                  // all read, or stand nowhere
    mark,                  // BTADDR_RECORD
    next_serial,           // NEXT_SERIAL_NUM
    next_device_name_sn,   // NEXT_DEVICE_NAME_SN
    next_accessory_sn,     // NEXT_ACC_SN
};

struct own_value_name {
    own_value value;
    std::string_view name;
};
// The values in the order they are checked. The release before the device
// name's and the accessory's lines read the first two.
inline constexpr own_value_name own_value_names[] = {
    {own_value::mark, bd_address_record_mark_value},
    {own_value::next_serial, registry_next_serial_num},
    {own_value::next_device_name_sn, registry_next_device_name_sn},
    {own_value::next_accessory_sn, registry_next_accessory_sn},
};

// What the file holds of the values.
struct own_values {
    // The mark stands and names the record's section.
    bool marked = false;
    // Each next S/N's number, when its line stands.
    std::optional<std::uint64_t> next_serial;
    std::optional<std::uint64_t> next_device_name_sn;
    std::optional<std::uint64_t> next_accessory_sn;
    // Empty when all read (or stand nowhere); else the first fault: where
    // the line stands, the line as the file holds it and why
    // ("[checked by QA] NEXT_SERIAL_NUM=7: ..."). own_values_unreadable
    // names the file and, by faulty, the value.
    std::string fault;
    own_value faulty = own_value::none;
};

// Checks the values named (all of them unless told) in the document and
// reads them.
[[nodiscard]] own_values read_own_values(const platform::ini_document& document,
                                         std::span<const own_value_name> names = own_value_names);

// Whether a value's text holds any name, in any letter case, followed
// after blanks by '=': a line of that value joined to the value's line, which
// read_own_values refuses and a save of the value would replace.
[[nodiscard]] bool holds_own_value_line(const std::string& text);

// An S/N as the station writes it: decimal digits alone, at most 20 of them,
// below all ones; nothing for any other text.
[[nodiscard]] std::optional<std::uint64_t> serial_number_of(const std::string& text);
// Why a text serial_number_of refuses is no S/N.
std::string serial_number_rule();

// Why the log's next S/N in file cannot be read, for the operator: the file
// and why.
std::string next_log_serial_unreadable(const std::filesystem::path& file, const std::string& why);

// The fault of values read from file as the operator reads it, under the
// lead-in of the value at fault, wherever it is announced: an S/N's
// (next_log_serial_unreadable: "The log's next S/N in <file> cannot be read:
// [Benchrun2] NEXT_SERIAL_NUM 14: ...", and the device name's and the
// accessory's alike) or the mark's, the record's own
// (bt_address_record_unreadable). Empty when all read.
std::string own_values_unreadable(const std::filesystem::path& file, const own_values& values);

}  // namespace zvbttool::benchrun
