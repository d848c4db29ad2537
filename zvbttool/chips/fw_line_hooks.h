#pragma once
// The firmware's way of doing the DUT operations that dutbase_type leaves
// neutral, shared by the five audio firmware lines (fw_audio_line.h): RF
// calibration, power-management calibration, audio paths, the kw6301 receive
// path and golden-unit tests, the item map and the jx7204 EEPROM write.
//
// A fw_line_hooks is a short-lived view of one DUT and its line's traits; the
// line classes make one per call. Every hook returns bool: true when every
// step succeeded; the first failing step ends the hook with false after one
// trace line ("[ERROR] ..."); nothing is retried and nothing already written
// (registers, XMemory, EEPROM) is undone. Out-parameters are written only on
// the success path at the step that sets them. The hooks call the DUT's own
// virtual operations (switch_BUCK_mode, rf_test, eeprom_item_location,
// writeEEPROM, stop_rx, freq_cal_set, switch_LDO18_mode), so a model class
// that replaces one of them changes the hooks that use it.
//
// Search-type calibrations: init reports the code range as maximum, minimum
// and current code; set and trim write a code (OR-ed into its field without
// masking: callers keep within the reported range); finish stores the result
// in the EEPROM.

#include <cstdint>
#include <span>
#include <vector>

#include "zvbttool/base/strings.h"
#include "zvbttool/catalogue/audio_item_map.h"
#include "zvbttool/catalogue/records.h"

namespace zvbttool::zvbtdev {

class dutbase_type;

// The five audio firmware lines.
enum class fw_line {
    fw_line_kw6301_001,
    fw_line_kw6301_002,
    fw_line_kw6301_203,
    fw_line_jx7204,
    fw_line_jx7204_012,
};

// What sets one firmware line apart; every hook not named here behaves alike
// on all five lines.
struct fw_line_traits {
    const char* name;
    bool trim_hooks;        // buck_cal_trim, ldo18_cal_trim, ldo_cal_trim, rfldo1v2_cal_trim
    bool i2s_hooks;         // the I2S audio hooks, i2s_single_mic_set_a and _set_b
    bool i2s_marks_xmem;    // XMemory 0xA4F1 = 0x9C after the I2S init and set commands
    bool rx_path;           // init_rx, start_rx, stop_rx, tx_devm_chk_gu_*, Rx_Sens_Gu_Init
    std::uint8_t gu_option; // test-mode option byte of freq_cal_gu_init and Rx_Sens_Gu_Init
    std::span<const int> items;                // eeprom_item_list, in order
    std::span<const std::uint32_t> gpio_keys;  // device keys whose EEPROM writes first set GPIO 9
};

const fw_line_traits& fw_line_traits_of(fw_line line) noexcept;

// The open-loop TX power codes, index 0 to 11; register 0x0062 bits 4..0 take an entry.
inline constexpr std::uint8_t open_loop_power_codes[] = {0, 1, 2, 3, 6, 7, 10, 11, 14, 15, 18, 19};

// The audio path hooks, in their slot order.
enum class audio_hook {
    audio_hook_single_mic_init,
    audio_hook_single_mic_set_left_ch_stereo,
    audio_hook_single_mic_finish,
    audio_hook_single_mic_amp_init,
    audio_hook_single_mic_amp_set_left_ch_stereo,
    audio_hook_single_mic_amp_finish,
    audio_hook_dual_mic_init,
    audio_hook_dual_mic_set_left_ch_mono,
    audio_hook_dual_mic_set_left_ch_stereo,
    audio_hook_dual_mic_finish,
    audio_hook_dual_mic_amp_set_left_ch_mono,
    audio_hook_dual_mic_amp_set_left_ch_stereo,
    audio_hook_dual_mic_amp_finish,
    audio_hook_line_in_init,
    audio_hook_line_in_set_left_ch,
    audio_hook_line_in_finish,
    audio_hook_line_in_amp_init,
    audio_hook_line_in_amp_set_left_ch,
    audio_hook_line_in_amp_finish,
    audio_hook_i2s_single_mic_init,
    audio_hook_i2s_single_mic_set_left_ch_stereo,
    audio_hook_i2s_single_mic_finish,
    audio_hook_i2s_line_in_init,
    audio_hook_i2s_line_in_set_left_ch,
    audio_hook_i2s_line_in_finish,
};

class fw_line_hooks {
public:
    fw_line_hooks(dutbase_type& dut, const fw_line_traits& line) : dut(dut), line(line) {}

    // ---- line operations -----------------------------------------------------------
    // EEPROM write; on the line's GPIO keys first setGPIO (0x200, 0x200, 0):
    // a failure traces "[ERROR] setGPIO fail" and answers -1 with nothing written.
    [[nodiscard]] int writeEEPROM(std::uint16_t address, std::uint32_t length, const std::uint8_t* data, std::uint64_t timeout);
    // i2s_single_mic_set_a / _set_b: not built in this firmware; nothing is sent.
    [[nodiscard]] bool i2s_single_mic_set_unsupported();

    // ---- RF calibration ------------------------------------------------------------
    [[nodiscard]] bool thermal_value(std::uint16_t* out);
    [[nodiscard]] bool freq_cal_init(int channel, int* max, int* min, int* current);
    [[nodiscard]] bool freq_cal_set(int code);
    [[nodiscard]] bool freq_cal_finish();
    [[nodiscard]] bool freq_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current);
    [[nodiscard]] bool freq_cal_gu_finish();
    [[nodiscard]] bool gain_peaking_cal_init(int frequency_mhz);
    [[nodiscard]] bool gain_peaking_cal_set(unsigned value);
    [[nodiscard]] bool gain_peaking_cal_finish(int value);
    [[nodiscard]] bool txpower_cal_init(int channel, int* max, int* min, int* current);
    [[nodiscard]] bool txpower_cal_set(int channel, int value);
    [[nodiscard]] bool txpower_cal_finish();
    [[nodiscard]] bool txpower_open_loop_cal_init(int channel, int* max, int* min, int* current);
    [[nodiscard]] bool txpower_open_loop_cal_set(int index);
    [[nodiscard]] bool txpower_open_loop_cal_finish();
    [[nodiscard]] bool txpower_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current);
    [[nodiscard]] bool txpower_cal_gu_set(std::uint32_t gu_address, int channel, int value);
    [[nodiscard]] bool txpower_cal_gu_finish();
    [[nodiscard]] bool open_loop_txpower_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current);
    [[nodiscard]] bool open_loop_txpower_cal_gu_set(unsigned index);
    [[nodiscard]] bool open_loop_txpower_cal_gu_finish();

    // ---- power management ----------------------------------------------------------
    [[nodiscard]] bool switch_BUCK_mode(bool uses_buck_mode);
    [[nodiscard]] bool buck_cal_init(bool pwm, int* max, int* min, int* current);
    [[nodiscard]] bool buck_cal_set(bool pwm, int code);
    [[nodiscard]] bool buck_cal_finish();
    [[nodiscard]] bool switch_LDO18_mode();
    [[nodiscard]] bool ldo18_cal_init(int* max, int* min, int* current);
    [[nodiscard]] bool ldo18_cal_set(int code);
    [[nodiscard]] bool ldo18_cal_finish();
    [[nodiscard]] bool check_ldo_mode(bool codec, std::uint8_t* out);
    [[nodiscard]] bool ldo_cal_init(bool codec, int* max, int* min, int* current);
    [[nodiscard]] bool ldo_cal_set(bool codec, int code);
    [[nodiscard]] bool ldo_cal_finish();
    [[nodiscard]] bool rfldo_code_set(int code);   // ldo_cal_set (one argument) and rfldo1v2_cal_trim
    [[nodiscard]] bool cldo1v2_cal_init(std::vector<int>& codes);
    [[nodiscard]] bool cldo1v2_cal_set(int code);
    [[nodiscard]] bool cldo1v2_cal_finish();
    [[nodiscard]] bool rfldo1v2_cal_init(int* max, int* min, int* current);
    [[nodiscard]] bool rfldo1v2_cal_finish();

    // ---- audio paths ---------------------------------------------------------------
    // left: the set hooks' channel; wait_ms: the finish hooks' pause.
    [[nodiscard]] bool audio_path(audio_hook hook, bool left = true, int wait_ms = 0);

    // ---- receive path and golden-unit tests (kw6301 002 and 203) -----------------
    [[nodiscard]] bool init_rx(std::uint32_t syncword);
    [[nodiscard]] bool start_rx(int frequency_mhz, int value);
    [[nodiscard]] bool stop_rx();
    [[nodiscard]] bool tx_devm_chk_gu_init(std::uint32_t gu_address, unsigned channel);
    [[nodiscard]] bool tx_devm_chk_gu_finish();
    [[nodiscard]] bool Rx_Sens_Gu_Init(std::uint32_t gu_address, int frequency_mhz, int* total, int* failed);

    // The six test-mode address bytes of a golden unit: a >> 24, a >> 16, a >> 8, a, 0x11, 0x00.
    static byte_vector golden_unit_address(std::uint32_t gu_address);

private:
    // The channel byte of a frequency in MHz: the low byte of (frequency - 98),
    // which is frequency - 2402 for 2402..2480 MHz.
    static std::uint8_t channel_byte(int frequency_mhz) { return static_cast<std::uint8_t>(frequency_mhz - 98); }
    // Reports a trim range through the init hooks' out-parameters (each may be null).
    static void report_range(int* max, int* min, int* current, int max_code, int min_code, int current_code);

    // Steps that trace their own failure, naming the hook.
    [[nodiscard]] bool reset(const char* hook);
    [[nodiscard]] bool buck(const char* hook);
    [[nodiscard]] bool rf_test(const char* hook, int mode, int p1, int p2, int p3);
    [[nodiscard]] bool read_rf(const char* hook, std::uint16_t reg, std::uint16_t& value);
    [[nodiscard]] bool write_rf(const char* hook, std::uint16_t reg, std::uint16_t value);
    [[nodiscard]] bool store_rf(const char* hook, std::uint16_t reg, std::uint16_t value);
    [[nodiscard]] bool read_pmu(const char* hook, std::uint8_t reg, std::uint16_t& value);
    [[nodiscard]] bool write_pmu(const char* hook, std::uint8_t reg, std::uint16_t value);
    [[nodiscard]] bool read_xmem(const char* hook, std::uint16_t address, std::uint32_t count, byte_vector& out);
    [[nodiscard]] bool write_xmem(const char* hook, std::uint16_t address, const byte_vector& bytes);
    // failure: the trace line on failure instead of the generic one.
    [[nodiscard]] bool enter_golden_unit(const char* hook, std::uint32_t gu_address, int channel, std::uint8_t option,
                           const char* failure = nullptr);
    [[nodiscard]] bool read_item(const char* hook, int item_id, std::uint32_t count, byte_vector& out);
    [[nodiscard]] bool write_item(const char* hook, int item_id, const byte_vector& bytes);
    [[nodiscard]] bool write_eeprom(const char* hook, std::uint16_t address, const byte_vector& bytes);
    [[nodiscard]] bool store_pmu_register(const char* hook, std::uint8_t reg, int item_id);
    [[nodiscard]] bool xtal_trim_range(const char* hook, int* max, int* min, int* current);
    [[nodiscard]] bool txpower_trim_range(const char* hook, int* max, int* min, int* current);
    [[nodiscard]] bool open_loop_prepare(const char* hook);
    [[nodiscard]] bool snap_open_loop_code(const char* hook, int* max, int* min, int* current);
    [[nodiscard]] bool open_loop_store(const char* hook);
    [[nodiscard]] bool set_open_loop_code(const char* hook, long long index);
    [[nodiscard]] bool ldo_trim_byte(const char* hook, std::uint8_t xmem_byte, std::uint8_t keep_mask, int shift);

    dutbase_type& dut;
    const fw_line_traits& line;
};

// A device status as text: "status 0x12 (invalid parameters)", "no reply".
std::string describe_status(int status);

}  // namespace zvbttool::zvbtdev
