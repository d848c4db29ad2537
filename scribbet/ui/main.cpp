// scribbet: the MP script editor.
#include <QApplication>

#include "scribbet/ui/dlg_main.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

namespace {

// The program object: its identity, the main dialog run once; the program
// ends when the dialog closes.
class CScribbetApp {
public:
    int InitInstance(int argc, char** argv)
    {
        // The identity is set before the application and the dialog are constructed, so it is
        // already in place for whatever they do while starting up.
        zvbttool::set_program_identity(zvbttool::program_identity::scribbet);
        QApplication application(argc, argv);
        // Qt needs the application object before a widget is created; declared after it, the
        // dialog is also destroyed before it.
        scribbet_ui::CDlgMain dialog;
        // When initialisation fails the dialog is not shown, and its session supplies the exit
        // code.
        if (!dialog.OnInitDialog())
            return ExitInstance(dialog.session().start_exit_code());
        dialog.exec();
        return ExitInstance(0);
    }

    int ExitInstance(int code) { return code; }
};

}  // namespace

const char* const usage_text = "usage: scribbet\n"
                               "The MP script editor: reads the product definitions of the \"DS\" folder beside the\n"
                               "program, lets you choose the test items and their parameters, LOAD a script and SAVE\n"
                               "one (\".msf\"). scripts/run vds writes a sample \"DS\" folder beside it.\n";

int main(int argc, char** argv)
{
    // A value here ends the program with that code before a Qt application object exists.
    if (const auto code = zvbttool::ui::program_start_exit(argc, argv, "scribbet", usage_text))
        return *code;
    CScribbetApp application;
    return application.InitInstance(argc, argv);
}
