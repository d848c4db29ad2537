#include "zvbttool/ui/permission_dlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cstdint>

#include "zvbttool/ui/control_ids.h"
#include "zvbttool/ui/dialog_units.h"
#include "zvbttool/ui/prompt.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

constexpr std::size_t key_length = 8;

// Length as the edit box counts it: characters beyond the 16-bit range take two units.
std::size_t utf16_length(const std::wstring& text)
{
    std::size_t units = 0;
    for (const wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

}  // namespace

std::wstring permission_key_error(const std::wstring& text)
{
    if (utf16_length(text) != key_length)
        return L"Permisson Key MUST 8 digitals";
    // Any character outside ASCII turns into bytes >= 0x80 and fails here too.
    for (const char byte : to_multibyte(text)) {
        if (byte < '0' || byte > '9')
            return L"Permission Key format error";
    }
    return {};
}

// The arrangement of the dialog's resource (316 x 75 dialog units): the prompt
// at (17, 17) 204 x 8, the edit box at (16, 31) 276 x 14, OK at (205, 54) and
// Cancel at (259, 54), both 50 x 14. The layout reproduces those edges in the
// dialog font's units; it only grows when the prompt text needs more room.
PermissionDlg::PermissionDlg(QWidget* parent)
    : QDialog(parent), m_edit(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Permission Key"));
    setModal(true);

    const dialog_units du(font());

    auto* label = new QLabel(QStringLiteral("Please Keyin 8 digitals Permission Key (0 ~ 9)(NO SPACE)"), this);
    label->setFixedHeight(du.y(25) - du.y(17));
    label->setFixedWidth(std::max(du.x(221) - du.x(17), label->sizeHint().width()));

    m_edit->setFixedSize(du.x(292) - du.x(16), du.y(45) - du.y(31));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::set_control_id(label, 1133);
    ui::set_control_id(m_edit, 1343);
    ui::set_control_id(ok, 1);
    ui::set_control_id(cancel, 2);
    ok->setDefault(true);
    ok->setFixedSize(du.x(255) - du.x(205), du.y(68) - du.y(54));
    cancel->setFixedSize(du.x(309) - du.x(259), du.y(68) - du.y(54));
    connect(ok, &QPushButton::clicked, this, &PermissionDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &PermissionDlg::reject);

    auto* label_row = new QHBoxLayout;
    label_row->setSpacing(0);
    label_row->addSpacing(du.x(17) - du.x(16));
    label_row->addWidget(label);
    label_row->addStretch(1);

    auto* edit_row = new QHBoxLayout;
    edit_row->setSpacing(0);
    edit_row->addWidget(m_edit);
    edit_row->addStretch(1);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(0);
    button_row->addStretch(1);
    button_row->addWidget(ok);
    button_row->addSpacing(du.x(259) - du.x(255));
    button_row->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(du.x(16), du.y(17), du.x(316) - du.x(309), du.y(75) - du.y(68));
    layout->addLayout(label_row);
    layout->addSpacing(du.y(31) - du.y(25));
    layout->addLayout(edit_row);
    layout->addSpacing(du.y(54) - du.y(45));
    layout->addLayout(button_row);

    setFixedSize(du.size(316, 75).expandedTo(minimumSizeHint()));
    setTabOrder(m_edit, ok);
    setTabOrder(ok, cancel);
    m_edit->setFocus();
}

void PermissionDlg::accept()
{
    const std::wstring text = m_edit->text().toStdWString();
    accepted = false;
    const std::wstring message = permission_key_error(text);
    if (!message.empty()) {
        message_box(this, message, L"ERROR", prompt_icon_error);
        return;
    }
    accepted = true;
    key = text;
    QDialog::accept();
}

void PermissionDlg::reject()
{
    accepted = false;
    QDialog::reject();
}

void PermissionDlg::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        m_edit->clear();
        m_edit->setFocus();
    }
    QDialog::showEvent(event);
}

}  // namespace zvbttool

// The meta-object code of permission_dlg.h, compiled with the code it belongs to.
#include "moc_permission_dlg.cpp"
