#include <gtest/gtest.h>

#include <QFontMetrics>

#include "support/qt_application.h"
#include "zvbttool/ui/elided_label.h"

namespace test_elided_label {

using zvbttool::ui::elided_label;

TEST(elided_label, a_line_too_wide_is_cut_in_its_middle_so_its_end_stays_readable)
{
    elided_label label(2);
    label.resize(140, label.height());
    const QString busy = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 is in use by another program");
    const QString row = QStringLiteral("Log row not written: The file was not created");
    label.set_full_text(busy + QLatin1Char('\n') + row);
    label.show();

    const QStringList shown = label.text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString& full = i == 0 ? busy : row;
        EXPECT_NE(shown[i], full);
        EXPECT_TRUE(shown[i].contains(QChar(0x2026))) << shown[i].toStdString();
        EXPECT_EQ(shown[i].front(), full.front());
        EXPECT_EQ(shown[i].back(), full.back());
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown[i]), label.contentsRect().width());
    }
    EXPECT_EQ(label.toolTip(), busy + QLatin1Char('\n') + row);
    // Room for both lines.
    EXPECT_GE(label.height(), 2 * label.fontMetrics().lineSpacing());

    // One line of its own takes the spare line after a word, and keeps its end;
    // a first word wider than the label (a long device path) is cut in its middle.
    label.set_full_text(busy);
    EXPECT_FALSE(label.text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("program")));
    const QString short_busy = QStringLiteral("/dev/pts/0 is in use by another program");
    label.resize(label.fontMetrics().horizontalAdvance(QStringLiteral("/dev/pts/0 is in use by")) + 4, label.height());
    label.set_full_text(short_busy);
    EXPECT_EQ(label.text(), QStringLiteral("/dev/pts/0 is in use by\nanother program"));

    // Wide enough: the text as it is.
    label.set_full_text(busy + QLatin1Char('\n') + row);
    label.resize(2000, label.height());
    EXPECT_EQ(label.text(), busy + QLatin1Char('\n') + row);
}

}  // namespace
