// The MT8852 items from a script on the two-site rig (RFINDEVICE 2002, the
// MT8852B): both sites run item 8000 and the result items with the extended
// results on, inside the RF lock the plan takes; once the BDR and EDR items
// over the air (the script pages each site's DUT through its fixture), once
// the LE items through the UART bridge and the instrument's EUT port, the
// sites taking the port in turn. Site 1's DUT fails OP, so its run fails as
// 8000; the result log and the extended logs are written.

#include <gtest/gtest.h>

#include "benchrun/items/rf/mt8852_ext_results.h"
#include "benchrun/items/rf/mt8852_results.h"
#include "benchrun/items/rf/rf_groups.h"
#include "instrument_rig_run.h"
#include "sim/rfinst/eut_rs232.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zvbttool::zvbtdev::Can885x;

namespace test_mt8852_rig_run {

// The fixed steps the run keeps as built; every other fixed step is a stub.
const std::set<std::uint32_t> real_steps = {10,      30,      10100,   39050,   39200,   7999100, 7999200,
                                            8999200, 1499200, 1499300, 9999200, 9999300, 9999500, 9999600};

constexpr const char* script_test = "SCRIPTNUM 1 ENV 0 ENEXT on PARAM_TX_POWER -10";
constexpr const char* stages = "HOPPING HOPBOTH HOPMODE ALL LFREQSEL ON MFREQSEL ON HFREQSEL ON";
const std::string edr_params = std::string("DHXPKT2M 2DH5 DHXPKT3M 3DH5 ") + stages;

// Every result kind's ORESULT line ("1" in each field, the instrument's
// PASS), OP judged FAIL when asked, and the XRESULT lines of each item's stages.
std::vector<std::string> result_lines(bool op_fails)
{
    std::vector<std::string> lines;
    for (int kind = 0; kind < br::mt8852_kind_count; ++kind) {
        const auto* row = br::find_mt8852_result_kind(kind);
        const std::string test = Can885x::test_name(row->test_bit);
        std::string line = test + "0";
        for (int field = 1; field < row->field_count; ++field)
            line += op_fails && kind == 0 && field == row->field_count - 1 ? ",0" : ",1";
        lines.push_back(line);
        const std::size_t values = br::mt8852_ext_column_keys(row->item, 0).size();
        if (values == 0)
            continue;
        // Item 8350 reads two counts in place of its pass rate.
        const std::size_t fields = row->item == 8350 ? 13 : values + 1;
        for (const auto& [stage, code] : br::mt8852_stage_pairs(row->item)) {
            (void)code;
            std::string x = "X" + test + "," + zvbttool::zvbtdev::can885x_item_name(stage);
            for (std::size_t field = 2; field < fields; ++field)
                x += ",1";
            lines.push_back(x);
        }
    }
    return lines;
}

// Site 1's DUT fails OP; the instrument's script pages the sites' DUTs.
class Mt8852RigRun : public zv_test::instrument_rig_run {
protected:
    Mt8852RigRun()
    {
        rig->page_fixture_duts();
        boost::lock_guard<boost::mutex> hold(rig->rf_core.mutex());
        rig->rf_model.run_busy_polls = 2;
        rig->rf_model.results_by_address[dut_address(1)] = result_lines(true);
        rig->rf_model.results_by_address[dut_address(2)] = result_lines(false);
    }
    ~Mt8852RigRun() override
    {
        boost::lock_guard<boost::mutex> hold(rig->rf_core.mutex());
        rig->rf_model.rs232_eut = nullptr;
    }

    void run_both(zv_test::item_view& seen, const std::map<std::uint32_t, std::string>& items)
    {
        std::vector<std::uint32_t> numbers;
        for (const auto& [item, text] : items)
            if (item >= 8000)
                numbers.push_back(item);
        instrument_rig_run::run_both(seen, real_steps, numbers);
        expect_items(seen, numbers);
    }
};

TEST_F(Mt8852RigRun, BdrAndEdrOverTheAirOneDutFailingOp)
{
    std::map<std::uint32_t, std::string> items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {8000, script_test}};
    for (const std::uint32_t item : {8050u, 8100u, 8150u, 8200u, 8250u, 8300u, 8350u, 8400u})
        items[item] = stages;
    for (const std::uint32_t item : {8605u, 8610u, 8615u, 8620u, 8625u, 8630u})
        items[item] = edr_params;
    load_script(items, "2002");
    zv_test::item_view seen;
    run_both(seen, items);
    EXPECT_EQ(seen.failed_items[1], ":8050");
    EXPECT_EQ(seen.failed_items[2], "");
    EXPECT_EQ(final_codes(), (std::multiset<std::string>{"", "8000-00"}));
    {
        boost::lock_guard<boost::mutex> hold(rig->rf_core.mutex());
        EXPECT_EQ(rig->rf_model.runs, 2);
        // Over the air: each site's script paged its own DUT.
        std::set<std::string> paged;
        for (const auto& c : rig->rf_model.system_config)
            if (c.rfind("SYSCFG EUTADDR,", 0) == 0)
                paged.insert(c.substr(15));
        EXPECT_EQ(paged, (std::set<std::string>{"005A00000001", "005A00000002"}));
    }
    // The result log and one extended log per DUT.
    const auto folder = logs.file("run");
    ASSERT_TRUE(std::filesystem::exists(folder));
    EXPECT_EQ(zv_test::scratch_dir::names(folder).size(), 2u);
    const std::string log = zv_test::scratch_dir::read(logs.file("run.csv"));
    EXPECT_NE(log.find(":8050"), std::string::npos);
    EXPECT_NE(log.find("OP0PassFailResult"), std::string::npos);
}

TEST_F(Mt8852RigRun, LeThroughTheBridgeBothSitesInTurn)
{
    zvsim::rfinst::eut_rs232_port eut(zv_test::station_rig::line_bytes_per_second);
    zvbttool::dc_set_string(br::STRI_RF_VST_EXT_COM_PORT, eut.host_path());
    {
        boost::lock_guard<boost::mutex> hold(rig->rf_core.mutex());
        rig->rf_model.rs232_eut = [&eut] { return eut.run_exchange(); };
    }
    std::map<std::uint32_t, std::string> items = {{10, "CODETYPE 0 IOVOLTAGE 1"}, {8000, script_test}};
    for (const std::uint32_t item : {8805u, 8810u, 8815u, 8820u, 8825u, 8830u})
        items[item] = "LFREQSEL ON MFREQSEL ON HFREQSEL ON";
    load_script(items, "2002");
    zv_test::item_view seen;
    run_both(seen, items);
    EXPECT_EQ(seen.failed_items[1], "");
    EXPECT_EQ(seen.failed_items[2], "");
    EXPECT_EQ(final_codes(), (std::multiset<std::string>{"", ""}));
    boost::lock_guard<boost::mutex> hold(rig->rf_core.mutex());
    EXPECT_EQ(rig->rf_model.runs, 2);
    const auto& config = rig->rf_model.system_config;
    EXPECT_EQ(std::count(config.begin(), config.end(), "SYSCFG EUTSRCE,RS232"), 2);
    EXPECT_EQ(std::count(config.begin(), config.end(), "SYSCFG EUTSRCE,MANUAL"), 0);
}

}  // namespace
