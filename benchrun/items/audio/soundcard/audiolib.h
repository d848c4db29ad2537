#pragma once
// The station's access to the sound card's wave devices: the recording and
// playback devices by name, sample values as PCM bytes, sine tones, and the
// recording (waveIn_type) and playback (waveOut_type) streams on the card
// whose name it holds (wave_streams.h). Devices are reached through the sound
// seam (platform/sound.h); a position in a device list is the index a stream
// opens.

#include <cstdint>
#include <string>
#include <vector>

#include "zvbttool/base/refcount.h"

namespace zvbttool::zvbtdev {

// 2π as the tones and the FFT's tables take it: the single-precision constant
// 6.283185 (the tones' phase and the spectra's digits depend on it).
inline constexpr double two_pi_single = static_cast<double>(6.283185f);

class audiolib_type {
public:
    class wavebase_type;
    class waveIn_type;
    class waveOut_type;

    // Every stream is made with this rate and width.
    static constexpr std::uint32_t stream_rate = 44100;
    static constexpr std::uint16_t stream_bits = 16;

    // name: the card's name (SOUNDCARD_NAME); empty means the default device.
    explicit audiolib_type(std::wstring name = {}) : device_name(std::move(name)) {}

    // The device entries of each direction, in the seam's order.
    static std::vector<std::wstring> list_record_devices();
    static std::vector<std::wstring> list_play_devices();

    // out gets count values amplitude × sin(i × 6.283185 × freq / rate), the
    // product formed in that order (2π as the single-precision constant).
    static void make_sine(double freq, double rate, int amplitude, std::vector<double>& out, std::size_t count);
    // out gets each value truncated toward zero (values beyond the 32-bit range
    // saturate first) as 16-bit little-endian (bits 16) or its low byte (bits
    // 8); any other width leaves out empty.
    static void to_pcm_bytes(std::vector<std::uint8_t>& out, unsigned bits, const std::vector<double>& values);

    // A new, closed stream on the held card: 44100 Hz, 16 bits, 2 channels
    // when stereo, else 1.
    handle<waveIn_type> create_wave_in(bool stereo) const;
    handle<waveOut_type> create_wave_out(bool stereo) const;

    const std::wstring& name() const { return device_name; }

private:
    std::wstring device_name;
};

// The position of the first entry that contains name (case-sensitive), or -1.
[[nodiscard]] long find_device(const std::vector<std::wstring>& entries, const std::wstring& name);

}  // namespace zvbttool::zvbtdev
