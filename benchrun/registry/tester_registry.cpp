/*
 * Turns a constant table of script keys into callable steps on a tester and builds the testers
 * themselves. register_items first fills the tester's item groups from its instruments, then
 * stores one closure per row in its registry. Creation follows a fixed order: construct, register,
 * take the log turn for site 1, apply the hook, then init. Rows are stored in table order under
 * their key, so for a repeated key the last row counts.
 */
#include "benchrun/registry/tester_registry.h"

// One constant table holds every binding in its order. A STEP row names the
// key and the tester's step; GROUP rows forward the script item to the item
// group of that id.

#include <iterator>

#include "benchrun/core/save_log.h"
#include "benchrun/items/audio/audio_type.h"
#include "benchrun/items/item_groups.h"
#include "benchrun/items/pmu/pmu_type.h"
#include "benchrun/items/rf/rf_groups.h"
#include "zvbttool/util/trace.h"

namespace zvbttool::benchrun {

namespace {

using step_method = errline_type (tester::*)(std::uint32_t, const std::string&, const errline_type&);

// The method is what runs; the step text is only for listings such as registry_table(). A row with
// a null method would be listed as not built and left out of the binding.
struct registry_row {
    std::uint32_t key;
    step_method method;
    const char* step;
};

// One name yields both the member pointer and its text, so the two cannot drift apart and a
// misspelt step fails to compile.
#define STEP(key, name) {key, &tester::name, #name}
// Instantiates run_element_item for the group id. Every group row therefore carries the same step
// text, and only the key and the template argument tell the rows apart.
#define GROUP(key, id) {key, &tester::run_element_item<id>, "run_element_item"}

// Keys of numbered items are the item number x 1000, so the system group's item 595 is 595000 and
// the laser power item 6250 is 6250000. Several keys may share one step, as 2100000 to 2150000 do
// with item_trim_rf_tx_power; the step gets the item number as an argument and can tell them apart
// by it. A group row also needs a matching item in the group's own binding table, as the system
// group shows.
const registry_row registry_rows[] = {
    // Steps bound directly.
    STEP(10, extitem_init),
    STEP(20, extitem_chk_btaddress),
    STEP(30, extitem_close_sbox),
    STEP(5000, item_bat_leakage),
    STEP(8000, item_check_pmu_boot),
    STEP(10000, item_sys_init),
    STEP(10100, extitem_power_on),
    STEP(20000, item_write_flash),
    STEP(39030, extitem_power_on_vodx),
    STEP(39050, extitem_connect),
    STEP(39100, extitem_dutalive),
    STEP(39200, extitem_checkIC),
    STEP(39400, extitem_chk_calibration_flag),
    STEP(55000, item_sys_pwrverify_ob),
    STEP(499100, extitem_pre_write_e2p),
    STEP(560000, item_eeprom_linkback),
    STEP(580000, item_eeprom_chksum_verify),
    STEP(590000, item_eeprom_wri_accsny),
    STEP(599100, extitem_reset_pre_write_e2p),
    STEP(1025000, item_pmu_pmuldo),
    STEP(1030000, item_pmu_boost),
    STEP(1050000, item_pmu_creldo),
    STEP(1100000, item_pmu_buck),
    STEP(1150000, item_pmu_buck_kw6108),
    STEP(1200000, item_pmu_coreldo_kw6105),
    STEP(1250000, item_pmu_buck_kw6105),
    STEP(1300000, item_pmu_hvldo),
    STEP(1310000, item_pmu_ldo31_codec_kw6102),
    STEP(1320000, item_pmu_vdd_io),
    STEP(1400000, item_pmu_chkbuck),
    STEP(1410000, item_pmu_chkbuck_kw6105),
    STEP(1450000, item_pmu_1V8_verify),
    STEP(1499100, extitem_set_calibflag_buck),
    STEP(1499200, extitem_chk_system_power),
    STEP(1499300, extitem_set_power_mode),
    STEP(1500000, item_pmu_sar),
    STEP(1549100, extitem_set_calibflag_sar),
    STEP(1550000, item_pmu_adin_volt_1),
    STEP(1600000, item_pmu_charg),
    STEP(1650000, item_pmu_charg),
    STEP(2079100, extitem_lock_rfmeter),
    STEP(2079200, extitem_set_cableloss),
    STEP(2079300, extitem_set_rf_auto_cal),
    STEP(2080000, item_rf_frequency),
    STEP(2081000, item_rf_frequency_gu),
    STEP(2100000, item_trim_rf_tx_power),
    STEP(2110000, item_trim_rf_tx_power),
    STEP(2120000, item_trim_rf_tx_power),
    STEP(2125000, item_trim_rf_tx_power),
    STEP(2130000, item_trim_rf_tx_power),
    STEP(2140000, item_trim_rf_tx_power),
    STEP(2150000, item_trim_rf_tx_power),
    STEP(2101000, item_txpower_gu0),
    STEP(2111000, item_txpower_gu1),
    STEP(2121000, item_txpower_gu2),
    STEP(2131000, item_txpower_gu3),
    STEP(2141000, item_txpower_gu4),
    STEP(2200000, item_trim_rf_tx_verify),
    STEP(2201000, item_rf_txverify_gu),
    STEP(2301000, item_rf_rxverify_gu),
    STEP(2999100, extitem_set_calibflag_rf),
    STEP(2999200, extitem_unlock_rfmeter),
    STEP(6050000, item_oth_gpio),
    STEP(6100000, item_oth_led),
    STEP(6200000, item_oth_cursinking),
    STEP(6250000, item_oth_laserpwr),
    STEP(7000100, extitem_audio_init),
    STEP(7499100, extitem_audio_finish),
    STEP(7530000, item_artificial_lb),
    STEP(7535000, item_artificial_btn),
    STEP(7699100, extitem_lock_4010link),
    STEP(7699200, extitem_set_cableloss_4010link),
    STEP(7899200, extitem_unlock_4010link),
    STEP(7999100, extitem_lock_8852script),
    STEP(7999200, extitem_set_cableloss_8852script),
    STEP(8999200, extitem_unlock_8852script),
    STEP(9850000, item_write_app_code),
    STEP(9870000, item_write_app_ui),
    STEP(9999100, extitem_wri_btaddr),
    STEP(9999110, extitem_fix_eeprom),
    STEP(9999120, nfc_write_dev_name),
    STEP(9999130, extitem_wri_calibration_flag),
    STEP(9999150, extitem_create_eep_chksum),
    STEP(9999160, extitem_wri_kw6301_rf_eep),
    STEP(9999190, extitem_eeprom_dump),
    STEP(9999200, extitem_power_off),
    STEP(9999240, end_of_test_bat_leakage),
    STEP(9999250, item_nfc_write_to_tag),
    STEP(9999300, extitem_save_log),
    STEP(9999500, extitem_alarm),
    STEP(9999600, extitem_open_sbox),
    // Forwarded to the group system.
    GROUP(15000, group_system),
    GROUP(40000, group_system),
    GROUP(45000, group_system),
    GROUP(50000, group_system),
    GROUP(57000, group_system),
    GROUP(60000, group_system),
    GROUP(70000, group_system),
    GROUP(100000, group_system),
    GROUP(110000, group_system),
    GROUP(120000, group_system),
    GROUP(150000, group_system),
    GROUP(250000, group_system),
    GROUP(260000, group_system),
    GROUP(500000, group_system),
    GROUP(550000, group_system),
    GROUP(595000, group_system),
    GROUP(1010000, group_system),
    GROUP(9600000, group_system),
    GROUP(9705000, group_system),
    GROUP(9800000, group_system),
    // Forwarded to the group pmu.
    GROUP(1160000, group_pmu),
    GROUP(1180000, group_pmu),
    GROUP(1185000, group_pmu),
    GROUP(1330000, group_pmu),
    GROUP(1350000, group_pmu),
    GROUP(1355000, group_pmu),
    GROUP(1370000, group_pmu),
    GROUP(1375000, group_pmu),
    GROUP(1380000, group_pmu),
    GROUP(1385000, group_pmu),
    GROUP(1460000, group_pmu),
    GROUP(1505000, group_pmu),
    GROUP(1510000, group_pmu),
    GROUP(1520000, group_pmu),
    GROUP(1560000, group_pmu),
    // Forwarded to the group rf.
    GROUP(2025000, group_rf),
    GROUP(2050000, group_rf),
    GROUP(2180000, group_rf),
    GROUP(2298000, group_rf),
    GROUP(2320000, group_rf),
    GROUP(2525000, group_rf),
    GROUP(2550000, group_rf),
    GROUP(2580000, group_rf),
    GROUP(2580000, group_rf),  // bound a second time: the later binding replaces the earlier
    GROUP(2581000, group_rf),
    GROUP(2590000, group_rf),
    GROUP(2640000, group_rf),
    GROUP(2641000, group_rf),
    GROUP(2671000, group_rf),
    GROUP(2680000, group_rf),
    GROUP(2681000, group_rf),
    GROUP(2701000, group_rf),
    GROUP(2801000, group_rf),
    GROUP(2811000, group_rf),
    GROUP(2911000, group_rf),
    GROUP(8905000, group_rf),
    // Forwarded to the group audio.
    GROUP(7140000, group_audio),
    GROUP(7145000, group_audio),
    GROUP(7150000, group_audio),
    GROUP(7155000, group_audio),
    GROUP(7160000, group_audio),
    GROUP(7162000, group_audio),
    GROUP(7165000, group_audio),
    GROUP(7167000, group_audio),
    GROUP(7170000, group_audio),
    GROUP(7172000, group_audio),
    GROUP(7175000, group_audio),
    GROUP(7177000, group_audio),
    GROUP(7180000, group_audio),
    GROUP(7185000, group_audio),
    GROUP(7200000, group_audio),
    GROUP(7202000, group_audio),
    GROUP(7205000, group_audio),
    GROUP(7207000, group_audio),
    GROUP(7250000, group_audio),
    GROUP(7255000, group_audio),
    GROUP(7260000, group_audio),
    GROUP(7262000, group_audio),
    GROUP(7264000, group_audio),
    GROUP(7270000, group_audio),
    GROUP(7300000, group_audio),
    GROUP(7400000, group_audio),
    GROUP(7450000, group_audio),
    GROUP(7455000, group_audio),
    GROUP(7460000, group_audio),
    GROUP(7462000, group_audio),
    GROUP(7464000, group_audio),
    GROUP(7466000, group_audio),
    GROUP(7467000, group_audio),
    GROUP(7468000, group_audio),
    // Forwarded to the group mt8852.
    GROUP(8000000, group_mt8852),
    GROUP(8050000, group_mt8852),
    GROUP(8100000, group_mt8852),
    GROUP(8150000, group_mt8852),
    GROUP(8200000, group_mt8852),
    GROUP(8250000, group_mt8852),
    GROUP(8300000, group_mt8852),
    GROUP(8350000, group_mt8852),
    GROUP(8400000, group_mt8852),
    GROUP(8605000, group_mt8852),
    GROUP(8610000, group_mt8852),
    GROUP(8615000, group_mt8852),
    GROUP(8620000, group_mt8852),
    GROUP(8625000, group_mt8852),
    GROUP(8630000, group_mt8852),
    GROUP(8805000, group_mt8852),
    GROUP(8810000, group_mt8852),
    GROUP(8815000, group_mt8852),
    GROUP(8820000, group_mt8852),
    GROUP(8825000, group_mt8852),
    GROUP(8830000, group_mt8852),
    // Forwarded to the group n4010.
    GROUP(7700000, group_n4010),
    GROUP(7705000, group_n4010),
    GROUP(7710000, group_n4010),
    GROUP(7715000, group_n4010),
    GROUP(7720000, group_n4010),
    GROUP(7725000, group_n4010),
    GROUP(7730000, group_n4010),
    GROUP(7735000, group_n4010),
    GROUP(7740000, group_n4010),
    GROUP(7805000, group_n4010),
    GROUP(7810000, group_n4010),
    GROUP(7815000, group_n4010),
    GROUP(7820000, group_n4010),
    GROUP(7825000, group_n4010),
    GROUP(7830000, group_n4010),
    GROUP(7835000, group_n4010),
};

#undef STEP
#undef GROUP

// Counts rows and not keys: 2580000 stands twice, so the 218 rows fill 217 entries of a tester's
// registry. Adding or removing a row means changing this number.
static_assert(std::size(registry_rows) == 218, "the registry binds 218 step functions");

}  // namespace

// Passes an empty hook, so production and tests share one creation path and differ only in the
// hook.
handle<tester> create_tester(int site, const site_run_config& config, site_instruments instruments)
{
    return create_tester_for_tests(site, config, std::move(instruments), registry_hook());
}

// The hook sees the complete registry and may replace or remove steps, because it runs after the
// binding and before init prepares the run from it.
handle<tester> create_tester_for_tests(int site, const site_run_config& config, site_instruments instruments,
                                       const registry_hook& hook)
{
    // The instruments are moved into the tester, so from here on they are reached through the
    // tester and no longer through the parameter.
    handle<tester> made(new tester(site, config, std::move(instruments.dut), std::move(instruments.board),
                                   std::move(instruments.rf)));
    // Has to follow the construction, since it takes the devices from the tester, and has to
    // precede the hook, whose changes it would otherwise overwrite.
    register_items(*made);
    // Done before init, which starts the site thread, so the turn is already taken when this run
    // begins. Any other site number leaves the turn alone.
    if (site == 1)
        log_site_turn().site_one_begins(made.get());   // site 2 of the same start waits for this run's row
    // An empty boost::function throws when called, hence the test.
    if (hook)
        hook(*made, made->registry);
    // No result is looked at: the caller receives the tester even when the preparation failed.
    made->init();
    return made;
}

// Lists the constant rows and not a tester's registry, so a key bound twice appears twice and
// changes made by a hook do not show.
std::vector<registry_entry> registry_table()
{
    std::vector<registry_entry> table;
    table.reserve(std::size(registry_rows));
    for (const registry_row& row : registry_rows)
        table.push_back({row.key, row.step, row.method != nullptr});
    return table;
}

// Needs the tester's instruments in place, because the groups receive their devices here. A second
// call makes new groups and binds every row again, which also undoes a hook's replacements for the
// keys in the table.
void register_items(tester& owner)
{
    const site_instruments& devices = owner.instruments;
    const int site = owner.site;
    // Each group gets the tester as its owner, the site number and the DUT and board. The groups
    // that work with the RF instrument get it as well: rf, mt8852 and n4010.
    owner.item_groups[group_system] = make_system_type(&owner, site, devices.dut, devices.board);
    owner.item_groups[group_pmu] = make_pmu_type(&owner, site, devices.dut, devices.board);
    owner.item_groups[group_audio] = make_audio_type(&owner, site, devices.dut, devices.board);
    owner.item_groups[group_rf] = make_rf_type(&owner, site, devices.dut, devices.board, devices.rf);
    owner.item_groups[group_mt8852] = make_mt8852_type(&owner, site, devices.dut, devices.board, devices.rf);
    owner.item_groups[group_n4010] = make_n4010_type(&owner, site, devices.dut, devices.board, devices.rf);

    // Plain assignment under the key makes the later of two equal rows win; an insert that keeps
    // existing entries would turn that around.
    for (const registry_row& row : registry_rows) {
        // A null member pointer must not reach the closure, as calling through it is undefined;
        // without an entry the key simply stays unbound.
        if (row.method == nullptr)
            continue;
        const step_method method = row.method;
        // A raw pointer and not a handle: the closure lives in the tester's own registry, and a
        // counted reference from there would keep the tester alive for ever. The closures must
        // therefore not be used after the tester is gone.
        tester* const bound = &owner;
        owner.registry[row.key] = [bound, method](std::uint32_t item, const std::string& params,
                                                  const errline_type& incoming) {
            // The item number, parameters and incoming result pass through unchanged, and the
            // step's result goes straight back to the caller.
            return (bound->*method)(item, params, incoming);
        };
    }
}

}  // namespace zvbttool::benchrun
