/*
 * Turns a stored test tone into level figures: the PCM bytes come from the data center, are played
 * while a mono recording runs, and the recorded samples go through an FFT into an audio_buffers.
 * play_and_record_tone drives the sequence and ends in analyse_recorded_tone, which needs no sound
 * card and can take samples from elsewhere. Both reset the record first, so a false return leaves
 * no figures of an earlier measurement behind.
 */
#include "benchrun/items/audio/tone_measurement.h"

#include <cmath>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/items/audio/soundcard/audiolib.h"
#include "benchrun/items/audio/soundcard/fft.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/sleep.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

using zvbtdev::audiolib_type;

bool get_tone_data(std::string& card_name, bool stereo, bool left, std::vector<std::uint8_t>& pcm)
{
    pcm.clear();
    if (!dc_get_string(SOUNDCARD_NAME, card_name) || card_name.empty())
        return false;
    // left counts only for stereo; with stereo false the mono tone is taken whatever left says.
    const std::string& key = !stereo ? AUDIO_RAW_DATA_1K_TONE
                             : left  ? AUDIO_RAW_DATA_1K_TONE_STEREO_L
                                     : AUDIO_RAW_DATA_1K_TONE_STEREO_R;
    byte_vector bytes;
    if (!dc_get_bytes(key, bytes))
        return false;
    pcm.assign(bytes.begin(), bytes.end());
    return !pcm.empty();
}

void analyse_tone_spectrum(audio_buffers& record, std::vector<double> spectrum)
{
    get_trace_printer()("[INFO] 1k %d", static_cast<int>(tone_first_bin));
    // Levels start from 0 and must rise above it: a silent bin (minus infinity)
    // or a level under 0 dB changes nothing; on equal levels the lower bin stays.
    for (std::size_t k = tone_first_bin; k <= tone_last_bin && k < spectrum.size(); ++k) {
        // Amplitude to decibels: 1000 gives 60 dB. An amplitude of 0 gives minus infinity, which
        // is still stored in tone_bins_db although it cannot become the peak.
        const double db = 20.0 * std::log10(spectrum[k]);
        record.tone_bins_db.push_back(db);
        if (db > record.peak_db)
            record.peak_db = db;
    }
    for (std::size_t k = spur_first_bin; k <= spur_last_bin && k < spectrum.size(); ++k) {
        const double db = 20.0 * std::log10(spectrum[k]);
        if (db > record.spur_db) {
            record.spur_db = db;
            // Bin 372, for example, is reported as 372 * 5.38330078125, about 2002.6 Hz.
            record.spur_hz = static_cast<double>(k) * tone_bin_hz;
        }
    }
    record.spectrum = std::move(spectrum);
}

bool play_and_record_tone(audio_buffers& record, bool stereo, bool left)
{
    get_trace_printer()("[INFO] tone test stereo:%d, left_ch:%d", stereo ? 1 : 0, left ? 1 : 0);
    record = audio_buffers{};
    std::string card_name;
    std::vector<std::uint8_t> pcm;
    if (!get_tone_data(card_name, stereo, left, pcm))
        return false;
    const audiolib_type lib(to_wide(card_name));
    const handle<audiolib_type::waveIn_type> in = lib.create_wave_in(false);
    const handle<audiolib_type::waveOut_type> out = lib.create_wave_out(stereo);
    if (!out->play(pcm))
        return false;
    // Recording starts only after the tone has run for this time, which keeps its onset out of the
    // samples.
    platform::sleep_ms(tone_settle_ms);
    if (!in->record(tone_record_ms))
        return false;
    out->stop();
    // A playback that died while the recording ran did not feed what was recorded.
    if (out->failed())
        return false;
    return analyse_recorded_tone(record, in->take_samples());
}

bool analyse_recorded_tone(audio_buffers& record, std::vector<double> values)
{
    record = audio_buffers{};
    if (values.size() < tone_min_values)
        return false;
    fft_type fft;
    // The FFT reads the values in place, so they may be moved into the record only afterwards.
    std::vector<double> spectrum = fft.run(values.size(), values.data());
    analyse_tone_spectrum(record, std::move(spectrum));
    record.samples = std::move(values);
    return true;
}

}  // namespace zvbttool::benchrun
