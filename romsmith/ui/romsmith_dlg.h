#pragma once
// The program's start: CRomsmithApp makes the program's folder the current
// one, takes the message centre before any page and runs CRomsmithDlg, whose
// RunWizard stores the merge type 0 and runs the wizard sheet once; the
// program ends with it. CAboutDlg is the about box.

#include <QDialog>

namespace romsmith {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

class CRomsmithDlg {
public:
    // Runs the sheet once; answers what the sheet's exec answered.
    int RunWizard();
};

class CRomsmithApp {
public:
    // Everything main does after the QApplication exists; the exit status.
    int InitInstance();
};

}  // namespace romsmith
