/*
 * Draws a framed flat bar whose filled part follows value() between minimum() and maximum(), using
 * palette colours only.
 */
#include "benchrun/ui/view_progress_bar.h"

#include <QPainter>

#include <algorithm>

namespace zvbttool::benchrun {

view_progress_bar::view_progress_bar(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    setAttribute(Qt::WA_OpaquePaintEvent);   // every pixel is painted below
}

void view_progress_bar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    // Widened to 64 bits because the subtraction, or the product below, could overflow an int.
    const long long span = static_cast<long long>(maximum()) - minimum();
    const long long done = static_cast<long long>(value()) - minimum();
    if (span > 0 && done > 0) {
        const int inner = area.width() - 2;
        // With range 0 to 200, value 50 and width 102, inner is 100 and 50 * 100 / 200 fills 25
        // pixels.
        const int filled = static_cast<int>(std::min<long long>(inner, done * inner / span));
        painter.fillRect(QRect(1, 1, filled, area.height() - 2),
                         palette().color(isEnabled() ? QPalette::Highlight : QPalette::Mid));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

}  // namespace zvbttool::benchrun

// The meta-object code of view_progress_bar.h, compiled with the code it belongs to.
#include "moc_view_progress_bar.cpp"
