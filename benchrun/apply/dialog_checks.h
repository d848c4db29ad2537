#pragma once
// The checks of the station's small dialogs, without a window: the
// link-back / accessory-serial input (CEnterDlg), the operator ID
// (Ctesters_id) and the debug dialog's OK (DebugDlg). Each gives the message
// to show (caption "ERROR", stop icon) or the accepted value.

#include <string>

namespace zvbttool::benchrun {

// ---- CEnterDlg ----
inline constexpr int prompt_link_back = 560;
inline constexpr int prompt_accessory_serial = 590;

struct enter_prompt_row {
    int prompt;
    const char* label;
    const char* mask;            // 'A': an input position; anything else is shown as it stands
    const char* input_template;  // the text shown with no input, '_' or blank at each position
    char blank;                  // the template character of an empty position
    const char* valid;           // the characters an input position takes
};

inline constexpr enter_prompt_row enter_prompt_rows[] = {
    {prompt_link_back, "LinkBack BT Address", "AA AA AA AA AA AA", "__:__:__:__:__:__", '_', "1234567890ABCDEFabcdef"},
    {prompt_accessory_serial, "Accessory Serial Number(Max Length 10)", "AAAAAAAAAA", "          ", ' ', "1234567890"},
};

// The row of a prompt; null for any other prompt.
const enter_prompt_row* enter_prompt_of(int prompt);

// The link-back address the dialog starts with: the maker's company prefix of
// the station's default address followed by 00:00:00, as xx:xx:xx:xx:xx:xx.
std::string link_back_initial_text();

struct enter_result {
    std::wstring error;        // non-empty: shown, and the dialog stays open
    std::string entered_text;  // the accepted value
};

// OK with the edit's value (the characters at the input positions, without
// separators or template characters).
enter_result enter_dialog_check(int prompt, const std::wstring& value);

inline constexpr const wchar_t* text_bt_address_length = L"The length of BT address's must 12";
inline constexpr const wchar_t* text_bt_address_format = L"The BT address format is error";
inline constexpr const wchar_t* text_serial_too_long = L"The Serial Number must <= 10";

// ---- Ctesters_id ----
inline constexpr const wchar_t* text_testers_id_empty = L"New testers id is empty";
// The message for a new operator ID; empty when it is accepted.
std::wstring testers_id_error(const std::wstring& new_id);

// ---- DebugDlg ----
struct debug_log_settings {
    bool enabled = false;
    std::string folder;
};

// What the dialog shows: DEBUG_ENABLE_AUDIO_LOG (false when unreadable) and
// DEBUG_AUDIO_LOG_PATH (the program folder's Log/audio when unreadable).
debug_log_settings debug_log_initial();

// OK: with a folder shown, stores whether the log is on and, when it is,
// creates the folder and stores it. Empty on success (also with no folder,
// storing nothing); otherwise the message naming the folder and the reason,
// with nothing stored, and the dialog stays open.
std::wstring debug_dialog_accept(const debug_log_settings& settings);

}  // namespace zvbttool::benchrun
