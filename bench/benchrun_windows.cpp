// The station's windows: what the operator waits for on the window thread.
// Runs offscreen with a QApplication, on a scratch settings store.
//
// Plans (`bench_benchrun_windows NAME` runs one; without a name all run):
//   password  the access password's check as the password dialog's OK runs
//             it (PBKDF2-HMAC-SHA256, the stored iteration count): the time of
//             one OK with the right password, and of password_ok alone.
//             Goal: at most 0.5 s on the CI machine; the window thread runs
//             it only while no site runs.
//   pages     LOAD FILE on the SYSTEM page of a script with every item the
//             station's checks know that a simple parameter text passes (up
//             to 600; the registry knows fewer distinct items), then each
//             configuration page created and shown in turn: the time on the
//             window thread from the click to the last page shown.
//             Goal: under 0.5 s.

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <QPushButton>

#include <fstream>

#include "benchrun/apply/password.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/script_base.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/passwd_dlg.h"
#include "benchrun/ui/property_page.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace br = zvbttool::benchrun;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int password_runs = 7;
constexpr double password_goal_s = 0.5;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int plan_password()
{
    if (!br::store_password(L"bench pass").empty()) {
        std::puts("password: the scratch store refused the password");
        return 1;
    }
    std::vector<double> dialog_s;
    std::vector<double> check_s;
    for (int run = 0; run < password_runs; ++run) {
        br::CPasswdDlg dialog(br::CPasswdDlg::check_mode);
        auto* edit = qobject_cast<QLineEdit*>(zvbttool::ui::find_control(&dialog, 1085));
        edit->setText(QStringLiteral("bench pass"));
        auto start = clock_type::now();
        dialog.OnOK();
        dialog_s.push_back(seconds_since(start));
        if (!dialog.accepted) {
            std::puts("password: the right password was refused");
            return 1;
        }
        start = clock_type::now();
        const bool opens = br::password_ok(L"bench pass");
        check_s.push_back(seconds_since(start));
        if (!opens)
            return 1;
    }
    const double worst = *std::max_element(dialog_s.begin(), dialog_s.end());
    std::printf("password: %u iterations; dialog OK median %.3f s (worst %.3f s), password_ok median %.3f s "
                "over %d runs; goal <= %.1f s: %s\n",
                static_cast<unsigned>(br::password_iterations), median(dialog_s), worst, median(check_s),
                password_runs, password_goal_s, worst <= password_goal_s ? "met" : "MISSED");
    return 0;
}

constexpr std::size_t script_items = 600;
constexpr int pages_runs = 5;
constexpr double pages_goal_s = 0.5;

// The registered items with a text their check accepts, up to count of them.
class accepted_items : public br::script_base {
public:
    std::vector<std::pair<unsigned, std::string>> take(std::size_t count) const
    {
        static constexpr const char* candidates[] = {"DUMMY 1", "MIN 1 MAX 2 RETRY 1 ALGORITHM 0",
                                                     "DHXPKT2M on DHXPKT3M on"};
        std::vector<std::pair<unsigned, std::string>> out;
        for (const auto& [item, check] : item_checks) {
            // The SYSTEM page reads these items' parameters itself.
            if (item == 590 || item == 595 || item == 9850)
                continue;
            for (const char* text : candidates) {
                if (!check(text).empty()) {
                    out.emplace_back(item, text);
                    break;
                }
            }
            if (out.size() == count)
                break;
        }
        return out;
    }
};

// A sealed UTF-8 script of the board instrument with the items.
std::string write_script(const std::string& folder, const std::vector<std::pair<unsigned, std::string>>& items)
{
    std::string text = "\xEF\xBB\xBFPRODUCTNAME bench\r\nDUT 6108A1C\r\nRFINDEVICE 2003\r\n";
    for (const auto& [item, params] : items)
        text += "ITEM " + std::to_string(item) + " " + params + "\r\n";
    text += "ENDS " + std::to_string(zvbttool::msf_check_value(text.data(), text.size()));
    const std::string path = folder + "/bench.msf";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Answers every question at once: the script for a file, OK for a box.
class answering_picker final : public zvbttool::ui::picker_type, public zvbttool::prompt_type {
public:
    explicit answering_picker(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> open_file(QWidget*, const std::string&) override { return path_; }
    std::optional<std::string> save_file(QWidget*, const std::string&, const std::string&) override { return {}; }
    std::vector<std::string> open_files(QWidget*, const std::string&) override { return {}; }
    std::optional<std::string> folder(QWidget*, const std::string&) override { return {}; }
    zvbttool::prompt_answer show(QWidget*, const std::wstring& text, const std::wstring&, zvbttool::prompt_icon,
                                 zvbttool::prompt_buttons) override
    {
        last = text;
        return zvbttool::prompt_answer_ok;
    }
    std::wstring last;

private:
    std::string path_;
};

int plan_pages(const std::string& folder)
{
    const auto items = accepted_items().take(script_items);
    answering_picker answers(write_script(folder, items));
    zvbttool::ui::picker_type* previous_picker = zvbttool::ui::set_picker(&answers);
    zvbttool::prompt_type* previous_prompt = zvbttool::set_prompt(&answers);
    std::vector<double> times;
    int failed = 0;
    for (int run = 0; run < pages_runs && failed == 0; ++run) {
        br::reset_station_store_for_tests();
        br::init_datacenter_defaults();
        br::benchrunDlg window;
        window.show();
        auto& sheet = window.configure_page().sheet();
        auto* system = dynamic_cast<br::SystemPage*>(sheet.page(br::config_page::system));
        system->run_dialog = [](QDialog& dialog) {
            qobject_cast<QLineEdit*>(zvbttool::ui::find_control(&dialog, 1085))->setText(QStringLiteral("wolt"));
            static_cast<br::CPasswdDlg&>(dialog).OnOK();
        };
        auto* load = qobject_cast<QPushButton*>(zvbttool::ui::find_control(system, br::sys_load_file));
        const auto start = clock_type::now();
        load->click();
        const std::wstring answer = answers.last;
        // Each page as the sheet first shows it: created, then shown.
        const auto pages = sheet.pages();
        for (auto* page : pages) {
            if (!page->property("initialised").toBool()) {
                page->setProperty("initialised", true);
                page->OnInitDialog();
            }
            page->OnShowWindow();
        }
        QApplication::processEvents();
        times.push_back(seconds_since(start));
        if (answer != br::text_script_has_loaded || pages.size() != 8) {
            std::printf("pages: the load failed: %s\n", zvbttool::to_multibyte(answer).c_str());
            failed = 1;
        }
    }
    zvbttool::ui::set_picker(previous_picker);
    zvbttool::set_prompt(previous_prompt);
    if (failed != 0)
        return failed;
    const double worst = *std::max_element(times.begin(), times.end());
    std::printf("pages: LOAD FILE of a %zu-item script and the 8 pages shown: median %.3f s (worst %.3f s) over %d "
                "runs; goal < %.1f s: %s\n",
                items.size(), median(times), worst, pages_runs, pages_goal_s, worst < pages_goal_s ? "met" : "MISSED");
    return 0;
}

std::string scratch_folder;

const std::map<std::string, std::function<int()>> plans = {
    {"password", plan_password},
    {"pages", [] { return plan_pages(scratch_folder); }},
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    char folder[] = "/tmp/bench_benchrun_windows.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    zvbttool::platform::set_settings_store_root(folder);
    scratch_folder = folder;

    int failed = 0;
    for (const auto& [name, plan] : plans) {
        if (argc > 1 && name != argv[1])
            continue;
        failed |= plan();
    }
    std::filesystem::remove_all(folder);
    return failed;
}
