// romsmith: the EEPROM image builder's wizard.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "romsmith/ui/romsmith_dlg.h"
#include "zvbttool/ui/program_start.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: romsmith\n"
                    "The EEPROM image builder: a wizard that merges customised EEPROM text files and\n"
                    "patch files into a default image and writes an image container or a patch file.\n");
        return 0;
    }
    if (!zvbttool::ui::display_available(std::getenv)) {
        std::fputs(zvbttool::ui::missing_display_text("romsmith").c_str(), stderr);
        return zvbttool::ui::no_display_exit_code;
    }
    QApplication application(argc, argv);
    romsmith::CRomsmithApp app;
    return app.InitInstance();
}
