// The audio block end to end on the two-site rig: both DUTs' audio paths on
// one simulated card, a script with an audio item, each site taking the card
// at 7000100, levelled for its DUT model, running the loopback tone test in a
// step of its own and giving the card back at 7499100.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "benchrun/core/run_settings.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/audio/audio_path.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/audio_sites.h"
#include "benchrun/support/site_rig.h"
#include "sim/vdut/audio_path_model.h"
#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_audio_loopback_run {

constexpr std::uint32_t loopback_key = 7100000;   // the test's step inside the audio block

struct site_view {
    std::mutex lock;
    std::vector<int> order;   // sites in the order their measurement ran
    bool held[2] = {false, false};
    bool measured[2] = {false, false};
    int status[2] = {-1, -1};
    double peak_db[2] = {0.0, 0.0};
};

class AudioLoopbackRun : public zv_test::tester_test {
protected:
    AudioLoopbackRun()
    {
        br::set_sound_card_hook({});
        zv_test::publish_sound_card_settings();
        zvbttool::dc_set_size(br::DEVICE_ID, zv_test::station_rig::default_device_key);
        load_script({{7100, ""}, {7140, ""}});
    }

    br::registry_hook audio_hook(site_view& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : {7000100u, 7499100u, 7140000u})
                registry[key] = built.at(key);
            registry[loopback_key] = [&seen, &owner](std::uint32_t, const std::string&, const br::errline_type& in) {
                auto& group = static_cast<br::audio_type&>(*owner.item_groups.at(br::group_audio));
                // The run's power and connect steps are stubs here: the step opens the link.
                if (!group.dut->is_open())
                    (void)group.dut->open();
                br::audio_buffers record;
                const bool measured = br::loopback_tone_test(group, record, true);
                const int i = owner.site - 1;
                const std::lock_guard<std::mutex> guard(seen.lock);
                seen.order.push_back(owner.site);
                seen.held[i] = br::sound_card_mutex().held_by(&owner);
                seen.measured[i] = measured;
                seen.status[i] = group.last_dut_status;
                seen.peak_db[i] = record.peak_db;
                return in;
            };
        };
    }

    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

TEST_F(AudioLoopbackRun, EachSiteMeasuresItsOwnDutThroughTheSharedCard)
{
    zv_test::trace_capture traces;
    zv_test::station_rig rig;
    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    // The run's power steps are stubs here: the DUTs run unwired, always powered.
    // Each DUT's path is a source of the one card: site 1 at -10 dB, site 2 at -20 dB.
    const double gains[2] = {-10.0, -20.0};
    const auto models = zv_test::audio_sites(rig, *card);
    for (int i = 0; i < 2; ++i)   // the rig's model's loopback
        zv_test::set_route_gain(*models[i], zvsim::vdut::audio_route::xmem_ae80_ae82, gains[i]);

    site_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(audio_hook(seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    ASSERT_EQ(seen.order.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(seen.held[i]);
        EXPECT_TRUE(seen.measured[i]);
        EXPECT_EQ(seen.status[i], 0);
        // Only the measuring site's DUT routes the tone: the other waits for the card.
        EXPECT_NEAR(seen.peak_db[i], 89.47 + gains[i], 0.05);
    }
    EXPECT_TRUE(br::sound_card_mutex().is_free());
    // Each take levelled the card for the rig's model: playback master 48 %.
    int takes = 0;
    for (const auto& setting : card->mixer_log()) {
        if (setting.setting != zvsim::sound::mixer_setting::what::playback_level)
            continue;
        ++takes;
        EXPECT_FLOAT_EQ(setting.value, 0.48f);
    }
    EXPECT_EQ(takes, 2);
    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
