// Items 7450 and 7455 end to end on the two-site rig: each site's chip wired
// to its board simulator, which starts the chip's application mode in test
// mode 3 and reads its P31 line; both chips play into one simulated card;
// each site runs both items in its own audio block.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <vector>

#include "app_mode_rig.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/audio_sites.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "support/sound_card_scope.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace test_app_mode_items_two_sites {

constexpr std::uint32_t rig_key = zv_test::app_mode_test::uart_key;
const std::string app_params =
    "TOTAL_RECORD_TIME 5 PWR_ANALYSIS_OFFSET 0 PWR_ANALYSIS_TIME 1 PWR_LIMIT_LEFT 70 PWR_LIMIT_RIGHT 70 "
    "NOISE_ANALYSIS_OFFSET 3 NOISE_ANALYSIS_TIME 2 NOISE_UP_LIMIT 5 NOISE_DOWN_LIMIT -5";
const std::vector<std::uint32_t> app_items = {7450, 7455};

class AppModeItemsTwoSites : public zv_test::tester_test {
protected:
    AppModeItemsTwoSites()
    {
        br::set_sound_card_hook({});
        zv_test::publish_sound_card_settings();
        zvbttool::dc_set_size(br::DEVICE_ID, rig_key);
        load_script({{7450, app_params}, {7455, app_params}});
    }

    br::registry_hook hook(zv_test::site_item_record& seen)
    {
        const auto stubs = stub_hook();
        return [stubs, &seen](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : {7000100u, 7499100u})
                registry[key] = built.at(key);
            zv_test::record_items(owner, built, registry, app_items, seen);
        };
    }

    // Pauses on a virtual clock with a sliver of real time each (the paced
    // lines carry what a site wrote before its next step); real ticks, which
    // the boards' line threads read P31's timing on.
    zv_test::logged_virtual_clock pauses{zv_test::thread_virtual_clock::ticks::real_ticks};
    zv_test::sound_card_scope card;
};

TEST_F(AppModeItemsTwoSites, BothSitesRecordTheirChipsOwnSound)
{
    zv_test::trace_capture traces;
    const zvsim::vdut::rom_identity from_rom(rig_key);
    const zvsim::vdut::chip_identity* known = zvsim::vdut::find_chip_identity(rig_key);
    zv_test::station_rig rig(rig_key, known != nullptr ? *known : from_rom.id, zv_test::rig_chips::switching);
    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    for (int site = 1; site <= 2; ++site) {
        zvsim::vdut::switching_dut& chip = *rig.switching_duts[static_cast<std::size_t>(site - 1)];
        chip.set_device_key(rig_key);
        {
            boost::lock_guard<boost::recursive_mutex> guard(chip.hci().mutex());
            chip.hci().chip().eeprom[zv_test::app_mode_test::speed_index_address] = 3;   // 115200
        }
        // Silent between the tones: what one site leaves playing adds nothing to the other's recording.
        chip.sound()->set(zv_test::app_mode_test::placed_sound(1, 2, 0, 0));
        card->attach(zvsim::vdut::app_sound_source(chip.sound()));
        // The run's power steps are stubs: the board powers the chip into its firmware here.
        const auto devices = zv_test::station_rig::instruments(site);
        ASSERT_TRUE(devices.board->SetTestMode(2) && devices.board->PowerControl(1, true) &&
                    devices.board->PowerOnCB(true, false));
        ASSERT_TRUE(devices.dut->open());
    }

    zv_test::site_item_record seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(hook(seen), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();
    EXPECT_TRUE(br::sound_card_mutex().is_free());

    {
        const std::lock_guard<std::mutex> guard(seen.lock);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(seen.codes[i], (std::vector<std::string>{" ", " "}));
            auto& columns = seen.columns[i];
            for (const char* key : {"745023:PWR_FFT_LEFT", "745025:PWR_FFT_RIGHT", "745523:PWR_FFT_LEFT",
                                    "745525:PWR_FFT_RIGHT"})
                EXPECT_NEAR(columns[key].empty() ? 0.0 : std::stod(columns[key]), 20 * std::log10(4000.0), 0.05)
                    << key;
            EXPECT_EQ(columns["745033:NOISE_UP_VAL"], "0.0000");
            EXPECT_EQ(columns["745535:NOISE_DOWN_VAL"], "0.0000");
        }
    }
    for (int site = 1; site <= 2; ++site) {
        zvsim::vdut::switching_dut& chip = *rig.switching_duts[static_cast<std::size_t>(site - 1)];
        ASSERT_TRUE(zv_test::chip_received(chip, zv_test::app_packet_bytes(true)));
        EXPECT_EQ(chip.app().frames().size(), 5u);   // link-back and disconnect
        EXPECT_EQ(chip.mode(), zvsim::vdut::chip_mode::chip_mode_firmware);
    }
    if (HasFailure())
        for (const auto& line : traces.lines())
            std::cout << line << "\n";
    sites[0].reset();
    sites[1].reset();
    card->detach_all();
}

}  // namespace
