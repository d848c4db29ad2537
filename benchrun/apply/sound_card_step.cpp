// Apply step 800: the station's sound card found among the recording
// devices, its levels set and its automatic gain control switched off, and
// the test tone made once for every audio item of the runs (mono, and stereo
// with the tone on one channel).

#include "benchrun/apply/sound_card_step.h"

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/volume_control.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// The levels in the order they are set: {selector, percent, failure text}.
struct sound_level_row {
    std::uint32_t selector;
    std::uint32_t level;
    const char* failure;
};
constexpr sound_level_row sound_level_rows[] = {
    {VOL_SPEAKER, 17, "[SoundCard] Set SPEAKER Volume Failed!"},
    {VOL_WAVEOUT, 17, "[SoundCard] Set WAVEOUT Volume Failed!"},
    {VOL_MIC, 0, "[SoundCard] Set MIC Volume Failed!"},
    {VOL_WAVEIN, 100, "[SoundCard] Set WAVEIN Volume Failed!"},
};

// The supported name the first matching recording device holds, trying the
// names in preference order; empty when none matches.
std::wstring find_supported_card(const std::vector<std::wstring>& devices)
{
    for (const std::wstring& name : supported_sound_cards()) {
        for (const std::wstring& device : devices) {
            if (device.find(name) != std::wstring::npos)
                return name;
        }
    }
    return {};
}

// The tone in one channel of a stereo stream (channel 0 left, 1 right), the other silent.
byte_vector one_channel_tone(const std::vector<double>& tone, std::size_t channel)
{
    std::vector<double> frames(tone.size() * 2, 0.0);
    for (std::size_t i = 0; i < tone.size(); ++i)
        frames[2 * i + channel] = tone[i];
    byte_vector bytes;
    zvbtdev::audiolib_type::to_pcm_bytes(bytes, 16, frames);
    return bytes;
}

}  // namespace

std::vector<std::wstring> supported_sound_cards()
{
    std::vector<std::wstring> names;
    for (const char* name : supported_sound_card_names)
        names.push_back(to_wide(name));
    return names;
}

std::string apply_engine::init_sound_card(std::uint32_t)
{
    get_trace_printer()("[INFO] init audiobase");
    const std::wstring card = find_supported_card(zvbtdev::audiolib_type::list_record_devices());
    if (card.empty()) {
        std::string text = "[ERROR] Can't find Soundcard. Support list:\n";
        for (const char* name : supported_sound_card_names)
            text += std::string(name) + "\n";
        return text;
    }
    {
        // The levels stay on the card after the controller goes.
        VolumeControl volume;
        if (!volume.open(card)) {
            get_trace_printer()("[ERROR] init sound card failed!");
            return "[ERROR] Init Sound Card Failed!";
        }
        for (const auto& row : sound_level_rows) {
            if (!volume.set_volume(row.level, row.selector))
                return row.failure;
        }
        if (!volume.disable_agc())
            return "[SoundCard] Set AGC Off Failed!";
    }

    std::vector<double> tone;
    zvbtdev::audiolib_type::make_sine(test_tone_hz, test_tone_rate, test_tone_amplitude, tone, test_tone_samples);
    byte_vector mono;
    zvbtdev::audiolib_type::to_pcm_bytes(mono, 16, tone);
    if (mono.empty()) {
        get_trace_printer()("[ERROR] init Audio waveIn or waveOut failed!");
        return "[ERROR] Init Audio WaveIn Or WaveOut Failed!";
    }
    dc_set_string(SOUNDCARD_NAME, zvbttool::to_multibyte(card));
    dc_set_bytes(AUDIO_RAW_DATA_1K_TONE, mono);
    dc_set_bytes(AUDIO_RAW_DATA_1K_TONE_STEREO_L, one_channel_tone(tone, 0));
    dc_set_bytes(AUDIO_RAW_DATA_1K_TONE_STEREO_R, one_channel_tone(tone, 1));
    return {};
}

}  // namespace zvbttool::benchrun
