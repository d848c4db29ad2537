// benchrun: the multi-site board test station's window.
#include <QApplication>

#include <cstdio>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "zvbttool/ui/close_signals.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

const char* const usage_text = "usage: benchrun\n"
                               "The board test station: opens its main window on the configuration sheet's SYSTEM\n"
                               "page; its settings live in $XDG_CONFIG_HOME/ZVKM/Benchrun2.ini (~/.config when unset).\n";

int main(int argc, char** argv)
{
    if (const auto code = zvbttool::ui::program_start_exit(argc, argv, "benchrun", usage_text))
        return *code;
    zvbttool::set_program_identity(zvbttool::program_identity::benchrun);
    QApplication application(argc, argv);
    zvbttool::benchrun::init_datacenter_defaults();
    int code = 0;
    {
        zvbttool::benchrun::benchrunDlg dialog;
        // A signal lets the running sites and an APPLY finish, then ends the
        // program; a second one ends it at once.
        if (!zvbttool::ui::on_close_signal(&dialog, [&dialog](int) { dialog.close_on_signal(); }))
            std::perror("benchrun: Ctrl-C and SIGTERM end the program without waiting for the sites");
        dialog.show();
        code = application.exec();
    }
    return code;
}
