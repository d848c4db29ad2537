#pragma once
// The test views' progress bars, drawn as the station's progress controls
// look: a frame and the filled part, no text. A flat bar costs a fill per
// paint where the style's bar (gradients, rounded frame, the percentage
// text) costs many times that, and the views paint their bars on every
// drain of a busy run.

#include <QProgressBar>

namespace zvbttool::benchrun {

class view_progress_bar final : public QProgressBar {
    Q_OBJECT

public:
    explicit view_progress_bar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zvbttool::benchrun
