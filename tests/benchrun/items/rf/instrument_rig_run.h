#pragma once
// Both sites of the two-site rig run one script at once with an instrument
// group's items (MT8852 or N4010A): the plan's fixed steps kept as built
// where listed, every other fixed step a stub; per site and item whether it
// ran inside the RF lock and its result; each site's failed sub-items and
// final result. The result log and the extended logs go to a scratch folder.
// The run counts its links' and instruments' time-outs at real time
// (rig_run_scope.h).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/sites/site_binding.h"
#include "benchrun/support/rig_run_scope.h"
#include "benchrun/support/site_rig.h"
#include "support/scratch_dir.h"

namespace zv_test {

struct item_view {
    std::mutex lock;
    std::map<std::pair<int, std::uint32_t>, bool> held;
    std::map<std::pair<int, std::uint32_t>, std::string> code;
    std::map<int, std::string> failed_items;
};

class instrument_rig_run : public tester_test {
protected:
    instrument_rig_run()
    {
        namespace br = zvbttool::benchrun;
        rig = std::make_unique<station_rig>();
        EXPECT_TRUE(rig->attach_sites());
        EXPECT_TRUE(rig->create_devices());
        EXPECT_TRUE(rig->publish_instruments());
        zvbttool::dc_set_size(br::DEVICE_ID, rig->device_key);
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 1.5);
        zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 2.5);
        zvbttool::dc_set_string(br::STRI_LOGGER_PATH, logs.path().string());
        zvbttool::dc_set_string(br::LOGGER_FNAME, "run.csv");
        zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
        zvbttool::dc_set_string(br::OPERATOR_NAME, "op");
        // Each site's DUT its own address: 005A0000000<site>.
        for (std::uint8_t site = 1; site <= 2; ++site) {
            auto& dut = rig->duts[site - 1];
            boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
            dut->hci().chip().bd_addr = {{site, 0x00, 0x00, 0x00, 0x5A, 0x00}};
        }
    }
    ~instrument_rig_run() override { rig.reset(); }

    static std::string dut_address(int site) { return "005A0000000" + std::to_string(site); }

    // Stubs but the real steps; the items (keys) recorded as they run.
    zvbttool::benchrun::registry_hook rig_hook(item_view& seen, const std::set<std::uint32_t>& real,
                                                       const std::vector<std::uint32_t>& keys)
    {
        namespace br = zvbttool::benchrun;
        const auto stubs = stub_hook();
        return [stubs, &seen, real, keys](br::tester& owner, br::step_map& registry) {
            br::step_map built = registry;
            stubs(owner, registry);
            for (const std::uint32_t key : real)
                registry[key] = built.at(key);
            for (const std::uint32_t key : keys) {
                const br::step_function item = built.at(key);
                registry[key] = [&seen, &owner, item, key](std::uint32_t number, const std::string& params,
                                                           const br::errline_type& in) {
                    const bool held = br::rf_meter_mutex().held_by(&owner);
                    const br::errline_type out = item(number, params, in);
                    const std::lock_guard<std::mutex> guard(seen.lock);
                    seen.held[{owner.site, key}] = held;
                    seen.code[{owner.site, key}] = br::errline_code_text(out);
                    return out;
                };
            }
        };
    }

    // Both sites run the loaded script at once; the items of the group
    // (item numbers from first on) are recorded.
    void run_both(item_view& seen, const std::set<std::uint32_t>& real, const std::vector<std::uint32_t>& items)
    {
        namespace br = zvbttool::benchrun;
        std::vector<std::uint32_t> keys;
        for (const std::uint32_t item : items)
            keys.push_back(item * 1000);
        zvbttool::handle<br::tester> sites[2];
        for (int site = 1; site <= 2; ++site)
            sites[site - 1] = start(rig_hook(seen, real, keys), station_rig::instruments(site), site);
        for (auto& t : sites)
            t->join();
        for (auto& t : sites)
            seen.failed_items[t->site] = t->error_detail;
        EXPECT_TRUE(br::rf_meter_mutex().is_free());
    }

    // The two runs' final results: their code texts ("" passed).
    std::multiset<std::string> final_codes()
    {
        std::multiset<std::string> codes;
        for (const auto& info : notes.posts())
            if (info.kind == zvbttool::benchrun::ui_info::kind_result)
                codes.insert(info.pass_flag ? "" : info.text);
        return codes;
    }

    // Each item passed on both sites, inside the RF lock.
    void expect_items(item_view& seen, const std::vector<std::uint32_t>& items)
    {
        for (int site = 1; site <= 2; ++site)
            for (const std::uint32_t item : items) {
                SCOPED_TRACE(site * 100000 + item);
                const std::pair<int, std::uint32_t> at(site, item * 1000);
                EXPECT_TRUE(seen.held[at]);
                EXPECT_EQ(seen.code[at], "");
            }
        scope.show_traces_if(HasFailure());
    }

    scratch_dir logs;
    rig_run_scope scope;
    std::unique_ptr<station_rig> rig;
};

}  // namespace zv_test
