// The sound card end to end on the two-site rig with the simulated card: a
// script with audio items makes both sites take the card in turn at 7000100
// (its levels set under the lock), a step added to each tester plays the
// stored 1 kHz tone and records it, and 7499100 gives the card back. The
// script's audio item, without its parameters, answers 98. Without a card
// name stored the run is refused at set-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/audio/soundcard/fft.h"
#include "benchrun/items/audio/soundcard/wave_streams.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/site_rig.h"
#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/sleep.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvbttool::zvbtdev::audiolib_type;

namespace test_sound_card_run {

constexpr std::uint32_t record_key = 7100000;   // a script item of the audio block, bound by the test
constexpr std::uint32_t audio_item_key = 7140000;

// What each site's recording step saw.
struct audio_view {
    std::mutex lock;
    std::vector<std::string> events;   // "<site> begin" / "<site> end" in the order they happened
    bool held[2] = {false, false};
    bool played[2] = {false, false};
    std::size_t values[2] = {0, 0};
    std::size_t peak_bin[2] = {0, 0};
    double peak_db[2] = {0.0, 0.0};
};

class SoundCardRun : public zv_test::tester_test {
protected:
    SoundCardRun()
    {
        card->attach(zvsim::sound::audio_source{});
        std::vector<double> tone;
        audiolib_type::make_sine(1000, 44100, 32767, tone, 88200);
        std::vector<std::uint8_t> pcm;
        audiolib_type::to_pcm_bytes(pcm, 16, tone);
        zvbttool::dc_set_bytes(br::AUDIO_RAW_DATA_1K_TONE, pcm);
        zvbttool::dc_set_size(br::DEVICE_ID, zv_test::station_rig::default_device_key);
        load_script({{7100, ""}, {7140, ""}});
    }

    // Every fixed step a stub but the sound card's two; the test's recording step at 7100000.
    br::registry_hook audio_hook(audio_view& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : {7000100u, 7499100u, audio_item_key})
                registry[key] = built.at(key);
            registry[record_key] = [&seen, &owner](std::uint32_t, const std::string&, const br::errline_type& in) {
                record_tone(seen, owner);
                return in;
            };
        };
    }

    // Plays the stored tone on the stored card, records 200 ms and finds its peak.
    static void record_tone(audio_view& seen, br::tester& owner)
    {
        const int i = owner.site - 1;
        {
            const std::lock_guard<std::mutex> guard(seen.lock);
            seen.events.push_back(std::to_string(owner.site) + " begin");
            seen.held[i] = br::sound_card_mutex().held_by(&owner);
        }
        std::string name;
        zvbttool::byte_vector tone;
        if (!zvbttool::dc_get_string(br::SOUNDCARD_NAME, name) || !zvbttool::dc_get_bytes(br::AUDIO_RAW_DATA_1K_TONE, tone))
            return;
        const audiolib_type lib(zvbttool::to_wide(name));
        const handle<audiolib_type::waveOut_type> out = lib.create_wave_out(false);
        const handle<audiolib_type::waveIn_type> in = lib.create_wave_in(false);
        const bool played = out->play(std::vector<std::uint8_t>(tone.begin(), tone.end()));
        zvbttool::platform::sleep_ms(500);
        const bool recorded = in->record(200);
        out->stop();
        const std::vector<double> values = in->samples();
        br::fft_type fft;
        const std::vector<double> spectrum = fft.run(values.size(), values.data());
        const std::lock_guard<std::mutex> guard(seen.lock);
        seen.played[i] = played && recorded && !out->failed();
        seen.values[i] = values.size();
        if (!spectrum.empty()) {
            const auto peak = std::max_element(spectrum.begin(), spectrum.end());
            seen.peak_bin[i] = static_cast<std::size_t>(peak - spectrum.begin());
            seen.peak_db[i] = 20.0 * std::log10(*peak);
        }
        seen.events.push_back(std::to_string(owner.site) + " end");
    }

    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

TEST_F(SoundCardRun, BothSitesTakeTheCardInTurnAndRecordThePlayedTone)
{
    zv_test::trace_capture traces;
    zv_test::station_rig rig;
    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    zvbttool::dc_set_string(br::SOUNDCARD_NAME, "USB PnP Sound Device");
    audio_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(audio_hook(seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        const std::vector<std::uint32_t> keys = plan_keys(*sites[i]);
        const auto at = [&keys](std::uint32_t key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
        EXPECT_LT(at(7000100), at(record_key));
        EXPECT_LT(at(record_key), at(audio_item_key));
        EXPECT_LT(at(audio_item_key), at(7499100));
        EXPECT_LT(at(7499100), static_cast<std::ptrdiff_t>(keys.size()));
        EXPECT_TRUE(seen.held[i]);
        EXPECT_TRUE(seen.played[i]);
        EXPECT_EQ(seen.values[i], 12000u);
        EXPECT_EQ(seen.peak_bin[i], 186u);
        EXPECT_NEAR(seen.peak_db[i], 89.47, 0.05);
    }
    // One site's play-and-record ended before the other's began.
    ASSERT_EQ(seen.events.size(), 4u);
    EXPECT_EQ(seen.events[0].substr(0, 1), seen.events[1].substr(0, 1));
    EXPECT_EQ(seen.events[1].substr(2), "end");
    EXPECT_EQ(seen.events[2].substr(2), "begin");
    EXPECT_TRUE(br::sound_card_mutex().is_free());

    // Each take set the card's levels for the rig's DUT model; the tone went out whole blocks of it.
    int takes = 0;
    for (const auto& setting : card->mixer_log())
        takes += setting.setting == zvsim::sound::mixer_setting::what::gain_control;
    EXPECT_EQ(takes, 2);
    EXPECT_GE(card->played().size(), 2u * 3u);

    // The audio item runs as the group binds it: its parameters missing, 98.
    int results = 0;
    for (const auto& info : notes.posts()) {
        if (info.kind != br::ui_info::kind_result)
            continue;
        ++results;
        EXPECT_FALSE(info.pass_flag);
        EXPECT_EQ(info.text, "7140-98");
        EXPECT_EQ(info.message, "");
    }
    EXPECT_EQ(results, 2);
    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    sites[0].reset();
    sites[1].reset();
}

TEST_F(SoundCardRun, ARunWithoutACardNameIsRefusedAtSetUp)
{
    audio_view seen;
    const handle<br::tester> site = start(audio_hook(seen));
    site->join();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_NE(notes.last_result().text.find("0000-97"), std::string::npos) << notes.last_result().text;
    EXPECT_TRUE(card->played().empty());
}

}  // namespace
