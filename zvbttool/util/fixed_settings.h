#pragma once
// Process-wide named settings for the fixed values built into the system
// (keys mixed into digests, seal texts, master values).
//
// Each setting has a built-in default, registered in one table in
// fixed_settings.cpp; a program or a test may replace the value at run time.
// Reading and writing are thread-safe. Values are secrets: never trace or show them.

#include <string>
#include <string_view>

namespace zvbttool {

// Key of the seven-character text mixed into make_e2p_signature.
inline constexpr std::string_view fixed_setting_e2p_signature_key = "e2p_signature_key";
// Key of the 31-character seal constant of image containers and the station's settings seal.
inline constexpr std::string_view fixed_setting_seal_constant = "seal_constant";
// Key of the check number that the MP script reader accepts for any content.
inline constexpr std::string_view fixed_setting_msf_master_check = "msf_master_check";

// Keys of the pair of values that the flash programmer's debug request must
// carry to open its debug dialog (numbers: decimal, or hexadecimal after 0x).
inline constexpr std::string_view fixed_setting_burnix_debug_wparam = "burnix_debug_wparam";
inline constexpr std::string_view fixed_setting_burnix_debug_lparam = "burnix_debug_lparam";
// Key of the access code that, typed while Ctrl is held, enables the image
// builder's "UI Patch Only" choice.
inline constexpr std::string_view fixed_setting_romsmith_ui_patch_code = "romsmith_ui_patch_code";

// Keys of the test station's access lock: the password that always opens it,
// the one that opens it while no password has been set, and the letter code
// that, typed while Ctrl is held, opens the engineering (debug) dialog and
// the test views' RD switch. An empty code switches the code off.
inline constexpr std::string_view fixed_setting_benchrun_master_password = "benchrun_master_password";
inline constexpr std::string_view fixed_setting_benchrun_default_password = "benchrun_default_password";
inline constexpr std::string_view fixed_setting_benchrun_engineering_code = "benchrun_engineering_code";

// The current value of a known setting. An unknown key throws zvbttool::exception.
std::string fixed_setting_get(std::string_view key);
// Replaces the value of a known setting. An unknown key throws zvbttool::exception.
void fixed_setting_set(std::string_view key, const std::string& value);
// Restores the built-in default of a known setting. An unknown key throws.
void fixed_setting_reset(std::string_view key);
// Whether key names a setting with a built-in default.
[[nodiscard]] bool fixed_setting_known(std::string_view key) noexcept;

}  // namespace zvbttool
