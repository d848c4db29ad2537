#include "benchrun/ui/property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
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
    notify_ = std::make_shared<ui::qt_notify_target>(
        this, [this](std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam) { on_message(id, wparam, lparam); });
}

CMyMFCPropertyPage::~CMyMFCPropertyPage() = default;

void CMyMFCPropertyPage::bind(int id, QWidget* control)
{
    ui::set_control_id(control, id);
    bound_[id] = control;
    control_state* state = form_->control(id);
    if (state == nullptr)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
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
        connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
            if (rendering_)
                return;
            control_state* s = form_->control(id);
            s->selection = index;
            s->text = index >= 0 && static_cast<std::size_t>(index) < s->entries.size() ? s->entries[index] : L"";
        });
    }
}

void CMyMFCPropertyPage::render()
{
    rendering_ = true;
    for (const auto& [id, control] : bound_) {
        const control_state* state = form_->control(id);
        if (state == nullptr)
            continue;
        control->setEnabled(state->enabled);
        control->setVisible(state->visible);
        const QString text = QString::fromStdWString(state->text);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            if (edit->text() != text)
                edit->setText(text);
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            check->setTristate(state->check == check_indeterminate || check->isTristate());
            check->setCheckState(state->check == check_checked         ? Qt::Checked
                                 : state->check == check_indeterminate ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->clear();
            for (const auto& entry : state->entries)
                combo->addItem(QString::fromStdWString(entry));
            combo->setCurrentIndex(state->selection);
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
    dc_subscribe(APPLIED, notify_, msg_applied_changed);
    form_->read_applied();
    render();
}

bool CMyMFCPropertyPage::OnKillActive()
{
    const auto left = form_->kill_active();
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

void CMyMFCPropertyPage::on_message(std::uint32_t id, std::uintptr_t, std::intptr_t)
{
    if (id == msg_applied_changed)
        OnApplied();
}

}  // namespace zvbttool::benchrun
