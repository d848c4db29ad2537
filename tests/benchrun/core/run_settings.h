#pragma once
// The datacenter values a tester's run reads, as the station tests and the
// station engine benchmark's device plans set them: no handler, no logger,
// no EEPROM write or dump, no shielding box; and a published script.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/items/audio/soundcard/audiolib.h"

namespace zv_test {

inline void publish_test_run_settings()
{
    namespace b = zvbttool::benchrun;
    zvbttool::dc_set_size(b::DEVICE_ID, 0x12345678);
    zvbttool::dc_set_size(b::SIZE_RF_FREQ_CH_PRIMARY, 2441);
    zvbttool::dc_set_bool(b::BOOL_ENABLE_AUTO_HANDLER, false);
    zvbttool::dc_set_size(b::EEPROM_DUT_MAX_SIZE, 65536);
    zvbttool::dc_set_bool(b::EEPROM_HAS_WRITE, false);
    zvbttool::dc_set_bool(b::BOOL_ENABLE_LOGGER, false);
    zvbttool::dc_set_bool(b::BOOL_EEPROM_ENABLE_DUMP, false);
    zvbttool::dc_set_string(b::STRI_ATUO_HANDLER_TYPE, "MANUAL");
    zvbttool::dc_set_string(b::STRI_SBOX_TYPE, "NONE_SBOX");
    // The log's S/N as the station's defaults put it: an absent one reads as
    // all ones, which no row is given.
    zvbttool::dc_set_size64(b::SI64_SERIAL_NUM, 0);
}

// The sound card's name and the 1 kHz test tone (2 s at 44100 Hz, full scale)
// as the configuration's apply step stores them: mono, and stereo with the
// tone in the left or the right positions only.
inline void publish_sound_card_settings(const std::string& card_name = "USB PnP Sound Device")
{
    namespace b = zvbttool::benchrun;
    using zvbttool::zvbtdev::audiolib_type;
    constexpr std::size_t values = 88200;
    std::vector<double> tone;
    audiolib_type::make_sine(1000, 44100, 32767, tone, values);
    std::vector<double> left(2 * values, 0.0);
    std::vector<double> right(2 * values, 0.0);
    for (std::size_t i = 0; i < values; ++i) {
        left[2 * i] = tone[i];
        right[2 * i + 1] = tone[i];
    }
    const auto store = [](const std::string& key, const std::vector<double>& samples) {
        std::vector<std::uint8_t> pcm;
        audiolib_type::to_pcm_bytes(pcm, 16, samples);
        zvbttool::dc_set_bytes(key, zvbttool::byte_vector(pcm.begin(), pcm.end()));
    };
    zvbttool::dc_set_string(b::SOUNDCARD_NAME, card_name);
    store(b::AUDIO_RAW_DATA_1K_TONE, tone);
    store(b::AUDIO_RAW_DATA_1K_TONE_STEREO_L, left);
    store(b::AUDIO_RAW_DATA_1K_TONE_STEREO_R, right);
}

// A script of the items (number and parameter text) for device 12345678 on
// the RF model (none when empty).
inline void publish_test_script(const std::map<std::uint32_t, std::string>& items, const std::string& rf_model = "2003")
{
    zvbttool::benchrun::msf_content script;
    if (!rf_model.empty())
        script.header["RFINDEVICE"] = rf_model;
    script.header["DUT"] = "12345678";
    script.items = items;
    zvbttool::benchrun::publish_msf_to_dc(script);
}

}  // namespace zv_test
