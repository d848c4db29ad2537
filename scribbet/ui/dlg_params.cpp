/*
 * Builds a scrolling column of controls from the rows of model_ and carries values both ways.
 * rows_ and model_.rows() run in parallel, and that shared index is what the signal lambdas
 * capture and the handlers pass on. A change goes from the control to the model, then
 * apply_states() brings the controls in line with the model and edited is emitted. Keyboard or
 * mouse focus takes a side path through eventFilter() and OnParamFocus() to ask for the
 * parameter's help. TakeValues() hands the control texts to the model once more before it writes
 * to the item.
 */
#include "scribbet/ui/dlg_params.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "scribbet/ui/entry_validator.h"
#include "zvbttool/base/strings.h"
#include "zvbttool/ui/pickers.h"

namespace scribbet_ui {

using namespace zvbttool::scribbet;

namespace {

QString qt(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CDlgParams::CDlgParams(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    cover_ = new QLabel(this);
    layout->addWidget(cover_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    body_ = new QWidget(scroll);
    rows_layout_ = new QVBoxLayout(body_);
    rows_layout_->setContentsMargins(1, 8, 1, 0);
    // This stretch stays the last entry and pushes the rows to the top; rows are inserted in front
    // of it, not appended.
    rows_layout_->addStretch(1);
    scroll->setWidget(body_);
}

void CDlgParams::BuildParamControls(const param_handle& item, const text_list& members)
{
    cover_->hide();
    // Deleting a box also deletes the controls in it, ends their connections and takes it out of
    // the layout. Only the stretch remains, so the new rows can count from position 0 again.
    for (const row_widgets& row : rows_)
        delete row.box;
    rows_.clear();
    model_.BuildParamControls(item, members);
    int position = 0;
    for (std::size_t i = 0; i < model_.rows().size(); ++i) {
        const param_row& row = model_.rows()[i];
        // Controls a row does not have stay null; apply_states() and TakeValues() tell the kinds
        // of row apart by that.
        row_widgets widgets;
        widgets.box = new QWidget(body_);
        auto* box_layout = new QVBoxLayout(widgets.box);
        box_layout->setContentsMargins(0, 0, 0, 0);
        box_layout->setSpacing(3);
        rows_layout_->insertWidget(position++, widgets.box);
        QWidget* const body = widgets.box;
        widgets.title = new QLabel(qt(row.title), body);
        box_layout->addWidget(widgets.title);
        switch (row.control) {
        case param_control::edit: {
            widgets.edit = new QLineEdit(body);
            // The field owns its validator, so both go when the box is deleted.
            widgets.edit->setValidator(new entry_validator(row.entry, widgets.edit));
            widgets.edit->setText(qt(row.text));
            widgets.edit->installEventFilter(this);
            // textEdited fires for typing but not for setText(), so filling the field does not
            // count as an edit. The captured index stays right because a rebuild replaces rows and
            // connections together.
            connect(widgets.edit, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnEnChangeParam(i, text); });
            box_layout->addWidget(widgets.edit);
            break;
        }
        case param_control::list: {
            widgets.list = new QComboBox(body);
            for (const std::wstring& choice : row.choices)
                widgets.list->addItem(qt(choice));
            // A text that is not among the choices selects nothing instead of falling back to the
            // first entry: with choices A, B, C the text B gives index 1 and X gives -1.
            const auto found = std::find(row.choices.begin(), row.choices.end(), row.text);
            widgets.list->setCurrentIndex(found == row.choices.end() ? -1
                                                                     : static_cast<int>(found - row.choices.begin()));
            widgets.list->installEventFilter(this);
            // activated fires only when the user picks an entry, so the setCurrentIndex() above
            // raises no edit.
            connect(widgets.list, &QComboBox::activated, this, [this, i](int) { OnCbnSelchangeParam(i); });
            box_layout->addWidget(widgets.list);
            break;
        }
        case param_control::file: {
            auto* line = new QWidget(body);
            auto* line_layout = new QHBoxLayout(line);
            line_layout->setContentsMargins(0, 0, 0, 0);
            // The path is a label, so it changes only through Select, whose handler also does the
            // focus step, as no event filter is installed on this row.
            widgets.value = new QLabel(qt(row.text), line);
            widgets.value->setFrameShape(QFrame::Box);
            widgets.select = new QPushButton(QStringLiteral("Select"), line);
            widgets.select->setAutoDefault(false);
            line_layout->addWidget(widgets.value, 1);
            line_layout->addWidget(widgets.select);
            connect(widgets.select, &QPushButton::clicked, this, [this, i] { OnBnClickedSelect(i); });
            box_layout->addWidget(line);
            break;
        }
        case param_control::value:
            widgets.value = new QLabel(qt(row.text), body);
            widgets.value->setFrameShape(QFrame::Box);
            box_layout->addWidget(widgets.value);
            break;
        case param_control::none:
            break;
        }
        // Stored for every kind of row, even one with just a title, or the indexes would drift
        // away from the model's.
        rows_.push_back(widgets);
    }
    apply_states();
}

void CDlgParams::apply_states()
{
    // All rows are visited, not just the changed one, because each row's enabled flag is read
    // afresh from the model.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const param_row& row = model_.rows()[i];
        for (QWidget* widget : {static_cast<QWidget*>(rows_[i].edit), static_cast<QWidget*>(rows_[i].list),
                                static_cast<QWidget*>(rows_[i].select)}) {
            if (widget != nullptr)
                widget->setEnabled(row.enabled);
        }
        // Only a file row has its text written back. Rewriting an edit field while the engineer
        // types would move the cursor.
        if (row.control == param_control::file && rows_[i].value != nullptr)
            rows_[i].value->setText(qt(row.text));
    }
}

void CDlgParams::OnEnChangeParam(std::size_t row, const QString& text)
{
    model_.OnEnChangeParam(row, text.toStdWString());
    apply_states();
    emit edited();
}

void CDlgParams::OnCbnSelchangeParam(std::size_t row)
{
    // The focus step comes first, so the help asked for belongs to this row before its value
    // changes.
    OnParamFocus(row);
    if (row < rows_.size() && rows_[row].list != nullptr)
        model_.OnCbnSelchangeParam(row, rows_[row].list->currentText().toStdWString());
    apply_states();
    emit edited();
}

void CDlgParams::OnBnClickedSelect(std::size_t row)
{
    OnParamFocus(row);
    const std::optional<param_file_question> question = model_.select_question(row);
    // No question means the model has nothing to ask for this row, and no picker opens.
    if (!question)
        return;
    const std::optional<std::string> path =
        zvbttool::ui::remembered_picker("embedded file")
            .open_file(this, zvbttool::ui::qt_file_filter(zvbttool::to_multibyte(question->filter)),
                       zvbttool::to_multibyte(question->current));
    // A cancelled picker leaves the model as it was and reports no edit.
    if (!path)
        return;
    model_.OnBnClickedSelect(row, zvbttool::to_wide(*path));
    apply_states();
    emit edited();
}

void CDlgParams::OnParamFocus(std::size_t row)
{
    // Without a number no signal is sent and the help list stays as it is.
    if (const std::optional<std::uint32_t> number = model_.OnParamFocus(row))
        emit help_requested(*number);
}

void CDlgParams::TakeValues(param_handle& out)
{
    // Edit fields and lists both go through OnCbnSelchangeParam() here, whereas typing used
    // OnEnChangeParam(). A list with nothing selected hands over an empty text. File rows are
    // skipped, since OnBnClickedSelect() already gave their path to the model.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].edit != nullptr)
            model_.OnCbnSelchangeParam(i, rows_[i].edit->text().toStdWString());
        else if (rows_[i].list != nullptr)
            model_.OnCbnSelchangeParam(i, rows_[i].list->currentText().toStdWString());
    }
    model_.TakeValues(out);
}

bool CDlgParams::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // The filter is installed on edit fields and lists only. The null pointers of other
            // rows cannot match, as watched is a real object.
            if (watched == rows_[i].edit || watched == rows_[i].list)
                OnParamFocus(i);
        }
    }
    // The event is passed on, not consumed, so the control still takes the focus as usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace scribbet_ui

// The meta-object code of dlg_params.h, compiled with the code it belongs to.
#include "moc_dlg_params.cpp"
