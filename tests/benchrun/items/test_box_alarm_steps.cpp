// The shielding-box steps around a run and the alarm at its end.

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "benchrun/core/tester_fixture.h"
#include "benchrun/registry/tester_registry.h"
#include "benchrun/support/box_double.h"
#include "support/trace_capture.h"
#include "zvbttool/platform/tone.h"

namespace br = zvbttool::benchrun;
using zvbttool::handle;
using zv_test::box_double;

namespace test_box_alarm_steps {

// Calls the box and alarm steps directly on a tester that is never started, so each test picks the
// incoming result itself. The members are built before the constructor body runs, which is why the
// body can already store the box and register items on site1.
class BoxSteps : public zv_test::tester_test {
protected:
    BoxSteps()
    {
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "PKX_SBOX");
        zvbttool::dc_set_refptr(br::DC_RPTR_SBOX1_PTR, handle<zvbttool::refcount>(box.get()));
        br::register_items(*site1);
    }

    handle<box_double> box{new box_double};
    handle<br::tester> site1{new br::tester(1, {}, {}, {}, {})};
    // Code 5 differs from the 97 the steps report for their own failures, so a returned 5 shows
    // that the incoming result was handed on.
    const br::errline_type failed_run{1234, 5, "DUT failed"};
};

TEST_F(BoxSteps, NoBoxStationPassesWithoutTouchingTheBox)
{
    zvbttool::dc_set_string(br::STRI_SBOX_TYPE, "none_sbox");
    EXPECT_FALSE(site1->extitem_close_sbox(0, "", {}).failed);
    EXPECT_EQ(site1->extitem_open_sbox(9999, "", failed_run).code, 5);
    EXPECT_TRUE(box->log().empty());
}

TEST_F(BoxSteps, CloseSendsNothingToAClosedBoxAndClosesWhenTheQueryFails)
{
    box->set_lid(box_double::lid::closed);
    EXPECT_FALSE(site1->extitem_close_sbox(0, "", {}).failed);
    EXPECT_EQ(box->log(), std::vector<std::string>{"is_closed"});

    // With the lid state unknown the step sends close anyway and still passes. The log accumulates
    // over the test, so the expected list starts with the query from the first call.
    box->fail(box_double::operation::status);
    EXPECT_FALSE(site1->extitem_close_sbox(0, "", {}).failed);
    EXPECT_EQ(box->log(), (std::vector<std::string>{"is_closed", "is_closed", "close"}));

    box->set_lid(box_double::lid::open);
    box->fail(box_double::operation::close);
    const auto closed = site1->extitem_close_sbox(0, "", {});
    // The text is the item number padded to four digits, then the code in two: item 0 with code 97
    // gives 0000-97.
    EXPECT_EQ(br::errline_code_text(closed), "0000-97");
    EXPECT_EQ(closed.message, "close shiedling box fail");

    // A failed incoming result is handed on without a box command.
    const std::size_t calls = box->log().size();
    EXPECT_EQ(site1->extitem_close_sbox(0, "", failed_run).code, 5);
    EXPECT_EQ(box->log().size(), calls);
}

TEST_F(BoxSteps, OpenRunsAfterAFailureAndItsOwnFailureReplacesAPass)
{
    box->set_lid(box_double::lid::closed);
    // The box opens although the run failed, and the result keeps the DUT's code 5.
    EXPECT_EQ(site1->extitem_open_sbox(9999, "", failed_run).code, 5);
    EXPECT_EQ(box->lid_state(), box_double::lid::open);

    box->set_lid(box_double::lid::closed);
    box->fail(box_double::operation::open);
    const auto opened = site1->extitem_open_sbox(9999, "", {});
    EXPECT_EQ(br::errline_code_text(opened), "9999-97");
    EXPECT_EQ(opened.message, "open shiedling box fail");

    // An already open box gets no open command.
    box->set_lid(box_double::lid::open);
    const std::size_t calls = box->log().size();
    EXPECT_FALSE(site1->extitem_open_sbox(9999, "", {}).failed);
    // One logged call more means the step still talks to the box before it decides to leave the
    // lid alone.
    EXPECT_EQ(box->log().size(), calls + 1);
}

TEST_F(BoxSteps, MissingBoxObjectFailsBothSteps)
{
    // The fixture stores a box for site 1 only, while the station type still asks for one, so site
    // 2 finds none.
    handle<br::tester> site2(new br::tester(2, {}, {}, {}, {}));
    br::register_items(*site2);
    const auto closed = site2->extitem_close_sbox(0, "", {});
    EXPECT_EQ(br::errline_code_text(closed), "0000-97");
    EXPECT_EQ(closed.message, "get shielding box point fail");
    // Here the step's own 97 replaces the incoming code 5, unlike an open that succeeds after a
    // failed run.
    EXPECT_EQ(br::errline_code_text(site2->extitem_open_sbox(9999, "", failed_run)), "9999-97");
}

struct tone_recorder {
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tones;
    // What the player returns to the alarm step: 0 counts as played, while the -19 set later leads
    // to the warning.
    int answer = 0;
};

TEST_F(BoxSteps, AlarmSoundsOnlyWithItsSwitchOn)
{
    auto recorder = std::make_shared<tone_recorder>();
    // The player is set for the whole process, so the previous one is kept for restoring at the
    // end. The lambda holds its own share of the recorder.
    const auto previous = zvbttool::platform::set_tone_player([recorder](std::uint32_t hz, std::uint32_t ms) {
        const std::lock_guard<std::mutex> guard(recorder->lock);
        recorder->tones.emplace_back(hz, ms);
        return recorder->answer;
    });
    using tones = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // A pass sounds 500 Hz for 3000 ms and a failure 1000 Hz for 1000 ms, each under its own
    // switch: with only the pass switch on, a failed run stays silent.
    struct alarm_case {
        bool pass_switch, fail_switch, run_failed;
        tones expected;
    } cases[] = {
        {false, false, true, {}},
        {false, false, false, {}},
        {true, false, true, {}},
        {true, false, false, {{500, 3000}}},
        {false, true, true, {{1000, 1000}}},
        {false, true, false, {}},
    };
    for (const auto& c : cases) {
        recorder->tones.clear();
        zvbttool::dc_set_bool(br::BOOL_ENABLE_PASS_ALARM, c.pass_switch);
        zvbttool::dc_set_bool(br::BOOL_ENABLE_FAIL_ALARM, c.fail_switch);
        const auto result = site1->extitem_alarm(9999, "", c.run_failed ? failed_run : br::errline_type());
        EXPECT_EQ(result.failed, c.run_failed);
        EXPECT_EQ(recorder->tones, c.expected);
    }

    // No sound output: one trace line, the step still hands its result on.
    recorder->answer = -19;
    zv_test::trace_capture traces;
    // The last table row left the fail switch on, so this failed run does reach the player.
    EXPECT_EQ(site1->extitem_alarm(9999, "", failed_run).code, 5);
    EXPECT_TRUE(traces.contains_text("[WARN] alarm (site1): no sound output"));
    zvbttool::platform::set_tone_player(previous);
}

}  // namespace
