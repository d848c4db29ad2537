#pragma once
// The GPIO page's decisions (CDlgGpio without its window): pin names and
// their mask texts, the test pins an item offers, and its connection lines
// (output mask, input mask, 1 short / 0 open) read into rows and written back.
// The page binds a gpio_model; tests drive it directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scribbet/info_param.h"

namespace zvbttool::scribbet {

inline constexpr std::wstring_view gpio_port_name_error = L"Can Not Get GPIO Port Name!";
inline constexpr std::wstring_view gpio_port_mask_error = L"Can Not Get GPIO Port HEX String !";
inline constexpr std::wstring_view gpio_title_error = L"Can Not Get GPIO Testpins Title !";
inline constexpr std::wstring_view gpio_value_error = L"Can Not Get GPIO Testpins Value !";
inline constexpr std::wstring_view gpio_delete_error = L"Please Select GPIO Test Script To Delete !";
inline constexpr std::wstring_view gpio_zero_error = L"Not Allow Zero GPIO Test";
inline constexpr std::wstring_view gpio_open = L"Open";
inline constexpr std::wstring_view gpio_short = L"Short";

// The name of a mask's single set bit b: "P%d%d" (b / 8, b mod 8) below 32,
// "SI%d" (b - 32) from 32 on. Empty for a mask that is not one bit.
std::wstring PortName(std::uint64_t mask);
// The inverse of PortName over the whole name: P00-P37 and SI0-SI31, each in
// the form PortName gives. The mask as "%016x" when mask_bits is above 32,
// else "%08x"; empty for any other name or a bit the mask cannot hold.
std::wstring PortMaskText(std::wstring_view name, unsigned mask_bits);

struct gpio_pin {
    std::wstring name;
    unsigned bit = 0;
};

struct gpio_row {
    std::wstring output;
    std::wstring input;
    std::wstring connect;  // "Open" or "Short"
};

class gpio_model {
public:
    // LoadItem: the page's content from the item. Boxes to show go to
    // messages in order; false when the page cannot show the item.
    bool LoadItem(const param_handle& item, std::vector<std::wstring>& messages);
    // SetItem: an empty handle changes nothing.
    bool SetItem(const param_handle& item, std::vector<std::wstring>& messages);

    // ADD: a row of the chosen pins (indices into pins()); marks the reload.
    void OnBnClickedAdd(std::size_t output, std::size_t input, bool shorted);
    // DEL of the selected row (nothing selected: the message, false).
    bool OnBnClickedDel(std::optional<std::size_t> row, std::wstring& message);
    void OnBnClickedClear();
    // DEFAULT: the definition's lines become the value; the page is loaded again.
    bool OnBnClickedDefault(std::vector<std::wstring>& messages);
    // TakeItem: the rows as connection lines into the item.
    bool TakeItem(param_handle& out, std::wstring& message);

    const std::wstring& title() const { return title_; }
    const std::wstring& pins_text() const { return pins_text_; }
    const std::vector<gpio_pin>& pins() const { return pins_; }
    const std::vector<gpio_row>& rows() const { return rows_; }
    bool editable() const { return editable_; }
    const param_handle& item() const { return item_; }
    // Number of mask bits: 4 x the length of the test-pins text.
    unsigned mask_bits() const { return static_cast<unsigned>(4 * pins_text_.size()); }

private:
    bool mark_reload();
    param_handle test_data() const;

    param_handle item_;
    std::wstring title_;
    std::wstring pins_text_;
    std::vector<gpio_pin> pins_;
    std::vector<gpio_row> rows_;
    bool editable_ = false;
};

}  // namespace zvbttool::scribbet
