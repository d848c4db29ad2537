// burnix: the eight-slot flash programmer's window.
#include <QApplication>

#include "burnix/ui/burnix_dlg.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    burnix::CBurnixDlg dialog;
    dialog.show();
    return application.exec();
}
