/*
 * Records from and plays to a sound device in fixed-size blocks. Recording runs in the caller's
 * thread and closes the device at the end of each run, while playback hands block, position and
 * play_data to a thread of its own until stop joins it. set_format has to come before the device
 * is opened, because open_device passes the format on at that moment. Finished recordings can
 * return their memory to a process-wide spare buffer guarded by a mutex.
 */
#include "benchrun/items/audio/soundcard/wave_streams.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/exception.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::zvbtdev {

namespace {

constexpr const char* record_function = "zvbttool::zvbtdev::audiolib_type::waveIn_type::record";
constexpr const char* write_function = "zvbttool::zvbtdev::audiolib_type::waveOut_type::write";

// The buffer a finished recording gave back, for the next one (any site's:
// the sound-card lock lets one record at a time).
std::mutex spare_lock;
std::vector<double> spare_buffer;

}  // namespace

void audiolib_type::waveIn_type::give_back(std::vector<double>&& used)
{
    // Clearing keeps the capacity, and the swap leaves the smaller buffer in kept. The guard is
    // declared later than kept, so the lock is released before that memory is freed.
    std::vector<double> kept = std::move(used);
    kept.clear();
    const std::lock_guard<std::mutex> guard(spare_lock);
    if (kept.capacity() > spare_buffer.capacity())
        spare_buffer.swap(kept);
}

bool audiolib_type::wavebase_type::set_format(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits)
{
    if (active.load(std::memory_order_acquire))
        return false;
    fmt.tag = 1;
    fmt.channels = static_cast<std::uint16_t>(channels);
    fmt.rate = rate;
    // For 44100 Hz, two channels and 16 bits this is 176400, and block_align becomes 4.
    fmt.average_bytes = rate * channels * bits / 8;
    fmt.block_align = static_cast<std::uint16_t>(channels * bits / 8);
    fmt.bits = static_cast<std::uint16_t>(bits);
    fmt.extra = 0;
    return true;
}

bool audiolib_type::wavebase_type::open_device(platform::sound_direction direction)
{
    std::size_t index = platform::sound_default_device;
    if (!device_name.empty()) {
        const long found = find_device(direction == platform::sound_direction::capture ? list_record_devices()
                                                                                       : list_play_devices(),
                                       device_name);
        if (found < 0)
            return false;
        index = static_cast<std::size_t>(found);
    }
    const platform::sound_format wanted{fmt.rate, fmt.channels, fmt.bits};
    // Opened into a local first, so a failed attempt leaves stream as it was.
    std::unique_ptr<platform::sound_stream> opened;
    const int status = platform::sound().open_stream(direction, index, wanted, opened);
    if (status != 0) {
        get_trace_printer()("[ERROR] open %s device %s: %d (%s)",
                            direction == platform::sound_direction::capture ? "record" : "play",
                            to_multibyte(device_name).c_str(), status, platform::sound_error_text(status).c_str());
        return false;
    }
    stream = std::move(opened);
    return true;
}

void audiolib_type::wavebase_type::close_device()
{
    if (!stream)
        return;
    stream->close();
    stream.reset();
}

// ---------------------------------------------------------------- recording

bool audiolib_type::waveIn_type::open()
{
    if (stream)
        return true;
    return open_device(platform::sound_direction::capture);
}

std::uint32_t audiolib_type::waveIn_type::block_wait_ms() const
{
    // An average of 0 would divide by zero below. The default format gives 8000000 / 88200,
    // rounded up to 91 ms, hence a bound of 1182 ms.
    const std::uint64_t bytes_per_second = fmt.average_bytes == 0 ? 1 : fmt.average_bytes;
    const std::uint64_t block_ms = (platform::sound_block_bytes * 1000 + bytes_per_second - 1) / bytes_per_second;
    return static_cast<std::uint32_t>(2 * block_ms + 1000);
}

bool audiolib_type::waveIn_type::record(std::uint64_t ms)
{
    if (!open())
        return false;
    recorded.clear();
    const std::uint64_t target = ms * fmt.rate / 1000;
    const std::size_t value_bytes = fmt.bits == 8 ? 1 : 2;
    const std::size_t block_values = platform::sound_block_bytes / value_bytes;
    {
        const std::lock_guard<std::mutex> guard(spare_lock);
        // recorded is empty at this point, so the swap moves capacity and no values.
        if (spare_buffer.capacity() > recorded.capacity())
            recorded.swap(spare_buffer);
    }
    try {
        // The loop stops at the first block that reaches target and so overshoots by at most one
        // block; this room lets each resize below keep the buffer in place.
        recorded.reserve(static_cast<std::size_t>(target) + block_values);
    } catch (const std::exception&) {
        get_trace_printer()("record error : no room for %llu values", static_cast<unsigned long long>(target));
        close_device();
        return false;
    }
    try {
        // At least one block is read, even for ms = 0. For 1000 ms of 16-bit mono at 44100 Hz the
        // target is 44100 values, reached after 12 blocks with 48000.
        do {
            const int status = stream->read_block(block, block_wait_ms());
            if (status != 0)
                throw exception_from_code(status, record_function, __LINE__);
            // The block's values converted in one pass into room made for them.
            const std::size_t at = recorded.size();
            recorded.resize(at + block_values);
            double* values = recorded.data() + at;
            if (value_bytes == 1) {
                for (std::size_t i = 0; i < block_values; ++i)
                    values[i] = block[i];
            } else {
                // The low byte comes first: 0x34 0xFF becomes 0xFF34, which as a signed value is
                // -204.
                for (std::size_t i = 0; i < block_values; ++i)
                    values[i] = static_cast<std::int16_t>(
                        static_cast<std::uint16_t>(block[2 * i] | (block[2 * i + 1] << 8)));
            }
        } while (recorded.size() < target);
    } catch (const zvbttool::exception& e) {
        get_trace_printer()("record error :%d", e.code);
        // recorded keeps the blocks read before the failure, so only a true result means a full
        // recording.
        close_device();
        return false;
    } catch (...) {
        close_device();
        return false;
    }
    get_trace_printer()("record size %d", static_cast<int>(recorded.size()));
    close_device();
    return true;
}

// ---------------------------------------------------------------- playback

bool audiolib_type::waveOut_type::open()
{
    close_device();
    return open_device(platform::sound_direction::playback);
}

bool audiolib_type::waveOut_type::play(const std::vector<std::uint8_t>& pcm)
{
    // active stays set after the thread ends on an error, so stop has to be called before another
    // play.
    if (pcm.empty() || active.load(std::memory_order_acquire))
        return false;
    if (fmt.block_align == 0 || pcm.size() % fmt.block_align != 0) {
        get_trace_printer()("[ERROR] play: %zu bytes are not whole frames of %u bytes", pcm.size(),
                            static_cast<unsigned>(fmt.block_align));
        return false;
    }
    if (!stream && !open())
        return false;
    play_data = pcm;
    position = 0;
    // The flags are set before the thread starts, since it leaves at once on a stop request still
    // standing.
    stop_requested.store(false, std::memory_order_release);
    playback_failed.store(false, std::memory_order_release);
    active.store(true, std::memory_order_release);
    player = std::make_unique<boost::thread>([this] { play_thread(); });
    return true;
}

void audiolib_type::waveOut_type::stop()
{
    if (player) {
        // The flag goes up before the cancel, so that the thread takes an -ECANCELED for a
        // requested end and not for an error.
        stop_requested.store(true, std::memory_order_release);
        if (stream)
            stream->cancel();
        // The thread uses stream, block and play_data until it returns, so closing and clearing
        // wait for the join.
        player->join();
        player.reset();
    }
    close_device();
    play_data.clear();
    stop_requested.store(false, std::memory_order_release);
    active.store(false, std::memory_order_release);
    position = 0;
}

void audiolib_type::waveOut_type::fill()
{
    std::size_t filled = 0;
    // play_data must not be empty, or this would never end; play checks that. With 3000 bytes of
    // data an 8000-byte block takes 3000, 3000 and 2000, and the next one starts at position 2000.
    while (filled < block.size()) {
        const std::size_t take = std::min(block.size() - filled, play_data.size() - position);
        std::copy_n(play_data.begin() + static_cast<std::ptrdiff_t>(position), take, block.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += take;
        position += take;
        if (position >= play_data.size())
            position = 0;
    }
}

void audiolib_type::waveOut_type::play_thread()
{
    position = 0;
    try {
        // Stays true across a timeout, so that the same block is offered again and no part of the
        // data is skipped.
        bool filled = false;
        while (!stop_requested.load(std::memory_order_acquire)) {
            if (!filled) {
                fill();
                filled = true;
            }
            const int status = stream->write_block(block, play_wait_ms);
            if (status == -ETIMEDOUT)
                continue;   // no room yet: look at the stop flag again
            // A cancel that stop did not ask for falls through to the error below.
            if (status == -ECANCELED && stop_requested.load(std::memory_order_acquire))
                break;
            if (status != 0)
                throw exception_from_code(status, write_function, __LINE__);
            filled = false;
        }
    } catch (const zvbttool::exception& e) {
        get_trace_printer()("play error :%d", e.code);
        playback_failed.store(true, std::memory_order_release);
    } catch (...) {
        playback_failed.store(true, std::memory_order_release);
    }
    // The device is reset on leaving: what was queued is dropped.
    stream->cancel();
}

}  // namespace zvbttool::zvbtdev
