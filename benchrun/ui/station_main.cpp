#include "benchrun/ui/station_main.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/own_values_store.h"
#include "benchrun/core/station_settings_lock.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/handler_view.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/close_signals.h"
#include "zvbttool/ui/program_start.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/ui/unattended.h"

namespace zvbttool::benchrun {

void print_station_lines(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        std::fprintf(stderr, "benchrun: %s\n", line.c_str());
}

int run_station(const station_main_hooks& hooks)
{
    // Held until the window and its last save are gone: a second station on
    // the settings folder, or one that cannot lock it, refuses to start, as a
    // program refused at its start does, before any window. A station that
    // could not reach its settings file starts without it, says so once its
    // window shows, and refuses every save.
    station_settings_lock settings = lock_station_settings();
    if (!settings.refusal.empty()) {
        print_station_lines(settings.refusal);
        return ui::no_display_exit_code;
    }
    const station_saves_scope saves(settings);
    init_datacenter_defaults();
    // Set by a close signal, and kept until the window's last box (a save
    // its close could not make) is gone.
    std::optional<ui::unattended_scope> unattended;
    benchrunDlg dialog;
    // A signal lets the running sites and an APPLY finish, then ends the
    // program; a second one ends it at once. No box waits for a click from
    // then on, and what one says goes to the terminal.
    const auto on_signal = [&dialog, &hooks, &unattended](int) {
        unattended.emplace([](const std::wstring& text) { print_station_lines(to_multibyte(text)); });
        if (hooks.signalled)
            hooks.signalled(dialog);
        dialog.close_on_signal();
    };
    if (!ui::on_close_signal(&dialog, on_signal))
        std::perror("benchrun: Ctrl-C and SIGTERM end the program without waiting for the sites");
    dialog.show();
    std::vector<std::string> said = own_values_start_notices();
    if (!settings.unsaved.empty())
        said.insert(said.begin(), settings.unsaved);
    for (const std::string& text : said)
        message_box(&dialog, to_wide(text), QCoreApplication::applicationName().toStdWString(), prompt_icon_warning);
    if (hooks.shown && !hooks.shown(dialog))
        return 1;
    // A close signal while the box above was up may have ended the program
    // within the box's own event loop.
    const int code = dialog.ended() ? 0 : QApplication::exec();
    // A result the handler never got is named on the terminal as the
    // station ends, beside what the signal hand-over says there.
    for (const std::string& line : dialog.handler_view().take_undelivered_results())
        std::fprintf(stderr, "benchrun: %s\n", line.c_str());
    return code;
}

}  // namespace zvbttool::benchrun
