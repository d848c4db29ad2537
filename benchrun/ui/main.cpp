// benchrun: the multi-site board test station's window.
#include <QApplication>

#include "benchrun/ui/station_main.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/util/program_identity.h"

const char* const usage_text = "usage: benchrun\n"
                               "The board test station: opens its main window on the configuration sheet's SYSTEM\n"
                               "page; its settings live in $XDG_CONFIG_HOME/ZVKM/Benchrun2.ini (~/.config when unset).\n"
                               "One station runs on a settings folder: start a second one with an XDG_CONFIG_HOME\n"
                               "of its own.\n";

int main(int argc, char** argv)
{
    // A returned code ends the program here, before any application object is built; an empty one
    // lets the start go on.
    if (const auto code = zvbttool::ui::program_start_exit(argc, argv, "benchrun", usage_text))
        return *code;
    // Set ahead of the application object and the station, so code that runs in either already
    // finds the identity in place.
    zvbttool::set_program_identity(zvbttool::program_identity::benchrun);
    QApplication application(argc, argv);
    return zvbttool::benchrun::run_station();
}
