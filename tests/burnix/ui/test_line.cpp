// The whole programmer on a simulated line: the main window with the real job
// engine, the configuration loaded from a settings file and applied, RUN on
// eight slots against eight simulated boot loaders.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "burnix/settings_file.h"
#include "burnix/ui/burnix_dlg.h"
#include "burnix/ui/configure_dlg.h"
#include "support/fake_picker.h"
#include "sim/bin/line_settings.h"
#include "sim/line/sim_line.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/ui/ui_static.h"

namespace {

using zv_test::process_events_until;

std::vector<std::string> lines_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(BurnixLine, EightSlotsProgramEightSimulatedDevicesAndLogEightRows)
{
    zv_test::scratch_dir dir;
    zvsim::sim_line line(8, 0);  // unpaced: the test checks the run, the benchmark the time
    std::vector<std::string> ports;
    for (std::size_t n = 0; n < line.size(); ++n)
        ports.push_back(line.port(n));
    const auto script = dir.file("line.msf");
    const auto settings_file = dir.file("line.ini");
    const auto log_folder = dir.file("log");
    zvsim::write_line_script(script, zvsim::line_script_lines(4096));
    ASSERT_EQ(zvbttool::save_settings_file(settings_file, zvsim::line_settings(ports, script, log_folder)), "");

    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
    burnix::CBurnixDlg dialog;  // the engine's jobs
    dialog.list_ports = [] { return std::vector<std::string>{}; };
    dialog.run_configure = [&](burnix::CConfigure& configure) {
        configure.show();
        picker.answers = {settings_file.string()};
        configure.OnLoad();
        configure.OnApply();
        process_events_until([&] { return !configure.isVisible() || !configure.applying(); }, 30000);
        return configure.result() == QDialog::Accepted;
    };
    dialog.show();
    dialog.configure_button()->click();
    ASSERT_FALSE(prompt.calls.empty());
    EXPECT_EQ(prompt.calls[0].text, L"Load Script Success");
    ASSERT_EQ(prompt.calls.size(), 1u) << zvbttool::to_multibyte(prompt.calls.back().text);
    EXPECT_EQ(dialog.product_static()->text(), L"VLINE DEMO");
    ASSERT_TRUE(dialog.run_button()->isEnabled());

    dialog.run_button()->click();
    ASSERT_TRUE(process_events_until([&] { return dialog.total_static()->text() == L"00008"; }, 60000));
    EXPECT_EQ(dialog.pass_static()->text(), L"00008");
    EXPECT_EQ(dialog.fail_static()->text(), L"00000");
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(dialog.slot_status(n)->text(), L"PASS") << n;
        EXPECT_FALSE(dialog.slot_progress(n)->isVisible());
        EXPECT_TRUE(dialog.slot_run_button(n)->isEnabled());
    }
    EXPECT_TRUE(dialog.configure_button()->isEnabled());
    EXPECT_FALSE(dialog.model().AnyJobRunning());

    // Every device holds the image.
    const auto bank = zvsim::line_flash_bank(4096);
    for (std::size_t n = 0; n < line.size(); ++n)
        EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + 4096, line.core(n).bank(0).begin())) << n;

    // One log file: the header and eight rows, serials 0000 to 0007, each device once.
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(log_folder))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    const auto rows = lines_of(logs[0]);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0], "S/N,DeviceNo,Result,Port,Baudrate,\r");
    std::set<std::string> devices;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].substr(0, 5), zvbttool::format_string("%04zu,", i - 1));
        const std::string device = rows[i].substr(5, 2);
        devices.insert(device);
        const int n = std::stoi(device);
        EXPECT_EQ(rows[i], zvbttool::format_string("%04zu,%02d,PASS,%s,115200:32,,\r", i - 1, n, ports[n].c_str()));
    }
    EXPECT_EQ(devices.size(), 8u);
}

}  // namespace
