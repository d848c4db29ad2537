// Two sites at once through a run's fixed steps (init, address check, box,
// power-on, connect, chip check, supply and power mode, address write,
// power-off, alarm, box) with virtual DUTs on paced pseudo-terminals: on the
// board and box doubles, and on board model 2.5's driver against the board
// simulator, which powers the DUT from its pins.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/wendmark/wendmark2_5.h"
#include "benchrun/support/fixed_steps_rig.h"
#include "sim/board/virtual_board.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/tone.h"

namespace br = zvbttool::benchrun;
namespace fs = zv_test::fixed_steps;
using zvbttool::handle;

namespace test_fixed_steps_run {

// A site on board model 2.5: the board simulator on a pseudo-terminal paced
// like the DUT's, the DUT's power wired to its pins, opened and initialised
// by the model's driver; a box double.
struct board_2_5_site : fs::site_dut {
    std::unique_ptr<zvsim::board::virtual_board> sim;
    handle<zvbttool::zvbtdev::wendmark2_5> board = zvbttool::zvbtdev::make_wendmark2_5({});
    handle<zv_test::box_double> box{new zv_test::box_double};

    explicit board_2_5_site(int site)
    {
        zvsim::vdut::pty_options options;
        options.bytes_per_second = fs::line_bytes_per_second;
        sim = zvsim::board::virtual_board::on_pty(zvsim::board::board_model::model2_5, site, options);
        sim->board().wire_dut(&device.chip());
        zvbttool::zvbtdev::instrument_cfg_type cfg;
        cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_com_board;
        cfg.port = sim->port_name();
        cfg.baud = 115200;
        opened = board->open(cfg) && board->InitBoard();
    }
    ~board_2_5_site()
    {
        board->close();
        sim->board().wire_dut(nullptr);
    }

    br::site_instruments instruments()
    {
        br::site_instruments devices;
        devices.dut = dut();
        devices.board = handle<zvbttool::zvbtdev::test_board_type>(board.get());
        return devices;
    }

    bool opened = false;
};

class FixedStepsRun : public zv_test::tester_test {
protected:
    FixedStepsRun() : previous_tone(zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; }))
    {
        fs::publish_run(10);
    }
    ~FixedStepsRun() override
    {
        for (auto& t : sites)
            t.reset();
        zvbttool::platform::set_tone_player(previous_tone);
    }

    // Both sites run at once with the script's item stubbed; then each
    // planned the fixed keys and passed with an address of its own, and the
    // address count is back at 0.
    void run_two_sites(const br::site_instruments& first, const br::site_instruments& second)
    {
        const br::site_instruments devices[2] = {first, second};
        for (int i = 0; i < 2; ++i)
            sites[i] = start(stub_hook({{fs::item_key, zv_test::passing_stub(steps, fs::item_key)}}, false),
                             devices[i], i + 1);
        for (auto& t : sites)
            t->join();

        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i + 1);
            std::vector<std::uint32_t> planned;
            for (const std::uint32_t key : plan_keys(*sites[i]))
                if (std::find(fs::planned_keys().begin(), fs::planned_keys().end(), key) != fs::planned_keys().end())
                    planned.push_back(key);
            EXPECT_EQ(planned, fs::planned_keys());
            EXPECT_NE(sites[i]->run_address, 0u);
        }
        // Both results are passes (a failure posts its code text).
        int results = 0;
        for (const auto& info : notes.posts()) {
            if (info.kind == br::ui_info::kind_result) {
                ++results;
                EXPECT_TRUE(info.text.empty()) << info.text;
            }
        }
        EXPECT_EQ(results, 2);
        EXPECT_NE(sites[0]->run_address, sites[1]->run_address);
        EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
    }

    void show_traces_on_failure()
    {
        if (HasFailure())
            for (const auto& line : traces.lines())
                std::cout << line << "\n";
    }

    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    zvbttool::platform::tone_player previous_tone;
    handle<br::tester> sites[2];
};

TEST_F(FixedStepsRun, TwoSitesRunTheFixedStepsAtOnce)
{
    fs::double_site rigs[2];
    fs::publish_boxes(*rigs[0].box, *rigs[1].box);
    run_two_sites(rigs[0].instruments(), rigs[1].instruments());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_FALSE(rigs[i].board->dut_powered());
        EXPECT_EQ(rigs[i].box->lid_state(), zv_test::box_double::lid::open);
    }
    show_traces_on_failure();
}

TEST_F(FixedStepsRun, TwoSitesRunTheFixedStepsOnBoardModel2_5)
{
    board_2_5_site rigs[2] = {board_2_5_site(1), board_2_5_site(2)};
    ASSERT_TRUE(rigs[0].opened && rigs[1].opened);
    fs::publish_boxes(*rigs[0].box, *rigs[1].box);
    run_two_sites(rigs[0].instruments(), rigs[1].instruments());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        // The board powered the DUT for the run (its pins drove the supply
        // and controller power) and off again at its end.
        const auto& log = rigs[i].sim->board().gpio_log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const zvsim::board::gpio_triple& t) {
            return t.pin_mask == 0x1 && t.pin_levels == 0x1;
        }));
        EXPECT_FALSE(rigs[i].sim->board().dut_powered());
        EXPECT_EQ(rigs[i].box->lid_state(), zv_test::box_double::lid::open);
    }
    show_traces_on_failure();
}

}  // namespace
