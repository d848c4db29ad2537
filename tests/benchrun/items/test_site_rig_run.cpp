// The two-site rig end to end: both sites bound through the fake sysfs tree,
// the DUTs made, the MT8852B, the boxes and the handler published, then a
// tester per site running the fixed steps at once with the real board, box
// and MT885x drivers (lock, cable loss into cw_power_offset, box close and
// open, power on and off), and the site objects released at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/platform/tone.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvsim::board::gpio_triple;

namespace test_site_rig_run {

// The fixed steps the run keeps as built; every other step is a stub.
const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   39200,   2079100, 2079200,
                                            2999200, 1499200, 1499300, 9999200, 9999500, 9999600};

// What the RF item of each site saw while it ran.
struct rf_view {
    std::mutex lock;
    double offset[2] = {-1.0, -1.0};
    bool held[2] = {false, false};
    bool dut_open[2] = {false, false};
};

class SiteRigRun : public zv_test::tester_test {
protected:
    br::registry_hook rig_hook(rf_view& seen, zv_test::station_rig& rig)
    {
        const auto stubs = stub_hook({{50000, zv_test::passing_stub(steps, 50000)}});
        return [stubs, &seen, &rig](br::tester& owner, br::step_map& registry) {
            br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real_steps)
                registry[key] = built.at(key);
            registry[2080000] = [&seen, &rig, &owner](std::uint32_t, const std::string&, const br::errline_type& in) {
                const std::lock_guard<std::mutex> guard(seen.lock);
                const int i = owner.site - 1;
                seen.offset[i] = rig.rf->cw_power_offset;
                seen.held[i] = br::rf_meter_mutex().held_by(&owner);
                seen.dut_open[i] = owner.instruments.dut && owner.instruments.dut->is_open();
                return in;
            };
        };
    }
};

TEST_F(SiteRigRun, TwoSitesBoundAndRunOnTheRealDrivers)
{
    zv_test::rig_run_scope scope;
    zv_test::station_rig rig;

    ASSERT_TRUE(rig.attach_sites());
    ASSERT_TRUE(rig.create_devices());
    ASSERT_TRUE(rig.publish_instruments());
    handle<zvbttool::refcount> held;
    for (const std::string* key : {&br::SLT_HANDLER_PTR, &br::DC_RPTR_SBOX1_PTR, &br::DC_RPTR_SBOX2_PTR})
        EXPECT_TRUE(zvbttool::dc_get_refptr(*key, held) && held) << *key;

    zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 2.5);
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"}, {50, ""}, {2080, ""}}, "2001");
    rig.com_board->board().clear_gpio_log();

    rf_view seen;
    handle<br::tester> sites[2];
    for (int site = 1; site <= 2; ++site)
        sites[site - 1] = start(rig_hook(seen, rig), zv_test::station_rig::instruments(site), site);
    for (auto& t : sites)
        t->join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        // The RF item ran under the lock, with the site's loss on the instrument and the DUT up.
        EXPECT_TRUE(seen.held[i]);
        EXPECT_DOUBLE_EQ(seen.offset[i], i == 0 ? 1.5 : 2.5);
        EXPECT_TRUE(seen.dut_open[i]);
        // Every real step is in the plan; the DUT ends switched off, the box open.
        const std::vector<std::uint32_t> keys = plan_keys(*sites[i]);
        for (const std::uint32_t key : real_steps)
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
        EXPECT_FALSE(sites[i]->instruments.dut->is_open());
        EXPECT_FALSE(rig.boxes[i]->lid_closed());
        const std::vector<std::string> box = rig.boxes[i]->commands();
        EXPECT_NE(std::find(box.begin(), box.end(), "CLOSE"), box.end());
        EXPECT_NE(std::find(box.begin(), box.end(), "OPEN"), box.end());
    }
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
    // Site 2's board: the DUT's power pin on, then off with the reset words.
    const std::vector<gpio_triple> words = rig.com_board->board().gpio_log();
    const auto on = std::find(words.begin(), words.end(), gpio_triple{0x1, 0x1, 0x1});
    EXPECT_NE(on, words.end());
    const auto off = std::find(on, words.end(), gpio_triple{0x1, 0x0, 0x1});
    EXPECT_NE(off, words.end());
    EXPECT_NE(std::find(on, off, gpio_triple{0x403780BF, 0, 0x403780BF}), off);

    const std::vector<br::ui_info> results = notes.results();
    EXPECT_EQ(results.size(), 2u);
    for (const auto& info : results)
        EXPECT_TRUE(info.pass_flag) << info.text;
    scope.show_traces_if(HasFailure());
    sites[0].reset();
    sites[1].reset();

    br::release_site_objects();
    EXPECT_FALSE(br::get_site_test_board(1));
    EXPECT_FALSE(br::get_site_dut(2));
    EXPECT_TRUE(zvbttool::dc_get_refptr(br::INSTRUMENT_RF1_PTR, held));
    EXPECT_FALSE(held);
}

}  // namespace
