// Two sites at once through a run's fixed steps (init, address check, box,
// power-on, connect, chip check, supply and power mode, address write,
// power-off, alarm, box) against board and box doubles and virtual DUTs on
// paced pseudo-terminals.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/items/bt_address.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/box_double.h"
#include "benchrun/support/whole_run.h"
#include "sim/vdut/chip_identities.h"
#include "support/dut_on_vdut.h"
#include "support/sleep_recorder.h"
#include "support/trace_capture.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;

namespace {

constexpr std::uint32_t device_key = 0x06108A1C;   // a chip model's key, its identity on the virtual DUT
constexpr std::uint32_t line_bytes_per_second = 11520;   // 115200 baud

struct site_rig {
    zv_test::dut_on_vdut<> device{device_key};
    handle<zv_test::board_double> board{new zv_test::board_double};
    handle<zv_test::box_double> box{new zv_test::box_double};

    site_rig()
    {
        device.chip().set_line_rate(line_bytes_per_second);
        device.with_chip([](zvsim::vdut::chip_state& s) {
            zvsim::vdut::apply_identity(s, *zvsim::vdut::find_chip_identity(device_key));
        });
        board->wire(&device.chip());
        device.dut().close();
    }
    ~site_rig() { board->wire(nullptr); }
};

class FixedStepsRun : public zv_test::tester_test {};

TEST_F(FixedStepsRun, TwoSitesRunTheFixedStepsAtOnce)
{
    zv_test::sleep_recorder pauses;
    zv_test::trace_capture traces;
    const zv_test::whole_run_settings run_settings;
    load_script({{10, "CODETYPE 0 IOVOLTAGE 1"}, {50, ""}});
    zvbttool::dc_set_size(br::DEVICE_ID, device_key);
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");

    site_rig rigs[2];
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX1_PTR, handle<zvbttool::refcount>(rigs[0].box.get()));
    zvbttool::dc_set_refptr(br::DC_RPTR_SBOX2_PTR, handle<zvbttool::refcount>(rigs[1].box.get()));

    handle<br::tester> sites[2];
    for (int i = 0; i < 2; ++i) {
        br::site_instruments devices;
        devices.dut = handle<zvbttool::zvbtdev::dutbase_type>(&rigs[i].device.dut());
        devices.board = handle<zvbttool::zvbtdev::test_board_type>(rigs[i].board.get());
        sites[i] = start(stub_hook({{50000, zv_test::passing_stub(steps, 50000)}}, false), devices, i + 1);
    }
    for (auto& t : sites)
        t->join();

    const std::vector<std::uint32_t> fixed = {10, 20, 30, 10100, 39050, 39200, 1499200, 1499300,
                                              9999100, 9999200, 9999500, 9999600};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 1);
        std::vector<std::uint32_t> planned;
        for (const std::uint32_t key : plan_keys(*sites[i]))
            if (std::find(fixed.begin(), fixed.end(), key) != fixed.end())
                planned.push_back(key);
        EXPECT_EQ(planned, fixed);
        EXPECT_FALSE(rigs[i].board->dut_powered());
        EXPECT_EQ(rigs[i].box->lid_state(), zv_test::box_double::lid::open);
        EXPECT_NE(sites[i]->run_address, 0u);
    }
    // Both results are passes (a failure posts its code text).
    EXPECT_EQ(zv_test::passing_results(notes), 2);
    // Each DUT got an address of its own from the range.
    EXPECT_NE(sites[0]->run_address, sites[1]->run_address);
    EXPECT_EQ(br::bt_addresses_in_use().load(), 0);
    zv_test::show_traces_on_failure(traces);
    sites[0].reset();
    sites[1].reset();
}

}  // namespace
