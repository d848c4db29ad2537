#pragma once
// Small pieces every page builds its controls with.

#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace romsmith {

// The big title of the welcome and Finish pages: "Times New Roman", 20 pixels, black weight.
inline QFont title_font()
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(20);
    font.setWeight(QFont::Black);
    return font;
}

// A word-wrapped static text appended to the layout.
inline QLabel* add_label(QVBoxLayout* layout, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

}  // namespace romsmith
