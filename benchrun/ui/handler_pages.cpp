/*
 * Connects the widgets of two configuration pages to the forms that hold their data. A button
 * handler runs a picker where one is needed, passes the result to the form, and then redraws from
 * the form, so the tables never hold data of their own. Plain controls are refreshed by render,
 * while the tables need fill_list as well; a handler that changes table rows must call it.
 * Messages to the operator come back from the forms as values and are shown here.
 */
#include "benchrun/ui/handler_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/base/conversions.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/pickers.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

namespace {

// Makes an empty read-only table whose rows are selected whole. The widths apply from the left,
// and a column without a width keeps Qt's default.
QTableWidget* report_list(QWidget* parent, const QStringList& columns, const std::vector<int>& widths)
{
    auto* list = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    list->setHorizontalHeaderLabels(columns);
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    for (std::size_t i = 0; i < widths.size(); ++i)
        list->setColumnWidth(static_cast<int>(i), widths[i]);
    return list;
}

// The list's rows, one text per column; the columns in `centred` centred.
void fill_rows(QTableWidget* list, const std::vector<std::vector<std::wstring>>& rows, int centred = -1)
{
    // Setting the count first drops surplus rows of an earlier fill and makes room for setItem,
    // which needs an existing row. The table owns each item and deletes the one it replaces, so
    // refilling leaks nothing.
    list->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdWString(rows[row][column]));
            // The default of -1 matches no column, since column counts up from 0; with 2, the
            // third column is centred.
            if (static_cast<int>(column) == centred)
                item->setTextAlignment(Qt::AlignCenter);
            list->setItem(static_cast<int>(row), static_cast<int>(column), item);
        }
    }
}

}  // namespace

// The form created here has to be a handler_bin_form, because handler() casts form() to that type
// without a check.
HandlerPage::HandlerPage(station_ports ports, QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::handler).caption,
                         std::make_unique<handler_bin_form>(std::move(ports), exe_directory()), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* mode = new QGroupBox(QStringLiteral("MODE"), this);
    auto* mode_grid = new QGridLayout(mode);
    // Puts a caption in the given column and its control in the next, so one field takes two
    // columns: field(0, 2, ...) fills columns 2 and 3 of row 0. Captions are read as Latin-1.
    const auto field = [&](int row, int column, const char* caption, QWidget* control) {
        mode_grid->addWidget(new QLabel(QString::fromLatin1(caption), mode), row, column);
        mode_grid->addWidget(control, row, column + 1);
    };
    field(0, 0, "Handler Type", make_control<QComboBox>(hp_type, mode));
    field(0, 2, "Handler No", make_control<QLineEdit>(hp_number, mode));
    field(1, 0, "COM Port", make_control<QComboBox>(hp_com_port, mode));
    field(1, 2, "Baudrate", make_control<QComboBox>(hp_baud, mode));
    auto* folder = make_control<QLineEdit>(hp_folder, mode);
    folder->setReadOnly(true);
    field(2, 0, "Ini Folder", folder);
    auto* select = make_control<QPushButton>(hp_select, mode);
    mode_grid->addWidget(select, 2, 2);
    layout->addWidget(mode);

    auto* bins = new QGroupBox(QStringLiteral("ASSIGN BIN LIST"), this);
    auto* bin_grid = new QGridLayout(bins);
    bin_grid->addWidget(new QLabel(QStringLiteral("Test Item"), bins), 0, 0);
    bin_grid->addWidget(make_control<QComboBox>(hp_item, bins), 0, 1);
    bin_grid->addWidget(new QLabel(QStringLiteral("BIN"), bins), 0, 2);
    bin_grid->addWidget(make_control<QComboBox>(hp_bin, bins), 0, 3);
    auto* modify = make_control<QPushButton>(hp_modify, bins);
    bin_grid->addWidget(modify, 0, 4);
    list_ = report_list(bins, {QStringLiteral("Item"), QStringLiteral("Description"), QStringLiteral("BIN")},
                        {50, 300, 50});
    // The table comes from report_list and not from make_control, so it is tied to its control id
    // separately.
    bind(hp_list, list_);
    bin_grid->addWidget(list_, 1, 0, 1, 5);
    auto* load = make_control<QPushButton>(hp_load, bins);
    auto* save = make_control<QPushButton>(hp_save, bins);
    bin_grid->addWidget(load, 2, 3);
    bin_grid->addWidget(save, 2, 4);
    layout->addWidget(bins);

    on_combo_changed(hp_type, [this] { OnHandlerTypeChanged(); });
    connect(select, &QPushButton::clicked, this, &HandlerPage::OnSelectFolder);
    connect(modify, &QPushButton::clicked, this, &HandlerPage::OnModify);
    connect(load, &QPushButton::clicked, this, &HandlerPage::OnLoadBinFile);
    connect(save, &QPushButton::clicked, this, &HandlerPage::OnSaveBinFile);
}

void HandlerPage::tell(const page_message& message)
{
    message_box(this, message.text, message.caption, message.error ? prompt_icon_error : prompt_icon_information);
}

// Rebuilds the whole table from the form's current rows. The description is already wide text; the
// item and the bin are converted. Column 2, the bin, is centred.
void HandlerPage::fill_list()
{
    std::vector<std::vector<std::wstring>> rows;
    for (const auto& row : handler().rows())
        rows.push_back({to_wide(row.item_text), row.description, to_wide(row.bin)});
    fill_rows(list_, rows, 2);
}

void HandlerPage::OnShowWindow()
{
    CMyMFCPropertyPage::OnShowWindow();
    fill_list();
    // The message comes last, so the list behind the box is already filled.
    if (const auto& message = handler().show_message())
        tell(*message);
}

void HandlerPage::OnHandlerTypeChanged()
{
    // The form answers with a message only when there is something to tell; otherwise the change
    // passes silently.
    if (const auto message = handler().handler_type_changed())
        tell(*message);
}

void HandlerPage::OnSelectFolder()
{
    // The picker's answer goes to the form as it is, with no test for a cancelled dialog here, and
    // the controls are rendered in either case. The third argument is the folder text as the form
    // has it, not as read from the widget.
    handler().select_folder(ui::get_picker().folder(this, "", get_control_text(hp_folder, handler())));
    render();
}

void HandlerPage::OnModify()
{
    handler().modify();
    fill_list();
}

void HandlerPage::OnSaveBinFile()
{
    // Saving and loading use the same picker key, so both work with the same remembered picker.
    const auto path = ui::remembered_picker("handler bin file")
                          .save_file(this, ui::qt_file_filter(hbin_file_filter), "hbin");
    if (!path)
        return;
    tell(handler().save_bin_file(*path));
}

void HandlerPage::OnLoadBinFile()
{
    const auto path = ui::remembered_picker("handler bin file").open_file(this, ui::qt_file_filter(hbin_file_filter));
    if (!path)
        return;
    // The message is kept until the controls and the table have been redrawn, so the operator
    // reads it beside the form's present content. The redraw does not depend on the outcome: after
    // a failed load the page still shows what the form holds.
    const page_message message = handler().load_bin_file(*path);
    render();
    fill_list();
    tell(message);
}

// As on the handler page, the form's type is fixed here: info() casts form() to manuf_info_form
// without a check.
manuf_info_page::manuf_info_page(QWidget* parent)
    : CMyMFCPropertyPage(config_page_row_of(config_page::manufacture_info).caption,
                         std::make_unique<manuf_info_form>(), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("INFORMATION"), this);
    auto* grid = new QGridLayout(group);
    list_ = report_list(group, {QStringLiteral("NAME"), QStringLiteral("DATA")}, {200, 200});
    bind(mi_list, list_);
    grid->addWidget(list_, 0, 0, 1, 3);
    auto* load = make_control<QPushButton>(mi_load, group);
    auto* clear = make_control<QPushButton>(mi_clear, group);
    grid->addWidget(load, 1, 1);
    grid->addWidget(clear, 1, 2);
    layout->addWidget(group);
    connect(load, &QPushButton::clicked, this, &manuf_info_page::OnLoad);
    connect(clear, &QPushButton::clicked, this, &manuf_info_page::OnClear);
}

void manuf_info_page::fill_list()
{
    std::vector<std::vector<std::wstring>> rows;
    for (const auto& row : info().rows())
        rows.push_back({to_wide(row.name), to_wide(row.data)});
    fill_rows(list_, rows);
}

// The base class handles the change first, then the form. The table is not refilled here; the next
// OnShowWindow does that.
void manuf_info_page::OnApplied()
{
    CMyMFCPropertyPage::OnApplied();
    info().applied_changed();
}

void manuf_info_page::OnShowWindow()
{
    CMyMFCPropertyPage::OnShowWindow();
    fill_list();
}

void manuf_info_page::OnLoad()
{
    const auto path = ui::remembered_picker("manufacture information")
                          .open_file(this, ui::qt_file_filter(manufacture_file_filter));
    if (!path)
        return;
    // A returned text is an error, and no value means the file was loaded. The table is refilled
    // after both.
    if (const auto message = info().load_file(*path))
        message_box(this, *message, text_error_caption, prompt_icon_error);
    fill_list();
}

void manuf_info_page::OnClear()
{
    info().clear();
    fill_list();
}

}  // namespace zvbttool::benchrun

// The meta-object code of handler_pages.h, compiled with the code it belongs to.
#include "moc_handler_pages.cpp"
