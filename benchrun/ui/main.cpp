// benchrun: the multi-site board test station's window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: benchrun\n"
                    "The board test station: opens its main window on the configuration sheet's SYSTEM\n"
                    "page; its settings live in $XDG_CONFIG_HOME/ZVKM/Benchrun2.ini (~/.config when unset).\n");
        return 0;
    }
    if (!zvbttool::ui::display_available(std::getenv)) {
        std::fputs(zvbttool::ui::missing_display_text("benchrun").c_str(), stderr);
        return zvbttool::ui::no_display_exit_code;
    }
    zvbttool::set_program_identity(zvbttool::program_identity::benchrun);
    QApplication application(argc, argv);
    zvbttool::benchrun::init_datacenter_defaults();
    int code = 0;
    {
        zvbttool::benchrun::benchrunDlg dialog;
        dialog.show();
        code = application.exec();
    }
    return code;
}
