/*
 * These tests run the apply engine against a recording host instead of the window and the
 * hardware. The first ones check the pure parts: how a script and the settings become step keys,
 * table rows, need bits and a view request. The others make whole runs: a script is published to
 * the datacenter, steps are replaced by lambdas, reset_applied_state prepares the context and run
 * or start goes through the steps. A step reports success with an empty string and failure with
 * its error text. Results stay in the engine's context until a run succeeds, and on_finish_timer
 * then sets APPLIED.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/recording_host.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/env_settings.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "support/scratch_dir.h"

namespace test_apply_engine {

using namespace zvbttool;
using namespace zvbttool::benchrun;
using zvbttool::benchrun::msf_content;

class apply_engine_test : public zv_test::station_store_test {
protected:
    // gtest builds a new fixture for each test, so settings changed by one test are put back to
    // the defaults here before the next.
    apply_engine_test() { init_datacenter_defaults(); }

    // A loaded script of these items (empty parameters) and header GU 1.
    static void load_script(const std::vector<std::uint32_t>& items)
    {
        // This goes to the datacenter and not to the engine. The engine takes its copy in
        // reset_applied_state, so call this before the reset.
        msf_content script;
        script.header["GU"] = "1";
        for (const auto item : items)
            script.items[item] = "";
        publish_msf_to_dc(script);
    }

    // The fixed steps replaced by ones that pass, so a run needs no hardware.
    void stub_fixed_steps()
    {
        // Registering a key again replaces its step, so a test can call this first and then put a
        // failing step over one of these keys.
        for (const auto key : {step_key_setting, step_key_control_board, step_key_shielding_box,
                               step_key_connect_port, step_key_handler, step_key_finish})
            engine.register_step(key, [](apply_engine&, std::uint32_t) { return std::string(); });
    }

    // Must stay declared before the engine, which is built from it and, as the later member, is
    // destroyed first.
    zv_test::recording_host host;
    apply_engine engine{host};
};

// Builds the keys from a script that is not published. The needs come from the same items, so
// apart from these the result depends on the datacenter settings alone.
std::vector<std::uint32_t> keys_for(const std::vector<std::uint32_t>& items)
{
    msf_content script;
    for (const auto item : items)
        script.items[item] = "";
    return apply_step_keys(script, script_needs_of(script.items));
}

// An item's key is the item times 1000, so 250 gives 250000. The expected order is the order of
// execution: 200 comes before 150, and sorting the keys would break it.
TEST_F(apply_engine_test, KeyVectorsFollowTheSettingsAndTheScriptNeverSorted)
{
    using keys = std::vector<std::uint32_t>;
    EXPECT_EQ(keys_for({250}), (keys{100, 200, 150, 250000, 999}));

    // The type is compared without regard to case: "none_sbox" adds no step, while another type
    // puts 140 between 200 and 150.
    dc_set_string(STRI_SBOX_TYPE, "none_sbox");
    EXPECT_EQ(keys_for({250}), (keys{100, 200, 150, 250000, 999}));
    dc_set_string(STRI_SBOX_TYPE, "PKX_SBOX");
    EXPECT_EQ(keys_for({250}), (keys{100, 200, 140, 150, 250000, 999}));
    dc_remove_element(STRI_SBOX_TYPE);  // unreadable: the box step runs
    EXPECT_EQ(keys_for({250}), (keys{100, 200, 140, 150, 250000, 999}));
    // Puts the box type back so that 140 stays out of the handler case below.
    dc_set_string(STRI_SBOX_TYPE, "NONE_SBOX");

    // With the handler enabled and three items that have needs, the extra steps 860, 600, 700 and
    // 800 run after 150 and before the first item, again not in numeric order.
    dc_set_bool(BOOL_ENABLE_AUTO_HANDLER, true);
    EXPECT_EQ(keys_for({6250, 7000, 8000}),
              (keys{100, 200, 150, 860, 600, 700, 800, 6250000, 7000000, 8000000, 999}));
}

// Keys below 1000 are fixed steps and show item 0. Larger ones show the key divided by 1000, so
// 595000 gives 595. Descriptions are compared exactly, including the trailing space of 595.
TEST_F(apply_engine_test, RowsNameFixedStepsAndItems)
{
    const struct {
        std::uint32_t key;
        const char* item;
        const char* description;
    } rows[] = {
        {100, "0", "SETTING"},
        {700, "0", "Init Laser Meter"},
        {999, "0", "Apply Finish"},
        {250000, "250", "GPIO Check"},
        {595000, "595", "Write DUT local device name "},
        {1234000, "1234", ""},  // not in the catalogue
    };
    for (const auto& row : rows) {
        const apply_row made = make_step_row(row.key);
        EXPECT_EQ(made.item, row.item) << row.key;
        EXPECT_EQ(made.description, row.description) << row.key;
    }
}

// The needs are bits, and the rows sit on both sides of range limits: 7499 still has 0x8, 7500 has
// nothing. Some ranges add a bit to a common base: 2671 has 0x11000 plus 0x20000, 8650 has 0x12000
// plus 0x4000, and 8800 has 0x12000 plus 0x8000.
TEST_F(apply_engine_test, ScriptNeedsPerItemRange)
{
    const struct {
        std::uint32_t item;
        std::uint32_t needs;
    } rows[] = {
        {250, 0},
        {7000, 0x8},
        {7499, 0x8},
        {7500, 0},
        {6250, 0x10},
        {2079, 0x11000},
        {2671, 0x31000},
        {2911, 0x31000},
        {2999, 0x11000},
        {7700, 0x12000},
        {8000, 0x12000},
        {8650, 0x16000},
        {8800, 0x1A000},
        {9000, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(script_needs_of({{row.item, ""}}), row.needs) << row.item;
}

// A manual handler gives 0x333 for one site and 0x111 for another count, even 0. A missing count
// is taken as one site and a missing handler as manual. An automatic type gives 0x233 for one site
// and for two.
TEST_F(apply_engine_test, ViewAfterApplyByHandlerAndSiteCount)
{
    const struct {
        const char* handler;   // nullptr: no setting
        int sites;             // -1: no setting
        std::intptr_t view;
    } rows[] = {
        {"MANUAL", 1, 0x333}, {"manual", 2, 0x111}, {"MANUAL", 0, 0x111}, {"MANUAL", 7, 0x111},
        {"MANUAL", -1, 0x333}, {nullptr, 1, 0x333}, {"PKX_ATS", 1, 0x233}, {"HT3000", 2, 0x233},
    };
    // The rows share one datacenter, so each must set or remove both settings, or it would see
    // values left by the row before.
    for (const auto& row : rows) {
        if (row.handler != nullptr)
            dc_set_string(STRI_ATUO_HANDLER_TYPE, row.handler);
        else
            dc_remove_element(STRI_ATUO_HANDLER_TYPE);
        // The -1 mark must not reach the cast, which would store it as 4294967295 sites.
        if (row.sites >= 0)
            dc_set_size(SIZE_SITE_COUNT, static_cast<std::uint32_t>(row.sites));
        else
            dc_remove_element(SIZE_SITE_COUNT);
        EXPECT_EQ(apply_view_request(), row.view) << (row.handler ? row.handler : "none") << " " << row.sites;
    }
    // The handler disabled does not matter: an automatic type shows the handler view.
    dc_set_bool(BOOL_ENABLE_AUTO_HANDLER, false);
    dc_set_string(STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
    EXPECT_EQ(apply_view_request(), 0x233);
}

TEST_F(apply_engine_test, TheFirstFailureStopsTheRunBeforeThePermissionKey)
{
    load_script({250, 260});
    stub_fixed_steps();
    // Replaces the passing stub. The connect step is third, so two rows end as DONE and the rows
    // after it keep an empty status.
    engine.register_step(step_key_connect_port, [](apply_engine&, std::uint32_t) { return std::string("no port"); });
    // In operation mode a run that gets through its steps asks for the permission key. With the
    // mode on, a count of zero requests shows that the failure stopped the run first.
    dc_set_bool(APP_OPERATION_MODE, true);
    engine.reset_applied_state();
    engine.run();

    // Each row reads item, description and status. The rows for the steps that were not reached
    // are still in the table, because it is filled from the whole key list.
    EXPECT_EQ(host.table(), (std::vector<std::string>{"0|SETTING|DONE", "0|Init Control Board|DONE",
                                                      "0|Init Connect Port|FAIL", "250|GPIO Check|",
                                                      "260|" + make_step_row(260000).description + "|",
                                                      "0|Apply Finish|"}));
    EXPECT_EQ(host.permission_requests, 0);
    EXPECT_EQ(host.timers, 0);
    // ASSERT rather than EXPECT, since the next lines index the first ending and must not run when
    // there is none.
    ASSERT_EQ(host.endings.size(), 1u);
    EXPECT_FALSE(host.endings[0].applied);
    EXPECT_EQ(host.endings[0].error, "no port");
    EXPECT_EQ(engine.context().last_error, "no port");
    EXPECT_FALSE(apply_running());
}

// An exception counts as a failed step, with what() as the error. An empty what() must still give
// some text, because an empty error would read as success.
TEST_F(apply_engine_test, AThrowingStepFailsItsRowWithItsText)
{
    load_script({250});
    stub_fixed_steps();
    const struct {
        const char* what;
        bool expect_what;
    } rows[] = {{"link gone", true}, {"", false}};
    for (const auto& row : rows) {
        // The return type is spelled out because a body that only throws would be deduced as void.
        // Capturing the row by reference is fine here, as run() finishes within the same loop
        // pass.
        engine.register_step(250000, [&row](apply_engine&, std::uint32_t) -> std::string {
            throw std::runtime_error(row.what);
        });
        engine.reset_applied_state();
        engine.run();
        const std::vector<std::string> table = host.table();
        // Index 3 is the item's row: it follows the setting, control board and connect port rows.
        EXPECT_EQ(table[3], "250|GPIO Check|FAIL");
        EXPECT_EQ(table[4], "0|Apply Finish|");
        // The endings of both runs pile up in the host, so the current one is the last.
        const std::string& error = host.endings.back().error;
        EXPECT_FALSE(error.empty());
        if (row.expect_what) {
            EXPECT_EQ(error, row.what);
        }
    }
    EXPECT_EQ(host.endings.size(), 2u);
}

TEST_F(apply_engine_test, ACancelledPermissionKeyPublishesNothing)
{
    load_script({250});
    stub_fixed_steps();
    // The step writes to the context, not to the datacenter. That lets a run which ends without a
    // key drop the result.
    engine.register_step(250000, [](apply_engine& e, std::uint32_t) {
        e.context().results.eeprom_content = {1, 2, 3};
        return std::string();
    });
    dc_set_bool(APP_OPERATION_MODE, true);
    engine.reset_applied_state();
    engine.run();

    // The host was given no permission key, which stands for a cancelled prompt: the key is asked
    // for once and the run then ends as failed.
    EXPECT_EQ(host.permission_requests, 1);
    ASSERT_EQ(host.endings.size(), 1u);
    EXPECT_EQ(host.endings[0].error, text_permission_failed);
    EXPECT_FALSE(host.endings[0].applied);
    EXPECT_EQ(host.timers, 0);
    byte_vector content;
    EXPECT_FALSE(dc_get_bytes(EEPROM_CONTENT, content));
    // Starts as true so that the check below proves a stored false, not merely an untouched
    // variable.
    bool applied = true;
    EXPECT_TRUE(dc_get_bool(APPLIED, applied));
    EXPECT_FALSE(applied);
}

// Follows a successful run to its end: the results and the script are published when the steps are
// through, APPLIED and the saved settings come later with the finish timer.
TEST_F(apply_engine_test, ASuccessPublishesTheResultsAndTheScriptWithoutDecodedBlocks)
{
    msf_content script;
    script.header["GU"] = "1";
    script.items = {{250, ""}, {500, "PARAM"}};
    script.ext_data = {{"E2P_IMAGE", {"line"}}, {"OTHER", {"kept"}}};
    publish_msf_to_dc(script);
    stub_fixed_steps();
    // Erases the block from the context's script, as a step that has decoded it would. The
    // published script is this changed copy, so E2P_IMAGE is gone at the end and OTHER remains.
    engine.register_step(500000, [](apply_engine& e, std::uint32_t) {
        e.context().script.ext_data.erase("E2P_IMAGE");
        e.context().results.eeprom_content = {0xAA, 0x55};
        e.context().results.patch_byte_records.push_back(e2p_record(e2p_record::kind_data, "", 0x10, {1, 2}, 0));
        e.context().results.eeprom_has_write = true;
        return std::string();
    });
    dc_set_bool(APP_OPERATION_MODE, true);
    host.permission_key = "12345678";
    engine.reset_applied_state();
    engine.run();

    ASSERT_EQ(host.endings.size(), 1u);
    EXPECT_TRUE(host.endings[0].applied);
    EXPECT_EQ(host.endings[0].error, "");
    // The host only records the timer request, so the test calls on_finish_timer itself further
    // down.
    EXPECT_EQ(host.timers, 1);
    std::string key;
    EXPECT_TRUE(dc_get_string(APP_PERMISSION_KEY, key));
    EXPECT_EQ(key, "12345678");
    byte_vector content;
    EXPECT_TRUE(dc_get_bytes(EEPROM_CONTENT, content));
    EXPECT_EQ(content, (byte_vector{0xAA, 0x55}));
    EXPECT_FALSE(dc_get_bytes(EEPROM_VERIFY_CONTENT, content));  // empty results are not stored
    bool has_write = false;
    EXPECT_TRUE(dc_get_bool(EEPROM_HAS_WRITE, has_write));
    EXPECT_TRUE(has_write);
    ASSERT_EQ(get_e2p_patch().first.size(), 1u);
    EXPECT_EQ(get_e2p_patch().first[0].address, 0x10u);
    const auto blocks = get_msf_ext_data();
    EXPECT_EQ(blocks.count("E2P_IMAGE"), 0u);
    EXPECT_EQ(blocks.count("OTHER"), 1u);

    // The window's timer: APPLIED, the settings saved (sealed over the
    // script they name), the view.
    const zv_test::scratch_dir scripts;
    dc_set_string(STRI_MSF_PATH, scripts.write("script.msf", "PRODUCTNAME p\r\nENDS 1").string());
    const apply_end end = engine.on_finish_timer();
    bool applied = false;
    EXPECT_TRUE(dc_get_bool(APPLIED, applied));
    EXPECT_TRUE(applied);
    // The default settings count as manual with one site, which gives the same view as the first
    // row of the view test.
    EXPECT_EQ(end.view_request, 0x333);
    EXPECT_EQ(end.save_problems, "");
    EXPECT_EQ(reg_read_string("SIZE_SITE_COUNT"), "1");
    // The permission key is never saved with the settings.
    EXPECT_EQ(reg_read_string("APP_PERMISSION_KEY"), "");
}

// Plants leftovers both in the engine's context and in the datacenter, then checks that one reset
// clears the two. The script is the exception: the reset loads it into the context.
TEST_F(apply_engine_test, ResetClearsTheLastRunAndTheDatacenterImages)
{
    load_script({250});
    engine.context().last_error = "old";
    engine.context().script_needs = 0x10;
    engine.context().results.eeprom_content = {1};
    engine.context().mt8852_settings[1][0] = "B";
    dc_set_bytes(EEPROM_CONTENT, {1});
    dc_set_bytes(AUDIO_RAW_DATA_1K_TONE, {1});
    dc_set_string(SOUNDCARD_NAME, "card");
    dc_set_refptr(INSTRUMENT_DUT1_PTR, handle<refcount>());
    store_e2p_patch({{e2p_record()}, {}});

    engine.reset_applied_state();
    const apply_context& c = engine.context();
    EXPECT_EQ(c.last_error, "");
    EXPECT_EQ(c.script_needs, 0u);
    EXPECT_TRUE(c.results.eeprom_content.empty());
    EXPECT_TRUE(c.mt8852_settings.empty());
    // load_script wrote only to the datacenter, so finding the item here shows that the reset
    // copied the script over.
    EXPECT_EQ(c.script.items.count(250), 1u);
    byte_vector bytes;
    EXPECT_FALSE(dc_get_bytes(EEPROM_CONTENT, bytes));
    EXPECT_FALSE(dc_get_bytes(AUDIO_RAW_DATA_1K_TONE, bytes));
    // The name is reset to an empty string and can still be read, unlike the byte images and the
    // instrument pointer, which are removed.
    std::string card = "x";
    EXPECT_TRUE(dc_get_string(SOUNDCARD_NAME, card));
    EXPECT_EQ(card, "");
    EXPECT_TRUE(get_e2p_patch().first.empty());
    EXPECT_FALSE(dc_get_element(INSTRUMENT_DUT1_PTR));
    bool done = true;
    EXPECT_TRUE(dc_get_bool(IS_PARALLEL_TEST_DONE, done));
    EXPECT_FALSE(done);
}

// start() makes the run on a worker thread, unlike run(). A failed run must leave nothing behind
// that spoils the next one on the same engine.
TEST_F(apply_engine_test, AWorkerPerApplyEndsAndTheNextStartsClean)
{
    load_script({250});
    stub_fixed_steps();
    engine.register_step(250000, [](apply_engine&, std::uint32_t) { return std::string("first fails"); });
    engine.reset_applied_state();
    engine.start();
    // The ending arrives from the worker, so wait for it before reading the host's list.
    host.wait_endings(1);
    EXPECT_EQ(host.endings[0].error, "first fails");

    engine.register_step(250000, [](apply_engine&, std::uint32_t) { return std::string(); });
    engine.reset_applied_state();
    engine.start();  // joins the first worker
    host.wait_endings(2);
    EXPECT_TRUE(host.endings[1].applied);
    EXPECT_EQ(host.endings[1].error, "");
    // The finish row becomes DONE only when the steps before it passed; after a failure it keeps
    // an empty status.
    EXPECT_EQ(host.table().back(), "0|Apply Finish|DONE");
}

}  // namespace
