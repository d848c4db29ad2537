/*
 * Keeps the one process-wide choice of sound backend and holds the arithmetic that maps a level of
 * 0..1 to mixer values and back. sound() returns the backend that set_sound_backend() stored, or
 * else the system's, and both take backend_lock around the shared pointer. The mixer functions
 * keep no state and come in pairs that are inverse to each other, so a change to one curve needs
 * the same change in its partner.
 */
#include "zvbttool/platform/sound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#ifdef ZV_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace zvbttool::platform {

// The system's backend: ALSA's cards, or none without ALSA (sound_alsa.cpp).
sound_backend& system_sound_backend();

namespace {

std::mutex backend_lock;
std::shared_ptr<sound_backend> installed;   // empty: the system's

// Widths up to this many hundredths of a dB are followed linearly in dB.
constexpr long linear_db_span = 2400;

}  // namespace

sound_backend& sound()
{
    const std::lock_guard<std::mutex> guard(backend_lock);
    if (installed)
        return *installed;
    return system_sound_backend();
}

std::shared_ptr<sound_backend> set_sound_backend(std::shared_ptr<sound_backend> backend)
{
    const std::lock_guard<std::mutex> guard(backend_lock);
    // Handed back rather than destroyed, so a reference sound() gave out earlier lasts as long as
    // the caller keeps this pointer.
    std::shared_ptr<sound_backend> previous = std::move(installed);
    installed = std::move(backend);
    return previous;
}

std::string sound_error_text(int code)
{
#ifdef ZV_HAVE_ALSA
    return snd_strerror(code);
#else
    return std::strerror(code < 0 ? -code : code);
#endif
}

long mixer_db_for_level(double level, long min_db, long max_db)
{
    level = std::clamp(level, 0.0, 1.0);
    if (max_db <= min_db)
        return max_db;
    if (max_db - min_db <= linear_db_span)
        return min_db + std::lround(level * static_cast<double>(max_db - min_db));
    // A very wide range can make the floor below underflow to 0, and log10(0) has no finite result
    // to round.
    if (level <= 0.0)
        return min_db;
    // Loudness 10^(dB/60) relative to the maximum, with the floor's own
    // loudness taken as the zero of the scale.
    const double floor = std::pow(10.0, static_cast<double>(min_db - max_db) / 6000.0);
    // With a range of -6000..0 and level 0.5 the floor is 0.1, the loudness 0.55 and the result
    // -1558, that is -15.58 dB.
    const double db = 6000.0 * std::log10(level * (1.0 - floor) + floor) + static_cast<double>(max_db);
    return std::clamp(std::lround(db), min_db, max_db);
}

long mixer_step_for_level(double level, long min_step, long max_step)
{
    level = std::clamp(level, 0.0, 1.0);
    if (max_step <= min_step)
        return max_step;
    return min_step + std::lround(level * static_cast<double>(max_step - min_step));
}

double mixer_level_for_db(long db, long min_db, long max_db)
{
    if (max_db <= min_db)
        return 1.0;
    db = std::clamp(db, min_db, max_db);
    if (max_db - min_db <= linear_db_span)
        return static_cast<double>(db - min_db) / static_cast<double>(max_db - min_db);
    const double floor = std::pow(10.0, static_cast<double>(min_db - max_db) / 6000.0);
    const double loudness = std::pow(10.0, static_cast<double>(db - max_db) / 6000.0);
    return std::clamp((loudness - floor) / (1.0 - floor), 0.0, 1.0);
}

double mixer_level_for_step(long step, long min_step, long max_step)
{
    if (max_step <= min_step)
        return 1.0;
    step = std::clamp(step, min_step, max_step);
    return static_cast<double>(step - min_step) / static_cast<double>(max_step - min_step);
}

}  // namespace zvbttool::platform
