// The station's windows: what the operator waits for on the window thread.
// Runs offscreen with a QApplication, on a scratch settings store.
//
// Plans (`bench_benchrun_windows NAME` runs one; without a name all run):
//   password  the access password's check as the password dialog's OK runs
//             it (PBKDF2-HMAC-SHA256, the stored iteration count): the time of
//             one OK with the right password, and of password_ok alone.
//             Goal: at most 0.5 s on the CI machine; the window thread runs
//             it only while no site runs.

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

#include "benchrun/apply/password.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/passwd_dlg.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/ui/control_ids.h"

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

const std::map<std::string, std::function<int()>> plans = {
    {"password", plan_password},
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

    int failed = 0;
    for (const auto& [name, plan] : plans) {
        if (argc > 1 && name != argv[1])
            continue;
        failed |= plan();
    }
    std::filesystem::remove_all(folder);
    return failed;
}
