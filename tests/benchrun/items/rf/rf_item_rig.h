#pragma once
// One site's RF group on simulators: a virtual DUT (a plain DUT object of the
// key), the board double, and as the RF instrument the MT8852B on the GPIB
// simulator, the LitePoint tester on the IQ tester simulator (whose
// generator the DUT hears), or none; a tester holds the result record. The
// DUT link's time-outs are those of a slow machine (slow_machine_links.h):
// the items' failures here come from the simulators' faults, never from a
// reply that does not come.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/instruments/mt885x_bench.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/board_double.h"
#include "sim/iqtester/iqtester_sim.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"
#include "support/slow_machine_links.h"
#include "zvbttool/chips/dut_factory.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

enum class rf_kind { none, mt8852, litepoint };

class rf_item_test : public tester_test {
protected:
    static constexpr std::uint32_t key_plain = 0x02908A03;   // EEPROM items 3001..3009 located

    ~rf_item_test() override { release(); }

    // Everything made, the instruments' simulators last.
    void release()
    {
        group.reset();
        owner.reset();
        if (lp)
            lp->close();
        lp.reset();
        can.reset();
        iq.reset();
        mt.reset();
        if (dut)
            dut->close();
        dut.reset();
        device.reset();
    }

    // A fresh site: DUT of the key, the board unless without_board, the instrument.
    // chip_model: the DUT object of the key's chip model (its calibration
    // hooks), on a virtual DUT with the model's identity.
    void make(std::uint32_t key = key_plain, rf_kind kind = rf_kind::mt8852, bool with_board = true,
              bool chip_model = false)
    {
        release();
        device = zvsim::vdut::virtual_dut::on_pty();
        if (chip_model) {
            const zvsim::vdut::chip_identity* identity = zvsim::vdut::find_chip_identity(key);
            ASSERT_NE(identity, nullptr);
            boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
            zvsim::vdut::apply_identity(device->hci().chip(), *identity);
        }
        dut = chip_model ? zvbttool::zvbtdev::create_dut_by_key(device->port_name(), key)
                         : zvbttool::zvbtdev::dutbase_type::create(device->port_name(), 115200, key);
        ASSERT_TRUE(dut->open());
        zvbttool::handle<zvbttool::zvbtdev::CRfIn> rf;
        if (kind == rf_kind::mt8852) {
            mt = std::make_unique<mt885x_bench>();
            can = zvbttool::zvbtdev::make_can885x();
            zvbttool::zvbtdev::instrument_cfg_type cfg;
            cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
            cfg.gpib_board = mt885x_bench::board;
            cfg.gpib_primary = mt885x_bench::primary;
            ASSERT_TRUE(can->open(cfg));
            rf = zvbttool::handle<zvbttool::zvbtdev::CRfIn>(can.get());
        }
        if (kind == rf_kind::litepoint) {
            iq = std::make_unique<zvsim::iqtester::iqtester_sim>();
            iq->receivers.push_back(&device->hci());
            lp = zvbttool::zvbtdev::make_lpiq_tester();
            ASSERT_TRUE(lp->load_iqmeasure());
            zvbttool::zvbtdev::instrument_cfg_type cfg;
            cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_lan;
            cfg.address = "127.0.0.1";
            ASSERT_TRUE(lp->open(cfg));
            iq->clear_log();
            rf = zvbttool::handle<zvbttool::zvbtdev::CRfIn>(lp.get());
        }
        zvbttool::handle<zvbttool::zvbtdev::test_board_type> with;
        if (with_board)
            with = zvbttool::handle<zvbttool::zvbtdev::test_board_type>(board.get());
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, with, rf));
        br::register_items(*owner);
        group = br::make_rf_type(owner.get(), 1, dut, with, rf);
        device->hci().clear_host_packets();
    }

    template <class F>
    void with_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
    }

    // The MT8852B's CW power readings: each value twice, so every reading is stable.
    void program_powers(const std::vector<double>& powers)
    {
        mt->program([&](zvsim::rfinst::mt885x_model& m) {
            m.powers.clear();
            for (double p : powers) {
                m.powers.push_back(std::to_string(p));
                m.powers.push_back(std::to_string(p));
            }
        });
    }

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
    static std::size_t count_of(const std::vector<std::uint16_t>& opcodes, std::uint16_t opcode)
    {
        return static_cast<std::size_t>(std::count(opcodes.begin(), opcodes.end(), opcode));
    }

    br::errline_type run(std::uint32_t item, const std::string& params, const br::errline_type& incoming = {})
    {
        return group->run_item(item, params, incoming);
    }
    std::string result(const std::string& key) { return owner->results[key]; }
    bool has_result(const std::string& key) { return owner->results.count(key) != 0; }
    std::string last_output() const { return notes.last_output(); }
    std::uint8_t eeprom_byte(int item_id)
    {
        std::uint8_t value = 0;
        const auto where = dut->eeprom_item_location(item_id);
        with_chip([&](zvsim::vdut::chip_state& s) { value = s.eeprom.at(where.address); });
        return value;
    }

    slow_machine_links links;
    zvbttool::handle<board_double> board{new board_double};
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    std::unique_ptr<mt885x_bench> mt;
    zvbttool::handle<zvbttool::zvbtdev::Can885x> can;
    std::unique_ptr<zvsim::iqtester::iqtester_sim> iq;
    zvbttool::handle<zvbttool::zvbtdev::LPIQtester> lp;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::rf_type> group;
};

}  // namespace zv_test
