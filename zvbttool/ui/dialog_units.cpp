/*
 * Scales dialog units to pixels from two base units taken from a font or given directly. Positions
 * and sizes pass through one rounding helper, so equal coordinates land on equal pixels.
 */
#include "zvbttool/ui/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

namespace zvbttool {

namespace {

// value * numerator / denominator rounded to the nearest integer, halves away from zero.
int mul_div(int value, int numerator, int denominator)
{
    // Widened first, so the product cannot overflow int.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(rounded);
}

}  // namespace

dialog_units::dialog_units(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // 52 letters divided by 26 is twice the average width; 364 pixels give 14, then 15 / 2 = 7.
    base_x_ = (letters / 26 + 1) / 2;
    base_y_ = metrics.height();
}

int dialog_units::x(int units) const { return mul_div(units, base_x_, 4); }

int dialog_units::y(int units) const { return mul_div(units, base_y_, 8); }

QRect dialog_units::rect(int left, int top, int width, int height) const
{
    // QRect's corner points are inclusive, hence the - 1. With base_x 7, left 1 and width 2 cover
    // pixels 2 to 4, since x(1) = 2 and x(3) = 5.
    return QRect(QPoint(x(left), y(top)), QPoint(x(left + width) - 1, y(top + height) - 1));
}

QSize dialog_units::size(int width, int height) const { return QSize(x(width), y(height)); }

}  // namespace zvbttool
