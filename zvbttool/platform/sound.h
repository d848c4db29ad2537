#pragma once
// The sound-card seam (the design's WinMM wave devices, mixer and Core Audio
// endpoints): the devices of each direction by name, PCM streams that move
// whole 8000-byte blocks, and a card's mixer (a level per master control and
// the capture path's automatic gain control switch).
//
// ALSA serves it where the build has it (scripts/bootstrap installs
// libasound2-dev): cards from the card list, PCM through "plughw", the simple
// mixer. Without ALSA the device lists are empty and every open returns
// -ENODEV. Tests and benchmarks install a simulated card (sim/sound) with
// set_sound_backend, in their own process only.
//
// Errors are negative errno values: -ENODEV (no such device or control),
// -EINVAL (a format or level refused), -ETIMEDOUT (a block wait ran out),
// -ECANCELED (cancel() was called), -EIO and the values ALSA returns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvbttool::platform {

enum class sound_direction { playback, capture };

// Every read and write moves exactly one block.
inline constexpr std::size_t sound_block_bytes = 8000;
// The device index that opens the system's default device.
inline constexpr std::size_t sound_default_device = static_cast<std::size_t>(-1);

// Linear PCM, interleaved, little-endian; 8-bit samples are unsigned.
struct sound_format {
    std::uint32_t rate = 44100;
    std::uint16_t channels = 1;
    std::uint16_t bits = 16;
};

// One open stream. read_block and write_block are called by one thread at a
// time; cancel() may come from any thread and is sticky: it wakes a blocked
// call and makes every later one return -ECANCELED.
class sound_stream {
public:
    virtual ~sound_stream() = default;
    // Fills the block with the next captured bytes; 0, or a negative errno.
    [[nodiscard]] virtual int read_block(std::span<std::uint8_t, sound_block_bytes> block,
                                         std::uint32_t timeout_ms) = 0;
    // Queues the block for playback; 0, or a negative errno (-ETIMEDOUT when
    // no room came free in time: nothing of the block was taken).
    [[nodiscard]] virtual int write_block(std::span<const std::uint8_t, sound_block_bytes> block,
                                          std::uint32_t timeout_ms) = 0;
    virtual void cancel() = 0;
    // Drops what is still queued and closes the device; the destructor closes too.
    virtual void close() = 0;
};

enum class mixer_control { playback_master, capture_master };

// One card's mixer.
class sound_mixer {
public:
    virtual ~sound_mixer() = default;
    // level is 0.0 (lowest) to 1.0 (highest); -ENODEV when the card has no such
    // control, -EINVAL for a level outside 0..1.
    [[nodiscard]] virtual int set_level(mixer_control control, double level) = 0;
    // Switches the capture path's automatic gain control; -ENODEV without one.
    [[nodiscard]] virtual int set_gain_control(bool on) = 0;
    // Read back: the control's level now, 0.0 to 1.0 on the scale set_level
    // uses (a level set lands on the control's nearest step, so it reads back
    // within a step of it), and the switch; -ENODEV without the control.
    [[nodiscard]] virtual int get_level(mixer_control control, double& level) = 0;
    [[nodiscard]] virtual int get_gain_control(bool& on) = 0;
};

class sound_backend {
public:
    virtual ~sound_backend() = default;
    // The device entries of a direction; a position is the index open_stream takes.
    virtual std::vector<std::string> devices(sound_direction direction) = 0;
    // Opens a stream on device index (or sound_default_device).
    [[nodiscard]] virtual int open_stream(sound_direction direction, std::size_t index, const sound_format& format,
                                          std::unique_ptr<sound_stream>& stream) = 0;
    // Opens the mixer of the card whose name contains card_name (case-sensitive).
    [[nodiscard]] virtual int open_mixer(const std::string& card_name, std::unique_ptr<sound_mixer>& mixer) = 0;
};

// The installed backend (ALSA unless a test installed another).
sound_backend& sound();

// Installs another backend (nullptr restores ALSA); returns the previous
// installed one (nullptr when it was ALSA). Process-wide; install before the
// card is used.
std::shared_ptr<sound_backend> set_sound_backend(std::shared_ptr<sound_backend> backend);

// An ALSA backend over a configuration text of its own (ALSA's user-space
// plugins stand in for a card): each entry names a PCM of that text and is
// listed under its name for its direction. It has no mixer (-ENODEV).
struct alsa_pcm_entry {
    sound_direction direction = sound_direction::playback;
    std::string name;   // the entry text devices() lists
    std::string pcm;    // the PCM's name in the configuration
};
std::shared_ptr<sound_backend> make_alsa_sound_backend(const std::string& configuration,
                                                       std::vector<alsa_pcm_entry> entries);

// The text of an error code of this seam.
std::string sound_error_text(int code);

// How a level of 0..1 lands on a control. A control with a range in decibels
// (hundredths of a dB) follows the perceived-loudness curve: ranges up to 24 dB
// linearly in dB, wider ones by 10^(dB/60) from the floor; the lowest level is
// the minimum. Any other control steps linearly over its raw range.
long mixer_db_for_level(double level, long min_db, long max_db);
long mixer_step_for_level(double level, long min_step, long max_step);
// The other way: the level (0..1) a control's value stands for.
double mixer_level_for_db(long db, long min_db, long max_db);
double mixer_level_for_step(long step, long min_step, long max_step);

}  // namespace zvbttool::platform
