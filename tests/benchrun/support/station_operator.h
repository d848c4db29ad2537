#pragma once
// The station's main window driven as an operator drives it, offscreen: LOAD
// FILE behind the password, the DEVICE, BT ADDRESS and RF METER pages filled
// for two sites, APPLY with an operator ID, then RUN on the two-site view and
// the wait for both sites to finish. The end-to-end tests and the windows'
// benchmark share it; the caller owns the window, the prompt and the picker.
// Qt headers: include it after any simulator header (they use `emit`).

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/apply/bt_address_form.h"
#include "benchrun/apply/device_form.h"
#include "benchrun/apply/rf_form.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/ui/apply_page.h"
#include "benchrun/ui/benchrun_dlg.h"
#include "benchrun/ui/config_pages.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/run_views.h"
#include "benchrun/views/main_window_model.h"
#include "support/events_until.h"
#include "support/fake_picker.h"
#include "support/recording_prompt.h"
#include "benchrun/apply/apply_engine.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/ui_static.h"

namespace zv_test {

// What the DEVICE, BT ADDRESS and RF METER pages are given.
struct station_ports {
    std::string dut[2];
    std::string box[2];
    int gpib_board = 0;
    int gpib_primary = 1;
    std::string site_count = "2";
    std::string address_mode = "RANGE";   // the BT ADDRESS page's mode entry
    unsigned address_count = 100;
};

// The lines of every result log (CSV file) under the folder, headers included.
inline std::vector<std::string> result_log_lines(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".csv")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

class station_operator {
public:
    station_operator(zvbttool::benchrun::benchrunDlg& window, recording_prompt& prompt)
        : window(window), prompt(prompt)
    {
    }

    zvbttool::benchrun::CConfigeSheet& sheet() { return window.configure_page().sheet(); }
    zvbttool::benchrun::CMyMFCPropertyPage* page(zvbttool::benchrun::config_page which)
    {
        return sheet().page(which);
    }

    // The last message box's text, for failure messages.
    std::string last_box() const
    {
        return prompt.calls.empty() ? std::string() : zvbttool::to_multibyte(prompt.calls.back().text);
    }

    // LOAD FILE with the default password, the picker answering script.
    bool load_file(fake_picker& picker, const std::string& script)
    {
        namespace br = zvbttool::benchrun;
        auto* system = dynamic_cast<br::SystemPage*>(page(br::config_page::system));
        system->run_dialog = [](QDialog& dialog) {
            control<QLineEdit>(&dialog, 1085)->setText(QStringLiteral("wolt"));
            control<QPushButton>(&dialog, 1070)->click();
        };
        picker.answers.push_back(script);
        control<QPushButton>(system, br::sys_load_file)->click();
        return !prompt.calls.empty() && prompt.calls.back().text == br::text_script_has_loaded;
    }

    // DEVICE: the sites on the ports, PKX boxes at 9600; BT ADDRESS: the
    // mode (a RANGE of the count); RF METER: the GPIB board and address;
    // every page left in order up to APPLY. False when a page refuses to be left.
    bool configure(const station_ports& ports)
    {
        namespace br = zvbttool::benchrun;
        // The ports as a restored configuration names them, so each page keeps
        // them in view even when the machine's listing lacks them.
        zvbttool::dc_set_string(br::STRI_DUT1_COM_PORT, ports.dut[0]);
        zvbttool::dc_set_string(br::STRI_DUT2_COM_PORT, ports.dut[1]);
        zvbttool::dc_set_string(br::STRI_BOX1_COM_PORT, ports.box[0]);
        zvbttool::dc_set_string(br::STRI_BOX2_COM_PORT, ports.box[1]);

        auto* device = page(br::config_page::device);
        if (!sheet().set_active_page(device))
            return false;
        if (!choose(device, br::dev_site_count, ports.site_count) || !choose(device, br::dev_box_type, "PKX_SBOX") ||
            !choose(device, br::dev_box1_baud, "9600") || !choose(device, br::dev_box2_baud, "9600"))
            return false;
        if (!sheet().set_active_page(page(br::config_page::instrument)))
            return false;
        auto* address = page(br::config_page::bt_address);
        if (!sheet().set_active_page(address) || !choose(address, br::bt_mode, ports.address_mode))
            return false;
        type(address, br::bt_count, std::to_string(ports.address_count));
        auto* rf = page(br::config_page::rf_meter);
        if (!sheet().set_active_page(rf))
            return false;
        type(rf, br::rf_primary, std::to_string(ports.gpib_primary));
        type(rf, br::rf_board, std::to_string(ports.gpib_board));
        for (const auto which : {br::config_page::handler, br::config_page::manufacture_info})
            if (!sheet().set_active_page(page(which)))
                return false;
        return true;
    }

    // BT ADDRESS: a RANGE of the count from the start address typed (the
    // page's when empty); the page is stored when it is left (for APPLY's).
    // False when it cannot be shown.
    bool give_address_range(unsigned count, const std::string& start = "")
    {
        namespace br = zvbttool::benchrun;
        auto* address = page(br::config_page::bt_address);
        if (!sheet().set_active_page(address) || !choose(address, br::bt_mode, "RANGE"))
            return false;
        if (!start.empty())
            type(address, br::bt_start, start);
        type(address, br::bt_count, std::to_string(count));
        return true;
    }

    // The BT ADDRESS page's Current field, the page shown.
    std::string current_address()
    {
        namespace br = zvbttool::benchrun;
        auto* address = page(br::config_page::bt_address);
        if (!sheet().set_active_page(address))
            return "<not shown>";
        return control<QLineEdit>(address, br::bt_current)->text().toStdString();
    }

    // APPLY with the operator ID, answered at once; true when it ended with
    // "Go to TEST page" and the main window shows the test view.
    bool apply(const std::string& operator_id, zvbttool::benchrun::test_view view, int timeout_ms = 60000)
    {
        namespace br = zvbttool::benchrun;
        auto* apply_page = static_cast<br::ApplyPage*>(page(br::config_page::apply));
        if (!sheet().set_active_page(apply_page))
            return false;
        type(apply_page, 1245, operator_id);
        const std::size_t before = prompt.calls.size();
        apply_page->OnApply();
        if (!process_events_until([&] { return !br::apply_running() && prompt.calls.size() >= before + 2; },
                                  timeout_ms))
            return false;
        if (prompt.calls.back().text != L"Go to TEST page")
            return false;
        // The view-switch request is posted: an APPLY that keeps the view swaps it too.
        QApplication::processEvents();
        if (!process_events_until([&] { return window.model().shown() == view; }, timeout_ms))
            return false;
        // The operator clicks the view's tab, which the switch put beside "Configure".
        window.main_sheet()->setCurrentIndex(1);
        QApplication::processEvents();
        return window.main_sheet()->currentIndex() == 1;
    }

    // RUN on both sites of the two-site view; true once neither runs any more.
    bool run_both(int timeout_ms = 120000)
    {
        auto& view = window.two_site_view();
        control<QPushButton>(&view, 1220)->click();
        control<QPushButton>(&view, 1179)->click();
        QApplication::processEvents();
        return wait_idle(view, timeout_ms);
    }

    // The engineering code typed with Ctrl held (the fixed setting's letters):
    // the view switches to its RD mode.
    static void type_engineering_code(QWidget& view)
    {
        QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        QApplication::sendEvent(&view, &ctrl);
        for (const int key : {Qt::Key_K, Qt::Key_V, Qt::Key_Q, Qt::Key_J}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
            QApplication::sendEvent(&view, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
        QApplication::processEvents();
    }

    // Until no site of the view runs and its queue is drained.
    static bool wait_idle(zvbttool::benchrun::test_view_page& view, int timeout_ms = 120000)
    {
        return process_events_until([&] { return !view.running[0] && !view.running[1] && !view.drain_pending(); },
                                    timeout_ms);
    }

    // A label's text.
    static std::string label(QWidget* view, int id)
    {
        return zvbttool::to_multibyte(control<zvbttool::ui_static>(view, id)->text());
    }

    template <typename Widget>
    static Widget* control(QWidget* parent, int id)
    {
        return qobject_cast<Widget*>(zvbttool::ui::find_control(parent, id));
    }

private:
    static bool choose(QWidget* page, int id, const std::string& text)
    {
        auto* list = control<QComboBox>(page, id);
        const int index = list ? list->findText(QString::fromStdString(text)) : -1;
        if (index < 0)
            return false;
        list->setCurrentIndex(index);
        return true;
    }
    static void type(QWidget* page, int id, const std::string& text)
    {
        auto* edit = control<QLineEdit>(page, id);
        edit->setText(QString::fromStdString(text));
        Q_EMIT edit->textEdited(edit->text());
    }

    zvbttool::benchrun::benchrunDlg& window;
    recording_prompt& prompt;
};

}  // namespace zv_test
