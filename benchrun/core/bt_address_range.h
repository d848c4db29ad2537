#pragma once
// The station's Bluetooth address range as one value: the range as typed on
// the BT ADDRESS page and applied, the next address to give and how many are
// left from it, and the record of every address the station ever gave. It is
// kept in the settings store's section bd_address_range_section as five
// keys that one atomic replace of the file writes together, so a kill at any
// instant leaves the state before a hand-out or APPLY or the state after it,
// never a mix:
//
//   [BtAddressesGiven]
//   Start=001122330000      the range as typed: its first address (hex)
//   Count=40                and its number of addresses (decimal)
//   Next=001122330005       the next address to give (hex; the range's end
//                           when none is left)
//   Left=35                 the addresses left from Next on (decimal)
//   Spans=001122330000-001122330004,...   every address given: "FIRST-LAST"
//                           (12 hex digits each) joined by ',', ascending
//
// Reading is strict: a text that does not read (a span that is no span, an
// address past FF:FF:FF:FF:FF:FF, Next and Left outside Start and Count, a
// span holding an address from Next on that is still to give, a second
// section of the name, a key twice or an entry that is none of the five, a
// key of the five outside the section, a line holding the header behind
// other text, a section without all five keys) is reported with the file
// and the text, never dropped, so the owner (serial_counters.h) can refuse
// to hand out addresses and leave the text for the operator to correct.
//
// The record's mark, a registry value of the store (bd_address_record_mark_value,
// outside the seal of the persisted settings), says that the station wrote
// the record in this form into the file: the owner writes it with every
// write of the record, in the same replace. A file holding it reads only with the section whole, whatever became of it.
// The mark, and the log's next S/N beside it, read only where the store's
// lookup reads them (own_values.h): a fault of either is refused as a
// record that does not read, so a mark moved out of its section never makes
// the file read as the earlier form.
//
// A store written before the state was kept as one value has only Spans in
// the section (or no section) and the range as registry values (the sealed
// start and count, and the next address and count left written at each
// hand-out); it reads into the same state (read_bt_address_range). Without
// the mark, a file whose section was deleted cannot be told from such a
// store, nor from a fresh one.
//
// Plain values and text: no lock, no datacenter.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zvbttool/platform/ini_file.h"

namespace zvbttool::benchrun {

// Addresses first..end-1, consecutive.
struct address_span {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    friend bool operator==(const address_span&, const address_span&) = default;
};

// The range's state. A station that never applied a range has count 0 (and
// start, next and left 0), its record possibly not empty.
struct bt_address_range {
    std::uint64_t start = 0;
    std::uint32_t count = 0;
    std::uint64_t next = 0;
    std::uint32_t left = 0;
    std::vector<address_span> given;   // ascending, neither overlapping nor touching
    friend bool operator==(const bt_address_range&, const bt_address_range&) = default;
};

// Where the store keeps it.
inline constexpr const char* bd_address_range_section = "BtAddressesGiven";
inline constexpr const char* bd_address_range_start_key = "Start";
inline constexpr const char* bd_address_range_count_key = "Count";
inline constexpr const char* bd_address_range_next_key = "Next";
inline constexpr const char* bd_address_range_left_key = "Left";
inline constexpr const char* bd_address_range_spans_key = "Spans";
// The record's mark: a registry value (platform::settings_values_section)
// whose text names the section.
inline constexpr const char* bd_address_record_mark_value = "BTADDR_RECORD";

// The registry values of a store written before the state was kept whole:
// the sealed start and count (the values the persisted SI64_BTADDR_START_ADDR
// and SIZE_BTADDR_COUNT are saved under), and the next address and count
// left written at each hand-out.
inline constexpr const char* earlier_start_value = "SI64_BTADDR_START_ADDR";
inline constexpr const char* earlier_count_value = "SIZE_BTADDR_COUNT";
inline constexpr const char* earlier_next_value = "SI64_BTADDR_CURRENT_ADDR";
inline constexpr const char* earlier_left_value = "SIZE_BTADDR_TEMP_COUNT";

// One past the range's last address: next plus what is left (the end the
// state keeps, which a store of the earlier form may have brought nearer
// than start plus count).
inline std::uint64_t bt_address_range_end(const bt_address_range& range) { return range.next + range.left; }

// Adds the span to ascending spans, joining those it overlaps or touches.
void merge_span(std::vector<address_span>& spans, address_span span);

// The union of two records (ascending spans, none empty), in one pass over
// both: ascending, spans that overlap or touch joined.
std::vector<address_span> union_of_spans(const std::vector<address_span>& one,
                                         const std::vector<address_span>& other);

// The first of the spans that holds an address of first..end-1; nullptr
// when none does (or first..end-1 holds none).
const address_span* span_in(const std::vector<address_span>& spans, std::uint64_t first, std::uint64_t end);

// The record's text: "FIRST-LAST" per span, joined by ','.
std::string spans_text(const std::vector<address_span>& spans);

// The five keys of the section, in the order above.
std::vector<platform::ini_entry> bt_address_range_entries(const bt_address_range& range);

// What reading the store gave: the state, or why it could not be read.
struct bt_address_range_reading {
    bt_address_range range;
    // Empty when read; else names the file and the text that does not read,
    // under the record's lead-in (the S/N's for a fault of the next S/N:
    // own_values_unreadable).
    std::string unreadable;
    // Whether the file holds the record's mark.
    bool marked = false;
    // Whether the file holds the record in the present form (the mark, or
    // any of Start, Count, Next and Left), read or not.
    bool present_form = false;
};

// Why the record in file cannot be read, for the operator: the file and why.
// Also the lead-in of a fault of the record's mark wherever it is announced
// (own_values_unreadable).
std::string bt_address_record_unreadable(const std::filesystem::path& file, const std::string& why);

// Reads the state from the store's file: the section's five keys when the
// file holds the mark or any of Start, Count, Next and Left is there, else
// the earlier form (Spans and the registry values; see the .cpp). A missing
// file is a station that never gave an address; a file that cannot be read
// is unreadable.
[[nodiscard]] bt_address_range_reading read_bt_address_range(const std::filesystem::path& file);
// The same of the settings store's file as its readers take it
// (platform::settings_store_load: the file a program holding the store's
// folder keeps, while nothing stands at its name).
[[nodiscard]] bt_address_range_reading read_store_bt_address_range();
// The same of a file's document already read (file names it in the texts).
[[nodiscard]] bt_address_range_reading read_bt_address_range(const std::filesystem::path& file,
                                                             const platform::ini_document& document);

// Why start and count cannot be a range: it runs past the last address;
// empty when they can (a count of 0 is the caller's to refuse).
std::string bt_address_range_refusal(std::uint64_t start, std::uint32_t count);

}  // namespace zvbttool::benchrun
