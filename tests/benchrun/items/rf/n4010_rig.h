#pragma once
// One site's N4010A group on simulators: the shared site rig
// (site_group_rig.h) with the N4010A on the GPIB simulator, whose link test
// inquires through the site's fixture (or an MT8852B in its place).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/rf/rf_groups.h"
#include "site_group_rig.h"
#include "support/eventually.h"

namespace zv_test {

// Public: the tests' tables prepare a case through it.
class n4010_item_test : public site_group_rig<br::n4010_type> {
public:
    static constexpr std::uint32_t key_plain = 0x02908A03;
    enum class meter_kind { n4010, mt8852 };

    ~n4010_item_test() override { release(); }

    void release()
    {
        if (bench)
            bench->program([](zvsim::rfinst::n4010_model& m) { m.inquire = nullptr; });
        release_site();
        meter.reset();
        other.reset();
        bench.reset();
        mt.reset();
    }

    // A fresh site: the DUT, the board unless without, the N4010A (its link
    // test inquiring through the site's fixture) or an MT8852B.
    void make(bool with_board = true, meter_kind kind = meter_kind::n4010)
    {
        release();
        make_dut(key_plain);
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = n4010_bench::board;
        cfg.gpib_primary = n4010_bench::primary;
        zvbttool::handle<zvbttool::zvbtdev::CRfIn> rf;
        if (kind == meter_kind::n4010) {
            bench = std::make_unique<n4010_bench>();
            meter = zvbttool::zvbtdev::make_agi_4010();
            ASSERT_TRUE(meter->open(cfg));
            ASSERT_TRUE(eventually([&] { return bench->core.command_count() >= 2; }));
            bench->program([this](zvsim::rfinst::n4010_model& m) {
                m.run_busy_polls = 1;
                m.link_drop_polls = 0;
                zvsim::fixture::site_fixture* fx = fixture.get();
                m.inquire = [fx]() -> std::vector<std::string> {
                    const std::string found = fx->answers_inquiry();
                    if (found.empty())
                        return {};
                    return {found};
                };
            });
            rf = zvbttool::handle<zvbttool::zvbtdev::CRfIn>(meter.get());
        } else {
            mt = std::make_unique<mt885x_bench>();
            other = zvbttool::zvbtdev::make_can885x();
            ASSERT_TRUE(other->open(cfg));
            rf = zvbttool::handle<zvbttool::zvbtdev::CRfIn>(other.get());
        }
        make_group(&br::make_n4010_type, rf, with_board);
        clear_commands();
    }

    // The plan as the apply step loads it: one instance per sequence, two for EDR.
    void load_plan()
    {
        zvbttool::zvbtdev::n4010_test_plan plan;
        for (int type = 0; type < zvbttool::zvbtdev::SEQ_END; ++type)
            plan[type] = type >= zvbttool::zvbtdev::SEQ_RPOWER
                             ? "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PACK_NUM 10"
                             : "PARAM_PACK_NUM 10";
        ASSERT_TRUE(meter->config_test_plan(plan));
        clear_commands();
    }

    template <class F>
    void program(F f)
    {
        bench->program([&](zvsim::rfinst::n4010_model& m) { f(m); });
    }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> log = bench ? bench->core.log() : mt->core.log();
        log.erase(std::remove(log.begin(), log.end(), "*ESR?"), log.end());
        return log;
    }
    void clear_commands()
    {
        if (bench)
            bench->core.clear_log();
        if (mt)
            mt->core.clear_log();
    }
    bool sent(const std::string& command) const
    {
        const auto log = commands();
        return std::find(log.begin(), log.end(), command) != log.end();
    }

    std::unique_ptr<n4010_bench> bench;
    std::unique_ptr<mt885x_bench> mt;
    zvbttool::handle<zvbttool::zvbtdev::agi_4010> meter;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> other;
};

}  // namespace zv_test
