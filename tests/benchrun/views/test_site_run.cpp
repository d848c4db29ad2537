/*
 * Follows a RUN through run_site: refuse while busy, release the previous run, check the site,
 * prepare the request, then let the factory create the next run. The current run and the pending
 * address belong to the caller and are passed by reference, so they carry over from one call to
 * the next. The other tests cover the rules for when operator keys are accepted and how the views
 * read their settings from the data store.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/support/board_double.h"
#include "benchrun/views/site_run.h"
#include "benchrun/views/view_keys.h"
#include "benchrun/views/view_settings.h"
#include "support/device_keys.h"
#include "zvbttool/dut/dutbase.h"

namespace test_site_run {

using namespace zvbttool::benchrun;
using namespace zvbttool;
namespace dev = zvbttool::zvbtdev;

// Logs its own destruction, so a test can see when the owner lets go of it. It keeps only a
// reference to the log, which therefore has to outlive the run.
struct recorded_run final : site_run {
    explicit recorded_run(std::vector<std::string>& log) : log(log) {}
    ~recorded_run() override { log.push_back("released"); }
    void on_ui_reply(const ui_info& reply) override { log.push_back("reply " + std::to_string(reply.answer)); }
    std::vector<std::string>& log;
};

// Each probe gives the good answer, so a failed check in these tests can only come from the facts
// in the request.
site_probes healthy()
{
    site_probes p;
    p.board_alive = [](int) { return true; };
    p.release_board = [](int) {};
    p.attach_board = [](int, bool) { return true; };
    p.board_exists = [](int) { return true; };
    p.board_rf_init = [](int) { return true; };
    p.rf_exists = [](int) { return true; };
    p.rf_check = [](int, std::uint32_t) { return true; };
    return p;
}

// The RF instrument is left empty: the requests here name no RFINDEVICE, so only the DUT and the
// board are needed.
site_instruments devices(int)
{
    return {zvbttool::handle<dev::dutbase_type>(new dev::dutbase_type(L"USB", zv_test::kw6301_001_key, 115200)),
            zvbttool::handle<dev::test_board_type>(new zv_test::board_double()), {}};
}

TEST(run_site, ReleasesThePreviousRunBeforeTheCheckAndStartsTheNext)
{
    std::vector<std::string> log;
    std::unique_ptr<site_run> current = std::make_unique<recorded_run>(log);
    site_run_factory factory = [&log](int site, const site_run_config& config, site_instruments instruments) {
        // The entry records whether the callback and the DUT reached the factory, not just that it
        // was called.
        log.push_back("create " + std::to_string(site) + (config.callback ? " bound" : "") +
                      (instruments.dut ? " dut" : ""));
        return std::unique_ptr<site_run>(new recorded_run(log));
    };
    run_request request;
    request.variant = view_variant::two_site;
    request.site = 2;
    request.facts.site_count = 2;
    request.facts.header["GU"] = 1;
    request.prepare.address_mode = address_mode_range;
    request.prepare.callback = [](const ui_info&) {};
    request.devices = devices;
    std::uint64_t pending = no_pending_address;

    request.running = true;
    EXPECT_EQ(run_site(request, current, healthy(), pending, factory).status, run_attempt::busy);
    // A busy site must leave the old run alone: an empty log means it was neither released nor
    // replaced.
    EXPECT_TRUE(log.empty());

    request.running = false;
    auto attempt = run_site(request, current, healthy(), pending, factory);
    EXPECT_EQ(attempt.status, run_attempt::started);
    // The old run is gone before the new one is created, so two runs do not hold the site's
    // devices at the same time.
    EXPECT_EQ(log, (std::vector<std::string>{"released", "create 2 bound dut"}));
    current->on_ui_reply(ui_info::make_kind(5));

    // With a count of 1, site 2 fails the check. The run started above has already been released
    // by then, so current ends up null: a failed check does not bring the previous run back.
    request.facts.site_count = 1;
    attempt = run_site(request, current, healthy(), pending, factory);
    EXPECT_EQ(attempt.status, run_attempt::check_failed);
    EXPECT_EQ(attempt.text, "0000-97");
    EXPECT_EQ(current, nullptr);
}

TEST(run_site, BarCodeWithoutAddressStartsNoTester)
{
    int created = 0;
    site_run_factory factory = [&created](int, const site_run_config&, site_instruments) {
        ++created;
        return std::unique_ptr<site_run>();
    };
    run_request request;
    // GU is set so that the site check passes and the refusal comes from the prepare step, before
    // the factory is called.
    request.facts.header["GU"] = 1;
    request.prepare.address_input = true;
    request.devices = devices;
    std::unique_ptr<site_run> current;
    std::uint64_t pending = no_pending_address;
    auto attempt = run_site(request, current, healthy(), pending, factory);
    EXPECT_EQ(attempt.status, run_attempt::prepare_failed);
    EXPECT_EQ(attempt.text, "PLEASE INPUT BT-ADDRESS!!");
    EXPECT_EQ(created, 0);
}

// With two sites in use, both must be idle for F8. With a count of 1 only site 1 matters, so a
// running flag for site 2 is ignored, and a count of 0 refuses even when nothing runs.
TEST(view_keys, F8AndEnterGating)
{
    struct row {
        bool two_site;
        int count;
        bool r1, r2;
        bool f8;
    };
    for (const row& r : {row{false, 1, false, false, true}, row{false, 1, true, false, false},
                         row{true, 2, false, false, true}, row{true, 2, false, true, false},
                         row{true, 2, true, false, false}, row{true, 1, false, true, true},
                         row{true, 1, true, false, false}, row{true, 0, false, false, false}}) {
        EXPECT_EQ(operator_id_allowed(r.two_site, r.count, r.r1, r.r2), r.f8)
            << r.two_site << r.count << r.r1 << r.r2;
    }
    // The bar code rule is looser than F8: with two sites, one idle site is enough, and only both
    // running refuses it. Outside the two-site view it is refused even when idle.
    EXPECT_TRUE(two_site_barcode_allowed(true, 2, true, false));
    EXPECT_FALSE(two_site_barcode_allowed(true, 2, true, true));
    EXPECT_TRUE(two_site_barcode_allowed(true, 1, false, true));
    EXPECT_FALSE(two_site_barcode_allowed(false, 2, false, false));
}

class view_settings_test : public zv_test::station_store_test {};

TEST_F(view_settings_test, AddressInputAndSearchFromTheStore)
{
    // In the no-write mode the address is still asked for as long as the address check is on;
    // switching that flag off below ends the input.
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_no_write);
    dc_set_bool(BOOL_BTADDR_ENABLE_CHECK_ADDR, true);
    dc_set_bool(BOOL_ENABLE_SITE_READY, true);
    dc_set_string(STRI_BTADDR_SEARCH_TYPE, "keyword");
    dc_set_string(STRI_BTADDR_SEARCH_DATA, "MAC");
    auto settings = read_address_input();
    EXPECT_TRUE(settings.all_present);
    EXPECT_TRUE(settings.address_input);
    EXPECT_TRUE(settings.site_ready);
    std::uint64_t address = 0;
    // The keyword search takes the address that follows "MAC", so the serial number in front of it
    // does not get in the way.
    EXPECT_TRUE(find_bd_address("SN 1 MAC 001122AABBCC", settings.search, address));

    dc_set_bool(BOOL_BTADDR_ENABLE_CHECK_ADDR, false);
    EXPECT_FALSE(read_address_input().address_input);
    // One missing key is enough to clear all_present, although the other settings are still
    // stored.
    dc_remove_element(BOOL_ENABLE_SITE_READY);
    EXPECT_FALSE(read_address_input().all_present);
}

TEST_F(view_settings_test, ShowSettingsTakeTheScript)
{
    zvbttool::benchrun::msf_content script;
    script.header = {{"GU", "1"}, {"RFINDEVICE", "2002"}, {"PRODUCTNAME", "ZV"}};
    script.items = {{10, ""}, {2100, ""}};
    // Publishing puts the script where the settings reader looks. On the way back RFINDEVICE
    // becomes the number 2002, PRODUCTNAME is dropped because "ZV" is not a number, and item 2100
    // sets rf_items.
    publish_msf_to_dc(script);
    dc_set_size(SIZE_BTADDR_COUNT, 1000);
    auto settings = read_view_show_settings();
    EXPECT_EQ(settings.facts.header.at("RFINDEVICE"), 2002u);
    EXPECT_EQ(settings.facts.header.count("PRODUCTNAME"), 0u);
    EXPECT_TRUE(settings.facts.rf_items);
    EXPECT_EQ(settings.address_count, 1000u);
    // This test stores neither a device name setting nor an EEPROM size, so false and 4096 are
    // what the readers give without them.
    EXPECT_FALSE(settings.device_name);
    EXPECT_EQ(read_eeprom_size(), 4096u);
}

}  // namespace
