// The sound-card seam on ALSA: the cards of the card list, PCM through
// "plughw" (or the PCMs of a configuration text), the simple mixer. Without
// ALSA in the build nothing is listed and every open returns -ENODEV.

#include "zvbttool/platform/sound.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#ifdef ZV_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace zvbttool::platform {

sound_backend& system_sound_backend();

#ifdef ZV_HAVE_ALSA

namespace {

// Each wait on the device is cut into slices this long, so cancel() is seen soon.
constexpr int wait_slice_ms = 20;
// The device's buffer in blocks: small, so what is played is heard at once.
constexpr unsigned buffer_blocks = 3;

// The simple-mixer elements tried for each control, in order.
struct control_names {
    mixer_control control;
    const char* names[3];
};
// Order matters: find_level_element takes the first name that exists and has a volume for the
// direction. The nullptr only pads the shorter row and is skipped there.
constexpr control_names level_elements[] = {
    {mixer_control::playback_master, {"Speaker", "PCM", "Master"}},
    {mixer_control::capture_master, {"Mic", "Capture", nullptr}},
};
constexpr const char* gain_control_element = "Auto Gain Control";

using config_handle = std::shared_ptr<snd_config_t>;

// A PCM opened in non-blocking mode, made to look blocking with a deadline. Both block calls work
// out one deadline on entry and pass it down through transfer, wait_ready and recover, so retries
// and recoveries never extend the caller's time-out.
class alsa_stream final : public sound_stream {
public:
    // Takes over the open device. frames times frame_bytes must equal sound_block_bytes, since
    // transfer counts in frames only: 16-bit stereo has 4-byte frames and so 2000 frames a block.
    alsa_stream(snd_pcm_t* device, config_handle config, sound_direction direction, std::size_t frames,
                std::size_t frame_bytes)
        : pcm(device), keep_config(std::move(config)), playback(direction == sound_direction::playback),
          block_frames(frames), bytes_per_frame(frame_bytes)
    {
    }
    ~alsa_stream() override { close(); }

    int read_block(std::span<std::uint8_t, sound_block_bytes> block, std::uint32_t timeout_ms) override
    {
        if (playback || pcm == nullptr)
            return -EBADF;
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // The device is in this state after opening and again after a recovery that prepared it
        // anew. Capture delivers nothing until it is started, so waiting for data first would only
        // run into the time-out.
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) {
            const int started = snd_pcm_start(pcm);
            if (started < 0)
                return started;
        }
        return transfer(block.data(), deadline);
    }

    int write_block(std::span<const std::uint8_t, sound_block_bytes> block, std::uint32_t timeout_ms) override
    {
        if (!playback || pcm == nullptr)
            return -EBADF;
        if (cancelled.load(std::memory_order_acquire))
            return -ECANCELED;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // Wait for room for the whole block first, so a time-out takes nothing.
        for (;;) {
            // For playback this is the number of frames that can be queued now, or a negative
            // error such as an underrun.
            const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
            if (room < 0) {
                const int status = recover(static_cast<int>(room), deadline);
                if (status < 0)
                    return status;
                // Recovery changes what is queued, so the room has to be asked for again.
                continue;
            }
            // Only this thread adds frames, and playing can only make more room, so the room found
            // here still holds when transfer writes.
            if (static_cast<std::size_t>(room) >= block_frames)
                break;
            const int ready = wait_ready(deadline);
            if (ready < 0)
                return ready;
        }
        // writei only reads the bytes.
        return transfer(const_cast<std::uint8_t*>(block.data()), deadline);
    }

    // Sets the flag and makes no ALSA call, which is why it may come from another thread. A
    // blocked call sees it in wait_ready after at most about one slice, and nothing clears it
    // again.
    void cancel() override { cancelled.store(true, std::memory_order_release); }

    void close() override
    {
        // A cleared pointer marks the stream as closed: a second close() or the destructor does
        // nothing, and the block calls return -EBADF. The pointer is not atomic, so another
        // thread's block call must have returned, after cancel() if need be, before close() runs.
        if (pcm == nullptr)
            return;
        // Drop discards the queued frames at once instead of letting them play out.
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
        pcm = nullptr;
    }

private:
    // Moves the block's frames to or from the device, waiting while it is not ready.
    int transfer(std::uint8_t* data, std::chrono::steady_clock::time_point deadline)
    {
        // Counts frames, not bytes, because ALSA's calls take and return frames.
        std::size_t done = 0;
        while (done < block_frames) {
            // With 4-byte frames and 500 of them done, the next call continues at byte 2000.
            std::uint8_t* at = data + done * bytes_per_frame;
            const snd_pcm_sframes_t moved = playback ? snd_pcm_writei(pcm, at, block_frames - done)
                                                     : snd_pcm_readi(pcm, at, block_frames - done);
            // The non-blocking device has no data or no room just now, which is no failure;
            // wait_ready also notices cancel() and the deadline.
            if (moved == -EAGAIN) {
                const int ready = wait_ready(deadline);
                if (ready < 0)
                    return ready;
                continue;
            }
            if (moved < 0) {
                const int status = recover(static_cast<int>(moved), deadline);
                if (status < 0)
                    return status;
                continue;
            }
            // A call may move fewer frames than asked for, so the loop goes on with the rest until
            // the block is complete.
            done += static_cast<std::size_t>(moved);
        }
        return 0;
    }

    // Recovers from an overrun, underrun or suspend: 0, or the error when
    // recovery fails or the deadline has passed (a device failing again and again).
    int recover(int error, std::chrono::steady_clock::time_point deadline)
    {
        // The last argument keeps ALSA from printing a message. Errors it cannot recover from come
        // back unchanged and end the call.
        const int recovered = snd_pcm_recover(pcm, error, 1);
        if (recovered < 0)
            return recovered;
        // The callers loop after a 0, so without this test a device that fails after each recovery
        // would hold them past the deadline. They pass in negative values only, so the error
        // returned here reads as a failure to them.
        return std::chrono::steady_clock::now() >= deadline ? error : 0;
    }

    // Waits until the device is ready, the deadline passes or cancel() comes.
    int wait_ready(std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            // Tested before the time, so a cancelled call reports -ECANCELED even when its
            // deadline has passed as well.
            if (cancelled.load(std::memory_order_acquire))
                return -ECANCELED;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            // The rest is cut to whole milliseconds, so less than one counts as none. With a
            // time-out of 0 the callers still try the device once before they get here.
            if (left.count() <= 0)
                return -ETIMEDOUT;
            // With 50 ms left the waits are 20, 20 and at most 10 ms, with a look at the cancel
            // flag before each.
            const int slice = static_cast<int>(std::min<long long>(left.count(), wait_slice_ms));
            const int ready = snd_pcm_wait(pcm, slice);
            if (ready == 1)
                return 0;
            // A recovered device counts as ready: the callers then ask it again and come back here
            // if it is not. A wait that returns 0 has merely used up its slice, and the loop goes
            // on.
            if (ready < 0)
                return recover(ready, deadline);
        }
    }

    snd_pcm_t* pcm;
    // Empty for a PCM of the system's configuration. Otherwise it shares the tree with the
    // backend, so a stream may outlive the backend; the destructor's body closes the PCM before
    // this member lets the tree go.
    config_handle keep_config;   // the configuration the PCM was opened from
    bool playback;
    // Together with bytes_per_frame this always makes up one block of sound_block_bytes.
    std::size_t block_frames;
    std::size_t bytes_per_frame;
    std::atomic<bool> cancelled{false};
};

// Sets the stream's parameters: the format, a period of one block, a buffer of a few.
int configure(snd_pcm_t* pcm, const sound_format& format, snd_pcm_uframes_t block_frames)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Starts from everything the device can do, and each call below narrows that down. The first
    // failure skips the remaining steps and is what the function returns.
    int status = snd_pcm_hw_params_any(pcm, hw);
    if (status >= 0)
        status = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (status >= 0)
        status = snd_pcm_hw_params_set_format(pcm, hw, format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE);
    if (status >= 0)
        status = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
    // The rate must be met exactly, like the access, format and channels before it: another rate
    // would change the pitch. Only the period and buffer sizes below may settle on a near value.
    if (status >= 0)
        status = snd_pcm_hw_params_set_rate(pcm, hw, format.rate, 0);
    snd_pcm_uframes_t period = block_frames;
    if (status >= 0)
        status = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    // For 44100 Hz, 16-bit mono a block is 4000 frames, so 12000 frames are asked for, about 272
    // ms of sound. The call below replaces this with the size the device settles on.
    snd_pcm_uframes_t buffer = block_frames * buffer_blocks;
    if (status >= 0)
        status = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (status >= 0)
        status = snd_pcm_hw_params(pcm, hw);
    if (status < 0)
        return status;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // The software parameters are read only now because they depend on the hardware parameters
    // just installed.
    status = snd_pcm_sw_params_current(pcm, sw);
    // Wakes snd_pcm_wait once a whole block can move rather than for a few frames. The buffer size
    // may have come out smaller than asked for, hence the minimum.
    if (status >= 0)
        status = snd_pcm_sw_params_set_avail_min(pcm, sw, std::min(block_frames, buffer));
    // Playback starts by itself once the first block is queued, which is why write_block has no
    // start call as read_block has. A threshold above the buffer size could never be reached.
    if (status >= 0)
        status = snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(block_frames, buffer));
    if (status >= 0)
        status = snd_pcm_sw_params(pcm, sw);
    if (status >= 0)
        status = snd_pcm_prepare(pcm);
    return status;
}

// Opens and configures a PCM by name (from the configuration when given).
int open_pcm(const std::string& name, const config_handle& config, sound_direction direction,
             const sound_format& format, std::unique_ptr<sound_stream>& stream)
{
    // These are the formats configure can express: it treats anything but 8 bits as 16-bit
    // little-endian, so other widths must be stopped here.
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 || format.rate == 0)
        return -EINVAL;
    const std::size_t frame_bytes = static_cast<std::size_t>(format.channels) * format.bits / 8;
    // Frames of 1, 2 or 4 bytes divide 8000 evenly. A 24-bit stereo frame of 6 bytes would leave 2
    // bytes over, and blocks would no longer hold whole frames.
    if (sound_block_bytes % frame_bytes != 0)
        return -EINVAL;
    const snd_pcm_stream_t kind =
        direction == sound_direction::playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode is what makes reads and writes return -EAGAIN; a blocking device would
    // hold the thread where neither cancel() nor the deadline is looked at.
    const int opened = config ? snd_pcm_open_lconf(&pcm, name.c_str(), kind, SND_PCM_NONBLOCK, config.get())
                              : snd_pcm_open(&pcm, name.c_str(), kind, SND_PCM_NONBLOCK);
    if (opened < 0)
        return opened;
    const std::size_t frames = sound_block_bytes / frame_bytes;
    const int status = configure(pcm, format, frames);
    if (status < 0) {
        // No stream object owns the device yet, so it has to be closed by hand. The caller's
        // stream pointer is left untouched on every failure.
        snd_pcm_close(pcm);
        return status;
    }
    stream = std::make_unique<alsa_stream>(pcm, config, direction, frames, frame_bytes);
    return 0;
}

// The simple-mixer calls of one direction: the playback and the capture
// master are set and read by one body each.
struct level_calls {
    int (*db_range)(snd_mixer_elem_t*, long*, long*);
    int (*get_db)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
    int (*set_db_all)(snd_mixer_elem_t*, long, int);
    int (*volume_range)(snd_mixer_elem_t*, long*, long*);
    int (*get_volume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
    int (*set_volume_all)(snd_mixer_elem_t*, long);
};

// The initialisers go by position and several members have the same signature, so two swapped
// entries would still compile. Both tables must follow the member order of level_calls.
constexpr level_calls playback_calls{snd_mixer_selem_get_playback_dB_range, snd_mixer_selem_get_playback_dB,
                                     snd_mixer_selem_set_playback_dB_all,    snd_mixer_selem_get_playback_volume_range,
                                     snd_mixer_selem_get_playback_volume,    snd_mixer_selem_set_playback_volume_all};
constexpr level_calls capture_calls{snd_mixer_selem_get_capture_dB_range, snd_mixer_selem_get_capture_dB,
                                    snd_mixer_selem_set_capture_dB_all,    snd_mixer_selem_get_capture_volume_range,
                                    snd_mixer_selem_get_capture_volume,    snd_mixer_selem_set_capture_volume_all};

const level_calls& calls_of(mixer_control control)
{
    return control == mixer_control::playback_master ? playback_calls : capture_calls;
}

// Owns the opened mixer handle. Elements are looked up by name in each call and belong to the
// handle, so none is kept or freed here.
class alsa_mixer final : public sound_mixer {
public:
    explicit alsa_mixer(snd_mixer_t* opened) : mixer(opened) {}
    ~alsa_mixer() override { snd_mixer_close(mixer); }

    int set_level(mixer_control control, double level) override
    {
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too.
        if (!(level >= 0.0 && level <= 1.0))
            return -EINVAL;
        snd_mixer_elem_t* element = find_level_element(control);
        if (element == nullptr)
            return -ENODEV;
        const level_calls& calls = calls_of(control);
        long low = 0;
        long high = 0;
        // Decibels come first because they allow the loudness curve. A control without a decibel
        // range, or with an empty one, falls through to its raw steps, where level 0.5 on 0..31
        // gives step 16.
        if (calls.db_range(element, &low, &high) == 0 && low < high)
            return calls.set_db_all(element, mixer_db_for_level(level, low, high), 0);
        if (calls.volume_range(element, &low, &high) < 0)
            return -EIO;
        return calls.set_volume_all(element, mixer_step_for_level(level, low, high));
    }

    int set_gain_control(bool on) override
    {
        snd_mixer_elem_t* element = find_element(gain_control_element);
        if (element == nullptr)
            return -ENODEV;
        // The element may carry its switch on either side. get_gain_control tries the two in the
        // same order, so the value read belongs to the switch that was set.
        if (snd_mixer_selem_has_capture_switch(element))
            return snd_mixer_selem_set_capture_switch_all(element, on ? 1 : 0);
        if (snd_mixer_selem_has_playback_switch(element))
            return snd_mixer_selem_set_playback_switch_all(element, on ? 1 : 0);
        return -ENODEV;
    }

    int get_level(mixer_control control, double& level) override
    {
        snd_mixer_elem_t* element = find_level_element(control);
        if (element == nullptr)
            return -ENODEV;
        const level_calls& calls = calls_of(control);
        // The first channel stands for all: set_level sets every channel alike.
        constexpr snd_mixer_selem_channel_id_t channel = SND_MIXER_SCHN_FRONT_LEFT;
        long low = 0;
        long high = 0;
        long value = 0;
        // Makes the same choice between decibels and raw steps as set_level, so that a level reads
        // back on the scale it was set on. A failed decibel read also falls through, and low and
        // high are then filled anew.
        if (calls.db_range(element, &low, &high) == 0 && low < high && calls.get_db(element, channel, &value) == 0) {
            level = mixer_level_for_db(value, low, high);
            return 0;
        }
        if (calls.volume_range(element, &low, &high) < 0 || calls.get_volume(element, channel, &value) < 0)
            return -EIO;
        level = mixer_level_for_step(value, low, high);
        return 0;
    }

    int get_gain_control(bool& on) override
    {
        snd_mixer_elem_t* element = find_element(gain_control_element);
        if (element == nullptr)
            return -ENODEV;
        int value = 0;
        // Stays the result when the element has neither switch; the output is written only after a
        // successful read.
        int status = -ENODEV;
        if (snd_mixer_selem_has_capture_switch(element))
            status = snd_mixer_selem_get_capture_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &value);
        else if (snd_mixer_selem_has_playback_switch(element))
            status = snd_mixer_selem_get_playback_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &value);
        if (status < 0)
            return status;
        on = value != 0;
        return 0;
    }

private:
    snd_mixer_elem_t* find_element(const char* name)
    {
        snd_mixer_selem_id_t* id = nullptr;
        // Stack memory that lasts until this function returns, so the calls from
        // find_level_element's loop do not pile it up.
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        return snd_mixer_find_selem(mixer, id);
    }

    snd_mixer_elem_t* find_level_element(mixer_control control)
    {
        for (const control_names& row : level_elements) {
            if (row.control != control)
                continue;
            for (const char* name : row.names) {
                if (name == nullptr)
                    continue;
                snd_mixer_elem_t* element = find_element(name);
                if (element == nullptr)
                    continue;
                // An element can exist and still lack a volume for this direction. If "Mic" has
                // only a playback volume, the capture master moves on to "Capture".
                const bool usable = control == mixer_control::playback_master
                                        ? snd_mixer_selem_has_playback_volume(element)
                                        : snd_mixer_selem_has_capture_volume(element);
                if (usable)
                    return element;
            }
        }
        return nullptr;
    }

    snd_mixer_t* mixer;
};

// A card of the card list with a PCM device of the direction.
struct card_entry {
    int card = -1;
    int device = 0;
    std::string text;   // "<name> - <long name>"
};

// Gives the text that devices() lists and open_mixer searches, so changing its form changes which
// card names match. A name that cannot be read is left out.
std::string card_text(int card)
{
    char* name = nullptr;
    char* long_name = nullptr;
    std::string text;
    if (snd_card_get_name(card, &name) == 0 && name != nullptr)
        text = name;
    if (snd_card_get_longname(card, &long_name) == 0 && long_name != nullptr)
        text += std::string(" - ") + long_name;
    // ALSA allocates both strings and leaves them to the caller; free accepts the null of a failed
    // call.
    free(name);
    free(long_name);
    return text;
}

// The first PCM device of the card that streams in the direction, -1 without one.
int first_pcm_device(int card, sound_direction direction)
{
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    // A card whose control device cannot be opened counts as having no PCM for the direction and
    // is not listed.
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0)
        return -1;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    // Passing -1 asks for the first device, and ALSA sets it back to -1 after the last one, which
    // ends the loop.
    int device = -1;
    int found = -1;
    while (found < 0 && snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
        snd_pcm_info_set_device(info, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(info, 0);
        snd_pcm_info_set_stream(info, direction == sound_direction::playback ? SND_PCM_STREAM_PLAYBACK
                                                                            : SND_PCM_STREAM_CAPTURE);
        // The query fails when the device has no stream of this direction, so success is the test.
        // The search stops at the first hit, and a card therefore appears at most once per
        // direction.
        if (snd_ctl_pcm_info(ctl, info) == 0)
            found = device;
    }
    snd_ctl_close(ctl);
    return found;
}

std::vector<card_entry> list_cards(sound_direction direction)
{
    std::vector<card_entry> cards;
    int card = -1;
    // Starts at -1 to get the first card, and card numbers may have gaps. Positions in the result
    // are not card numbers: if card 0 only plays and card 1 records, capture index 0 is card 1.
    while (snd_card_next(&card) == 0 && card >= 0) {
        const int device = first_pcm_device(card, direction);
        if (device >= 0)
            cards.push_back({card, device, card_text(card)});
    }
    return cards;
}

// The machine's cards.
class alsa_card_backend final : public sound_backend {
public:
    std::vector<std::string> devices(sound_direction direction) override
    {
        std::vector<std::string> names;
        for (const card_entry& entry : list_cards(direction))
            names.push_back(entry.text);
        return names;
    }

    int open_stream(sound_direction direction, std::size_t index, const sound_format& format,
                    std::unique_ptr<sound_stream>& stream) override
    {
        if (index == sound_default_device)
            return open_pcm("default", {}, direction, format, stream);
        // Built by the same function as the list from devices(), so positions agree as long as the
        // cards have not changed in between.
        const std::vector<card_entry> cards = list_cards(direction);
        if (index >= cards.size())
            return -ENODEV;
        // The plug layer converts rate, format and channels, so the exact settings configure
        // insists on can succeed on hardware that lacks them.
        const std::string name =
            "plughw:" + std::to_string(cards[index].card) + "," + std::to_string(cards[index].device);
        return open_pcm(name, {}, direction, format, stream);
    }

    int open_mixer(const std::string& card_name, std::unique_ptr<sound_mixer>& mixer) override
    {
        // An empty string is found in every text and would select the first card.
        if (card_name.empty())
            return -ENODEV;
        int card = -1;
        int found = -1;
        // The first match in card order wins, whether or not that card has a PCM device.
        while (found < 0 && snd_card_next(&card) == 0 && card >= 0)
            if (card_text(card).find(card_name) != std::string::npos)
                found = card;
        if (found < 0)
            return -ENODEV;
        snd_mixer_t* opened = nullptr;
        int status = snd_mixer_open(&opened, 0);
        if (status < 0)
            return status;
        const std::string hw = "hw:" + std::to_string(found);
        // The order is fixed: attach the card, register the simple-element class, then load, which
        // creates the elements that find_element searches.
        status = snd_mixer_attach(opened, hw.c_str());
        if (status >= 0)
            status = snd_mixer_selem_register(opened, nullptr, nullptr);
        if (status >= 0)
            status = snd_mixer_load(opened);
        if (status < 0) {
            // Until alsa_mixer takes the handle over below, a failure has to close it here.
            snd_mixer_close(opened);
            return status;
        }
        mixer = std::make_unique<alsa_mixer>(opened);
        return 0;
    }
};

// The PCMs of a configuration text.
class alsa_config_backend final : public sound_backend {
public:
    alsa_config_backend(config_handle loaded, std::vector<alsa_pcm_entry> table)
        : config(std::move(loaded)), entries(std::move(table))
    {
    }

    std::vector<std::string> devices(sound_direction direction) override
    {
        std::vector<std::string> names;
        for (const alsa_pcm_entry& entry : entries)
            if (entry.direction == direction)
                names.push_back(entry.name);
        return names;
    }

    int open_stream(sound_direction direction, std::size_t index, const sound_format& format,
                    std::unique_ptr<sound_stream>& stream) override
    {
        // An empty handle means the configuration text did not load. devices() still lists the
        // entries, but none of them can be opened.
        if (!config)
            return -EINVAL;
        // Counts the entries of the wanted direction only, to match devices(). With playback A,
        // capture B and playback C, playback index 1 opens C.
        std::size_t position = 0;
        for (const alsa_pcm_entry& entry : entries) {
            if (entry.direction != direction)
                continue;
            // The default device is the first entry of the direction.
            if (index == sound_default_device || position == index)
                return open_pcm(entry.pcm, config, direction, format, stream);
            ++position;
        }
        return -ENODEV;
    }

    int open_mixer(const std::string&, std::unique_ptr<sound_mixer>&) override { return -ENODEV; }

private:
    config_handle config;
    std::vector<alsa_pcm_entry> entries;
};

}  // namespace

sound_backend& system_sound_backend()
{
    // Created on the first call and kept until the program ends, so the reference stays valid for
    // callers that hold on to it.
    static alsa_card_backend backend;
    return backend;
}

std::shared_ptr<sound_backend> make_alsa_sound_backend(const std::string& configuration,
                                                       std::vector<alsa_pcm_entry> entries)
{
    snd_config_t* top = nullptr;
    config_handle config;
    if (snd_config_top(&top) == 0) {
        // Owned from here on, so each reset() below frees the tree. The deleter is needed because
        // the tree must go through ALSA's own function.
        config = config_handle(top, [](snd_config_t* c) { snd_config_delete(c); });
        snd_input_t* input = nullptr;
        if (snd_input_buffer_open(&input, configuration.data(), static_cast<ssize_t>(configuration.size())) < 0) {
            config.reset();
        } else {
            if (snd_config_load(top, input) < 0)
                config.reset();
            snd_input_close(input);
        }
    }
    // Returned even when loading failed; the caller learns of that from open_stream's -EINVAL, not
    // from a null pointer.
    return std::make_shared<alsa_config_backend>(std::move(config), std::move(entries));
}

#else  // no ALSA in the build

namespace {

// Stands in when the build has no ALSA, so callers need no build switch of their own: they see
// empty lists and -ENODEV.
class no_sound_backend final : public sound_backend {
public:
    std::vector<std::string> devices(sound_direction) override { return {}; }
    int open_stream(sound_direction, std::size_t, const sound_format&, std::unique_ptr<sound_stream>&) override
    {
        return -ENODEV;
    }
    int open_mixer(const std::string&, std::unique_ptr<sound_mixer>&) override { return -ENODEV; }
};

}  // namespace

sound_backend& system_sound_backend()
{
    static no_sound_backend backend;
    return backend;
}

std::shared_ptr<sound_backend> make_alsa_sound_backend(const std::string&, std::vector<alsa_pcm_entry>)
{
    return std::make_shared<no_sound_backend>();
}

#endif

}  // namespace zvbttool::platform
