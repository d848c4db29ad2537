/*
 * Finds a card by name among the playback and capture devices, opens its mixer and passes level
 * and gain-control changes to it. open must succeed before the setters do anything, and calling it
 * again first lets go of the former mixer. Status codes from the mixer end here as trace lines and
 * a false result.
 */
#include "benchrun/items/audio/soundcard/volume_control.h"

#include <algorithm>
#include <cerrno>

#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

// Whether any device of the direction has the name inside its entry.
bool listed(platform::sound_direction direction, const std::string& name)
{
    // The match is a plain substring search, so an empty name would match every entry; open turns
    // that away beforehand.
    const std::vector<std::string> entries = platform::sound().devices(direction);
    return std::any_of(entries.begin(), entries.end(),
                       [&name](const std::string& entry) { return entry.find(name) != std::string::npos; });
}

}  // namespace

double volume_scalar(std::uint32_t level)
{
    // The division is done in float and only then widened, so 80 gives about 0.800000012 and not
    // the double nearest to 0.8.
    return static_cast<double>(static_cast<float>(level) / 100.0f);
}

bool VolumeControl::open(const std::wstring& card_name)
{
    mixer.reset();
    opened = false;
    if (card_name.empty())
        return false;
    const std::string name = to_multibyte(card_name);
    for (const platform::sound_direction direction :
         {platform::sound_direction::playback, platform::sound_direction::capture}) {
        if (!listed(direction, name)) {
            get_trace_printer()("[ERROR] Can't find SoundCard: %s", name.c_str());
            return false;
        }
    }
    std::unique_ptr<platform::sound_mixer> opened_mixer;
    const int status = platform::sound().open_mixer(name, opened_mixer);
    if (status != 0) {
        get_trace_printer()("[ERROR] open mixer of %s: %d (%s)", name.c_str(), status,
                            platform::sound_error_text(status).c_str());
        return false;
    }
    mixer = std::move(opened_mixer);
    // The setters test this flag and not the pointer, so it is set only once the mixer has been
    // stored.
    opened = true;
    return true;
}

bool VolumeControl::set_volume(std::uint32_t level, std::uint32_t selector)
{
    if (!opened)
        return false;
    // This has to come before the choice below, which would otherwise send both selectors to the
    // playback master.
    if (volume_endpoint_semantics && (selector == VOL_WAVEOUT || selector == VOL_MIC)) {
        get_trace_printer()("[WARNING] VolumeControl has no VOL_WAVEOUT,VOL_MIC type at Win7");
        return true;
    }
    // Any selector other than VOL_WAVEIN lands on the playback master here, a number outside the
    // enumeration included.
    const platform::mixer_control control =
        selector == VOL_WAVEIN ? platform::mixer_control::capture_master : platform::mixer_control::playback_master;
    const int status = mixer->set_level(control, volume_scalar(level));
    if (status == -ENODEV) {
        get_trace_printer()("[ERROR] Activate: %d", status);
        return false;
    }
    if (status != 0) {
        get_trace_printer()("[ERROR] SetMasterVolumeLevelScalar: %d", status);
        return false;
    }
    return true;
}

bool VolumeControl::disable_agc()
{
    if (!opened)
        return false;
    const int status = mixer->set_gain_control(false);
    if (status == -ENODEV) {
        get_trace_printer()("[ERROR] Get AGC Interface");
        return false;
    }
    if (status != 0) {
        get_trace_printer()("[ERROR] AGC SetEnabled");
        return false;
    }
    return true;
}

}  // namespace zvbttool::benchrun
