#pragma once
// An opened N4010A driver on the simulated N4010A of n4010_bench, with the
// helpers the driver tests share.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "support/eventually.h"

namespace zv_test {

class Agi4010Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = n4010_bench::board;
        cfg.gpib_primary = n4010_bench::primary;
        ASSERT_TRUE(driver->open(cfg));
        // The reset's commands are not answered: wait until the simulator took them.
        ASSERT_TRUE(eventually([&] { return bench.core.command_count() >= 2; }));
        bench.core.clear_log();
        bench.sleeps.clear();
    }

    // The log without the status queries of checked commands.
    std::vector<std::string> commands() const
    {
        auto log = bench.core.log();
        log.erase(std::remove(log.begin(), log.end(), "*ESR?"), log.end());
        return log;
    }

    std::size_t count(const std::string& command) const
    {
        const auto log = bench.core.log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), command));
    }

    bool logged(const std::string& command) const { return count(command) > 0; }

    n4010_bench bench;
    zvbttool::handle<zvbttool::zvbtdev::agi_4010> driver = zvbttool::zvbtdev::make_agi_4010();
};

}  // namespace zv_test
