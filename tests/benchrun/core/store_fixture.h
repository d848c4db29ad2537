#pragma once
// Every station store test starts from an empty datacenter, fresh pools and
// an empty settings store in a scratch folder, and leaves them empty.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "benchrun/core/store_reset.h"
#include "support/scratch_settings_store.h"
#include "zvbttool/platform/notify.h"

namespace zv_test {

class station_store_test : public ::testing::Test {
protected:
    station_store_test() { zvbttool::benchrun::reset_station_store_for_tests(); }
    ~station_store_test() override { zvbttool::benchrun::reset_station_store_for_tests(); }

    scratch_settings_store store;
};

// A window stand-in that records (its name, message) into a shared log, so
// the order of posts across targets shows.
class recording_target final : public zvbttool::platform::notify_target {
public:
    struct log {
        std::mutex lock;
        std::vector<std::pair<std::string, std::uint32_t>> posts;

        std::vector<std::pair<std::string, std::uint32_t>> taken()
        {
            std::lock_guard<std::mutex> guard(lock);
            return std::exchange(posts, {});
        }
    };

    recording_target(std::string name, std::shared_ptr<log> shared) : name(std::move(name)), shared(std::move(shared)) {}

    void post(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) override
    {
        EXPECT_EQ(wparam, 0u);
        EXPECT_EQ(lparam, 0);
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->posts.emplace_back(name, id);
    }

private:
    std::string name;
    std::shared_ptr<log> shared;
};

}  // namespace zv_test
