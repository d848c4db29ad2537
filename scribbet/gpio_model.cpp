/*
 * Converts between single-bit pin masks and port names, and keeps an editable table of pin
 * connections for one item. LoadItem reads the pins text and the stored connection lines into pins
 * and rows; the button handlers change the rows and set the reload mark on the test data
 * parameter. Edited rows live only in the model until TakeItem turns them back into lines and
 * stores them. The length of the pins text decides the mask width, so an item must be loaded
 * before rows are added or taken.
 */
#include "scribbet/gpio_model.h"

#include <cwchar>

#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::scribbet {

namespace {

// A whole text as a hexadecimal 64-bit number.
std::optional<std::uint64_t> read_hex64(const std::wstring& text)
{
    // Sixteen digits fill 64 bits, so this limit keeps the shift below from losing high digits.
    // Prefixes, signs and blanks are refused as non-digits.
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        int digit = -1;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The blank-separated fields of a line.
std::vector<std::wstring> fields_of(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    std::size_t i = 0;
    // Runs of blanks count as one separator, and blanks at either end produce no empty field.
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != L' ' && line[i] != L'\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

}  // namespace

std::wstring PortName(std::uint64_t mask)
{
    // Clearing the lowest set bit leaves 0 only for a single-bit mask. The loop below depends on
    // this, as it ends only when the shifted mask equals 1.
    if (mask == 0 || (mask & (mask - 1)) != 0)
        return {};
    unsigned bit = 0;
    while ((mask >> bit) != 1)
        ++bit;
    // Mask 0x400 is bit 10 and gives P12; bit 32 gives SI0.
    if (bit < 32)
        return format_wstring("P%u%u", bit / 8, bit % 8);
    return format_wstring("SI%u", bit - 32);
}

std::wstring PortMaskText(std::wstring_view name, unsigned mask_bits)
{
    // 64 stands for no bit found. It is not below either mask width, so the one range test further
    // down refuses unknown names as well as SI pins in a 32-bit mask.
    unsigned bit = 64;
    if (name.size() == 3 && name[0] == L'P' && name[1] >= L'0' && name[1] <= L'3' && name[2] >= L'0'
        && name[2] <= L'7') {
        // P12 is 8 * 1 + 2 = bit 10, which gives 00000400 in a 32-bit mask.
        bit = 8 * static_cast<unsigned>(name[1] - L'0') + static_cast<unsigned>(name[2] - L'0');
    } else if (name.size() >= 3 && name.size() <= 4 && name.starts_with(L"SI")) {
        const std::wstring_view digits = name.substr(2);
        // A leading zero is refused so that each pin has one spelling: SI5 is accepted, SI05 is
        // not.
        bool whole = !(digits.size() == 2 && digits[0] == L'0');
        unsigned n = 0;
        for (wchar_t c : digits) {
            whole = whole && c >= L'0' && c <= L'9';
            // A non-digit spoils n, but whole is already false then and n is not used.
            n = n * 10 + static_cast<unsigned>(c - L'0');
        }
        if (whole && n < 32)
            bit = 32 + n;
    }
    const unsigned width = mask_bits > 32 ? 64 : 32;
    if (bit >= width)
        return {};
    const std::uint64_t mask = std::uint64_t{1} << bit;
    if (width == 64)
        return format_wstring("%016llx", static_cast<unsigned long long>(mask));
    return format_wstring("%08x", static_cast<unsigned>(mask));
}

param_handle gpio_model::test_data() const
{
    param_handle found;
    if (item_)
        find_param_by_msfname(item_, kw::TESTDATA, found);
    return found;
}

bool gpio_model::SetItem(const param_handle& item, std::vector<std::wstring>& messages)
{
    if (!item)
        return false;
    item_ = item;
    return LoadItem(item, messages);
}

// Everything from the previous item is dropped first, so a failed load leaves an empty page. Only
// a missing item, pins parameter or title returns false; other problems add messages and the load
// goes on.
bool gpio_model::LoadItem(const param_handle& item, std::vector<std::wstring>& messages)
{
    item_ = item;
    title_.clear();
    pins_text_.clear();
    pins_.clear();
    rows_.clear();
    editable_ = false;
    param_handle pins_param;
    if (!item || !find_param_by_msfname(item, kw::TESTPINS, pins_param)
        || !pins_param->GetChildValue(kw::UITITLE, title_)) {
        messages.emplace_back(gpio_title_error);
        return false;
    }
    if (!pins_param->GetChildValue(kw::P_VALUE, pins_text_)) {
        messages.emplace_back(gpio_value_error);
        pins_text_.clear();
    }
    bool selected = false;
    item->GetChildValue(kw::MPSELECT, selected);
    editable_ = selected;

    // Pins text that is not a readable number counts as all ones, so every pin within its width is
    // offered. With empty text the width is 0 and no pin is listed. The cap at 64 keeps the shift
    // in range; 00000005 offers P00 and P02.
    const std::uint64_t mask = read_hex64(pins_text_).value_or(~std::uint64_t{0});
    const unsigned bits = std::min(mask_bits(), 64u);
    for (unsigned b = 0; b < bits; ++b) {
        if ((mask >> b) & 1)
            pins_.push_back({PortName(std::uint64_t{1} << b), b});
    }

    text_list lines;
    if (const param_handle data = test_data())
        data->GetChildValue(kw::TESTDATA_EXTDATA_PVALUE, lines);
    for (const std::wstring& line : lines) {
        const std::vector<std::wstring> fields = fields_of(line);
        gpio_row row;
        for (int column = 0; column < 2; ++column) {
            const std::optional<std::uint64_t> pin =
                fields.size() > static_cast<std::size_t>(column) ? read_hex64(fields[column]) : std::nullopt;
            std::wstring name = PortName(pin.value_or(0));
            if (name.empty())
                messages.emplace_back(gpio_port_name_error);
            (column == 0 ? row.output : row.input) = std::move(name);
        }
        const long flag = fields.size() > 2 ? std::wcstol(fields[2].c_str(), nullptr, 10) : 0;
        row.connect = flag != 0 ? gpio_short : gpio_open;
        rows_.push_back(std::move(row));
    }
    return true;
}

bool gpio_model::mark_reload()
{
    const param_handle data = test_data();
    return data && data->SetChildValue(kw::TESTDATA_EXTDATA_RELOAD, true);
}

// Indices outside the pin list are ignored without a message.
void gpio_model::OnBnClickedAdd(std::size_t output, std::size_t input, bool shorted)
{
    if (output >= pins_.size() || input >= pins_.size())
        return;
    rows_.push_back({pins_[output].name, pins_[input].name, std::wstring(shorted ? gpio_short : gpio_open)});
    mark_reload();
}

bool gpio_model::OnBnClickedDel(std::optional<std::size_t> row, std::wstring& message)
{
    if (!row || *row >= rows_.size()) {
        message = gpio_delete_error;
        return false;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*row));
    mark_reload();
    return true;
}

// An empty table can be shown but not taken: TakeItem refuses it until a row is added.
void gpio_model::OnBnClickedClear()
{
    rows_.clear();
    mark_reload();
}

// Reloading from the stored value discards row edits that have not been taken.
bool gpio_model::OnBnClickedDefault(std::vector<std::wstring>& messages)
{
    const param_handle data = test_data();
    if (!data || !data->CopyChildValue(kw::TESTDATA_EXTDATA_PDEFAULT, kw::TESTDATA_EXTDATA_PVALUE))
        return false;
    // The default lines replace the stored block too: without the mark a save
    // would write the block as it was before, not the rows the page shows.
    mark_reload();
    return LoadItem(item_, messages);
}

// All rows are converted before anything is stored, so one bad pin leaves the stored lines as they
// were. The handle is emptied first and set only on success. P00 to P01 Short becomes 00000001
// 00000002 1 when the pins text has eight digits.
bool gpio_model::TakeItem(param_handle& out, std::wstring& message)
{
    out = {};
    if (rows_.empty()) {
        message = gpio_zero_error;
        return false;
    }
    const unsigned bits = mask_bits();
    text_list lines;
    for (const gpio_row& row : rows_) {
        const std::wstring output = PortMaskText(row.output, bits);
        const std::wstring input = PortMaskText(row.input, bits);
        // A pin without a mask would make a line the station cannot read.
        if (output.empty() || input.empty()) {
            message = gpio_port_mask_error;
            return false;
        }
        lines.push_back(output + L" " + input + (row.connect == gpio_open ? L" 0" : L" 1"));
    }
    const param_handle data = test_data();
    if (!data || !data->SetChildValue(kw::TESTDATA_EXTDATA_PVALUE, lines))
        return false;
    out = item_;
    return true;
}

}  // namespace zvbttool::scribbet
