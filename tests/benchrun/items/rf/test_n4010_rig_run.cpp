// The N4010A items from a script on the two-site rig (RFINDEVICE 2401): the
// N4010A simulator served at the rig's GPIB board 0, address 1 in the
// MT8852B's place, an N4010A driver published as the sites' RF instrument,
// the test plan loaded from the script's items. Both sites run 7700 and the
// fifteen result items inside the RF lock; each link test inquires and finds
// only its own site's DUT; site 1's DUT fails the OPOWer limits, so its run
// fails as 7700.

#include <gtest/gtest.h>

#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "instrument_rig_run.h"
#include "sim/rfinst/instrument_core.h"
#include "sim/rfinst/n4010_model.h"
#include "sim/rfinst/tcp_server.h"
#include "support/eventually.h"

namespace br = zvbttool::benchrun;
using namespace zvbttool::zvbtdev;

namespace test_n4010_rig_run {

const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   39200,   7699100, 7699200,
                                            7899200, 1499200, 1499300, 9999200, 9999300, 9999500, 9999600};

// The sequence each result item reads, as the apply step maps the items to the plan.
const std::map<std::uint32_t, int> item_sequences = {
    {7705, SEQ_OPOWER},       {7710, SEQ_PCONTROL},     {7715, SEQ_ICFT},        {7720, SEQ_CFDRIFT},
    {7725, SEQ_SSENSITIVITY}, {7730, SEQ_MSENSITIVITY}, {7735, SEQ_MCHAR},       {7740, SEQ_MILEVEL},
    {7805, SEQ_RPOWER},       {7810, SEQ_FSMACCURACY},  {7815, SEQ_DPENCODING},  {7820, SEQ_ESENSITIVITY},
    {7825, SEQ_BFPERFORM},    {7830, SEQ_EMILEVEL},     {7835, SEQ_GTIME},
};

class N4010RigRun : public zv_test::instrument_rig_run {
protected:
    N4010RigRun() : core(model), server(core)
    {
        model.run_busy_polls = 2;
        model.link_drop_polls = 0;
        model.inquire = [this] {
            std::vector<std::string> found;
            for (int site = 1; site <= 2; ++site) {
                const std::string address = rig->fixture(site).answers_inquiry();
                if (!address.empty())
                    found.push_back(address);
            }
            return found;
        };
        model.verdicts_by_address[dut_address(1)]["OPOWER,1"] = "1";
        EXPECT_EQ(zvbttool::platform::settings_write_string("GPIB0", "1", server.address()), 0);
        meter = make_agi_4010();
        instrument_cfg_type cfg;
        cfg.kind = instrument_cfg_type::kind_gpib;
        cfg.gpib_board = zv_test::station_rig::gpib_board;
        cfg.gpib_primary = zv_test::station_rig::gpib_primary;
        EXPECT_TRUE(meter->open(cfg));
        EXPECT_TRUE(zv_test::eventually([&] { return core.command_count() >= 2; }));
        br::set_rf_instrument(zvbttool::handle<CRfIn>(meter.get()));
    }
    ~N4010RigRun() override
    {
        br::set_rf_instrument({});
        meter->close();
        server.stop();
    }

    // Until the apply step loads it: the plan from the script's result items
    // and the inquiry duration from item 7700.
    void load_plan(const std::map<std::uint32_t, std::string>& items)
    {
        n4010_test_plan plan;
        for (const auto& [item, text] : items)
            if (item_sequences.count(item) != 0)
                plan[item_sequences.at(item)] = text;
        ASSERT_TRUE(meter->config_test_plan(plan));
        ASSERT_TRUE(meter->set_inquiry_duration(5.0));
    }

    zvsim::rfinst::n4010_model model;
    zvsim::rfinst::instrument_core core;
    zvsim::rfinst::tcp_server server;
    zvbttool::handle<agi_4010> meter;
};

TEST_F(N4010RigRun, BothSitesLinkTheirOwnDutOneFailingALimit)
{
    std::map<std::uint32_t, std::string> items = {{10, "CODETYPE 0 IOVOLTAGE 1"},
                                                  {7700, "PARAM_EXT_LOG on PARAM_INQ_DUR 5"}};
    for (const auto& [item, type] : item_sequences)
        items[item] = type >= SEQ_RPOWER ? "PARAM_PACK_TYPE_2M EDR_2DH5 PARAM_PACK_TYPE_3M EDR_3DH5 PARAM_PACK_NUM 10"
                                         : "PARAM_PACK_NUM 10";
    load_plan(items);
    load_script(items, "2401");
    zv_test::item_view seen;
    std::vector<std::uint32_t> numbers;
    for (const auto& [item, text] : items)
        if (item >= 7700)
            numbers.push_back(item);
    run_both(seen, real_steps, numbers);
    expect_items(seen, numbers);
    EXPECT_EQ(seen.failed_items[1], ":7705");
    EXPECT_EQ(seen.failed_items[2], "");
    EXPECT_EQ(final_codes(), (std::multiset<std::string>{"", "7700-00"}));
    boost::lock_guard<boost::mutex> hold(core.mutex());
    EXPECT_EQ(model.runs, 2);
    EXPECT_EQ(model.collisions, 0);
    const std::string log = zv_test::scratch_dir::read(logs.file("run.csv"));
    EXPECT_NE(log.find(":7705"), std::string::npos);
    EXPECT_NE(log.find("3MPktMiss"), std::string::npos);
}

}  // namespace
