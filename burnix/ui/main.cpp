// burnix: the eight-slot flash programmer's window.
#include <QApplication>

#include "burnix/ui/programmer_main.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

const char* const usage_text = "usage: burnix\n"
                               "The eight-slot flash programmer: opens its main window; CONFIGURE loads a settings\n"
                               "file and its MP script, RUN programs every enabled slot.\n";

int main(int argc, char** argv)
{
    // A returned code ends the program here, before any QApplication exists.
    if (const auto code = zvbttool::ui::program_start_exit(argc, argv, "burnix", usage_text))
        return *code;
    // The identity is set before the application object and the window are created, so code run
    // from either already finds it in place.
    zvbttool::set_program_identity(zvbttool::program_identity::burnix);
    QApplication application(argc, argv);
    return burnix::run_programmer();
}
