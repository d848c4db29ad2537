#pragma once
// The programmer's windows on a simulated line: the line's script and
// settings file in a folder, and a main window whose CONFIGURE loads that
// file and applies it, as an operator does.

#include <QDialog>

#include <filesystem>
#include <string>
#include <vector>

#include "burnix/settings_file.h"
#include "burnix/ui/burnix_dlg.h"
#include "burnix/ui/configure_dlg.h"
#include "sim/bin/line_settings.h"
#include "sim/line/sim_line.h"
#include "support/fake_picker.h"
#include "support/qt_application.h"

namespace burnix_test {

struct line_files {
    std::filesystem::path script;
    std::filesystem::path settings;
    std::filesystem::path log_folder;
};

// Writes folder/line.msf (an image of image_size bytes) and folder/line.ini
// naming every device of the line, logging into folder/log.
inline line_files write_line_files(const std::filesystem::path& folder, zvsim::sim_line& line, std::size_t image_size)
{
    std::vector<std::string> ports;
    for (std::size_t n = 0; n < line.size(); ++n)
        ports.push_back(line.port(n));
    line_files files{folder / "line.msf", folder / "line.ini", folder / "log"};
    zvsim::write_line_script(files.script, zvsim::line_script_lines(image_size));
    if (zvbttool::save_settings_file(files.settings, zvsim::line_settings(ports, files.script, files.log_folder)) != "")
        throw std::runtime_error("cannot write " + files.settings.string());
    return files;
}

// CONFIGURE on dialog: Load settings (answered by picker), Apply, wait for the worker.
inline void configure_by_loading(burnix::CBurnixDlg& dialog, zv_test::fake_picker& picker,
                                 const std::filesystem::path& settings)
{
    dialog.list_ports = [] { return std::vector<std::string>{}; };
    dialog.run_configure = [&picker, settings](burnix::CConfigure& configure) {
        configure.show();
        picker.answers = {settings.string()};
        configure.OnLoad();
        configure.OnApply();
        zv_test::process_events_until([&] { return !configure.isVisible() || !configure.applying(); }, 30000);
        return configure.result() == QDialog::Accepted;
    };
}

}  // namespace burnix_test
