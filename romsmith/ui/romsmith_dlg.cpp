#include "romsmith/ui/romsmith_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "romsmith/msgcenter_values.h"
#include "romsmith/ui/sheet_conf.h"
#include "zvbttool/platform/module.h"
#include "zvbttool/util/program_identity.h"

namespace romsmith {

namespace rs = zvbttool::romsmith;

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Romsmith"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Romsmith, Version 2.0")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

int CRomsmithDlg::RunWizard()
{
    // The host's step before the sheet: merge type 0.
    rs::msgcenter_set_size(rs::msgcenter_keys::merge_type, 0);
    CSheetConf sheet;
    return sheet.exec();
}

int CRomsmithApp::InitInstance()
{
    zvbttool::set_program_identity(zvbttool::program_identity::romsmith);
    const auto folder = std::filesystem::path(zvbttool::platform::executable_path()).parent_path();
    std::error_code ignored;  // a folder that cannot be entered leaves the current one
    std::filesystem::current_path(folder, ignored);
    const auto centre = rs::msgcenter::get_instance();
    CRomsmithDlg host;
    host.RunWizard();
    return 0;
}

}  // namespace romsmith

// The meta-object code of romsmith_dlg.h, compiled with the code it belongs to.
#include "moc_romsmith_dlg.cpp"
