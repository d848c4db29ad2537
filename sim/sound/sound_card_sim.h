#pragma once
// A simulated sound card behind the sound seam (platform/sound.h), in
// process: tests and benchmarks install it with set_sound_backend.
//
// - Cards: by default the two supported USB cards, each listed inside a longer
//   entry text per direction ("Speakers (USB PnP Sound Device)"); names and
//   count are settable, and a card may lack a direction.
// - Lockstep loopback on the sample clock: a capture block of n frames takes
//   the next n frames played on the same card (silence where nothing was
//   played) through the attached sources, whose outputs add up and clip at
//   full scale. Mono playback sounds on both channels. No source attached:
//   the capture is silent. While a playback stream is open on the card, a
//   capture waits for its frames (until its time-out, then silence in place
//   of what is missing), so a play-and-record hears the whole tone.
// - A playback stream that is cancelled or closed drops the frames it queued
//   (when it was the card's last player), as a reset device does.
// - A source may be gated by a peer (audio_source::routed), or shaped by one
//   block by block (audio_source::shaped_by): a DUT's audio path that is not
//   running returns silence, one that runs gives its route's figures. A
//   source may also make its own sound (audio_source::generated).
// - A write waits while 8 blocks wait unconsumed, until capture takes one, the
//   write's time-out passes or the stream is cancelled.
// - Each capture block passes its duration through platform::sleep_ms on the
//   reading thread (the fraction of a millisecond carried to the next block):
//   instant on a virtual clock, the real length on the real one.
// - Logs: every block played (its bytes) and every mixer setting.
// - Faults: an open refused, a mixer control or the gain switch missing, a
//   read or write failing at the n-th block from now, reads that never
//   complete (they end at their time-out, or at cancel()).
// Only 16-bit streams of 1 or 2 channels are served (-EINVAL otherwise).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zvbttool/platform/sound.h"

namespace zvsim::sound {

struct card_names {
    std::string card;       // the name the mixer is opened on
    std::string playback;   // the playback entry text, empty: no playback device
    std::string capture;    // the capture entry text, empty: no capture device
};

// A channel_path::from that takes the mean of both played channels.
inline constexpr int played_mean = 2;

// The path of one capture channel from the played signal.
struct channel_path {
    bool connected = true;
    int from = 0;            // the played channel (0 left, 1 right, played_mean both)
    double gain_db = 0.0;
};

// How a source shapes what was played: per capture channel a route and a
// gain; the shaping y = x + second·x² + third·x³ on full-scale units (a
// full-scale sine gets a 2nd harmonic of second/2 and a 3rd of third/4); an
// added spur; white noise bounded by noise_peak; the source's output clipped
// at ±clip (0: only the card's full scale). Amplitudes in sample units.
struct source_shape {
    channel_path paths[2] = {{true, 0, 0.0}, {true, 1, 0.0}};
    double second = 0.0;
    double third = 0.0;
    double spur_hz = 0.0;
    double spur_amplitude = 0.0;
    double noise_peak = 0.0;
    double clip = 0.0;
};

// A programmable source between playback and capture, with its noise seed.
struct audio_source : source_shape {
    std::uint32_t noise_seed = 1;
    // A peer that opens and closes the path (a DUT's audio loopback): when
    // set, the source is silent on a capture channel it answers false for.
    // Called under the card's lock; it must not call the card.
    std::function<bool(int channel)> routed;
    // A peer that shapes the source itself (a DUT's audio path): asked once
    // per capture block, under the card's lock (it must not call the card),
    // for the shape in force; nullopt silences the source for the block.
    // When set, the shape fields above are not used.
    std::function<std::optional<source_shape>()> shaped_by;
    // A peer that makes sound by itself (a DUT playing its own tones): asked
    // for each captured frame and channel, with the source's frame count,
    // for the value it adds (sample units), under the card's lock (it must
    // not call the card). When set, the source does not carry what was played.
    std::function<double(std::uint64_t frame, int channel)> generated;
};

struct played_block {
    std::size_t card = 0;
    std::vector<std::uint8_t> bytes;
};

struct mixer_setting {
    std::string card;
    enum class what { playback_level, capture_level, gain_control } setting = what::playback_level;
    double value = 0.0;   // the level 0..1, or 1/0 for the switch
};

class sound_card_sim final : public zvbttool::platform::sound_backend {
public:
    sound_card_sim();
    ~sound_card_sim() override;

    static std::vector<card_names> supported_cards();
    void set_cards(std::vector<card_names> cards);

    // Sources add up; attach returns the source's number for detach.
    std::size_t attach(const audio_source& source);
    void detach_all();

    // Faults.
    void refuse_open(zvbttool::platform::sound_direction direction, int code);   // 0: no fault
    void remove_control(zvbttool::platform::mixer_control control);
    void remove_gain_control();
    void fail_read_at(std::uint64_t block_from_now, int code);
    void fail_write_at(std::uint64_t block_from_now, int code);
    void stall_reads(bool stalled);

    std::vector<played_block> played() const;
    std::vector<std::uint8_t> played_bytes() const;   // every played block's bytes in order
    std::vector<mixer_setting> mixer_log() const;
    std::uint64_t blocks_read() const;
    std::uint64_t blocks_written() const;
    // Whether a playback stream's blocks reach a card now (one open, its
    // writes not failing): a peer's view of the tone at its input. An open
    // stream that has not written its first block yet is waited for, up to
    // settle_ms of real time.
    bool tone_playing(std::uint32_t settle_ms = 1000) const;
    void clear_logs();

    // The seam.
    std::vector<std::string> devices(zvbttool::platform::sound_direction direction) override;
    int open_stream(zvbttool::platform::sound_direction direction, std::size_t index,
                    const zvbttool::platform::sound_format& format,
                    std::unique_ptr<zvbttool::platform::sound_stream>& stream) override;
    int open_mixer(const std::string& card_name, std::unique_ptr<zvbttool::platform::sound_mixer>& mixer) override;

    struct state;

private:
    std::shared_ptr<state> shared;
};

}  // namespace zvsim::sound
