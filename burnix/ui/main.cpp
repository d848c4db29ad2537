// burnix: the eight-slot flash programmer's window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "burnix/ui/burnix_dlg.h"
#include "zvbttool/ui/close_signals.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: burnix\n"
                    "The eight-slot flash programmer: opens its main window; CONFIGURE loads a settings\n"
                    "file and its MP script, RUN programs every enabled slot.\n");
        return 0;
    }
    if (!zvbttool::ui::display_available(std::getenv)) {
        std::fputs(zvbttool::ui::missing_display_text("burnix").c_str(), stderr);
        return zvbttool::ui::no_display_exit_code;
    }
    zvbttool::set_program_identity(zvbttool::program_identity::burnix);
    QApplication application(argc, argv);
    burnix::CBurnixDlg dialog;
    // A signal closes the window as its close box does; a second one ends the program at once.
    if (!zvbttool::ui::on_close_signal(&dialog, [&dialog](int) { dialog.close_on_signal(); }))
        std::perror("burnix: Ctrl-C and SIGTERM end the program without waiting for the devices");
    dialog.show();
    return application.exec();
}
