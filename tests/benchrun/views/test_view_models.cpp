/*
 * Exercises the logic behind the bench windows without opening one: counters, output splitting,
 * the EEPROM progress step, the notification queue and the two view models. In the two-site tests,
 * tester threads append notifications to a queue, one take empties it as a batch, and the model
 * turns that batch into display state plus events for the window. The single-view test skips the
 * queue and applies each notification by hand, so it can look at the display between steps. The
 * queue tests pin down when an append schedules a drain and when it relies on one already due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchrun/views/notification_queue.h"
#include "benchrun/views/prepare_site.h"
#include "benchrun/views/output_tokens.h"
#include "benchrun/views/single_view_model.h"
#include "benchrun/views/two_site_model.h"
#include "benchrun/views/view_counters.h"
#include "benchrun/support/ui_notes.h"

namespace test_view_models {

using namespace zvbttool::benchrun;

using zv_test::note;
using zv_test::result;

// Only passes lower the remaining number: 1000 - 40 = 960, and the failure leaves it alone while
// still raising the total to 41. Each text is padded with zeros to five digits.
TEST(view_counters, FortyPassesInRangeWithCount1000LeaveRemain960)
{
    view_counters counters;
    counters.reset(1000, address_mode_range);
    for (int i = 0; i < 40; ++i) {
        counters.count(true);
    }
    counters.count(false);
    EXPECT_EQ(counters.remain_text(), "00960");
    EXPECT_EQ(counters.pass_text(), "00040");
    EXPECT_EQ(counters.fail_text(), "00001");
    EXPECT_EQ(counters.total_text(), "00041");
    EXPECT_TRUE(counters.remain_shown());
    EXPECT_EQ(counters.remain_colour(), 0x80FFFFu);
}

TEST(view_counters, RemainHiddenOutsideRangeAndWrapsPastTheCount)
{
    // Outside range mode the colour must read 0 as well, not just the shown flag.
    for (std::uint32_t mode : {2u, 3u, 5u, 6u, 7u}) {
        view_counters counters;
        counters.reset(1, mode);
        EXPECT_FALSE(counters.remain_shown()) << mode;
        EXPECT_EQ(counters.remain_colour(), 0u) << mode;
    }
    view_counters counters;
    // The count of 1 is used up by the first pass, so the second takes the unsigned value from 0
    // to 0xFFFFFFFF. The text reads those bits as signed: -1 padded to five characters gives
    // "-0001".
    counters.reset(1, address_mode_range);
    counters.count(true);
    counters.count(true);
    EXPECT_EQ(counters.remain(), 0xFFFFFFFFu);   // kept as the station always showed it
    EXPECT_EQ(counters.remain_text(), "-0001");
}

TEST(tokenize_output, CutsLongTokensAndJoinedTexts)
{
    const std::string long_token(300, 'x');
    // A token keeps at most 255 characters. The joined text has the same limit but spends one
    // character on the space it puts before each token, so only 254 of the 300 remain.
    EXPECT_EQ(tokenize_output(long_token), (std::vector<std::string>{std::string(255, 'x')}));
    EXPECT_EQ(joined_output(long_token), " " + std::string(254, 'x'));
    // Runs of blanks and tabs count as one separator.
    EXPECT_EQ(joined_output("a  b\tc"), " a b c");
}

TEST(tokenize_output, RowsHoldTheFirstThreeTokens)
{
    // There are exactly three cells whatever the input: tokens past the third are dropped, and
    // missing ones become empty strings, even for empty output.
    EXPECT_EQ(output_rows("one two three four five"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(output_rows("alone"), (std::vector<std::string>{"alone", "", ""}));
    EXPECT_EQ(output_rows(""), (std::vector<std::string>{"", "", ""}));
}

TEST(eeprom_progress_step, StepsBySizeAndFlagAndStopsAt990)
{
    struct row {
        std::uint32_t size;
        bool fast;
        std::uint32_t step;
    };
    // A larger EEPROM moves the bar more slowly, and the fast flag lengthens the step. The
    // 100-byte row breaks that trend: it steps by 100 where 128 bytes step by 333.
    for (const row& r : {row{1280, false, 33}, row{1280, true, 62}, row{4096, false, 10}, row{100, false, 100},
                         row{128, false, 333}, row{128, true, 1000}}) {
        EXPECT_EQ(eeprom_progress_step(r.size, r.fast), r.step) << r.size << (r.fast ? " fast" : "");
    }
    // At 1280 bytes without the flag the step is 33, so tick 30 lands on 30 * 33 = 990 exactly,
    // and the last ten ticks must not move it.
    std::uint32_t position = 0;
    for (int tick = 0; tick < 40; ++tick) {
        position = eeprom_progress_next(position, 1280, false);
    }
    EXPECT_EQ(position, 990u);
}

TEST(notification_queue, OneDrainTakesEverythingInArrivalOrder)
{
    int schedules = 0;
    notification_queue queue([&schedules] { ++schedules; });
    queue.append(1, note(ui_info::kind_status, 0, "first"));
    queue.append(2, note(ui_info::kind_status, 0, "second"));
    // The second append finds a drain already pending and must not schedule another.
    EXPECT_EQ(schedules, 1);
    auto taken = queue.take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].info.text, "first");
    EXPECT_EQ(taken[1].site, 2);
    // Taking the entries clears the pending state. As the window did not ask to follow up, the
    // next append has to schedule its own drain.
    EXPECT_FALSE(queue.drain_pending());
    queue.append(1, note(ui_info::kind_end));
    EXPECT_EQ(schedules, 2);
}

// While a stream goes on, the window follows each drain that found entries
// with the next one, and the appends schedule nothing; a drain that finds
// nothing ends that, and the next append schedules a drain again.
TEST(notification_queue, DrainThatFoundEntriesIsFollowedWithoutASchedule)
{
    int schedules = 0;
    notification_queue queue([&schedules] { ++schedules; });
    EXPECT_FALSE(queue.follow_with_drain());   // nothing taken yet
    queue.append(1, note(ui_info::kind_status, 0, "first"));
    EXPECT_EQ(schedules, 1);
    EXPECT_EQ(queue.take().size(), 1u);
    // A true answer binds the caller to drain once more: from here the appends schedule nothing,
    // so entries would be stranded if that drain never came.
    ASSERT_TRUE(queue.follow_with_drain());
    queue.append(1, note(ui_info::kind_status, 0, "second"));
    queue.append(2, note(ui_info::kind_status, 0, "third"));
    EXPECT_EQ(schedules, 1);   // the following drain takes them
    EXPECT_TRUE(queue.drain_pending());
    EXPECT_EQ(queue.take().size(), 2u);
    EXPECT_FALSE(queue.drain_pending());   // nothing waits, though a drain follows
    ASSERT_TRUE(queue.follow_with_drain());
    EXPECT_TRUE(queue.take().empty());
    EXPECT_FALSE(queue.follow_with_drain());   // the stream stopped
    queue.append(2, note(ui_info::kind_end));
    EXPECT_EQ(schedules, 2);
}

// An append between a drain's take and its follow-up has scheduled a drain
// already: the window does not add a second one.
TEST(notification_queue, AppendBeforeTheFollowUpKeepsItsOwnSchedule)
{
    int schedules = 0;
    notification_queue queue([&schedules] { ++schedules; });
    queue.append(1, note(ui_info::kind_status, 0, "first"));
    EXPECT_EQ(queue.take().size(), 1u);
    queue.append(1, note(ui_info::kind_status, 0, "second"));
    EXPECT_EQ(schedules, 2);
    EXPECT_FALSE(queue.follow_with_drain());
    EXPECT_EQ(queue.take().size(), 1u);
}

TEST(notification_queue, SiteThreadAppendsWhileTheWindowRendersADrain)
{
    // A queue built without a callback still accepts appends; this test takes the entries itself.
    notification_queue queue;
    queue.append(1, note(ui_info::kind_progress, 1));
    std::mutex render_lock;
    std::condition_variable render_cv;
    bool rendering = false;
    bool appended = false;
    std::thread window([&] {
        auto drained = queue.take();
        std::unique_lock<std::mutex> guard(render_lock);
        rendering = true;
        render_cv.notify_all();
        // The render waits for the site thread: a site thread blocked by the
        // drain would deadlock here.
        render_cv.wait(guard, [&] { return appended; });
    });
    {
        // Waiting for the flag guarantees that the window has finished its take before the next
        // append. The window's own wait releases render_lock, which lets this thread get on.
        std::unique_lock<std::mutex> guard(render_lock);
        render_cv.wait(guard, [&] { return rendering; });
    }
    queue.append(1, note(ui_info::kind_progress, 2));
    {
        std::lock_guard<std::mutex> guard(render_lock);
        appended = true;
    }
    render_cv.notify_all();
    window.join();
    // The window's take removed the first entry, so the one left is the append made during the
    // render.
    EXPECT_EQ(queue.take().size(), 1u);
}

// A tester stand-in: plays its scripted notifications from its own thread.
class scripted_tester {
public:
    // The thread starts inside the constructor and keeps a reference to the queue, so the queue
    // must outlive this object. The script is moved into the thread's function, and the caller's
    // copy is not touched.
    scripted_tester(notification_queue& queue, int site, std::vector<ui_info> script)
        : thread([&queue, site, script = std::move(script)] {
              for (const auto& info : script) {
                  queue.append(site, info);
              }
          })
    {
    }
    // Joining here makes the end of the enclosing block the point where the whole script has been
    // appended; the tests read the queue only after that.
    ~scripted_tester() { thread.join(); }

private:
    std::thread thread;
};

TEST(two_site_model, BurstOfProgressRendersItsLastValueOnce)
{
    // Atomic because the callback runs inside append, on the tester's thread.
    std::atomic<int> schedules{0};
    notification_queue queue([&schedules] { ++schedules; });
    {
        std::vector<ui_info> burst;
        for (int i = 1; i <= 10000; ++i) {
            // The values cycle through 0 to 100 and the loop ends on 10000 % 101 = 1, so the 42
            // added afterwards can only show if the last note wins.
            burst.push_back(note(ui_info::kind_progress, i % 101));
        }
        burst.push_back(note(ui_info::kind_progress, 42));
        scripted_tester site1(queue, 1, burst);
    }
    EXPECT_EQ(schedules.load(), 1);
    two_site_model model;
    model.apply_all(queue.take());
    EXPECT_EQ(model.site(1).run_progress, 42);
    EXPECT_EQ(model.site(2).run_progress, 0);
}

TEST(two_site_model, WhatEachKindChanges)
{
    // Only item 500 has a name here. Item 9705 gets an empty one, which leaves two spaces after
    // the colon in its heading.
    two_site_model model([](std::uint32_t item) { return item == 500 ? std::string("WRITE EEPROM") : std::string(); });
    model.counters().reset(100, address_mode_range);
    notification_queue queue;
    {
        scripted_tester site1(queue, 1,
                              {note(0), note(ui_info::kind_start), note(ui_info::kind_item_start, 500),
                               note(ui_info::kind_output, 0, "one two three four five"),
                               note(ui_info::kind_status, 0, "Writing flash code"), note(view_kind_item_progress, 7),
                               note(ui_info::kind_item_end, 1), result(true), note(ui_info::kind_end)});
    }
    {
        scripted_tester site2(queue, 2,
                              {note(ui_info::kind_item_start, 9705), note(ui_info::kind_output, 0, "alone"),
                               note(ui_info::kind_reply, 0, "Is the LED on?"), result(false, "9705-03"),
                               note(ui_info::kind_nfc_state, 0), note(ui_info::kind_nfc_state, 2),
                               note(ui_info::kind_end)});
    }
    // Set by hand so that the false values checked below must come from the batch; site 2's script
    // holds no start note.
    model.site(1).running = true;
    model.site(2).running = true;
    auto events = model.apply_all(queue.take());

    const auto& one = model.site(1);
    EXPECT_EQ(one.result_text, "PASS");
    EXPECT_EQ(one.result_colour, 0x50FF1Eu);
    EXPECT_EQ(one.list_heading, "ITEM 500 : WRITE EEPROM ");
    EXPECT_EQ(one.list_rows, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(one.status_line, "Writing flash code");
    EXPECT_EQ(one.item_progress, 7);
    // Site 1's script sends no kind_progress note, so the full bar comes from the run's own
    // course.
    EXPECT_EQ(one.run_progress, 100);
    EXPECT_TRUE(one.run_enabled);
    EXPECT_FALSE(one.running);

    const auto& two = model.site(2);
    EXPECT_EQ(two.result_text, "9705-03");
    EXPECT_EQ(two.result_colour, 0x5032FFu);
    EXPECT_EQ(two.list_heading, "ITEM 9705 :  ");
    EXPECT_EQ(two.list_rows, (std::vector<std::string>{"alone", "", ""}));
    // An open question takes the place of the run button until reply is called.
    EXPECT_TRUE(two.reply_visible);
    EXPECT_FALSE(two.run_visible);
    EXPECT_FALSE(two.running);

    EXPECT_EQ(model.counters().pass_text(), "00001");
    EXPECT_EQ(model.counters().fail_text(), "00001");
    EXPECT_EQ(model.counters().total_text(), "00002");
    // Both sites share one set of counters: site 1's pass takes 100 down to 99, and site 2's
    // failure does not lower it.
    EXPECT_EQ(model.counters().remain_text(), "00099");
    EXPECT_TRUE(events.focus_edit);
    // Event arrays are indexed from 0, so site 1 is at 0 and site 2 at 1. NFC states are kept in
    // full and in order, unlike progress, where the last value wins.
    EXPECT_TRUE(events.nfc_restart[0]);
    EXPECT_TRUE(events.nfc_restart[1]);
    EXPECT_EQ(events.nfc_states[1], (std::vector<int>{0, 2}));

    // The call does two jobs: it builds the answer record and brings the run button back.
    const ui_info answer = model.reply(2, false);
    EXPECT_EQ(answer.kind, 5);
    EXPECT_EQ(answer.answer, 0);
    EXPECT_FALSE(model.site(2).reply_visible);
    EXPECT_TRUE(model.site(2).run_visible);
    EXPECT_EQ(model.reply(1, true).answer, 1);
}

TEST(two_site_model, CheckFailureShowsTheCodeInRed)
{
    two_site_model model;
    // A reset site cannot be run. The code is then shown directly, with no notification, in the
    // colour of a failed run.
    model.reset_site(2);
    EXPECT_FALSE(model.site(2).run_enabled);
    model.show_code(2, "0000-97");
    EXPECT_EQ(model.site(2).result_text, "0000-97");
    EXPECT_EQ(model.site(2).result_colour, 0x5032FFu);
}

TEST(single_view_model, RowsStatusesAndOutputOfARun)
{
    single_view_model model([](std::uint32_t item) { return "item " + std::to_string(item); });
    model.set_items({{10, ""}, {500, ""}, {20, ""}, {9705, ""}});
    // This is a reference to live state, so the checks below see each apply without fetching it
    // again.
    const auto& shown = model.display();
    ASSERT_EQ(shown.rows.size(), 3u);
    // Rows come out as 20, 500, 9705 although the items were given in another order, and item 10
    // gets none. Empty descriptions are filled from the name function.
    EXPECT_EQ(shown.rows[0].id, "20");
    EXPECT_EQ(shown.rows[1].description, "item 500");

    model.counters().reset(5, address_mode_bar_code);
    single_view_events events;
    model.apply(1, note(0), events);
    EXPECT_TRUE(shown.running);
    EXPECT_FALSE(shown.run_enabled);
    EXPECT_EQ(shown.result_text, "");

    ui_info start = note(ui_info::kind_start);
    // The flag is remembered past this note: the later tick for 1280 bytes steps by 62 instead of
    // 33.
    start.start_flag = 1;
    model.apply(1, start, events);
    model.apply(1, note(ui_info::kind_item_start, 10), events);   // no row: its status goes nowhere
    EXPECT_EQ(shown.current_row, -1);
    model.apply(1, note(ui_info::kind_item_end, 1), events);
    model.apply(1, note(ui_info::kind_item_start, 500), events);
    EXPECT_EQ(shown.current_row, 1);
    EXPECT_EQ(shown.result_text, "500");
    EXPECT_EQ(shown.result_colour, 0xFF9600u);
    // Item 500 turns on the bar and its timer, and the start of item 9705 turns both off. The tick
    // is called by hand in place of the timer.
    EXPECT_TRUE(shown.progress_visible);
    EXPECT_EQ(shown.progress_range, 1000u);
    EXPECT_TRUE(shown.eeprom_timer);
    model.eeprom_tick(1280);
    EXPECT_EQ(shown.progress_pos, 62u);   // the fast flag of kind 6
    model.apply(1, note(ui_info::kind_output, 0, "rssi -40  dbm"), events);
    // The end value picks the row's status: 2 gives DONE, 1 gives FAIL.
    model.apply(1, note(ui_info::kind_item_end, 2), events);
    EXPECT_EQ(shown.rows[1].result, " rssi -40 dbm");
    EXPECT_EQ(shown.rows[1].status, "DONE");
    model.apply(1, note(ui_info::kind_item_start, 9705), events);
    EXPECT_FALSE(shown.progress_visible);
    EXPECT_FALSE(shown.eeprom_timer);
    model.apply(1, note(ui_info::kind_item_end, 1), events);
    EXPECT_EQ(shown.rows[2].status, "FAIL");
    EXPECT_EQ(shown.rows[0].status, "");

    // Label notes and notes from site 2 must leave this view unchanged.
    model.apply(1, note(ui_info::kind_label_text, 0, "ignored"), events);
    model.apply(2, note(ui_info::kind_status, 0, "other site"), events);
    EXPECT_EQ(shown.result_text, "9705");
    EXPECT_EQ(shown.status_line, "");

    model.apply(1, result(false, "9705-03"), events);
    model.apply(1, note(ui_info::kind_end), events);
    EXPECT_EQ(shown.result_text, "9705-03");
    EXPECT_EQ(shown.result_colour, 0x5032FFu);
    EXPECT_FALSE(shown.running);
    EXPECT_TRUE(shown.run_enabled);
    EXPECT_FALSE(shown.progress_visible);
    EXPECT_EQ(model.counters().fail_text(), "00001");
    EXPECT_TRUE(events.focus_edit);
    EXPECT_TRUE(events.nfc_restart);
}

}  // namespace
