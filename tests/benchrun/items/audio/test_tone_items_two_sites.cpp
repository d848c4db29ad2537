// The tone loopback items end to end on the two-site rig: both DUTs' audio
// paths on one simulated card, a script with items 7300, 7270 and 7400; each
// site takes the card at 7000100, runs its three items while it holds it and
// gives it back at 7499100, so the two audio blocks run one after the other.
// Site 2's DUT has a weak right channel: it fails 7270 (the first item by
// key) on R alone and passes that failure on.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <vector>

#include "benchrun/core/run_settings.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/audio_sites.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "sim/vdut/audio_path_model.h"
#include "support/sleep_recorder.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using route = zvsim::vdut::audio_route;

namespace test_tone_items_two_sites {

const std::map<std::uint32_t, std::string> tone_script = {
    {7300, "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 30 EXT_AMP off EXT_AMP_DELAY 0 "
           "RETRY 0 ALGORITHM 0"},
    {7270, "PWRLIMIT 70 HMDELTA 30 PWRLIMIT2 70 HMDELTA2 30 LIMIT_LR_POWER_DELTA 1 EXT_AMP off EXT_AMP_DELAY 0 "
           "RETRY 0 ALGORITHM 0"},
    {7400, "PARAM_PURE_ENABLE on PWRLIMIT_PURE 70 HMDELTA_PURE 30 PARAM_EQ_ENABLE on PWRLIMIT_EQ 70 HMDELTA_EQ 30 "
           "PARAM_FIR_ENABLE off PWRLIMIT_FIR 70 HMDELTA_FIR 30 PARAM_TXNR_ENABLE off PWRLIMIT_TXNR 70 "
           "HMDELTA_TXNR 30 PARAM_RXNR_ENABLE on PWRLIMIT_RXNR 70 HMDELTA_RXNR 30 RETRY 0 ALGORITHM 0"},
};
const std::vector<std::uint32_t> audio_items = {7300, 7270, 7400};

// The sites in the order their audio items ran.
struct item_order {
    std::mutex lock;
    std::vector<int> sites;
};

class ToneItemsTwoSites : public zv_test::tester_test {
protected:
    ToneItemsTwoSites()
    {
        br::set_sound_card_hook({});
        zv_test::publish_sound_card_settings();
        zvbttool::dc_set_size(br::DEVICE_ID, zv_test::station_rig::default_device_key);
        load_script(tone_script);
    }

    br::registry_hook hook(zv_test::site_item_record& seen, item_order& order)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen, &order](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : {7000100u, 7499100u})
                registry[key] = built.at(key);
            zv_test::record_items(owner, built, registry, audio_items, seen);
            for (const std::uint32_t item : audio_items) {
                const br::step_function step = registry.at(item * 1000);
                registry[item * 1000] = [step, &order, &owner](std::uint32_t n, const std::string& params,
                                                                const br::errline_type& in) {
                    {
                        const std::lock_guard<std::mutex> guard(order.lock);
                        order.sites.push_back(owner.site);
                    }
                    return step(n, params, in);
                };
            }
        };
    }

    zv_test::sleep_recorder pauses;
    zv_test::sound_card_scope card;
};

TEST_F(ToneItemsTwoSites, EachSiteMeasuresItsOwnDutInItsOwnBlock)
{
    zv_test::trace_capture traces;
    zv_test::station_rig rig;
    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    // The run's power and connection steps are stubs: the DUTs run unwired,
    // always powered, their links opened here.
    const auto models = zv_test::audio_sites(rig, *card);
    for (const route weak : {route::codec_line_in_right, route::codec_mic_right})
        zv_test::set_route_gain(*models[1], weak, -30.0);
    for (int site = 1; site <= 2; ++site)
        ASSERT_TRUE(zv_test::station_rig::instruments(site).dut->open());

    zv_test::site_item_record seen;
    item_order order;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen, order), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    // One block, then the other: three items of one site, three of the other.
    ASSERT_EQ(order.sites.size(), 6u);
    EXPECT_EQ(order.sites[0], order.sites[1]);
    EXPECT_EQ(order.sites[1], order.sites[2]);
    EXPECT_NE(order.sites[2], order.sites[3]);
    EXPECT_EQ(order.sites[3], order.sites[4]);
    EXPECT_EQ(order.sites[4], order.sites[5]);
    EXPECT_TRUE(br::sound_card_mutex().is_free());

    {
        const std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.codes[0], (std::vector<std::string>{" ", " ", " "}));
        EXPECT_EQ(seen.codes[1], (std::vector<std::string>{"7270-00 ", "7270-00 ", "7270-00 "}));
        auto& one = seen.columns[0];
        auto& two = seen.columns[1];
        // Figures about (each DUT's noise seeded apart): line-in -10 dB, microphone -12 dB, DSP features their own.
        const auto level = [](std::map<std::string, std::string>& columns, const char* key) {
            return columns[key].empty() ? -1.0 : std::stod(columns[key]);
        };
        EXPECT_NEAR(level(one, "727010:L_CH_PEAK"), 77.466, 0.002);
        EXPECT_NEAR(level(one, "727035:R_CH_PEAK"), 77.466, 0.002);
        EXPECT_NEAR(level(one, "730010:L_PEAK"), 79.466, 0.002);
        EXPECT_NEAR(level(one, "730035:R_PEAK"), 79.466, 0.002);
        EXPECT_NEAR(level(one, "740002:PURE_PEAK"), 79.50, 0.02);
        EXPECT_NEAR(level(one, "740010:EQ_PEAK"), 81.53, 0.02);
        EXPECT_NEAR(level(one, "740040:RXNR_PEAK"), 76.53, 0.02);
        EXPECT_NEAR(level(two, "727010:L_CH_PEAK"), 77.466, 0.002);
        EXPECT_NEAR(level(two, "727035:R_CH_PEAK"), 59.466, 0.002);
        // The failure is passed on: 7300 and 7400 write their limits and measure nothing.
        EXPECT_EQ(two["730062:LR_PWR_Delta_LIM"], "30.00");
        EXPECT_EQ(two["730010:L_PEAK"], "");
        EXPECT_EQ(two["740043:RXNR_HMN_LIM"], "30.0000");
        EXPECT_EQ(two.count("740002:PURE_PEAK"), 0u);
        for (int i = 0; i < 2; ++i) {
            std::cout << "site " << i + 1 << ":";
            for (const auto& [key, value] : seen.columns[i])
                if (key.rfind("7", 0) == 0)
                    std::cout << " " << key << "=" << value;
            std::cout << "\n";
        }
    }
    // Each take levelled the card for the rig's model.
    int takes = 0;
    for (const auto& setting : card->mixer_log())
        takes += setting.setting == zvsim::sound::mixer_setting::what::playback_level ? 1 : 0;
    EXPECT_EQ(takes, 2);
    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
