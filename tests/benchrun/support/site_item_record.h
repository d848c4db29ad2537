#pragma once
// What each site's script items left in a two-site run: each item's result
// code and message, and the site's result record after it.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "benchrun/core/tester.h"

namespace zv_test {

struct site_item_record {
    std::mutex lock;
    std::map<std::string, std::string> columns[2];
    std::vector<std::string> codes[2];
};

// Binds each item's built step (item x 1000) into the registry with a
// wrapper that records into seen after the step ran.
inline void record_items(zvbttool::benchrun::tester& owner, const zvbttool::benchrun::step_map& built,
                         zvbttool::benchrun::step_map& registry, const std::vector<std::uint32_t>& items,
                         site_item_record& seen)
{
    namespace br = zvbttool::benchrun;
    for (const std::uint32_t item : items) {
        const br::step_function step = built.at(item * 1000);
        registry[item * 1000] = [step, &seen, &owner](std::uint32_t n, const std::string& params,
                                                       const br::errline_type& in) {
            const br::errline_type result = step(n, params, in);
            const std::lock_guard<std::mutex> guard(seen.lock);
            const int i = owner.site - 1;
            seen.codes[i].push_back(br::errline_code_text(result) + " " + result.message);
            for (const auto& [key, value] : owner.results)
                seen.columns[i][key] = value;
            return result;
        };
    }
}

}  // namespace zv_test
