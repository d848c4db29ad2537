// romsmith: the EEPROM image builder's wizard.
#include <QApplication>

#include "romsmith/ui/romsmith_dlg.h"
#include "zvbttool/ui/program_start.h"

// Handed to program_start_exit together with the program name.
const char* const usage_text = "usage: romsmith\n"
                               "The EEPROM image builder: a wizard that merges customised EEPROM text files and\n"
                               "patch files into a default image and writes an image container or a patch file.\n";

int main(int argc, char** argv)
{
    // A returned code ends the process before any Qt object exists. Otherwise the QApplication is
    // built first, as widgets need it, and InitInstance supplies the exit code.
    if (const auto code = zvbttool::ui::program_start_exit(argc, argv, "romsmith", usage_text))
        return *code;
    QApplication application(argc, argv);
    romsmith::CRomsmithApp app;
    return app.InitInstance();
}
