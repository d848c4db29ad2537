#include "benchrun/core/serial_counters.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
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
#include "benchrun/core/own_values_file.h"
#include "benchrun/core/station_settings_lock.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

struct pool_entry {
    bool in_use = false;
    std::uint64_t value = 0;
};

// The address range's state: read from the store at its first use.
struct held_range {
    bool read = false;
    bt_address_range_reading reading;
};

// What a write of the settings file hands out or applies.
struct own_write {
    enum class kind {
        none,      // only merges
        address,   // hands out the range's next address
        serial,    // hands out the log's next S/N
        range,     // applies start and count
        serial_set // merges the S/N, refused while it does not read
    };
    kind what = kind::none;
    std::uint64_t start = 0;
    std::uint32_t count = 0;
};

// What the merge made of the file a write loaded (each load's: a write may
// load the file again, and the last load's is what was stored).
struct own_merge {
    bool range_merged = false;
    bt_address_range range;
    bool record_written = false;
    std::optional<std::uint64_t> next_serial;
    bool typed_written = false;
    std::uint64_t given = 0;
    std::string refusal;
};

// The station's own values (the log's S/N, the address range and its
// record), the pools, and every write that merges them: one lock, taken
// before the settings write's own lock (a write through the store's hook
// takes it again on the thread that holds it).
std::recursive_mutex own_values_mutex;
using own_lock = std::lock_guard<std::recursive_mutex>;

std::map<int, std::list<pool_entry>> serial_pool;   // guarded by own_values_mutex
held_range address_range;                           // guarded by own_values_mutex
// The record is written at every write: the file held one of the present
// form at the first reading, or a range was applied or an address given.
bool record_kept = false;                           // guarded by own_values_mutex
// NEXT_SERIAL_NUM is written at every write: the start read one, an S/N was
// taken, or an APPLY with the log on set one.
bool serial_kept = false;                           // guarded by own_values_mutex
// An S/N typed on the SYSTEM page and applied, written as typed by the next
// write that writes the S/N.
std::optional<std::uint64_t> typed_serial;          // guarded by own_values_mutex
// The settings and their seal as the last settings save wrote them, or as
// the start read them: put back into a file that holds none.
std::vector<platform::ini_entry> settings_lines;    // guarded by own_values_mutex
// Why the store's next S/N did not read at the start; guarded by own_values_mutex.
std::string start_refusal;
// The record the own file held at the start, while the settings file's
// does not read: written back into the own file as it was.
bt_address_range own_record_at_start;               // guarded by own_values_mutex
// A counter typed on the SYSTEM page and applied since the own file was
// last written: the next settings save writes it there as typed.
bool own_file_due = false;                          // guarded by own_values_mutex

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

const std::string* counter_key(int kind)
{
    switch (kind) {
    case serial_kind_device_name:
        return &SI64_DEVICE_NAME_SN;
    case serial_kind_accessory:
        return &SI64_SPP_ACC_SN;
    case serial_kind_bd_address:
        return &SI64_BTADDR_CURRENT_ADDR;
    default:
        return nullptr;
    }
}

std::uint64_t read_counter(const std::string& key)
{
    std::uint64_t value = 0;
    (void)dc_get_size64(key, value);
    return value;
}

bt_address_range merged_range(const bt_address_range& station, const bt_address_range& file);

// Why every hand-out is refused: the own file of the station that holds
// its folder in this process did not read at the start. Empty when it read,
// nothing stood there, or no station runs here (a tool or a test writing
// the store), which keeps no own file.
std::string own_file_refusal()
{
    const station_own_file own = station_own_values_file();
    if (!own.held || own.unreadable.empty())
        return {};
    return own.unreadable +
           ": nothing is handed out (Bluetooth addresses, log S/N, device name and accessory S/N)\n"
           "Close this station, restore the file or remove it (its values then stand in the settings file alone), "
           "and start the station again.";
}

// The kind's pool; a kind used before any set is traced and starts empty.
std::list<pool_entry>& pool_of(int kind)
{
    const auto found = serial_pool.find(kind);
    if (found != serial_pool.end())
        return found->second;
    get_trace_printer()("[ERROR]the serial number type not init : %d", kind);
    return serial_pool[kind];
}

// The range's first reading, as the start's, merged with the own file's
// record (the union; the range the settings file's where it holds one):
// the record is kept from then on when it stood there in the present form
// and read, or the own file held one.
void take_first_reading(bt_address_range_reading reading)
{
    address_range.read = true;
    address_range.reading = std::move(reading);
    record_kept = address_range.reading.present_form && address_range.reading.unreadable.empty();
    own_record_at_start = bt_address_range{};
    if (const auto own = station_own_values_at_start();
        own && (own->record.count != 0 || !own->record.given.empty())) {
        own_record_at_start = own->record;
        if (address_range.reading.unreadable.empty()) {
            address_range.reading.range = merged_range(address_range.reading.range, own->record);
            record_kept = true;
        }
    }
    if (!address_range.reading.unreadable.empty())
        get_trace_printer()("[ERROR] %s", address_range.reading.unreadable.c_str());
}

// The range's state; the caller holds own_values_mutex.
const bt_address_range_reading& range_state()
{
    if (!address_range.read)
        take_first_reading(read_store_bt_address_range());
    return address_range.reading;
}

// An address as the BT ADDRESS page writes it (00:11:22:40:00:00).
std::string page_text(std::uint64_t address) { return bd_address_to_text(address, ":"); }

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
    const bt_address_range_reading& reading = range_state();
    values.record = reading.unreadable.empty() ? reading.range : own_record_at_start;
    values.next_log_serial = read_counter(SI64_SERIAL_NUM);
    values.next_device_name_sn = read_counter(SI64_DEVICE_NAME_SN);
    values.next_accessory_sn = read_counter(SI64_SPP_ACC_SN);
    return values;
}

// Why the own file did not take values, naming it; empty when it did.
std::string own_file_failure(const own_values_kept& values)
{
    const int error = write_station_own_values_file(values);
    if (error == 0)
        return {};
    return "Cannot save the values this station handed out to " + station_own_values_file().file.string() + ": " +
           platform::system_error_text(error);
}

// The own file written from memory, where a station holds its folder;
// why it did not take them, else empty.
std::string keep_memory_in_own_file()
{
    if (!station_own_values_file().held)
        return {};
    return own_file_failure(memory_values());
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

// The station's range merged forward with the file's: the record the union
// of both; Next past the last address given in the station's range (an
// address skipped in a gap is never given), and no nearer than the file's
// Next where the file's range is the station's (same start and count: a
// Next raised by hand while the station runs, which a start would take
// too), Left what is left of the station's end from there. A station with
// no range applied takes the file's as if read at its start; a range in
// the file that differs keeps only its record.
bt_address_range merged_range(const bt_address_range& station, const bt_address_range& file)
{
    bt_address_range merged = station;
    if (merged.count == 0) {
        merged.start = file.start;
        merged.count = file.count;
        merged.next = file.next;
        merged.left = file.left;
    }
    merged.given = union_of_spans(station.given, file.given);
    if (merged.count == 0)
        return merged;
    const std::uint64_t end = bt_address_range_end(merged);
    if (file.start == merged.start && file.count == merged.count)
        merged.next = std::max(merged.next, std::min(file.next, end));
    for (auto span = merged.given.rbegin(); span != merged.given.rend(); ++span) {
        if (span->first >= end || span->end <= merged.start)
            continue;
        merged.next = std::max(merged.next, std::min(span->end, end));
        break;
    }
    merged.left = static_cast<std::uint32_t>(end - merged.next);
    return merged;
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

// The record merged into the file, with the write's hand-out or range;
// changed tells whether the document changed. 0, or ECANCELED with
// made.refusal when the hand-out or range is refused.
int merge_record(platform::ini_document& document, const std::filesystem::path& file, const own_write& write,
                 own_merge& made, bool& changed)
{
    const bool hands_out = write.what == own_write::kind::address || write.what == own_write::kind::range;
    const bt_address_range_reading in_file = read_bt_address_range(file, document);
    if (!address_range.read)
        take_first_reading(in_file);   // the file as this write found it
    if (!in_file.unreadable.empty()) {
        if (!hands_out)
            return 0;   // its lines stay as they stand
        made.refusal = in_file.unreadable;
        return ECANCELED;
    }
    const bt_address_range station =
        address_range.reading.unreadable.empty() ? address_range.reading.range : bt_address_range{};
    bt_address_range range = merged_range(station, in_file.range);
    if (write.what == own_write::kind::range && !continues(range, write.start, write.count)) {
        if (std::string refusal = given_in(write.start, write.count, range.given); !refusal.empty()) {
            made.refusal = std::move(refusal);
            return ECANCELED;
        }
        range.start = range.next = write.start;
        range.count = range.left = write.count;
    }
    if (write.what == own_write::kind::address) {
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

// The log's next S/N merged into the file: the larger of the file's and
// the station's, or the one typed on the SYSTEM page; a take hands out that
// one and writes the one after it. 0, or ECANCELED with made.refusal
// when the S/N does not read and the write hands one out or sets it.
int merge_serial(platform::ini_document& document, const std::filesystem::path& file, const own_write& write,
                 own_merge& made, bool& changed)
{
    const bool hands_out = write.what == own_write::kind::serial || write.what == own_write::kind::serial_set;
    const own_values values = read_own_values(document);
    if (std::string fault = own_values_unreadable(file, values); !fault.empty()) {
        if (!hands_out)
            return 0;   // its line stays as it stands
        made.refusal = std::move(fault);
        return ECANCELED;
    }
    std::uint64_t next = typed_serial ? *typed_serial
                                      : std::max(read_counter(SI64_SERIAL_NUM), values.next_serial.value_or(0));
    if (write.what == own_write::kind::serial) {
        if (std::string refusal = no_number_after(next, "The log's S/N"); !refusal.empty()) {
            made.refusal = std::move(refusal);
            return ECANCELED;
        }
        made.given = next;
        ++next;
    }
    made.next_serial = next;
    if (!(serial_kept || values.next_serial || write.what == own_write::kind::serial))
        return 0;
    made.typed_written = typed_serial.has_value();
    changed |= set_where_it_differs(document, values_section, std::string(registry_next_serial_num),
                                    format_string("%llu", static_cast<unsigned long long>(next)));
    return 0;
}

// The station's own values merged forward into the document a write of the
// settings file loaded, and the settings put back where it holds none. The
// caller holds own_values_mutex. 0 when the document changed,
// platform::ini_edit_nothing when not, ECANCELED when the write's hand-out
// is refused (made.refusal).
int merge_own_values(platform::ini_document& document, const own_write& write, own_merge& made)
{
    made = own_merge{};
    const std::filesystem::path file = platform::settings_store_file();
    bool changed = false;
    if (!settings_lines.empty() && !document.get(values_section, registry_crc_sum)) {
        for (const platform::ini_entry& line : settings_lines)
            changed |= set_where_it_differs(document, values_section, line.key, line.value);
    }
    if (const int refused = merge_record(document, file, write, made, changed); refused != 0)
        return refused;
    if (const int refused = merge_serial(document, file, write, made, changed); refused != 0)
        return refused;
    // An APPLY of a range saves it whole, as it stands or not.
    return changed || write.what == own_write::kind::range ? 0 : platform::ini_edit_nothing;
}

// A write of the settings file in the station's process: its own edit, then
// the station's own values merged for write, in one load and one replace
// under own_values_mutex; made tells what the merge made of the file stored.
int write_with_own_values(const platform::ini_edit& edit, const own_write& write, own_merge& made)
{
    const own_lock guard(own_values_mutex);
    const int error = platform::settings_store_write([&](platform::ini_document& document) {
        const int own = edit(document);
        if (own != 0 && own != platform::ini_edit_nothing)
            return own;
        const int merged = merge_own_values(document, write, made);
        if (merged != 0 && merged != platform::ini_edit_nothing)
            return merged;
        return own == 0 || merged == 0 ? 0 : platform::ini_edit_nothing;
    });
    if (error == 0 && made.typed_written) {
        typed_serial.reset();
        own_file_due = true;
    }
    return error;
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

// A save of the station (the looks before and after) that merges the own
// values and makes the hand-out or range of write; the caller holds
// own_values_mutex. made tells what the merge made. On success the
// station's memory takes the merged values: the record, and the S/N moved
// forward (or as typed).
station_save save_own(const own_write& write, own_merge& made)
{
    (void)own_values_hooked;
    made = own_merge{};
    station_save saved = save_station_settings([&] {
        return write_with_own_values([](platform::ini_document&) { return platform::ini_edit_nothing; }, write,
                                     made);
    });
    if (!saved.refusal.empty() || saved.error != 0)
        return saved;
    if (made.range_merged) {
        address_range.read = true;
        address_range.reading.range = made.range;
        address_range.reading.unreadable.clear();
        address_range.reading.marked = address_range.reading.marked || made.record_written;
        if (write.what == own_write::kind::address || write.what == own_write::kind::range)
            record_kept = true;
    }
    if (made.next_serial) {
        // A take's next one follows the S/N given (modulo 2^64); a merge
        // only moves forward, unless the S/N was typed.
        const bool as_merged = made.typed_written || write.what == own_write::kind::serial;
        const std::uint64_t counter = read_counter(SI64_SERIAL_NUM);
        dc_set_size64(SI64_SERIAL_NUM, as_merged ? *made.next_serial : std::max(counter, *made.next_serial));
        if (write.what == own_write::kind::serial)
            serial_kept = true;
    }
    return saved;
}

// The refusal of a save_own whose merge refused its hand-out.
bool merge_refused(const station_save& saved, const own_merge& made)
{
    return saved.error == ECANCELED && !made.refusal.empty();
}

bd_address_take take_address()
{
    auto& pool = pool_of(serial_kind_bd_address);
    for (auto& entry : pool) {
        if (!entry.in_use) {
            entry.in_use = true;
            return {true, entry.value, {}};
        }
    }
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        return {false, 0, std::move(refusal)};
    own_merge made;
    station_save saved = save_own(own_write{own_write::kind::address}, made);
    if (!saved.refusal.empty())
        return {false, 0, std::move(saved.refusal)};
    if (merge_refused(saved, made))
        return {false, 0, made.refusal};
    if (saved.error != 0)
        return {false, 0,
                format_string("Cannot save the Bluetooth address given to %s: %s",
                              platform::settings_store_file().string().c_str(),
                              platform::settings_write_failure_text(saved.error).c_str())};
    mirror_next(address_range.reading.range);
    // The settings file counts it as given: where the own file does not
    // take it, it is skipped, never given.
    if (std::string failure = keep_memory_in_own_file(); !failure.empty())
        return {false, 0, std::move(failure)};
    const std::uint64_t address = made.given;
    pool.push_back(pool_entry{true, address});
    return {true, address, {}};
}

// A device name's or an accessory's S/N (kind 1 or 2, its counter key): a
// pooled one, else the counter's once the own file holds the one after it
// (after the look a save makes first); the counter moves only then.
serial_number_take take_counter(int kind, const std::string& key)
{
    auto& pool = pool_of(kind);
    for (auto& entry : pool) {
        if (!entry.in_use) {
            entry.in_use = true;
            return {true, entry.value, {}};
        }
    }
    if (std::string refusal = own_file_refusal(); !refusal.empty())
        return {false, 0, std::move(refusal)};
    const std::uint64_t number = read_counter(key);
    const char* what = kind == serial_kind_device_name ? "The device name's S/N" : "The accessory's S/N";
    if (std::string refusal = no_number_after(number, what); !refusal.empty())
        return {false, 0, std::move(refusal)};
    if (station_own_values_file().held) {
        if (station_save_check looked = check_station_settings_save(); !looked.refusal.empty())
            return {false, 0, std::move(looked.refusal)};
        own_values_kept values = memory_values();
        (kind == serial_kind_device_name ? values.next_device_name_sn : values.next_accessory_sn) = number + 1;
        if (std::string failure = own_file_failure(values); !failure.empty())
            return {false, 0, std::move(failure)};
    }
    pool.push_back(pool_entry{true, number});
    dc_set_size64(key, number + 1);
    return {true, number, {}};
}

// make_serial_number's take: all ones when none is given (traced).
std::uint64_t take(int kind, const std::string& key)
{
    if (kind == serial_kind_bd_address) {
        const bd_address_take taken = take_address();
        if (!taken.given)
            get_trace_printer()("[ERROR] %s", taken.failure.c_str());
        return taken.given ? taken.address : all_ones;
    }
    const serial_number_take taken = take_counter(kind, key);
    if (!taken.given)
        get_trace_printer()("[ERROR] %s", taken.failure.c_str());
    return taken.given ? taken.number : all_ones;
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

// The text of a write of the log's next S/N that failed.
std::string serial_save_failure(std::uint64_t number, int error)
{
    return format_string("Cannot save the log's next S/N %llu to %s: %s", static_cast<unsigned long long>(number),
                         platform::settings_store_file().string().c_str(),
                         platform::settings_write_failure_text(error).c_str());
}

// The caller holds own_values_mutex. The S/N given is the larger of the
// station's and the file's, picked inside the write; it is given only when
// the settings file and the own file took the one after it. Where neither
// did, the counter stays; where the settings file did and the own file did
// not, it is skipped.
log_serial_take take_serial()
{
    log_serial_take taken;
    if (std::string refusal = own_file_refusal(); !refusal.empty()) {
        taken.failure = std::move(refusal);
        return taken;
    }
    own_merge made;
    station_save saved = save_own(own_write{own_write::kind::serial}, made);
    if (!saved.refusal.empty() || merge_refused(saved, made)) {
        taken.failure = !saved.refusal.empty() ? std::move(saved.refusal) : made.refusal;
        taken.withheld = saved.withheld;
        return taken;
    }
    if (saved.error != 0) {
        taken.failure = serial_save_failure(read_counter(SI64_SERIAL_NUM) + 1, saved.error);
        return taken;
    }
    if (std::string failure = keep_memory_in_own_file(); !failure.empty()) {
        taken.failure = std::move(failure);
        return taken;
    }
    taken.given = true;
    taken.serial = made.given;
    return taken;
}

// Kind 3's counter: the range's next address.
std::uint64_t next_address()
{
    const bt_address_range_reading& reading = range_state();
    if (!reading.unreadable.empty() || reading.range.count == 0)
        return all_ones;
    return reading.range.next;
}

}  // namespace

void access_serial_num(int op, std::uint64_t& value)
{
    const own_lock guard(own_values_mutex);
    switch (op) {
    case serial_op_set:
        dc_set_size64(SI64_SERIAL_NUM, value);
        typed_serial = value;
        return;
    case serial_op_get:
        value = read_counter(SI64_SERIAL_NUM);
        return;
    case serial_op_take: {
        const log_serial_take taken = take_serial();
        value = taken.given ? taken.serial : all_ones;
        if (!taken.failure.empty())
            get_trace_printer()("[ERROR] %s", taken.failure.c_str());
        return;
    }
    default:
        return;
    }
}

log_serial_take take_log_serial_number()
{
    const own_lock guard(own_values_mutex);
    return take_serial();
}

next_log_serial_reading stored_next_log_serial()
{
    next_log_serial_reading reading;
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
    // A fault of the record's mark refuses the S/N too, in the record's
    // words: the S/N itself may read.
    reading.unreadable = own_values_unreadable(file, values);
    if (reading.unreadable.empty())
        reading.next = values.next_serial;
    return reading;
}

std::optional<std::uint64_t> stored_log_serial_number() { return log_serial_going_on(stored_next_log_serial().next); }

void restore_own_values()
{
    const own_lock guard(own_values_mutex);
    const next_log_serial_reading reading = stored_next_log_serial();
    start_refusal = reading.unreadable;
    const std::optional<own_values_kept> own = station_own_values_at_start();
    serial_kept = reading.next.has_value() || (own && own->next_log_serial != 0);
    typed_serial.reset();
    if (!reading.unreadable.empty())
        get_trace_printer()("[ERROR] %s", reading.unreadable.c_str());
    if (const std::string refusal = own_file_refusal(); !refusal.empty())
        get_trace_printer()("[ERROR] %s", refusal.c_str());
    // Each counter goes on from the largest of what it holds (sealed, or
    // the default), the settings file's next S/N and the own file's.
    const auto raise = [](const std::string& key, std::optional<std::uint64_t> next) {
        std::uint64_t current = 0;
        const bool held = dc_get_size64(key, current) && current != all_ones;
        if (next && (!held || *next > current))
            dc_set_size64(key, *next);
    };
    raise(SI64_SERIAL_NUM, reading.next);
    if (!own)
        return;
    raise(SI64_SERIAL_NUM, own->next_log_serial);
    raise(SI64_DEVICE_NAME_SN, own->next_device_name_sn);
    raise(SI64_SPP_ACC_SN, own->next_accessory_sn);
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
    const next_log_serial_reading reading = stored_next_log_serial();
    if (!reading.unreadable.empty())
        return reading.unreadable;
    const bool kept = serial_kept;
    if (log_serial_going_on(reading.next).value_or(0) < read_counter(SI64_SERIAL_NUM))
        serial_kept = true;
    own_merge made;
    station_save saved = save_own(own_write{own_write::kind::serial_set}, made);
    if (!saved.refusal.empty())
        return std::move(saved.refusal);
    if (merge_refused(saved, made) || saved.error != 0) {
        serial_kept = kept;
        return merge_refused(saved, made) ? made.refusal
                                    : serial_save_failure(read_counter(SI64_SERIAL_NUM), saved.error);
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
    const std::string* key = counter_key(kind);
    if (key == nullptr)
        return;
    {
        const own_lock guard(own_values_mutex);
        switch (op) {
        case serial_op_set:
            if (kind != serial_kind_bd_address) {
                dc_set_size64(*key, value);
                own_file_due = true;
            }
            serial_pool[kind].clear();
            break;
        case serial_op_get:
            value = kind == serial_kind_bd_address ? next_address() : read_counter(*key);
            return;
        case serial_op_take:
            value = take(kind, *key);
            return;
        case serial_op_commit: {
            auto& pool = pool_of(kind);
            const auto found = std::find_if(pool.begin(), pool.end(), [&](const pool_entry& e) { return e.value == value; });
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

serial_number_take take_serial_number(int kind)
{
    const std::string* key = counter_key(kind);
    if (key == nullptr || kind == serial_kind_bd_address)
        return {false, 0, "No device name or accessory S/N counter"};
    const own_lock guard(own_values_mutex);
    return take_counter(kind, *key);
}

bd_address_take take_bd_address()
{
    const own_lock guard(own_values_mutex);
    return take_address();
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
        station_save saved = save_own(own_write{own_write::kind::range, start, count}, made);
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
    record_kept = serial_kept = false;
    typed_serial.reset();
    settings_lines.clear();
    start_refusal.clear();
    own_record_at_start = bt_address_range{};
    own_file_due = false;
}

}  // namespace zvbttool::benchrun
