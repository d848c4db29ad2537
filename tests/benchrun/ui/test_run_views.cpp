// The test views offscreen, against testers that play scripted notifications
// from their own threads.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QTableWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/station_hold.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/store_fixture.h"
#include "benchrun/ui/list_ctrl_cl.h"
#include "benchrun/ui/run_views.h"
#include "support/find_control.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "view_devices.h"
#include "benchrun/support/ui_notes.h"

namespace test_run_views {

using namespace zvbttool;
using namespace zvbttool::benchrun;

using zv_test::note;
using zv_test::result;

// A tester stand-in: plays its script on its own thread; the release joins it.
class scripted_run final : public site_run {
public:
    // Scripts still playing. The factory in prepare counts up before the thread starts and the
    // thread counts down after its last notification, so zero means that the started scripts have
    // sent what they had. It is static, so the count is shared by the runs of both sites.
    static inline std::atomic<int> playing{0};

    // The thread takes its own copy of the callback and owns the script, so it needs nothing of
    // config once the constructor returns. The replies and their lock are references into the
    // fixture, which has to outlive the run.
    scripted_run(const site_run_config& config, std::vector<ui_info> script, std::vector<ui_info>& replies,
                 std::mutex& lock)
        : replies(replies), lock(lock),
          thread([callback = config.callback, script = std::move(script)] {
              for (const auto& info : script) {
                  callback(info);
              }
              --playing;
          })
    {
    }
    // A std::thread destroyed while joinable terminates the program, so the release waits for the
    // script to end.
    ~scripted_run() override { thread.join(); }
    void on_ui_reply(const ui_info& reply) override
    {
        std::lock_guard<std::mutex> guard(lock);
        replies.push_back(reply);
    }

private:
    std::vector<ui_info>& replies;
    std::mutex& lock;
    // Declared last, so it is initialised after the references and the script starts on an object
    // whose other members are set.
    std::thread thread;
};

class test_views : public zv_test::station_store_test {
protected:
    test_views()
    {
        init_datacenter_defaults();
        benchrun::msf_content script;
        script.header = {{"GU", "1"}};
        // The single-site list shows three rows for these four items: 10 gets none, so row 0 is
        // item 20, row 1 is 500 and row 2 is 9705.
        script.items = {{10, ""}, {20, ""}, {500, ""}, {9705, ""}};
        publish_msf_to_dc(script);
        dc_set_size(SIZE_SITE_COUNT, 2);
        dc_set_size(SIZE_BTADDR_TYPE, 0);
        dc_set_size(SIZE_BTADDR_COUNT, 100);
    }

    // Replaces what a view would ask of the station: the board probe, the devices, the testers and
    // the operator dialog. The closures keep the fixture's address, so a view must not outlive the
    // fixture; the tests keep theirs as locals. Call it before the view is shown, as the tests do.
    void prepare(test_view_page& view)
    {
        view.seams.probes.board_alive = [](int) { return true; };
        view.seams.devices = zv_test::view_site_devices;
        view.seams.runs = [this](int site, const site_run_config& config, site_instruments) {
            created.push_back(site);
            ++scripted_run::playing;
            // Sites count from 1 and scripts from 0: site 2 plays scripts[1], any other site
            // scripts[0]. The script is copied, so a second run of the site would play it again.
            return std::unique_ptr<site_run>(new scripted_run(config, scripts[site == 2 ? 1 : 0], replies, lock));
        };
        view.seams.operator_id = [this](const std::string& current) {
            ++operator_dialogs;
            // The appended digit shows that the dialog's answer was taken: an empty ID becomes 7.
            return current + "7";
        };
    }

    // Lets the scripts end and the window thread drain what they sent.
    static void settle(const test_view_page& view)
    {
        QApplication::processEvents();   // posted RUN requests start their scripts
        // This loop handles no events while it waits, so a script's callback must not wait for the
        // window thread, or neither would go on.
        while (scripted_run::playing.load() > 0) {
            std::this_thread::yield();
        }
        // The drains are spaced: wait for the one that is due.
        while (view.drain_pending()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // One more pass for whatever the last drain posted in its turn.
        QApplication::processEvents();
    }

    std::vector<ui_info> scripts[2];
    // The site numbers in the order their runs were made; empty means that no tester was started.
    std::vector<int> created;
    std::vector<ui_info> replies;
    std::mutex lock;
    int operator_dialogs = 0;
    zv_test::recording_prompt prompt;
};

// The notifications of one item that passes, in order, closed by kind_end, which frees the site. A
// script without that last note leaves its site running.
std::vector<ui_info> passing_run(int item)
{
    return {note(ui_info::kind_colour), note(ui_info::kind_start), note(ui_info::kind_item_start, item),
            note(ui_info::kind_output, 0, "rssi -40 dbm extra"), note(ui_info::kind_progress, 50),
            note(ui_info::kind_item_end, 0), result(true), note(ui_info::kind_end)};
}

TEST_F(test_views, TwoSitesRunAtOnceAndCount)
{
    scripts[0] = passing_run(500);
    // Site 2 fails with a code of its own, so a result shown at the wrong site would be noticed.
    scripts[1] = {note(ui_info::kind_item_start, 9705), result(false, "9705-03"), note(ui_info::kind_end)};
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    // Checked before the events are handled: the click itself makes the run, and both exist before
    // either site's result is shown.
    EXPECT_EQ(created, (std::vector<int>{1, 2}));
    settle(view);
    auto text = [&view](int id) {
        return QString::fromStdWString(zv_test::control_by_id<ui_static>(&view, id)->text()).toStdString();
    };
    EXPECT_EQ(text(1217), "PASS");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1217)->text_color(), QColor(0x1E, 0xFF, 0x50));
    EXPECT_EQ(text(1216), "9705-03");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1216)->text_color(), QColor(0xFF, 0x32, 0x50));
    EXPECT_EQ(text(1221), "00001");
    EXPECT_EQ(text(1222), "00001");
    // One pass and one failure add up to 2 runs, while the counter that started from 100 addresses
    // goes down by one, to 99.
    EXPECT_EQ(text(1223), "00002");
    EXPECT_EQ(text(1224), "00099");
    // The script reported 50 at most; the end of the run fills the bar.
    EXPECT_EQ(zv_test::control_by_id<QProgressBar>(&view, 1144)->value(), 100);
    // The cell holds just the number out of the output line "rssi -40 dbm extra".
    EXPECT_EQ(zv_test::control_by_id<QTableWidget>(&view, 1250)->item(1, 0)->text(), QStringLiteral("-40"));
    EXPECT_FALSE(view.running[0]);
    EXPECT_FALSE(view.running[1]);
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1220)->isEnabled());
    // The scripts send 8 and 3 notifications, 11 together, and the window must take them in
    // batches: four drains at most, not one for each.
    EXPECT_LE(view.drains(), 4);
}

// After a close signal the idle sites say that the station closes: RUN
// disabled, the status line saying why; a later render keeps it so.
TEST_F(test_views, AfterACloseSignalTheIdleSitesSayTheStationCloses)
{
    CTest_multi2 two_site;
    CTest_Single single;
    // The casts give both pointers the base type, since the list in the loop needs one element
    // type.
    for (test_view_page* view : {static_cast<test_view_page*>(&two_site), static_cast<test_view_page*>(&single)}) {
        prepare(*view);
        view->show();
        settle(*view);
    }
    // The hold is set to closing before the views are told of it.
    the_station_hold().begin_closing(close_cause::signal);
    two_site.on_closing();
    single.on_closing();
    const auto status = [](QWidget* view, int id) {
        return QString::fromStdWString(zv_test::control_by_id<ui_static>(view, id)->text()).toStdString();
    };
    for (const int run : {1220, 1179})
        EXPECT_FALSE(zv_test::control_by_id<QPushButton>(&two_site, run)->isEnabled()) << run;
    EXPECT_EQ(status(&two_site, 1219), text_station_closing);
    EXPECT_EQ(status(&two_site, 1218), text_station_closing);
    EXPECT_FALSE(zv_test::control_by_id<QPushButton>(&single, 1044)->isEnabled());
    EXPECT_EQ(status(&single, 1127), text_station_closing);
    // Qt ignores a click on a disabled button, so no run may come of it; the settle after it gives
    // a later render the chance to enable the button again by mistake.
    zv_test::control_by_id<QPushButton>(&two_site, 1220)->click();
    settle(two_site);
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(zv_test::control_by_id<QPushButton>(&two_site, 1220)->isEnabled());
}

TEST_F(test_views, SiteCountOneRefusesSite2)
{
    // Replaces the fixture's count of 2 before the view is built.
    dc_set_size(SIZE_SITE_COUNT, 1);
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    settle(view);
    EXPECT_TRUE(created.empty());
    // The refusal is shown as an error code at site 2 itself, and its RUN button stays enabled.
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1216)->text(), L"0000-97");
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1179)->isEnabled());
}

TEST_F(test_views, YesAndNoReachTheTester)
{
    // The script ends on its question with no kind_end, so the site still waits for an answer when
    // the buttons are looked at.
    scripts[1] = {note(ui_info::kind_reply, 0, "LED on?")};
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::control_by_id<QPushButton>(&view, 1179)->click();
    settle(view);
    auto* yes = zv_test::control_by_id<QPushButton>(&view, 1156);
    auto* no = zv_test::control_by_id<QPushButton>(&view, 1155);
    // While the question is open the answer buttons take the place of the site's RUN button; an
    // answer swaps them back at once, without a settle.
    EXPECT_TRUE(yes->isVisibleTo(&view));
    EXPECT_FALSE(zv_test::control_by_id<QPushButton>(&view, 1179)->isVisibleTo(&view));
    no->click();
    EXPECT_FALSE(yes->isVisibleTo(&view));
    EXPECT_TRUE(zv_test::control_by_id<QPushButton>(&view, 1179)->isVisibleTo(&view));
    ASSERT_EQ(replies.size(), 1u);
    // The reply carries kind 5, and answer 0 stands for the NO button.
    EXPECT_EQ(replies[0].kind, 5);
    EXPECT_EQ(replies[0].answer, 0);
}

TEST_F(test_views, F8AndLeavingWaitForRunningSites)
{
    // The thread ends but the site does not: without kind_end the view keeps it as running, which
    // the test needs to press F8 and leave during a run.
    scripts[0] = {note(ui_info::kind_start)};   // never ends
    CTest_multi2 view;
    prepare(view);
    view.show();
    settle(view);
    zv_test::press_key(&view, Qt::Key_F8);
    settle(view);
    EXPECT_EQ(operator_dialogs, 1);
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1238)->text(), L"OPERATOR:7");
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    settle(view);
    EXPECT_TRUE(view.running[0]);
    zv_test::press_key(&view, Qt::Key_F8);
    settle(view);
    // Still 1: F8 opens no operator dialog while a site runs.
    EXPECT_EQ(operator_dialogs, 1);
    EXPECT_FALSE(view.OnKillActive());
    // Hands the view the missing end for site 1 directly, as its script has nothing more to send;
    // after it the page may be left.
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
    // Holds Ctrl down over the keys and releases it at the end, as a person types the code; the
    // release carries no modifier, since Ctrl is up by then.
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
    // One extra key in the middle spoils the code. The right code typed next must still work, so a
    // failed try leaves nothing behind.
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

// Keys sent to the focused RUN button, which hands them on to the view: the
// view's filters see them at both and count them once.
TEST_F(test_views, KeysTypedOnAFocusedButtonCountOnce)
{
    CTest_multi2 two;
    CTest_Single single;
    struct view_case {
        test_view_page* view;
        int run;
        std::function<bool()> rd_mode;
    };
    // Each case wraps rd_mode of its own view class, so one loop can serve both.
    const view_case cases[] = {
        {&two, 1220, [&two] { return two.rd_mode(); }},
        {&single, 1044, [&single] { return single.rd_mode(); }},
    };
    for (const view_case& c : cases) {
        SCOPED_TRACE(c.run);
        // The counter belongs to the fixture, so it starts again for the second view and both can
        // expect 1.
        operator_dialogs = 0;
        prepare(*c.view);
        c.view->show();
        settle(*c.view);
        auto* run = zv_test::control_by_id<QPushButton>(c.view, c.run);
        run->setFocus();
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(run, &ctrl);
        for (int key : {Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
            QApplication::sendEvent(run, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(run, &release);
        settle(*c.view);
        // Were a key counted at the button and again at the view, the code would arrive with its
        // letters doubled and not match; F8 below would likewise open two dialogs.
        EXPECT_TRUE(c.rd_mode());
        zv_test::press_key(run, Qt::Key_F8);
        settle(*c.view);
        EXPECT_EQ(operator_dialogs, 1);
        c.view->hide();
    }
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
    zv_test::control_by_id<QPushButton>(&view, 1220)->click();
    // RUN on site 1 without an address is refused within the click: a box and no run.
    EXPECT_TRUE(created.empty());
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"PLEASE INPUT BT-ADDRESS!!");
    // With the KEYWORD search on MAC, the line may hold other text before the keyword and the
    // address.
    edit->setText(QStringLiteral("SN 1 MAC 001122AABBCC"));
    zv_test::press_key(edit, Qt::Key_Return);
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1240)->text(), L"Please Select Site");
    // The same edit line takes the site once an address is in: SITE2 and Return start site 2 with
    // no button pressed.
    edit->setText(QStringLiteral("SITE2"));
    zv_test::press_key(edit, Qt::Key_Return);
    settle(view);
    EXPECT_EQ(created, (std::vector<int>{2}));
}

// Outside FROM TAG the shared bar-code input uses site 1's address labels and
// site 2's are hidden; an apply in FROM TAG shows both sites' labels again,
// alike.
TEST_F(test_views, BothSitesShowTheirAddressLabelsAlikeAfterAnApplyInFromTag)
{
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_range);
    CTest_multi2 view;
    prepare(view);
    // An empty answer in place of a tag reader, so the FROM TAG mode needs no device.
    view.seams.tag_read = [](const std::string&) { return tag_read_result{}; };
    view.show();
    settle(view);
    EXPECT_TRUE(zv_test::control_by_id(&view, 1240)->isVisible());
    EXPECT_FALSE(zv_test::control_by_id(&view, 1246)->isVisible());
    EXPECT_FALSE(zv_test::control_by_id(&view, 1245)->isVisible());

    // The mode is stored before the message, so the view finds the new one when it lays out its
    // labels. The apply reaches the view while it is hidden, and the labels must be right at the
    // next show.
    dc_set_size(SIZE_BTADDR_TYPE, address_mode_from_tag);
    view.hide();
    view.on_message(msg_applied_changed, 0, 0);
    view.show();
    settle(view);
    // Site 1's label first, then its counterpart at site 2. They must agree in size and height on
    // the page; the horizontal place is left out, as it has to differ.
    const int site_labels[][2] = {{1240, 1246}, {1241, 1245}};
    for (const auto& pair : site_labels) {
        QWidget* site1 = zv_test::control_by_id(&view, pair[0]);
        QWidget* site2 = zv_test::control_by_id(&view, pair[1]);
        EXPECT_TRUE(site1->isVisible()) << pair[0];
        EXPECT_TRUE(site2->isVisible()) << pair[1];
        EXPECT_EQ(site1->size(), site2->size()) << pair[0] << " and " << pair[1];
        EXPECT_EQ(site1->y(), site2->y()) << pair[0] << " and " << pair[1];
    }
    view.hide();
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
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->columnCount(), 4);
    // Return on the view does what the RUN button does.
    zv_test::press_key(&view, Qt::Key_Return);
    settle(view);
    EXPECT_EQ(created, (std::vector<int>{1}));
    // Row 1 is item 500, the one the script ran, and column 2 is its status.
    EXPECT_EQ(list->item(1, 2)->text(), QStringLiteral("PASS"));
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1068)->text(), L"PASS");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1221)->text(), L"00001");
    EXPECT_EQ(zv_test::control_by_id<ui_static>(&view, 1224)->text(), L"00099");
    EXPECT_FALSE(view.running[0]);
}

TEST_F(test_views, BothViewsNameTheItemsFromTheStationCatalogue)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    CTest_Single single;
    prepare(single);
    single.show();
    settle(single);
    auto* list = zv_test::control_by_id<CListCtrlCl>(&single, 1071);
    ASSERT_EQ(list->rowCount(), 3);
    const QString descriptions[][2] = {
        {QStringLiteral("20"), QStringLiteral("Write and Vierify Flash")},
        {QStringLiteral("500"), QStringLiteral("Write EEPROM")},
        {QStringLiteral("9705"), QStringLiteral("EEPROM VERIFY")},
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->item(row, 0)->text(), descriptions[row][0]);
        EXPECT_EQ(list->item(row, 1)->text(), descriptions[row][1]);
    }
    // The change of layout sets up the list anew, so the names must be filled in again.
    single.set_layout_mode(true);
    EXPECT_EQ(list->item(1, 1)->text(), QStringLiteral("Write EEPROM")) << "the RD layout refills the names";

    dc_set_size(SIZE_SITE_COUNT, 2);
    scripts[0] = passing_run(500);
    scripts[1] = {note(ui_info::kind_item_start, 5000), note(ui_info::kind_end)};   // not catalogued
    CTest_multi2 two;
    prepare(two);
    two.show();
    settle(two);
    zv_test::control_by_id<QPushButton>(&two, 1220)->click();
    zv_test::control_by_id<QPushButton>(&two, 1179)->click();
    settle(two);
    auto heading = [&two](int id) {
        return zv_test::control_by_id<QTableWidget>(&two, id)->horizontalHeaderItem(0)->text().toStdString();
    };
    EXPECT_EQ(heading(1250), "ITEM 500 : Write EEPROM ");
    // The heading is the number, a colon and the name with a space on either side; an item without
    // a name leaves the two spaces standing together.
    EXPECT_EQ(heading(1251), "ITEM 5000 :  ");
}

// ID, DESCRIPTION and STATUS (and RESULT in RD mode) at their widths, whole:
// no horizontal scroll bar, DESCRIPTION takes what is left and the empty
// last column stays one pixel, so no unpainted strip shows beside them; the
// side bars run down both edges.
TEST_F(test_views, SingleSiteListShowsItsColumnsWholeInBothLayouts)
{
    dc_set_size(SIZE_SITE_COUNT, 1);
    CTest_Single view;
    prepare(view);
    view.resize(1000, 620);
    view.show();
    settle(view);
    auto* list = zv_test::control_by_id<CListCtrlCl>(&view, 1071);
    for (const bool rd : {false, true}) {
        SCOPED_TRACE(rd ? "RD" : "operator");
        view.set_layout_mode(rd);
        QApplication::processEvents();
        // The operator widths add up to 370 and the RD ones to 655. DESCRIPTION, column 1, is
        // checked as a minimum because it takes the spare width; the others must match exactly.
        const std::vector<int> widths = rd ? std::vector<int>{50, 260, 60, 285} : std::vector<int>{50, 260, 60};
        int sum = 0;
        for (std::size_t column = 0; column < widths.size(); ++column) {
            if (column == 1)
                EXPECT_GE(list->columnWidth(1), widths[1]) << "DESCRIPTION";
            else
                EXPECT_EQ(list->columnWidth(static_cast<int>(column)), widths[column]) << column;
            sum += list->columnWidth(static_cast<int>(column));
        }
        // The empty filler column comes after the named ones, so their number is its index: 3 in
        // the operator layout and 4 in RD.
        const int last = static_cast<int>(widths.size());
        EXPECT_EQ(list->columnCount(), last + 1);
        EXPECT_EQ(list->columnWidth(last), 1);
        EXPECT_EQ(sum + list->columnWidth(last), list->viewport()->width()) << "the columns fill the list";
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    }
    EXPECT_EQ(zv_test::control_by_id(&view, 1315)->geometry().left(), 0);
    // QRect::right() is left + width - 1, so a bar that touches the edge ends at the view's width
    // less 1.
    EXPECT_EQ(zv_test::control_by_id(&view, 1133)->geometry().right(), view.width() - 1);
    EXPECT_EQ(zv_test::control_by_id(&view, 1133)->height(), view.height());
}

TEST_F(test_views, SingleSiteLayoutsAndCheckFailure)
{
    // With no site configured the instrument check fails, which the click at the end relies on.
    dc_set_size(SIZE_SITE_COUNT, 0);
    CTest_Single view;
    prepare(view);
    view.show();
    settle(view);
    auto* run = zv_test::control_by_id<QPushButton>(&view, 1044);
    auto* list = zv_test::control_by_id<CListCtrlCl>(&view, 1071);
    // Copies taken before the change, to compare the RD layout with.
    const QRect operator_run = run->geometry();
    const int operator_list = list->width();
    view.set_layout_mode(true);
    // The button keeps its lower right corner and shrinks towards it, by 140 across and 231 down,
    // while the list grows 282 wider and gains the RESULT column.
    EXPECT_EQ(run->geometry().bottomRight(), operator_run.bottomRight());
    EXPECT_EQ(operator_run.width() - run->width(), 140);
    EXPECT_EQ(operator_run.height() - run->height(), 231);
    EXPECT_EQ(list->width() - operator_list, 282);
    EXPECT_EQ(list->columnCount(), 5);
    run->click();
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].text, L"Check Instruments Failed");
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    EXPECT_TRUE(created.empty());
    EXPECT_FALSE(view.running[0]);
}

}  // namespace
