#include "benchrun/core/serial_counters.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "benchrun/base/conversions.h"
#include "benchrun/core/bt_address.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/own_values.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/gpib.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

struct pool_entry {
    bool in_use = false;
    std::uint64_t value = 0;
};

// The address range's state in memory: taken at its first reading (the
// start), merged forward by every write.
struct held_range {
    bool read = false;
    // range is memory, whatever the settings file's record does; unreadable
    // is the settings file's record at the first reading, until a write
    // finds it reading.
    bt_address_range_reading reading;
};

// A counter of S/Ns a DUT takes: its sealed key, its line outside the seal,
// where each reading keeps it, and what texts call it.
struct counter_row {
    dut_value kind;
    const std::string* key;
    std::string_view line;
    std::optional<std::uint64_t> own_values::*in_file;
    std::optional<std::uint64_t> next_serials_reading::*stored;
    std::uint64_t own_values_kept::*in_own_file;
    const char* what;    // "The log's S/N"
    const char* whose;   // "the log's"
    const char* named;   // "log S/N"
};

constexpr std::size_t counter_count = 3;
const counter_row counter_rows[counter_count] = {
    {dut_value::log_serial, &SI64_SERIAL_NUM, registry_next_serial_num, &own_values::next_serial,
     &next_serials_reading::next, &own_values_kept::next_log_serial, "The log's S/N", "the log's", "log S/N"},
    {dut_value::device_name_sn, &SI64_DEVICE_NAME_SN, registry_next_device_name_sn,
     &own_values::next_device_name_sn, &next_serials_reading::next_device_name_sn,
     &own_values_kept::next_device_name_sn, "The device name's S/N", "the device name's", "device name S/N"},
    {dut_value::accessory_sn, &SI64_SPP_ACC_SN, registry_next_accessory_sn, &own_values::next_accessory_sn,
     &next_serials_reading::next_accessory_sn, &own_values_kept::next_accessory_sn, "The accessory's S/N",
     "the accessory's", "accessory S/N"},
};

// The row of a counter kind; nullptr for an address.
const counter_row* counter_of(dut_value kind)
{
    for (const counter_row& row : counter_rows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}
std::size_t index_of(const counter_row& row) { return static_cast<std::size_t>(&row - counter_rows); }

struct counter_state {
    // Its line is written at every write: the start read one, the own file
    // held one, or a take or a typed value wrote it.
    bool kept = false;
    // Written as it is, not merged, by the next write: typed on the SYSTEM
    // page and applied, or taken from the own file alone at a start that
    // found another range in the settings file.
    std::optional<std::uint64_t> typed;
    // typed was typed on a page: the write that writes it moves the values'
    // generation.
    bool from_page = false;
};

// What a write of the settings file hands out or applies.
struct own_write {
    enum class kind {
        none,        // only merges
        hand_out,    // hands out a value of what
        range,       // applies start and count
        serial_set,  // merges the log's S/N, refused while it does not read
    };
    kind how = kind::none;
    dut_value what = dut_value::bd_address;
    std::uint64_t start = 0;
    std::uint32_t count = 0;
    [[nodiscard]] bool hands_out(dut_value value) const { return how == kind::hand_out && what == value; }
};

// What the merge made of the file a write loaded (each load's: a write may
// load the file again, and the last load's is what was stored).
struct own_merge {
    bool range_merged = false;
    bt_address_range range;
    bool record_written = false;
    std::array<std::optional<std::uint64_t>, counter_count> next;
    std::array<bool, counter_count> typed_written{};
    // The values' generation written, where a station holds its folder.
    std::optional<std::uint64_t> generation;
    std::uint64_t given = 0;
    std::string refusal;
};

// The station's own values (the counters' states, the address range and its
// record), the pools, and every write that merges them: one lock, taken
// before the settings write's own lock (a write through the store's hook
// takes it again on the thread that holds it).
std::recursive_mutex own_values_mutex;
using own_lock = std::lock_guard<std::recursive_mutex>;

std::map<int, std::list<pool_entry>> serial_pool;              // guarded by own_values_mutex
held_range address_range;                                      // guarded by own_values_mutex
// The record is written at every write: the file held one of the present
// form at the first reading, the own file held one, or a range was applied
// or an address given.
bool record_kept = false;                                      // guarded by own_values_mutex
std::array<counter_state, counter_count> counter_states;       // guarded by own_values_mutex
// The settings and their seal as the last settings save wrote them, or as
// the start read them: put back into a file that lacks them.
std::vector<platform::ini_entry> settings_lines;               // guarded by own_values_mutex
// A line the station reads or writes beside its settings, its own values
// and the record: the password's check, a line of a LAN board's section
// ([GPIB0]).
struct station_line {
    std::string section;
    std::string key;
    std::string value;   // as the file holds it
};
// Those lines as the station last read or wrote them (the start's read,
// each write's file): put back into a file that lacks one.
std::vector<station_line> lines_beside;                        // guarded by own_values_mutex
// Why the store's own values did not read at the start; guarded by own_values_mutex.
std::string start_refusal;
// A counter typed on the SYSTEM page and applied since the own file was
// last written: the next settings save writes it there as typed.
bool own_file_due = false;                                     // guarded by own_values_mutex
// The values' generation in memory: the larger of both files' from the
// start on, and of any a write found since.
std::uint64_t generation = 0;                                  // guarded by own_values_mutex
// The next write moves the generation: the own file held none at the start.
bool generation_due = false;                                   // guarded by own_values_mutex
// The station's own file stands: it read at the start, or was written
// since. Until then the writes judge no settings file (as the start took it).
bool own_file_stands = false;                                  // guarded by own_values_mutex

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// The kinds that keep a pool, by make_serial_number's kind.
constexpr struct {
    int kind;
    dut_value value;
} pooled_kinds[] = {
    {serial_kind_device_name, dut_value::device_name_sn},
    {serial_kind_accessory, dut_value::accessory_sn},
    {serial_kind_bd_address, dut_value::bd_address},
};
std::optional<dut_value> dut_value_of(int kind)
{
    for (const auto& pooled : pooled_kinds)
        if (pooled.kind == kind)
            return pooled.value;
    return std::nullopt;
}
// The kind's pool's make_serial_number kind; 0 for the log's S/N, which has none.
int pool_kind_of(dut_value value)
{
    for (const auto& pooled : pooled_kinds)
        if (pooled.value == value)
            return pooled.kind;
    return 0;
}

// What a text calls a value of the kind.
const char* kind_name(dut_value kind)
{
    const counter_row* row = counter_of(kind);
    return row != nullptr ? row->what : "The Bluetooth address";
}

std::uint64_t read_counter(const std::string& key)
{
    std::uint64_t value = 0;
    (void)dc_get_size64(key, value);
    return value;
}

std::string decimal(std::uint64_t number) { return format_string("%llu", static_cast<unsigned long long>(number)); }

// The kind's pool; a kind used before any set is traced and starts empty.
std::list<pool_entry>& pool_of(int kind)
{
    const auto found = serial_pool.find(kind);
    if (found != serial_pool.end())
        return found->second;
    get_trace_printer()("[ERROR]the serial number type not init : %d", kind);
    return serial_pool[kind];
}

// An address as the BT ADDRESS page writes it (00:11:22:40:00:00).
std::string page_text(std::uint64_t address) { return bd_address_to_text(address, ":"); }

// The station's range merged forward with the file's: the record the union
// of both; Next past the last address given in the station's range (an
// address skipped in a gap is never given). Where the file's range is the
// station's (same start and count), Next no nearer than the file's (a Next
// raised by hand, which a start takes too) and the end the lower of the
// two (a Left lowered by hand with the station closed, never raised again);
// Left what is left of the end from Next. A station with no range applied
// takes the file's as if read at its start; a range in the file that
// differs keeps only its record. A file not taken (not_taken:
// judge_settings_file) gives only its record: its range, Next and end are
// not this station's.
bt_address_range merged_range(const bt_address_range& station, const bt_address_range& file, bool not_taken = false)
{
    bt_address_range merged = station;
    if (merged.count == 0 && !not_taken) {
        merged.start = file.start;
        merged.count = file.count;
        merged.next = file.next;
        merged.left = file.left;
    }
    merged.given = union_of_spans(station.given, file.given);
    if (merged.count == 0)
        return merged;
    std::uint64_t end = bt_address_range_end(merged);
    if (!not_taken && file.start == merged.start && file.count == merged.count) {
        end = std::min(end, bt_address_range_end(file));
        merged.next = std::max(merged.next, std::min(file.next, end));
    }
    for (auto span = merged.given.rbegin(); span != merged.given.rend(); ++span) {
        if (span->first >= end || span->end <= merged.start)
            continue;
        merged.next = std::max(merged.next, std::min(span->end, end));
        break;
    }
    merged.left = static_cast<std::uint32_t>(std::max(end, merged.next) - merged.next);
    return merged;
}

// The range's first reading: the settings file's record as the start found
// it, with the own file's merged in (the union; the range the own file's
// where it holds one, this station's last). The record is kept from then on
// when it stood there in the present form and read, or the own file held
// one. A settings file not taken (another folder, range or generation)
// beside an own file gives only its record: the range is the own file's.
void take_first_reading(bt_address_range_reading reading, bool not_taken = false)
{
    address_range.read = true;
    address_range.reading = std::move(reading);
    const bool reads = address_range.reading.unreadable.empty();
    record_kept = address_range.reading.present_form && reads;
    if (const auto own = own_values_at_start();
        own && (own->record.count != 0 || !own->record.given.empty() || not_taken)) {
        address_range.reading.range =
            merged_range(own->record, reads ? address_range.reading.range : bt_address_range{}, not_taken);
        record_kept = true;
    }
    if (!reads)
        get_trace_printer()("[ERROR] %s", address_range.reading.unreadable.c_str());
}

// The range's state; the caller holds own_values_mutex.
const bt_address_range_reading& range_state()
{
    if (!address_range.read)
        take_first_reading(read_store_bt_address_range());
    return address_range.reading;
}

// Current shows the next address; a range that reached the last address has
// none after it, and Current shows nothing.
void mirror_next(const bt_address_range& range)
{
    if (range.next < bd_address_space_end)
        dc_set_size64(SI64_BTADDR_CURRENT_ADDR, range.next);
    else
        dc_remove_element(SI64_BTADDR_CURRENT_ADDR);
}

// The own values as the station's memory holds them: what the own file is
// written from.
own_values_kept memory_values()
{
    own_values_kept values;
    values.record = range_state().range;
    for (const counter_row& row : counter_rows)
        values.*row.in_own_file = read_counter(*row.key);
    values.generation = generation;
    return values;
}

// The own file written from memory, where a station holds its folder; why
// it did not take them, naming it, else empty.
std::string keep_memory_in_own_file()
{
    const int error = keep_own_values(memory_values());
    if (error == 0) {
        own_file_stands = true;
        return {};
    }
    return "Cannot save the values this station handed out to " + own_values_file().string() + ": " +
           platform::system_error_text(error);
}

// Why the range cannot start: the first span given that overlaps it, named
// with the range; empty when none of its addresses was given.
std::string given_in(std::uint64_t start, std::uint32_t count, const std::vector<address_span>& given)
{
    const std::uint64_t end = start + count;
    const address_span* span = span_in(given, start, end);
    if (span == nullptr)
        return {};
    return format_string("The range %s to %s holds addresses this station has given already: %s to %s",
                         page_text(start).c_str(), page_text(end - 1).c_str(),
                         page_text(std::max(start, span->first)).c_str(),
                         page_text(std::min(end, span->end) - 1).c_str());
}

// Whether the typed range is the one the state holds, in a form the BT
// ADDRESS page has shown it: as typed, or the remainder a start shows (from
// an address between the typed start and the next one given, up to the
// state's end). Such an APPLY continues the state.
bool continues(const bt_address_range& range, std::uint64_t start, std::uint32_t count)
{
    if (range.count == 0)
        return false;
    if (start == range.start && count == range.count)
        return true;
    return range.start <= start && start <= range.next && start + count == bt_address_range_end(range);
}

// Sets key in section to value where the file holds another text; whether it did.
bool set_where_it_differs(platform::ini_document& document, std::string_view section, const std::string& key,
                          const std::string& value)
{
    if (const auto current = document.get(section, key); current && *current == value)
        return false;
    document.set(section, key, platform::settings_stored_form(value));
    return true;
}

const std::string values_section(platform::settings_values_section);

// Whether a settings file's counters and range are this station's: the one
// answer for the start and for every write of the file in the station's
// process, asked in this order and stopping at the first that answers.
enum class settings_file_judgement {
    taken,               // this folder's (or none named), this range, this generation
    another_folder,      // its line names another settings folder or machine
    another_range,       // its record holds another range than the station's
    lower_generation,    // a copy from before a write of values typed since
    higher_generation,   // written after the station's own file last took the values
};

// The judgement of document (the settings file, its record and its values'
// generation as read, theirs) against the station: the folder held (here),
// its range (ours) and its values' generation. A record that is not in the
// present form where the file names this folder was deleted by hand: the
// range read from the page's keys is no other range.
settings_file_judgement judge_settings_file(const platform::ini_document& document,
                                            const bt_address_range_reading& record, std::uint64_t theirs,
                                            const std::optional<settings_file_folder>& here,
                                            const bt_address_range& ours, std::uint64_t ours_generation)
{
    const std::optional<settings_file_folder> line = read_settings_file_folder(document);
    if (names_another_folder(line, here))
        return settings_file_judgement::another_folder;
    const bool record_deleted = line && !record.present_form;
    if (ours.count != 0 && record.unreadable.empty() && record.range.count != 0 && !record_deleted &&
        (record.range.start != ours.start || record.range.count != ours.count))
        return settings_file_judgement::another_range;
    if (theirs < ours_generation)
        return settings_file_judgement::lower_generation;
    if (theirs > ours_generation)
        return settings_file_judgement::higher_generation;
    return settings_file_judgement::taken;
}

// The record's section, or keys of it, that a file a write loaded lacks
// (its writer paused part way and its part was taken as it stands) put back
// from memory, the union of both files, where memory holds the station's
// record (read at the start or written since) and the file's record then
// reads: one that still does not read (a damaged record) stays as it
// stands, and so does every record while memory's did not read. in_file
// takes the file's record so mended. Whether it was put back.
bool put_back_record(platform::ini_document& document, const std::filesystem::path& file,
                     bt_address_range_reading& in_file)
{
    if (in_file.unreadable.empty() || !record_kept || !address_range.reading.unreadable.empty())
        return false;
    platform::ini_document mended = document;
    bool put = false;
    for (const platform::ini_entry& entry : bt_address_range_entries(address_range.reading.range)) {
        if (mended.get(bd_address_range_section, entry.key))
            continue;
        mended.set(bd_address_range_section, entry.key, entry.value);
        put = true;
    }
    if (!put)
        return false;
    bt_address_range_reading reading = read_bt_address_range(file, mended);
    if (!reading.unreadable.empty())
        return false;
    document = std::move(mended);
    in_file = std::move(reading);
    return true;
}

// The record merged into the file (in_file: its record as read), with the
// write's hand-out or range; changed tells whether the document changed.
// 0, or ECANCELED with made.refusal when the hand-out or range is refused.
int merge_record(platform::ini_document& document, const std::filesystem::path& file,
                 bt_address_range_reading in_file, const own_write& write, bool not_taken, own_merge& made,
                 bool& changed)
{
    const bool hands_out = write.hands_out(dut_value::bd_address) || write.how == own_write::kind::range;
    if (!address_range.read)
        take_first_reading(in_file, not_taken);   // the file as this write found it
    changed |= put_back_record(document, file, in_file);
    if (!in_file.unreadable.empty()) {
        if (!hands_out)
            return 0;   // its lines stay as they stand
        made.refusal = in_file.unreadable;
        return ECANCELED;
    }
    bt_address_range range = merged_range(address_range.reading.range, in_file.range, not_taken);
    if (write.how == own_write::kind::range && !continues(range, write.start, write.count)) {
        if (std::string refusal = given_in(write.start, write.count, range.given); !refusal.empty()) {
            made.refusal = std::move(refusal);
            return ECANCELED;
        }
        range.start = range.next = write.start;
        range.count = range.left = write.count;
    }
    if (write.hands_out(dut_value::bd_address)) {
        if (range.count == 0 || range.left == 0) {
            made.refusal = range.count == 0
                               ? std::string("No Bluetooth address range is applied")
                               : format_string("No Bluetooth address is left in the range %s to %s",
                                               page_text(range.start).c_str(),
                                               page_text(bt_address_range_end(range) - 1).c_str());
            return ECANCELED;
        }
        made.given = range.next;
        ++range.next;
        --range.left;
        merge_span(range.given, address_span{made.given, made.given + 1});
    }
    made.range_merged = true;
    made.range = range;
    if (!(record_kept || in_file.present_form || hands_out))
        return 0;   // a file of the earlier form is converted at its first record write
    made.record_written = true;
    for (const platform::ini_entry& entry : bt_address_range_entries(range))
        changed |= set_where_it_differs(document, bd_address_range_section, entry.key, entry.value);
    changed |= set_where_it_differs(document, values_section, bd_address_record_mark_value, bd_address_range_section);
    return 0;
}

// Why number cannot be given by a take of what (a counter's name): the one
// after it, which the take writes, would be all ones, which no start reads,
// or would wrap; empty when it can.
std::string no_number_after(std::uint64_t number, const char* what)
{
    if (number < all_ones - 1)
        return {};
    return format_string("%s %llu cannot be given: the one after it would be past %llu, the last one the station "
                         "reads\nType a lower one on the SYSTEM page and press APPLY.",
                         what, static_cast<unsigned long long>(number),
                         static_cast<unsigned long long>(all_ones - 1));
}

// Each counter's next S/N merged into the file: the larger of the file's
// line and the station's, or the one typed; a take hands out that one and
// writes the one after it. A file not taken (another folder, range or
// generation) gives none of its lines: the station's are written. 0, or
// ECANCELED with made.refusal when the own values do not read and the write
// hands a counter out or sets the log's.
int merge_counters(platform::ini_document& document, const std::filesystem::path& file, const own_write& write,
                   bool not_taken, own_merge& made, bool& changed)
{
    const counter_row* handed = write.how == own_write::kind::hand_out ? counter_of(write.what) : nullptr;
    const own_values values = read_own_values(document);
    if (std::string fault = own_values_unreadable(file, values); !fault.empty()) {
        if (handed == nullptr && write.how != own_write::kind::serial_set)
            return 0;   // its lines stay as they stand
        made.refusal = std::move(fault);
        return ECANCELED;
    }
    for (const counter_row& row : counter_rows) {
        const std::size_t at = index_of(row);
        const counter_state& state = counter_states[at];
        const std::optional<std::uint64_t> in_file = values.*row.in_file;
        const std::uint64_t counter = read_counter(*row.key);
        std::uint64_t next = state.typed ? *state.typed : not_taken ? counter : std::max(counter, in_file.value_or(0));
        if (handed == &row) {
            if (std::string refusal = no_number_after(next, row.what); !refusal.empty()) {
                made.refusal = std::move(refusal);
                return ECANCELED;
            }
            made.given = next;
            ++next;
        }
        made.next[at] = next;
        if (!(state.kept || in_file || handed == &row || state.typed))
            continue;
        made.typed_written[at] = state.typed.has_value();
        changed |= set_where_it_differs(document, values_section, std::string(row.line), decimal(next));
    }
    return 0;
}

// The station's own values merged forward into the document a write of the
// settings file loaded; a write that hands out or applies a value, where
// the station holds its folder (here), writes the folder's line too: the
// file's values are then this folder's. The caller holds own_values_mutex.
// 0 when the document changed, platform::ini_edit_nothing when not,
// ECANCELED when the write's hand-out is refused (made.refusal).
int merge_own_values(platform::ini_document& document, const own_write& write,
                     const std::optional<settings_file_folder>& here, own_merge& made)
{
    made = own_merge{};
    const std::filesystem::path file = platform::settings_store_file();
    bool changed = false;
    // Where the station's own file stands, the file is judged as the start
    // judges it; before that only its line's folder is asked, as the start
    // took the file. Either way the line is read only where a station holds
    // a folder to compare.
    bt_address_range_reading record = read_bt_address_range(file, document);
    const std::uint64_t file_generation = read_values_generation(document).value_or(0);
    bool not_taken = false;
    if (here && own_file_stands)
        not_taken = judge_settings_file(document, record, file_generation, here, range_state().range, generation) !=
                    settings_file_judgement::taken;
    else
        not_taken = here && names_another_folder(read_settings_file_folder(document), here);
    if (const int refused = merge_record(document, file, std::move(record), write, not_taken, made, changed);
        refused != 0)
        return refused;
    if (const int refused = merge_counters(document, file, write, not_taken, made, changed); refused != 0)
        return refused;
    // A value typed on a page, and the first write after a start whose own
    // file held no generation, move it past the larger of memory's and the
    // file's; every write writes it, so none lowers it.
    bool typed_on_a_page = false;
    for (std::size_t at = 0; at < counter_count; ++at)
        typed_on_a_page |= made.typed_written[at] && counter_states[at].from_page;
    if (here) {
        // The last number stays the last: the generation never wraps to 0.
        const std::uint64_t larger = std::max(generation, file_generation);
        made.generation = larger + (larger != all_ones && (typed_on_a_page || generation_due) ? 1 : 0);
        changed |= set_where_it_differs(document, values_section, std::string(registry_values_generation),
                                        decimal(*made.generation));
    }
    if (here && (write.how != own_write::kind::none || typed_on_a_page))
        changed |= set_where_it_differs(document, values_section, std::string(registry_written_in_folder),
                                        settings_file_folder_value(here->identity, here->path));
    // An APPLY of a range saves it whole, as it stands or not.
    return changed || write.how == own_write::kind::range ? 0 : platform::ini_edit_nothing;
}

// Whether a write puts back the line of key in section where a file lacks
// it: a setting or the seal as last saved, a line beside them as last read
// or written, one of the station's own values ([Benchrun2]); a key of the
// record where memory holds the record (put_back_record). A key cut short
// (key_cut: its line ends before its '=') is any such key it begins.
bool puts_back(const std::string& section, const std::string& key, bool key_cut)
{
    const auto is = [&](std::string_view name) {
        return key_cut ? key.size() <= name.size() && iequals(key, std::string(name.substr(0, key.size())))
                       : iequals(key, std::string(name));
    };
    if (iequals(section, bd_address_range_section)) {
        // The record's keys, as its entries name them.
        const std::vector<platform::ini_entry> keys = bt_address_range_entries(bt_address_range{});
        return record_kept && address_range.reading.unreadable.empty() &&
               std::any_of(keys.begin(), keys.end(), [&](const platform::ini_entry& one) { return is(one.key); });
    }
    if (std::any_of(lines_beside.begin(), lines_beside.end(), [&](const station_line& line) {
            return iequals(line.section, section) && is(line.key);
        }))
        return true;
    if (!iequals(section, values_section))
        return false;
    return std::any_of(settings_lines.begin(), settings_lines.end(),
                       [&](const platform::ini_entry& line) { return is(line.key); }) ||
           std::any_of(std::begin(own_value_names), std::end(own_value_names),
                       [&](const own_value_name& own) { return is(own.name); });
}

// A file whose writer paused part way ends inside its last line: where a
// write puts that line back, it is dropped first, and put back as any line
// missing. A file in UTF-16 (converted by hand) is left as it stands.
// Whether it was dropped.
bool drop_cut_line(platform::ini_document& document)
{
    if (!document.last_line_unended() || document.encoding() == platform::ini_encoding_utf16_le)
        return false;
    const std::string& last = document.lines().back();
    const std::vector<platform::ini_document::placed_line> placed = document.placed_lines();
    if (last.find_first_not_of(" \t") == std::string::npos || placed.empty() ||
        placed.back().type != platform::ini_document::line_type::entry || !placed.back().section)
        return false;
    // Only the first section of a name is read.
    const std::vector<std::string> names = document.section_names();
    const std::string& name = names[*placed.back().section];
    if (std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(*placed.back().section),
                    [&](const std::string& one) { return iequals(one, name); }))
        return false;
    const std::string& entry = placed.back().text;
    const std::size_t equals = entry.find('=');
    if (!puts_back(name, entry.substr(0, equals), equals == std::string::npos))
        return false;
    // Every line of the text ends with CR LF, the last one too.
    std::string bytes = document.serialize();
    bytes.resize(bytes.size() - last.size() - 2);
    document = platform::ini_document::parse(bytes);
    return true;
}

// The lines beside the settings that a write puts back, as document holds them.
std::vector<station_line> lines_beside_in(const platform::ini_document& document)
{
    std::vector<station_line> lines;
    if (const std::optional<std::string> check = document.get(values_section, registry_passwd_check))
        lines.push_back({values_section, std::string(registry_passwd_check), platform::settings_stored_form(*check)});
    std::vector<std::string> boards;
    for (const std::string& name : document.section_names()) {
        if (!platform::is_gpib_lan_section(name) ||
            std::any_of(boards.begin(), boards.end(), [&](const std::string& one) { return iequals(one, name); }))
            continue;
        boards.push_back(name);
        for (const std::string& entry : document.section_entries(name).value_or(std::vector<std::string>{})) {
            const std::size_t equals = entry.find('=');
            if (equals != std::string::npos)
                lines.push_back({name, entry.substr(0, equals), entry.substr(equals + 1)});
        }
    }
    return lines;
}

// The lines the station writes that a file a write loaded lacks (its writer
// paused part way and its part was taken as it stands, or it was made
// again), put back as the station last read or wrote them, in the same
// replace, before the write's own edit (a line that edit removes stays
// removed): a line left cut short dropped first; the settings and their
// seal as last saved, all of them where the file holds no seal, else each
// one it lacks; the password's check and each line of a LAN board's
// section. The record is put back by its merge (put_back_record), each
// next S/N by the counters'. Whether the document changed.
bool put_back_station_lines(platform::ini_document& document)
{
    bool changed = drop_cut_line(document);
    std::vector<std::string> present;
    for (const std::string& entry : document.section_entries(values_section).value_or(std::vector<std::string>{}))
        if (const std::size_t equals = entry.find('='); equals != std::string::npos)
            present.push_back(to_upper(entry.substr(0, equals)));
    std::sort(present.begin(), present.end());
    const auto holds = [&](std::string_view key) {
        return std::binary_search(present.begin(), present.end(), to_upper(std::string(key)));
    };
    const bool sealed = holds(registry_crc_sum);
    for (const platform::ini_entry& line : settings_lines) {
        if (!sealed || !holds(line.key))
            changed |= set_where_it_differs(document, values_section, line.key, line.value);
    }
    for (const station_line& line : lines_beside) {
        if (document.get(line.section, line.key))
            continue;
        document.set(line.section, line.key, line.value);
        changed = true;
    }
    return changed;
}

// A write of the settings file in the station's process: its own edit, then
// the station's own values merged for write, in one load and one replace
// under own_values_mutex; made tells what the merge made of the file stored.
int write_with_own_values(const platform::ini_edit& edit, const own_write& write, own_merge& made)
{
    const own_lock guard(own_values_mutex);
    const std::optional<settings_file_folder> here = settings_folder_here();
    std::vector<station_line> beside;
    const int error = platform::settings_store_write([&](platform::ini_document& document) {
        const bool put_back = put_back_station_lines(document);
        const int own = edit(document);
        if (own != 0 && own != platform::ini_edit_nothing)
            return own;
        const int merged = merge_own_values(document, write, here, made);
        if (merged != 0 && merged != platform::ini_edit_nothing)
            return merged;
        beside = lines_beside_in(document);
        return own == 0 || merged == 0 || put_back ? 0 : platform::ini_edit_nothing;
    });
    if (error != 0)
        return error;
    if (made.generation) {
        generation = *made.generation;
        generation_due = false;
    }
    lines_beside = std::move(beside);
    for (std::size_t at = 0; at < counter_count; ++at) {
        if (!made.typed_written[at])
            continue;
        counter_states[at].typed.reset();
        counter_states[at].from_page = false;
        own_file_due = true;
    }
    return 0;
}

// Every other write of the settings file in the station's process (the
// settings, the password, a file dialog's memory, a key's removal) only
// merges: registered as the program starts, so every write of the store
// goes through it.
int merge_into_write(const platform::ini_edit& edit)
{
    own_merge made;
    return write_with_own_values(edit, own_write{}, made);
}

const bool own_values_hooked = (platform::set_settings_write_hook(merge_into_write), true);

// A save of the station that merges the own values and makes the hand-out
// or range of write: the look before it, the write, the look after it; the
// caller holds own_values_mutex. made tells what the merge made. On success
// the station's memory takes the merged values: the record, and each
// counter moved forward (or as typed, or past the one handed out).
station_save save_own(const own_write& write, own_merge& made)
{
    (void)own_values_hooked;
    made = own_merge{};
    station_save_check before = check_station_settings_save();
    if (!before.refusal.empty())
        return {std::move(before.refusal), before.withheld, 0};
    station_save saved = finish_station_save(write_with_own_values(
        [](platform::ini_document&) { return platform::ini_edit_nothing; }, write, made));
    if (!saved.refusal.empty() || saved.error != 0)
        return saved;
    if (made.range_merged) {
        address_range.read = true;
        address_range.reading.range = made.range;
        address_range.reading.unreadable.clear();
        address_range.reading.marked = address_range.reading.marked || made.record_written;
        if (write.hands_out(dut_value::bd_address) || write.how == own_write::kind::range)
            record_kept = true;
    }
    for (const counter_row& row : counter_rows) {
        const std::size_t at = index_of(row);
        if (!made.next[at])
            continue;
        // A take's next one follows the number given; a merge only moves
        // forward, unless the number was typed.
        const bool as_merged = made.typed_written[at] || write.hands_out(row.kind);
        const std::uint64_t counter = read_counter(*row.key);
        dc_set_size64(*row.key, as_merged ? *made.next[at] : std::max(counter, *made.next[at]));
        if (write.hands_out(row.kind))
            counter_states[at].kept = true;
    }
    return saved;
}

// The refusal of a save_own whose merge refused its hand-out.
bool merge_refused(const station_save& saved, const own_merge& made)
{
    return saved.error == ECANCELED && !made.refusal.empty();
}

// The text of a save of a counter's next S/N (number) that failed.
std::string counter_save_failure(const counter_row& row, std::uint64_t number, int error)
{
    return format_string("Cannot save %s next S/N %llu to %s: %s", row.whose, static_cast<unsigned long long>(number),
                         platform::settings_store_file().string().c_str(),
                         platform::settings_write_failure_text(error).c_str());
}

// The text of a save of a value handed out that failed.
std::string save_failure(dut_value kind, int error)
{
    if (const counter_row* row = counter_of(kind))
        return counter_save_failure(*row, read_counter(*row->key) + 1, error);
    return format_string("Cannot save the Bluetooth address given to %s: %s",
                         platform::settings_store_file().string().c_str(),
                         platform::settings_write_failure_text(error).c_str());
}

// The hand-out; the caller holds own_values_mutex.
value_take hand_out_value(dut_value kind)
{
    const int pool_kind = pool_kind_of(kind);
    if (pool_kind != 0) {
        for (pool_entry& entry : pool_of(pool_kind)) {
            if (!entry.in_use) {
                entry.in_use = true;
                return {true, entry.value, {}, false};
            }
        }
    }
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        return {false, 0, std::string(kind_name(kind)) + " was not given.\n" + refusal, false};
    own_merge made;
    station_save saved = save_own(own_write{own_write::kind::hand_out, kind}, made);
    if (!saved.refusal.empty())
        return {false, 0, std::move(saved.refusal), saved.withheld};
    if (merge_refused(saved, made))
        return {false, 0, made.refusal, false};
    if (saved.error != 0)
        return {false, 0, save_failure(kind, saved.error), false};
    if (kind == dut_value::bd_address)
        mirror_next(address_range.reading.range);
    // The settings file counts it as given: where the own file does not
    // take it, it is skipped, never given.
    if (std::string failure = keep_memory_in_own_file(); !failure.empty())
        return {false, 0, std::move(failure), false};
    if (pool_kind != 0)
        pool_of(pool_kind).push_back(pool_entry{true, made.given});
    return {true, made.given, {}, false};
}

// A take for a caller that gets a number: all ones when none is given (traced).
std::uint64_t take_number(dut_value kind)
{
    const value_take taken = hand_out_value(kind);
    if (!taken.failure.empty())
        get_trace_printer()("[ERROR] %s", taken.failure.c_str());
    return taken.given ? taken.value : all_ones;
}

// A number the store holds as a value's decimal text; nothing when the
// value is missing or not a whole number below all ones.
std::optional<std::uint64_t> stored_number(const std::string& name)
{
    const std::uint64_t number = text_to_uint64(platform::settings_read_value(name).value_or(""), 10);
    if (number == all_ones)
        return std::nullopt;
    return number;
}

// The log serial number the store's rows go on from, its next one given:
// the greater of that and the sealed one.
std::optional<std::uint64_t> log_serial_going_on(const std::optional<std::uint64_t>& next)
{
    const auto sealed = stored_number(setting_value_name(SI64_SERIAL_NUM));
    if (sealed && next)
        return std::max(*sealed, *next);
    return next ? next : sealed;
}

// Kind 3's counter: the range's next address.
std::uint64_t next_address()
{
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty() || reading.range.count == 0)
        return all_ones;
    return reading.range.next;
}

// A range as a start box names it.
std::string range_text(const bt_address_range& range)
{
    return format_string("%s to %s (%u addresses)", page_text(range.start).c_str(),
                         page_text(range.start + range.count - 1).c_str(), static_cast<unsigned>(range.count));
}

// Where a start takes each counter from.
enum class counters_source {
    both_files,       // the settings file's line where larger than the own file's
    own_file_alone,   // the settings file is not taken
    settings_lines,   // the own file is the older: the lines as written
};

// A counter's value in the settings file that a start did not take: the
// file's (its line where one stands, else its sealed value) and the
// station's own.
struct value_not_taken {
    const counter_row* row;
    std::uint64_t theirs;
    std::uint64_t ours;
    bool line;   // theirs is its line
};

// What a start makes of one counter.
struct counter_start {
    std::optional<std::uint64_t> value;   // nothing: it stays as the settings loaded it
    bool typed = false;                   // written as it is by the next write, not merged
    bool kept = false;                    // its line is written at every write
    std::optional<value_not_taken> not_taken;
};

// One counter at a start from its line in the settings file, the own
// file's value (kept) and the sealed one as the settings loaded it (sealed;
// nothing where it does not read): see restore_counters.
counter_start reckon_counter(const counter_row& row, const std::optional<std::uint64_t>& line,
                             const std::optional<std::uint64_t>& kept, std::optional<std::uint64_t> sealed,
                             counters_source source, bool lines_read)
{
    counter_start start;
    start.kept = line.has_value() || kept.value_or(0) != 0;
    if (source == counters_source::own_file_alone && kept) {
        const std::uint64_t theirs = line ? *line : sealed.value_or(0);
        if (theirs != *kept)
            start.not_taken = value_not_taken{&row, theirs, *kept, line.has_value()};
        start.value = *kept;
        start.typed = true;   // written as it is, not merged with the settings file's
        return start;
    }
    if (source == counters_source::settings_lines && kept) {
        // The line as written, lower too: a value typed then.
        start.value = line.value_or(*kept);
        start.kept = true;
        return start;
    }
    if (kept && (line || !lines_read)) {
        start.value = line ? std::max(*line, *kept) : *kept;
        return start;
    }
    for (const std::optional<std::uint64_t>& next : {line, kept}) {
        if (!next || (sealed && *next <= *sealed))
            continue;
        sealed = *next;
        start.value = *next;
    }
    return start;
}

// The counters at a start; the caller holds own_values_mutex. Where the own
// file read, the station goes on from the values it handed out itself: each
// counter from the larger of the settings file's line (a Next raised by
// hand) and the own file's, or the own file's alone where the lines do not
// read; never from the sealed value, which a file put in while the station
// ran (another station's) may hold, and which no hand-out rewrites. A kind
// without its line, and a station without an own file, go on from the
// largest of the sealed value (or the default), the line and the own
// file's. Where the settings file is not taken (judge_at_start), each
// counter is the own file's alone, and the settings file's values not taken
// (its line where one stands, else the sealed value) are told; where the
// own file is the older, each goes on from the line as written.
std::vector<value_not_taken> restore_counters(const next_serials_reading& reading,
                                              const std::optional<own_values_kept>& own, counters_source source)
{
    std::vector<value_not_taken> not_taken;
    for (const counter_row& row : counter_rows) {
        counter_state& state = counter_states[index_of(row)];
        state = counter_state{};
        std::uint64_t current = 0;
        const bool held = dc_get_size64(*row.key, current) && current != all_ones;
        const counter_start start =
            reckon_counter(row, reading.*row.stored,
                           own ? std::optional<std::uint64_t>((*own).*row.in_own_file) : std::nullopt,
                           held ? std::optional<std::uint64_t>(current) : std::nullopt, source,
                           reading.unreadable.empty());
        state.kept = start.kept;
        if (start.typed)
            state.typed = start.value;
        if (start.value)
            dc_set_size64(*row.key, *start.value);
        if (start.not_taken)
            not_taken.push_back(*start.not_taken);
    }
    return not_taken;
}

// What a start makes of the settings file beside the own file.
struct start_judgement {
    std::uint64_t file_generation = 0;   // the settings file's (0 where it holds none)
    std::uint64_t ours_generation = 0;   // the own file's, or the settings file's for an earlier form
    std::uint64_t generation = 0;        // memory's from then on
    settings_file_judgement judgement = settings_file_judgement::taken;
    counters_source source = counters_source::both_files;
};

// The start's judgement of the settings file (document, its record as
// read) beside the own file's values (own; its generation where it held one) for the folder held
// (here), whose own file may have been written elsewhere. An own file of an
// earlier form stands for the settings file's generation; memory holds the
// larger of the two. The file is judged as every write judges it; one
// beside an own file written in another folder is asked only the range and
// the generation. A higher generation beside this folder's line means the
// own file is the older (the station ended after a write of typed values
// and before its own file took them, or the own file was put back alone):
// the counters go on from the settings file's lines.
start_judgement judge_at_start(const std::optional<platform::ini_document>& document,
                               const bt_address_range_reading& record, const std::optional<own_values_kept>& own,
                               const std::optional<std::uint64_t>& own_generation,
                               const std::optional<settings_file_folder>& here, bool own_elsewhere)
{
    start_judgement judged;
    judged.file_generation = document ? read_values_generation(*document).value_or(0) : 0;
    judged.ours_generation = own_generation.value_or(judged.file_generation);
    judged.generation = own ? std::max(judged.ours_generation, judged.file_generation) : judged.file_generation;
    if (!own || !document)
        return judged;
    judged.judgement = judge_settings_file(*document, record, judged.file_generation,
                                           own_elsewhere ? std::nullopt : here, own->record, judged.ours_generation);
    const std::optional<settings_file_folder> line = read_settings_file_folder(*document);
    if (judged.judgement == settings_file_judgement::higher_generation && line && !own_elsewhere &&
        !names_another_folder(line, here))
        judged.source = counters_source::settings_lines;
    else if (judged.judgement != settings_file_judgement::taken)
        judged.source = counters_source::own_file_alone;
    return judged;
}

// "log S/N 3, device name S/N 3" of the values (theirs, or ours).
std::string values_text(const std::vector<value_not_taken>& values, bool theirs)
{
    std::string text;
    for (const value_not_taken& value : values)
        text += std::string(text.empty() ? "" : ", ") + value.row->named + " " +
                decimal(theirs ? value.theirs : value.ours);
    return text;
}

// The box of a settings file whose record holds another range than the own
// file's, and which names this folder or none. It offers none of the file's
// values: they are the later ones only where the station ended between the
// two writes of an APPLY (typed then) or where its own file was put back
// alone from a backup, and a counter lowered by a value typed since cannot
// tell them from values given already.
std::string another_range_box(const bt_address_range& theirs, const bt_address_range& ours,
                              const std::vector<value_not_taken>& not_taken)
{
    return "The settings file " + platform::settings_store_file().string() + " holds the Bluetooth address range " +
           range_text(theirs) + ", not this station's last, " + range_text(ours) +
           ", which the file of the values it handed out, " + own_values_file().string() +
           ", keeps: a backup restored, a file from another station, or the station ended between its two writes "
           "at an APPLY.\nThe station goes on in its own range and takes the log's, the device name's and the "
           "accessory's S/N from its own file alone" +
           (not_taken.empty() ? std::string(".")
                              : "; it did not take the settings file's " + values_text(not_taken, true) +
                                    " (this station's own: " + values_text(not_taken, false) + ").") +
           "\nWhere the station ended during an APPLY, the settings file's values are the ones typed then: do that "
           "APPLY again (a range that holds an address ever given is still refused); where this station's own file, " +
           own_values_file().filename().string() +
           ", was put back alone from a backup, type a Bluetooth address range and each next S/N past the last "
           "values given, then APPLY; otherwise (a backup of the settings file, another station's file) type none "
           "of them.";
}

// The box of a settings file of an earlier generation than the own file's
// (theirs below ours), or of a higher one without this folder's line, which
// names this folder or none and holds this station's range: a copy from
// before a value typed since. It offers none of the file's values.
std::string earlier_copy_box(std::uint64_t theirs, std::uint64_t ours, const std::vector<value_not_taken>& not_taken)
{
    return "The settings file " + platform::settings_store_file().string() + " holds values of another time (their "
           "generation " + decimal(theirs) + ") than the file of the values this station handed out, " +
           own_values_file().string() + " (generation " + decimal(ours) +
           "): a copy from before a value typed on the pages since (a backup, an editor's buffer) was put in.\nThe "
           "station goes on from its own file alone; it did not take the settings file's " +
           values_text(not_taken, true) + " (this station's own: " + values_text(not_taken, false) +
           ").\nNone of the settings file's values is to be typed on the pages.";
}

// The one line of a box where the own file is the older: the counters go on
// from the settings file's lines as written.
std::string own_file_older_box(const next_serials_reading& reading)
{
    std::string values;
    for (const counter_row& row : counter_rows)
        if (const std::optional<std::uint64_t> line = reading.*row.stored)
            values += std::string(values.empty() ? "" : ", ") + row.named + " " + decimal(*line);
    return "The settings file " + platform::settings_store_file().string() + " was written after the file of the "
           "values this station handed out, " + own_values_file().string() + ", last took them (the station ended "
           "between the two, or that file was put back alone from a backup): the station goes on from the settings "
           "file's " + (values.empty() ? std::string("values") : values) + ".";
}

// The box of a settings file written in another settings folder or on
// another machine beside this station's own file: none of its values is
// taken, nor offered.
std::string settings_file_elsewhere_box(const settings_file_folder& there, const settings_file_folder& here,
                                        const bt_address_range& theirs, const bt_address_range& ours,
                                        const std::vector<value_not_taken>& not_taken)
{
    std::string values = values_text(not_taken, true);
    if (theirs.count != 0 && (theirs.start != ours.start || theirs.count != ours.count))
        values = "Bluetooth address range " + range_text(theirs) + (values.empty() ? "" : ", ") + values;
    return "The settings file " + platform::settings_store_file().string() + " was written " +
           written_elsewhere_text(there, here) +
           ": another station's file, or a copy of one from an earlier time.\nThe station goes on in its own range "
           "and takes the log's, the device name's and the accessory's S/N from its own file alone, " +
           own_values_file().string() + ", and counts every Bluetooth address the settings file records as given" +
           (values.empty() ? std::string(".") : "; it did not take the settings file's " + values + ".") +
           "\nNone of the settings file's values is to be typed on the pages: they are another station's, or "
           "behind this station's own.\nWhere the station whose file it is still runs, give this station before its "
           "first DUT a Bluetooth address range that no other station uses and S/Ns from a block of their own; then "
           "APPLY.";
}

// The values the station gives next, for a box to hold beside the log's
// last rows; the caller holds own_values_mutex.
std::string next_values_text()
{
    std::string text = "Its next values, past the last values given: ";
    const bt_address_range& range = address_range.reading.range;
    if (address_range.reading.unreadable.empty() && range.count != 0 && range.left != 0)
        text += "Bluetooth address " + page_text(range.next) + " (of the range " + range_text(range) + "), ";
    for (const counter_row& row : counter_rows)
        text += std::string(row.named) + " " + decimal(read_counter(*row.key)) +
                (&row == &counter_rows[counter_count - 1] ? "." : ", ");
    return text;
}

// What a second station, or one set up from another station's settings
// file, is given before its first DUT.
constexpr const char* block_of_its_own =
    "before its first DUT, give it on the pages a Bluetooth address range that no other station uses, outside the "
    "first station's range (whose rest the first goes on giving), and S/Ns (the log's, the device name's, the "
    "accessory's) from a block of their own that the first station's counters will not reach; then APPLY.";

// What to do where the station's files were written elsewhere (a settings
// folder moved, restored, or copied for a second station), one cause a line.
std::string causes_of_elsewhere()
{
    return std::string("\nWhere the settings folder was moved here from there (another disk or machine) and no "
                       "station runs on it there any more, there is nothing to do.\nWhere it was restored from a "
                       "backup on this station: before its first DUT, give it on the pages a Bluetooth address range "
                       "and S/Ns past the last values given; then APPLY.\nWhere it was copied for a second station, "
                       "or set up from another station's settings file: ") +
           block_of_its_own;
}

// The box of a station without its own file whose settings file names no
// folder and holds a value given: set up from another station's file (a
// template, or a file of a station that has handed nothing out on this
// release), or upgraded from a release that kept no own file.
std::string no_folder_named_box()
{
    return "The settings file " + platform::settings_store_file().string() +
           " holds values given but names no settings folder they were handed out in, and no file of the values "
           "this station handed out stands beside it: a station set up from another station's settings file, or "
           "this station upgraded from a release that kept no such file.\n" + next_values_text() +
           "\nWhere it was set up from another station's settings file: " + block_of_its_own +
           "\nWhere this station was upgraded from a release that kept no such file: nothing to do, but where an "
           "S/N was typed lower under that release, type that block's next on the pages before the first DUT.";
}

// Whether a settings file holds a value given: a span of its record, a
// next S/N's line above 0, or (sealed, the seal holding) an S/N above 0.
bool holds_a_value_given(const bt_address_range_reading& record, const next_serials_reading& reading,
                         bool sealed_above_0)
{
    if (record.unreadable.empty() && !record.range.given.empty())
        return true;
    for (const counter_row& row : counter_rows)
        if ((reading.*row.stored).value_or(0) > 0)
            return true;
    return sealed_above_0;
}

}  // namespace

value_take hand_out(dut_value kind)
{
    const own_lock guard(own_values_mutex);
    return hand_out_value(kind);
}

void access_serial_num(int op, std::uint64_t& value)
{
    const own_lock guard(own_values_mutex);
    switch (op) {
    case serial_op_set: {
        counter_state& state = counter_states[index_of(*counter_of(dut_value::log_serial))];
        dc_set_size64(SI64_SERIAL_NUM, value);
        state.typed = value;
        state.from_page = true;
        return;
    }
    case serial_op_get:
        value = read_counter(SI64_SERIAL_NUM);
        return;
    case serial_op_take:
        value = take_number(dut_value::log_serial);
        return;
    default:
        return;
    }
}

next_serials_reading stored_next_serials()
{
    next_serials_reading reading;
    const std::filesystem::path file = platform::settings_store_file();
    int error = 0;
    std::string why;
    const auto document = platform::settings_store_load(&error, &why);
    if (!document) {
        // No file at the store's name (nor a folder for it): it holds none.
        if (error != ENOENT && error != ENOTDIR)
            reading.unreadable = next_log_serial_unreadable(file, why);
        return reading;
    }
    const own_values values = read_own_values(*document);
    // A fault of any own value refuses them all, in that value's words.
    reading.unreadable = own_values_unreadable(file, values);
    if (!reading.unreadable.empty())
        return reading;
    for (const counter_row& row : counter_rows)
        reading.*row.stored = values.*row.in_file;
    return reading;
}

std::optional<std::uint64_t> stored_log_serial_number() { return log_serial_going_on(stored_next_serials().next); }

void restore_own_values()
{
    const own_lock guard(own_values_mutex);
    const next_serials_reading reading = stored_next_serials();
    start_refusal = reading.unreadable;
    if (!reading.unreadable.empty())
        get_trace_printer()("[ERROR] %s", reading.unreadable.c_str());
    const std::string refusal = own_file_refusal();
    if (!refusal.empty())
        get_trace_printer()("[ERROR] %s", refusal.c_str());
    // Whose each file is: the folder held (here), the folder the own file
    // was written in, the one the settings file's line names.
    const std::optional<settings_file_folder> here = settings_folder_here();
    const std::optional<own_values_kept> own = own_values_at_start();
    const std::optional<settings_folder_identity> own_in = own_values_written_in();
    // One load of the settings file for its line, its record and the lines beside.
    const auto document = platform::settings_store_load();
    if (document)
        lines_beside = lines_beside_in(*document);
    const std::optional<settings_file_folder> line =
        document ? read_settings_file_folder(*document) : std::optional<settings_file_folder>();
    const bool own_elsewhere = here && own_in && !same_settings_folder(*own_in, here->identity);
    // The sealed S/Ns as the settings loaded them (their defaults, 0, where
    // the seal does not hold), before the counters' first reading.
    bool sealed_above_0 = false;
    for (const counter_row& row : counter_rows)
        sealed_above_0 |= read_counter(*row.key) != 0 && read_counter(*row.key) != all_ones;
    const bool line_elsewhere = names_another_folder(line, here);
    // The settings file's record, read once for the judgement and the
    // range's first reading.
    const bt_address_range_reading settings_range =
        document ? read_bt_address_range(platform::settings_store_file(), *document) : read_store_bt_address_range();
    const std::optional<std::uint64_t> own_generation = own_values_generation_at_start();
    const start_judgement judged = judge_at_start(document, settings_range, own, own_generation, here, own_elsewhere);
    generation = judged.generation;
    generation_due = !own_generation && refusal.empty();
    own_file_stands = own.has_value();
    const bool settings_elsewhere = judged.judgement == settings_file_judgement::another_folder;
    const bool another_range = judged.judgement == settings_file_judgement::another_range;
    const bool own_file_older = judged.source == counters_source::settings_lines;
    const bool earlier_copy = !own_file_older && (judged.judgement == settings_file_judgement::lower_generation ||
                                                  judged.judgement == settings_file_judgement::higher_generation);
    // The range's first reading, the own file's merged in.
    take_first_reading(settings_range, judged.source == counters_source::own_file_alone);
    const std::vector<value_not_taken> not_taken = restore_counters(reading, own, judged.source);
    // One box for one cause: the own file written elsewhere says it alone.
    if (own_elsewhere) {
        settings_file_folder there{*own_in, {}};
        if (line && same_settings_folder(line->identity, *own_in))
            there.path = line->path;
        add_start_notice("The file of the values this station handed out, " + own_values_file().string() +
                         ", was written " + written_elsewhere_text(there, *here) + ".\n" + next_values_text() +
                         causes_of_elsewhere());
        return;
    }
    if (settings_elsewhere) {
        add_start_notice(settings_file_elsewhere_box(*line, *here, settings_range.range, own->record, not_taken));
        return;
    }
    if (line_elsewhere && refusal.empty()) {
        add_start_notice("The settings file " + platform::settings_store_file().string() + " was written " +
                         written_elsewhere_text(*line, *here) +
                         ", and no file of the values this station handed out stands beside it: a station set up "
                         "from another station's settings file, or a settings folder moved or restored without "
                         "that file.\n" + next_values_text() + causes_of_elsewhere());
        return;
    }
    if (here && !own && refusal.empty() && !line && document &&
        holds_a_value_given(settings_range, reading, sealed_above_0)) {
        add_start_notice(no_folder_named_box());
        return;
    }
    if (another_range) {
        add_start_notice(another_range_box(settings_range.range, own->record, not_taken));
        return;
    }
    // An earlier copy names the lines it holds: a file made anew in place
    // of a missing one holds none, and is no copy.
    std::vector<value_not_taken> lines_not_taken;
    std::copy_if(not_taken.begin(), not_taken.end(), std::back_inserter(lines_not_taken),
                 [](const value_not_taken& value) { return value.line; });
    if (earlier_copy && !lines_not_taken.empty()) {
        add_start_notice(earlier_copy_box(judged.file_generation, judged.ours_generation, lines_not_taken));
        return;
    }
    if (own_file_older)
        add_start_notice(own_file_older_box(reading));
}

std::array<std::uint64_t, 3> serials_a_start_goes_on_from(const own_values_file_reading& own_file,
                                                          const std::optional<settings_folder_identity>& folder,
                                                          bool seal_holds)
{
    const next_serials_reading reading = stored_next_serials();
    const auto document = platform::settings_store_load();
    std::optional<own_values_kept> own;
    std::optional<std::uint64_t> own_generation;
    if (own_file.found && own_file.unreadable.empty()) {
        own = own_file.values;
        if (own_file.form >= own_values_form_with_generation)
            own_generation = own_file.values.generation;
    }
    std::optional<settings_file_folder> here;
    if (folder)
        here = settings_file_folder{*folder, {}};
    const bool own_elsewhere = here && own_file.written_in && !same_settings_folder(*own_file.written_in, *folder);
    const bt_address_range_reading record =
        document ? read_bt_address_range(platform::settings_store_file(), *document) : bt_address_range_reading{};
    const counters_source source = judge_at_start(document, record, own, own_generation, here, own_elsewhere).source;
    std::array<std::uint64_t, 3> serials{};
    for (const counter_row& row : counter_rows) {
        // The sealed value as a start loads it: its default, 0, where the
        // seal does not hold.
        const std::optional<std::uint64_t> sealed =
            seal_holds ? stored_number(setting_value_name(*row.key)) : std::optional<std::uint64_t>(0);
        const counter_start start =
            reckon_counter(row, reading.*row.stored,
                           own ? std::optional<std::uint64_t>((*own).*row.in_own_file) : std::nullopt, sealed,
                           source, reading.unreadable.empty());
        serials[index_of(row)] = start.value ? *start.value : sealed.value_or(0);
    }
    return serials;
}

std::string log_serial_start_refusal()
{
    const own_lock guard(own_values_mutex);
    return start_refusal;
}

std::string catch_up_log_serial_number()
{
    const own_lock guard(own_values_mutex);
    if (!start_refusal.empty())
        return start_refusal + "\r\nThe station reads it when it starts: once it is corrected, close the station "
                               "and start it again";
    // A store behind the S/N (a row's next S/N it did not take, an S/N set
    // on the SYSTEM page) gets it, and every write from then on.
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        return refusal;
    const next_serials_reading reading = stored_next_serials();
    if (!reading.unreadable.empty())
        return reading.unreadable;
    counter_state& log = counter_states[index_of(*counter_of(dut_value::log_serial))];
    const bool kept = log.kept;
    if (log_serial_going_on(reading.next).value_or(0) < read_counter(SI64_SERIAL_NUM))
        log.kept = true;
    own_merge made;
    station_save saved = save_own(own_write{own_write::kind::serial_set}, made);
    if (!saved.refusal.empty())
        return std::move(saved.refusal);
    if (merge_refused(saved, made) || saved.error != 0) {
        log.kept = kept;
        return merge_refused(saved, made) ? made.refusal
                                          : counter_save_failure(*counter_of(dut_value::log_serial),
                                                                 read_counter(SI64_SERIAL_NUM), saved.error);
    }
    return keep_memory_in_own_file();
}

std::string keep_typed_own_values()
{
    const own_lock guard(own_values_mutex);
    if (!own_file_due || !own_file_refusal().empty())
        return {};
    std::string failure = keep_memory_in_own_file();
    if (failure.empty())
        own_file_due = false;
    return failure;
}

void keep_settings_lines(std::vector<platform::ini_entry> lines)
{
    const own_lock guard(own_values_mutex);
    settings_lines = std::move(lines);
}

void make_serial_number(int kind, int op, std::uint64_t& value)
{
    const std::optional<dut_value> of = dut_value_of(kind);
    if (!of)
        return;
    const counter_row* row = counter_of(*of);
    {
        const own_lock guard(own_values_mutex);
        switch (op) {
        case serial_op_set:
            if (row != nullptr) {
                dc_set_size64(*row->key, value);
                counter_states[index_of(*row)].typed = value;
                counter_states[index_of(*row)].from_page = true;
            }
            serial_pool[kind].clear();
            break;
        case serial_op_get:
            value = row == nullptr ? next_address() : read_counter(*row->key);
            return;
        case serial_op_take:
            value = take_number(*of);
            return;
        case serial_op_commit: {
            auto& pool = pool_of(kind);
            const auto found =
                std::find_if(pool.begin(), pool.end(), [&](const pool_entry& e) { return e.value == value; });
            if (found != pool.end())
                pool.erase(found);
            break;
        }
        case serial_op_release:
            for (auto& entry : pool_of(kind)) {
                if (entry.value == value) {
                    entry.in_use = false;
                    break;
                }
            }
            break;
        default:
            return;
        }
    }
    // A run's address came back or left for good, or a new range began: an
    // address check that waits for the outcome looks again.
    if (kind == serial_kind_bd_address)
        wake_bt_address_waiters();
}

bt_address_range_reading bd_address_range()
{
    const own_lock guard(own_values_mutex);
    return range_state();
}

std::string apply_bd_address_range(std::uint64_t start, std::uint32_t count)
{
    std::string failure;
    {
        const own_lock guard(own_values_mutex);
        (void)range_state();
        if (std::string refusal = bt_address_range_refusal(start, count); !refusal.empty())
            return refusal;
        if (std::string refusal = own_file_refusal(); !refusal.empty())
            return refusal;
        own_merge made;
        station_save saved = save_own(own_write{own_write::kind::range, dut_value::bd_address, start, count}, made);
        if (!saved.refusal.empty())
            return std::move(saved.refusal);
        if (merge_refused(saved, made))
            return made.refusal;
        if (saved.error != 0)
            return format_string("Cannot save the Bluetooth address range to %s: %s",
                                 platform::settings_store_file().string().c_str(),
                                 platform::settings_write_failure_text(saved.error).c_str());
        serial_pool[serial_kind_bd_address].clear();
        mirror_next(address_range.reading.range);
        failure = keep_memory_in_own_file();
    }
    wake_bt_address_waiters();
    return failure;
}

void mirror_bd_address_range()
{
    const own_lock guard(own_values_mutex);
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty()) {
        // No next address can be told: Current shows nothing.
        dc_remove_element(SI64_BTADDR_CURRENT_ADDR);
        return;
    }
    if (reading.range.count == 0)
        return;
    const bt_address_range& range = reading.range;
    if (range.next < bd_address_space_end)
        dc_set_size64(SI64_BTADDR_START_ADDR, range.next);
    dc_set_size(SIZE_BTADDR_COUNT, range.left);
    mirror_next(range);
}

serial_pool_counts serial_pool_count(int kind)
{
    const own_lock guard(own_values_mutex);
    serial_pool_counts counts;
    const auto found = serial_pool.find(kind);
    if (found == serial_pool.end())
        return counts;
    for (const pool_entry& entry : found->second)
        ++(entry.in_use ? counts.in_use : counts.free);
    return counts;
}

std::vector<address_span> bd_addresses_given()
{
    const own_lock guard(own_values_mutex);
    return range_state().range.given;
}

// Called only by the tests' reset (store_reset.h): the pools empty, the
// address range read from the store again at its next use and no refusal of
// the log's next S/N kept, as at program start.
void clear_serial_pools_for_tests()
{
    const own_lock guard(own_values_mutex);
    serial_pool.clear();
    address_range = held_range{};
    record_kept = false;
    counter_states = {};
    settings_lines.clear();
    lines_beside.clear();
    start_refusal.clear();
    own_file_due = false;
    generation = 0;
    generation_due = false;
    own_file_stands = false;
}

}  // namespace zvbttool::benchrun
