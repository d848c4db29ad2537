/*
 * Lists sound devices, finds one by part of its name, generates sine tones, turns sample values
 * into PCM bytes and makes recording and playback streams. The lists keep the order in which the
 * sound seam reports the devices, so the position find_device returns is valid for the list it was
 * given. Samples go through truncate_sample before they are cut into bytes, and both kinds of
 * stream are built by make_stream.
 */
#include "benchrun/items/audio/soundcard/audiolib.h"

#include <cmath>
#include <limits>

#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/platform/sound.h"

namespace zvbttool::zvbtdev {

namespace {

std::vector<std::wstring> wide_entries(platform::sound_direction direction)
{
    std::vector<std::wstring> names;
    for (const std::string& entry : platform::sound().devices(direction))
        names.push_back(to_wide(entry));
    return names;
}

// Truncation toward zero; values beyond the 32-bit range saturate (NaN gives 0).
std::int32_t truncate_sample(double value)
{
    if (std::isnan(value))
        return 0;
    // The bounds are tested before the cast because converting a double outside the target range
    // is undefined in C++.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

template <class Stream>
handle<Stream> make_stream(const std::wstring& name, bool stereo)
{
    handle<Stream> stream(new Stream(name));
    (void)stream->set_format(audiolib_type::stream_rate, stereo ? 2 : 1, audiolib_type::stream_bits);
    return stream;
}

}  // namespace

long find_device(const std::vector<std::wstring>& entries, const std::wstring& name)
{
    // The first match wins when several entries contain the name. An empty name matches the first
    // entry, and an empty list gives -1.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].find(name) != std::wstring::npos)
            return static_cast<long>(i);
    return -1;
}

std::vector<std::wstring> audiolib_type::list_record_devices()
{
    return wide_entries(platform::sound_direction::capture);
}

std::vector<std::wstring> audiolib_type::list_play_devices()
{
    return wide_entries(platform::sound_direction::playback);
}

void audiolib_type::make_sine(double freq, double rate, int amplitude, std::vector<double>& out, std::size_t count)
{
    out.resize(count);
    // With amplitude 100, freq 11025 and rate 44100 a period has four samples: about 0, 100, 0 and
    // -100.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = amplitude * std::sin(static_cast<double>(i) * two_pi_single * freq / rate);
}

void audiolib_type::to_pcm_bytes(std::vector<std::uint8_t>& out, unsigned bits, const std::vector<double>& values)
{
    out.clear();
    if (bits != 16 && bits != 8)
        return;
    out.reserve(values.size() * (bits / 8));
    for (const double value : values) {
        // Unsigned, so that the shift works on the two's complement bits: -2.7 truncates to -2,
        // becomes 0xFFFFFFFE and is pushed as FE FF.
        const auto sample = static_cast<std::uint32_t>(truncate_sample(value));
        out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        if (bits == 16)
            out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
    }
}

handle<audiolib_type::waveIn_type> audiolib_type::create_wave_in(bool stereo) const
{
    return make_stream<waveIn_type>(device_name, stereo);
}

handle<audiolib_type::waveOut_type> audiolib_type::create_wave_out(bool stereo) const
{
    return make_stream<waveOut_type>(device_name, stereo);
}

}  // namespace zvbttool::zvbtdev
