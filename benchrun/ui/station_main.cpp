#include "benchrun/ui/station_main.h"

#include <QApplication>

#include <cstdio>
#include <string>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/handler_view.h"
#include "zvbttool/ui/close_signals.h"

namespace zvbttool::benchrun {

int run_station(const station_main_hooks& hooks)
{
    init_datacenter_defaults();
    benchrunDlg dialog;
    // A signal lets the running sites and an APPLY finish, then ends the
    // program; a second one ends it at once.
    const auto on_signal = [&dialog, &hooks](int) {
        if (hooks.signalled)
            hooks.signalled(dialog);
        dialog.close_on_signal();
    };
    if (!ui::on_close_signal(&dialog, on_signal))
        std::perror("benchrun: Ctrl-C and SIGTERM end the program without waiting for the sites");
    dialog.show();
    if (hooks.shown && !hooks.shown(dialog))
        return 1;
    const int code = QApplication::exec();
    // A result the handler never got is named on the terminal as the
    // station ends, beside what the signal hand-over says there.
    for (const std::string& line : dialog.handler_view().take_undelivered_results())
        std::fprintf(stderr, "benchrun: %s\n", line.c_str());
    return code;
}

}  // namespace zvbttool::benchrun
