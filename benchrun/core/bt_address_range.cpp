#include "benchrun/core/bt_address_range.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "benchrun/base/conversions.h"
#include "benchrun/core/own_values.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

namespace {

std::string hex_text(std::uint64_t value) { return format_string("%012llX", static_cast<unsigned long long>(value)); }

// The section's keys, in the order the station writes them.
constexpr const char* bd_address_range_keys[] = {
    bd_address_range_start_key, bd_address_range_count_key, bd_address_range_next_key,
    bd_address_range_left_key,  bd_address_range_spans_key,
};

bool record_key(const std::string& key)
{
    return std::any_of(std::begin(bd_address_range_keys), std::end(bd_address_range_keys),
                       [&](const char* name) { return iequals(key, name); });
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Where the line holds the section's header ('[', the name with blanks
// around it in any case, ']'); npos when it does not.
std::size_t header_in(const std::string& line)
{
    for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
        const std::size_t close = line.find(']', open);
        if (close == std::string::npos)
            return std::string::npos;
        std::string name = line.substr(open + 1, close - open - 1);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (iequals(name, bd_address_range_section))
            return open;
    }
    return std::string::npos;
}

// Text for a message: printable ASCII as it is, every run of other bytes (a
// byte-order mark, a control character) in hexadecimal between < and >.
std::string visible(std::string_view text)
{
    std::string shown;
    bool in_run = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool printable = byte >= 0x20 && byte < 0x7F;
        if (printable && in_run)
            shown += '>';
        if (!printable)
            shown += in_run ? format_string(" %02X", byte) : format_string("<%02X", byte);
        else
            shown += c;
        in_run = !printable;
    }
    if (in_run)
        shown += '>';
    return shown;
}

std::optional<std::uint32_t> count_number(const std::string& text)
{
    const auto value = whole_digits(text, 10, 10);
    if (!value || *value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Reads the section's text of one key into a state; the first text that does
// not read names the key, its text and why.
class section_reader {
public:
    section_reader(const std::filesystem::path& file, const platform::ini_document& document)
        : file_(file), document_(document)
    {
    }

    std::optional<std::string> text(const char* key) const { return document_.get(bd_address_range_section, key); }

    // An address (below the space's end), or with allow_end the space's end too.
    std::uint64_t address(const char* key, bool allow_end)
    {
        const std::string value = text(key).value_or("");
        const auto number = whole_digits(value, 16, 13);
        if (!number || *number > bd_address_space_end || (!allow_end && *number == bd_address_space_end))
            refuse(key, value, "not an address of 12 hexadecimal digits");
        return number.value_or(0);
    }

    std::uint32_t count(const char* key)
    {
        const std::string value = text(key).value_or("");
        const auto number = count_number(value);
        if (!number)
            refuse(key, value, "not a decimal count");
        return number.value_or(0);
    }

    std::vector<address_span> spans()
    {
        const std::string value = text(bd_address_range_spans_key).value_or("");
        std::vector<address_span> spans;
        for (const std::string& part : split_tokens(",", value)) {
            const std::size_t dash = part.find('-');
            const auto first = whole_digits(part.substr(0, dash), 16, 12);
            const auto last = dash == std::string::npos ? std::nullopt : whole_digits(part.substr(dash + 1), 16, 12);
            if (!first || !last || *last < *first) {
                refuse(bd_address_range_spans_key, value,
                       "\"" + part + "\" is no span FIRST-LAST of two addresses of 12 hexadecimal digits");
                return {};
            }
            merge_span(spans, address_span{*first, *last + 1});
        }
        return spans;
    }

    void refuse(const char* key, const std::string& value, const std::string& why)
    {
        refuse_entry(std::string(key) + "=" + value, why);
    }

    // An entry of the section as section_entries gives it ("KEY=VALUE", or a
    // line without '=').
    void refuse_entry(const std::string& entry, const std::string& why)
    {
        refuse_text(format_string("[%s] %s: %s", bd_address_range_section, entry.c_str(), why.c_str()));
    }

    // The record stands as the station writes it and nothing an INI lookup
    // would pass over hides a part of it: no line holds its header behind
    // other text, the file has one section of its name, no key of the record
    // stands outside it, and in it each of the five keys stands at most once
    // with no other entry. A note line beginning with '[' above Spans, a
    // misspelt header, a second Spans line or a value wrapped onto a line of
    // its own would otherwise hide addresses given. Then the station's own
    // values outside the seal (own_values.h): their fault, when the record
    // has none, as own_values_unreadable gives it: under the lead-in of the
    // value at fault, the S/N's own for the S/N's.
    void check_layout(const std::string& own_values_fault)
    {
        check_header_lines();
        check_sections();
        check_keys_outside();
        check_entries();
        if (unreadable.empty())
            unreadable = own_values_fault;
    }

    // A file in the present form (one holding the record's mark, or any of
    // Start, Count, Next and Left) holds the section with all five keys: the
    // station always writes them together, Spans empty when nothing was
    // given. A section deleted or a key lost would read as fewer addresses
    // given.
    void check_whole()
    {
        if (!document_.section_entries(bd_address_range_section)) {
            refuse_text(format_string("the file holds no section [%s], yet its mark %s in [%s] says the station "
                                      "wrote the record there",
                                      bd_address_range_section, bd_address_record_mark_value,
                                      std::string(platform::settings_values_section).c_str()));
            return;
        }
        for (const char* key : bd_address_range_keys) {
            if (text(key))
                continue;
            refuse_text(format_string("[%s] holds no %s line; the station writes each of Start, Count, Next, Left "
                                      "and Spans (Spans empty when no address was given)",
                                      bd_address_range_section, key));
            return;
        }
    }

    std::string unreadable;

private:
    void refuse_text(const std::string& what)
    {
        if (unreadable.empty())
            unreadable = bt_address_record_unreadable(file_, what);
    }

    // A line that is neither header, key nor comment but holds the header
    // after other text (a byte-order mark, a character typed before it): the
    // INI reads no section there, so what follows would belong to the
    // section above.
    void check_header_lines()
    {
        for (const std::string& line : document_.lines()) {
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '[' || line[first] == ';' ||
                line.find('=') != std::string::npos)
                continue;
            const std::size_t header = header_in(line);
            if (header == std::string::npos)
                continue;
            const std::string before = line.substr(first, header - first);
            refuse_text(format_string("the line \"%s\" begins no section: %s stands before its '[' (a header line "
                                      "begins with '[')",
                                      visible(line).c_str(),
                                      (visible(before) + (before == byte_order_mark ? " (a byte-order mark)" : ""))
                                          .c_str()));
            return;
        }
    }

    void check_sections()
    {
        const std::vector<std::string> names = document_.section_names();
        const auto sections = std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return iequals(name, bd_address_range_section);
        });
        if (sections > 1)
            refuse_text(format_string("[%s] is in the file %d times", bd_address_range_section,
                                      static_cast<int>(sections)));
    }

    // No section the store writes uses the record's key names: one of them
    // elsewhere (or above the first header) is a part of the record that a
    // line taken for a header cut off. In a file without the record's
    // section, that line is most likely its own header misspelt.
    void check_keys_outside()
    {
        const bool no_section = !document_.section_entries(bd_address_range_section);
        const auto outside = [&](const std::string& where, const std::vector<std::string>& entries) {
            for (const std::string& entry : entries) {
                const std::size_t equals = entry.find('=');
                if (equals == std::string::npos || !record_key(entry.substr(0, equals)))
                    continue;
                std::string what = format_string("%s %s: a key of the record outside its section [%s] (a line that "
                                                 "begins with '[' begins a section)",
                                                 where.c_str(), entry.c_str(), bd_address_range_section);
                if (no_section)
                    what += format_string("\r\nThe file holds no section [%s]: its header may be misspelt",
                                          bd_address_range_section);
                refuse_text(what);
                return true;
            }
            return false;
        };
        if (outside("above the first section,", document_.leading_entries()))
            return;
        for (const platform::ini_document::section& section : document_.sections()) {
            if (!iequals(section.name, bd_address_range_section) && outside("[" + section.name + "]", section.entries))
                return;
        }
    }

    void check_entries()
    {
        if (!unreadable.empty())
            return;
        const std::vector<std::string> entries = document_.section_entries(bd_address_range_section).value_or(
            std::vector<std::string>{});
        std::vector<std::string> seen;
        for (const std::string& entry : entries) {
            const std::size_t equals = entry.find('=');
            const std::string key = entry.substr(0, equals);
            if (equals == std::string::npos || !record_key(key)) {
                refuse_entry(entry, "no KEY=VALUE line of Start, Count, Next, Left or Spans");
                return;
            }
            if (std::any_of(seen.begin(), seen.end(), [&](const std::string& name) { return iequals(key, name); })) {
                refuse_entry(entry, "the key " + key + " is in the section a second time");
                return;
            }
            seen.push_back(key);
        }
    }

    const std::filesystem::path& file_;
    const platform::ini_document& document_;
};

// A registry value of the earlier form as a decimal number; nothing when it
// is missing or no number (such a value was never taken before either).
std::optional<std::uint64_t> earlier_number(const platform::ini_document& document, const std::string& name)
{
    const auto text = document.get(platform::settings_values_section, name);
    if (!text)
        return std::nullopt;
    return whole_digits(*text, 10, 19);
}

// The range of a store of the earlier form: the sealed start and count (the
// range last applied, or what was left of it at the last start), continued
// from the next address written at the last hand-out when that lies in it.
// That next address and the count left were written apart, so a kill between
// them left one address too many: the end is the nearer of the two ends. A
// next address outside the sealed range means a new range was applied and
// none of it given. Without sealed values the next address and the count
// left are the range.
bt_address_range earlier_range(const platform::ini_document& document)
{
    const auto start = earlier_number(document, earlier_start_value);
    const auto count = earlier_number(document, earlier_count_value);
    const auto next = earlier_number(document, earlier_next_value);
    const auto left = earlier_number(document, earlier_left_value);
    const auto usable = [](const std::optional<std::uint64_t>& first, const std::optional<std::uint64_t>& number) {
        return first && number && *number > 0 && *number <= 0xFFFFFFFFull &&
               bt_address_range_refusal(*first, static_cast<std::uint32_t>(*number)).empty();
    };
    bt_address_range range;
    if (usable(start, count)) {
        range.start = *start;
        range.count = static_cast<std::uint32_t>(*count);
        const std::uint64_t end = *start + *count;
        range.next = *start;
        range.left = range.count;
        if (next && *next >= *start && *next <= end) {
            std::uint64_t stop = end;
            if (left && *left < stop - *next)
                stop = *next + *left;
            range.next = *next;
            range.left = static_cast<std::uint32_t>(stop - *next);
        }
    } else if (usable(next, left)) {
        range.start = range.next = *next;
        range.count = range.left = static_cast<std::uint32_t>(*left);
    }
    return range;
}

}  // namespace

void merge_span(std::vector<address_span>& spans, address_span span)
{
    if (span.first >= span.end)
        return;
    auto at = std::lower_bound(spans.begin(), spans.end(), span,
                               [](const address_span& a, const address_span& b) { return a.end < b.first; });
    while (at != spans.end() && at->first <= span.end) {
        span.first = std::min(span.first, at->first);
        span.end = std::max(span.end, at->end);
        at = spans.erase(at);
    }
    spans.insert(at, span);
}

std::vector<address_span> union_of_spans(const std::vector<address_span>& one,
                                         const std::vector<address_span>& other)
{
    std::vector<address_span> joined;
    joined.reserve(one.size() + other.size());
    auto in_one = one.begin();
    auto in_other = other.begin();
    while (in_one != one.end() || in_other != other.end()) {
        const bool from_one = in_other == other.end() || (in_one != one.end() && in_one->first <= in_other->first);
        const address_span span = from_one ? *in_one++ : *in_other++;
        if (!joined.empty() && span.first <= joined.back().end)
            joined.back().end = std::max(joined.back().end, span.end);
        else
            joined.push_back(span);
    }
    return joined;
}

const address_span* span_in(const std::vector<address_span>& spans, std::uint64_t first, std::uint64_t end)
{
    if (first >= end)
        return nullptr;
    const auto found = std::find_if(spans.begin(), spans.end(),
                                    [&](const address_span& span) { return span.first < end && first < span.end; });
    return found == spans.end() ? nullptr : &*found;
}

std::string spans_text(const std::vector<address_span>& spans)
{
    std::string text;
    for (const address_span& span : spans) {
        if (!text.empty())
            text += ',';
        text += hex_text(span.first) + "-" + hex_text(span.end - 1);
    }
    return text;
}

std::vector<platform::ini_entry> bt_address_range_entries(const bt_address_range& range)
{
    return {
        {bd_address_range_start_key, hex_text(range.start)},
        {bd_address_range_count_key, format_string("%u", static_cast<unsigned>(range.count))},
        {bd_address_range_next_key, hex_text(range.next)},
        {bd_address_range_left_key, format_string("%u", static_cast<unsigned>(range.left))},
        {bd_address_range_spans_key, spans_text(range.given)},
    };
}

std::string bt_address_record_unreadable(const std::filesystem::path& file, const std::string& why)
{
    // why whole: a line it names may hold a NUL.
    return "The record of the Bluetooth addresses given in " + file.string() + " cannot be read: " + why;
}

namespace {

// The state of file as a load gave it: a document, or its errno and why.
bt_address_range_reading reading_of(const std::filesystem::path& file, const std::optional<platform::ini_document>& document,
                                    int error, const std::string& why)
{
    if (!document) {
        bt_address_range_reading reading;
        if (error != ENOENT)
            reading.unreadable = bt_address_record_unreadable(file, why);
        return reading;
    }
    return read_bt_address_range(file, *document);
}

}  // namespace

bt_address_range_reading read_bt_address_range(const std::filesystem::path& file)
{
    int error = 0;
    std::string why;
    const auto document = platform::ini_load(file, &error, platform::link_policy::follow, &why);
    return reading_of(file, document, error, why);
}

bt_address_range_reading read_store_bt_address_range()
{
    int error = 0;
    std::string why;
    const auto document = platform::settings_store_load(&error, &why);
    return reading_of(platform::settings_store_file(), document, error, why);
}

bt_address_range_reading read_bt_address_range(const std::filesystem::path& file,
                                               const platform::ini_document& document)
{
    bt_address_range_reading reading;
    const own_values values = read_own_values(document);
    reading.marked = values.marked;
    section_reader reader(file, document);
    reader.check_layout(own_values_unreadable(file, values));
    const bool whole = reading.marked || reader.text(bd_address_range_start_key) ||
                       reader.text(bd_address_range_count_key) || reader.text(bd_address_range_next_key) ||
                       reader.text(bd_address_range_left_key);
    reading.present_form = whole;
    if (whole)
        reader.check_whole();
    if (!reader.unreadable.empty()) {
        reading.unreadable = reader.unreadable;
        return reading;
    }
    bt_address_range& range = reading.range;
    if (whole) {
        range.start = reader.address(bd_address_range_start_key, false);
        range.count = reader.count(bd_address_range_count_key);
        range.next = reader.address(bd_address_range_next_key, true);
        range.left = reader.count(bd_address_range_left_key);
        if (reader.unreadable.empty() && !bt_address_range_refusal(range.start, range.count).empty() &&
            range.count != 0)
            reader.refuse(bd_address_range_count_key, std::to_string(range.count),
                          "the range runs past the last address FF:FF:FF:FF:FF:FF");
        if (reader.unreadable.empty() &&
            (range.next < range.start || range.next - range.start > range.count ||
             range.left > range.count - (range.next - range.start)))
            reader.refuse(bd_address_range_next_key, hex_text(range.next),
                          format_string("Next and Left=%u lie outside the range Start and Count",
                                        static_cast<unsigned>(range.left)));
    } else {
        range = earlier_range(document);
    }
    range.given = reader.spans();
    const address_span* holding_next = span_in(range.given, range.next, range.next + 1);
    if (holding_next != nullptr && range.left != 0) {
        if (whole) {
            reader.refuse(bd_address_range_next_key, hex_text(range.next), "an address given already (Spans)");
        } else {
            // The earlier form's next address was written apart from the
            // record: it goes on after the addresses given.
            const std::uint64_t skipped = std::min<std::uint64_t>(holding_next->end - range.next, range.left);
            range.next += skipped;
            range.left -= static_cast<std::uint32_t>(skipped);
        }
    }
    // Every address from Next on is still to give: a span among them (an
    // edit, or a correction that widened a span past Next) would have its
    // addresses given again.
    if (const address_span* ahead = span_in(range.given, range.next, bt_address_range_end(range))) {
        reader.refuse(bd_address_range_spans_key, reader.text(bd_address_range_spans_key).value_or(""),
                      format_string("the span %s-%s holds addresses of the range still to give (%u from %s on)",
                                    hex_text(ahead->first).c_str(), hex_text(ahead->end - 1).c_str(),
                                    static_cast<unsigned>(range.left), hex_text(range.next).c_str()));
    }
    if (!reader.unreadable.empty()) {
        reading.range = bt_address_range{};
        reading.unreadable = reader.unreadable;
    }
    return reading;
}

std::string bt_address_range_refusal(std::uint64_t start, std::uint32_t count)
{
    if (start < bd_address_space_end && count <= bd_address_space_end - start)
        return {};
    return format_string("The range of %u addresses from %s runs past the last address FF:FF:FF:FF:FF:FF",
                         static_cast<unsigned>(count), bd_address_to_text(start, ":").c_str());
}

}  // namespace zvbttool::benchrun
