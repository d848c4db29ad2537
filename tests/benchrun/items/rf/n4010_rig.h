#pragma once
// One site's N4010A group on simulators: a virtual DUT, the board double
// (or none), the N4010A on the GPIB simulator whose link test inquires
// through the site's fixture (or an MT8852B in its place), and a tester that
// holds the result record and columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/agi_4010.h"
#include "benchrun/instruments/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/support/board_double.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/vdut.h"
#include "support/eventually.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

// Public: the tests' tables prepare a case through it.
class n4010_item_test : public tester_test {
public:
    static constexpr std::uint32_t key_plain = 0x02908A03;
    enum class meter_kind { n4010, mt8852 };

    ~n4010_item_test() override { release(); }

    void release()
    {
        group.reset();
        owner.reset();
        if (bench)
            bench->program([](zvsim::rfinst::n4010_model& m) { m.inquire = nullptr; });
        fixture.reset();
        meter.reset();
        other.reset();
        bench.reset();
        mt.reset();
        if (dut)
            dut->close();
        dut.reset();
        device.reset();
    }

    // A fresh site: the DUT, the board unless without, the N4010A (its plan
    // holding every sequence once, EDR ones twice) or an MT8852B.
    void make(bool with_board = true, meter_kind kind = meter_kind::n4010)
    {
        release();
        device = zvsim::vdut::virtual_dut::on_pty();
        dut = zvbttool::zvbtdev::dutbase_type::create(device->port_name(), 115200, key_plain);
        ASSERT_TRUE(dut->open());
        fixture = std::make_unique<zvsim::fixture::site_fixture>(&device->hci());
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
        zvbttool::handle<zvbttool::zvbtdev::test_board_type> with;
        if (with_board)
            with = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, with, rf));
        group = br::make_n4010_type(owner.get(), 1, dut, with, rf);
        device->hci().clear_host_packets();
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
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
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

    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        for (const auto& packet : device->hci().host_packets())
            if (packet.size() >= 3 && packet[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(packet[1] | packet[2] << 8));
        device->hci().clear_host_packets();
        return opcodes;
    }

    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }
    std::string result(const std::string& key) const
    {
        const auto found = owner->results.find(key);
        return found == owner->results.end() ? std::string("<none>") : found->second;
    }
    bool has_result(const std::string& key) const { return owner->results.count(key) != 0; }
    bool declared(const std::string& key) const { return owner->columns.count(key) != 0; }

    zvbttool::handle<board_double> board{new board_double};
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    std::unique_ptr<zvsim::fixture::site_fixture> fixture;
    std::unique_ptr<n4010_bench> bench;
    std::unique_ptr<mt885x_bench> mt;
    zvbttool::handle<zvbttool::zvbtdev::agi_4010> meter;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> other;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::n4010_type> group;
};

}  // namespace zv_test
