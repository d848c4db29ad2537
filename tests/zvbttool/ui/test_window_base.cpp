/*
 * Checks how calls reach the window thread, how controls are found by number and how Windows font
 * faces map to installed ones. In the threading test a worker blocks in gui_call while the test
 * thread, which owns the window, processes events until the worker reports back. The other tests
 * stay on one thread and compare widgets and font names with fixed expectations.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>

#include "support/find_control.h"
#include "support/qt_application.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/font_faces.h"
#include "zvbttool/ui/gui_call.h"
#include "zvbttool/ui/permission_dlg.h"
#include "zvbttool/ui/ui_static.h"

namespace test_window_base {

using namespace zvbttool;

TEST(gui_call, runs_a_workers_call_on_the_window_thread_and_waits_for_it)
{
    QWidget window;
    QThread* ran_on = nullptr;
    int value = 0;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ui::gui_call(&window, [&] {
            ran_on = QThread::currentThread();
            value = 42;
        });
        EXPECT_EQ(value, 42) << "the call has ended when gui_call returns";
        returned = true;
    });
    // Events must be processed before the join: the worker waits inside gui_call for this thread
    // to run the lambda, so joining first would leave both threads waiting.
    ASSERT_TRUE(zv_test::process_events_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(ran_on, window.thread());
}

TEST(gui_call, runs_at_once_on_the_window_thread)
{
    QWidget window;
    bool ran = false;
    ui::gui_call(&window, [&] { ran = true; });
    EXPECT_TRUE(ran) << "a queued blocking call here would wait on itself";
}

TEST(control_ids, name_a_control_after_its_id)
{
    QWidget parent;
    auto* edit = ui::with_control_id(new QLineEdit(&parent), 1067);
    EXPECT_EQ(edit->objectName(), QStringLiteral("c1067"));
    EXPECT_EQ(zv_test::control_by_id<QLineEdit>(&parent, 1067), edit);
    EXPECT_EQ(ui::find_control(&parent, 1068), nullptr);

    PermissionDlg permission;
    EXPECT_NE(zv_test::control_by_id<QLabel>(&permission, 1133), nullptr);
    EXPECT_NE(zv_test::control_by_id<QLineEdit>(&permission, 1343), nullptr);
}

TEST(font_faces, map_the_windows_faces_to_the_installed_ones)
{
    struct face_case {
        const wchar_t* face;
        const char* installed;
    };
    // The lookup ignores case, and Arial comes back under its own name.
    const face_case cases[] = {
        {L"Times New Roman", "DejaVu Serif"},
        {L"times new roman", "DejaVu Serif"},
        {L"GulimChe", "DejaVu Sans Mono"},
        {L"MS Shell Dlg", "DejaVu Sans"},
        {L"Arial", "Arial"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::installed_font_face(c.face), QString::fromLatin1(c.installed));
    const QFont font = ui_static_font(L"Times New Roman", -16, 0);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Serif"));
    // QFontInfo reports the font Qt really resolved, while family() only repeats the requested
    // name, so this line needs the face on the machine.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Serif")) << "the face is installed";
}

}  // namespace
