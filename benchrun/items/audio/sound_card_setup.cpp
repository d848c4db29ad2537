// The sound card taken by one site at a time (7000100 .. 7499100) and its
// levels set for the site's DUT model under the lock.

#include "benchrun/items/audio/sound_card_setup.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester.h"
#include "benchrun/items/audio/soundcard/volume_control.h"
#include "benchrun/items/step_trace.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

constexpr int sound_card_failure_code = 79;

// The models the level rules name.
constexpr std::uint32_t undefined_pnp_keys[] = {0x00608003, 0x01408A01, 0x01508A01};
constexpr std::uint32_t loud_keys[] = {0x07108A1D, 0x08808A24};

// One level rule; a later matching rule replaces the levels of an earlier one.
struct level_rule {
    std::span<const std::uint32_t> keys;   // empty: every model
    bool endpoint_only;                    // only with the per-endpoint mixer
    bool pnp_undefined;                    // the PnP card has no levels for these models
    sound_card_levels pnp;
    sound_card_levels other;
};

constexpr level_rule level_rules[] = {
    // models             endpoint only  PnP undefined  PnP card  other card
    {{},                  false,         false,         {62, 62}, {24, 24}},
    {undefined_pnp_keys,  false,         true,          {0, 0},   {12, 1}},
    {loud_keys,           false,         false,         {80, 80}, {35, 35}},
    {{},                  true,          false,         {48, 48}, {2, 2}},
    {loud_keys,           true,          false,         {54, 54}, {8, 8}},
};

bool rule_matches(const level_rule& rule, std::uint32_t device_key, bool endpoint)
{
    if (rule.endpoint_only && !endpoint)
        return false;
    return rule.keys.empty() || std::find(rule.keys.begin(), rule.keys.end(), device_key) != rule.keys.end();
}

std::mutex sound_hook_mutex;
sound_card_hook sound_hook;

}  // namespace

std::optional<sound_card_levels> sound_card_levels_for(std::uint32_t device_key, const std::string& card_name,
                                                       bool endpoint)
{
    const bool pnp = card_name.find(pnp_card_name) != std::string::npos;
    sound_card_levels levels;
    for (const level_rule& rule : level_rules) {
        if (!rule_matches(rule, device_key, endpoint))
            continue;
        if (pnp && rule.pnp_undefined)
            return std::nullopt;
        levels = pnp ? rule.pnp : rule.other;
    }
    return levels;
}

sound_card_hook set_sound_card_hook(sound_card_hook hook)
{
    const std::lock_guard<std::mutex> guard(sound_hook_mutex);
    std::swap(hook, sound_hook);
    return hook;
}

bool initSoundCard(tester& owner)
{
    sound_card_hook hook;
    {
        const std::lock_guard<std::mutex> guard(sound_hook_mutex);
        hook = sound_hook;
    }
    const auto trace = get_trace_printer();
    trace("[site%d][INFO] initSoundCard", owner.site);
    if (hook)
        return hook(owner);
    std::string name;
    if (!dc_get_string(SOUNDCARD_NAME, name) || to_wide(name).empty())
        return false;
    VolumeControl control;
    if (!control.open(to_wide(name))) {
        trace("[ERROR] init sound card failed! %s", name.c_str());
        return false;
    }
    const std::optional<sound_card_levels> levels =
        sound_card_levels_for(owner.settings.device_key, name, volume_endpoint_semantics);
    if (!levels) {
        trace("[ERROR] Undefined Volume of new soundcard: ZV4106N_253 ZV4107N_253 ZV4105N_152");
        return false;
    }
    // All five are made even when one is refused.
    bool ok = control.set_volume(levels->speaker, VOL_SPEAKER);
    ok = control.set_volume(levels->wave_out, VOL_WAVEOUT) && ok;
    ok = control.set_volume(0, VOL_MIC) && ok;
    ok = control.set_volume(100, VOL_WAVEIN) && ok;
    ok = control.disable_agc() && ok;
    return ok;
}

errline_type tester::extitem_audio_init(std::uint32_t item, const std::string& params, const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_audio_init", 7000100);
    if (incoming.failed)
        return incoming;
    wait_shared_resource(*this, std::string(), 3);
    if (!sound_card_mutex().acquire(this, stop_flag))
        return incoming;   // stopped while waiting
    sound_card_flag = true;
    if (!initSoundCard(*this)) {
        (void)sound_card_mutex().release(this);   // held by this tester: its flag is set
        sound_card_flag = false;
        return errline_type(0, sound_card_failure_code, "init audio sound card");
    }
    wait_shared_resource(*this, std::string(), 1);
    return incoming;
}

errline_type tester::extitem_audio_finish(std::uint32_t item, const std::string& params,
                                          const errline_type& incoming)
{
    (void)item, (void)params;
    trace_step(site, "extitem_audio_finish", 7499100);
    if (sound_card_flag) {
        (void)sound_card_mutex().release(this);   // held by this tester: its flag is set
        sound_card_flag = false;
    }
    return incoming;
}

}  // namespace zvbttool::benchrun
