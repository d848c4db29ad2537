#pragma once
// One site's MT8852 group on simulators: the shared site rig
// (site_group_rig.h) with the MT8852B on the GPIB simulator, whose script
// pages the DUT through the site's fixture (or another instrument in its
// place).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/rf/rf_groups.h"
#include "site_group_rig.h"

namespace zv_test {

// Public: the tests' tables prepare a case through it.
class mt8852_item_test : public site_group_rig<br::mt8852_type> {
public:
    static constexpr std::uint32_t key_plain = 0x02908A03;

    ~mt8852_item_test() override { release(); }

    void release()
    {
        if (mt)
            mt->program([](zvsim::rfinst::mt885x_model& m) {
                m.page_eut = nullptr;
                m.rs232_eut = nullptr;
            });
        release_site();
        can.reset();
        mt.reset();
    }

    // A fresh site: the DUT of the key, the MT8852B (or another instrument
    // in its place), its fixture wired for paging.
    void make(std::uint32_t key = key_plain, bool on_usb = false,
              zvbttool::handle<zvbttool::zvbtdev::CRfIn> other = {})
    {
        release();
        make_dut(key, on_usb);
        mt = std::make_unique<mt885x_bench>();
        mt->program([this](zvsim::rfinst::mt885x_model& m) {
            m.run_busy_polls = 1;
            zvsim::fixture::site_fixture* fx = fixture.get();
            m.page_eut = [fx](const std::string& address) { return fx->answers_page(address); };
        });
        can = zvbttool::zvbtdev::make_can885x();
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = mt885x_bench::board;
        cfg.gpib_primary = mt885x_bench::primary;
        ASSERT_TRUE(can->open(cfg));
        make_group(&br::make_mt8852_type, other ? other : zvbttool::handle<zvbttool::zvbtdev::CRfIn>(can.get()));
        mt->core.clear_log();
    }

    template <class F>
    void program(F f)
    {
        mt->program([&](zvsim::rfinst::mt885x_model& m) { f(m); });
    }

    // The instrument's commands without the status queries.
    std::vector<std::string> commands() const
    {
        auto log = mt->core.log();
        log.erase(std::remove_if(log.begin(), log.end(),
                                 [](const std::string& c) { return c == "*ESR?" || c == "*INS?"; }),
                  log.end());
        return log;
    }
    void clear_commands() { mt->core.clear_log(); }

    std::unique_ptr<mt885x_bench> mt;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> can;
};

}  // namespace zv_test
