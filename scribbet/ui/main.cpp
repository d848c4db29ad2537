// scribbet: the MP script editor.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
        zvbttool::set_program_identity(zvbttool::program_identity::scribbet);
        QApplication application(argc, argv);
        scribbet_ui::CDlgMain dialog;
        if (!dialog.OnInitDialog())
            return ExitInstance(dialog.session().start_exit_code());
        dialog.exec();
        return ExitInstance(0);
    }

    int ExitInstance(int code) { return code; }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: scribbet\n"
                    "The MP script editor: reads the product definitions of the \"DS\" folder beside the\n"
                    "program, lets you choose the test items and their parameters, LOAD a script and SAVE\n"
                    "one (\".msf\"). scripts/run vds writes a sample \"DS\" folder beside it.\n");
        return 0;
    }
    if (!zvbttool::ui::display_available(std::getenv)) {
        std::fputs(zvbttool::ui::missing_display_text("scribbet").c_str(), stderr);
        return zvbttool::ui::no_display_exit_code;
    }
    CScribbetApp application;
    return application.InitInstance(argc, argv);
}
