#pragma once
// The engineering debug dialog ("Debug Configration"): whether the audio test
// items write their recordings, and into which folder (DEBUG_ENABLE_AUDIO_LOG,
// DEBUG_AUDIO_LOG_PATH). OK stores through debug_dialog_accept; a folder that
// cannot be made is reported and the dialog stays open. "All Test Log Record"
// has no effect.

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace zvbttool::benchrun {

class DebugDlg final : public QDialog {
    Q_OBJECT

public:
    explicit DebugDlg(QWidget* parent = nullptr);

    // "Browse...": the folder picker; a chosen folder loses its trailing separator.
    void OnBrowse();
    void accept() override;

private:
    QCheckBox* output_log_;
    QLineEdit* folder_;
};

}  // namespace zvbttool::benchrun
