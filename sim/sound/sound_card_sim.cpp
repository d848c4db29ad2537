/*
 * Simulates sound cards in memory: a playback stream turns its blocks into frames and queues them
 * on its card, and a capture stream takes them off again, passing each frame through the attached
 * sources to make the recorded samples. Reads are paced by the duration of a block, while writes
 * are held back only by a full queue. Streams, mixers and the card object share one state under
 * one mutex, and a single condition variable wakes whoever waits for frames, for room or for a
 * player to start. Faults, refusals and logs live in that state too, so a test can set and read
 * them while streams run.
 */
#include "sim/sound/sound_card_sim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <numbers>
#include <random>

#include "zvbttool/platform/sleep.h"

namespace zvsim::sound {

namespace platform = zvbttool::platform;
using platform::sound_direction;

namespace {

// Blocks a writer may have waiting unconsumed before its write waits.
constexpr std::size_t queued_blocks_limit = 8;
// A stalled read looks for cancel() this often.
constexpr std::uint32_t stall_slice_ms = 20;
// Sample units per 1.0. Captured values end up between -32768 and 32767.
constexpr double full_scale = 32768.0;

using frame = std::array<double, 2>;   // left, right in sample units

// What a source carries from block to block: because clock and noise run on, a spur keeps its
// phase and the noise does not start over at a block boundary.
struct source_state {
    audio_source source;
    std::optional<source_shape> block;   // the shape of the block being captured
    std::minstd_rand noise;
    std::uint64_t clock = 0;   // frames this source has produced
};

int direction_slot(sound_direction direction) { return direction == sound_direction::playback ? 0 : 1; }

}  // namespace

// Held through shared_ptr by the card object and by each stream and mixer, so a stream may outlive
// the sound_card_sim that opened it.
struct sound_card_sim::state {
    mutable std::mutex lock;
    // Captures, writers and tone_playing wait here for different things, so each wake-up is a
    // notify_all and each waiter tests its own condition again.
    std::condition_variable room;   // a capture took frames, or a stream was cancelled

    // Must stay ahead of the per-card vectors below, whose initialisers take their size from it.
    std::vector<card_names> cards = supported_cards();
    std::vector<std::deque<frame>> queues = std::vector<std::deque<frame>>(cards.size());
    std::vector<int> players = std::vector<int>(cards.size());   // open playback streams per card
    // Per card: a block reached it since a player opened; a write failed since.
    std::vector<bool> fed = std::vector<bool>(cards.size());
    std::vector<bool> write_failed = std::vector<bool>(cards.size());
    std::vector<source_state> sources;

    // Indexed by direction_slot; 0 lets the open go ahead.
    int refused[2] = {0, 0};
    bool playback_control = true;
    bool capture_control = true;
    bool gain_switch = true;
    std::optional<std::pair<std::uint64_t, int>> read_fault;    // absolute block number, code
    std::optional<std::pair<std::uint64_t, int>> write_fault;
    bool stalled = false;

    // Block numbers run across all cards and streams. A block that ends in an injected fault is
    // counted, a stalled read or a timed-out write is not.
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::vector<played_block> played;
    std::vector<mixer_setting> settings;

    // The card of a direction's device index, or -1.
    long card_of(sound_direction direction, std::size_t index) const
    {
        // Counts only cards with an entry in this direction, which is how devices() numbers them.
        // If the first card has no capture entry, capture index 0 is the second card. The default
        // device is the first card that has an entry.
        std::size_t position = 0;
        for (std::size_t card = 0; card < cards.size(); ++card) {
            const std::string& entry = direction == sound_direction::playback ? cards[card].playback : cards[card].capture;
            if (entry.empty())
                continue;
            if (index == platform::sound_default_device || position == index)
                return static_cast<long>(card);
            ++position;
        }
        return -1;
    }

    // Each source's shape for the next capture block (under the lock).
    void shape_block()
    {
        // Asked once per block, so a shape cannot change in the middle of one. shaped_by runs with
        // the lock held and must not call back into the sound_card_sim, which would deadlock on
        // the mutex.
        for (source_state& s : sources) {
            if (s.source.shaped_by)
                s.block = s.source.shaped_by();
            else
                s.block = static_cast<const source_shape&>(s.source);
        }
    }

    // One captured sample of channel c from a played frame, through every source.
    double capture_value(const frame& played, int channel, std::uint32_t rate)
    {
        // The contributions of the sources are added up unrounded; read_block rounds and limits
        // the total. The caller holds the lock and has run shape_block for this block.
        double sum = 0.0;
        for (source_state& s : sources) {
            // A generated source bypasses the paths, the routing and the shaping: it gets just its
            // frame count and the channel.
            if (s.source.generated) {
                sum += s.source.generated(s.clock, channel);
                continue;
            }
            if (!s.block)
                continue;
            // The shape is fixed for the block, but routed is asked for each sample, so a route
            // can open or close within a block.
            const source_shape& shape = *s.block;
            const channel_path& path = shape.paths[channel];
            if (!path.connected || (s.source.routed && !s.source.routed(channel)))
                continue;
            // played_mean is tested first, because the clamp would turn it into an ordinary
            // channel number.
            const double input = path.from == played_mean
                                     ? (played[0] + played[1]) / 2.0
                                     : played[static_cast<std::size_t>(std::clamp(path.from, 0, 1))];
            // Scaled to full scale first, so second and third do not depend on the sample format.
            // With x = 0.5, second = 0.1 and third = 0 the result is 0.5 + 0.1 * 0.25 = 0.525.
            const double x = input / full_scale;
            const double shaped = x + shape.second * x * x + shape.third * x * x * x;
            // The gain acts after the distortion, so it scales the harmonics along with the tone.
            // At -20 dB the factor is 0.1, and 0.525 of full scale comes out as 1720.32.
            double y = shaped * full_scale * std::pow(10.0, path.gain_db / 20.0);
            // Added after the gain, so the amplitude is in sample units at the capture side.
            if (shape.spur_amplitude != 0.0)
                y += shape.spur_amplitude *
                     std::sin(2.0 * std::numbers::pi * shape.spur_hz * static_cast<double>(s.clock) / rate);
            // The generator's range is mapped to 0..1 and then to plus or minus the peak: a peak
            // of 10 and a unit of 0.25 give -5. Each channel draws its own number.
            if (shape.noise_peak != 0.0) {
                const double unit = static_cast<double>(s.noise() - std::minstd_rand::min()) /
                                    static_cast<double>(std::minstd_rand::max() - std::minstd_rand::min());
                y += shape.noise_peak * (2.0 * unit - 1.0);
            }
            // Limits this source alone, before it is summed with the others; 0 means no limit.
            if (shape.clip > 0.0)
                y = std::clamp(y, -shape.clip, shape.clip);
            sum += y;
        }
        return sum;
    }
};

namespace {

// One stream in one direction, fixed when it is opened; the call for the other direction returns
// -EBADF. A playback stream counts among its card's players until it is cancelled or closed, and
// captures on that card wait for frames as long as a player is counted.
class sim_stream final : public platform::sound_stream {
public:
    sim_stream(std::shared_ptr<sound_card_sim::state> card_state, std::size_t card, sound_direction direction,
               const platform::sound_format& format)
        : shared(std::move(card_state)), card_index(card), playback(direction == sound_direction::playback),
          channels(format.channels), rate(format.rate),
          block_frames(platform::sound_block_bytes / (static_cast<std::size_t>(format.channels) * 2))
    {
        if (playback) {
            ++shared->players[card_index];   // made under the card's lock
            // Cleared so that tone_playing waits for this player's first block instead of judging
            // by an earlier one.
            shared->fed[card_index] = false;
            shared->write_failed[card_index] = false;
        }
    }
    // Does no harm after an explicit close(), because leave_players acts once per stream.
    ~sim_stream() override { close(); }

    int read_block(std::span<std::uint8_t, platform::sound_block_bytes> block, std::uint32_t timeout_ms) override
    {
        if (playback || closed)
            return -EBADF;
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        // Copied out under the lock so that stall() can sleep without it and the other calls go
        // on.
        bool stalled = false;
        {
            const std::lock_guard<std::mutex> guard(shared->lock);
            stalled = shared->stalled;
        }
        if (stalled)
            return stall(timeout_ms);

        // The block takes its duration to arrive.
        carry_ms += static_cast<double>(block_frames) * 1000.0 / rate;
        // Sleeps are whole milliseconds, and the fraction is carried over so the pace does not
        // drift: blocks of 10.5 ms sleep 10, then 11.
        const auto whole = static_cast<std::uint32_t>(carry_ms);
        carry_ms -= whole;
        // Slept without the lock, so a player can fill the queue meanwhile. A cancel() during the
        // sleep is noticed when it ends.
        platform::sleep_ms(whole);
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;

        std::unique_lock<std::mutex> guard(shared->lock);
        // The number is used up even if the read then fails, so a retry gets the next number. An
        // injected fault fires once and takes no frames from the queue.
        const std::uint64_t number = shared->reads++;
        if (shared->read_fault && shared->read_fault->first == number) {
            const int code = shared->read_fault->second;
            shared->read_fault.reset();
            return code;
        }
        std::deque<frame>& queue = shared->queues[card_index];
        // In lockstep with an open player: its frames are waited for; a player
        // still late at the time-out leaves silence in their place.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // With no player open nothing is waited for, and an empty queue is recorded as silence at
        // once.
        while (queue.size() < block_frames && shared->players[card_index] > 0 &&
               !cancelled.load(std::memory_order_acquire)) {
            // The deadline is fixed before the loop, so wake-ups meant for others do not lengthen
            // the wait. Frames that did arrive are still used after a time-out.
            if (shared->room.wait_until(guard, deadline) == std::cv_status::timeout)
                break;
        }
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        // Done after the wait, so the shapes are those in force when the frames are captured.
        shared->shape_block();
        for (std::size_t i = 0; i < block_frames; ++i) {
            // A missing frame is zero but still goes through the sources, so noise, spurs and
            // generated signals are recorded over silence too.
            frame played = {0.0, 0.0};
            if (!queue.empty()) {
                played = queue.front();
                queue.pop_front();
            }
            for (int c = 0; c < channels; ++c) {
                // Limited before the cast, because converting an out-of-range double to an integer
                // is undefined: 40000 becomes 32767.
                const double value = std::clamp(std::round(shared->capture_value(played, c, rate)), -full_scale,
                                                full_scale - 1.0);
                // Stored low byte first: -2 is 0xFFFE and goes out as FE FF. In stereo the right
                // sample of frame 3 starts at byte (3 * 2 + 1) * 2 = 14.
                const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
                const std::size_t at = (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2;
                block[at] = static_cast<std::uint8_t>(sample & 0xFF);
                block[at + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
            // Moves on after all channels of the frame, so they share one time, and for each
            // source, connected or not, so the sources stay in step.
            for (source_state& s : shared->sources)
                ++s.clock;
        }
        shared->room.notify_all();
        return 0;
    }

    int write_block(std::span<const std::uint8_t, platform::sound_block_bytes> block,
                    std::uint32_t timeout_ms) override
    {
        if (!playback || closed)
            return -EBADF;
        std::unique_lock<std::mutex> guard(shared->lock);
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        // Tested before the wait for room, so the fault comes even when the queue is full. It is
        // used up and counted, and write_failed stops tone_playing from reporting this card.
        if (shared->write_fault && shared->write_fault->first == shared->writes) {
            const int code = shared->write_fault->second;
            shared->write_fault.reset();
            ++shared->writes;
            shared->write_failed[card_index] = true;
            shared->room.notify_all();
            return code;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::deque<frame>& queue = shared->queues[card_index];
        const std::size_t limit = queued_blocks_limit * block_frames;
        // Tested before the block is added: a queue just under the limit still takes a whole
        // block. With nothing capturing, a lone player gets 8 blocks in and the ninth write times
        // out.
        while (queue.size() >= limit) {
            if (cancelled.load(std::memory_order_acquire))
                return -ECANCELED;
            // The size is tested again after a time-out, since a capture may have made room at the
            // last moment.
            if (shared->room.wait_until(guard, deadline) == std::cv_status::timeout && queue.size() >= limit)
                return -ETIMEDOUT;
        }
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        for (std::size_t i = 0; i < block_frames; ++i) {
            frame played = {0.0, 0.0};
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2;
                // The step through 16 bits brings the sign back: FE FF is 0xFFFE, which becomes -2
                // and not 65534.
                played[static_cast<std::size_t>(c)] =
                    static_cast<std::int16_t>(static_cast<std::uint16_t>(block[at] | (block[at + 1] << 8)));
            }
            // Mono sounds on both sides, so a path from left, right or the mean hears the same
            // signal.
            if (channels == 1)
                played[1] = played[0];
            queue.push_back(played);
        }
        // Reached only by accepted blocks; the raw bytes are kept, not the decoded frames.
        shared->played.push_back({card_index, std::vector<std::uint8_t>(block.begin(), block.end())});
        ++shared->writes;
        shared->fed[card_index] = true;
        shared->room.notify_all();
        return 0;
    }

    void cancel() override
    {
        // The flag is set under the lock so that a waiter cannot miss the wake-up between its test
        // and its wait. It is atomic because the sleeping parts read it without the lock. It is
        // not cleared again: a cancelled stream stays cancelled.
        const std::lock_guard<std::mutex> guard(shared->lock);
        cancelled.store(true, std::memory_order_release);
        leave_players();
        shared->room.notify_all();
    }

    void close() override
    {
        const std::lock_guard<std::mutex> guard(shared->lock);
        closed = true;
        leave_players();
        shared->room.notify_all();
    }

private:
    // A cancelled or closed player no longer holds captures back (under the lock).
    void leave_players()
    {
        // cancel(), close() and the destructor all come through here, and the player must be taken
        // off the count just once.
        if (!playback || left)
            return;
        left = true;
        if (card_index < shared->players.size())
            --shared->players[card_index];
        // A reset playback device drops what it had queued: the next
        // recording does not hear a tone that was stopped.
        if (card_index < shared->players.size() && shared->players[card_index] == 0) {
            shared->queues[card_index].clear();
            shared->fed[card_index] = false;
        }
    }

    // A read that never completes: it ends at its time-out, or at cancel().
    int stall(std::uint32_t timeout_ms)
    {
        // Sleeps in slices so that cancel() is noticed soon: a time-out of 50 ms is slept as 20,
        // 20 and 10.
        std::uint32_t waited = 0;
        while (waited < timeout_ms) {
            const std::uint32_t slice = std::min(stall_slice_ms, timeout_ms - waited);
            platform::sleep_ms(slice);
            waited += slice;
            if (cancelled.load(std::memory_order_acquire))
                return -ECANCELED;
        }
        return -ETIMEDOUT;
    }

    std::shared_ptr<sound_card_sim::state> shared;
    std::size_t card_index;
    bool playback;
    int channels;
    std::uint32_t rate;
    std::size_t block_frames;
    double carry_ms = 0.0;
    bool closed = false;
    bool left = false;   // no longer counted among the card's players
    std::atomic<bool> cancelled{false};
};

// Keeps no levels of its own: setting one appends to the shared log and reading one searches it,
// so two mixers on the same card see each other's settings.
class sim_mixer final : public platform::sound_mixer {
public:
    sim_mixer(std::shared_ptr<sound_card_sim::state> card_state, std::string card)
        : shared(std::move(card_state)), card_name(std::move(card))
    {
    }

    int set_level(platform::mixer_control control, double level) override
    {
        const std::lock_guard<std::mutex> guard(shared->lock);
        const bool playback = control == platform::mixer_control::playback_master;
        if (!(playback ? shared->playback_control : shared->capture_control))
            return -ENODEV;
        // Written as a negation so that NaN, which fails both comparisons, is refused as well.
        if (!(level >= 0.0 && level <= 1.0))
            return -EINVAL;
        shared->settings.push_back({card_name,
                                    playback ? mixer_setting::what::playback_level : mixer_setting::what::capture_level,
                                    level});
        return 0;
    }

    int set_gain_control(bool on) override
    {
        const std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->gain_switch)
            return -ENODEV;
        // Stored as 1.0 or 0.0 so the switch fits the same log as the levels.
        shared->settings.push_back({card_name, mixer_setting::what::gain_control, on ? 1.0 : 0.0});
        return 0;
    }

    int get_level(platform::mixer_control control, double& level) override
    {
        const std::lock_guard<std::mutex> guard(shared->lock);
        const bool playback = control == platform::mixer_control::playback_master;
        if (!(playback ? shared->playback_control : shared->capture_control))
            return -ENODEV;
        level = last_value(playback ? mixer_setting::what::playback_level : mixer_setting::what::capture_level);
        return 0;
    }

    int get_gain_control(bool& on) override
    {
        const std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->gain_switch)
            return -ENODEV;
        on = last_value(mixer_setting::what::gain_control) != 0.0;
        return 0;
    }

private:
    // The last value this card's control was set to; a fresh card's controls
    // stand at their top and its switch is on. shared->lock held.
    double last_value(mixer_setting::what setting) const
    {
        // Searched from the newest entry back, so the latest setting wins.
        for (auto at = shared->settings.rbegin(); at != shared->settings.rend(); ++at)
            if (at->card == card_name && at->setting == setting)
                return at->value;
        return 1.0;
    }

    std::shared_ptr<sound_card_sim::state> shared;
    std::string card_name;
};

}  // namespace

sound_card_sim::sound_card_sim() : shared(std::make_shared<state>()) {}

sound_card_sim::~sound_card_sim() = default;

std::vector<card_names> sound_card_sim::supported_cards()
{
    return {
        {"C-Media USB Headphone Set", "Speakers (C-Media USB Headphone Set)", "Microphone (C-Media USB Headphone Set)"},
        {"USB PnP Sound Device", "Speakers (USB PnP Sound Device)", "Microphone (USB PnP Sound Device)"},
    };
}

// The per-card vectors are indexed by card number and must be resized together with cards. Queued
// frames and player counts are dropped; sources, logs and pending faults stay.
void sound_card_sim::set_cards(std::vector<card_names> cards)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->cards = std::move(cards);
    shared->queues.assign(shared->cards.size(), {});
    shared->players.assign(shared->cards.size(), 0);
    shared->fed.assign(shared->cards.size(), false);
    shared->write_failed.assign(shared->cards.size(), false);
}

// The source starts at frame 0 with its generator freshly seeded, so equal seeds give equal noise.
// The result is its position in the list, which starts again at 0 after detach_all().
std::size_t sound_card_sim::attach(const audio_source& source)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->sources.push_back({source, std::nullopt, std::minstd_rand(source.noise_seed), 0});
    return shared->sources.size() - 1;
}

void sound_card_sim::detach_all()
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->sources.clear();
}

// Holds for each later open in this direction until it is called with code 0, unlike the read and
// write faults, which fire once.
void sound_card_sim::refuse_open(sound_direction direction, int code)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->refused[direction_slot(direction)] = code;
}

// Applies to all cards, and to mixers already open, because they test the flag on each call.
void sound_card_sim::remove_control(platform::mixer_control control)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    if (control == platform::mixer_control::playback_master)
        shared->playback_control = false;
    else
        shared->capture_control = false;
}

void sound_card_sim::remove_gain_control()
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->gain_switch = false;
}

void sound_card_sim::fail_read_at(std::uint64_t block_from_now, int code)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    // Turned into an absolute number: with 5 blocks read, 2 from now is block 7, so two reads pass
    // and the third fails. A new call replaces a fault still pending.
    shared->read_fault = std::make_pair(shared->reads + block_from_now, code);
}

void sound_card_sim::fail_write_at(std::uint64_t block_from_now, int code)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->write_fault = std::make_pair(shared->writes + block_from_now, code);
}

// Looked at when a read starts; a read already past that point finishes normally.
void sound_card_sim::stall_reads(bool stalled)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->stalled = stalled;
}

std::vector<played_block> sound_card_sim::played() const
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    return shared->played;
}

// Joins the blocks in the order they were written, whichever card they went to.
std::vector<std::uint8_t> sound_card_sim::played_bytes() const
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    std::vector<std::uint8_t> bytes;
    for (const played_block& block : shared->played)
        bytes.insert(bytes.end(), block.bytes.begin(), block.bytes.end());
    return bytes;
}

std::vector<mixer_setting> sound_card_sim::mixer_log() const
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    return shared->settings;
}

std::uint64_t sound_card_sim::blocks_read() const
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    return shared->reads;
}

bool sound_card_sim::tone_playing(std::uint32_t settle_ms) const
{
    std::unique_lock<std::mutex> guard(shared->lock);
    // A card sounds when it has an open player, a block has reached it and no write has failed
    // since the player was opened.
    const auto sounding = [this] {
        for (std::size_t card = 0; card < shared->players.size(); ++card)
            if (shared->players[card] > 0 && shared->fed[card] && !shared->write_failed[card])
                return true;
        return false;
    };
    // An open player that has neither written nor failed yet is about to.
    const auto settled = [this] {
        for (std::size_t card = 0; card < shared->players.size(); ++card)
            if (shared->players[card] > 0 && !shared->fed[card] && !shared->write_failed[card])
                return false;
        return true;
    };
    // The wait gives up the lock, so a player can write its first block meanwhile, and the write's
    // notify_all ends the wait early. After settle_ms the answer is given as things stand.
    shared->room.wait_for(guard, std::chrono::milliseconds(settle_ms), settled);
    return sounding();
}

std::uint64_t sound_card_sim::blocks_written() const
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    return shared->writes;
}

// The block counters stay, so a pending fault still hits its block. Mixers read their values from
// the settings log, so after this they report 1.0 and gain control on.
void sound_card_sim::clear_logs()
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    shared->played.clear();
    shared->settings.clear();
}

std::vector<std::string> sound_card_sim::devices(sound_direction direction)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    std::vector<std::string> names;
    for (const card_names& card : shared->cards) {
        const std::string& entry = direction == sound_direction::playback ? card.playback : card.capture;
        if (!entry.empty())
            names.push_back(entry);
    }
    return names;
}

int sound_card_sim::open_stream(sound_direction direction, std::size_t index, const platform::sound_format& format,
                                std::unique_ptr<platform::sound_stream>& stream)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    // A refusal comes before the checks of device and format, so its code is returned even for an
    // index that does not exist.
    if (shared->refused[direction_slot(direction)] != 0)
        return shared->refused[direction_slot(direction)];
    const long card = shared->card_of(direction, index);
    if (card < 0)
        return -ENODEV;
    // A frame has two slots, which limits the channels, and the rate is a divisor in the pacing
    // and the spur.
    if (format.bits != 16 || format.channels < 1 || format.channels > 2 || format.rate == 0)
        return -EINVAL;
    // The stream registers itself as a player in its constructor, which relies on the lock held
    // here.
    stream = std::make_unique<sim_stream>(shared, static_cast<std::size_t>(card), direction, format);
    return 0;
}

int sound_card_sim::open_mixer(const std::string& card_name, std::unique_ptr<platform::sound_mixer>& mixer)
{
    const std::lock_guard<std::mutex> guard(shared->lock);
    // Refused up front, because an empty text is found in any name and would pick the first card.
    if (card_name.empty())
        return -ENODEV;
    for (const card_names& card : shared->cards) {
        // A part of the name is enough and the first match wins: with the supported cards, "USB"
        // opens the C-Media one. The mixer gets the full name, so the log does not depend on the
        // text used to open it.
        if (card.card.find(card_name) == std::string::npos)
            continue;
        mixer = std::make_unique<sim_mixer>(shared, card.card);
        return 0;
    }
    return -ENODEV;
}

}  // namespace zvsim::sound
