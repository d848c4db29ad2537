#pragma once
// The station's number counters: the log serial number, and the device-name
// serials, accessory serials and Bluetooth addresses handed to DUTs.
//
// The rule, one place for each line:
//   - A value reaches a DUT only through hand_out, for all four kinds (a
//     Bluetooth address, the log's S/N, the device name's S/N, the
//     accessory's S/N).
//   - It gives a new value only where the station holds its folder, and
//     only once both files took it: the settings file (the look before the
//     save, the write, the look after it) and then the own file
//     (own_values_store.h). A value a look withholds, or that one file took
//     and the other did not, is skipped, never given. A station that runs
//     in the process without its folder gives nothing; where no station
//     runs (a tool, a test) the settings store alone is written.
//   - A number a failed DUT gave back is given again from the kind's pool,
//     with no write.
//   - The own values only move forward: the record the union, each counter
//     the larger where the settings file is taken; a value typed on a page
//     and applied is written as typed, lower too, in the same write to its
//     sealed key and its line, then to the own file.
//
// The counters are 64-bit datacenter values, sealed with the settings at
// APPLY and at close; each one's next S/N is also kept outside the seal, as
// its line in the settings file (NEXT_SERIAL_NUM, NEXT_DEVICE_NAME_SN,
// NEXT_ACC_SN, own_values.h) and in the own file, so a kill at any moment,
// or a seal that no longer matches, goes on after the last one given. A
// line that does not read is refused, never taken as none, and refuses
// every hand-out. The Bluetooth addresses come from the station's address
// range, one value (bt_address_range.h) owned here, written whole with each
// address handed out and each APPLY of a range. The BT ADDRESS page's keys
// (start, count, Current) are mirrors set from it.
//
// The rule of the counters: each S/N counter goes on from the values the
// station handed out itself, changed only by a value typed on its pages and
// applied (lower too) or a Next raised by hand in its settings file as the
// station last wrote it. Beside the counters both files keep a generation
// that never goes down (VALUES_GENERATION in the settings file, outside the
// seal; the own file's form 3); each write of a typed value moves it, and so
// does the first write after a start whose own file held none. So a copy of
// the settings file from before that write (a backup, an editor's buffer, a
// file an earlier release wrote) is told by its lower generation, never by
// the size of its values; another station's file is told by its folder line
// or its range. A station without its own file takes the settings file's
// values and generation, with its box. The start and every write of the
// settings file in the station's process judge a file by the same questions,
// in this order: whose folder, which range, which generation
// (judge_settings_file); a write takes none of the counters or range of a
// file whose counters the start would not take. No box offers a value it did
// not take, save those an APPLY cut short left; no remedy that rests on the
// settings file being current is called safe.
//
// Memory. From the start on, memory holds the own file's values merged in:
// the record the union of both files', the range the one this station last
// applied (the own file's where it holds one, else the settings file's
// record's), the generation the larger of both files' (an own file of an
// earlier form standing for the settings file's), and each counter where
// the own file reads: where the file is taken, the larger of its line and
// the own file's (the own file's alone where the lines do not read); not
// taken, the own file's, the file's values named in a box beside the
// station's own, none offered; a higher generation beside this folder's
// line (the own file the older: the station ended between its two writes,
// or the own file was put back alone), the line as written, said on one
// line. For a kind without its line, and without an own file, the largest
// of the sealed, the line and the own file's. Every write of the settings
// file in the station's process (a hand-out, APPLY, a settings save, the
// password, a file dialog's memory: the platform's own through the store's
// write hook) loads the file, makes its own edit, and merges memory with
// what the file holds, in the same replace: the record the union, with its
// mark (what the file lost of them put back: keep_settings_lines); Next past
// the last address given in the station's range, and, where the file is
// taken and holds the same range, no nearer than the file's Next and ending
// at the lower of the two ends; each counter the larger, or the one typed;
// the generation, past any larger one the file holds. A file not taken
// gives only its record's spans, counted as given, and the station's values
// are written over it. A hand-out, an APPLY or a typed value writes the
// folder held on WRITTEN_IN_FOLDER; other writes keep the line. Memory takes
// the merged values when the save's look after it passes, and every write
// of the own file writes memory. A file of the earlier form is converted at
// its first record write.
//
// Locks: one lock serves the own values, the pools and every merged write;
// it is taken before the settings write's own lock (a write through the
// store's hook takes it again on the thread that holds it). The datacenter's
// mutex and the own file's store are taken inside it, never the other way
// round. An APPLY of a range, a set, commit or release of addresses then
// wakes the address checks that wait (bt_address.h), after the lock is
// given back: the caller must not hold bt_address_mutex.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/bt_address_range.h"
#include "benchrun/core/own_values_file.h"
#include "zvbttool/platform/ini_file.h"

namespace zvbttool::benchrun {

// The kinds of make_serial_number.
enum serial_kind : int {
    serial_kind_device_name = 1,   // SI64_DEVICE_NAME_SN
    serial_kind_accessory = 2,     // SI64_SPP_ACC_SN
    serial_kind_bd_address = 3,    // the address range's next address
};

// The operations of make_serial_number (0 to 2 also of access_serial_num).
enum serial_op : int {
    serial_op_set = 0,
    serial_op_get = 1,
    serial_op_take = 2,
    serial_op_commit = 3,
    serial_op_release = 4,
};

// The four kinds of value a DUT gets.
enum class dut_value {
    bd_address,       // the range's next address (pooled)
    log_serial,       // the log's S/N for a row (no pool)
    device_name_sn,   // SI64_DEVICE_NAME_SN (pooled)
    accessory_sn,     // SI64_SPP_ACC_SN (pooled)
};

// What a hand-out gave.
struct value_take {
    bool given = false;
    std::uint64_t value = 0;
    // Why none was given (the kind, the file and why); empty when given.
    std::string failure;
    // Refused or withheld because the settings file's name did not lead to
    // the file the station holds, before the save or after it (the folder
    // replaced, a link re-pointed, a second name): a value saved there is no
    // one's (a station started on the file as it now stands may give it).
    bool withheld = false;
};

// The one hand-out of a value to a DUT: a pooled one the kind's failed DUTs
// gave back, with no write; else the next one, picked inside the write that
// saves the one after it into the settings file, once the looks before and
// after that save passed and the own file took it too. Refused, with
// nothing written, where a station runs without its folder, its own file
// did not read at the start, a value's line or the record does not read,
// no address is left, or the one after the number would be past
// 18446744073709551614 (a take never writes an S/N a start refuses, nor
// wraps). Where the settings file took it and the own file did not, the
// value is skipped.
[[nodiscard]] value_take hand_out(dut_value kind);

// The log serial number (SI64_SERIAL_NUM): 0 stores value as one typed on
// the SYSTEM page (the next write writes it as it is, not merged: the one
// deliberate way back); 1 reads it (all ones when absent); 2 is
// hand_out(log_serial), all ones when none is given (its failure traced).
// Any other op does nothing.
void access_serial_num(int op, std::uint64_t& value);

// What the settings store holds of the next S/Ns outside the seal.
struct next_serials_reading {
    // As the last take saved them, or a save of the settings since;
    // nothing when the store holds none or they do not read.
    std::optional<std::uint64_t> next;                 // the log's
    std::optional<std::uint64_t> next_device_name_sn;
    std::optional<std::uint64_t> next_accessory_sn;
    // Why they do not read: the file and its text, as read_own_values
    // refuses it, in own_values_unreadable's words (a fault of any own
    // value refuses them all), or why the file cannot be read; empty when
    // they read or the store holds none.
    std::string unreadable;
};
[[nodiscard]] next_serials_reading stored_next_serials();

// The log serial number the store's rows go on from: its next S/N when it
// is greater than the sealed SI64_SERIAL_NUM (a station ended without
// saving its settings), else the sealed one; nothing when neither reads (a
// store no station wrote). A next S/N that does not read counts as none
// (vstation --force refuses such a store before it writes anything).
std::optional<std::uint64_t> stored_log_serial_number();

// The S/N each counter (the log's, the device name's, the accessory's, in
// that order) goes on from at the next start of a station on the store's
// files, as that start reckons it for the settings folder of identity
// folder, beside its own file as read (own_file): the own file's, or the
// settings file's line where it is taken; a sealed value (the seal holding)
// only where no own file reads; none of the settings file's where the start
// names them in a box. For a tool that writes a station's settings anew
// and keeps its counters (vstation --force), writing them as they are.
[[nodiscard]] std::array<std::uint64_t, 3> serials_a_start_goes_on_from(
    const own_values_file_reading& own_file, const std::optional<settings_folder_identity>& folder, bool seal_holds);

// At the station's start (load_env_settings, whether the seal matches or
// not): the first reading of the range and of the counters, as Memory above
// says. Lines that do not read leave each counter as it is, and their text
// is kept until the next start (log_serial_start_refusal). A range in the
// settings file that is not this station's is said at the start
// (own_values_store.h), naming the values it did not take.
void restore_own_values();

// Why the store's own values did not read at the station's start (the file
// and the text); empty when they read or the store held none.
[[nodiscard]] std::string log_serial_start_refusal();

// APPLY's step 999 with the log on: the store's next S/N merged with
// SI64_SERIAL_NUM (a row's next S/N the store did not take, an S/N the
// SYSTEM page set), and SI64_SERIAL_NUM raised to a greater one the store
// holds; from then on every write writes the S/N. Empty when the store holds
// it, else the file and why. Refused, with nothing written, while the
// store's next S/N does not read, and, when it did not read at the start,
// until the next start (SI64_SERIAL_NUM was not taken from it): on a
// second line, that the station reads it at its start.
[[nodiscard]] std::string catch_up_log_serial_number();

// After a save of the settings (APPLY's, the close's): the own file of the
// station that holds its folder takes the counters typed on the SYSTEM page
// and applied since it was last written, as typed (lower too). Empty when
// it took them, or nothing was typed, or the own file did not read at the
// start (it is left as it stands); else the file and why.
[[nodiscard]] std::string keep_typed_own_values();

// The settings and their seal as the last settings save wrote them, or as
// the start read them (registry names and texts). Every write of the
// settings file, before its own edit, puts back each line the station
// writes that the file it loads lacks, or ends inside (made again after a
// removal; a writer paused part way, its part taken as it stands): these
// (all of them where the file holds no seal), the password's check and each
// line of a LAN board's section ([GPIB0]) as the station last read or wrote
// them (its start's read, each write's file), and the record's section or
// keys from memory where memory's record read and the file's then reads (a
// damaged record stays refused). So a writer paused past the wait loses
// only its own lines, and no write leaves a file without the station's
// settings. Nothing is sealed anew.
void keep_settings_lines(std::vector<platform::ini_entry> lines);

// Kind 1 to 3 (any other kind does nothing): 0 stores value as the counter
// (typed, as access_serial_num's 0) and empties the kind's pool; 1 reads the
// counter (all ones when absent); 2 is hand_out of the kind, all ones when
// none is given (its failure traced); 3 removes value from the pool; 4 frees
// it for the next take. Kind 3's counter is the range's next address: 0
// only empties the pool (apply_bd_address_range sets a range), 1 gives all
// ones when no range is there or it cannot be read.
void make_serial_number(int kind, int op, std::uint64_t& value);

// The range's state as it stands, or why the store's text does not read.
[[nodiscard]] bt_address_range_reading bd_address_range();

// APPLY of a typed range; empty when applied, else why not. A state that
// does not read refuses every range. The range the state holds, in any form
// the page has shown it (its start and count as typed, or the remainder a
// start shows: from an address between the typed start and the next one,
// ending where the state's range ends), keeps the state as it is, whatever
// addresses the state gave since; any other range is refused when it runs
// past the last address or holds an address given already, and starts at
// its start otherwise, the record kept. Either way the state is saved whole
// (a failed save refuses), the pool is emptied and Current shows the next
// address.
[[nodiscard]] std::string apply_bd_address_range(std::uint64_t start, std::uint32_t count);

// Sets the BT ADDRESS page's keys from the state as a start shows it: start
// and Current the next address, count what is left. Nothing when the state
// holds no range; start stays when the range has reached the last address.
// Current is removed (the page shows it empty) when there is no next address
// to show: the range reached the last address, or the state does not read.
void mirror_bd_address_range();

// A kind's pool: numbers given back by failed DUTs and not handed out again
// (free), and numbers held by runs that have not ended (in use).
struct serial_pool_counts {
    std::uint32_t free = 0;
    std::uint32_t in_use = 0;
};
[[nodiscard]] serial_pool_counts serial_pool_count(int kind);

// The Bluetooth addresses this station ever handed out (each new address a
// take moved the range past; an address taken again from the pool was among
// them already): the state's record, ascending spans that neither overlap
// nor touch.
[[nodiscard]] std::vector<address_span> bd_addresses_given();

}  // namespace zvbttool::benchrun
