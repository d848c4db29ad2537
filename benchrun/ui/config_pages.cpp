/*
 * Builds the pages of the configuration sheet as Qt widgets and passes what the user does on them
 * to the page forms. A page constructor lays out its controls and ties them to the form's control
 * ids, so the form works by id and does not know the widgets. A handler usually changes the form
 * first and then calls render() to bring the result back to the controls. The SYSTEM page also
 * filters the application's key events: eventFilter picks those of the page, PreTranslateMessage
 * feeds them to the watcher, and a completed code opens the debug dialog from a zero timer. The RF
 * METER page subscribes to the site count and gets its changes as a posted message.
 */
#include "benchrun/ui/config_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "benchrun/apply/apply_engine.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "benchrun/ui/apply_page.h"
#include "benchrun/ui/config_sheet.h"
#include "benchrun/ui/debug_dlg.h"
#include "benchrun/ui/handler_pages.h"
#include "benchrun/ui/passwd_dlg.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

// The returned page is a child of the sheet, which deletes it by Qt's parent rule, so the caller
// must not delete it. Only the APPLY page is given the owner. The four pages that offer ports each
// get their own list_station_ports() result, taken when the page is built.
CMyMFCPropertyPage* make_config_page(config_page which, benchrunDlg* owner, QWidget* sheet)
{
    switch (which) {
    case config_page::system:
        return new SystemPage(sheet);
    case config_page::apply:
        return new ApplyPage(owner, sheet);
    case config_page::device:
        return new DevicePage(list_station_ports(), sheet);
    case config_page::instrument:
        return new InstrumentPage(list_station_ports(), sheet);
    case config_page::bt_address:
        return new BTAddrPage(sheet);
    case config_page::rf_meter:
        return new RfPage(list_station_ports(), sheet);
    case config_page::handler:
        return new HandlerPage(list_station_ports(), sheet);
    case config_page::manufacture_info:
        return new manuf_info_page(sheet);
    default:
        break;
    }
    // A kind without a case above still gets a page with its caption, over a bare page_form, so
    // the caller never receives null.
    return new CMyMFCPropertyPage(config_page_row_of(which).caption, std::make_unique<page_form>(), sheet);
}

namespace {

// An edit that takes digits only (the numeric edits).
QLineEdit* numeric_edit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // The validator has to match the whole text, so a letter or a sign is refused at the
    // keystroke. The star lets the edit be emptied again, so a reader of the value must expect an
    // empty text as well as digits.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// Sets the least width in characters and hands the same list back, so the call can sit inside
// addWidget.
QComboBox* sized(QComboBox* list, int characters)
{
    list->setMinimumContentsLength(characters);
    return list;
}

QLineEdit* read_only_edit(QWidget* parent)
{
    // Read-only stops typing only: the program can still set the text, and the user can still
    // select and copy it.
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

}  // namespace

// The parent is cast to the sheet type, which gives null under any other parent. The page then
// still works, but a request to show more pages does nothing.
SystemPage::SystemPage(QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::system).caption, std::make_unique<system_form>(), parent),
      run_dialog([](QDialog& dialog) { dialog.exec(); }),
      sheet_(qobject_cast<CMyPropertySheet*>(parent))
{
    // The form decides when further pages are due but knows no widgets, so it asks through this
    // hook and the sheet adds them. The hook captures the page, so it must not be called once the
    // page is gone.
    system().show_pages = [this](int mode) {
        if (sheet_ != nullptr)
            sheet_->show_pages(mode);
    };
    build();
    // The page sees the keys of its controls as the old message filter did.
    qApp->installEventFilter(this);
}

// The filter is taken out before the members are destroyed, because eventFilter reads key_once_
// and watcher_ and other widgets may still receive keys during the teardown.
SystemPage::~SystemPage() { qApp->removeEventFilter(this); }

// Makes the controls in four blocks from top to bottom: script, log, numbers and messages. The
// buttons and check boxes are created without a text here. The click handlers are connected last,
// when the controls they work on are all bound.
void SystemPage::build()
{
    auto* layout = new QVBoxLayout(this);
    auto* script = new QGridLayout;
    // One row of the script block: the label in column 0, a read-only edit in column 1, bound to
    // the id so that the form can fill it.
    const auto field = [&](int row, const char* label, int id) {
        script->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
        auto* edit = read_only_edit(this);
        script->addWidget(edit, row, 1);
        bind(id, edit);
    };
    field(0, "File Path : ", sys_script_path);
    field(1, "Product Name : ", sys_product_name);
    field(2, "Device Name : ", sys_device_name);
    auto* load = new QPushButton(this);
    // The button stands in column 2 and spans the three field rows, 0 to 2. A fourth field row
    // would need a larger span.
    script->addWidget(load, 0, 2, 3, 1);
    bind(sys_load_file, load);
    layout->addLayout(script);

    auto* log = new QGridLayout;
    auto* save_log = new QCheckBox(this);
    log->addWidget(save_log, 0, 0);
    bind(sys_save_log, save_log);
    auto* folder = read_only_edit(this);
    log->addWidget(folder, 0, 1);
    bind(sys_log_folder, folder);
    auto* browse = new QPushButton(this);
    log->addWidget(browse, 0, 2);
    bind(sys_browse_log, browse);
    // Row 0 holds the save-log box with its folder and browse button, so these boxes start at row
    // 1 and take rows 1 to 4, each across the three columns.
    int row = 1;
    for (const int id : {sys_dump_eeprom, sys_pass_alarm, sys_fail_alarm, sys_check_calibration}) {
        auto* box = new QCheckBox(this);
        log->addWidget(box, row++, 0, 1, 3);
        bind(id, box);
    }
    layout->addLayout(log);

    auto* numbers = new QGridLayout;
    // Adds a titled box in the given column and returns its grid. The grid is installed in the box
    // by its constructor, and widgets added to it become children of the box, although they are
    // created with the page as parent.
    const auto group = [&](const char* title, int column) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        numbers->addWidget(box, 0, column);
        return new QGridLayout(box);
    };
    auto* serial = group("S/N", 0);
    auto* serial_edit = numeric_edit(this);
    serial->addWidget(serial_edit, 0, 0);
    bind(sys_serial_number, serial_edit);
    auto* accessory = group("ACCESSORY SN (Max Length 10)", 1);
    auto* accessory_edit = numeric_edit(this);
    accessory->addWidget(accessory_edit, 0, 0);
    bind(sys_accessory_sn, accessory_edit);
    auto* name = group("LOCAL DEVICE NAME", 2);
    name->addWidget(new QLabel(QStringLiteral("Customer Prefix"), this), 0, 0);
    auto* prefix = new QLineEdit(this);
    name->addWidget(prefix, 0, 1);
    bind(sys_customer_prefix, prefix);
    name->addWidget(new QLabel(QStringLiteral("Start Of SN"), this), 1, 0);
    auto* name_sn = numeric_edit(this);
    name->addWidget(name_sn, 1, 1);
    bind(sys_device_name_sn, name_sn);
    auto* password = group("PASSWORD", 3);
    auto* change = new QPushButton(this);
    password->addWidget(change, 0, 0);
    bind(sys_change_password, change);
    layout->addLayout(numbers);

    auto* messages = new QListWidget(this);
    // The stretch of 1 gives the spare height of the page to the message list, while the blocks
    // above keep their natural height.
    layout->addWidget(messages, 1);
    bind(sys_messages, messages);

    connect(load, &QPushButton::clicked, this, &SystemPage::OnLoadFile);
    connect(change, &QPushButton::clicked, this, &SystemPage::OnChangePassword);
    connect(browse, &QPushButton::clicked, this, &SystemPage::OnBrowseLogFolder);
    // clicked is emitted for a user's click but not when the program sets the tick, so a render()
    // that changes the box does not come back into the handler.
    connect(save_log, &QCheckBox::clicked, this, &SystemPage::OnSaveOutputLog);
}

// Each step can end the load: a running APPLY, a refused password, a cancelled picker or a load
// error. The script is not touched before the picker has returned a path.
void SystemPage::OnLoadFile()
{
    // A load while APPLY runs would release the site objects under its worker.
    if (apply_running())
        return;
    // The dialog lives on the stack and its accepted flag is read right after run_dialog, so a
    // replacement for run_dialog must finish with the dialog before it returns.
    CPasswdDlg password(CPasswdDlg::check_mode, this);
    run_dialog(password);
    if (!password.accepted)
        return;
    const auto path = ui::remembered_picker("station script").open_file(this, ui::qt_file_filter(msf_file_filter),
                                                                         get_control_text(sys_script_path, system()));
    if (!path)
        return;
    // An empty text means that the script loaded; anything else is the message for the box.
    const std::string error = system().load_script(*path);
    // Rendered before the error is looked at, so that the page shows the form's present state
    // behind the error box too.
    render();
    if (!error.empty()) {
        message_box(this, to_wide(error), text_error_caption, prompt_icon_error);
        return;
    }
    // Runs after a successful load only. These two calls change the form again, which is why a
    // second render() follows before the success box.
    system().after_script_load();
    system().update_controls();
    render();
    message_box(this, text_script_has_loaded, text_success_caption, prompt_icon_information);
}

// Nothing is read back after the dialog closes: the page keeps no part of the change itself.
void SystemPage::OnChangePassword()
{
    CPasswdDlg password(CPasswdDlg::change_mode, this);
    run_dialog(password);
}

void SystemPage::OnBrowseLogFolder()
{
    const auto folder = ui::remembered_picker("station log folder")
                            .folder(this, "Select folder", get_control_text(sys_log_folder, system()));
    if (!folder)
        return;
    // The folder is stored in the form under the control's id, not in the edit. The edit shows it
    // only after render(), and the next browse reads it from the form again.
    set_control_text_a(ui::folder_display_text(*folder), sys_log_folder, system());
    render();
}

void SystemPage::OnSaveOutputLog()
{
    // The form works out which log controls are usable for the new tick; render() then carries
    // that to the widgets.
    system().enable_log_controls();
    render();
}

// Installed on the application, this is called for the events of all its objects, so the cheap
// test of the type comes first. It returns false on all paths, so the controls still get their
// keys.
bool SystemPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // Keys also reach objects that are not widgets, such as the native window, and the cast drops
    // those. isAncestorOf is false for the page itself, hence the separate comparison. It is also
    // false across windows, so keys typed in a dialog that has this page as its parent are not
    // counted.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || (widget != this && !isAncestorOf(widget)))
        return false;
    // The filter sees a key once at each control it passes on its way up to
    // the page; the watcher counts it once.
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (key_once_.first_sight(widget, key))
        PreTranslateMessage(key);
    return false;
}

// Translates a Qt key into the watcher's kinds: Ctrl, minus, a letter or other. Both presses and
// releases are reported, since the watcher follows keys going down and up.
void SystemPage::PreTranslateMessage(const QKeyEvent& event)
{
    // A held key repeats as release and press pairs; only a real release counts.
    if (event.type() == QEvent::KeyRelease && event.isAutoRepeat())
        return;
    using key = key_code_watcher::key;
    // A key that matches none of the tests, a digit for example, is still reported, as other with
    // letter 0, so the watcher learns that something else was pressed.
    key which = key::other;
    char letter = 0;
    const int code = event.key();
    if (code == Qt::Key_Control) {
        which = key::ctrl;
    } else if (code == Qt::Key_Minus) {
        which = key::minus;
    } else if (code >= Qt::Key_A && code <= Qt::Key_Z) {
        which = key::letter;
        // Qt's letter codes are consecutive and do not depend on Shift. Qt::Key_C is two above
        // Qt::Key_A, so it gives 'A' + 2, which is 'C', for both c and C.
        letter = static_cast<char>('A' + (code - Qt::Key_A));
    }
    // A press carries the letter, a release only the kind, so the watcher is not told which letter
    // went up.
    const bool complete = event.type() == QEvent::KeyPress ? watcher_.key_down(which, letter) : watcher_.key_up(which);
    // The modal dialog must not open inside the event filter, where it would hold up the key still
    // being delivered. The zero timer opens it from the event loop after that, and with the page
    // as its context it does not fire once the page is destroyed.
    if (complete)
        QTimer::singleShot(0, this, [this] { OnTimer(debug_dialog_timer); });
}

void SystemPage::OnTimer(int timer)
{
    if (timer != debug_dialog_timer)
        return;
    // Built anew for each opening, so no state of the dialog object carries over from one to the
    // next.
    DebugDlg dialog(this);
    run_dialog(dialog);
}

// The port list is moved into the form, which fills the lists by id; the constructor itself puts
// no entries into them.
DevicePage::DevicePage(station_ports ports, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::device).caption,
                         std::make_unique<device_form>(std::move(ports)), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    // Places a label and its list side by side, so one pair takes two columns: pairs on the same
    // row start at columns 0 and 2.
    const auto combo = [this](QGridLayout* grid, int row, int column, const char* label, int id) {
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, column);
        auto* box = new QComboBox(this);
        box->setMinimumContentsLength(12);
        grid->addWidget(box, row, column + 1);
        bind(id, box);
    };
    combo(top, 0, 0, "Site Number", dev_site_count);
    combo(top, 0, 2, "Shielding Box", dev_box_type);
    layout->addLayout(top);
    // Both sites share this layout and differ only in their ids. The row numbers given to combo
    // count within the group's own grid, not the page's.
    const auto site = [&](const char* title, int port, int baud, int box_port, int box_baud, int info) {
        auto* group = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(group);
        combo(grid, 0, 0, "Access Port", port);
        combo(grid, 0, 2, "Baud Rate", baud);
        combo(grid, 1, 0, "Box Port", box_port);
        combo(grid, 1, 2, "Box Baud Rate", box_baud);
        grid->addWidget(new QLabel(QStringLiteral("Information"), this), 2, 0);
        auto* edit = new QLineEdit(this);
        // Spans columns 1 to 3, so the edit runs under both pairs of the rows above.
        grid->addWidget(edit, 2, 1, 1, 3);
        bind(info, edit);
        layout->addWidget(group);
    };
    site("SITE1", dev_site1_port, dev_site1_baud, dev_box1_port, dev_box1_baud, dev_site1_info);
    site("SITE2", dev_site2_port, dev_site2_baud, dev_box2_port, dev_box2_baud, dev_site2_info);
    layout->addStretch(1);
    // The site count and the box type are the only controls of this page whose change calls the
    // form from here. The others are just bound.
    on_combo_changed(dev_site_count, [this] { device().site_count_changed(); });
    on_combo_changed(dev_box_type, [this] { device().box_type_changed(); });
}

InstrumentPage::InstrumentPage(station_ports ports, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::instrument).caption,
                         std::make_unique<instrument_form>(std::move(ports)), parent)
{
    auto* layout = new QVBoxLayout(this);
    // Lays out one meter; the voltage and current meters differ only in ids. The group box is
    // bound as well, and the controls are its children, so hiding or disabling the group takes
    // them along.
    const auto meter = [&](int group_id, int interface, int board, int primary, int secondary) {
        auto* group = new QGroupBox(this);
        bind(group_id, group);
        auto* grid = new QGridLayout(group);
        grid->addWidget(new QLabel(QStringLiteral("Interface"), group), 0, 0);
        auto* list = new QComboBox(group);
        list->setMinimumContentsLength(12);
        grid->addWidget(list, 0, 1);
        bind(interface, list);
        // The column counts on through labels and edits: Board takes 0 and 1, Primary 2 and 3, the
        // third pair 4 and 5.
        int column = 0;
        for (const auto& [label, id] : {std::pair{"Board", board}, std::pair{"Primary", primary},
                                        std::pair{"Secondar", secondary}}) {
            grid->addWidget(new QLabel(QString::fromLatin1(label), group), 1, column++);
            auto* edit = new QLineEdit(group);
            grid->addWidget(edit, 1, column++);
            bind(id, edit);
        }
        layout->addWidget(group);
    };
    meter(ins_voltage_group, ins_voltage_interface, ins_voltage_board, ins_voltage_primary, ins_voltage_secondary);
    meter(ins_current_group, ins_current_interface, ins_current_board, ins_current_primary, ins_current_secondary);
    auto* laser = new QGroupBox(this);
    bind(ins_laser_group, laser);
    auto* grid = new QGridLayout(laser);
    grid->addWidget(new QLabel(QStringLiteral("Type"), laser), 0, 0);
    auto* port = new QComboBox(laser);
    port->setMinimumContentsLength(12);
    grid->addWidget(port, 0, 1);
    bind(ins_laser_port, port);
    grid->addWidget(new QLabel(QStringLiteral("Baud Rate"), laser), 0, 2);
    auto* baud = new QComboBox(laser);
    grid->addWidget(baud, 0, 3);
    bind(ins_laser_baud, baud);
    layout->addWidget(laser);
    layout->addStretch(1);
}

BTAddrPage::BTAddrPage(QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::bt_address).caption, std::make_unique<bt_address_form>(),
                         parent)
{
    // H demands a hex digit and the part after the semicolon sets the character shown for a blank.
    // Qt leaves blanks out of text() but keeps the separators, so an unfilled address reads as
    // five colons and not as an empty string.
    const auto address_mask = [](QLineEdit* line) { line->setInputMask(QStringLiteral("HH:HH:HH:HH:HH:HH;_")); };
    // Used for the two NFC numbers only. The count and index edits get no validator here, so their
    // text can hold other characters.
    const auto digits = [](QLineEdit* line) {
        line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
    };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Mode"), this), 0, 0);
    grid->addWidget(sized(make_control<QComboBox>(bt_mode), 14), 0, 1);
    grid->addWidget(make_control<QLabel>(bt_start_label), 1, 0);
    auto* start = make_control<QLineEdit>(bt_start);
    address_mask(start);
    grid->addWidget(start, 1, 1);
    grid->addWidget(make_control<QLabel>(bt_count_label), 2, 0);
    grid->addWidget(make_control<QLineEdit>(bt_count), 2, 1);
    grid->addWidget(make_control<QLabel>(bt_current_label), 3, 0);
    auto* current = make_control<QLineEdit>(bt_current);
    // The current address is for display; the start and fixed addresses are the ones typed on this
    // page.
    current->setReadOnly(true);
    grid->addWidget(current, 3, 1);
    grid->addWidget(make_control<QLabel>(bt_fixed_label), 4, 0);
    auto* fixed = make_control<QLineEdit>(bt_fixed);
    address_mask(fixed);
    grid->addWidget(fixed, 4, 1);
    auto* browse = new QPushButton(this);
    bind(bt_browse, browse);
    grid->addWidget(browse, 5, 0);
    grid->addWidget(make_control<QLineEdit>(bt_chart_file), 5, 1);
    grid->addWidget(make_control<QLabel>(bt_search_type_label), 6, 0);
    grid->addWidget(sized(make_control<QComboBox>(bt_search_type), 14), 6, 1);
    grid->addWidget(make_control<QLabel>(bt_index_label), 7, 0);
    grid->addWidget(make_control<QLineEdit>(bt_index), 7, 1);
    grid->addWidget(make_control<QLabel>(bt_keyword_label), 8, 0);
    grid->addWidget(make_control<QLineEdit>(bt_keyword), 8, 1);
    grid->addWidget(make_control<QLabel>(bt_prefix_label), 9, 0);
    grid->addWidget(make_control<QLineEdit>(bt_prefix), 9, 1);
    auto* delimiter = make_control<QCheckBox>(bt_delimiter);
    grid->addWidget(delimiter, 10, 0);
    grid->addWidget(make_control<QLabel>(bt_example), 10, 1);
    grid->addWidget(make_control<QCheckBox>(bt_confirm), 11, 0, 1, 2);
    grid->addWidget(make_control<QCheckBox>(bt_site_ready), 12, 0, 1, 2);
    grid->addWidget(make_control<QCheckBox>(bt_always_write), 13, 0, 1, 2);
    // The spare width goes to the second column, so the edits grow and the labels keep their size.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* nfc = new QGroupBox(QStringLiteral("NFC"), this);
    auto* nfc_grid = new QGridLayout(nfc);
    nfc_grid->addWidget(new QLabel(QStringLiteral("Detect Timeout (Sec)"), nfc), 0, 0);
    auto* timeout = make_control<QLineEdit>(bt_nfc_timeout);
    digits(timeout);
    nfc_grid->addWidget(timeout, 0, 1);
    nfc_grid->addWidget(new QLabel(QStringLiteral("Data Area Size (DAS)(bytes)"), nfc), 1, 0);
    auto* data_size = make_control<QLineEdit>(bt_nfc_data_size);
    digits(data_size);
    nfc_grid->addWidget(data_size, 1, 1);
    int column = 0;
    // The int{} gives both pairs the same type whatever the type of the enumerators, which a
    // braced list in a range loop requires.
    for (const auto& [title, id] : {std::pair{"SITE1", int{bt_reader1}}, std::pair{"SITE2", int{bt_reader2}}}) {
        auto* site = new QGroupBox(QString::fromLatin1(title), nfc);
        auto* site_grid = new QGridLayout(site);
        site_grid->addWidget(new QLabel(QStringLiteral("Model"), site), 0, 0);
        site_grid->addWidget(sized(make_control<QComboBox>(id), 14), 0, 1);
        nfc_grid->addWidget(site, 2, column++);
    }
    layout->addWidget(nfc);
    layout->addStretch(1);

    on_combo_changed(bt_mode, [this] { address().mode_changed(); });
    on_combo_changed(bt_search_type, [this] { address().search_type_changed(); });
    // The form handles the new tick first; render() follows because the handler itself touches no
    // other control.
    connect(delimiter, &QCheckBox::clicked, this, [this] {
        address().delimiter_clicked();
        render();
    });
    connect(browse, &QPushButton::clicked, this, &BTAddrPage::OnBrowse);
}

void BTAddrPage::OnApplied()
{
    address().applied_changed();
    render();
}

// The picker gets the chart path the form holds now. A cancelled picker leaves the form and the
// page as they were.
void BTAddrPage::OnBrowse()
{
    const auto path = ui::remembered_picker("address chart").open_file(this, ui::qt_file_filter(chart_file_filter),
                                                                       get_control_text(bt_chart_file, address()));
    if (!path)
        return;
    // Goes through a form method instead of only setting the text, as the log folder does, so the
    // form learns that a file was chosen.
    address().chart_file_chosen(*path);
    render();
}

// Lays out the meter block, the extra serial port and three channel groups. It connects no signals
// itself; what the page reacts to arrives through the overridden methods below.
RfPage::RfPage(station_ports ports, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::rf_meter).caption, std::make_unique<rf_form>(std::move(ports)),
                         parent)
{
    // Returns the edit so that the call can be nested in addWidget, as sized() does for lists.
    const auto digits = [](QLineEdit* line) {
        line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
        return line;
    };
    const auto combo = [this](QWidget* owner, int id, bool editable) {
        auto* list = new QComboBox(owner);
        list->setEditable(editable);   // before bind: an editable combo reports its typed text
        bind(id, list);
        // The editable lists are the channel lists, nine across three groups, so they get the
        // smaller width of 6 characters.
        return sized(list, editable ? 6 : 10);
    };

    auto* layout = new QVBoxLayout(this);
    auto* meter = new QGroupBox(this);
    bind(rf_meter_group, meter);
    auto* meter_grid = new QGridLayout(meter);
    meter_grid->addWidget(new QLabel(QStringLiteral("Interface"), meter), 0, 0);
    meter_grid->addWidget(combo(meter, rf_interface, false), 0, 1);
    meter_grid->addWidget(make_control<QLabel>(rf_board_label, meter), 1, 0);
    meter_grid->addWidget(digits(make_control<QLineEdit>(rf_board, meter)), 1, 1);
    auto* ip = make_control<QLineEdit>(rf_ip_address, meter);
    // One number from 0 to 255 without leading zeros. After 25 a 6 fits no branch, so 256 is
    // refused at its last digit, while 255 passes.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    // arg() fills both %1 places with the octet. One to four octets and a trailing point are
    // accepted so that an address can be typed from left to right: "10.0." already passes. A text
    // that passes is therefore not necessarily a full address.
    ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1(\\.%1){0,3}\\.?$").arg(octet)), ip));
    // The address edit shares its cell with the board edit, so the two would lie on top of each
    // other if both were visible.
    meter_grid->addWidget(ip, 1, 1);
    meter_grid->addWidget(make_control<QLabel>(rf_primary_label, meter), 1, 2);
    meter_grid->addWidget(digits(make_control<QLineEdit>(rf_primary, meter)), 1, 3);
    meter_grid->addWidget(make_control<QLabel>(rf_secondary_label, meter), 1, 4);
    meter_grid->addWidget(digits(make_control<QLineEdit>(rf_secondary, meter)), 1, 5);
    // Shares its cell with the secondary edit, under the same condition: only one of them may be
    // visible at a time.
    meter_grid->addWidget(combo(meter, rf_cable_port, false), 1, 5);
    meter_grid->addWidget(new QLabel(QStringLiteral("Site1 Cable Loss"), meter), 2, 0);
    meter_grid->addWidget(make_control<QLineEdit>(rf_site1_loss, meter), 2, 1);
    meter_grid->addWidget(new QLabel(QStringLiteral("Site2 Cable Loss"), meter), 2, 2);
    meter_grid->addWidget(make_control<QLineEdit>(rf_site2_loss, meter), 2, 3);
    layout->addWidget(meter);

    auto* ext = new QGroupBox(QStringLiteral("MT8852 RS232"), this);
    auto* ext_grid = new QGridLayout(ext);
    ext_grid->addWidget(new QLabel(QStringLiteral("Port"), ext), 0, 0);
    ext_grid->addWidget(combo(ext, rf_ext_port, false), 0, 1);
    ext_grid->addWidget(new QLabel(QStringLiteral("Baud Rate"), ext), 0, 2);
    ext_grid->addWidget(combo(ext, rf_ext_baud, false), 0, 3);
    layout->addWidget(ext);

    // The titles go by position: entry n names rf_channel_groups[n], so both tables must keep the
    // same order and cover the three groups of the loop.
    static constexpr const char* group_titles[] = {"RF Frequency Calibration", "RF Tx Power Verify for zVKM GU",
                                                   "RF Rx Sensitivity for zVKM GU"};
    for (int group = 0; group < 3; ++group) {
        auto* box = new QGroupBox(QString::fromLatin1(group_titles[group]), this);
        auto* grid = new QGridLayout(box);
        for (int row = 0; row < 3; ++row) {
            auto* check = new QCheckBox(box);
            bind(rf_channel_groups[group].rows[row].check, check);
            // The channels of a group run across a single grid row: the check boxes take columns
            // 0, 2 and 4, and each list stands just right of its box.
            grid->addWidget(check, 0, row * 2);
            grid->addWidget(combo(box, rf_channel_groups[group].rows[row].list, true), 0, row * 2 + 1);
        }
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

// The form cannot show a box itself, so it leaves a text for the page to fetch. An empty text
// means there is nothing to report.
void RfPage::show_refresh_message()
{
    const std::wstring message = rf().take_message();
    if (!message.empty())
        message_box(this, message, text_error_caption, prompt_icon_error);
}

// The sheet calls this once, when the page is first entered, so there is a single subscription.
// Until then the page gets no site count messages. The message is fetched after the base call, so
// that an error raised during it is shown at once.
void RfPage::OnInitDialog()
{
    CMyMFCPropertyPage::OnInitDialog();
    dc_subscribe(SIZE_SITE_COUNT, notify_target(), msg_site_count_changed);
    show_refresh_message();
}

// The form takes in the change first, so that render() shows the new state.
void RfPage::OnApplied()
{
    rf().applied_changed();
    render();
}

// The base call comes first for the same reason as in OnInitDialog: a message it leaves in the
// form is shown right away.
void RfPage::OnShowWindow()
{
    CMyMFCPropertyPage::OnShowWindow();
    show_refresh_message();
}

// Handles the page's own message and passes the others on. Without that last call the page would
// lose the messages the base class handles.
void RfPage::on_message(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (id == msg_site_count_changed) {
        rf().site_count_changed();
        return;
    }
    CMyMFCPropertyPage::on_message(id, wparam, lparam);
}

}  // namespace zvbttool::benchrun

// The meta-object code of config_pages.h, compiled with the code it belongs to.
#include "moc_config_pages.cpp"
