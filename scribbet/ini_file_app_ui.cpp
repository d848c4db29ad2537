// The relation of the application-code and interface firmware items: the two
// images must belong together, and the application item's line carries where
// the interface image lies.

#include <cstdint>
#include <cwchar>
#include <limits>

#include "scribbet/ini_file.h"
#include "scribbet/keywords.h"
#include "scribbet/param_lookup.h"

namespace zvbttool::scribbet {

namespace {

// The application-code and interface items, by number and by line key.
constexpr std::wstring_view item_app_code = L"9850";
constexpr std::wstring_view item_app_ui = L"9870";
constexpr std::wstring_view line_key_app_code = L"09850";

constexpr std::wstring_view no_offset = L"00000000";

// A device key as the C library reads unsigned base 16 into 32 bits; a text
// with characters left over gives 0.
std::uint32_t device_key_of(const std::wstring& text)
{
    if (text.empty())
        return 0;
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text.c_str(), &end, 16);
    if (*end != L'\0')
        return 0;
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

// The selected item under number; empty when absent or not selected.
param_handle selected_item(const param_handle& items, std::wstring_view number)
{
    param_handle item;
    bool selected = false;
    if (!items->GetChild(number, item) || !item->GetChildValue(kw::MPSELECT, selected) || !selected)
        return {};
    return item;
}

struct firmware_image {
    bool present = false;
    std::wstring body_name;
    std::uint32_t ui_main_version = 0;
};

// The image a firmware parameter describes; the message when the parameter
// is missing.
bool read_image(const param_handle& item, std::wstring_view param_name, std::wstring_view body_key,
                std::wstring_view version_key, firmware_image& image, std::wstring& error)
{
    param_handle param;
    if (!find_param_by_msfname(item, param_name, param)) {
        error = std::wstring(param_name) + L" Not Exist !";
        return false;
    }
    param->GetChildValue(body_key, image.body_name);
    param->GetChildValue(version_key, image.ui_main_version);
    image.present = true;
    return true;
}

// Replaces the value that follows word (word, a blank, the value) in line:
// the text inside its quotes, or the plain token up to the next blank (the
// all-items assembly leaves a value without a blank unquoted).
bool replace_quoted_value(std::wstring& line, std::wstring_view word, std::wstring_view value)
{
    const std::size_t at = line.find(word);
    if (at == std::wstring::npos)
        return false;
    const std::size_t open = at + word.size();
    if (line.compare(open, 2, L" \"") == 0) {
        const std::size_t first = open + 2;
        const std::size_t close = line.find(L'"', first);
        if (close == std::wstring::npos)
            return false;
        line.replace(first, close - first, value);
        return true;
    }
    if (line.compare(open, 1, L" ") != 0)
        return false;
    const std::size_t first = open + 1;
    const std::size_t end = line.find(L' ', first);
    if (end == std::wstring::npos || end == first)
        return false;
    line.replace(first, end - first, value);
    return true;
}

}  // namespace

bool CIniFile::chk_app_ui_device_relation(const param_handle& items, script_line_map& lines, std::wstring& error)
{
    error.clear();
    param_handle setting;
    std::wstring device_text;
    if (!items || !items->GetChild(kw::SETTING, setting)
        || !setting->GetChildValue(std::wstring(kw::DUT) + std::wstring(kw::KEY_SEPARATOR) + std::wstring(kw::P_VALUE),
                                   device_text)
        || device_key_of(device_text) == 0) {
        error = L" Get Dev ID Fail !";
        return false;
    }

    firmware_image app;
    if (const param_handle item = selected_item(items, item_app_code)) {
        if (!read_image(item, kw::APP_CODE_HEX, kw::APP_CODE_HEX_BODY_NAME, kw::APP_CODE_HEX_UI_MAIN_VER, app, error))
            return false;
    }

    std::wstring start(no_offset);
    std::wstring length(no_offset);
    firmware_image ui;
    if (const param_handle item = selected_item(items, item_app_ui)) {
        if (!get_param_text_by_msfname(item, kw::UI_START_OFFSET, kw::P_VALUE, start)
            || !get_param_text_by_msfname(item, kw::UI_TOTAL_LENGTH, kw::P_VALUE, length)) {
            error = L" Get MSF information fail !";
            return false;
        }
        if (!read_image(item, kw::APP_UI_HEX, kw::APP_UI_HEX_BODY_NAME, kw::APP_UI_HEX_UI_MAIN_VER, ui, error))
            return false;
    }

    if (app.present && ui.present) {
        if (app.ui_main_version != ui.ui_main_version) {
            error = L"UI not match current FW - UI Version not same!";
            return false;
        }
        if (app.body_name != ui.body_name) {
            error = L"UI not match current FW - BODY_NAME not same!";
            return false;
        }
    }

    if (!app.present)
        return true;
    const auto entry = lines.find(std::wstring(line_key_app_code));
    std::wstring line;
    if (entry != lines.end() && entry->second.size() >= 2)
        line = entry->second[1];
    if (entry == lines.end() || entry->second.size() < 2 || !replace_quoted_value(line, kw::UI_START_OFFSET, start)
        || !replace_quoted_value(line, kw::UI_TOTAL_LENGTH, length)) {
        error = L" Set MSF information fail !";
        return false;
    }
    entry->second[1] = std::move(line);
    return true;
}

}  // namespace zvbttool::scribbet
