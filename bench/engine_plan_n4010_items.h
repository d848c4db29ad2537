#pragma once
// Plan "n4010_items": the two-site rig with the N4010A simulator served at
// its GPIB board 0, address 1 in the MT8852B's place and an N4010A driver
// published as the sites' RF instrument, the test plan loaded from the
// script's items; each site's tester runs item 7700 and the fifteen result
// items as built inside the plan's N4010A lock, each link test inquiring
// among the sites' DUTs through their fixtures. The figures and goals are
// those of plan "mt8852_items" (engine_plan_mt8852_items.h), the queries a
// status query through the driver against the bare TCP floor; and the
// inquiry collisions, which must be none.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/engine_plan_mt8852_items.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "sim/rfinst/n4010_model.h"

inline int plan_n4010_items()
{
    namespace br = zvbttool::benchrun;
    namespace dev = zvbttool::zvbtdev;
    using mt8852_plan::steady;
    const mt8852_plan::plan_frame frame("n4010_items: two sites sharing the N4010A");
    int failed = 0;
    {
        zv_test::station_rig rig;
        if (!rig.attach_sites() || !rig.create_devices() || !rig.publish_instruments()) {
            std::printf("rig set-up FAILED\n");
            return 1;
        }
        zvsim::rfinst::n4010_model model;
        zvsim::rfinst::instrument_core core(model);
        zvsim::rfinst::tcp_server server(core);
        model.run_busy_polls = 2;
        model.link_drop_polls = 0;
        model.inquire = [&rig] {
            std::vector<std::string> found;
            for (int site = 1; site <= 2; ++site) {
                const std::string address = rig.fixture(site).answers_inquiry();
                if (!address.empty())
                    found.push_back(address);
            }
            return found;
        };
        for (std::uint8_t site = 1; site <= 2; ++site) {
            auto& dut = rig.duts[site - 1];
            boost::lock_guard<boost::recursive_mutex> guard(dut->hci().mutex());
            dut->hci().chip().bd_addr = {{site, 0x00, 0x00, 0x00, 0x5A, 0x00}};
        }
        (void)zvbttool::platform::settings_write_string("GPIB0", "1", server.address());
        auto meter = dev::make_agi_4010();
        dev::instrument_cfg_type cfg;
        cfg.kind = dev::instrument_cfg_type::kind_gpib;
        cfg.gpib_board = zv_test::station_rig::gpib_board;
        cfg.gpib_primary = zv_test::station_rig::gpib_primary;
        if (!meter->open(cfg)) {
            std::printf("N4010A open FAILED\n");
            server.stop();
            return 1;
        }
        br::set_rf_instrument(zvbttool::handle<dev::CRfIn>(meter.get()));

        mt8852_plan::station_settings(rig.device_key);
        const std::map<std::uint32_t, int> sequences = {
            {7705, dev::SEQ_OPOWER},       {7710, dev::SEQ_PCONTROL},     {7715, dev::SEQ_ICFT},
            {7720, dev::SEQ_CFDRIFT},      {7725, dev::SEQ_SSENSITIVITY}, {7730, dev::SEQ_MSENSITIVITY},
            {7735, dev::SEQ_MCHAR},        {7740, dev::SEQ_MILEVEL},      {7805, dev::SEQ_RPOWER},
            {7810, dev::SEQ_FSMACCURACY},  {7815, dev::SEQ_DPENCODING},   {7820, dev::SEQ_ESENSITIVITY},
            {7825, dev::SEQ_BFPERFORM},    {7830, dev::SEQ_EMILEVEL},     {7835, dev::SEQ_GTIME},
        };
        br::msf_content script;
        script.header["RFINDEVICE"] = "2401";
        script.header["DUT"] = zvbttool::format_string("%08X", rig.device_key);
        script.items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {50, ""}, {7700, "PARAM_EXT_LOG on PARAM_INQ_DUR 5"}};
        dev::n4010_test_plan plan;
        for (const auto& [item, type] : sequences) {
            script.items[item] = type >= dev::SEQ_RPOWER
                                     ? "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PACK_NUM 10"
                                     : "PARAM_PACK_NUM 10";
            plan[type] = script.items[item];
        }
        br::publish_msf_to_dc(script);
        if (!meter->config_test_plan(plan) || !meter->set_inquiry_duration(5.0)) {
            std::printf("test plan FAILED\n");
            failed = 1;
        }

        double per_dut = 0.0;
        failed |= mt8852_plan::measure_sites({7699100, 7699200, 7899200}, core, per_dut) ? 1 : 0;

        // The floor's trips are taken in turn with the queries.
        std::vector<double> each;
        std::vector<double> floor_each;
        mt8852_plan::tcp_floor floor;
        for (int n = 0; n < 400; ++n) {
            const auto start = steady::now();
            (void)meter->query(1000, "*ESR?");
            each.push_back(std::chrono::duration<double, std::micro>(steady::now() - start).count());
            floor_each.push_back(floor.trip_us("*ESR?\n"));
        }
        std::printf("GPIB per DUT: %.0f queries; the TCP floor %s per round trip (load %s)\n", per_dut,
                    rig_plan::spread_text(rig_plan::spread_of(floor_each), 1, " us").c_str(),
                    rig_plan::load_average().c_str());
        mt8852_plan::print_against_floor("status query *ESR?", each, floor_each);
        int collisions = 0;
        {
            boost::lock_guard<boost::mutex> hold(core.mutex());
            collisions = model.collisions;
            model.inquire = nullptr;
        }
        std::printf("inquiry collisions: %d (goal none: %s)\n", collisions, collisions == 0 ? "met" : "NOT met");
        failed |= collisions != 0 ? 1 : 0;
        if (!br::rf_meter_mutex().is_free()) {
            std::printf("RF lock still held: FAILED\n");
            failed = 1;
        }
        br::set_rf_instrument({});
        meter->close();
        server.stop();
    }
    return failed;
}
