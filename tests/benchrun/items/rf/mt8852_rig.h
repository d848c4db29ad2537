#pragma once
// One site's MT8852 group on simulators: a virtual DUT (the chip object of
// its key, on a pty or the USB seam), the board double, the MT8852B on the
// GPIB simulator whose script pages the DUT through the site's fixture, and a
// tester that holds the result record, the columns and the extended log's
// stage lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/can885x.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/support/board_double.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/chips/dut_factory.h"

namespace zv_test {

// Public: the tests' tables prepare a case through it.
class mt8852_item_test : public tester_test {
public:
    static constexpr std::uint32_t key_plain = 0x02908A03;

    ~mt8852_item_test() override { release(); }

    void release()
    {
        group.reset();
        owner.reset();
        if (mt)
            mt->program([](zvsim::rfinst::mt885x_model& m) {
                m.page_eut = nullptr;
                m.rs232_eut = nullptr;
            });
        fixture.reset();
        can.reset();
        mt.reset();
        if (dut)
            dut->close();
        dut.reset();
        device.reset();
    }

    // A fresh site: the DUT of the key, the MT8852B (or another instrument
    // in its place), its fixture wired for paging.
    void make(std::uint32_t key = key_plain, bool on_usb = false,
              zvbttool::handle<zvbttool::zvbtdev::CRfIn> other = {})
    {
        release();
        device = on_usb ? zvsim::vdut::virtual_dut::on_usb(0) : zvsim::vdut::virtual_dut::on_pty();
        // The chip object of a catalogued key, else a plain DUT of the key.
        dut = zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key);
        if (!dut)
            dut = zvbttool::zvbtdev::dutbase_type::create(device->port_name(), 115200, key);
        ASSERT_TRUE(dut->open());
        fixture = std::make_unique<zvsim::fixture::site_fixture>(&device->hci());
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
        zvbttool::handle<zvbttool::zvbtdev::CRfIn> rf =
            other ? other : zvbttool::handle<zvbttool::zvbtdev::CRfIn>(can.get());
        br::site_run_config config;
        config.callback = notes.callback();
        zvbttool::handle<zvbttool::zvbtdev::test_board_type> with(board.get());
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, with, rf));
        group = br::make_mt8852_type(owner.get(), 1, dut, with, rf);
        device->hci().clear_host_packets();
        mt->core.clear_log();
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

    // The opcodes of the commands the DUT received since make or the last call.
    std::vector<std::uint16_t> take_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        for (const auto& packet : device->hci().host_packets())
            if (packet.size() >= 3 && packet[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(packet[1] | packet[2] << 8));
        device->hci().clear_host_packets();
        return opcodes;
    }
    static bool has_opcode(const std::vector<std::uint16_t>& opcodes, std::uint16_t opcode)
    {
        return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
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
    std::unique_ptr<mt885x_bench> mt;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> can;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::mt8852_type> group;
};

}  // namespace zv_test
