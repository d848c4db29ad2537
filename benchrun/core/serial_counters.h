#pragma once
// The station's number counters: the log serial number, and the device-name
// serials, accessory serials and Bluetooth addresses handed to DUTs.
//
// The log serial number is a 64-bit datacenter value, sealed with the
// settings at APPLY and at close; the number after each row's is also saved
// into the settings store, outside the seal, before the row is written, so
// the rows go on after a kill (a start takes it when it is newer than the
// sealed one, and also when the seal does not match). It is read only where
// the store's lookup reads it, and only when its text reads (own_values.h):
// one that does not read is refused, never taken as none.
//
// The device-name and accessory counters are 64-bit datacenter values. The
// Bluetooth addresses come from the station's address range, one value
// (bt_address_range.h) owned here: read from the settings store at its first
// use, and written whole to it in one atomic replace by each APPLY of a range
// and with each new address handed out, so a kill at any instant leaves a
// state that continues the typed range and never gives an address twice.
// The BT ADDRESS page's keys (start, count, Current) are mirrors set from it.
//
// A station that holds its settings folder keeps every value it hands out a
// second time, in its own file (own_values_file.h): the record, the log's
// next S/N, and the next device name's and accessory's S/N. Its start
// merges the file into memory (the record the union, each counter the
// larger); after each save that hands out or sets a value it writes the
// file from memory, and a value is given only once both files took it. A
// device name's or an accessory's S/N writes the own file alone. An own
// file that did not read at the start refuses every hand-out.
//
// The own values only move forward. Every write of the settings file in the
// station's process (a hand-out, APPLY, a settings save, the password, a
// file dialog's memory, a key's removal: the platform's own through the
// store's write hook) loads the file, makes its own edit, and merges the
// station's values with what the file holds, in the same replace: the
// record the union of both, with its mark; Next past the last address given
// in the station's range; the log's next S/N the larger of the two, or the
// one typed on the SYSTEM page and applied. A hand-out picks inside that
// write (it passes what it hands out, and gets back what the merge made),
// so a file behind the station (an editor's buffer saved late, a file made
// again) is brought forward and a file ahead of it (another station's, an
// S/N raised by hand) gives nothing twice; the station's memory takes the
// merged values only when the save's look after it passes. A line of either value that does not read
// refuses the hand-outs of that value (and APPLY) and is otherwise left as
// it stands. A file of the earlier form is converted at its first record
// write.
//
// The three kinds keep a pool of the numbers handed out in the current
// configuration: a number given to a DUT that then fails is released to the
// pool and handed to the next DUT before the counter moves on; a passed DUT's
// number is committed (leaves the pool). A pooled address is in the record
// already and is handed out again without a write.
//
// Locks: one lock serves the own values, the pools and every merged write;
// it is taken before the settings write's own lock (a write through the
// store's hook takes it again on the thread that holds it). The datacenter's
// mutex is taken inside it, never the other way round. An APPLY of a range,
// a set, commit or release of addresses then wakes the address checks that
// wait (bt_address.h), after the lock is given back: the caller must not hold
// bt_address_mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchrun/core/bt_address_range.h"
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

// The log serial number (SI64_SERIAL_NUM): 0 stores value as one typed on
// the SYSTEM page (the next write that writes the log's next S/N writes it
// as it is, not merged: the one deliberate way back); 1 reads it (all ones
// when absent); 2 is take_log_serial_number (a failed save traced). Any
// other op does nothing.
void access_serial_num(int op, std::uint64_t& value);

// What taking the log serial number for a row gave.
struct log_serial_take {
    // The row's S/N: the settings file and the own file took the one after
    // it. Otherwise no row gets one (its field is left empty).
    bool given = false;
    std::uint64_t serial = 0;
    // Why none was given: the file and why; empty when given.
    std::string failure;
    // The save was refused, or its value withheld, because the settings
    // file's name did not lead to the file the station holds, before the
    // save or after it (the settings folder replaced while the station ran,
    // a link at its name re-pointed or leading to a missing file, a second
    // name): serial is no row's (a station started on the file as it now
    // stands may give it), and SI64_SERIAL_NUM stays.
    bool withheld = false;
};

// The log serial number for a row: the larger of SI64_SERIAL_NUM and the
// store's next S/N, picked inside the write that saves the one after it in
// the settings store (registry_next_serial_num, outside the seal) in one
// replace of its file, and then in the own file (own_values_file.h) of the
// station that holds its folder; SI64_SERIAL_NUM then holds that next one.
// So the files hold the number after every row written, and a station
// ended at any moment (a kill, a power loss) leaves a number that goes on
// after its last row; the one taken when it ended may be skipped. An S/N
// whose next one the files did not take (a save that failed or was
// refused, withheld or not; a merge refused; an own file that did not read
// at the start, or did not take it) is given to no row: where the settings
// file did not take it, SI64_SERIAL_NUM stays; where it did and the own
// file did not, it is skipped. A take never writes an S/N a start refuses
// (all ones) nor wraps: at 18446744073709551614 it is refused, naming why.
[[nodiscard]] log_serial_take take_log_serial_number();

// What the settings store holds of the next log serial number.
struct next_log_serial_reading {
    // As the last row's take saved it, or a save of the settings since;
    // nothing when the store holds none or it does not read.
    std::optional<std::uint64_t> next;
    // Why it does not read: the file and its text, as read_own_values
    // refuses it, in own_values_unreadable's words (a fault of the record's
    // mark, which refuses it too, under the record's lead-in), or why the
    // file cannot be read; empty when it reads or the store holds none.
    std::string unreadable;
};
[[nodiscard]] next_log_serial_reading stored_next_log_serial();

// The log serial number the store's rows go on from: stored_next_log_serial
// when it is greater than the sealed SI64_SERIAL_NUM (a station ended
// without saving its settings), else the sealed one; nothing when neither
// reads (a store no station wrote). A next S/N that does not read counts as
// none (vstation --force refuses such a store before it writes anything).
std::optional<std::uint64_t> stored_log_serial_number();

// At the station's start (load_env_settings, whether the seal matches or
// not): SI64_SERIAL_NUM goes up to stored_next_log_serial when that is
// greater, since the rows' progress is kept outside the seal for a seal that
// no longer matches (a script file changed or moved, a sealed value edited);
// with the seal not matching SI64_SERIAL_NUM is the default 0 and so becomes
// the store's next S/N. A next S/N that does not read leaves SI64_SERIAL_NUM
// as it is, and its text is kept until the next start
// (log_serial_start_refusal). Where the own file of the station read at its
// start, each counter (the log's S/N, SI64_DEVICE_NAME_SN, SI64_SPP_ACC_SN)
// goes up to the one it holds when that is greater, and its record is
// merged into the address range's first reading.
void restore_own_values();

// Why the store's next S/N did not read at the station's start (the file and
// the text); empty when it read or the store held none.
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
// the start read them (registry names and texts): every write of the
// settings file puts them back where the file it loads holds no seal (made
// again after a removal, or being written by another program), so no write
// leaves a file without the station's settings. Nothing is sealed anew.
void keep_settings_lines(std::vector<platform::ini_entry> lines);

// Kind 1 to 3 (any other kind does nothing): 0 stores value as the counter
// and empties the kind's pool; 1 reads the counter (all ones when absent);
// 2 takes the first free pooled number, else the counter's number (the
// counter moves on) as take_serial_number gives it, all ones when none is
// given; 3 removes value from the pool; 4 frees it for the next take. Kind
// 3's counter is the range's next address: 0 only empties the pool
// (apply_bd_address_range sets a range), 1 gives all ones when no range is
// there or it cannot be read, and 2 is take_bd_address, all ones when it
// gives no address.
void make_serial_number(int kind, int op, std::uint64_t& value);

// What taking a device name's or an accessory's S/N gave.
struct serial_number_take {
    bool given = false;
    std::uint64_t number = 0;
    // Why none was given (the look refused, the own file did not read at
    // the start or did not take the next one, no number after it can be
    // kept); empty when given.
    std::string failure;
};

// Kind 1 or 2: the first free pooled number (given before, below the next
// one kept), else the counter's number, once the own file of the station
// that holds its folder holds the one after it (written alone, after the
// look a save makes first; without a station, in memory only). Where the
// own file did not take it, the counter does not move. The sealed counters
// in the settings file move at APPLY and the close.
[[nodiscard]] serial_number_take take_serial_number(int kind);

// What handing out a Bluetooth address gave.
struct bd_address_take {
    bool given = false;
    std::uint64_t address = 0;
    // Why none was given: the settings file and why it did not take the new
    // state, the text of a state that does not read, or no address left.
    std::string failure;
};

// The first free pooled address; else the range's next address, after the
// state with it given (next and left moved on, the address joined to the
// record) is saved whole. A save that fails gives no address. A state that
// reads holds no address from next on in its record (read_bt_address_range),
// and each step keeps it so.
[[nodiscard]] bd_address_take take_bd_address();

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
// nor touch; empty when the state does not read.
[[nodiscard]] std::vector<address_span> bd_addresses_given();

}  // namespace zvbttool::benchrun
