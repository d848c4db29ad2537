/*
 * Plays a tone through a replaceable player kept in one process-wide slot behind a mutex, with
 * ALSA as the fallback when the slot is empty. The ALSA path opens the output, computes the whole
 * wave in memory, writes it, drains and closes, so each call owns its device handle from start to
 * end.
 */
#include "zvbttool/platform/tone.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef ZV_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace zvbttool::platform {

namespace {

std::mutex player_lock;
tone_player installed;  // empty: ALSA

}  // namespace

int alsa_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
#ifdef ZV_HAVE_ALSA
    constexpr unsigned rate = 48000;
    snd_pcm_t* pcm = nullptr;
    int status = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (status < 0)
        return status;
    status = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 50000);
    if (status < 0) {
        snd_pcm_close(pcm);
        return status;
    }
    const std::size_t frames = static_cast<std::size_t>(rate) * duration_ms / 1000;
    std::vector<std::int16_t> samples(frames);
    // A square wave: half a period high, half low.
    const double half_period = frequency_hz ? rate / (2.0 * frequency_hz) : static_cast<double>(frames + 1);
    // At 1000 Hz half_period is 24 frames: frames 0 to 23 are high, 24 to 47 low. A frequency of 0
    // makes it longer than the tone, so the level stays at 8000.
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = (static_cast<std::uint64_t>(i / half_period) % 2) ? -8000 : 8000;
    std::size_t done = 0;
    while (done < frames) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples.data() + done, frames - done);
        if (written < 0) {
            // After a recovered underrun or suspend the samples from done onwards are offered
            // again; an error that cannot be recovered ends the loop and skips the drain.
            status = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            if (status < 0)
                break;
            continue;
        }
        done += static_cast<std::size_t>(written);
    }
    if (status >= 0)
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return status < 0 ? status : 0;
#else
    (void)frequency_hz;
    (void)duration_ms;
    return -ENODEV;
#endif
}

const char* tone_error_text(int code)
{
#ifdef ZV_HAVE_ALSA
    return snd_strerror(code);
#else
    return std::strerror(code < 0 ? -code : code);
#endif
}

int play_tone(std::uint32_t frequency_hz, std::uint32_t duration_ms)
{
    tone_player player;
    {
        // The lock covers only the copy: the player runs outside it, so a long tone does not hold
        // up set_tone_player.
        std::lock_guard<std::mutex> guard(player_lock);
        player = installed;
    }
    if (player)
        return player(frequency_hz, duration_ms);
    return alsa_tone(frequency_hz, duration_ms);
}

tone_player set_tone_player(tone_player player)
{
    std::lock_guard<std::mutex> guard(player_lock);
    tone_player previous = std::move(installed);
    installed = std::move(player);
    return previous;
}

}  // namespace zvbttool::platform
