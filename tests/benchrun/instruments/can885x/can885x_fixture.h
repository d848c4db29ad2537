/*
 * Opens the driver before each test and then empties the command log and the recorded pauses, so a
 * test sees just what it caused itself. Tests that change the simulated instrument's identity
 * close the driver and call open_driver again.
 */
#pragma once
// An opened MT885x driver on the simulated instrument of mt885x_bench, with
// the helpers the driver tests share.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"

namespace zv_test {

class Can885xTest : public ::testing::Test {
protected:
    void SetUp() override { open_driver(); }

    void open_driver()
    {
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = mt885x_bench::board;
        cfg.gpib_primary = mt885x_bench::primary;
        // A failed assertion here leaves this function only; a test that calls it directly carries
        // on.
        ASSERT_TRUE(driver->open(cfg));
        bench.core.clear_log();
        bench.sleeps.clear();
    }

    // The log without the status queries write_verified adds.
    std::vector<std::string> commands() const
    {
        auto log = bench.core.log();
        log.erase(std::remove(log.begin(), log.end(), "*ESR?"), log.end());
        return log;
    }

    bool logged(const std::string& command) const
    {
        const auto log = bench.core.log();
        return std::find(log.begin(), log.end(), command) != log.end();
    }

    std::size_t count(const std::string& command) const
    {
        const auto log = bench.core.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), command));
    }

    // Declared before the driver, so it is destroyed after it and outlives the driver's own
    // clean-up.
    mt885x_bench bench;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> driver = zvbttool::zvbtdev::make_can885x();
};

}  // namespace zv_test
