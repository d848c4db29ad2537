// A run on its site thread: how results chain, what the view is told, how
// the run ends and what it settles.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "benchrun/core/serial_counters.h"
#include "benchrun/registry/tester_registry.h"
#include "support/eventually.h"
#include "support/fixed_version_date.h"
#include "support/thread_virtual_clock.h"
#include "zvbttool/platform/sleep.h"
#include "tester_fixture.h"

namespace br = zvbttool::benchrun;

namespace test_tester_run {

class TesterRun : public zv_test::tester_test {};

// Builds a stub that logs its call and fails. Keys divisible by 1000 belong to items, and these
// hand an earlier failure on unchanged; other keys return their own failure regardless. So 50000
// keeps what item 20 reported, while 9999200 (remainder 200) replaces it.
br::step_function failing(std::shared_ptr<zv_test::step_log> log, std::uint32_t key, br::errline_type failure)
{
    return [log, key, failure](std::uint32_t, const std::string&, const br::errline_type& incoming) {
        log->add(key);
        return incoming.failed && key % 1000 == 0 ? incoming : failure;
    };
}

// Picks the values of one kind of notification in the order they were posted, so a test can check
// progress or item results apart from the full sequence.
std::vector<int> values_of(const std::vector<br::ui_info>& posts, int kind)
{
    std::vector<int> out;
    for (const auto& info : posts)
        if (info.kind == kind)
            out.push_back(info.value);
    return out;
}

TEST_F(TesterRun, PassingRunTellsTheViewEveryItem)
{
    load_script({{10, "CODETYPE 0"}, {20, ""}, {9850, ""}});
    const auto stubs = stub_hook({{20000, zv_test::passing_stub(steps, 20000)},
                                  {9850000, zv_test::passing_stub(steps, 9850000)}});
    // Wraps the stubs because the hook is handed the tester itself, which is the chance to give it
    // a run address before its steps are called.
    auto t = start([stubs](br::tester& owner, br::step_map& registry) {
        stubs(owner, registry);
        owner.run_address = 0x0011223344AAull;
    });
    t->join();
    // After the opening 6 and 3, each item adds 9, 4 and 10: its number, the progress and its
    // result. The run then closes with 7, 12 and 8.
    EXPECT_EQ(notes.kinds(), (std::vector<int>{6, 3, 9, 4, 10, 9, 4, 10, 9, 4, 10, 7, 12, 8}));
    const auto posts = notes.posts();
    EXPECT_EQ(values_of(posts, 9), (std::vector<int>{10, 20, 9850}));
    // Three items share 100 in whole numbers, 100 / 3 = 33, so the last value is 99 and not 100.
    EXPECT_EQ(values_of(posts, 4), (std::vector<int>{33, 66, 99}));
    EXPECT_EQ(values_of(posts, 10), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(posts[1].colour, 0xFF9600);
    // The last post carries the 48-bit run address as six hex pairs, leading zeros included.
    EXPECT_EQ(posts.back().text, "00:11:22:33:44:AA");
    EXPECT_EQ(notes.last_result().pass_flag, 1);
    EXPECT_EQ(notes.last_result().text, "");
}

TEST_F(TesterRun, FirstFailureIsKeptAndLaterItemsAreNotAnnounced)
{
    load_script({{10, "CODETYPE 0"}, {20, ""}, {50, ""}});
    auto t = start(stub_hook({{20000, failing(steps, 20000, br::errline_type(20, 5, "low"))},
                              {50000, failing(steps, 50000, br::errline_type(50, 7, "other"))}}));
    t->join();
    // Items 10 and 20 each post 9, 4 and 10. Item 50 comes after the failure and posts just its
    // progress, the lone 4. A failed run also ends on 12, without the 8 that follows a pass.
    EXPECT_EQ(notes.kinds(), (std::vector<int>{6, 3, 9, 4, 10, 9, 4, 10, 4, 7, 12}));
    EXPECT_EQ(values_of(notes.posts(), 10), (std::vector<int>{0, 1}));
    const auto result = notes.last_result();
    EXPECT_EQ(result.text, "20-05");
    EXPECT_EQ(result.item, 20);
    EXPECT_EQ(result.message, "low");
    // Every later step was still called.
    const auto called = steps->taken();
    EXPECT_NE(std::find(called.begin(), called.end(), 50000u), called.end());
    EXPECT_NE(std::find(called.begin(), called.end(), 9999600u), called.end());
}

// The result of a run is what its last step hands back, so a clean-up step that returns its own
// failure hides the earlier 20-05. A step that wants to keep the first failure has to return the
// incoming result.
TEST_F(TesterRun, FailingCleanUpStepReplacesTheResult)
{
    load_script({{20, ""}});
    auto t = start(stub_hook({{20000, failing(steps, 20000, br::errline_type(20, 5, "low"))},
                              {9999200, failing(steps, 9999200, br::errline_type(0, 60, "power off"))}}));
    t->join();
    EXPECT_EQ(notes.last_result().text, "0000-60");
}

// An exception becomes a failure with code 1 and the exception's text as message. The item number
// comes from the key: 20000 gives item 20, while the fixed step 9999500 gives item 0 and so
// "0000-01".
TEST_F(TesterRun, ExceptionFailsItsStepAndTheRunGoesOn)
{
    load_script({{20, ""}});
    const auto throwing = [](std::uint32_t, const std::string&, const br::errline_type&) -> br::errline_type {
        throw std::runtime_error("boom");
    };
    auto t = start(stub_hook({{20000, throwing}}));
    t->join();
    auto result = notes.last_result();
    EXPECT_EQ(result.item, 20);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, "boom");
    const auto called = steps->taken();
    EXPECT_NE(std::find(called.begin(), called.end(), 9999600u), called.end());

    zv_test::recording_callback fresh;
    notes = fresh;
    // The script loaded above is still in place, so this second run has the same plan and differs
    // just in which step throws.
    auto fixed = start(stub_hook({{9999500, throwing}}));
    fixed->join();
    result = notes.last_result();
    EXPECT_EQ(result.text, "0000-01");
    EXPECT_EQ(result.message, "boom");
}

TEST_F(TesterRun, RunWithoutCallbackPostsNothingAndEnds)
{
    load_script({{20, ""}});
    br::site_run_config config;
    // The tester is created directly with a default config, which holds no callback. The steps
    // that were logged show that the run went ahead instead of stopping at the first post.
    auto t = br::create_tester_for_tests(1, config, {}, stub_hook());
    t->join();
    EXPECT_FALSE(steps->taken().empty());
}

TEST_F(TesterRun, StartTimeComesFromTheLocalTime)
{
    // Pins the local time for as long as the object lives, so it has to stay in scope until the
    // run has been joined.
    zv_test::fixed_version_date fixed("1.0.0.0", {2026, 3, 4, 5, 6, 7, 890});
    load_script({});
    auto t = start(stub_hook());
    t->join();
    EXPECT_EQ(t->start_time.month, 3);
    EXPECT_EQ(t->start_time.day, 4);
    EXPECT_EQ(t->start_time.hour, 5);
    EXPECT_EQ(t->start_time.minute, 6);
    EXPECT_EQ(t->start_time.second, 7);
    EXPECT_EQ(t->start_time.millisecond, 890);
}

TEST_F(TesterRun, ResultNotificationCarriesHandlerFields)
{
    struct row {
        const char* handler;
        const char* total;
        const char* serial;
    };
    // The record holds a total time and the config a serial in every row, but the handler type
    // decides what is sent. A manual handler gets neither, HT3000 gets the time, and PKX_ATS gets
    // both in either letter case.
    const row rows[] = {{"manual", "", ""}, {"PKX_ATS", "12", "SN9"}, {"pkx_ats", "12", "SN9"}, {"HT3000", "12", ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.handler);
        zv_test::recording_callback fresh;
        br::site_run_config config;
        config.callback = fresh.callback();
        config.handler_serial = "SN9";   // the SN the handler handed over with the DUT
        // No run is started: the tester is built, its items are registered and show_test_result is
        // called by hand, so the posts are just the 7 and 12 of the result itself.
        zvbttool::handle<br::tester> t(new br::tester(1, config, {}, {}, {}));
        br::register_items(*t);
        zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, r.handler);
        t->set_result_value("000035:TOTALTIME(sec)", "12");
        t->show_test_result(br::errline_type(7, 3, "bad"));
        EXPECT_EQ(fresh.kinds(), (std::vector<int>{7, 12}));
        const auto result = fresh.last_result();
        EXPECT_EQ(result.total_time, r.total);
        EXPECT_EQ(result.handler_serial, r.serial);
        EXPECT_EQ(result.text, "7-03");
    }
}

// A reply of another kind must neither change the stored answer nor set the event, or a waiting
// step would wake up with an answer nobody gave. A wait of 0 just polls, and the first successful
// poll uses the signal up.
TEST_F(TesterRun, ReplyOfKindFiveOnlyIsTaken)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    br::ui_info other = br::ui_info::make_kind(4);
    other.answer = 9;
    t->on_ui_reply(other);
    EXPECT_EQ(t->settings.operator_answer, 0);
    EXPECT_FALSE(t->reply_event.wait_for(0));
    br::ui_info reply = br::ui_info::make_kind(5);
    reply.answer = 7;
    t->on_ui_reply(reply);
    EXPECT_EQ(t->settings.operator_answer, 7);
    EXPECT_TRUE(t->reply_event.wait_for(0));
    EXPECT_FALSE(t->reply_event.wait_for(0));   // auto-reset
}

TEST_F(TesterRun, OutputLinesAndStatusClearGoToTheCallback)
{
    zv_test::recording_callback fresh;
    br::site_run_config config;
    config.callback = fresh.callback();
    zvbttool::handle<br::tester> t(new br::tester(2, config, {}, {}, {}));
    br::register_items(*t);
    t->output_msg("line");
    t->post_ui_status_clear();
    // A group has no callback of its own in this test; its line arrives through that of the tester
    // it was registered with.
    t->item_groups[br::group_system]->output_msg("group line");
    const auto posts = fresh.posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].kind, 11);
    EXPECT_EQ(posts[0].text, "line");
    EXPECT_EQ(posts[1].kind, 8);
    EXPECT_EQ(posts[1].text, "");
    EXPECT_EQ(posts[2].text, "group line");
}

TEST_F(TesterRun, RecordReadsAbsentValuesAndItemStates)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    // A column that was never set reads as zero in the form its kind asks for, so the same name
    // gives "0", "0.0000" or "0x00". The device name below is an exception with a default text of
    // its own.
    EXPECT_EQ(t->get_result_value("123400:X", 0), "0");
    EXPECT_EQ(t->get_result_value("123400:X", 1), "0");
    EXPECT_EQ(t->get_result_value("123400:X", 2), "0");
    EXPECT_EQ(t->get_result_value("123400:X", 3), "0.0000");
    EXPECT_EQ(t->get_result_value("123400:X", 4), "0x00");
    EXPECT_EQ(t->get_result_value("XXXXXX_NFC_DEVICE_NAME", 1), "default device name");

    // Items 8000 and 7700 give 2 while nothing has failed, and a failed incoming result turns 8000
    // to 1. Item 8050 gives 0 and follows the value stored under its own number: FALSE makes it 1,
    // PASS makes it 0 again.
    EXPECT_EQ(t->check_item_state(8000, {}), 2);
    EXPECT_EQ(t->check_item_state(7700, {}), 2);
    EXPECT_EQ(t->check_item_state(8000, br::errline_type(1, 1, "")), 1);
    EXPECT_EQ(t->check_item_state(8050, {}), 0);
    t->set_result_value("8050", "FALSE");
    EXPECT_EQ(t->check_item_state(8050, {}), 1);
    t->set_result_value("8050", "PASS");
    EXPECT_EQ(t->check_item_state(8050, {}), 0);

    static constexpr br::column_row table[] = {{0, "058000:ITEM NO"}, {3, "058001:V"}, {8, ""}};
    t->declare_result_columns(table);
    // A merge adds new names but does not overwrite a declared kind: V stays 3 although the merge
    // offers 1. The three columns are ITEM NO, V and TIME, so the row of kind 8 adds none.
    t->merge_result_columns({{"058001:V", 1}, {"058099:TIME", 0}});
    EXPECT_EQ(t->columns.at("058001:V"), 3);
    EXPECT_EQ(t->columns.at("058099:TIME"), 0);
    EXPECT_EQ(t->columns.size(), 3u);
}

TEST_F(TesterRun, CountersSettleOnlyTextsOfTheirExactLength)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    // number is passed in and out: set reads the next number from it, and take writes the number
    // handed out into it.
    std::uint64_t number = 100;
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_set, number);
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_take, number);
    ASSERT_EQ(number, 100u);

    // Fifteen digits: not the accessory serial's length, nothing released.
    t->set_result_value("XXXXXX_CTRL_SPP_ACCSN", "000000000000100");
    t->update_dc_counters(false);
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_take, number);
    // Number 100 is still held, so the next one is 101. That one is not given back later in the
    // test.
    EXPECT_EQ(number, 101u);

    // Sixteen digits: a failed run gives the number back to the pool.
    t->set_result_value("XXXXXX_CTRL_SPP_ACCSN", "0000000000000100");
    t->update_dc_counters(false);
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_take, number);
    EXPECT_EQ(number, 100u);

    // A passed run commits it: the next take moves on.
    t->update_dc_counters(true);
    br::make_serial_number(br::serial_kind_accessory, br::serial_op_take, number);
    // The commit settles 100, and 101 was already handed out above, so the next free number is
    // 102.
    EXPECT_EQ(number, 102u);
}

TEST_F(TesterRun, CableLossOfTheSite)
{
    zvbttool::handle<br::tester> one(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*one);
    zvbttool::handle<br::tester> two(new br::tester(2, {}, {}, {}, {}));
    br::register_items(*two);
    zvbttool::handle<br::tester> three(new br::tester(3, {}, {}, {}, {}));
    br::register_items(*three);
    // Checked before any setting exists, so 1.0 is the default. Site 3 still gets it at the end,
    // since the settings of sites 1 and 2 do not apply to it. The same testers are asked again,
    // which shows that the loss is looked up on each call.
    EXPECT_EQ(one->get_site_cable_loss(), 1.0);
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 2.5);
    zvbttool::dc_set_double(br::DOUB_SITE2_CABLE_LOSS, 3.5);
    EXPECT_EQ(one->get_site_cable_loss(), 2.5);
    EXPECT_EQ(two->get_site_cable_loss(), 3.5);
    EXPECT_EQ(three->get_site_cable_loss(), 1.0);
}

TEST_F(TesterRun, ScriptAccessors)
{
    load_script({{10, "CODETYPE 3 IOVOLTAGE 0"}, {8000, "ENEXT TRUE"}, {8905, ""}});
    br::msf_content script;
    br::load_msf_content(script);
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    br::load_msf_content(t->script);
    // Added after the script has been loaded into the tester, so that loading cannot replace it.
    // get_shared_bytes finds it by name and gives an empty list for a name that is not there.
    t->script.ext_data["GPIO"] = {"a", "b"};
    // Turns the script into settings: the parameter text of item 10 is read as name and value
    // pairs, giving code type 3 and I/O voltage 0. get_item_params below still returns the raw
    // text, and an empty one for an item not in the script.
    EXPECT_TRUE(t->init_variable());
    EXPECT_EQ(t->settings.code_type, 3u);
    EXPECT_EQ(t->settings.io_voltage, 0u);
    EXPECT_EQ(t->settings.rf_model, 2003u);
    EXPECT_TRUE(t->settings.extended_log);
    EXPECT_TRUE(t->settings.sensitivity_log);
    EXPECT_EQ(t->get_item_params(10), "CODETYPE 3 IOVOLTAGE 0");
    EXPECT_EQ(t->get_item_params(11), "");
    EXPECT_EQ(t->get_shared_bytes("GPIO"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(t->get_shared_bytes("NONE").empty());
    EXPECT_EQ(br::tester::get_eeprom_dut_max_size(), 65536u);
    zvbttool::dc_remove_element(br::EEPROM_DUT_MAX_SIZE);
    // Without the setting the size is the largest 32-bit value, which no smaller size can exceed.
    EXPECT_EQ(br::tester::get_eeprom_dut_max_size(), 0xFFFFFFFFu);
}

TEST(TesterDevices, StartFlagOfADeviceKey)
{
    EXPECT_EQ(br::find_device_row(0x12345678), 1);   // no chip object: 1
    EXPECT_EQ(br::find_device_row(0x07C0A01C), 1);   // chip models answer true
}

// Every thread starts from the clock's 500 and moves on by its own pauses. This thread reaches 700
// after 200 ms and the other one 550 after 50 ms, without either changing the other's tick or
// slept total. The join makes the two captured values safe to read without a lock.
TEST(ThreadVirtualClock, PausesMoveOnlyTheirOwnThreadsTick)
{
    zv_test::thread_virtual_clock clock(500);
    EXPECT_EQ(zvbttool::platform::time_get_time(), 500u);
    zvbttool::platform::sleep_ms(200);
    EXPECT_EQ(zvbttool::platform::time_get_time(), 700u);
    std::uint32_t other_before = 0, other_after = 0;
    std::thread other([&] {
        other_before = zvbttool::platform::time_get_time();
        zvbttool::platform::sleep_ms(50);
        other_after = zvbttool::platform::time_get_time();
    });
    other.join();
    EXPECT_EQ(other_before, 500u);
    EXPECT_EQ(other_after, 550u);
    EXPECT_EQ(zvbttool::platform::time_get_time(), 700u);
    EXPECT_EQ(zv_test::thread_virtual_clock::slept_ms(), 200u);
}

// A thread that stops pausing (a read from a silent device, which polls the
// tick) sees its tick follow real time once the stall grace is over, so the
// read's time-out ends it; a thread that never paused keeps its tick.
TEST(ThreadVirtualClock, AStalledThreadsTickFollowsRealTimeAfterTheGrace)
{
    zv_test::thread_virtual_clock clock(500, zv_test::thread_virtual_clock::ticks::virtual_ticks,
                                        std::chrono::milliseconds(20));
    zvbttool::platform::sleep_ms(200);
    // The tick is 700 here, so the deadline is 1200. No pause follows, which means that just the
    // move to real time after the 20 ms grace can carry the tick past it.
    const std::uint32_t deadline = zvbttool::platform::time_get_time() + 500;
    EXPECT_TRUE(zv_test::eventually([&] { return zvbttool::platform::time_get_time() > deadline; },
                                    std::chrono::seconds(10)));
    // The tick never runs back at the next pause.
    const std::uint32_t before_pause = zvbttool::platform::time_get_time();
    zvbttool::platform::sleep_ms(10);
    EXPECT_GE(zvbttool::platform::time_get_time(), before_pause + 10);
    // The sum of the two pauses, 200 + 10. Time that passed while the tick followed the real clock
    // does not count as slept.
    EXPECT_EQ(zv_test::thread_virtual_clock::slept_ms(), 210u);
    std::uint32_t never_paused = 0;
    std::thread other([&] { never_paused = zvbttool::platform::time_get_time(); });
    other.join();
    EXPECT_EQ(never_paused, 500u);
}

TEST_F(TesterRun, SiteOneTellsWhyItsRunEndsWithoutALogRow)
{
    std::vector<br::log_release_reason> reasons;
    std::mutex lock;
    // The hook is shared by the whole process, so the previous one is kept and put back at the
    // end. It may be called from a site thread, hence the lock around the list.
    const auto previous = br::set_log_release_hook([&](br::log_release_reason reason) {
        const std::lock_guard<std::mutex> guard(lock);
        reasons.push_back(reason);
    });

    load_script({{80, ""}});
    (void)start({});                                       // failed set-up
    load_script({{20, ""}});
    start(stub_hook())->join();                            // no save-log step in the plan
    start(stub_hook(), {}, 2)->join();                     // site 2: nothing
    zvbttool::dc_set_bool(br::BOOL_ENABLE_LOGGER, true);
    start(stub_hook())->join();                            // the plan has its save-log step
    // Four starts give two reasons. Site 2 does not report, and with the logger on the plan holds
    // its save-log step, so that run has nothing to explain.
    EXPECT_EQ(reasons, (std::vector<br::log_release_reason>{br::log_release_reason::failed_init,
                                                            br::log_release_reason::ended_without_log}));

    // Stopped during a step.
    reasons.clear();
    // Tells this thread that the step is running. The step's lambda holds references to this flag
    // and to owner, so both are declared before the tester and outlive it.
    std::atomic<bool> reached{false};
    br::tester* owner = nullptr;
    const auto stubs = stub_hook();
    auto t = start([&](br::tester& tester, br::step_map& registry) {
        stubs(tester, registry);
        owner = &tester;
        // Set after the stubs have been registered, so that they cannot replace it. The step waits
        // until a stop is requested, which keeps the run in the middle of item 20 for as long as
        // the test needs.
        registry[20000] = [&](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            reached = true;
            while (!owner->stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return incoming;
        };
    });
    // Resetting before the step has begun could stop the run at another point, so the test waits
    // for the flag first.
    while (!reached)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Destroying the tester has to request the stop, or the step's loop would not end. The logger
    // is still on from above, so the stop is reported even though the plan has a save-log step.
    t.reset();
    EXPECT_EQ(reasons, (std::vector<br::log_release_reason>{br::log_release_reason::stopped}));
    // Without this, later tests would call a lambda that refers to locals of this function that no
    // longer exist.
    br::set_log_release_hook(previous);
}

}  // namespace test_tester_run
