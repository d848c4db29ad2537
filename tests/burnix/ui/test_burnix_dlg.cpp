// The main window offscreen with a fake job factory: slots, counters,
// CONFIGURE, the debug request and closing while jobs run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "burnix/ui/burnix_dlg.h"
#include "burnix/ui/configure_dlg.h"
#include "burnix/ui/debug_dlg.h"
#include "fake_jobs.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "zvbttool/ui/elided_label.h"
#include "zvbttool/ui/ui_static.h"
#include "zvbttool/util/fixed_settings.h"

namespace test_burnix_dlg {

using burnix::CBurnixDlg;
using burnix_test::config_with_slots;
using burnix_test::fake_jobs;
using zv_test::process_events_until;

// Drives the main window through its buttons, its model and messages posted to it, with jobs that
// a test ends itself by calling jobs.finish. The usual path is configure, a click that starts
// jobs, one or more ends, then checks on what the window shows. Starting happens inside the click,
// but an end reaches the window through the event loop, so tests pump events after finish before
// they read a label or button. The window's hooks, such as run_configure and run_debug, replace
// modal dialogs that would otherwise block the test.
class BurnixDlg : public ::testing::Test {
protected:
    // Fills the model directly instead of going through CONFIGURE, so no prompt appears and no log
    // name is made. The order matters: render draws what the model holds, so the configuration and
    // the counters must be set first. Devices are slot numbers from 0 and may have gaps, as in {0,
    // 3}.
    void configure(std::initializer_list<int> devices)
    {
        dialog.model().SetConfig(config_with_slots(devices));
        dialog.model().UpdateCounters();
        dialog.render();
    }

    // Declared before dialog because the dialog's initializer calls jobs.factory(). Members are
    // destroyed in reverse order, so the window also goes before the jobs and the prompt it uses.
    fake_jobs jobs;
    // Collects the message boxes in calls and replies with answer, so a test sets answer before
    // the action that asks.
    zv_test::recording_prompt prompt;
    CBurnixDlg dialog{jobs.factory()};
};

TEST_F(BurnixDlg, TitleCarriesTheFourPartVersion)
{
    // The full text is checked with a made-up version; the window's own title only by its start,
    // so a new program version doesn't break the test.
    EXPECT_EQ(burnix::main_window_title({1, 0, 0, 0}), "BURNIXMF Ver:1.0.0.0");
    EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("BURNIXMF Ver:")));
}

TEST_F(BurnixDlg, StartsWithRunDisabledAndCountersAtZero)
{
    EXPECT_FALSE(dialog.run_button()->isEnabled());
    EXPECT_TRUE(dialog.configure_button()->isEnabled());
    EXPECT_EQ(dialog.pass_static()->text(), L"00000");
    EXPECT_EQ(dialog.fail_static()->text(), L"00000");
    EXPECT_EQ(dialog.total_static()->text(), L"00000");
    EXPECT_EQ(dialog.product_static()->text(), L"");
    // isHidden, not isVisible: the window isn't shown here, and a child of an unshown window never
    // counts as visible, so the other check would pass whatever the button's state.
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(dialog.slot_run_button(n)->isHidden());
}

TEST_F(BurnixDlg, TwoSlotsRunAndTheFirstEndReenablesRunAndConfigure)
{
    configure({0, 3});
    dialog.show();
    ASSERT_TRUE(dialog.run_button()->isEnabled());
    dialog.run_button()->click();

    // No events are pumped before this check: the click itself starts the jobs, in slot order.
    EXPECT_EQ(jobs.started(), (std::vector<int>{0, 3}));
    EXPECT_FALSE(dialog.run_button()->isEnabled());
    EXPECT_FALSE(dialog.configure_button()->isEnabled());
    EXPECT_FALSE(dialog.slot_run_button(0)->isEnabled());
    EXPECT_FALSE(dialog.slot_run_button(3)->isEnabled());
    EXPECT_TRUE(dialog.slot_progress(0)->isVisible());
    EXPECT_EQ(dialog.slot_progress(0)->maximum(), 0);  // the marquee runs

    // Slot 3 ends while slot 0 still runs. One idle slot is enough to bring back RUN, and
    // CONFIGURE comes back with it.
    jobs.finish(3, true);
    ASSERT_TRUE(process_events_until([&] { return dialog.run_button()->isEnabled(); }));
    EXPECT_TRUE(dialog.configure_button()->isEnabled());
    EXPECT_TRUE(dialog.slot_run_button(3)->isEnabled());
    EXPECT_FALSE(dialog.slot_run_button(0)->isEnabled());
    EXPECT_FALSE(dialog.slot_progress(3)->isVisible());

    // CONFIGURE is refused while slot 0 still runs.
    dialog.configure_button()->click();
    // ASSERT rather than EXPECT, since the next lines index calls[0].
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Please waitting for test terminate");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_EQ(prompt.calls[0].icon, zvbttool::prompt_icon_error);

    // RUN starts only the idle slot.
    dialog.run_button()->click();
    // The list grows over the whole test: 0 and 3 from the first click, then 3 again. A second 0
    // would mean a running slot was started twice.
    EXPECT_EQ(jobs.started(), (std::vector<int>{0, 3, 3}));
}

TEST_F(BurnixDlg, ASlotRunButtonStartsOnlyThatSlotAndDisablesOnlyConfigure)
{
    configure({1, 2});
    dialog.show();
    dialog.slot_run_button(2)->click();
    EXPECT_EQ(jobs.started(), std::vector<int>{2});
    // RUN stays enabled because slot 1 is still idle; CONFIGURE goes as soon as one job runs.
    EXPECT_FALSE(dialog.configure_button()->isEnabled());
    EXPECT_TRUE(dialog.run_button()->isEnabled());
    EXPECT_TRUE(dialog.slot_run_button(1)->isEnabled());
}

TEST_F(BurnixDlg, PassAndFailCountAndColourTheirSlots)
{
    configure({1, 2});
    dialog.show();
    dialog.run_button()->click();
    jobs.finish(1, true);
    jobs.finish(2, false, "write flash failed");
    // Waits for the total, which reads 2 only after both ends were counted. Waiting for the pass
    // count alone could go on before the failure of slot 2 had arrived.
    ASSERT_TRUE(process_events_until([&] { return dialog.total_static()->text() == L"00002"; }));
    EXPECT_EQ(dialog.pass_static()->text(), L"00001");
    EXPECT_EQ(dialog.fail_static()->text(), L"00001");
    EXPECT_EQ(dialog.slot_status(1)->text(), L"PASS");
    EXPECT_EQ(dialog.slot_status(1)->text_color(), QColor(0, 255, 0));
    EXPECT_EQ(dialog.slot_status(2)->text(), L"FAIL");
    EXPECT_EQ(dialog.slot_status(2)->text_color(), QColor(255, 0, 0));
    EXPECT_TRUE(dialog.slot_error(2)->isVisible());
    EXPECT_EQ(dialog.slot_error(2)->full_text(), QStringLiteral("write flash failed"));
    EXPECT_FALSE(dialog.slot_error(1)->isVisible());
}

TEST_F(BurnixDlg, AcceptedConfigurationResetsCountersAndNamesALogWhileCancelKeepsThem)
{
    configure({0});
    dialog.show();
    bool accept = true;
    // Takes the place of the modal dialog: true means OK, false means Cancel. accept is captured
    // by reference, so changing it later changes the next click's outcome.
    dialog.run_configure = [&](burnix::CConfigure&) { return accept; };

    dialog.configure_button()->click();
    const auto first = dialog.model().GetConfig().settings;
    ASSERT_EQ(first.count(5), 1u);
    // Only the length is compared, 14 digits and ".csv" making 18 characters, because the digits
    // differ from run to run.
    EXPECT_EQ(first.at(5).size(), std::string("20261214101010.csv").size());

    dialog.run_button()->click();
    jobs.finish(0, true);
    ASSERT_TRUE(process_events_until([&] { return dialog.pass_static()->text() == L"00001"; }));
    zvbttool::tester::ui_type serial;
    serial.kind = zvbttool::tester::ui_kind_serial;
    // Goes straight to the model and brings the serial counter to 1, so that a later reset to 0
    // can be seen.
    dialog.model().OnTesterUpdate(0, serial);

    // Cancel: counters, serial counter and log name stay.
    accept = false;
    // Plants a name that a generated one cannot equal. The lambda changes a copy and hands it
    // back; setting it leaves the counters alone, as the pass count of 1 below shows.
    dialog.model().SetConfig([&] {
        auto config = dialog.model().GetConfig();
        config.settings[5] = "kept.csv";
        return config;
    }());
    dialog.configure_button()->click();
    EXPECT_EQ(dialog.model().GetConfig().settings.at(5), "kept.csv");
    EXPECT_EQ(dialog.pass_static()->text(), L"00001");
    EXPECT_EQ(dialog.model().serial_counter(), 1u);

    // OK: all back to zero and a new name.
    accept = true;
    dialog.configure_button()->click();
    EXPECT_NE(dialog.model().GetConfig().settings.at(5), "kept.csv");
    EXPECT_EQ(dialog.pass_static()->text(), L"00000");
    EXPECT_EQ(dialog.model().serial_counter(), 0u);
}

TEST_F(BurnixDlg, CancelInTheRealConfigurationDialogChangesNothing)
{
    configure({0});
    auto config = dialog.model().GetConfig();
    config.settings[5] = "kept.csv";
    dialog.model().SetConfig(config);
    // A fixed list keeps the test independent of the machine's serial ports.
    dialog.list_ports = [] { return std::vector<std::string>{"/dev/ttyS0"}; };
    dialog.show();
    // Queued before the click, because the click stays inside the modal dialog's own event loop
    // until that dialog closes. The timer fires in that loop and cancels it; queued afterwards, it
    // would never be reached.
    QTimer::singleShot(0, [] {
        if (auto* modal = QApplication::activeModalWidget())
            static_cast<QDialog*>(modal)->reject();
    });
    dialog.configure_button()->click();
    EXPECT_EQ(dialog.model().GetConfig().settings.at(5), "kept.csv");
}

TEST_F(BurnixDlg, TheDebugDialogOpensOnlyForTheAccessPair)
{
    int opened = 0;
    dialog.run_debug = [&](QDialog& debug) {
        ++opened;
        // The cast relies on the window passing its CDebugDlg here. The hook then fills in values
        // as a user would and accepts them.
        auto& dlg = static_cast<burnix::CDebugDlg&>(debug);
        dlg.values.debug_enable = true;
        dlg.values.logger_path = "/tmp";
        return true;
    };
    // Base 0 accepts decimal as well as a 0x prefix. Text that is no number throws and fails the
    // test.
    const auto wparam = std::stoul(zvbttool::fixed_setting_get(zvbttool::fixed_setting_burnix_debug_wparam), nullptr, 0);
    const auto lparam = std::stol(zvbttool::fixed_setting_get(zvbttool::fixed_setting_burnix_debug_lparam), nullptr, 0);

    auto& target = dialog.notify_target();
    // Two near misses, each with one half of the pair right, and an all-zero message: both halves
    // have to match.
    target.post(burnix::msg_debug_request, wparam, lparam + 1);
    target.post(burnix::msg_debug_request, wparam + 1, lparam);
    target.post(burnix::msg_debug_request, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 0);

    // Also proves that posted messages arrive, so the zero count above is a refusal and not a lost
    // message.
    target.post(burnix::msg_debug_request, wparam, lparam);
    ASSERT_TRUE(process_events_until([&] { return opened == 1; }));
    EXPECT_TRUE(dialog.model().debug().debug_enable);
    EXPECT_EQ(dialog.model().debug().logger_path, "/tmp");
}

TEST_F(BurnixDlg, ClosingWhileJobsRunAsksAndClosesWhenTheyEnded)
{
    configure({0, 1});
    dialog.show();
    dialog.run_button()->click();

    prompt.answer = zvbttool::prompt_answer_no;
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].buttons, zvbttool::prompt_buttons_yes_no);

    prompt.answer = zvbttool::prompt_answer_yes;
    // Yes doesn't close at once: the window stays up with the close pending until the last job has
    // ended.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.close_pending());
    EXPECT_FALSE(dialog.configure_button()->isEnabled());

    jobs.finish(0, true);
    // One of two jobs has ended. Without a pending close this would enable RUN again, so the check
    // below tells the two states apart.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.run_button()->isEnabled());  // no new start while closing
    jobs.finish(1, true);
    ASSERT_TRUE(process_events_until([&] { return !dialog.isVisible(); }));
}

TEST_F(BurnixDlg, EscapeLeavesTheIdleWindowOpen)
{
    configure({0});
    dialog.show();
    dialog.run_button()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once, straight to the window. In a plain QDialog Escape rejects and
    // hides the dialog; here it must neither close nor ask.
    QApplication::sendEvent(&dialog, &press);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(prompt.calls.empty());
    // The close box still closes it.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BurnixDlg, ChecksumFieldsHoldFourOfTheWidestHexDigits)
{
    auto config = config_with_slots({0});
    config.settings[11] = "ECAD";
    config.settings[16] = "DBDB";
    dialog.model().SetConfig(config);
    dialog.model().UpdateCounters();
    dialog.render();
    dialog.show();
    QCoreApplication::processEvents();
    for (zvbttool::ui_static* field : {dialog.checksum_flash_static(), dialog.checksum_eeprom_static()}) {
        // Measures with the field's own face, height and weight, so the widths compared belong to
        // the same font.
        const QFontMetrics metrics(zvbttool::ui_static_font(field->face_name(), field->font_height(), field->font_weight()));
        int widest = 0;
        for (const QChar c : QStringLiteral("0123456789ABCDEF"))
            widest = std::max(widest, metrics.horizontalAdvance(c));
        // Four times the widest digit covers every four-digit value, even in a font whose digits
        // differ in width: with a widest digit of 20 pixels the field needs 80.
        EXPECT_GE(field->width(), 4 * widest);
        EXPECT_GE(field->width(), metrics.horizontalAdvance(QString::fromStdWString(field->text())));
    }
    EXPECT_EQ(dialog.checksum_flash_static()->text(), L"ECAD");
    // So do they after the window was made as small as it goes.
    dialog.resize(1, 1);
    // The requested size is held to the window's minimum; the layout has to settle before the
    // width is read.
    QCoreApplication::processEvents();
    const QFontMetrics metrics(zvbttool::ui_static_font(L"GulimChe", -30, 300));
    EXPECT_GE(dialog.checksum_flash_static()->width(), metrics.horizontalAdvance(QStringLiteral("ECAD")));
}

TEST(BurnixColours, WindowsColourValuesAreBlueGreenRed)
{
    // The lowest byte is red: 0xFF9600 splits into 00 for red, 96 for green and FF for blue. Read
    // as the usual RGB order, red and blue would be swapped.
    const auto parts = burnix::colour_parts(0xFF9600);
    EXPECT_EQ(parts.red, 0x00);
    EXPECT_EQ(parts.green, 0x96);
    EXPECT_EQ(parts.blue, 0xFF);
}

}  // namespace
