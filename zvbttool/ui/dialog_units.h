#pragma once
// Dialog units to pixels. The windows were laid out in dialog units: a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height. Converting edges (not widths) keeps
// neighbouring controls exactly adjacent whatever the rounding.

#include <QRect>
#include <QSize>

class QFont;

namespace zvbttool {

class dialog_units {
public:
    // Base units of a font: the average width of the 52 Latin letters, halved
    // and rounded up as ((width / 26) + 1) / 2, and the font's height.
    explicit dialog_units(const QFont& font);
    dialog_units(int base_x, int base_y) : base_x_(base_x), base_y_(base_y) {}

    [[nodiscard]] int base_x() const { return base_x_; }
    [[nodiscard]] int base_y() const { return base_y_; }

    // Pixel position of a horizontal / vertical dialog-unit coordinate, rounded
    // to the nearest pixel (halves away from zero).
    [[nodiscard]] int x(int units) const;
    [[nodiscard]] int y(int units) const;

    // The pixel rectangle of a control at (left, top) with size (width, height).
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;

private:
    int base_x_;
    int base_y_;
};

}  // namespace zvbttool
