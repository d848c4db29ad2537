/*
 * Fits text to a label's width by wrapping at spaces while lines are spare, then eliding the
 * middle. The label keeps the full text apart from the shown one and fits it again on each new
 * text or resize, so widening brings back what was cut.
 */
#include "zvbttool/ui/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>

namespace zvbttool::ui {

QString elide_lines_in_middle(const QString& text, const QFontMetrics& metrics, int width, int lines)
{
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // Lines left over once each paragraph has its own: 3 lines and 2 paragraphs leave 1.
    int spare = std::max(0, lines - static_cast<int>(paragraphs.size()));
    QStringList shown;
    for (QString rest : paragraphs) {
        // A line too wide takes a spare line: broken after the last word that fits.
        while (spare > 0 && metrics.horizontalAdvance(rest) > width) {
            int cut = -1;
            // A space at index 0 ends the search, so a cut never leaves an empty line.
            for (int at = rest.indexOf(QLatin1Char(' ')); at > 0; at = rest.indexOf(QLatin1Char(' '), at + 1)) {
                if (metrics.horizontalAdvance(rest.left(at)) > width)
                    break;
                cut = at;
            }
            // Not even the first word fits; the rest is left to the elision below.
            if (cut <= 0)
                break;
            shown << rest.left(cut);
            rest = rest.mid(cut + 1);
            --spare;
        }
        shown << metrics.elidedText(rest, Qt::ElideMiddle, width);
    }
    return shown.join(QLatin1Char('\n'));
}

elided_label::elided_label(int lines, QWidget* parent) : QLabel(parent), lines_(lines)
{
    setWordWrap(false);
    setMinimumWidth(0);
    // Ignored horizontally, so a long text cannot force the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * frameWidth());
}

void elided_label::set_full_text(const QString& text)
{
    full_ = text;
    setToolTip(text);
    refit();
}

void elided_label::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void elided_label::refit()
{
    setText(elide_lines_in_middle(full_, fontMetrics(), contentsRect().width(), lines_));
}

}  // namespace zvbttool::ui
