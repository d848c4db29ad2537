/*
 * Routes each overridden slot of dutbase_type to the fw_line_hooks body that does the work. Some
 * slots take that way on every line; others first test a flag in the line's traits (rx_path,
 * trim_hooks or i2s_hooks) and otherwise call the base slot with the same arguments. The flags are
 * read at run time, so both branches are compiled for all five lines. The init, set and finish
 * steps of one test have to be called in that order, and where they depend on a flag they test the
 * same one, so a test does not start in the hooks and end in the base.
 */
#pragma once
// The five audio firmware lines. Every chip model class of the audio SoC
// families derives from the class of its line; a line class holds what all
// models of one firmware share: the EEPROM item map and item list, and the
// firmware's RF, power-management, audio-path and (on kw6301 002 and 203)
// receive-path operations.
//
//   fw_kw6301_001_type   kw6301, firmware 001
//   fw_kw6301_002_type   kw6301, firmware 002
//   fw_kw6301_203_type   kw6301, firmware 203
//   fw_jx7204_type       jx7204
//   fw_jx7204_012_type   jx7204, firmware 012
//
// The five are one template over the line's traits (fw_line_traits_of): each
// derives directly from dutbase_type, adds no data member, and where its line
// keeps the base behaviour of a slot (the table in fw_audio_line.cpp) it
// answers exactly as dutbase_type does. They add one operation behind the
// slots of dutbase_type, uses_buck_mode, false here; the model classes answer it.
// The hook bodies are in fw_line_hooks.h and the fw_line_*.cpp files.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/chips/fw_line_hooks.h"
#include "zvbttool/dut/dutbase.h"

namespace zvbttool::zvbtdev {

// Line is the only thing that tells the five classes apart: it picks the row of line_table, and
// that row decides which slots leave the base behaviour. The table is indexed by the enumerator's
// value, so the enumerators and the rows have to stay in the same order.
template <fw_line Line>
class fw_audio_line : public dutbase_type {
public:
    fw_audio_line(const std::wstring& port_name, std::uint32_t device_key, std::uint32_t baud)
        : dutbase_type(port_name, device_key, baud)
    {
    }

    // Static, so the traits can be read without a device object. The reference points into a
    // constant table with static storage and stays valid for the whole run.
    static const fw_line_traits& line() noexcept { return fw_line_traits_of(Line); }

    using dutbase_type::ldo_cal_set;
    using dutbase_type::txpower_cal_finish;
    using dutbase_type::txpower_cal_init;
    using dutbase_type::txpower_cal_set;

    // ---- EEPROM and item map -------------------------------------------------------------
    [[nodiscard]] int writeEEPROM(std::uint16_t address, std::uint32_t length, const std::uint8_t* data,
                    std::uint64_t timeout) override
    {
        // Taken on every line, but the hook only does more than the plain write when the device
        // key is among the line's gpio_keys. Then it calls setGPIO first, and if that fails it
        // returns -1 with nothing written. Key 0x07E08A27, for example, matches on jx7204_012 but
        // not on jx7204, and the kw6301 lines have no keys at all. The hook finishes with a
        // qualified devbase_type call, which skips virtual dispatch and so does not come back
        // here.
        return hooks().writeEEPROM(address, length, data, timeout);
    }
    // The lookup gets the item number alone, without the line, so an item has the same location on
    // all five lines. Only the list of items differs between them.
    item_location eeprom_item_location(int item_id) override { return fw_line_item_location(item_id); }
    // Builds a new vector from the line's constant list, so a caller may sort or trim it without
    // touching the traits. kw6301_001 uses audio_line_items_20, the other four
    // audio_line_items_22.
    std::vector<int> eeprom_item_list() override { return {line().items.begin(), line().items.end()}; }
    // Answered here for the whole family, so a model class derived from a line needs no override
    // of its own.
    [[nodiscard]] bool is_model_class() override { return true; }

    // ---- receive path (kw6301 002, 203) ------------------------------------------------
    [[nodiscard]] bool init_rx(std::uint32_t syncword) override
    {
        // rx_path is set for kw6301_002 and kw6301_203 only. The base call must stay qualified: a
        // plain init_rx(syncword) would dispatch back to this override and recurse without end.
        // The same holds for the other base calls in this class.
        return line().rx_path ? hooks().init_rx(syncword) : dutbase_type::init_rx(syncword);
    }
    // value: the byte written at 0xB805; mode is not used by the kw6301 script.
    [[nodiscard]] bool start_rx(int frequency_mhz, int value, int mode) override
    {
        return line().rx_path ? hooks().start_rx(frequency_mhz, value)
                              : dutbase_type::start_rx(frequency_mhz, value, mode);
    }
    // Tests the same flag as init_rx and start_rx, so the reception is stopped by the side that
    // started it.
    [[nodiscard]] bool stop_rx() override { return line().rx_path ? hooks().stop_rx() : dutbase_type::stop_rx(); }

    // ---- RF calibration ----------------------------------------------------------------
    [[nodiscard]] bool thermal_value(std::uint16_t* out) override { return hooks().thermal_value(out); }
    [[nodiscard]] bool freq_cal_init(int channel, int* max, int* min, int* current) override
    {
        return hooks().freq_cal_init(channel, max, min, current);
    }
    [[nodiscard]] bool freq_cal_set(int code) override { return hooks().freq_cal_set(code); }
    [[nodiscard]] bool freq_cal_finish() override { return hooks().freq_cal_finish(); }
    [[nodiscard]] bool freq_cal_gu_init(std::uint32_t gu_address, int channel, int* max, int* min, int* current) override
    {
        return hooks().freq_cal_gu_init(gu_address, channel, max, min, current);
    }
    // Goes through the virtual freq_cal_set, not straight to the hooks as the golden-unit init and
    // finish do. A model class that overrides freq_cal_set therefore changes the golden-unit step
    // as well.
    [[nodiscard]] bool freq_cal_gu_set(int code) override { return freq_cal_set(code); }
    [[nodiscard]] bool freq_cal_gu_finish() override { return hooks().freq_cal_gu_finish(); }
    [[nodiscard]] bool gain_peaking_cal_init(int frequency_mhz) override { return hooks().gain_peaking_cal_init(frequency_mhz); }
    [[nodiscard]] bool gain_peaking_cal_set(unsigned value) override { return hooks().gain_peaking_cal_set(value); }
    [[nodiscard]] bool gain_peaking_cal_finish(int value) override { return hooks().gain_peaking_cal_finish(value); }
    // Declaring this overload hides every txpower_cal_init of the base class. The using
    // declarations at the top of the class bring the others back, and do the same for
    // txpower_cal_set, txpower_cal_finish and ldo_cal_set.
    [[nodiscard]] bool txpower_cal_init(int channel, int* max, int* min, int* current) override
    {
        return hooks().txpower_cal_init(channel, max, min, current);
    }
    [[nodiscard]] bool txpower_cal_set(int channel, int value) override { return hooks().txpower_cal_set(channel, value); }
    [[nodiscard]] bool txpower_cal_finish() override { return hooks().txpower_cal_finish(); }
    [[nodiscard]] bool txpower_open_loop_cal_init(int channel, int* max, int* min, int* current) override
    {
        return hooks().txpower_open_loop_cal_init(channel, max, min, current);
    }
    // The channel is not used.
    [[nodiscard]] bool txpower_open_loop_cal_set(int /*channel*/, const int& index) override
    {
        // The slot takes the index by const reference, and the signature here has to match that
        // exactly or override does not compile.
        return hooks().txpower_open_loop_cal_set(index);
    }
    [[nodiscard]] bool txpower_open_loop_cal_finish() override { return hooks().txpower_open_loop_cal_finish(); }
    [[nodiscard]] bool txpower_cal_gu_init(int /*level*/, std::uint32_t gu_address, int channel, int* max, int* min,
                             int* current) override
    {
        // The level is dropped here and in the five golden-unit power slots that follow, so on the
        // audio lines a different level gives the same operation.
        return hooks().txpower_cal_gu_init(gu_address, channel, max, min, current);
    }
    [[nodiscard]] bool txpower_cal_gu_set(int /*level*/, std::uint32_t gu_address, int channel, int value) override
    {
        return hooks().txpower_cal_gu_set(gu_address, channel, value);
    }
    [[nodiscard]] bool txpower_cal_gu_finish(int /*level*/) override { return hooks().txpower_cal_gu_finish(); }
    [[nodiscard]] bool open_loop_txpower_cal_gu_init(int /*level*/, std::uint32_t gu_address, int channel, int* max, int* min,
                                       int* current) override
    {
        return hooks().open_loop_txpower_cal_gu_init(gu_address, channel, max, min, current);
    }
    [[nodiscard]] bool open_loop_txpower_cal_gu_set(int /*level*/, int /*unused*/, int /*channel*/, unsigned index) override
    {
        // Only the index reaches the hook. A new channel passed here has no effect, unlike in
        // txpower_cal_gu_set, which hands on address and channel with each value.
        return hooks().open_loop_txpower_cal_gu_set(index);
    }
    [[nodiscard]] bool open_loop_txpower_cal_gu_finish(int /*level*/) override { return hooks().open_loop_txpower_cal_gu_finish(); }

    // ---- golden-unit tests (kw6301 002, 203) -------------------------------------------
    [[nodiscard]] bool tx_devm_chk_gu_init(std::uint32_t gu_address, unsigned channel) override
    {
        // This transmit check hangs on rx_path too. Setting that flag for another line would
        // switch on the golden-unit tests together with the receive operations.
        return line().rx_path ? hooks().tx_devm_chk_gu_init(gu_address, channel)
                              : dutbase_type::tx_devm_chk_gu_init(gu_address, channel);
    }
    [[nodiscard]] bool tx_devm_chk_gu_finish() override
    {
        return line().rx_path ? hooks().tx_devm_chk_gu_finish() : dutbase_type::tx_devm_chk_gu_finish();
    }
    // The second argument is a frequency in MHz on the audio lines.
    [[nodiscard]] bool Rx_Sens_Gu_Init(std::uint32_t gu_address, int frequency_mhz, int* total, int* failed) override
    {
        return line().rx_path ? hooks().Rx_Sens_Gu_Init(gu_address, frequency_mhz, total, failed)
                              : dutbase_type::Rx_Sens_Gu_Init(gu_address, frequency_mhz, total, failed);
    }

    // ---- power management --------------------------------------------------------------
    [[nodiscard]] bool switch_BUCK_mode() override { return hooks().switch_BUCK_mode(uses_buck_mode()); }
    [[nodiscard]] bool buck_cal_init(bool pwm, int* max, int* min, int* current) override
    {
        return hooks().buck_cal_init(pwm, max, min, current);
    }
    [[nodiscard]] bool buck_cal_set(bool pwm, int code) override { return hooks().buck_cal_set(pwm, code); }
    [[nodiscard]] bool buck_cal_trim(bool pwm, int code) override
    {
        // With trim hooks, trimming is the same operation as buck_cal_set, so both write a code in
        // the same way. kw6301_001 is the one line without them: its trim gets the base answer,
        // while its init, set and finish still run the hooks.
        return line().trim_hooks ? hooks().buck_cal_set(pwm, code) : dutbase_type::buck_cal_trim(pwm, code);
    }
    [[nodiscard]] bool buck_cal_finish() override { return hooks().buck_cal_finish(); }
    [[nodiscard]] bool switch_LDO18_mode() override { return hooks().switch_LDO18_mode(); }
    [[nodiscard]] bool ldo18_cal_init(int* max, int* min, int* current) override { return hooks().ldo18_cal_init(max, min, current); }
    [[nodiscard]] bool ldo18_cal_set(int /*unused*/, int code) override { return hooks().ldo18_cal_set(code); }
    [[nodiscard]] bool ldo18_cal_trim(int unused, int code) override
    {
        // The first argument means nothing to the hook but is still handed to the base, so that
        // kw6301_001 answers exactly as dutbase_type does.
        return line().trim_hooks ? hooks().ldo18_cal_set(code) : dutbase_type::ldo18_cal_trim(unused, code);
    }
    [[nodiscard]] bool ldo18_cal_finish() override { return hooks().ldo18_cal_finish(); }
    [[nodiscard]] bool check_ldo_mode(bool codec, std::uint8_t* out) override { return hooks().check_ldo_mode(codec, out); }
    [[nodiscard]] bool ldo_cal_init(bool codec, int* max, int* min, int* current) override
    {
        return hooks().ldo_cal_init(codec, max, min, current);
    }
    // The number of arguments selects the regulator. With a code alone the call goes to
    // rfldo_code_set, the hook that rfldo1v2_cal_trim uses; with a codec flag in front it goes to
    // the separate ldo_cal_set hook. Leaving out the flag compiles without complaint and writes a
    // different trim.
    [[nodiscard]] bool ldo_cal_set(int code) override { return hooks().rfldo_code_set(code); }
    [[nodiscard]] bool ldo_cal_set(bool codec, int code) override { return hooks().ldo_cal_set(codec, code); }
    [[nodiscard]] bool ldo_cal_trim(bool codec, int code) override
    {
        return line().trim_hooks ? hooks().ldo_cal_set(codec, code) : dutbase_type::ldo_cal_trim(codec, code);
    }
    [[nodiscard]] bool ldo_cal_finish() override { return hooks().ldo_cal_finish(); }
    [[nodiscard]] bool cldo1v2_cal_init(std::vector<int>& codes) override { return hooks().cldo1v2_cal_init(codes); }
    [[nodiscard]] bool cldo1v2_cal_set(int code) override { return hooks().cldo1v2_cal_set(code); }
    [[nodiscard]] bool cldo1v2_cal_finish() override { return hooks().cldo1v2_cal_finish(); }
    [[nodiscard]] bool rfldo1v2_cal_init(int* max, int* min, int* current) override
    {
        return hooks().rfldo1v2_cal_init(max, min, current);
    }
    [[nodiscard]] bool rfldo1v2_cal_trim(int code) override
    {
        // Shares its hook with the one-argument ldo_cal_set, so a code tried during the
        // measurement and the code trimmed afterwards are written alike.
        return line().trim_hooks ? hooks().rfldo_code_set(code) : dutbase_type::rfldo1v2_cal_trim(code);
    }
    [[nodiscard]] bool rfldo1v2_cal_finish() override { return hooks().rfldo1v2_cal_finish(); }

    // ---- audio paths -------------------------------------------------------------------
    [[nodiscard]] bool single_mic_init() override { return audio(audio_hook::audio_hook_single_mic_init); }
    [[nodiscard]] bool single_mic_set_left_ch_stereo(bool left) override
    {
        return audio(audio_hook::audio_hook_single_mic_set_left_ch_stereo, left);
    }
    [[nodiscard]] bool single_mic_finish() override { return audio(audio_hook::audio_hook_single_mic_finish); }
    [[nodiscard]] bool single_mic_amp_init() override { return audio(audio_hook::audio_hook_single_mic_amp_init); }
    [[nodiscard]] bool single_mic_amp_set_left_ch_stereo(bool left) override
    {
        return audio(audio_hook::audio_hook_single_mic_amp_set_left_ch_stereo, left);
    }
    [[nodiscard]] bool single_mic_amp_finish(int wait_ms) override
    {
        // The true only fills the channel parameter, which stands before wait_ms in audio; this
        // step has no channel to choose. The other finish steps that take a wait do the same.
        return audio(audio_hook::audio_hook_single_mic_amp_finish, true, wait_ms);
    }
    [[nodiscard]] bool dual_mic_init() override { return audio(audio_hook::audio_hook_dual_mic_init); }
    [[nodiscard]] bool dual_mic_set_left_ch_mono(bool left) override
    {
        return audio(audio_hook::audio_hook_dual_mic_set_left_ch_mono, left);
    }
    [[nodiscard]] bool dual_mic_set_left_ch_stereo(bool left) override
    {
        return audio(audio_hook::audio_hook_dual_mic_set_left_ch_stereo, left);
    }
    [[nodiscard]] bool dual_mic_finish() override { return audio(audio_hook::audio_hook_dual_mic_finish); }
    [[nodiscard]] bool dual_mic_amp_set_left_ch_mono(bool left) override
    {
        return audio(audio_hook::audio_hook_dual_mic_amp_set_left_ch_mono, left);
    }
    [[nodiscard]] bool dual_mic_amp_set_left_ch_stereo(bool left) override
    {
        return audio(audio_hook::audio_hook_dual_mic_amp_set_left_ch_stereo, left);
    }
    [[nodiscard]] bool dual_mic_amp_finish(int wait_ms) override
    {
        return audio(audio_hook::audio_hook_dual_mic_amp_finish, true, wait_ms);
    }
    [[nodiscard]] bool line_in_init() override { return audio(audio_hook::audio_hook_line_in_init); }
    [[nodiscard]] bool line_in_set_left_ch(bool left) override { return audio(audio_hook::audio_hook_line_in_set_left_ch, left); }
    [[nodiscard]] bool line_in_finish() override { return audio(audio_hook::audio_hook_line_in_finish); }
    [[nodiscard]] bool line_in_amp_init() override { return audio(audio_hook::audio_hook_line_in_amp_init); }
    [[nodiscard]] bool line_in_amp_set_left_ch(bool left) override
    {
        return audio(audio_hook::audio_hook_line_in_amp_set_left_ch, left);
    }
    [[nodiscard]] bool line_in_amp_finish(int wait_ms) override
    {
        return audio(audio_hook::audio_hook_line_in_amp_finish, true, wait_ms);
    }
    [[nodiscard]] bool i2s_single_mic_init() override
    {
        // i2s_hooks is set on every line except kw6301_001, which keeps the base answer for all
        // the I2S slots below.
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_single_mic_init)
                                : dutbase_type::i2s_single_mic_init();
    }
    [[nodiscard]] bool i2s_single_mic_set_left_ch_stereo(bool left) override
    {
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_single_mic_set_left_ch_stereo, left)
                                : dutbase_type::i2s_single_mic_set_left_ch_stereo(left);
    }
    [[nodiscard]] bool i2s_single_mic_set_a(int value) override
    {
        // On a line with I2S hooks this traces an error and returns false for any value, without
        // traffic. Only kw6301_001 reaches the base slot.
        return line().i2s_hooks ? hooks().i2s_single_mic_set_unsupported() : dutbase_type::i2s_single_mic_set_a(value);
    }
    [[nodiscard]] bool i2s_single_mic_set_b(int value) override
    {
        // Ends in the same hook as i2s_single_mic_set_a, so the two give the same trace line and
        // the same false.
        return line().i2s_hooks ? hooks().i2s_single_mic_set_unsupported() : dutbase_type::i2s_single_mic_set_b(value);
    }
    [[nodiscard]] bool i2s_single_mic_finish(int wait_ms) override
    {
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_single_mic_finish, true, wait_ms)
                                : dutbase_type::i2s_single_mic_finish(wait_ms);
    }
    [[nodiscard]] bool i2s_line_in_init() override
    {
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_line_in_init) : dutbase_type::i2s_line_in_init();
    }
    [[nodiscard]] bool i2s_line_in_set_left_ch(bool left) override
    {
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_line_in_set_left_ch, left)
                                : dutbase_type::i2s_line_in_set_left_ch(left);
    }
    [[nodiscard]] bool i2s_line_in_finish() override
    {
        // Takes no wait, unlike i2s_single_mic_finish, so the hook gets the default of 0.
        return line().i2s_hooks ? audio(audio_hook::audio_hook_i2s_line_in_finish) : dutbase_type::i2s_line_in_finish();
    }

    // ======== added behind the slots of dutbase_type =========================================

    // Whether the model runs its 1.8 V supply on the buck converter; when
    // false, switch_BUCK_mode succeeds without traffic.
    [[nodiscard]] virtual bool uses_buck_mode() { return false; }

private:
    // Makes a new hooks object for each call, bound to this device and the line's traits. Anything
    // a hook kept in that object would be gone by the next call, so what an init leaves for its
    // set and finish has to be held in the device object or in the chip.
    fw_line_hooks hooks() { return fw_line_hooks(*this, line()); }
    // The defaults serve the steps that have no channel or no wait. line_in_finish() becomes
    // audio_path(hook, true, 0), line_in_set_left_ch(false) becomes audio_path(hook, false, 0),
    // and line_in_amp_finish(50) becomes audio_path(hook, true, 50).
    [[nodiscard]] bool audio(audio_hook hook, bool left = true, int wait_ms = 0) { return hooks().audio_path(hook, left, wait_ms); }
};

// Instantiated once, in fw_audio_line.cpp.
extern template class fw_audio_line<fw_line::fw_line_kw6301_001>;
// Each of these declarations relies on a matching explicit instantiation in fw_audio_line.cpp;
// without it, code using the class can fail to link. A new line therefore needs its enumerator,
// its table row, a declaration here and the instantiation together.
extern template class fw_audio_line<fw_line::fw_line_kw6301_002>;
extern template class fw_audio_line<fw_line::fw_line_kw6301_203>;
extern template class fw_audio_line<fw_line::fw_line_jx7204>;
extern template class fw_audio_line<fw_line::fw_line_jx7204_012>;

using fw_kw6301_001_type = fw_audio_line<fw_line::fw_line_kw6301_001>;
using fw_kw6301_002_type = fw_audio_line<fw_line::fw_line_kw6301_002>;
using fw_kw6301_203_type = fw_audio_line<fw_line::fw_line_kw6301_203>;
using fw_jx7204_type = fw_audio_line<fw_line::fw_line_jx7204>;
using fw_jx7204_012_type = fw_audio_line<fw_line::fw_line_jx7204_012>;

}  // namespace zvbttool::zvbtdev
