// burnix: the eight-slot flash programmer's window.
#include <QApplication>

#include "burnix/ui/burnix_dlg.h"
#include "zvbttool/util/program_identity.h"

int main(int argc, char** argv)
{
    zvbttool::set_program_identity(zvbttool::program_identity::burnix);
    QApplication application(argc, argv);
    burnix::CBurnixDlg dialog;
    dialog.show();
    return application.exec();
}
