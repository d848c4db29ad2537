#include "benchrun/core/bt_address_range.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/error_text.h"
#include "zvbttool/platform/settings_store.h"

namespace zvbttool::benchrun {

namespace {

std::string hex_text(std::uint64_t value) { return format_string("%012llX", static_cast<unsigned long long>(value)); }

// A number of at most digits digits of base, nothing else (no sign, no blank).
std::optional<std::uint64_t> whole_number(const std::string& text, int base, std::size_t digits)
{
    const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text.empty() || text.size() > digits || text.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    return std::stoull(text, nullptr, base);
}

// The section's keys, in the order the station writes them.
constexpr const char* bd_address_range_keys[] = {
    bd_address_range_start_key, bd_address_range_count_key, bd_address_range_next_key,
    bd_address_range_left_key,  bd_address_range_spans_key,
};

std::optional<std::uint32_t> count_number(const std::string& text)
{
    const auto value = whole_number(text, 10, 10);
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
        const auto number = whole_number(value, 16, 13);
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
            const auto first = whole_number(part.substr(0, dash), 16, 12);
            const auto last = dash == std::string::npos ? std::nullopt : whole_number(part.substr(dash + 1), 16, 12);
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
        if (!unreadable.empty())
            return;
        unreadable = format_string("The record of the Bluetooth addresses given in %s cannot be read: [%s] %s: %s",
                                   file_.string().c_str(), bd_address_range_section, entry.c_str(), why.c_str());
    }

    // The section holds what the station writes and nothing an INI lookup
    // would pass over: the file has one section of its name, and in it each
    // of the five keys at most once and no other entry. A second Spans line
    // or a value wrapped onto a line of its own would otherwise hide
    // addresses given.
    void check_entries()
    {
        const std::vector<std::string> names = document_.section_names();
        const auto sections = std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return iequals(name, bd_address_range_section);
        });
        if (sections > 1) {
            unreadable = format_string("The record of the Bluetooth addresses given in %s cannot be read: [%s] is "
                                       "in the file %d times",
                                       file_.string().c_str(), bd_address_range_section, static_cast<int>(sections));
            return;
        }
        const std::vector<std::string> entries = document_.section_entries(bd_address_range_section).value_or(
            std::vector<std::string>{});
        std::vector<std::string> seen;
        for (const std::string& entry : entries) {
            const std::size_t equals = entry.find('=');
            const std::string key = entry.substr(0, equals);
            const bool known = equals != std::string::npos &&
                               std::any_of(std::begin(bd_address_range_keys), std::end(bd_address_range_keys),
                                           [&](const char* name) { return iequals(key, name); });
            if (!known) {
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

    std::string unreadable;

private:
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
    return whole_number(*text, 10, 19);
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

bt_address_range_reading read_bt_address_range(const std::filesystem::path& file)
{
    bt_address_range_reading reading;
    int error = 0;
    const auto document = platform::ini_load(file, &error);
    if (!document) {
        if (error != ENOENT)
            reading.unreadable = format_string("The record of the Bluetooth addresses given in %s cannot be read: %s",
                                               file.string().c_str(), platform::system_error_text(error).c_str());
        return reading;
    }
    section_reader reader(file, *document);
    reader.check_entries();
    if (!reader.unreadable.empty()) {
        reading.unreadable = reader.unreadable;
        return reading;
    }
    const bool whole = reader.text(bd_address_range_start_key) || reader.text(bd_address_range_count_key) ||
                       reader.text(bd_address_range_next_key) || reader.text(bd_address_range_left_key);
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
        range = earlier_range(*document);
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
