#pragma once
// A station store with the settings a run needs, a script published in the
// datacenter, a recording notification callback and stub steps put into a
// tester's registry through the test hook.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/run_settings.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/core/tester.h"
#include "benchrun/registry/tester_registry.h"

namespace zv_test {

namespace br = zvbttool::benchrun;

// Every notification a tester posts, in order.
class recording_callback {
public:
    boost::function<void(const br::ui_info&)> callback()
    {
        auto shared = log;
        return [shared](const br::ui_info& info) {
            const std::lock_guard<std::mutex> guard(shared->lock);
            shared->posts.push_back(info);
        };
    }
    std::vector<br::ui_info> posts() const
    {
        const std::lock_guard<std::mutex> guard(log->lock);
        return log->posts;
    }
    std::vector<int> kinds() const
    {
        std::vector<int> out;
        for (const auto& info : posts())
            out.push_back(info.kind);
        return out;
    }
    bool has_status(const std::string& text) const
    {
        for (const auto& info : posts())
            if (info.kind == br::ui_info::kind_status && info.text == text)
                return true;
        return false;
    }
    // The text of the last output line (kind 11); empty when none.
    std::string last_output() const
    {
        std::string text;
        for (const auto& info : posts())
            if (info.kind == br::ui_info::kind_output)
                text = info.text;
        return text;
    }
    // The result notifications, in order.
    std::vector<br::ui_info> results() const
    {
        std::vector<br::ui_info> out;
        for (const auto& info : posts())
            if (info.kind == br::ui_info::kind_result)
                out.push_back(info);
        return out;
    }
    br::ui_info last_result() const
    {
        for (const auto& info : posts())
            if (info.kind == br::ui_info::kind_result)
                return info;
        return {};
    }

private:
    struct shared_log {
        mutable std::mutex lock;
        std::vector<br::ui_info> posts;
    };
    std::shared_ptr<shared_log> log = std::make_shared<shared_log>();
};

// The keys stub steps were called with, in order, across testers.
struct step_log {
    std::mutex lock;
    std::vector<std::uint32_t> keys;

    void add(std::uint32_t key)
    {
        const std::lock_guard<std::mutex> guard(lock);
        keys.push_back(key);
    }
    std::vector<std::uint32_t> taken()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return keys;
    }
};

// A step that records its key and passes the incoming result on (a failed
// one unchanged, like a test item).
inline br::step_function passing_stub(std::shared_ptr<step_log> log, std::uint32_t key)
{
    return [log, key](std::uint32_t, const std::string&, const br::errline_type& incoming) {
        log->add(key);
        return incoming;
    };
}

class tester_test : public station_store_test {
protected:
    tester_test() { publish_test_run_settings(); }

    void load_script(const std::map<std::uint32_t, std::string>& items, const std::string& rf_model = "2003")
    {
        publish_test_script(items, rf_model);
    }

    // Stubs for every fixed key of the registry table and for the item keys
    // of the published script (the hook runs before init copies it), then
    // the overrides.
    br::registry_hook stub_hook(const std::map<std::uint32_t, br::step_function>& overrides = {},
                                              bool stub_fixed = true)
    {
        auto log = steps;
        return [log, overrides, stub_fixed](br::tester& owner, br::step_map& registry) {
            (void)owner;
            if (stub_fixed)
                for (const auto& row : br::registry_table())
                    if (row.key % 1000 != 0 || row.key < 1000)
                        registry[row.key] = passing_stub(log, row.key);
            for (const auto& [item, text] : br::get_msf_items()) {
                (void)text;
                if (registry.count(item * 1000) == 0)
                    registry[item * 1000] = passing_stub(log, item * 1000);
            }
            for (const auto& [key, step] : overrides)
                registry[key] = step;
        };
    }

    zvbttool::handle<br::tester> start(const br::registry_hook& hook, br::site_instruments devices = {},
                                       int site = 1)
    {
        br::site_run_config config;
        config.callback = notes.callback();
        auto made = br::create_tester_for_tests(site, config, std::move(devices), hook);
        return made;
    }

    std::vector<std::uint32_t> plan_keys(const br::tester& t) const
    {
        std::vector<std::uint32_t> keys;
        for (const auto& [key, step] : t.plan) {
            (void)step;
            keys.push_back(key);
        }
        return keys;
    }

    recording_callback notes;
    std::shared_ptr<step_log> steps = std::make_shared<step_log>();
};

}  // namespace zv_test
