#include "burnix/ui/programmer_main.h"

#include <QApplication>

#include <cstdio>

#include "burnix/ui/burnix_dlg.h"
#include "zvbttool/ui/close_signals.h"

namespace burnix {

int run_programmer(const programmer_main_hooks& hooks)
{
    CBurnixDlg dialog(hooks.jobs ? hooks.jobs : tester_factory());
    // A signal closes the window as its close box does; a second one ends the program at once.
    const auto on_signal = [&dialog, &hooks](int) {
        if (hooks.signalled)
            hooks.signalled(dialog);
        dialog.close_on_signal();
    };
    if (!zvbttool::ui::on_close_signal(&dialog, on_signal))
        std::perror("burnix: Ctrl-C and SIGTERM end the program without waiting for the devices");
    dialog.show();
    if (hooks.shown && !hooks.shown(dialog))
        return 1;
    return QApplication::exec();
}

}  // namespace burnix
