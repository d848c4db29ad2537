#include "zvbttool/ui/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>

namespace zvbttool::ui {

QString elide_lines_in_middle(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, width);
    return lines.join(QLatin1Char('\n'));
}

elided_label::elided_label(int lines, QWidget* parent) : QLabel(parent)
{
    setWordWrap(false);
    setMinimumWidth(0);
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
    setText(elide_lines_in_middle(full_, fontMetrics(), contentsRect().width()));
}

}  // namespace zvbttool::ui
