/*
 * Shows a gpio_model as two pin combos, a connection table and four buttons. The model holds the
 * data: each button handler passes the click to it and then calls render(), which rewrites the
 * title, pin text and table from it, so nothing is read back from the table but its selected row.
 * SetItem() gives the model an item and refills the pin combos in the model's pin order, which
 * OnBnClickedAdd() relies on when it passes combo positions as pin indexes. TakeItem() asks the
 * model for the edited item and shows the reason when it is refused.
 */
#include "scribbet/ui/dlg_gpio.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "scribbet/ui/boxes.h"

namespace scribbet_ui {

using namespace zvbttool::scribbet;

namespace {

QString qt(const std::wstring& text) { return QString::fromStdWString(text); }
// QString::fromStdWString() takes a std::wstring, so a view has to be copied into one first.
QString qt(std::wstring_view text) { return QString::fromStdWString(std::wstring(text)); }

QPushButton* button(const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter in a field
    // could then press ADD.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CDlgGpio::CDlgGpio(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    cover_ = new QLabel(this);
    title_ = new QLabel(this);
    pins_ = new QLineEdit(this);
    pins_->setEnabled(false);
    output_ = new QComboBox(this);
    input_ = new QComboBox(this);
    connect_ = new QComboBox(this);
    // The data value, not the text, is what OnBnClickedAdd() reads: 0 is open, any other value is
    // short.
    connect_->addItem(qt(gpio_open), 0);
    connect_->addItem(qt(gpio_short), 1);
    add_ = button("ADD", this);
    del_ = button("DEL", this);
    default_ = button("DEFAULT", this);
    clear_ = button("CLEAR", this);
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("OUTPUT"), QStringLiteral("INPUT"), QStringLiteral("CONNECT")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are only a picture of the model; text typed into one would be lost at the next
    // render().
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(true);
    table_->verticalHeader()->hide();

    layout->addWidget(cover_, 0, 0, 1, 4);
    layout->addWidget(title_, 1, 0, 1, 2);
    layout->addWidget(pins_, 1, 2, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("OUTPUT"), this), 2, 0);
    layout->addWidget(new QLabel(QStringLiteral("INPUT"), this), 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("CONNECT"), this), 2, 2);
    layout->addWidget(output_, 3, 0);
    layout->addWidget(input_, 3, 1);
    layout->addWidget(connect_, 3, 2);
    layout->addWidget(add_, 4, 0);
    layout->addWidget(del_, 4, 1);
    layout->addWidget(default_, 4, 2);
    layout->addWidget(clear_, 4, 3);
    layout->addWidget(table_, 5, 0, 1, 4);
    layout->setRowStretch(5, 1);

    connect(add_, &QPushButton::clicked, this, &CDlgGpio::OnBnClickedAdd);
    connect(del_, &QPushButton::clicked, this, &CDlgGpio::OnBnClickedDel);
    connect(default_, &QPushButton::clicked, this, &CDlgGpio::OnBnClickedDefault);
    connect(clear_, &QPushButton::clicked, this, &CDlgGpio::OnBnClickedClear);
    render();
}

void CDlgGpio::show_messages(const std::vector<std::wstring>& messages)
{
    // One box for each message, in the model's order; an empty list shows nothing.
    for (const std::wstring& text : messages)
        show_box(this, text);
}

void CDlgGpio::render()
{
    title_->setText(qt(model_.title()));
    pins_->setText(qt(model_.pins_text()));
    // The casts give the braced list one element type. pins_ is not in it, since it stays disabled
    // from the constructor on.
    for (QWidget* widget : {static_cast<QWidget*>(output_), static_cast<QWidget*>(input_),
                            static_cast<QWidget*>(connect_), static_cast<QWidget*>(add_), static_cast<QWidget*>(del_),
                            static_cast<QWidget*>(default_), static_cast<QWidget*>(clear_),
                            static_cast<QWidget*>(table_)})
        widget->setEnabled(model_.editable());
    // Shrinking the count deletes the surplus rows with their cells, and setItem() below takes
    // ownership of each new cell and deletes the one it replaces, so repeated renders leave no old
    // cells behind.
    table_->setRowCount(static_cast<int>(model_.rows().size()));
    for (std::size_t r = 0; r < model_.rows().size(); ++r) {
        const gpio_row& row = model_.rows()[r];
        // The order must match the header labels set in the constructor: OUTPUT, INPUT, CONNECT.
        const std::wstring* texts[] = {&row.output, &row.input, &row.connect};
        for (int c = 0; c < 3; ++c) {
            auto* cell = new QTableWidgetItem(qt(*texts[c]));
            cell->setTextAlignment(Qt::AlignCenter);
            table_->setItem(static_cast<int>(r), c, cell);
        }
    }
}

void CDlgGpio::SetItem(const param_handle& item)
{
    // An empty handle changes nothing: the page keeps the item it showed before.
    if (!item)
        return;
    cover_->hide();
    // Messages are collected here and shown last, so the page already displays the new item when
    // the boxes appear.
    std::vector<std::wstring> messages;
    model_.SetItem(item, messages);
    output_->clear();
    input_->clear();
    // Both combos get the pins in the same order as model_.pins(), so entry 2 of either combo is
    // pin index 2. Sorting or filtering the entries here would make ADD connect the wrong pins.
    for (const gpio_pin& pin : model_.pins()) {
        output_->addItem(qt(pin.name), pin.bit);
        input_->addItem(qt(pin.name), pin.bit);
    }
    connect_->setCurrentIndex(0);
    render();
    show_messages(messages);
}

void CDlgGpio::LoadItem()
{
    std::vector<std::wstring> messages;
    // Loads again from the item the model already holds. The pin combos are not refilled; only
    // what render() covers is redrawn.
    model_.LoadItem(model_.item(), messages);
    render();
    show_messages(messages);
}

void CDlgGpio::OnBnClickedAdd()
{
    // An empty combo reports -1, which the casts below would turn into a huge index.
    if (output_->currentIndex() < 0 || input_->currentIndex() < 0)
        return;
    model_.OnBnClickedAdd(static_cast<std::size_t>(output_->currentIndex()),
                          static_cast<std::size_t>(input_->currentIndex()), connect_->currentData().toInt() != 0);
    render();
    emit edited();
}

void CDlgGpio::OnBnClickedDel()
{
    // Stays empty when no row is selected; the model then decides what happens and supplies the
    // message. With single selection the front row is the only one.
    std::optional<std::size_t> row;
    if (!table_->selectionModel()->selectedRows().isEmpty())
        row = static_cast<std::size_t>(table_->selectionModel()->selectedRows().front().row());
    std::wstring message;
    if (!model_.OnBnClickedDel(row, message))
        show_box(this, message);
    render();
    emit edited();
}

void CDlgGpio::OnBnClickedDefault()
{
    std::vector<std::wstring> messages;
    model_.OnBnClickedDefault(messages);
    render();
    show_messages(messages);
    emit edited();
}

void CDlgGpio::OnBnClickedClear()
{
    model_.OnBnClickedClear();
    render();
    emit edited();
}

bool CDlgGpio::TakeItem(param_handle& out)
{
    std::wstring message;
    if (model_.TakeItem(out, message))
        return true;
    // A refusal may come without a text; then no box appears, but the caller still gets false.
    if (!message.empty())
        show_box(this, message);
    return false;
}

}  // namespace scribbet_ui

// The meta-object code of dlg_gpio.h, compiled with the code it belongs to.
#include "moc_dlg_gpio.cpp"
