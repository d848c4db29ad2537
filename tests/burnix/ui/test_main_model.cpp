// The main dialog's state without a window: defaults, counters, the running
// set, the serial counter and the queued view messages.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "burnix/ui/main_model.h"
#include "zvbttool/platform/notify_queue.h"
#include "fake_jobs.h"

namespace test_main_model {

using burnix::main_model;
using burnix_test::config_with_slots;
using burnix_test::fake_jobs;
using zvbttool::tester;

// Settings are keyed by number, and each slot owns three consecutive keys from 24 on: port, baud
// rate text and on/off switch. Slot 0 has 24 to 26 and slot 7 has 45 to 47.
TEST(BurnixDefaults, LogFolderBesideTheProgramAndEverySlotOff)
{
    const auto defaults = burnix::default_settings("/opt/burnix");
    EXPECT_EQ(defaults.at(4), "/opt/burnix/Log");
    EXPECT_EQ(defaults.at(2), "0");
    EXPECT_EQ(defaults.at(11), "0000");
    EXPECT_EQ(defaults.at(16), "0000");
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(defaults.at(24 + 3 * n), "COM1");
        EXPECT_EQ(defaults.at(25 + 3 * n), "115200:32");
        EXPECT_EQ(defaults.at(26 + 3 * n), "off");
    }
    // Keys 1 and 5 are absent rather than empty, so code reading them must allow for a missing
    // key.
    EXPECT_EQ(defaults.count(1), 0u);
    EXPECT_EQ(defaults.count(5), 0u);
}

TEST(BurnixModel, NoSlotEnabledLeavesRunDisabled)
{
    fake_jobs jobs;
    // The model receives this queue's address. Declared first, the queue is destroyed last and
    // outlives the model.
    zvbttool::platform::notify_queue window;
    main_model model(jobs.factory(), &window);
    model.SetDefaultSettings("/opt/burnix");
    model.UpdateCounters();
    const auto view = model.snapshot();
    EXPECT_FALSE(view.run_enabled);
    EXPECT_TRUE(view.configure_enabled);
    for (const auto& slot : view.devices) {
        EXPECT_FALSE(slot.run_visible);
        EXPECT_EQ(slot.port, "");
    }
    EXPECT_EQ(view.pass_text, "00000");
    EXPECT_EQ(view.total_text, "00000");
}

TEST(BurnixModel, ChecksumsShownInUpperCaseAndEnabledPortsOnly)
{
    fake_jobs jobs;
    // The model accepts a null window, so tests that only read its state need no queue.
    main_model model(jobs.factory(), nullptr);
    auto config = config_with_slots({2});
    config.settings[0] = "Widget";
    config.settings[11] = "a1b2";
    // Key 16 feeds the EEPROM checksum. With the key gone the view shows an empty text, while key
    // 11 is shown as A1B2.
    config.settings.erase(16);
    model.SetConfig(config);
    model.UpdateCounters();
    const auto view = model.snapshot();
    EXPECT_EQ(view.product_name, "Widget");
    EXPECT_EQ(view.checksum_flash, "A1B2");
    EXPECT_EQ(view.checksum_eeprom, "");
    EXPECT_EQ(view.devices[2].port, "/dev/ttyS2");
    EXPECT_EQ(view.devices[1].port, "");
    EXPECT_TRUE(view.devices[2].run_visible);
    EXPECT_TRUE(view.run_enabled);
}

// Eight threads ask for 50 serials each through the same callback that a job uses, so the model
// must hand out 400 different numbers under contention.
TEST(BurnixModel, SerialNumbersAreUniqueAcrossEightJobThreads)
{
    fake_jobs jobs;
    main_model model(jobs.factory(), nullptr);
    std::vector<std::uint32_t> serials(8 * 50);
    std::vector<std::thread> threads;
    for (int device = 0; device < 8; ++device) {
        threads.emplace_back([&, device] {
            for (int i = 0; i < 50; ++i) {
                tester::ui_type record;
                record.kind = tester::ui_kind_serial;
                model.OnTesterUpdate(device, record);
                // The model writes the serial into the record passed in. Each thread stores to its
                // own range of 50 elements (device 3, i 7 goes to 157), so the vector needs no
                // lock.
                serials[static_cast<std::size_t>(device * 50 + i)] = record.serial;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::sort(serials.begin(), serials.end());
    // After sorting, every value must equal its index. A duplicate or a skipped number would break
    // the match from that point on.
    for (std::size_t i = 0; i < serials.size(); ++i)
        ASSERT_EQ(serials[i], i);
    EXPECT_EQ(model.serial_counter(), 400u);
}

TEST(BurnixModel, NotificationForADeviceWithoutASlotQueuesAnError)
{
    fake_jobs jobs;
    zvbttool::platform::notify_queue window;
    main_model model(jobs.factory(), &window);
    tester::ui_type record;
    record.kind = tester::ui_kind_status;
    model.OnTesterUpdate(9, record);
    // A zero timeout means the message must already be queued when OnTesterUpdate returns. It is
    // checked by its id; the text is fetched with take_errors(), which also empties the list.
    const auto message = window.take(std::chrono::milliseconds(0));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, burnix::msg_error);
    EXPECT_EQ(model.take_errors(), std::vector<std::string>{"Get resource Id failed"});
    EXPECT_TRUE(model.take_errors().empty());
}

// Repeated updates are merged: while one view message is outstanding, further changes post
// nothing, and the window reads the latest state from snapshot(). view_taken() allows the next
// post, so a window that omits the call would get no more view messages.
TEST(BurnixModel, ViewChangesPostOneMessageUntilTheWindowTookIt)
{
    fake_jobs jobs;
    zvbttool::platform::notify_queue window;
    main_model model(jobs.factory(), &window);
    tester::ui_type record;
    record.kind = tester::ui_kind_status;
    record.text = "Write Flash";
    model.OnTesterUpdate(0, record);
    model.OnTesterUpdate(0, record);
    EXPECT_EQ(window.size(), 1u);
    model.view_taken();
    model.OnTesterUpdate(0, record);
    // The first message was never removed from the queue, so the new one makes two.
    EXPECT_EQ(window.size(), 2u);
    EXPECT_EQ(model.snapshot().devices[0].status, "Write Flash");
}

TEST(BurnixModel, ARunButtonOutsideTheTableIsRefused)
{
    fake_jobs jobs;
    main_model model(jobs.factory(), nullptr);
    // Run button ids are 2000 plus the slot, so 2000 to 2007 are valid; the test takes the nearest
    // id on either side.
    EXPECT_EQ(model.RunDevice(2008), "Device Select Error!");
    EXPECT_EQ(model.RunDevice(1999), "Device Select Error!");
    EXPECT_TRUE(jobs.started().empty());
}

TEST(BurnixModel, ASlotAlreadyRunningIsNotStartedTwice)
{
    fake_jobs jobs;
    main_model model(jobs.factory(), nullptr);
    model.SetConfig(config_with_slots({1}));
    model.UpdateCounters();
    EXPECT_EQ(model.OnRunButton(2001), "");
    // A second press while the slot runs is ignored without an error text, so only the list of
    // started jobs shows that nothing new began.
    EXPECT_EQ(model.OnRunButton(2001), "");
    EXPECT_EQ(jobs.started(), std::vector<int>{1});
    EXPECT_TRUE(model.AnyJobRunning());
    EXPECT_EQ(model.OnConfigure(), "Please waitting for test terminate");
}

TEST(BurnixModel, AFactoryThatThrowsEndsTheSlotAsAFailure)
{
    main_model model([](int, const zvbttool::flash_config&, tester::callback_type) -> std::shared_ptr<void> {
        throw std::runtime_error("thread start failed");
    }, nullptr);
    model.SetConfig(config_with_slots({0}));
    model.UpdateCounters();
    // OnRun() returns no error even though the start failed. The exception's text goes to the
    // slot, which counts as a failure and can be run again.
    EXPECT_EQ(model.OnRun(), "");
    EXPECT_FALSE(model.AnyJobRunning());
    const auto view = model.snapshot();
    EXPECT_EQ(view.fail_text, "00001");
    EXPECT_TRUE(view.devices[0].error_visible);
    EXPECT_EQ(view.devices[0].error, "thread start failed");
    EXPECT_TRUE(view.devices[0].run_enabled);
}

TEST(BurnixModel, EachJobGetsTheConfigurationOfItsStart)
{
    fake_jobs jobs;
    main_model model(jobs.factory(), nullptr);
    auto config = config_with_slots({0});
    config.settings[0] = "first";
    model.SetConfig(config);
    model.UpdateCounters();
    EXPECT_EQ(model.OnRun(), "");
    // The configuration is replaced while job 0 is still running; that job must go on seeing
    // "first".
    config.settings[0] = "second";
    model.SetConfig(config);
    EXPECT_EQ(jobs.latest(0).config.settings.at(0), "first");
}

TEST(BurnixModel, ALostLogRowRaisesOneAlarmAndRefusesRunsUntilTheNextAcceptedConfiguration)
{
    fake_jobs jobs;
    main_model model(jobs.factory(), nullptr);
    model.SetConfig(config_with_slots({0, 1}));
    model.UpdateCounters();
    ASSERT_EQ(model.OnRun(), "");
    const std::string reason = "Cannot write the log folder /srv/log: Read-only file system";
    jobs.finish(0, true, {}, reason);
    // Both slots report the same reason, but only the first report may raise the alarm.
    jobs.finish(1, true, {}, reason);

    // The devices' verdicts and the counters stay theirs.
    auto view = model.snapshot();
    EXPECT_EQ(view.pass_text, "00002");
    EXPECT_EQ(view.devices[0].status, "PASS");
    // One alarm for the line, naming the folder and the reason.
    const std::string alarm = reason + "\n" + burnix::text_log_alarm_end;
    EXPECT_EQ(model.take_errors(), std::vector<std::string>{alarm});
    EXPECT_EQ(model.log_alarm(), alarm);
    // RUN is locked while Configure stays open, because accepting a configuration is what clears
    // the alarm.
    EXPECT_FALSE(view.run_enabled);
    EXPECT_TRUE(view.configure_enabled);

    // RUN and a slot's run button are refused with it; nothing starts.
    EXPECT_EQ(model.OnRun(), alarm);
    // Id 2000 is slot 0, which is idle by now, so the refusal comes from the alarm and not from a
    // running job.
    EXPECT_EQ(model.OnRunButton(2000), alarm);
    EXPECT_EQ(jobs.started(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(model.AnyJobRunning());

    // Apply checked the folder again: runs start.
    model.configuration_accepted(0);
    EXPECT_EQ(model.log_alarm(), "");
    EXPECT_TRUE(model.snapshot().run_enabled);
    EXPECT_EQ(model.OnRun(), "");
    // The list keeps the whole history: the refused attempts added nothing, and the last RUN
    // appended slots 0 and 1.
    EXPECT_EQ(jobs.started(), (std::vector<int>{0, 1, 0, 1}));
}

}  // namespace
