/*
 * Keeps a page's widgets and its form in step in both directions. bind connects a control's change
 * signals so that edits land in the form's control states, and render writes those states back
 * into the widgets. As the widgets' setters raise some of the same signals, the rendering_ flag
 * tells render's own changes from the user's. The page events (init, leaving, applied change,
 * show) follow one pattern: call the form, then render what it decided.
 */
#include "benchrun/ui/property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "benchrun/apply/config_sheet.h"
#include "benchrun/core/datacenter.h"
#include "benchrun/core/datacenter_keys.h"
#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/prompt.h"

namespace zvbttool::benchrun {

CMyMFCPropertyPage::CMyMFCPropertyPage(std::string caption, std::unique_ptr<page_form> form, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), form_(std::move(form))
{
    setWindowTitle(QString::fromStdString(caption_));
    // The callback captures this, so the target must not outlive the page; messages reach the
    // virtual on_message, which lets a derived page add ids of its own.
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); });
}

CMyMFCPropertyPage::~CMyMFCPropertyPage() = default;

void CMyMFCPropertyPage::bind(int id, QWidget* control)
{
    ui::set_control_id(control, id);
    // Binding an id a second time replaces the widget that render fills, but the first widget's
    // connections stay.
    bound_[id] = control;
    control_state* state = form_->control(id);
    // An id the form does not know is still named and remembered, yet no edit is forwarded and
    // render passes over it.
    if (state == nullptr)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // textEdited is raised by typing and not by setText, so this handler needs no rendering_
        // test.
        connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            set_control_text(id, *form_, text.toStdWString());
        });
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        connect(check, &QCheckBox::stateChanged, this, [this, id](int) {
            if (rendering_)
                return;
            auto* box = qobject_cast<QCheckBox*>(bound_[id]);
            form_->control(id)->check = box->checkState() == Qt::Checked         ? check_checked
                                        : box->checkState() == Qt::PartiallyChecked ? check_indeterminate
                                                                                     : check_unchecked;
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // An editable combo may hold a text none of its entries has.
        if (combo->isEditable()) {
            connect(combo, &QComboBox::editTextChanged, this, [this, id, combo](const QString& text) {
                if (rendering_)
                    return;
                control_state* s = form_->control(id);
                s->text = text.toStdWString();
                // findText gives -1 for a typed text no entry has; the form then holds that text
                // with no selection.
                s->selection = combo->findText(text);
            });
        }
        connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
            if (rendering_)
                return;
            control_state* s = form_->control(id);
            s->selection = index;
            // Index -1, which a cleared combo reports, or one past the form's entries gives an
            // empty text.
            s->text = index >= 0 && static_cast<std::size_t>(index) < s->entries.size() ? s->entries[index] : L"";
        });
    }
}

void CMyMFCPropertyPage::render()
{
    // Stays set for the whole pass, so the check and combo handlers ignore the signals the setters
    // below raise.
    rendering_ = true;
    for (const auto& [id, control] : bound_) {
        const control_state* state = form_->control(id);
        if (state == nullptr)
            continue;
        control->setEnabled(state->enabled);
        control->setVisible(state->visible);
        const QString text = QString::fromStdWString(state->text);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // Setting an equal text would still move the cursor to the end, which would disturb
            // typing when a render follows an edit.
            if (edit->text() != text)
                edit->setText(text);
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            // An empty text in the form leaves the caption the box already has.
            if (!text.isEmpty())
                check->setText(text);
            // A box that is tristate already stays so; one that is not becomes so only when the
            // form holds the third state.
            check->setTristate(state->check == check_indeterminate || check->isTristate());
            check->setCheckState(state->check == check_checked         ? Qt::Checked
                                 : state->check == check_indeterminate ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // Entries are refilled only when they changed: a combo may be
            // rendered from inside its own change signal.
            QStringList entries;
            for (const auto& entry : state->entries)
                entries.push_back(QString::fromStdWString(entry));
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i)
                shown.push_back(combo->itemText(i));
            if (shown != entries) {
                combo->clear();
                combo->addItems(entries);
            }
            // Comes after the refill, because addItems on an emptied combo may select the first
            // entry by itself. The edit text follows last, since changing the index overwrites it.
            if (combo->currentIndex() != state->selection)
                combo->setCurrentIndex(state->selection);
            if (combo->isEditable() && combo->currentText() != text)
                combo->setEditText(text);
        } else if (auto* list = qobject_cast<QListWidget*>(control)) {
            // Refilled at each render, so a selection in the list does not survive one.
            list->clear();
            for (const auto& entry : state->entries)
                list->addItem(QString::fromStdWString(entry));
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            group->setTitle(text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            button->setText(text);
        }
    }
    rendering_ = false;
}

void CMyMFCPropertyPage::OnInitDialog()
{
    form_->load();
    // Subscribed before the applied values are read, so a change that falls between the two steps
    // still brings a message.
    dc_subscribe(APPLIED, notify_, msg_applied_changed);
    form_->read_applied();
    render();
}

bool CMyMFCPropertyPage::OnKillActive()
{
    const auto left = form_->kill_active();
    // Rendered before the box opens, so the values the form's checks may have altered are visible
    // behind the message. A refusal without a message keeps the page silently.
    render();
    if (!left.may_leave && !left.message.empty())
        message_box(this, left.message, text_error_caption, prompt_icon_error);
    return left.may_leave;
}

void CMyMFCPropertyPage::OnApplied()
{
    form_->read_applied();
    render();
}

void CMyMFCPropertyPage::on_combo_changed(int id, std::function<void()> handler)
{
    // The id must be bound to a combo box already: at() throws for an unknown one. Binding first
    // also makes bind's own slot run before this one, as Qt calls slots in the order of
    // connection, so the handler finds the new selection in the form.
    auto* combo = qobject_cast<QComboBox*>(bound_.at(id));
    connect(combo, &QComboBox::currentIndexChanged, this, [this, handler = std::move(handler)](int) {
        if (rendering_)
            return;
        handler();
        render();
    });
}

void CMyMFCPropertyPage::OnShowWindow()
{
    form_->show();
    render();
}

void CMyMFCPropertyPage::showEvent(QShowEvent* event)
{
    // Runs at each show, not just the first, so the form's show must bear being repeated.
    QWidget::showEvent(event);
    OnShowWindow();
}

void CMyMFCPropertyPage::on_message(std::uint32_t id, std::uintptr_t, std::intptr_t)
{
    // Other ids are dropped; an override that wants applied changes has to pass this one on.
    if (id == msg_applied_changed)
        OnApplied();
}

}  // namespace zvbttool::benchrun

// The meta-object code of property_page.h, compiled with the code it belongs to.
#include "moc_property_page.cpp"
