#pragma once
// One site's RF group with a real board driver on the board simulator: a
// virtual DUT (the DUT object of the key's chip model when it has one, else
// a plain one), board model 1 on the maker's
// USB driver (index 0) or model 2 or 2.5 on a pseudo-terminal with the
// simulator's default calibration block, no RF instrument unless given;
// the golden unit hearing the DUT through a site fixture when asked (else
// its programmed series); pauses recorded, traces captured.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>

#include "benchrun/core/tester.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/items/rf/rf_groups.h"
#include "benchrun/registry/tester_registry.h"
#include "sim/board/gu_block.h"
#include "sim/board/virtual_board.h"
#include "sim/fixture/site_fixture.h"
#include "sim/vdut/chip_identities.h"
#include "sim/vdut/vdut.h"
#include "zvbttool/chips/dut_factory.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "support/vdut_link.h"
#include "zvbttool/dut/dutbase.h"

namespace zv_test {

class golden_unit_site : public tester_test {
protected:
    static constexpr std::uint32_t key_plain = 0x02908A03;

    ~golden_unit_site() override { release(); }

    void release()
    {
        // The board lets go of the fixture before either goes.
        if (board_sim)
            sim_board().wire_dut(nullptr);
        physics.reset();
        group.reset();
        owner.reset();
        if (board)
            board->close();
        board.reset();
        board_sim.reset();
        if (dut)
            dut->close();
        dut.reset();
        device.reset();
    }

    // A fresh site with a board of the model.
    void make(zvsim::board::board_model model, std::uint32_t key = key_plain,
              zvbttool::handle<zvbttool::zvbtdev::CRfIn> rf = {})
    {
        namespace dev = zvbttool::zvbtdev;
        release();
        device = zvsim::vdut::virtual_dut::on_pty();
        // A key with a chip model gets its identity and its DUT object (with its calibration hooks).
        const zvsim::vdut::chip_identity* identity = zvsim::vdut::find_chip_identity(key);
        if (identity != nullptr) {
            boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
            zvsim::vdut::apply_identity(device->hci().chip(), *identity);
        }
        dut = identity != nullptr ? dev::create_dut_by_key(device->port_name(), key)
                                  : dev::dutbase_type::create(device->port_name(), 115200, key);
        ASSERT_TRUE(dut->open());
        dev::instrument_cfg_type cfg;
        if (model == zvsim::board::board_model::model1) {
            board_sim = zvsim::board::virtual_board::on_usb(model, 1, 0);
            board = zvbttool::handle<dev::test_board_type>(dev::make_wendmark({}).get());
            cfg.kind = dev::instrument_cfg_type::kind_usb_board;
        } else {
            board_sim = zvsim::board::virtual_board::on_pty(model, 1, {});
            const bool two_five = model == zvsim::board::board_model::model2_5;
            const zvbttool::byte_vector block =
                zvsim::board::make_gu_calibration_block(zvsim::board::default_gu_block_rows(two_five));
            board_sim->board().set_calibration_block(zvsim::board::gu_block_primary, block);
            board_sim->board().set_calibration_block(zvsim::board::gu_block_backup, block);
            board = two_five ? zvbttool::handle<dev::test_board_type>(dev::make_wendmark2_5({}).get())
                             : zvbttool::handle<dev::test_board_type>(dev::make_wendmark2({}).get());
            cfg.kind = dev::instrument_cfg_type::kind_com_board;
            cfg.port = board_sim->port_name();
            cfg.baud = 115200;
        }
        ASSERT_TRUE(board->open(cfg)) << board->last_error_text();
        br::site_run_config config;
        config.callback = notes.callback();
        owner = zvbttool::handle<br::tester>(new br::tester(1, config, dut, board, rf));
        br::register_items(*owner);
        group = br::make_rf_type(owner.get(), 1, dut, board, rf);
        take_board_opcodes();
        device->hci().clear_host_packets();
        traces.clear();
    }

    // The golden unit hears the DUT through a site fixture with the law (the
    // DUT's power stays its own).
    void hear_through(const zvsim::fixture::radio_law& law)
    {
        physics = std::make_unique<zvsim::fixture::site_fixture>(nullptr, 1);
        physics->set_radio(law);
        sim_board().wire_dut(nullptr, physics.get());
        physics->wire_dut(&device->hci());
    }

    // The opcodes the board's controller received since the last call.
    std::vector<std::uint16_t> take_board_opcodes()
    {
        std::vector<std::uint16_t> opcodes;
        for (const auto& packet : board_sim->hci().host_packets())
            if (packet.size() >= 3 && packet[0] == 0x01)
                opcodes.push_back(static_cast<std::uint16_t>(packet[1] | packet[2] << 8));
        board_sim->hci().clear_host_packets();
        return opcodes;
    }

    template <class F>
    void with_dut_chip(F f)
    {
        boost::lock_guard<boost::recursive_mutex> guard(device->hci().mutex());
        f(device->hci().chip());
    }

    zvsim::board::board_controller& sim_board() { return board_sim->board(); }

    sleep_recorder pauses;
    trace_capture traces;
    std::unique_ptr<zvsim::vdut::virtual_dut> device;
    zvbttool::handle<zvbttool::zvbtdev::dutbase_type> dut;
    std::unique_ptr<zvsim::board::virtual_board> board_sim;
    std::unique_ptr<zvsim::fixture::site_fixture> physics;
    zvbttool::handle<zvbttool::zvbtdev::test_board_type> board;
    zvbttool::handle<br::tester> owner;
    zvbttool::handle<br::rf_type> group;
};

}  // namespace zv_test
