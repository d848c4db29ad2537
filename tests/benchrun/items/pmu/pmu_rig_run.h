#pragma once
// A run of one script on both sites of a fresh station rig (site_rig.h) for
// the PMU items: each DUT wired to its board through its own fixture (site 2
// reading 20 mV higher unless the physics says otherwise), the script's
// items bound as built and recorded after each step, the other steps
// stubbed but the power and connection steps. The check sees each site's
// columns, its chip and its tester.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_item_record.h"
#include "benchrun/support/site_rig.h"
#include "zvbttool/catalogue/item_location.h"

namespace zv_test {

namespace br = zvbttool::benchrun;

inline const std::set<std::uint32_t> pmu_rig_real_steps = {10, 30, 10100, 39050, 1499200, 1499300, 9999200, 9999500};

class pmu_rig_test : public tester_test {
protected:
    // Fixed steps a test runs as built besides the power and connection steps.
    std::set<std::uint32_t> extra_real_steps;

    br::registry_hook hook(zv_test::site_item_record& seen, const std::vector<std::uint32_t>& items)
    {
        const auto stubs = stub_hook();
        const std::set<std::uint32_t> extra = extra_real_steps;
        return [stubs, &seen, items, extra](br::tester& owner, br::step_map& registry) {
            const br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : pmu_rig_real_steps)
                registry[key] = built.at(key);
            for (const std::uint32_t key : extra)
                registry[key] = built.at(key);
            zv_test::record_items(owner, built, registry, items, seen);
        };
    }

    // Per site (0, 1): the DUT's chip before the run.
    using chip_setup = std::function<void(int, zvsim::vdut::chip_state&)>;
    // Per site: the columns, the chip, the item locations of the key, the tester.
    using site_check = std::function<void(int, std::map<std::string, std::string>&, zvsim::vdut::chip_state&,
                                          const std::function<std::uint16_t(int)>&, br::tester&)>;

    // One run of a script on both sites of a fresh rig for the key; every item passes.
    template <class Physics, class Check>
    void run(std::uint32_t key, const std::map<std::uint32_t, std::string>& script, Physics physics, Check check)
    {
        run_sites(key, script, [physics](int, zvsim::fixture::site_fixture& f) { physics(f); }, {}, {},
                  [check](int i, std::map<std::string, std::string>& columns, zvsim::vdut::chip_state& chip,
                          const std::function<std::uint16_t(int)>& at, br::tester&) { check(i, columns, chip, at); });
    }

    // The same with physics per site (site 2's offset set before it), the
    // chips prepared, and each site's expected item codes ("code message";
    // empty: every item passes).
    void run_sites(std::uint32_t key, const std::map<std::uint32_t, std::string>& script,
                   const std::function<void(int, zvsim::fixture::site_fixture&)>& physics, const chip_setup& chips,
                   const std::vector<std::vector<std::string>>& codes, const site_check& check)
    {
        zv_test::rig_run_scope scope;
        zv_test::station_rig rig(key, zvsim::vdut::chip_identity{key, "ZV8710", 0x0102, 0x01, 0, 16});
        for (int site = 1; site <= 2; ++site) {
            rig.fixture(site).set_calibration_offset(site == 2 ? 0.020 : 0.0);
            physics(site - 1, rig.fixture(site));
        }
        ASSERT_TRUE(rig.attach_sites());
        ASSERT_TRUE(rig.create_devices());
        ASSERT_TRUE(rig.publish_instruments());
        const auto at_6005 = zvbttool::zvbtdev::eeprom_item_location(6005, key);
        for (std::size_t i = 0; i < rig.duts.size(); ++i) {
            boost::lock_guard<boost::recursive_mutex> guard(rig.duts[i]->hci().mutex());
            zvsim::vdut::chip_state& chip = rig.duts[i]->hci().chip();
            chip.pmu.trim_eeprom_address = at_6005.has_address() ? at_6005.address : -1;
            if (chips)
                chips(static_cast<int>(i), chip);
        }
        zvbttool::dc_set_size(br::DEVICE_ID, key);
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        load_script(script, "2001");
        std::vector<std::uint32_t> items;
        for (const auto& [item, text] : script)
            if (pmu_rig_real_steps.count(item * 1000) == 0 && item != 10)
                items.push_back(item);
        zv_test::site_item_record seen;
        zvbttool::handle<br::tester> sites[2];
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(hook(seen, items), zv_test::station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            const std::lock_guard<std::mutex> guard(seen.lock);
            EXPECT_EQ(seen.codes[i], codes.empty() ? std::vector<std::string>(items.size(), " ") : codes[i]);
            zvsim::vdut::controller& chip = rig.duts[i]->hci();
            boost::lock_guard<boost::recursive_mutex> chip_guard(chip.mutex());
            check(
                i, seen.columns[i], chip.chip(),
                [key](int item) { return zvbttool::zvbtdev::eeprom_item_location(item, key).address; }, *sites[i]);
        }
        scope.show_traces_if(HasFailure());
        sites[0].reset();
        sites[1].reset();
    }
};

}  // namespace zv_test
