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

#include "burnix/ui/burnix_dlg.h"
#include "burnix/ui/configure_dlg.h"
#include "line_files.h"
#include "support/fake_picker.h"
#include "sim/line/sim_line.h"
#include "support/qt_application.h"
#include "support/recording_prompt.h"
#include "support/scratch_dir.h"
#include "zvbttool/ui/ui_static.h"

namespace test_line {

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
    const auto files = burnix_test::write_line_files(dir.path(), line, 4096);
    const auto& log_folder = files.log_folder;

    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
    burnix::CBurnixDlg dialog;  // the engine's jobs
    burnix_test::configure_by_loading(dialog, picker, files.settings);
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

TEST(BurnixLine, ALogFolderLostAfterApplyRaisesTheAlarmAndRefusesTheNextRun)
{
    zv_test::scratch_dir dir;
    zvsim::sim_line line(2, 0);
    const auto files = burnix_test::write_line_files(dir.path(), line, 256);
    const auto& log_folder = files.log_folder;

    zv_test::recording_prompt prompt;
    zv_test::fake_picker picker;
    burnix::CBurnixDlg dialog;
    burnix_test::configure_by_loading(dialog, picker, files.settings);
    dialog.show();
    dialog.configure_button()->click();
    ASSERT_TRUE(dialog.run_button()->isEnabled());
    // The folder goes away after Apply; a file takes its place.
    std::filesystem::remove_all(log_folder);
    { std::ofstream(log_folder) << "x"; }
    prompt.calls.clear();

    dialog.run_button()->click();
    ASSERT_TRUE(process_events_until([&] { return dialog.total_static()->text() == L"00002" && !prompt.calls.empty(); },
                                     60000));
    // The devices keep their verdicts; the line gets one alarm naming the folder and the reason.
    EXPECT_EQ(dialog.slot_status(0)->text(), L"PASS");
    EXPECT_EQ(dialog.slot_status(1)->text(), L"PASS");
    ASSERT_EQ(prompt.calls.size(), 1u);
    EXPECT_EQ(prompt.calls[0].caption, L"ERROR");
    const std::string alarm = zvbttool::to_multibyte(prompt.calls[0].text);
    EXPECT_NE(alarm.find("Cannot create the log folder " + log_folder.string() + ": "), std::string::npos) << alarm;
    EXPECT_FALSE(dialog.run_button()->isEnabled());

    // The next RUN is refused and starts nothing.
    dialog.OnRun();
    ASSERT_EQ(prompt.calls.size(), 2u);
    EXPECT_EQ(prompt.calls[1].text, prompt.calls[0].text);
    EXPECT_FALSE(dialog.model().AnyJobRunning());
    EXPECT_EQ(dialog.total_static()->text(), L"00002");

    // The folder is back: Apply checks it and RUN writes rows again.
    std::filesystem::remove(log_folder);
    dialog.configure_button()->click();
    ASSERT_TRUE(dialog.run_button()->isEnabled());
    dialog.run_button()->click();
    ASSERT_TRUE(process_events_until([&] { return dialog.total_static()->text() == L"00002" && !dialog.model().AnyJobRunning(); }, 60000));
    EXPECT_EQ(dialog.model().log_alarm(), "");
    EXPECT_TRUE(std::filesystem::is_directory(log_folder));
}

}  // namespace
