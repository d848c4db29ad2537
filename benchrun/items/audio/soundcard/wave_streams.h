#pragma once
// The recording and playback streams of audiolib_type (audiolib.h) on the
// sound seam's blocking whole-block reads and writes. A block is 8000 bytes:
// 4000 values of 16-bit mono, 2000 frames of stereo (about 91 ms at 44100 Hz).
//
// - waveIn_type::record opens the device, reads whole blocks until it holds at
//   least ms × rate / 1000 values (counted as values: in stereo they alternate
//   left, right) and closes it again. Its values go into the buffer a former
//   recording gave back, when one did (give_back). Each block wait is bounded (twice a
//   block's duration + 1000 ms); a missed or failed block makes it false with
//   "record error :%d" and the seam's code.
// - waveOut_type::play loops its PCM bytes on a playback thread
//   (boost::thread) until stop(), which cancels the stream (waking a blocked
//   write), joins the thread and closes the device. A playback whose thread
//   ended on an error stays failed() until the next play.
// Streams are used by one owner thread (the site holding the sound-card lock);
// only the playback thread runs beside it, on the stream's block alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "benchrun/items/audio/soundcard/audiolib.h"
#include "zvbttool/platform/sound.h"

namespace zvbttool::zvbtdev {

// The PCM format of a stream (the fields of a wave format header).
struct wave_format {
    std::uint16_t tag = 1;   // PCM
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint32_t average_bytes = 88200;   // rate × channels × bits / 8
    std::uint16_t block_align = 2;         // channels × bits / 8
    std::uint16_t bits = 16;
    std::uint16_t extra = 0;
};

class audiolib_type::wavebase_type : public refcount {
public:
    ~wavebase_type() override = default;
    // Opens the device; true when it is open.
    [[nodiscard]] virtual bool open() = 0;
    // Sets the format; false while a playback is active.
    [[nodiscard]] virtual bool set_format(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits);

    const wave_format& format() const { return fmt; }
    bool is_open() const { return static_cast<bool>(stream); }

protected:
    explicit wavebase_type(std::wstring name) : device_name(std::move(name)) {}
    // Opens the device of the direction whose entry contains the name (the
    // default device for an empty name).
    [[nodiscard]] bool open_device(platform::sound_direction direction);
    void close_device();

    std::array<std::uint8_t, platform::sound_block_bytes> block{};
    std::wstring device_name;
    wave_format fmt;
    std::atomic<bool> active{false};
    std::unique_ptr<platform::sound_stream> stream;
};

class audiolib_type::waveIn_type final : public audiolib_type::wavebase_type {
public:
    explicit waveIn_type(std::wstring name) : wavebase_type(std::move(name)) {}
    ~waveIn_type() override { close_device(); }

    // True at once when already open.
    [[nodiscard]] bool open() override;
    // Records at least ms × rate / 1000 values in whole blocks; false on any failure.
    [[nodiscard]] bool record(std::uint64_t ms);
    // The values of the last recording.
    std::vector<double> samples() const { return recorded; }
    // The values of the last recording handed over (none stay behind): a
    // long recording is not copied.
    std::vector<double> take_samples() { return std::move(recorded); }
    // A recording's values, once their owner is done with them: the buffer is
    // kept (one, the largest handed back, for the whole process) and the next
    // recording fills it, so its megabytes are not paged in anew each time.
    static void give_back(std::vector<double>&& used);

    // The bound on one block's wait: twice its duration + 1000 ms.
    std::uint32_t block_wait_ms() const;

private:
    std::vector<double> recorded;
};

class audiolib_type::waveOut_type final : public audiolib_type::wavebase_type {
public:
    explicit waveOut_type(std::wstring name) : wavebase_type(std::move(name)) {}
    ~waveOut_type() override { stop(); }

    [[nodiscard]] bool open() override;
    // Starts looping pcm; false for empty data, data that is not whole frames,
    // while a playback is active, or when the device does not open.
    [[nodiscard]] bool play(const std::vector<std::uint8_t>& pcm);
    // Ends a playback and closes the device.
    void stop();
    // True when the last playback's thread ended on an error.
    bool failed() const { return playback_failed.load(std::memory_order_acquire); }
    bool is_active() const { return active.load(std::memory_order_acquire); }

    // How long one write waits for room before it looks at the stop flag again.
    static constexpr std::uint32_t play_wait_ms = 500;

private:
    // The next block of play data from position, the data repeated from its
    // start when it ends (also within one block).
    void fill();
    void play_thread();

    std::vector<std::uint8_t> play_data;
    std::size_t position = 0;
    std::unique_ptr<boost::thread> player;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> playback_failed{false};
};

}  // namespace zvbttool::zvbtdev
