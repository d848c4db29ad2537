/*
 * Decides whether a request carries the access pair, and edits a debug_values record in a modal
 * dialog. The record, not the controls, holds the state: the check box handler and browse write to
 * values first and then update the controls from it. accept creates the logger folder where needed
 * and closes the dialog, after which the caller reads values.
 */
#include "burnix/ui/debug_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "zvbttool/ui/pickers.h"
#include "zvbttool/util/fixed_settings.h"

namespace burnix {

using zvbttool::ui::folder_display_text;
using zvbttool::ui::remembered_picker;

namespace {

// Base 0 lets the text choose its notation: 0x10 gives 16, 010 gives 8 and 10 gives 10. The whole
// text must be a number, so 10x is refused because the conversion stops at the x.
std::optional<unsigned long long> setting_number(std::string_view key)
{
    const std::string text = zvbttool::fixed_setting_get(key);
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

}  // namespace

// If either setting is absent or not a number, nothing matches. The cast and mask make a negative
// lparam comparable: -1 becomes 0xFFFFFFFF.
bool debug_access_matches(std::uintptr_t wparam, std::intptr_t lparam)
{
    const auto first = setting_number(zvbttool::fixed_setting_burnix_debug_wparam);
    const auto second = setting_number(zvbttool::fixed_setting_burnix_debug_lparam);
    // Two 32-bit values: only the low 32 bits of each parameter count.
    return first && second && (wparam & 0xFFFFFFFFu) == (*first & 0xFFFFFFFFu)
           && (static_cast<std::uintptr_t>(lparam) & 0xFFFFFFFFu) == (*second & 0xFFFFFFFFu);
}

void debug_dialog_accept(const debug_values& values)
{
    if (!values.debug_enable || values.logger_path.empty())
        return;
    // With the error_code overloads neither call throws, so a folder that cannot be created does
    // not keep the dialog from closing.
    std::error_code ec;
    if (!std::filesystem::is_directory(values.logger_path, ec))
        std::filesystem::create_directory(values.logger_path, ec);
}

CDebugDlg::CDebugDlg(const debug_values& initial, QWidget* parent)
    : QDialog(parent),
      values(initial),
      enable_(new QCheckBox(QStringLiteral("Debug Enable"), this)),
      path_(new QLineEdit(this)),
      type_(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(true);

    auto* browse_button = new QPushButton(QStringLiteral("Browse"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);

    type_->addItem(QStringLiteral("FULL"));
    type_->addItem(QStringLiteral("QUICK"));
    type_->setCurrentIndex(0);
    type_->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(enable_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Logger Path"), this), 1, 0);
    grid->addWidget(path_, 1, 1);
    grid->addWidget(browse_button, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Debug Type"), this), 2, 0);
    grid->addWidget(type_, 2, 1);
    grid->addWidget(ok, 3, 1, Qt::AlignRight);
    grid->addWidget(cancel, 3, 2);

    // clicked is sent for the operator's clicks and not for setChecked, so the setChecked call in
    // refresh does not come back into this handler.
    connect(enable_, &QCheckBox::clicked, this, [this](bool checked) {
        values.debug_enable = checked;
        refresh();
    });
    connect(browse_button, &QPushButton::clicked, this, &CDebugDlg::browse);
    connect(ok, &QPushButton::clicked, this, &CDebugDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDebugDlg::reject);
    refresh();
}

void CDebugDlg::refresh()
{
    path_->setText(QString::fromStdString(values.logger_path));
    path_->setEnabled(values.debug_enable);
    enable_->setChecked(values.debug_enable);
}

void CDebugDlg::browse()
{
    // No folder means nothing was picked, and the previous path stays in place.
    const auto folder = remembered_picker("debug log folder").folder(this, "Select folder", values.logger_path);
    if (!folder)
        return;
    values.logger_path = folder_display_text(*folder);
    path_->setText(QString::fromStdString(values.logger_path));
}

void CDebugDlg::accept()
{
    // Text typed into the edit is not taken: the path comes from Browse only.
    debug_dialog_accept(values);
    QDialog::accept();
}

}  // namespace burnix

// The meta-object code of debug_dlg.h, compiled with the code it belongs to.
#include "moc_debug_dlg.cpp"
