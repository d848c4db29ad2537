#pragma once
// The eight pages of the configuration sheet. Each is the page base over its
// page's form; the SYSTEM page also watches the keyboard for the engineering
// code, which opens the debug dialog. The pages' own controls, checks and
// keys are the page forms' (benchrun/apply); a page without its form yet is
// empty.

#include <QDialog>

#include <functional>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/apply/bt_address_form.h"
#include "benchrun/apply/device_form.h"
#include "benchrun/apply/instrument_form.h"
#include "benchrun/apply/rf_form.h"
#include "benchrun/apply/key_code_watcher.h"
#include "benchrun/apply/system_form.h"
#include "benchrun/ui/key_event_once.h"
#include "benchrun/ui/property_page.h"

class QKeyEvent;

namespace zvbttool::benchrun {

class benchrunDlg;
class CMyPropertySheet;

// The page of a kind, with the sheet as its parent.
CMyMFCPropertyPage* make_config_page(config_page which, benchrunDlg* owner, QWidget* sheet);

class SystemPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    explicit SystemPage(QWidget* parent);
    ~SystemPage() override;

    // Runs a dialog modally (exec by default); tests answer at once.
    std::function<void(QDialog& dialog)> run_dialog;

    system_form& system() { return static_cast<system_form&>(form()); }

    // LOAD FILE (1067): the password, the script picker, the load, then the
    // address, handler and site clean-up and a success box.
    void OnLoadFile();
    // CHANGE (1197): the password dialog in change mode.
    void OnChangePassword();
    // BROWSE (1180): the log folder.
    void OnBrowseLogFolder();
    // "Save Output Log" (1175) clicked.
    void OnSaveOutputLog();

    // Every key pressed or released in the page (or a control of it), once
    // however many of its controls it passes: fed to the watcher, never
    // swallowed.
    void PreTranslateMessage(const QKeyEvent& event);
    // Timer 5704: opens the debug dialog.
    void OnTimer(int timer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();

    CMyPropertySheet* sheet_;
    KeyCodeWatcher watcher_;
    key_event_once key_once_;
};

// The DEVICE page: sites, access ports, shielding boxes (device_form).
class DevicePage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    DevicePage(station_ports ports, QWidget* parent);

    device_form& device() { return static_cast<device_form&>(form()); }
};

// The Instrument page: the meters the script names, the laser meter's port
// and baud rate (instrument_form).
class InstrumentPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    InstrumentPage(station_ports ports, QWidget* parent);
};

// The BT ADDRESS page: the address source and its fields (bt_address_form).
class BTAddrPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    explicit BTAddrPage(QWidget* parent);

    bt_address_form& address() { return static_cast<bt_address_form&>(form()); }

    // 3024: also makes the next show reload every setting.
    void OnApplied() override;
    // Browse (1153): the chart file.
    void OnBrowse();
};

// The RF METER page: the RF instrument's connection, cable losses and
// channels (rf_form). It also follows SIZE_SITE_COUNT (message 3025).
class RfPage final : public CMyMFCPropertyPage {
    Q_OBJECT

public:
    RfPage(station_ports ports, QWidget* parent);

    rf_form& rf() { return static_cast<rf_form&>(form()); }

    void OnInitDialog() override;
    void OnApplied() override;
    void OnShowWindow() override;

protected:
    void on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) override;

private:
    // The refresh's error box, when it raised one.
    void show_refresh_message();
};

// Message of a set of SIZE_SITE_COUNT to the RF METER page.
inline constexpr std::uint32_t msg_site_count_changed = 3025;

}  // namespace zvbttool::benchrun
