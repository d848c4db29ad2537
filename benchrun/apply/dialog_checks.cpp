/*
 * Checks the text typed into the station's small input dialogs and loads and stores the audio log
 * settings. The input checks hold no state: each takes a value and returns a message or the
 * accepted text. debug_dialog_accept alone changes anything outside, creating a folder and writing
 * the settings that debug_log_initial reads back.
 */
#include "benchrun/apply/dialog_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

namespace {

constexpr std::size_t bt_address_digits = 12;
constexpr std::size_t bt_address_bytes = 6;
constexpr std::size_t serial_number_limit = 10;

}  // namespace

const enter_prompt_row* enter_prompt_of(int prompt)
{
    for (const auto& row : enter_prompt_rows) {
        if (row.prompt == prompt)
            return &row;
    }
    return nullptr;
}

std::string link_back_initial_text()
{
    // The shift drops the lower three of the six address bytes: 0x112233445566 leaves 0x112233,
    // shown as 11:22:33:00:00:00.
    const std::uint64_t prefix = default_bd_address >> 24;
    return format_string("%02X:%02X:%02X:00:00:00", static_cast<unsigned>((prefix >> 16) & 0xFF),
                         static_cast<unsigned>((prefix >> 8) & 0xFF), static_cast<unsigned>(prefix & 0xFF));
}

enter_result enter_dialog_check(int prompt, const std::wstring& value)
{
    enter_result result;
    if (prompt == prompt_link_back) {
        if (value.size() != bt_address_digits) {
            result.error = text_bt_address_length;
            return result;
        }
        const std::string text = to_multibyte(value);
        // The cast to unsigned char is needed because isxdigit is undefined for negative values,
        // which a plain char holds for non-ASCII bytes.
        const bool all_hex = std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!all_hex || hex_to_bytes(text).size() != bt_address_bytes) {
            result.error = text_bt_address_format;
            return result;
        }
        result.entered_text = text;
        return result;
    }
    if (prompt == prompt_accessory_serial) {
        const std::string text = to_multibyte(value);
        // The limit counts bytes after conversion; an empty serial passes, and digits are not
        // checked here.
        if (text.size() > serial_number_limit) {
            result.error = text_serial_too_long;
            return result;
        }
        result.entered_text = text;
    }
    // An unknown prompt also ends here, with no error and no text.
    return result;
}

std::wstring testers_id_error(const std::wstring& new_id)
{
    return new_id.empty() ? std::wstring(text_testers_id_empty) : std::wstring();
}

debug_log_settings debug_log_initial()
{
    debug_log_settings settings;
    bool enabled = false;
    // A failed read gives false whatever it left in the variable.
    settings.enabled = dc_get_bool(DEBUG_ENABLE_AUDIO_LOG, enabled) && enabled;
    if (!dc_get_string(DEBUG_AUDIO_LOG_PATH, settings.folder))
        settings.folder = (std::filesystem::path(exe_directory()) / "Log" / "audio").string();
    return settings;
}

std::wstring debug_dialog_accept(const debug_log_settings& settings)
{
    if (settings.folder.empty())
        return {};
    if (settings.enabled) {
        std::error_code error;
        if (!std::filesystem::is_directory(settings.folder, error)) {
            // This call resets error, so the code left by the first is_directory cannot reach the
            // message.
            std::filesystem::create_directories(settings.folder, error);
            if (error || !std::filesystem::is_directory(settings.folder, error))
                return to_wide("create the audio log folder " + settings.folder + ": "
                               + (error ? error.message() : std::string("not a folder")));
        }
    }
    dc_set_bool(DEBUG_ENABLE_AUDIO_LOG, settings.enabled);
    // With the log off, the path stored earlier is kept.
    if (settings.enabled)
        dc_set_string(DEBUG_AUDIO_LOG_PATH, settings.folder);
    return {};
}

}  // namespace zvbttool::benchrun
