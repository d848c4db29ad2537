/*
 * Keeps the handler page's controls, the store and the station's bin map in step, and turns the
 * bins into a checksummed file and back. The lists are filled once by load, show copies the store
 * into the controls, and store writes them back when the page is left. Bin edits take a different
 * path: they go straight to the bin map and to rows_, the list that saving reads. Loading a file
 * checks all of it before the first bin is changed. The type text decides the page's mode, and
 * through it the bin range and which controls are enabled.
 */
#include "benchrun/apply/handler_bin_form.h"

#include <algorithm>
#include <array>
#include <limits>

#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/atomic_file.h"
#include "zvbttool/platform/whole_file.h"
#include "zvbttool/util/item_catalogue.h"
#include "zvbttool/util/sha256.h"
#include "zvbttool/util/textfile.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

bool is_type(const std::string& type, std::string_view kind) { return iequals(type, std::string(kind)); }

// Item 20 becomes "0020". The PASS row gets a word instead of a number, which hbin_file_bytes
// turns back into a number for the file.
std::string item_text(std::uint32_t item)
{
    if (item == passed_bin_item)
        return "PASS";
    return format_string("%04d", static_cast<int>(item));
}

// The text split at any of the delimiters, empty pieces dropped.
std::vector<std::string> pieces(const std::string& text, std::string_view delimiters)
{
    // One flag per byte value makes each lookup constant time. The casts to unsigned char, here
    // and in the loop, keep bytes above 0x7F from becoming negative indexes.
    std::array<bool, 256> is_delimiter{};
    for (const char c : delimiters)
        is_delimiter[static_cast<unsigned char>(c)] = true;
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs one step past the end so that the end closes the last piece like a delimiter
    // would. "20,5" gives "20" at position 2 and "5" at position 4, while "20,,5" gives the same
    // two pieces because the empty one is dropped.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !is_delimiter[static_cast<unsigned char>(text[at])])
            continue;
        if (at > start)
            out.emplace_back(text, start, at - start);
        start = at + 1;
    }
    return out;
}

void append_utf16le(std::string& bytes, char32_t c)
{
    const auto unit = [&bytes](std::uint32_t u) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    // One unit is enough below 0x10000. Where wchar_t has 16 bits, surrogate halves arrive already
    // split and each passes through here unchanged.
    if (c < 0x10000) {
        unit(c);
        return;
    }
    // Larger characters become a surrogate pair. U+1F600 leaves 0xF600, whose upper part 0x3D
    // gives 0xD83D and whose lower ten bits 0x200 give 0xDE00, so the bytes are 3D D8 00 DE.
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
}

// The bytes a data line adds to the checksum: its characters as UTF-16 code
// units, low byte first.
void append_hbin_checksum_bytes(std::string& bytes, const std::string& line)
{
    for (const wchar_t c : to_wide(line))
        append_utf16le(bytes, static_cast<char32_t>(c));
}

// The checksum: the sum of the digest's bytes.
std::uint32_t digest_byte_sum(const sha256_digest& digest)
{
    // A SHA-256 digest has 32 bytes, so the sum is at most 32 * 255 = 8160 and the cast to int
    // when it is written cannot change it.
    std::uint32_t sum = 0;
    for (const std::uint8_t b : digest)
        sum += b;
    return sum;
}

}  // namespace

bool check_bin_range(const std::string& handler_type, const std::string& bin_text)
{
    // Only the upper limit is tested, so bin 0 passes for both handlers. Under the HT3000 24
    // passes and 25 is refused.
    const auto number = whole_decimal(bin_text);
    if (is_type(handler_type, handler_kind_ht3000)) {
        if (number && *number > static_cast<std::uint32_t>(ht3000_bin_max)) {
            get_trace_printer()("Into Bin over range. ht3000 Bin_max : %d", ht3000_bin_max);
            return false;
        }
        return true;
    }
    if (is_type(handler_type, handler_kind_pkx_ats)) {
        if (number.value_or(0) > static_cast<std::uint32_t>(pkx_ats_bin_max)) {
            get_trace_printer()("Into Bin over range. pkx_ats Bin_max : %d", pkx_ats_bin_max);
            return false;
        }
        return true;
    }
    return true;
}

// Must hash exactly the bytes that read_hbin_file feeds to its running digest, or saved files
// would fail to load. No separator is added between lines: "0020,1" and "0021,2" are hashed as
// "0020,10021,2".
std::uint32_t hbin_checksum(const std::vector<std::string>& data_lines)
{
    std::string bytes;
    for (const auto& line : data_lines)
        append_hbin_checksum_bytes(bytes, line);
    return digest_byte_sum(sha256_of(bytes));
}

std::optional<std::string> hbin_file_bytes(const std::vector<hbin_row>& rows, const std::string& handler_type)
{
    std::string bytes;
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        if (!check_bin_range(handler_type, row.bin))
            return std::nullopt;
        // The reader accepts only whole decimal numbers as items, so the word PASS would make the
        // file unreadable.
        const std::string item = iequals(row.item, std::string("PASS")) ? std::string(hbin_pass_item_text) : row.item;
        // The line is kept without its CR for the checksum, and only the copy in bytes gets the
        // line end.
        lines.push_back(item + "," + row.bin);
        bytes += lines.back() + "\r";
    }
    bytes += format_string("CHECKSUM %d\n", static_cast<int>(hbin_checksum(lines)));
    return bytes;
}

// An empty error is the only sign of success. After a failure bins may be partly filled, so a
// caller has to look at error before using them.
hbin_load read_hbin_file(const std::filesystem::path& file, const std::string& handler_type,
                         const std::map<std::uint32_t, int>& station_bins)
{
    // One pass over the file with the latest line held back (every line but
    // the last is a data line): each data line is checked and hashed as it
    // comes, so the time grows with the file's size and the memory holds one
    // line at a time. The map stops growing once it holds more items than the
    // station: the answer is then "not the same size", unless a later line or
    // the checksum fails first, which the pass still finds.
    hbin_load result;
    bool more_items_than_station = false;
    sha256 digest;
    std::string utf16;
    const auto take_data_line = [&](const std::string& line) -> const char* {
        // Empty pieces are dropped before the count, so "20," has one field and fails while
        // "20,,5" still reads as item 20, bin 5.
        const auto fields = pieces(line, ",");
        if (fields.size() != 2)
            return text_data_format_error;
        const auto item = whole_decimal(fields[0]);
        const auto bin = whole_decimal(fields[1]);
        // The bin map holds int: a bin past the largest one is no usable number.
        if (!item || !bin || *bin > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return text_get_data_failed;
        // A repeated item overwrites its earlier bin and does not grow the map. With a station of
        // three items, the fourth different item is still stored and sets the flag; later lines
        // are checked and hashed but no longer stored.
        if (!more_items_than_station) {
            result.bins[*item] = static_cast<int>(*bin);
            more_items_than_station = result.bins.size() > station_bins.size();
        }
        if (!check_bin_range(handler_type, fields[1]))
            return text_load_bin_over_range;
        // The buffer is reused from line to line, and holds just the line being hashed.
        utf16.clear();
        append_hbin_checksum_bytes(utf16, line);
        digest.update(utf16);
        return nullptr;
    };

    std::optional<std::string> last_line;
    {
        CTextFileRead reader(file.wstring());
        if (!reader.is_open()) {
            result.error = text_open_file_failed;
            return result;
        }
        std::wstring line;
        while (reader.read_line(line)) {
            // Blank lines are skipped so that one at the end of the file does not take the
            // checksum line's place as the last line.
            if (line.empty())
                continue;
            // A held line is known to be data only once another line follows it. With two data
            // lines and a checksum, the first is taken when the second is read, the second when
            // the checksum is read, and the checksum stays in last_line.
            if (last_line) {
                if (const char* error = take_data_line(*last_line)) {
                    result.error = error;
                    return result;
                }
            }
            last_line = to_multibyte(line);
        }
    }
    // A file without lines has no checksum line either.
    if (!last_line) {
        result.error = text_checksum_format_error;
        return result;
    }
    const auto sum_fields = pieces(*last_line, " \t");
    if (sum_fields.size() != 2) {
        result.error = text_checksum_format_error;
        return result;
    }
    const auto sum = whole_decimal(sum_fields[1]);
    if (!sum) {
        result.error = text_get_checksum_failed;
        return result;
    }
    // By now the digest holds every data line, since the loop took each one before replacing it.
    // The content is verified before it is compared with the station, so a damaged file is
    // reported as such and not as a wrong item list.
    if (*sum != digest_byte_sum(digest.finish())) {
        result.error = text_checksum_mismatch;
        return result;
    }
    if (more_items_than_station || result.bins.size() != station_bins.size()) {
        result.error = text_size_differs;
        return result;
    }
    // Both maps are sorted by item and have the same size here, so walking them side by side is
    // enough and station cannot run past its end. Items 20 and 30 against 20 and 40 fail at the
    // second pair.
    auto station = station_bins.begin();
    for (const auto& entry : result.bins) {
        if (entry.first != station->first) {
            result.error = text_items_differ;
            return result;
        }
        ++station;
    }
    return result;
}

handler_bin_form::handler_bin_form(station_ports ports, std::string program_folder)
    : ports_(std::move(ports)), program_folder_(std::move(program_folder))
{
    // All controls are registered before anything is filled, because the other methods dereference
    // control(id) without testing it.
    for (const int id : {hp_type, hp_com_port, hp_baud, hp_item, hp_bin})
        add(id, control_kind::combo);
    add(hp_number, control_kind::edit);
    add(hp_folder, control_kind::edit);
    add(hp_list, control_kind::list);
    add(hp_select, control_kind::button, L"Select");
    add(hp_modify, control_kind::button, L"MODIFY");
    add(hp_load, control_kind::button, L"Load From File");
    add(hp_save, control_kind::button, L"Save To File");
}

void handler_bin_form::load() { init_controls(); }

void handler_bin_form::init_controls()
{
    control_state& type = *control(hp_type);
    type.entries.clear();
    for (const char* name : handler_page_types)
        type.entries.push_back(to_wide(name));
    select_combo_text(hp_type, handler_page_types[0], *this);

    control_state& ports = *control(hp_com_port);
    ports.entries.clear();
    for (const auto& port : offered_ports(ports_))
        ports.entries.push_back(to_wide(port));
    // With no port on offer the selection is -1 and the text empty, since front() must not be
    // called on an empty list.
    ports.selection = ports.entries.empty() ? -1 : 0;
    ports.text = ports.entries.empty() ? L"" : ports.entries.front();

    control_state& bauds = *control(hp_baud);
    bauds.entries.clear();
    for (const std::uint32_t baud : handler_page_bauds)
        bauds.entries.push_back(to_wide(format_string("%d", static_cast<int>(baud))));
    select_combo_text(hp_baud, format_string("%d", static_cast<int>(handler_default_baud)), *this);

    set_control_text_a((std::filesystem::path(program_folder_) / "PKX_ATS").string(), hp_folder, *this);
    // A first set of choices, so that the bin combo is not empty before a handler type is known.
    // mode_of replaces it for the types that have a range of their own.
    set_bin_choices(5);
}

std::string handler_bin_form::handler_type() const { return get_control_text(hp_type, *this); }

// last must be at least 1, because front() is read afterwards. Entry n holds bin n + 1, and each
// call puts the selection back to bin 1.
void handler_bin_form::set_bin_choices(int last)
{
    control_state& bins = *control(hp_bin);
    bins.entries.clear();
    for (int bin = 1; bin <= last; ++bin)
        bins.entries.push_back(std::to_wstring(bin));
    bins.selection = 0;
    bins.text = bins.entries.front();
}

// More than a lookup: for the HT3000 and the PKX ATS it also rebuilds the bin combo and so resets
// its selection. MANUAL and unknown types leave the choices alone, and an unknown type gives 0,
// for which enable_by_mode disables the whole table.
int handler_bin_form::mode_of(const std::string& type)
{
    if (is_type(type, handler_kind_manual))
        return handler_mode_manual;
    if (is_type(type, handler_kind_ht3000)) {
        set_bin_choices(ht3000_bin_max);
        return handler_mode_ht3000;
    }
    if (is_type(type, handler_kind_pkx_ats)) {
        set_bin_choices(pkx_ats_bin_max);
        return handler_mode_pkx_ats;
    }
    return 0;
}

void handler_bin_form::enable_by_mode(int mode)
{
    // The range test comes first because mode - 1 is the index into on. Mode 3 reads on[2], which
    // enables the port and the baud rate but not the folder.
    for (const auto& row : handler_page_enable_table)
        enable_control(mode >= 1 && mode <= 4 && row.on[mode - 1], row.id, *this);
}

// rows_ and the item combo are rebuilt together in the map's order. modify depends on this, as it
// uses the combo's selection as an index into rows_.
void handler_bin_form::fill_bin_list(const std::map<std::uint32_t, int>& bins)
{
    const test_item_dictionary catalog = test_item_catalog();
    rows_.clear();
    control_state& items = *control(hp_item);
    items.entries.clear();
    for (const auto& [item, bin] : bins) {
        list_row row;
        row.item = item;
        row.item_text = item_text(item);
        row.description = test_item_name(item, catalog);
        row.bin = format_string("%d", bin);
        // Must come before the move below, which takes the row's strings away.
        items.entries.push_back(to_wide(row.item_text));
        rows_.push_back(std::move(row));
    }
    items.selection = items.entries.empty() ? -1 : 0;
    items.text = items.entries.empty() ? L"" : items.entries.front();
}

void handler_bin_form::show() { show_settings(); }

void handler_bin_form::show_settings()
{
    show_message_.reset();
    // A missing store value ends the show halfway: controls already filled keep their new values
    // and the later ones their old. While applied the controls are still disabled; otherwise the
    // enabling stays as it was.
    const auto failed = [this] {
        show_message_ = page_message{to_wide(text_update_ui_failed), L"ERROR", true};
        if (applied())
            enable_by_mode(handler_mode_applied);
    };
    // Filled also while applied, so leaving the page writes back what the store holds.
    std::string type;
    if (!dc_get_string(STRI_ATUO_HANDLER_TYPE, type))
        return failed();
    get_trace_printer()("Handler Name : %s", type.c_str());
    select_combo_text(hp_type, type, *this);
    mode_ = mode_of(type);
    // A stored port the machine does not list stays in the list.
    std::string stored_port;
    // The port is added before the HT3000 branch selects it, so the selection can find it in the
    // list.
    auto& ports = control(hp_com_port)->entries;
    if (dc_get_string(STRI_SLT_COM_PORT, stored_port) && !stored_port.empty()
        && std::find(ports.begin(), ports.end(), to_wide(stored_port)) == ports.end())
        ports.push_back(to_wide(stored_port));
    if (mode_ == handler_mode_ht3000) {
        std::string port;
        if (!dc_get_string(STRI_SLT_COM_PORT, port))
            return failed();
        get_trace_printer()("Handler Com : %s", port.c_str());
        select_combo_text(hp_com_port, port, *this);
        std::uint32_t baud = 0;
        if (!dc_get_size(SIZE_SLT_COM_BAUDRATE, baud))
            return failed();
        select_combo_text(hp_baud, format_string("%d", static_cast<int>(baud)), *this);
    } else if (mode_ == handler_mode_pkx_ats) {
        std::string folder;
        if (!dc_get_string(STRI_PKX_ATS_FOLDER, folder))
            return failed();
        set_control_text_a(folder, hp_folder, *this);
    }
    fill_bin_list(bin_map());
    std::string number;
    if (!dc_get_string(STRI_HANDLER_NUM, number))
        return failed();
    get_trace_printer()("Handler Num  %s", number.c_str());
    set_control_text_a(number, hp_number, *this);
    enable_by_mode(applied() ? handler_mode_applied : mode_);
}

std::optional<page_message> handler_bin_form::handler_type_changed()
{
    const std::string type = handler_type();
    // The bin choices change here even if the type is then refused; mode_ and the enabling are set
    // only after all rows pass. A row with bin 10, fine under the HT3000, is refused for the PKX
    // ATS.
    const int mode = mode_of(type);
    if (mode == handler_mode_ht3000 || mode == handler_mode_pkx_ats) {
        for (const auto& row : rows_)
            if (!check_bin_range(type, row.bin))
                return page_message{to_wide(text_bin_over_range), L"ERROR", true};
    }
    mode_ = mode;
    enable_by_mode(mode_);
    return std::nullopt;
}

void handler_bin_form::select_folder(const std::optional<std::string>& chosen)
{
    if (chosen)
        set_control_text_a(*chosen, hp_folder, *this);
}

void handler_bin_form::modify()
{
    const control_state& item = *control(hp_item);
    const control_state& bin = *control(hp_bin);
    // A selection of -1 means nothing is chosen. The upper bounds protect both index accesses
    // below, and in either case MODIFY does nothing.
    if (item.selection < 0 || bin.selection < 0 || static_cast<std::size_t>(item.selection) >= rows_.size()
        || static_cast<std::size_t>(bin.selection) >= bin.entries.size())
        return;
    list_row& row = rows_[static_cast<std::size_t>(item.selection)];
    const int number = static_cast<int>(whole_decimal(to_multibyte(bin.entries[bin.selection])).value_or(0));
    row.bin = format_string("%d", number);
    get_trace_printer()("set_bin_number : %d, %d", static_cast<int>(row.item), number);
    // The row and the bin map are changed together, because saving reads rows_ while loading
    // compares against the bin map.
    set_bin_number(row.item, number);
}

void handler_bin_form::store()
{
    dc_set_string(STRI_SLT_COM_PORT, get_control_text(hp_com_port, *this));
    dc_set_string(STRI_HANDLER_NUM, get_control_text(hp_number, *this));
    const std::string type = handler_type();
    dc_set_string(STRI_ATUO_HANDLER_TYPE, type);
    dc_set_string(STRI_PKX_ATS_FOLDER, get_control_text(hp_folder, *this));
    // The rate comes from the selection index, not from the text, so the combo must keep the order
    // of handler_page_bauds. Index 3 gives 38400, and so does having no selection, through the
    // default.
    const control_state& baud = *control(hp_baud);
    std::uint32_t rate = handler_default_baud;
    if (baud.selection >= 0 && static_cast<std::size_t>(baud.selection) < std::size(handler_page_bauds))
        rate = handler_page_bauds[baud.selection];
    dc_set_size(SIZE_SLT_COM_BAUDRATE, rate);
    dc_set_bool(BOOL_ENABLE_AUTO_HANDLER, !is_type(type, handler_kind_manual));
}

page_message handler_bin_form::save_bin_file(const std::filesystem::path& file) const
{
    if (rows_.empty())
        return {to_wide(text_bin_list_empty), L"ERROR", true};
    std::vector<hbin_row> rows;
    for (const auto& row : rows_)
        rows.push_back({row.item_text, row.bin});
    // Every row is checked before anything is written; the file is replaced whole.
    const auto bytes = hbin_file_bytes(rows, handler_type());
    if (!bytes)
        return {to_wide(text_bin_over_range), L"ERROR", true};
    // The operator gets only the short text; the system's reason goes to the trace.
    if (const int error = platform::write_file_atomic(file, *bytes); error != 0) {
        get_trace_printer()("[ERROR] save bin file %s : %s", file.string().c_str(),
                            platform::write_failure_text(file, error).c_str());
        return {to_wide(text_create_file_failed), L"ERROR", true};
    }
    return {to_wide(text_save_success), text_benchrun_caption, false};
}

page_message handler_bin_form::load_bin_file(const std::filesystem::path& file)
{
    // The file is read into a map of its own, so a failure at any line leaves the list and the
    // station's bins untouched.
    const hbin_load loaded = read_hbin_file(file, handler_type(), bin_map());
    if (!loaded.error.empty())
        return {to_wide(loaded.error), L"ERROR", true};
    show_bin_map(loaded.bins);
    return {to_wide(text_load_success), text_benchrun_caption, false};
}

void handler_bin_form::show_bin_map(const std::map<std::uint32_t, int>& bins)
{
    fill_bin_list(bins);
    for (const auto& [item, bin] : bins) {
        get_trace_printer()("[INFO] set_bin_number : item:%d, bin:%d", static_cast<int>(item), bin);
        set_bin_number(item, bin);
    }
}

}  // namespace zvbttool::benchrun
