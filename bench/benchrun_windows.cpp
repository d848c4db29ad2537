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
//   apply     APPLY through the APPLY page on the two-site rig (both boards,
//             the PKX boxes, both DUTs, item 5's board check), offscreen:
//             while it runs another thread posts a queued probe to the
//             window thread every 10 ms; the largest delay of a probe is the
//             window's longest stall. The window thread's processor time
//             (CLOCK_THREAD_CPUTIME_ID) over the run's wall time is its share
//             of a core. Goals: stall under 50 ms, share under 5%.
//             With ZV_APPLY_SHOTS=<folder> the window is shown and its first
//             run saved as apply_running.png (the marquee, 300 ms in) and
//             apply_done.png (the finished list); run it under Xvfb with
//             QT_QPA_PLATFORM=xcb to see the real widgets.
//   notifications  two stand-in testers post 2,000 notifications a second
//             each (progress, status lines, output texts, item starts) into
//             a real two-site view for 10 s: the window thread's share of a
//             core, drains per second and the largest delay from a post to
//             the drain that rendered it. Goals: share under 5%, delay under
//             100 ms. With ZV_VIEW_SHOTS=<folder> the view is saved mid-run
//             in the operator mode (two_site_operator.png) and the RD mode
//             (two_site_rd.png), the single-site view in both layouts, and
//             both views' FROM TAG animation waiting for a tag
//             (from_tag_two_site.png, from_tag_single.png).
//   two_sites  the end-to-end run through the windows on the two-site rig
//             (LOAD FILE, the pages, APPLY, then RUN: site 1 alone and both
//             sites at once, five times each, every fixed step real with
//             real pauses): the window thread's share of a core over each
//             run's wall time and its longest stall (the apply plan's
//             probe), and both sites' wall time against one site's. Goals:
//             share under 5%, stall under 50 ms, both at most 1.05x one.
//             A run is over once its sites' results are shown; a site that
//             did not pass is printed with its result, its row of the
//             result log and its trace, and the plan stops.
//             With ZV_VIEW_SHOTS=<folder> a last run with site 2's DUT
//             failing its chip check is saved as two_site_fault.png.
//   handler   two sites under an auto handler for 10 s: a stand-in handler
//             places the next DUT on a site 20 ms after it took the last
//             result; each stand-in run posts 2,000 notifications a second
//             (status lines, item starts) for 500 ms and ends with a result
//             (every third one a failure). A prober thread posts to the
//             window thread every 10 ms as in the apply plan. Figures: the
//             window thread's share of a core, its longest stall, DUTs a
//             second. Goals: share under 5%, stall under 50 ms. With
//             ZV_HANDLER_SHOTS=<folder> the view is saved mid-run
//             (handler_running.png) and after the results
//             (handler_results.png), with the HANDLER and MANUFACTURE INFO
//             pages (handler_page.png, manufacture_info_page.png).

// The simulators use the word emit, which Qt's headers make a macro: they come first.
#include "benchrun/support/site_rig.h"
#include "benchrun/support/board_double.h"
#include "benchrun/support/eeprom_preload.h"
#include "benchrun/support/whole_dut_rig.h"
#include "benchrun/support/station_operator.h"
#include "bench/site_traces.h"
#include "sim/nfc/type2_reader.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/apply/password.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/bins.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/core/msf_records.h"
#include "benchrun/core/script_base.h"
#include "benchrun/core/store_reset.h"
#include "benchrun/instruments/shielding_box_base.h"
#include "benchrun/ui/apply_page.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/handler_pages.h"
#include "benchrun/ui/passwd_dlg.h"
#include "benchrun/ui/property_page.h"
#include "benchrun/ui/run_views.h"
#include "support/fake_picker.h"
#include "support/recording_prompt.h"
#include "zvbttool/formats/msf_script.h"
#include "zvbttool/platform/pcsc.h"
#include "zvbttool/platform/settings_store.h"
#include "zvbttool/platform/tone.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/post_call.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/util/trace.h"

namespace br = zvbttool::benchrun;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int password_runs = 7;
constexpr double password_goal_s = 0.5;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The one-minute load average, or -1 when it cannot be read.
double load_average()
{
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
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

// A sealed UTF-8 script of the board instrument with the items, for the device key.
std::string write_script(const std::string& folder, const std::vector<std::pair<unsigned, std::string>>& items,
                         std::uint32_t device_key = 0x06108A1C)
{
    std::string text = "\xEF\xBB\xBFPRODUCTNAME bench\r\nGU 1\r\nDUT " + zvbttool::format_string("%X", device_key) +
                       "\r\nRFINDEVICE 2003\r\n";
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
    std::optional<std::string> open_file(QWidget*, const std::string&, const std::string&) override { return path_; }
    std::optional<std::string> save_file(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
    std::vector<std::string> open_files(QWidget*, const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> folder(QWidget*, const std::string&, const std::string&) override { return {}; }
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

constexpr int apply_runs = 5;
constexpr double apply_stall_goal_ms = 50.0;
constexpr double apply_share_goal = 0.05;

double thread_cpu_s()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the window thread's event loop until done() holds, asked every interval.
template <typename Done>
void loop_until(Done done, int interval_ms)
{
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    timer.start(interval_ms);
    loop.exec();
}

// Posts a queued probe to the window thread every 10 ms from its own thread
// while it lives: the largest delay from a post to the probe's run is the
// window's longest stall.
class window_prober {
public:
    explicit window_prober(QObject& window)
        : thread([this, &window] {
              while (probing) {
                  const auto posted = clock_type::now();
                  zvbttool::ui::post_call(&window, [this, posted] {
                      const double delay =
                          std::chrono::duration<double, std::milli>(clock_type::now() - posted).count();
                      double seen = worst_ms;
                      while (delay > seen && !worst_ms.compare_exchange_weak(seen, delay)) {
                      }
                      ++probes;
                  });
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~window_prober() { stop(); }
    window_prober(const window_prober&) = delete;
    window_prober& operator=(const window_prober&) = delete;

    // Stops posting and runs the probes still queued.
    void stop()
    {
        if (!thread.joinable())
            return;
        probing = false;
        thread.join();
        QApplication::processEvents();
    }

    std::atomic<double> worst_ms{0};
    std::atomic<int> probes{0};

private:
    std::atomic<bool> probing{true};
    std::thread thread;
};

struct apply_figures {
    bool applied = false;
    double wall_s = 0;
    double window_cpu_s = 0;
    double worst_stall_ms = 0;
    int probes = 0;
};

// One APPLY through the page while a prober thread posts every 10 ms.
apply_figures apply_once(br::benchrunDlg& window, br::ApplyPage& page, zv_test::recording_prompt& prompt,
                         bool first_run)
{
    apply_figures figures;
    window_prober prober(window);
    const std::size_t boxes_before = prompt.calls.size();
    const double cpu_start = thread_cpu_s();
    const auto start = clock_type::now();
    page.OnApply();
    const char* shots = std::getenv("ZV_APPLY_SHOTS");
    if (shots != nullptr && first_run)
        QTimer::singleShot(300, &window, [&window, shots] {
            window.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/apply_running.png"));
        });
    loop_until([&] { return !br::apply_running() && prompt.calls.size() >= boxes_before + 2; }, 20);
    figures.wall_s = seconds_since(start);
    figures.window_cpu_s = thread_cpu_s() - cpu_start;
    prober.stop();
    figures.worst_stall_ms = prober.worst_ms;
    figures.probes = prober.probes;
    if (shots != nullptr && first_run)
        window.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/apply_done.png"));
    figures.applied = prompt.calls.back().text == L"Go to TEST page";
    if (!figures.applied)
        std::printf("apply: the run ended with \"%s\"\n", zvbttool::to_multibyte(prompt.calls.back().text).c_str());
    return figures;
}

int plan_apply()
{
    br::reset_station_store_for_tests();
    br::init_datacenter_defaults();
    int failed = 0;
    std::vector<double> walls;
    std::vector<double> shares;
    double worst_stall = 0;
    int probes = 0;
    {
        zv_test::station_rig rig;
        zv_test::recording_prompt prompt(zvbttool::prompt_answer_yes);
        rig.usb_board->board().program_sar({{640}});
        rig.com_board->board().program_supply_sar({950});
        zvbttool::dc_set_string(br::STRI_MSF_PATH, (rig.store.path() / "rig.msf").string());
        zvbttool::dc_set_size(br::SIZE_SITE_COUNT, 2);
        zvbttool::dc_set_size(br::DEVICE_ID, rig.device_key);
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, rig.dut_port(1));
        zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, rig.dut_port(2));
        zvbttool::dc_set_string(br::STRI_SBOX_TYPE, std::string(br::sbox_kind_pkx));
        zvbttool::dc_set_string(br::STRI_BOX1_COM_PORT, rig.boxes[0]->path());
        zvbttool::dc_set_string(br::STRI_BOX2_COM_PORT, rig.boxes[1]->path());
        br::msf_content script;
        script.header["GU"] = "1";
        script.items[5] = "";
        br::publish_msf_to_dc(script);

        br::benchrunDlg window;
        if (std::getenv("ZV_APPLY_SHOTS") != nullptr)
            window.resize(900, 640);
        // Shown, as the operator sees it: the SYSTEM page reads its settings, so leaving it passes.
        window.show();
        br::CConfigeSheet& sheet = window.configure_page().sheet();
        sheet.show_pages(br::show_pending_pages);
        auto* page = static_cast<br::ApplyPage*>(sheet.page(br::config_page::apply));
        if (!sheet.set_active_page(page)) {
            std::printf("apply: the sheet did not reach the APPLY page\n");
            return 1;
        }
        // Only the shots want the window painted while APPLY runs.
        if (std::getenv("ZV_APPLY_SHOTS") == nullptr)
            window.hide();
        auto* operator_id = qobject_cast<QLineEdit*>(zvbttool::ui::find_control(page, 1245));
        for (int run = 0; run < apply_runs; ++run) {
            // Every APPLY starts from a configuration that is not applied.
            zvbttool::dc_set_bool(br::APPLIED, false);
            QApplication::processEvents();
            operator_id->setText(QStringLiteral("BENCH"));
            operator_id->textEdited(QStringLiteral("BENCH"));
            const apply_figures figures = apply_once(window, *page, prompt, run == 0);
            if (!figures.applied) {
                failed = 1;
                break;
            }
            walls.push_back(figures.wall_s);
            shares.push_back(figures.window_cpu_s / figures.wall_s);
            worst_stall = std::max(worst_stall, figures.worst_stall_ms);
            probes += figures.probes;
        }
    }
    br::reset_station_store_for_tests();
    if (failed != 0 || walls.empty())
        return 1;
    const double worst_share = *std::max_element(shares.begin(), shares.end());
    std::printf("apply: %d runs on the two-site rig, median %.2f s; window thread: largest stall %.1f ms "
                "(%d probes), share of a core median %.2f%% (worst %.2f%%); goals stall < %.0f ms: %s, "
                "share < %.0f%%: %s; load %.2f\n",
                static_cast<int>(walls.size()), median(walls), worst_stall, probes, 100.0 * median(shares),
                100.0 * worst_share, apply_stall_goal_ms, worst_stall < apply_stall_goal_ms ? "met" : "MISSED",
                100.0 * apply_share_goal, worst_share < apply_share_goal ? "met" : "MISSED", load_average());
    return 0;
}


constexpr int notification_rate = 2000;      // per site and second
constexpr double notification_seconds = 10.0;
constexpr double notification_delay_goal_ms = 100.0;

// A stand-in tester: its body runs on the run's own thread until it
// returns or the run is released (stop set, the thread joined).
class threaded_run final : public br::site_run {
public:
    explicit threaded_run(std::function<void(const std::atomic<bool>& stop)> body)
        : thread([this, body = std::move(body)] { body(stop); })
    {
    }
    ~threaded_run() override
    {
        stop = true;
        thread.join();
    }
    void on_ui_reply(const br::ui_info&) override {}

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The views' stand-in devices of a site.
br::site_instruments stand_in_devices(int)
{
    return br::site_instruments{
        zvbttool::handle<zvbttool::zvbtdev::dutbase_type>(new zvbttool::zvbtdev::dutbase_type(L"USB", 0x06108A1C, 115200)),
        zvbttool::handle<zvbttool::zvbtdev::test_board_type>(new zv_test::board_double()), {}};
}

// Posts at the rate until stopped; each notification carries its post time
// (microseconds since the plan's start) in `code`, which the views do not read.
void post_at_rate(const boost::function<void(const br::ui_info&)>& callback, clock_type::time_point origin,
                  const std::atomic<bool>& stop)
{
    const auto period = std::chrono::microseconds(1000000 / notification_rate);
    auto next = clock_type::now();
    for (int n = 0; !stop; ++n) {
        br::ui_info info;
        switch (n % 4) {
        case 0:
            info.kind = br::ui_info::kind_progress;
            info.value = n % 101;
            break;
        case 1:
            info.kind = br::ui_info::kind_status;
            info.text = "Writing flash code " + std::to_string(n);
            break;
        case 2:
            info.kind = br::ui_info::kind_output;
            info.text = "rssi -" + std::to_string(n % 90) + " dbm";
            break;
        default:
            info.kind = br::ui_info::kind_item_start;
            info.value = 500 + n % 7;
            break;
        }
        info.code = static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - origin).count());
        callback(info);
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// The FROM TAG animation while each view waits for a tag on a simulated
// reader without one: from_tag_two_site.png, from_tag_single.png.
void save_from_tag_shots(const QString& folder)
{
    auto reader = std::make_shared<zvsim::nfc::type2_reader>();
    zvsim::nfc::reader_faults no_tag;
    no_tag.no_tag = true;
    for (const char* name : {"ACS ACR122 0", "ACS ACR122 1"})
        reader->add_reader(name, {}, no_tag);
    const auto previous = zvbttool::platform::set_pcsc_backend(reader);
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 6);
    zvbttool::dc_set_size(br::SIZE_NFC_TAG_DET_TIMEO, 1);
    zvbttool::dc_set_string(br::STRI_NFC_READER1_NAME, "ACS ACR122 0");
    zvbttool::dc_set_string(br::STRI_NFC_READER2_NAME, "ACS ACR122 1");
    // A view shown long enough for a few animation steps, then saved.
    const auto shoot = [&folder](br::test_view_page& view, const QString& name) {
        view.show();
        QEventLoop loop;
        QTimer::singleShot(700, &loop, &QEventLoop::quit);
        loop.exec();
        view.grab().save(folder + name);
        view.OnKillActive();
    };
    {
        br::CTest_multi2 view;
        shoot(view, QStringLiteral("/from_tag_two_site.png"));
    }
    zvbttool::dc_set_size(br::SIZE_SITE_COUNT, 1);
    {
        br::CTest_Single view;
        shoot(view, QStringLiteral("/from_tag_single.png"));
    }
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);
    zvbttool::platform::set_pcsc_backend(previous);
}

int plan_notifications()
{
    br::reset_station_store_for_tests();
    br::init_datacenter_defaults();
    br::msf_content script;
    script.header = {{"GU", "1"}};
    script.items = {{500, ""}};
    br::publish_msf_to_dc(script);
    zvbttool::dc_set_size(br::SIZE_SITE_COUNT, 2);
    zvbttool::dc_set_size(br::SIZE_BTADDR_TYPE, 0);

    const auto origin = clock_type::now();
    br::CTest_multi2 view;
    view.seams.probes.board_alive = [](int) { return true; };
    view.seams.devices = stand_in_devices;
    view.seams.runs = [origin](int, const br::site_run_config& config, br::site_instruments) {
        return std::unique_ptr<br::site_run>(new threaded_run(
            [callback = config.callback, origin](const std::atomic<bool>& stop) { post_at_rate(callback, origin, stop); }));
    };
    double worst_ms = 0;
    long rendered = 0;
    bool measuring = true;
    view.seams.drained = [&](const std::vector<br::site_notification>& entries) {
        if (!measuring)
            return;
        const double now_us =
            std::chrono::duration<double, std::micro>(clock_type::now() - origin).count();
        for (const auto& entry : entries)
            worst_ms = std::max(worst_ms, (now_us - entry.info.code) / 1000.0);
        rendered += static_cast<long>(entries.size());
    };
    view.show();
    QApplication::processEvents();
    const int drains_before = view.drains();
    const double cpu_start = thread_cpu_s();
    const auto start = clock_type::now();
    view.OnRunSite1();
    view.OnRunSite2();
    const char* shots = std::getenv("ZV_VIEW_SHOTS");
    if (shots != nullptr) {
        const QString folder = QString::fromLocal8Bit(shots);
        QTimer::singleShot(2000, &view, [&view, folder] {
            view.grab().save(folder + QStringLiteral("/two_site_operator.png"));
            view.OnUiInfo(1, br::ui_info(br::ui_info::kind_status, "Writing flash code"));
        });
        QTimer::singleShot(2500, &view, [&view] {
            QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            QApplication::sendEvent(&view, &ctrl);
            for (int key : {Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
                QApplication::sendEvent(&view, &press);
            }
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            QApplication::sendEvent(&view, &release);
        });
        QTimer::singleShot(3000, &view, [&view, folder] {
            view.grab().save(folder + QStringLiteral("/two_site_rd.png"));
        });
    }
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(notification_seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = seconds_since(start);
    const double cpu = thread_cpu_s() - cpu_start;
    const double share = cpu / wall;
    const double drains_per_s = (view.drains() - drains_before) / wall;
    measuring = false;
    view.OnUiInfo(1, br::ui_info::make_kind(br::ui_info::kind_end));
    view.OnUiInfo(2, br::ui_info::make_kind(br::ui_info::kind_end));
    QApplication::processEvents();
    if (shots != nullptr) {
        br::CTest_Single single;
        single.show();
        QApplication::processEvents();
        single.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/single_operator.png"));
        single.set_layout_mode(true);
        QApplication::processEvents();
        single.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/single_rd.png"));
        save_from_tag_shots(QString::fromLocal8Bit(shots));
    }
    const bool met = share < apply_share_goal && worst_ms < notification_delay_goal_ms;
    std::printf("notifications: two sites at %d a second each for %.1f s, %ld rendered; window thread share of a "
                "core %.2f%%, %.0f drains a second, largest post-to-screen delay %.1f ms; goals share < %.0f%%, "
                "delay < %.0f ms: %s (load %.2f)\n",
                notification_rate, wall, rendered, 100.0 * share, drains_per_s, worst_ms, 100.0 * apply_share_goal,
                notification_delay_goal_ms, met ? "met" : "MISSED", load_average());
    return 0;
}

constexpr int handler_run_ms = 500;
constexpr int handler_place_ms = 20;
constexpr double handler_seconds = 10.0;

// A stand-in handler: places the next DUT on a site (posts its message)
// handler_place_ms after it took the site's result.
class placing_handler final : public br::handler_base {
public:
    placing_handler() : br::handler_base("PKX_ATS"), thread([this] { place_loop(); }) {}
    ~placing_handler() override
    {
        stop = true;
        thread.join();
    }
    bool open() override { return true; }
    void close() override {}
    bool start_wait_signal() override
    {
        due[0] = due[1] = clock_type::now();
        waiting[0] = waiting[1] = true;
        return true;
    }
    bool stop_wait_signal() override
    {
        stopped = true;
        waiting[0] = waiting[1] = false;
        return true;
    }
    bool end_test(const std::vector<br::ats_result_type>& results) override
    {
        for (const auto& result : results) {
            ++results_taken;
            if (stopped)
                continue;
            const int i = result.site == 2 ? 1 : 0;
            due[i] = clock_type::now() + std::chrono::milliseconds(handler_place_ms);
            waiting[i] = true;
        }
        return true;
    }
    bool ready() override { return true; }
    br::handler_barcode_type get_barcode(int site) override
    {
        return {"", "OP7", "SN-" + std::to_string(site)};
    }

    std::atomic<long> results_taken{0};

private:
    void place_loop()
    {
        while (!stop) {
            for (int i = 0; i < 2; ++i) {
                if (waiting[i] && clock_type::now() >= due[i].load()) {
                    waiting[i] = false;
                    post_site_message(i + 1);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> waiting[2] = {false, false};
    std::atomic<clock_type::time_point> due[2];
    std::thread thread;
};

// A stand-in tester's run under the handler: notifications for
// handler_run_ms, then the result (every third one a failure of item 500).
void run_under_handler(const boost::function<void(const br::ui_info&)>& callback, long number,
                       const std::atomic<bool>& stop)
{
    const auto period = std::chrono::microseconds(1000000 / notification_rate);
    const auto end = clock_type::now() + std::chrono::milliseconds(handler_run_ms);
    auto next = clock_type::now();
    for (int n = 0; !stop && clock_type::now() < end; ++n) {
        if (n % 2 == 0)
            callback(br::ui_info(br::ui_info::kind_status, "Writing flash code " + std::to_string(n)));
        else
            callback(br::ui_info::make_kind(br::ui_info::kind_item_start));
        next += period;
        std::this_thread::sleep_until(next);
    }
    const bool pass = number % 3 != 2;
    callback(pass ? br::ui_info::make_result("", true, 0, 0, "")
                  : br::ui_info::make_result("500-05", false, 500, 5, "TX power low"));
}

int plan_handler()
{
    br::reset_station_store_for_tests();
    br::init_datacenter_defaults();
    br::msf_content script;
    script.header = {{"GU", "1"}, {"RFINDEVICE", "2003"}};
    script.items = {{500, ""}};
    br::publish_msf_to_dc(script);
    br::init_bin_base({500});
    zvbttool::dc_set_size(br::SIZE_SITE_COUNT, 2);
    zvbttool::dc_set_string(br::STRI_ATUO_HANDLER_TYPE, "PKX_ATS");
    zvbttool::dc_set_string(br::PRODUCT_NAME, "bench speaker");
    zvbttool::dc_set_string(br::LOGGER_FNAME, "bench.csv");
    zvbttool::handle<placing_handler> handler(new placing_handler());
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, zvbttool::handle<zvbttool::refcount>(handler.get()));

    std::atomic<long> runs{0};
    auto view = std::make_unique<br::CTest_Handler>();
    view->seams.probes.board_alive = [](int) { return true; };
    view->seams.devices = stand_in_devices;
    view->seams.runs = [&runs](int, const br::site_run_config& config, br::site_instruments) {
        return std::unique_ptr<br::site_run>(new threaded_run(
            [callback = config.callback, number = runs++](const std::atomic<bool>& stop) {
                run_under_handler(callback, number, stop);
            }));
    };

    window_prober prober(*view);
    const char* shots = std::getenv("ZV_HANDLER_SHOTS");
    const QString folder = shots != nullptr ? QString::fromLocal8Bit(shots) : QString();
    const double cpu_start = thread_cpu_s();
    const auto start = clock_type::now();
    view->show();
    if (shots != nullptr)
        QTimer::singleShot(2250, view.get(), [&view, folder] {
            view->grab().save(folder + QStringLiteral("/handler_running.png"));
        });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(handler_seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = seconds_since(start);
    const double cpu = thread_cpu_s() - cpu_start;
    prober.stop();
    handler->stop_wait_signal();
    // The runs still going end, their results are rendered.
    QEventLoop settle;
    QTimer::singleShot(handler_run_ms + 100, &settle, &QEventLoop::quit);
    settle.exec();
    if (shots != nullptr)
        view->grab().save(folder + QStringLiteral("/handler_results.png"));
    const long duts = handler->results_taken;
    view.reset();
    zvbttool::dc_set_refptr(br::SLT_HANDLER_PTR, {});

    if (shots != nullptr) {
        zv_test::recording_prompt prompt;
        br::HandlerPage handler_page(br::station_ports{{"/dev/ttyS0", "/dev/ttyUSB1"}, {}}, nullptr);
        handler_page.OnInitDialog();
        handler_page.resize(640, 560);
        handler_page.show();
        QApplication::processEvents();
        handler_page.grab().save(folder + QStringLiteral("/handler_page.png"));
        br::manuf_info_page info_page(nullptr);
        info_page.OnInitDialog();
        const std::string batch = std::string(shots) + "/batch.txt";
        std::ofstream(batch) << "BATCH,A12\nLINE,3\nMODEL,AB,12\n";
        info_page.resize(640, 560);
        info_page.show();   // the first show empties the list
        QApplication::processEvents();
        (void)info_page.info().load_file(batch);
        info_page.OnShowWindow();
        QApplication::processEvents();
        info_page.grab().save(folder + QStringLiteral("/manufacture_info_page.png"));
        std::filesystem::remove(batch);
    }

    const double share = cpu / wall;
    const double stall = prober.worst_ms;
    const bool met = share < apply_share_goal && stall < apply_stall_goal_ms;
    std::printf("handler: two sites under the handler for %.1f s, %ld DUTs (%.1f a second), %d notifications a "
                "second per running site; window thread share of a core %.2f%% (under %.1f%%, half the goal, for a "
                "margin: %s), longest stall %.1f ms; goals share < %.0f%%, stall < %.0f ms: %s (load %.2f)\n",
                wall, duts, duts / wall, notification_rate, 100.0 * share, 50.0 * apply_share_goal,
                share < apply_share_goal / 2 ? "yes" : "no", stall, 100.0 * apply_share_goal, apply_stall_goal_ms,
                met ? "met" : "MISSED", load_average());
    return 0;
}

constexpr int two_site_runs = 5;
constexpr double two_site_ratio_goal = 1.05;

struct site_run_figures {
    bool passed = false;
    double wall_s = 0;
    double window_cpu_s = 0;
    double worst_stall_ms = 0;
};

// The station's result log as APPLY set it.
std::filesystem::path result_log()
{
    std::string folder;
    std::string name;
    (void)zvbttool::dc_get_string(br::STRI_LOGGER_PATH, folder);
    (void)zvbttool::dc_get_string(br::LOGGER_FNAME, name);
    return std::filesystem::path(folder) / name;
}

// RUN on site 1, or on both sites at once, through the two-site view while a
// prober posts every 10 ms; waits on the window thread's own event loop. A
// site that did not pass has its result, log row and trace printed.
site_run_figures site_runs_once(br::benchrunDlg& window, bool both, zvbench::site_traces& traces)
{
    traces.clear();
    site_run_figures figures;
    br::CTest_multi2& view = window.two_site_view();
    window_prober prober(window);
    const double cpu_start = thread_cpu_s();
    const auto start = clock_type::now();
    const std::uint32_t results_before = view.model().counters().total();
    qobject_cast<QPushButton*>(zvbttool::ui::find_control(&view, 1220))->click();
    if (both)
        qobject_cast<QPushButton*>(zvbttool::ui::find_control(&view, 1179))->click();
    const std::uint32_t started = (view.running[0] ? 1u : 0u) + (view.running[1] ? 1u : 0u);
    // A run is over once its result is shown: a site thread posts the run's
    // end before its result, so a site no longer running may still show the
    // number of its last item.
    loop_until([&] {
        return !view.running[0] && !view.running[1] && !view.drain_pending() &&
               view.model().counters().total() >= results_before + started;
    }, 10);
    figures.wall_s = seconds_since(start);
    figures.window_cpu_s = thread_cpu_s() - cpu_start;
    prober.stop();
    figures.worst_stall_ms = prober.worst_ms;
    const auto result = [&view](int id) {
        return static_cast<zvbttool::ui_static*>(zvbttool::ui::find_control(&view, id))->text();
    };
    figures.passed = started == (both ? 2u : 1u) && result(1217) == L"PASS" && (!both || result(1216) == L"PASS");
    if (figures.passed)
        return figures;
    if (started != (both ? 2u : 1u))
        std::printf("two_sites: RUN started %u of the %d sites\n", started, both ? 2 : 1);
    std::printf("two_sites: a run ended with \"%s\" / \"%s\"\n", zvbttool::to_multibyte(result(1217)).c_str(),
                zvbttool::to_multibyte(result(1216)).c_str());
    for (const int site : {1, 2}) {
        const std::string text = zvbttool::to_multibyte(result(site == 1 ? 1217 : 1216));
        if (text != "PASS" && (site == 1 || both))
            std::printf("%s", zvbench::failed_run_text(site, text, zvbench::site_log_row(result_log(), site),
                                                       traces.of_site(site))
                                  .c_str());
    }
    return figures;
}

int plan_two_sites()
{
    // The runs trace every step of both sites: kept per site, printed for a failed run.
    zvbench::site_traces traces;
    br::reset_station_store_for_tests();
    br::init_datacenter_defaults();
    const zvbttool::platform::tone_player previous_tone =
        zvbttool::platform::set_tone_player([](std::uint32_t, std::uint32_t) { return 0; });
    std::vector<double> one_walls;
    std::vector<double> two_walls;
    std::vector<double> shares;
    double worst_stall = 0;
    int failed = 0;
    {
        zv_test::station_rig rig(zv_test::whole_dut_key, zv_test::whole_dut_identity().id);
        rig.usb_board->board().program_sar({{640}});
        rig.com_board->board().program_supply_sar({950});
        zvbttool::zvbtdev::dutbase_type model(L"USB", zv_test::whole_dut_key, 115200);
        const std::vector<std::uint8_t> image = zv_test::preload_image(model, {.size = 1024, .region_set = 1});
        for (auto& dut : rig.duts)
            zv_test::preload_eeprom(dut->hci(), image);
        zvbttool::dc_set_string(br::STRI_LOGGER_PATH, (rig.store.path() / "log").string());

        zv_test::recording_prompt prompt(zvbttool::prompt_answer_yes);
        zv_test::fake_picker picker;
        br::benchrunDlg window;
        window.show();
        zv_test::station_operator op(window, prompt);
        zv_test::station_ports ports;
        for (int site = 1; site <= 2; ++site) {
            ports.dut[site - 1] = rig.dut_port(site);
            ports.box[site - 1] = rig.boxes[site - 1]->path();
        }
        ports.address_count = 1000;
        const std::string script = write_script(rig.store.path().string(),
                                                {{10, "CODETYPE 0 IOVOLTAGE 1"}, {580, "ALGORITHM 0"}},
                                                zv_test::whole_dut_key);
        if (!op.load_file(picker, script) || !op.configure(ports) || !op.apply("BENCH", br::test_view::two_site)) {
            std::printf("two_sites: the set-up stopped at \"%s\"\n", op.last_box().c_str());
            failed = 1;
        }
        for (int run = 0; run < two_site_runs && failed == 0; ++run) {
            const site_run_figures one = site_runs_once(window, false, traces);
            const site_run_figures two = site_runs_once(window, true, traces);
            if (!one.passed || !two.passed) {
                failed = 1;
                break;
            }
            one_walls.push_back(one.wall_s);
            two_walls.push_back(two.wall_s);
            for (const auto& figures : {one, two}) {
                shares.push_back(figures.window_cpu_s / figures.wall_s);
                worst_stall = std::max(worst_stall, figures.worst_stall_ms);
            }
        }
        // With ZV_VIEW_SHOTS: both sites again with site 2's DUT another chip
        // (its chip check fails), the finished view saved as two_site_fault.png.
        if (const char* shots = std::getenv("ZV_VIEW_SHOTS"); shots != nullptr && failed == 0) {
            {
                boost::lock_guard<boost::recursive_mutex> guard(rig.duts[1]->hci().mutex());
                zvsim::vdut::apply_identity(rig.duts[1]->hci().chip(), *zvsim::vdut::find_chip_identity(0x0771A015));
            }
            (void)site_runs_once(window, true, traces);
            window.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/two_site_fault.png"));
        }
        br::release_site_objects();
    }
    zvbttool::platform::set_tone_player(previous_tone);
    br::reset_station_store_for_tests();
    if (failed != 0 || one_walls.empty())
        return 1;
    const double ratio = median(two_walls) / median(one_walls);
    const double worst_share = *std::max_element(shares.begin(), shares.end());
    const bool met = worst_share < apply_share_goal && worst_stall < apply_stall_goal_ms && ratio <= two_site_ratio_goal;
    std::printf("two_sites: %d runs each of site 1 alone and both sites through the two-site view on the rig: "
                "median %.2f s alone, %.2f s both (%.3fx); window thread share of a core median %.2f%% (worst "
                "%.2f%%), largest stall %.1f ms; goals share < %.0f%%, stall < %.0f ms, both <= %.2fx one: %s "
                "(load %.2f)\n",
                static_cast<int>(one_walls.size()), median(one_walls), median(two_walls), ratio,
                100.0 * median(shares), 100.0 * worst_share, worst_stall, 100.0 * apply_share_goal,
                apply_stall_goal_ms, two_site_ratio_goal, met ? "met" : "MISSED", load_average());
    return 0;
}

const std::map<std::string, std::function<int()>> plans = {
    {"password", plan_password},
    {"pages", [] { return plan_pages(scratch_folder); }},
    {"apply", plan_apply},
    {"notifications", plan_notifications},
    {"handler", plan_handler},
    {"two_sites", plan_two_sites},
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // a caller's platform (xcb under Xvfb) stays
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
