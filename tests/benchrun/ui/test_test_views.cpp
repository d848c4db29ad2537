// The test views offscreen, against testers that play scripted notifications
// from their own threads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/list_ctrl_cl.h"
#include "benchrun/ui/test_views.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "view_devices.h"
#include "benchrun/support/ui_notes.h"

namespace test_test_views {

using namespace zvbttool;
using namespace zvbttool::benchrun;

using zv_test::note;
using zv_test::result;

// A tester stand-in: plays its script on its own thread; the release joins it.
class scripted_run final : public site_run {
public:
    // Counts scripts created but not yet played out. The runs seam raises it before the tester
    // exists and the script's thread lowers it as its last step, so settle can wait for zero. It
    // is static, so both sites' testers share it.
    static inline std::atomic<int> playing{0};

    // The thread takes its own copies of the callback and the script, so playing touches no member
    // of this object. A reply can therefore arrive while the script still plays.
    scripted_run(const site_run_config& config, std::vector<ui_info> script, std::vector<ui_info>& replies,
                 std::mutex& lock)
        : replies(replies), lock(lock),
          thread([callback = config.callback, script = std::move(script)] {
              for (const auto& info : script) {
                  callback(info);
              }
              // Lowered only after the last callback returned: once settle reads zero, every
              // notification has been handed to the view.
              --playing;
          })
    {
    }
    // Destroying a std::thread that is still joinable terminates the program, so the release
    // blocks until the script is played out.
    ~scripted_run() override { thread.join(); }
    void on_ui_reply(const ui_info& reply) override
    {
        // Both sites' testers append to the same vector, so the lock is the fixture's and not one
        // per tester.
        std::lock_guard<std::mutex> guard(lock);
        replies.push_back(reply);
    }

private:
    // Refers to the fixture's vector, as the lock does to its mutex: the fixture must outlive the
    // tester. It does, since each view is a local of a test body.
    std::vector<ui_info>& replies;
    std::mutex& lock;
    std::thread thread;
};

class test_views : public zv_test::station_store_test {
protected:
    // The defaults go in first, so that the script and the sizes set after them are the values
    // that stand. A test that needs other values sets them before it constructs its view.
    test_views()
    {
        init_datacenter_defaults();
        benchrun::msf_content script;
        script.header = {{"GU", "1"}};
        script.items = {{10, ""}, {20, ""}, {500, ""}, {9705, ""}};
        publish_msf_to_dc(script);
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        // The stock the address counter starts from: one PASS leaves 99, which the views show as
        // "00099".
        dc_set_size(SIZE_BTADDR_COUNT, 100);
    }

    // Replaces what the view would ask of hardware and operator. Each test calls it before show().
    // The lambdas keep this fixture's address, so the view must not outlive it.
    void prepare(test_view_page& view)
    {
        view.seams.probes.board_alive = [](int) { return true; };
        view.seams.devices = zv_test::view_site_devices;
        view.seams.runs = [this](int site, const site_run_config& config, site_instruments) {
            created.push_back(site);
            // Raised on the window thread before the tester starts its own. Raised any later, a
            // short script could end first and settle could read zero too early.
            ++scripted_run::playing;
            // Site 2 plays scripts[1] and any other site scripts[0]. The script is copied, so a
            // second run of a site would play it again.
            return std::unique_ptr<site_run>(new scripted_run(config, scripts[site == 2 ? 1 : 0], replies, lock));
        };
        view.seams.operator_id = [this](const std::string& current) {
            ++operator_dialogs;
            return current + "7";
        };
    }

    // Lets the scripts end and the window thread drain what they sent.
    static void settle(const test_view_page& view)
    {
        // Without this pass a RUN still waiting in the event queue would not have raised the
        // count, and the loop below would end before the script began.
        QApplication::processEvents();   // posted RUN requests start their scripts
        while (scripted_run::playing.load() > 0) {
            std::this_thread::yield();
        }
        // The drains are spaced: wait for the one that is due.
        while (view.drain_pending()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // One more pass, for events the last drain itself posted.
        QApplication::processEvents();
    }

    // Index 0 is site 1, index 1 is site 2. One left empty gives a tester that sends nothing.
    std::vector<ui_info> scripts[2];
    // The site numbers in the order their testers were made; empty means that no start got
    // through.
    std::vector<int> created;
    std::vector<ui_info> replies;
    std::mutex lock;
    int operator_dialogs = 0;
    zv_test::recording_prompt prompt;
};

// A whole run that passes, in the order a view receives it: the item's output and end come before
// the result, and kind_end closes the run.
std::vector<ui_info> passing_run(int item)
{
    return {note(ui_info::kind_colour), note(ui_info::kind_start), note(ui_info::kind_item_start, item),
            note(ui_info::kind_output, 0, "rssi -40 dbm extra"), note(ui_info::kind_progress, 50),
            note(ui_info::kind_item_end, 0), result(true), note(ui_info::kind_end)};
}

TEST_F(test_views, TwoSitesRunAtOnceAndCount)
{
    scripts[0] = passing_run(500);
    scripts[1] = {note(ui_info::kind_item_start, 9705), result(false, "9705-03"), note(ui_info::kind_end)};
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    // Checked before settle, so the clicks themselves make the testers, and site 2 starts without
    // waiting for site 1's end to be drained.
    EXPECT_EQ(created, (std::vector<int>{1, 2}));
    settle(view);
    auto text = [&view](int id) {
        return QString::fromStdWString(zv_test::control_by_id<ui_static>(&view, id)->text()).toStdString();
    };
    EXPECT_EQ(text(1217), "PASS");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1217)->text_color(), QColor(0x1E, 0xFF, 0x50));
    EXPECT_EQ(text(1216), "9705-03");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1216)->text_color(), QColor(0xFF, 0x32, 0x50));
    // One PASS, one FAIL and a total of two. The address counter goes from 100 to 99 only, so the
    // failed site used none up.
    EXPECT_EQ(text(1221), "00001");
    EXPECT_EQ(text(1222), "00001");
    EXPECT_EQ(text(1223), "00002");
    EXPECT_EQ(text(1224), "00099");
    // The script reported no more than 50, so the full bar comes from the run's end and not from a
    // progress notification.
    EXPECT_EQ(zv_test::control_by_id<QProgressBar>(&view, 1144)->value(), 100);
    // The number alone is taken from the output "rssi -40 dbm extra".
    EXPECT_EQ(zv_test::control_by_id<QTableWidget>(&view, 1250)->item(1, 0)->text(), QStringLiteral("-40"));
    EXPECT_FALSE(view.running[0]);
    EXPECT_FALSE(view.running[1]);
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1220)->isEnabled());
    // The scripts send 8 + 3 = 11 notifications; at most four drains shows that they are handled
    // in batches, not one by one.
    EXPECT_LE(view.drains(), 4);
}

// The refusal shows as a code on site 2's label, makes no tester and leaves its button ready for
// another click.
TEST_F(test_views, SiteCountOneRefusesSite2)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    settle(view);
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1216)->text(), L"0000-97");
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1179)->isEnabled());
}

TEST_F(test_views, YesAndNoReachTheTester)
{
    // The script stops at the question, so the site still waits when the buttons are checked. YES
    // and NO take the place of its RUN button until one is clicked.
    scripts[1] = {note(ui_info::kind_reply, 0, "LED on?")};
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    settle(view);
    auto* yes = zv_test::control_by_id<QPushButton>(&view, 1156);
    auto* no = zv_test::control_by_id<QPushButton>(&view, 1155);
    EXPECT_TRUE(yes->isVisibleTo(&view));
    EXPECT_FALSE(zv_test::control_by_id<QPushButton>(&view, 1179)->isVisibleTo(&view));
    no->click();
    EXPECT_FALSE(yes->isVisibleTo(&view));
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1179)->isVisibleTo(&view));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, 5);
    EXPECT_EQ(replies[0].answer, 0);
}

TEST_F(test_views, F8AndLeavingWaitForRunningSites)
{
    scripts[0] = {note(ui_info::kind_start)};   // never ends
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    // With no site running F8 asks for the operator. The seam adds "7" to an ID that is still
    // empty, hence "OPERATOR:7"; the same key during a run must leave the count at 1.
    zv_test::press_key(&view, Qt::Key_F8);
    settle(view);
    EXPECT_EQ(operator_dialogs, 1);
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1238)->text(), L"OPERATOR:7");
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    settle(view);
    EXPECT_TRUE(view.running[0]);
    zv_test::press_key(&view, Qt::Key_F8);
    settle(view);
    EXPECT_EQ(operator_dialogs, 1);
    EXPECT_FALSE(view.OnKillActive());
    // Hands in the end that site 1's script never sends; only then may the view be left.
    view.OnUiInfo(1, note(ui_info::kind_end));
    settle(view);
    EXPECT_TRUE(view.OnKillActive());
}

TEST_F(test_views, EngineeringCodeSwitchesTheTwoSiteViewToRdAndF4Back)
{
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    // Types the keys with Ctrl held down from the first to the last, then lets go of it, as one
    // attempt at the code.
    auto type_code = [&view](const std::vector<int>& keys) {
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(&view, &ctrl);
        for (int key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
            QApplication::sendEvent(&view, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
        settle(view);
    };
    // The right four keys with one more in the middle: the code has to match without a gap.
    type_code({Qt::Key_K, Qt::Key_V, Qt::Key_Minus, Qt::Key_Q, Qt::Key_J});
    EXPECT_FALSE(view.rd_mode());
    type_code({Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J});
    EXPECT_TRUE(view.rd_mode());
    EXPECT_TRUE(zv_test::control_by_id<QTableWidget>(&view, 1250)->isVisibleTo(&view));
    EXPECT_FALSE(zv_test::control_by_id<QProgressBar>(&view, 1144)->isVisibleTo(&view));
    zv_test::press_key(&view, Qt::Key_F4);
    settle(view);
    EXPECT_FALSE(view.rd_mode());
}

TEST_F(test_views, BarCodeAndSite2ThroughTheEditLine)
{
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_bar_code);
    dc_set_string(STRI_BTADDR_SEARCH_TYPE, "KEYWORD");
    dc_set_string(STRI_BTADDR_SEARCH_DATA, "MAC");
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    auto* edit = zv_test::control_by_id<QLineEdit>(&view, 1077);
    EXPECT_TRUE(edit->isEnabled());
    // Nothing has been scanned yet, so RUN ends in a message box and no tester is made.
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    EXPECT_TRUE(created.empty());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"PLEASE INPUT BT-ADDRESS!!");
    // The address is the word after the keyword "MAC"; the words before it are skipped. Enter then
    // asks for the site, and the next line, "SITE2", starts it without a button.
    edit->setText(QStringLiteral("SN 1 MAC 001122AABBCC"));
    zv_test::press_key(edit, Qt::Key_Return);
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1240)->text(), L"Please Select Site");
    edit->setText(QStringLiteral("SITE2"));
    zv_test::press_key(edit, Qt::Key_Return);
    settle(view);
    EXPECT_EQ(created, (std::vector<int>{2}));
}

TEST_F(test_views, SingleSiteRunsByEnterAndShowsItems)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    dc_set_size(EEPROM_DUT_MAX_SIZE, 1280);
    scripts[0] = passing_run(500);
    CTest_Single view;
    prepare(view);
    view.show();
    settle(view);
    auto* list = zv_test::control_by_id<CListCtrlCl>(&view, 1071);
    // Three rows for the fixture's four script items; item 500 is the one in row 1, where its PASS
    // is looked for below.
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->columnCount(), 4);
    zv_test::press_key(&view, Qt::Key_Return);
    settle(view);
    EXPECT_EQ(created, (std::vector<int>{1}));
    EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("PASS"));
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1068)->text(), L"PASS");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1221)->text(), L"00001");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1224)->text(), L"00099");
    EXPECT_FALSE(view.running[0]);
}

TEST_F(test_views, SingleSiteLayoutsAndCheckFailure)
{
    dc_set_size(SIZE_SITE_COUNT, 0);
    CTest_Single view;
    prepare(view);
    view.show();
    settle(view);
    auto* run = zv_test::control_by_id<QPushButton>(&view, 1044);
    auto* list = zv_test::control_by_id<CListCtrlCl>(&view, 1071);
    // Copied before the switch, because set_layout_mode changes the button itself.
    const QRect operator_run = run->geometry();
    const int operator_list = list->width();
    view.set_layout_mode(true);
    // The button shrinks towards its lower right corner, 140 narrower and 231 less high, while the
    // list gains 282 in width and a fifth column.
    EXPECT_EQ(run->geometry().bottomRight(), operator_run.bottomRight());
    EXPECT_EQ(operator_run.width() - run->width(), 140);
    EXPECT_EQ(operator_run.height() - run->height(), 231);
    EXPECT_EQ(list->width() - operator_list, 282);
    EXPECT_EQ(list->columnCount(), 5);
    // The failed check stops the run before the runs seam is called: one error box, no tester, and
    // the site not marked as running.
    run->click();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Check Instruments Failed");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(view.running[0]);
}

}  // namespace
