// The shared RF instrument and sound card taken for one site at a time, the
// cable loss handed to the receiver of the RF model, the MT8852/N4010A
// verdict fold and the RF automatic-calibration switch.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "benchrun/core/shared_resource_lock.h"
#include "benchrun/core/tester_fixture.h"
#include "benchrun/instruments/agi_4010/agi_4010.h"
#include "benchrun/instruments/can885x/can885x.h"
#include "benchrun/instruments/lpiq/lpiq_tester.h"
#include "benchrun/instruments/wendmark/wendmark.h"
#include "benchrun/registry/tester_registry.h"
#include "support/dut_on_vdut.h"
#include "support/eventually.h"
#include "support/sleep_recorder.h"
#include "zvbttool/catalogue/chip_model_table.h"
#include "zvbttool/platform/gpib.h"

namespace br = zvbttool::benchrun;
namespace gp = zvbttool::platform;
using zvbttool::handle;

namespace test_shared_instrument_steps {

// Runs the steps that lock, unlock and configure the shared RF instrument and sound card, either
// called directly on bare testers or as part of a started tester's plan. Both mutexes are global
// to the process and shared by every tester, so the fixture checks after each test that neither is
// still held. In the threaded tests a gate parks a tester inside its RF item while the test thread
// inspects the lock, and with_owner gives the gate the tester whose stop flag it must watch. The
// cable-loss test swaps in memory_bus to read what the GPIB driver sends, and the calibration test
// compares an EEPROM byte on a virtual DUT.
class SharedSteps : public zv_test::tester_test {
protected:
    // The card's levels are the audio group's tests' (tests/benchrun/items/audio);
    // here the set-up succeeds unless a test says otherwise.
    SharedSteps() { br::set_sound_card_hook([](br::tester&) { return true; }); }
    ~SharedSteps() override
    {
        // The test body's local testers are already destroyed here, so a lock still held was
        // leaked by a step or by tester teardown, and a later test taking it would wait.
        EXPECT_TRUE(br::rf_meter_mutex().is_free());
        EXPECT_TRUE(br::sound_card_mutex().is_free());
        // The hook is global as well; without this reset the fixture's always-true set-up would
        // carry over into later tests.
        br::set_sound_card_hook({});
    }
};

// A step that blocks until the test lets it go (or its tester is stopped).
struct gate {
    // Must stay above open_signal: members are initialised in declaration order, and open_signal
    // takes its future from this promise.
    std::promise<void> opened;
    std::shared_future<void> open_signal = opened.get_future().share();
    // Set on the tester's thread and polled on the test's thread, hence atomic.
    std::atomic<bool> reached{false};

    // Takes the address of a tester pointer because the step is built before the tester exists;
    // with_owner fills the pointer in later. The returned step captures this gate by address, so
    // declare the gate before the tester that runs it.
    br::step_function step(br::tester** owner)
    {
        return [this, owner](std::uint32_t, const std::string&, const br::errline_type& incoming) {
            reached = true;
            // Polls in 1 ms slices instead of waiting for good, because a test may never fulfil
            // the promise. A stop request then ends the loop within about a millisecond, and the
            // incoming result is passed on unchanged.
            while (open_signal.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                if (*owner != nullptr && (*owner)->stop_requested())
                    break;
            return incoming;
        };
    }
};

// The built lock and unlock steps in place of the stubs.
void real_rf_locks(br::tester& t, br::step_map& registry)
{
    // Call this after the stub hook, which fills the same keys; in the other order the stubs would
    // replace the real steps. The keys 2079100 and 2999200 lie on either side of the RF item's
    // 2080000, so the lock comes before the item and the unlock after it.
    registry[2079100] = [&t](std::uint32_t i, const std::string& p, const br::errline_type& r) {
        return t.extitem_lock_rfmeter(i, p, r);
    };
    // Captures the tester by reference, like the lock above, so the registry entry is usable only
    // while that tester lives.
    registry[2999200] = [&t](std::uint32_t i, const std::string& p, const br::errline_type& r) {
        return t.extitem_unlock_rfmeter(i, p, r);
    };
}

// Records the tester a hook saw, so a step can look at its stop flag.
br::registry_hook with_owner(br::registry_hook inner, br::tester** owner)
{
    // The inner hook is copied into the returned one, but owner stays a bare address, so the
    // variable behind it must outlive the hook. The stored pointer takes no reference and
    // therefore does not keep the tester alive.
    return [inner, owner](br::tester& t, br::step_map& registry) {
        *owner = &t;
        inner(t, registry);
    };
}

// An in-memory GPIB bus: every command sent, "*ESR?" answered 0.
class memory_bus : public gp::gpib_library {
public:
    gp::gpib_status ibdev(int, int, int, int, int, int, int& descriptor) override
    {
        // Any fixed number would do, since the other calls ignore the descriptor they are given.
        descriptor = 3;
        return {gp::gpib_cmpl, 0, 0};
    }
    gp::gpib_status ibclr(int) override { return {gp::gpib_cmpl, 0, 0}; }
    gp::gpib_status ibln(int, int, int, short& listener) override
    {
        // Reports a listener at whatever address is asked for, so opening an instrument finds its
        // device present.
        listener = 1;
        return {gp::gpib_cmpl, 0, 0};
    }
    gp::gpib_status ibonl(int, int) override { return {gp::gpib_cmpl, 0, 0}; }
    gp::gpib_status ibwait(int, int) override { return {gp::gpib_cmpl, 0, 0}; }
    gp::gpib_status Send(int, std::uint16_t, const void* bytes, long count, int) override
    {
        // The buffer comes with a length and need not end in a null, so the string is built from
        // exactly count bytes.
        const std::string line(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
        sent.push_back(line);
        // Only a line that is exactly the status query queues an answer. Each query adds its own
        // "0\n", so two queries before a read leave two answers in order.
        if (line == "*ESR?")
            reply += "0\n";
        return {gp::gpib_cmpl, 0, count};
    }
    gp::gpib_status Receive(int, std::uint16_t, void* buffer, long count, int) override
    {
        // With nothing queued the read fails as a timeout, which is how a driver sees a device
        // that has no answer.
        if (reply.empty())
            return {gp::gpib_err | gp::gpib_timo, gp::gpib_eabo, 0};
        // A small buffer takes the front of the reply and leaves the rest: with "0\n" queued and a
        // count of 1, this call gives "0" and the next gives "\n".
        const long n = std::min<long>(count, static_cast<long>(reply.size()));
        std::memcpy(buffer, reply.data(), static_cast<std::size_t>(n));
        reply.erase(0, static_cast<std::size_t>(n));
        return {gp::gpib_cmpl | gp::gpib_end, 0, n};
    }
    // Leaves out the status queries, so tests can compare the setting commands without depending
    // on how often the driver checks for errors.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto& line : sent)
            if (line != "*ESR?")
                out.push_back(line);
        return out;
    }

    // Public so that a test can clear it between cases; queued replies are kept apart and survive
    // such a clear.
    std::vector<std::string> sent;
    std::string reply;
};

TEST_F(SharedSteps, RunStoppedBetweenLockAndUnlockReleasesAtItsEnd)
{
    load_script({{2080, ""}}, "2001");
    gate hold;
    br::tester* owner = nullptr;
    // Only the RF item is replaced by the gate. Its promise is never fulfilled in this test, so a
    // stop request is the one way out of it.
    const auto stubs = stub_hook({{2080000, hold.step(&owner)}});
    auto t = start(with_owner(
        [&](br::tester& tester, br::step_map& registry) {
            stubs(tester, registry);
            real_rf_locks(tester, registry);
        },
        &owner));
    // Once the gate is reached the lock step has already run, which makes the ownership check
    // below independent of thread timing.
    ASSERT_TRUE(zv_test::eventually([&] { return hold.reached.load(); }));
    EXPECT_TRUE(br::rf_meter_mutex().held_by(t.get()));
    t.reset();   // stop inside the RF item: the unlock step never runs
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
}

TEST_F(SharedSteps, TwoSitesTakeTheInstrumentInTurn)
{
    load_script({{2080, ""}}, "2001");
    const auto real_locks = &real_rf_locks;
    gate hold;
    br::tester* first_owner = nullptr;
    // The first site is parked in its RF item with the lock held, which forces the second site to
    // wait.
    const auto first_stubs = stub_hook({{2080000, hold.step(&first_owner)}});
    auto first = start(with_owner(
        [&](br::tester& t, br::step_map& registry) {
            first_stubs(t, registry);
            real_locks(t, registry);
        },
        &first_owner));
    ASSERT_TRUE(zv_test::eventually([&] { return hold.reached.load(); }));
    EXPECT_TRUE(br::rf_meter_mutex().held_by(first.get()));

    // Site 2 gets a callback of its own, so its notices are not mixed with those of site 1.
    zv_test::recording_callback second_notes;
    br::site_run_config config;
    config.callback = second_notes.callback();
    // The RF item is a stub on this site too (the registry binds the real one).
    const auto second_stubs = stub_hook({{2080000, zv_test::passing_stub(steps, 2080000)}});
    auto second = br::create_tester_for_tests(2, config, {}, [&](br::tester& t, br::step_map& registry) {
        second_stubs(t, registry);
        real_locks(t, registry);
    });
    // The notice shows that site 2 has arrived at its lock step while site 1 still owns the
    // instrument.
    ASSERT_TRUE(zv_test::eventually([&] { return second_notes.has_status("Waitting Instrument"); }));
    EXPECT_TRUE(br::rf_meter_mutex().held_by(first.get()));

    // Opening the gate lets site 1 reach its unlock step, and that release is what lets site 2 go
    // on. Joining in the opposite order would also work, but neither join could return before this
    // line.
    hold.opened.set_value();
    first->join();
    second->join();
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
    // The waiting notices, then the status cleared once the lock was taken.
    const auto posts = second_notes.posts();
    std::vector<std::pair<int, std::string>> notices;
    for (const auto& info : posts)
        if (info.kind == 2 || info.kind == 8)
            notices.emplace_back(info.kind, info.text);
    // Guards the three indexed reads below. It is a lower bound because further posts of these
    // kinds may follow later in the run.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0], std::make_pair(2, std::string()));
    EXPECT_EQ(notices[1], std::make_pair(8, std::string("Waitting Instrument")));
    EXPECT_EQ(notices[2], std::make_pair(8, std::string()));
    EXPECT_TRUE(second_notes.last_result().pass_flag);
}

TEST_F(SharedSteps, TesterStoppedWhileWaitingIsDestroyedAtOnce)
{
    // The holder is never started: its steps are called straight from the test thread, so it keeps
    // the lock until the test gives it back.
    zvbttool::handle<br::tester> holder(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*holder);
    ASSERT_FALSE(holder->extitem_lock_rfmeter(2079, "", {}).failed);
    ASSERT_TRUE(holder->rf_lock_flag);

    load_script({{2080, ""}}, "2002");
    const auto stubs = stub_hook();
    auto waiter = start([&](br::tester& t, br::step_map& registry) {
        stubs(t, registry);
        // Only the lock step is real here. The waiter never gets as far as an unlock, so that one
        // can stay a stub.
        registry[2079100] = [&t](std::uint32_t i, const std::string& p, const br::errline_type& r) {
            return t.extitem_lock_rfmeter(i, p, r);
        };
    });
    // The holder was made with an empty configuration, so this notice in the fixture's callback
    // can only come from the waiter.
    ASSERT_TRUE(zv_test::eventually([&] { return notes.has_status("Waitting Instrument"); }));
    // If the lock step did not watch the stop flag while waiting, this line would hang, because
    // the holder does not let go until afterwards.
    waiter.reset();   // returns once the wait gave up and the thread ended
    // A waiter that gives up must not release a lock owned by another tester.
    EXPECT_TRUE(br::rf_meter_mutex().held_by(holder.get()));
    (void)holder->extitem_unlock_rfmeter(2999, "", {});
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
}

TEST_F(SharedSteps, HolderStoppedBeforeItsUnlockReleasesAtItsEnd)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    ASSERT_FALSE(t->extitem_lock_rfmeter(2079, "", {}).failed);
    ASSERT_FALSE(t->extitem_audio_init(7000, "", {}).failed);
    // Resetting the run state must release both resources and clear both flags while the tester
    // itself lives on, so the object can be used for another run.
    t->reset_run_state();
    EXPECT_FALSE(t->rf_lock_flag);
    EXPECT_FALSE(t->sound_card_flag);
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
    EXPECT_TRUE(br::sound_card_mutex().is_free());
}

TEST_F(SharedSteps, DestroyingAHolderReleasesItsLocks)
{
    {
        // The inner scope drops the test's handle before the checks, so the release has to come
        // from the tester's destruction and not from an unlock step.
        zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
        br::register_items(*t);
        ASSERT_FALSE(t->extitem_lock_8852script(7999, "", {}).failed);
        ASSERT_FALSE(t->extitem_audio_init(7000, "", {}).failed);
    }
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
    EXPECT_TRUE(br::sound_card_mutex().is_free());
}

TEST_F(SharedSteps, FailingRfItemStillUnlocks)
{
    load_script({{2080, ""}}, "2001");
    const auto stubs = stub_hook();
    auto t = start([&](br::tester& owner, br::step_map& registry) {
        stubs(owner, registry);
        registry[2079100] = [&owner](std::uint32_t i, const std::string& p, const br::errline_type& r) {
            return owner.extitem_lock_rfmeter(i, p, r);
        };
        registry[2999200] = [&owner](std::uint32_t i, const std::string& p, const br::errline_type& r) {
            return owner.extitem_unlock_rfmeter(i, p, r);
        };
        // The RF item returns a failure of its own in place of a measurement; the plan must still
        // reach the unlock step after it.
        registry[2080000] = [](std::uint32_t, const std::string&, const br::errline_type&) {
            return br::errline_type(2080, 99, "meter");
        };
    });
    t->join();
    EXPECT_TRUE(br::rf_meter_mutex().is_free());
    // The reported code is the RF item's 2080-99, so the unlock step passes an earlier failure
    // through instead of replacing it.
    EXPECT_EQ(notes.last_result().text, "2080-99");
}

TEST_F(SharedSteps, LockStepWithAFailedResultTakesNothing)
{
    zvbttool::handle<br::tester> holder(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*holder);
    zvbttool::handle<br::tester> other(new br::tester(2, {}, {}, {}, {}));
    br::register_items(*other);
    const br::errline_type failed(2080, 99, "meter");
    // The returned item is the incoming 2080 and not the step's own 2079: a failed result goes
    // through untouched and no lock is tried.
    EXPECT_EQ(other->extitem_lock_rfmeter(2079, "", failed).item, 2080u);
    EXPECT_FALSE(other->rf_lock_flag);
    EXPECT_TRUE(br::rf_meter_mutex().is_free());

    // The 4010 link step takes the same mutex as the RF meter step, as the ownership check below
    // shows, so the two groups exclude each other across sites.
    ASSERT_FALSE(holder->extitem_lock_4010link(7699, "", {}).failed);
    // An unlock by a site that never locked releases nothing.
    EXPECT_EQ(other->extitem_unlock_rfmeter(2999, "", failed).item, 2080u);
    EXPECT_TRUE(br::rf_meter_mutex().held_by(holder.get()));
    // The owner's unlock works whether or not another site tried to unlock in between.
    EXPECT_FALSE(holder->extitem_unlock_4010link(7899, "", {}).failed);
    EXPECT_TRUE(br::rf_meter_mutex().is_free());

    // The sound card alike.
    EXPECT_EQ(other->extitem_audio_init(7000, "", failed).item, 2080u);
    EXPECT_FALSE(other->sound_card_flag);
    ASSERT_FALSE(holder->extitem_audio_init(7000, "", {}).failed);
    // Finishing is refused to a site that does not hold the card, just as with the RF unlock, so
    // the holder's claim survives.
    EXPECT_EQ(other->extitem_audio_finish(7499, "", failed).item, 2080u);
    EXPECT_TRUE(br::sound_card_mutex().held_by(holder.get()));
    EXPECT_FALSE(holder->extitem_audio_finish(7499, "", {}).failed);
}

TEST_F(SharedSteps, SoundCardThatDoesNotSetUpIsGivenBack)
{
    zv_test::recording_callback fresh;
    br::site_run_config config;
    config.callback = fresh.callback();
    zvbttool::handle<br::tester> t(new br::tester(1, config, {}, {}, {}));
    br::register_items(*t);
    // Replaces the fixture's succeeding set-up, so the step gets the card and then fails to
    // prepare it.
    br::set_sound_card_hook([](br::tester&) { return false; });
    const auto result = t->extitem_audio_init(7000, "", {});
    // The code carries item 0000 although the step was called as 7000, so look for the cause in
    // the message rather than in the item number.
    EXPECT_EQ(br::errline_code_text(result), "0000-79");
    EXPECT_EQ(result.message, "init audio sound card");
    EXPECT_FALSE(t->sound_card_flag);
    EXPECT_TRUE(br::sound_card_mutex().is_free());
    // No other tester holds the card here, yet the notice is posted: it comes before the attempt
    // to take the card and does not by itself prove a wait.
    EXPECT_TRUE(fresh.has_status("Waitting Sound Card"));
}

TEST_F(SharedSteps, TwoSitesTakeTheSoundCardInTurn)
{
    zv_test::recording_callback second_notes;
    br::site_run_config config;
    config.callback = second_notes.callback();
    zvbttool::handle<br::tester> first(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*first);
    zvbttool::handle<br::tester> second(new br::tester(2, config, {}, {}, {}));
    br::register_items(*second);
    ASSERT_FALSE(first->extitem_audio_init(7000, "", {}).failed);
    // The second site's call blocks, so it runs on a thread of its own; std::launch::async rules
    // out deferral until get().
    auto waiting = std::async(std::launch::async, [&] { return second->extitem_audio_init(7000, "", {}); });
    ASSERT_TRUE(zv_test::eventually([&] { return second_notes.has_status("Waitting Sound Card"); }));
    // The notice is posted for a free card too, so this 20 ms wait is what shows that the call is
    // really blocked.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    (void)first->extitem_audio_finish(7499, "", {});
    EXPECT_FALSE(waiting.get().failed);
    EXPECT_TRUE(br::sound_card_mutex().held_by(second.get()));
    (void)second->extitem_audio_finish(7499, "", {});
}

TEST_F(SharedSteps, UnlockFoldsTheSubItemVerdicts)
{
    zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*t);
    // Three verdict spellings are covered in this test: "FAIL", "0" and, further down, "false" all
    // count as failed, while "PASS" does not.
    t->set_result_value("8100", "FAIL");
    t->set_result_value("8805", "0");
    t->set_result_value("8050", "PASS");
    const br::errline_type failed(8050, 4, "x");
    // An incoming failure is returned as it is and the verdicts are not folded, so error_detail
    // stays empty.
    EXPECT_EQ(t->extitem_unlock_8852script(8999, "", failed).item, 8050u);
    EXPECT_EQ(t->error_detail, "");
    const auto result = t->extitem_unlock_8852script(8999, "", {});
    // Each failed sub-item is appended with a leading colon: 8100 and 8805 give ":8100:8805", and
    // the passing 8050 is left out.
    EXPECT_EQ(t->error_detail, ":8100:8805");
    // The code is 0 and the message empty, yet the result is a failure; callers must test the
    // failed flag and not the code.
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.item, 8000u);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, "");

    zvbttool::handle<br::tester> n(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*n);
    // Without any verdicts the fold passes. This tester never took the lock either, so folding
    // does not depend on holding it.
    EXPECT_FALSE(n->extitem_unlock_4010link(7899, "", {}).failed);
    n->set_result_value("7835", "false");
    EXPECT_EQ(n->extitem_unlock_4010link(7899, "", {}).item, 7700u);
    EXPECT_EQ(n->error_detail, ":7835");
}

TEST_F(SharedSteps, WaitingNoticesByMode)
{
    zv_test::recording_callback fresh;
    br::site_run_config config;
    config.callback = fresh.callback();
    zvbttool::handle<br::tester> t(new br::tester(1, config, {}, {}, {}));
    br::register_items(*t);
    // Five calls produce six posts, so a mode does not map to one notice each. Only mode 2 passes
    // its text on: the "x" given to the other modes appears in no post.
    br::wait_shared_resource(*t, "x", 0);
    br::wait_shared_resource(*t, "x", 1);
    br::wait_shared_resource(*t, "label", 2);
    br::wait_shared_resource(*t, "x", 3);
    br::wait_shared_resource(*t, "x", 4);
    std::vector<std::pair<int, std::string>> seen;
    for (const auto& info : fresh.posts())
        seen.emplace_back(info.kind, info.text);
    const std::vector<std::pair<int, std::string>> expected = {
        {2, ""}, {8, "Waitting Instrument"}, {8, ""}, {2, "label"}, {2, ""}, {8, "Waitting Sound Card"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(SharedSteps, CableLossGoesToTheReceiverOfTheModel)
{
    zv_test::sleep_recorder sleeps;
    memory_bus bus;
    // The library pointer is global and bus lives on this stack, so the previous one is kept and
    // put back at the end.
    gp::gpib_library* previous = gp::set_gpib_library(&bus);
    // Every tester below is made for site 1, so this is the loss the steps look up.
    zvbttool::dc_set_double(br::DOUB_SITE1_CABLE_LOSS, 2.5);

    auto board = zvbttool::zvbtdev::make_wendmark({});
    auto mt885x = zvbttool::zvbtdev::make_can885x();
    auto n4010 = zvbttool::zvbtdev::make_agi_4010();
    auto iqflex = zvbttool::zvbtdev::make_lpiq_tester();
    zvbttool::zvbtdev::instrument_cfg_type cfg;
    cfg.kind = zvbttool::zvbtdev::instrument_cfg_type::kind_gpib;
    cfg.gpib_primary = 14;
    ASSERT_TRUE(n4010->open(cfg));

    struct row {
        std::uint32_t model;
        handle<zvbttool::zvbtdev::CRfIn> rf;
    };
    // Each row pairs a model with the driver that should receive the loss. Model 2003 has no RF
    // instrument, and its loss goes to the test board instead.
    const row rows[] = {{2001, mt885x}, {2002, mt885x}, {2401, n4010}, {2501, iqflex}, {2003, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.model);
        // All receivers return to zero before each row, so a 2.5 found afterwards was written by
        // this row's step.
        mt885x->cw_power_offset = 0.0;
        iqflex->set_external_attenuation(0.0);
        board->set_gu_cable_loss(0.0);
        bus.sent.clear();
        zvbttool::handle<br::tester> t(new br::tester(1, {}, {}, board, r.rf));
        br::register_items(*t);
        t->settings.rf_model = r.model;
        EXPECT_FALSE(t->extitem_set_cableloss(2079, "", {}).failed);
        EXPECT_EQ(mt885x->cw_power_offset, r.model == 2001 || r.model == 2002 ? 2.5 : 0.0);
        EXPECT_EQ(iqflex->external_attenuation(), r.model == 2501 ? 2.5 : 0.0);
        EXPECT_EQ(board->cable_loss(), r.model == 2003 ? 2.5 : 0.0);
        // Only 2401 talks over GPIB: one line switches the correction on, the next sends 2.5 with
        // three decimals as 2.500.
        const std::vector<std::string> expected =
            r.model == 2401
                ? std::vector<std::string>{"SENSe:CORRection:LOSS 1", "SENSe:CORRection:LOSS:FIXed 2.500"}
                : std::vector<std::string>{};
        EXPECT_EQ(bus.commands(), expected);
        // The group steps route the same way; a failed result is passed on untouched.
        EXPECT_FALSE(t->extitem_set_cableloss_8852script(7999, "", {}).failed);
        EXPECT_FALSE(t->extitem_set_cableloss_4010link(7699, "", {}).failed);
        // The two group steps have just written the loss again, so the board is zeroed before
        // checking that a failed result writes nothing.
        board->set_gu_cable_loss(0.0);
        EXPECT_EQ(t->extitem_set_cableloss(2079, "", br::errline_type(1, 2, "")).item, 1u);
        if (r.model == 2003) {
            EXPECT_EQ(board->cable_loss(), 0.0);
        }
    }

    bus.sent.clear();
    // Both ends of the range are accepted: -50 and 40 pass, while a thousandth beyond either end
    // is refused below.
    EXPECT_TRUE(n4010->enable_cable_loss(-50.0));
    EXPECT_TRUE(n4010->enable_cable_loss(40.0));
    bus.sent.clear();
    EXPECT_FALSE(n4010->enable_cable_loss(-50.001));
    EXPECT_FALSE(n4010->enable_cable_loss(40.001));
    // A refused loss must be turned down before any command goes out, so the instrument keeps its
    // setting.
    EXPECT_TRUE(bus.sent.empty());
    (void)n4010->close();
    gp::set_gpib_library(previous);
}

TEST_F(SharedSteps, RfAutoCalibrationFlagInTheEeprom)
{
    // A chip model whose EEPROM map has the action flag.
    std::uint32_t key = 0;
    // Takes the first model in the table whose map gives item 1046 an address, so the test does
    // not depend on one particular chip. A key of 0 afterwards means that none was found.
    for (const auto& row : zvbttool::zvbtdev::chip_model_rows) {
        handle<zvbttool::zvbtdev::dutbase_type> probe(new zvbttool::zvbtdev::dutbase_type(L"", row.device_key, 115200));
        if (probe->eeprom_item_location(1046).has_address()) {
            key = row.device_key;
            break;
        }
    }
    ASSERT_NE(key, 0u);
    zv_test::dut_on_vdut<> device(key);
    handle<zvbttool::zvbtdev::dutbase_type> dut(&device.dut());
    const auto location = dut->eeprom_item_location(1046);

    struct row {
        const char* value;
        std::uint8_t before;
        std::uint8_t after;
        const char* code_text;
    };
    // The flag covers bits 0 and 2 and leaves the others alone: ON turns 0x40 into 0x40 | 0x05 =
    // 0x45, and OFF turns 0xFF into 0xFF & ~0x05 = 0xFA. Case does not matter, and an unknown word
    // gives code 97 with the byte unchanged.
    const row rows[] = {
        {"on", 0x40, 0x45, ""},       {"ON", 0x05, 0x05, ""},           {"OFF", 0xFF, 0xFA, ""},
        {"NOCHANGE", 0x12, 0x12, ""}, {"AUTO", 0x12, 0x12, "0000-97"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        device.with_chip([&](auto& chip) { chip.eeprom[location.address] = r.before; });
        // Discards earlier traffic, so the NOCHANGE check further down sees only what this step
        // sent.
        device.take_sent();
        zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
        br::register_items(*t);
        // The step takes its setting from item 10 of the script; the parameter string passed to
        // the call itself is empty.
        t->script.items[10] = std::string("CODETYPE 0 PARAM_RF_AUTO_CAL ") + r.value;
        const auto result = t->extitem_set_rf_auto_cal(2079, "", {});
        EXPECT_EQ(br::errline_code_text(result), r.code_text);
        std::uint8_t now = 0;
        device.with_chip([&](auto& chip) { now = chip.eeprom[location.address]; });
        EXPECT_EQ(now, r.after);
        // An unchanged byte could also come from writing back the same value, so the traffic is
        // checked too: NOCHANGE must not touch the DUT at all.
        if (std::string(r.value) == "NOCHANGE") {
            EXPECT_TRUE(device.take_sent().empty());
        }
    }

    zvbttool::handle<br::tester> t(new br::tester(1, {}, dut, {}, {}));
    br::register_items(*t);
    // Code 98 covers both an absent item 10 and, below, an item 10 without the calibration key.
    EXPECT_EQ(br::errline_code_text(t->extitem_set_rf_auto_cal(2079, "", {})), "0000-98");
    t->script.items[10] = "CODETYPE 0";
    EXPECT_EQ(br::errline_code_text(t->extitem_set_rf_auto_cal(2079, "", {})), "0000-98");
    zvbttool::handle<br::tester> no_dut(new br::tester(1, {}, {}, {}, {}));
    br::register_items(*no_dut);
    // This tester lacks item 10 as well, yet the message names the DUT, so the DUT is checked
    // before the script.
    EXPECT_EQ(no_dut->extitem_set_rf_auto_cal(2079, "", {}).message, "get DUT point");
    // Drops the testers and then the last handle here while device, which owns the DUT object, is
    // still alive.
    t.reset();
    no_dut.reset();
    dut.reset();
}

}  // namespace test_shared_instrument_steps
