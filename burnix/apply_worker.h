#pragma once
// Apply of the configuration dialog without a window: checks the settings,
// reads the EEPROM parameters, decides the EEPROM size, enforces the write
// mode and turns the script's items into settings keys and prepared images in
// the record. The dialog supplies the seams; tests supply fakes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "burnix/flash_config.h"

namespace zvbttool {

struct apply_seams {
    // Copies the dialog's controls into the record's map; an error text or "".
    std::function<std::string()> validate;
    // Shows an error box (caption "ERROR").
    std::function<void(const std::string& text)> show_error;
    // Asks a yes/no question; true for Yes.
    std::function<bool(const std::string& question)> ask_yes_no;
    // The permission-code dialog: the typed key, or nothing after Cancel.
    std::function<std::optional<std::string>()> ask_permission_key;
    // Shows (true) or hides (false) the progress marquee.
    std::function<void(bool running)> progress;
    // Hands the applied record to the main dialog.
    std::function<void(const flash_config& config)> hand_over;
    // Closes the configuration dialog with success.
    std::function<void()> close;
};

// The worker's state besides the record: what it decided.
struct apply_state {
    flash_config& config;
    const apply_seams& seams;
    std::uint32_t write_mode = 0;
    std::uint32_t eeprom_size = 0;
};

struct apply_result {
    std::string error;             // empty on success
    std::uint32_t write_mode = 0;
    std::uint32_t eeprom_size = 0;
};

inline constexpr const char* eeprom_size_question = "Whether the EEPROM size is the 1k(24C08)?";

// The whole Apply: on success hands the record over and closes the dialog; on
// failure shows the error. Never throws.
apply_result apply_worker(flash_config& config, const apply_seams& seams, std::uint32_t eeprom_size = 0);

// The steps, each answering an error text ("" for success).
// What reading the EEPROM parameters found: whether the key has a chip object
// to ask (without one Apply ends at once) and the error text ("" for success).
struct eeprom_params_result {
    bool device_created = true;
    std::string error;
};
eeprom_params_result load_eeprom_params(apply_state& state, std::uint32_t device_key);
[[nodiscard]] std::string decide_eeprom_size(apply_state& state, std::uint32_t device_key);
[[nodiscard]] std::string load_ram_check_params(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_flash_image(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_eeprom_image(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_ipf_patch(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_eeprom_checksum(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_verify_eeprom(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_app_code(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_app_ui(const std::wstring& params, apply_state& state);
[[nodiscard]] std::string load_ui_flash(const std::wstring& params, apply_state& state, const char* block_keyword, int item);
[[nodiscard]] std::string GetPermissionKey(apply_state& state);
void store_permission_key(const byte_vector& key, apply_state& state);

// Cuts every bank after its last byte other than 0xFF, the length raised to a
// multiple of 4 (a bank of 0xFF only becomes empty).
void trim_flash_banks(flash_bank_list& banks);
// CRC-16 of the banks laid end to end, a skipped bank counting as 65536 bytes of 0xFF.
std::uint16_t flash_image_crc(const flash_bank_list& banks);

}  // namespace zvbttool
