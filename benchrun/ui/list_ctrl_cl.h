#pragma once
// The test views' item list: a report table whose header paints a vertical
// colour gradient row by row with its titles in "Times New Roman"
// (CHeaderCtrlCl), and whose rows are drawn by the list with their own font
// and colour and may be taller than usual (CListCtrlCl). The views set the
// public members right after creating the list, then add the columns.

#include <QColor>
#include <QHeaderView>
#include <QTableWidget>

#include <string>
#include <vector>

namespace zvbttool::benchrun {

struct rgb_colour {
    int red;
    int green;
    int blue;
    friend bool operator==(const rgb_colour&, const rgb_colour&) = default;
};

// The colour of pixel row `row` (0 the item's top) of a gradient that starts
// at base and loses `step` per row in each component, never below 0.
rgb_colour gradient_colour(rgb_colour base, int step, int row);

// Alignments of the format characters: '0' left, '1' centred, '2' right; any
// other character, or a column beyond the text, centred.
enum class column_align { left, centre, right };
column_align column_alignment(const std::wstring& formats, int column);

// The header's height: the standard height times the factor, truncated.
int header_height(int standard_height, float height_factor);

class CHeaderCtrlCl final : public QHeaderView {
    Q_OBJECT

public:
    explicit CHeaderCtrlCl(QWidget* parent = nullptr);

    std::vector<std::wstring> column_titles;
    std::wstring column_formats;
    int base_red = 171;
    int base_green = 199;
    int base_blue = 235;
    int gradient_step = 8;
    float height_factor = 1.0f;
    int font_height = 15;
    int font_width = 0;
    QColor text_colour = QColor(0, 0, 0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;

private:
    void paint_gradient(QPainter& painter, const QRect& rect) const;
};

class CListCtrlCl final : public QTableWidget {
    Q_OBJECT

public:
    explicit CListCtrlCl(QWidget* parent = nullptr);

    CHeaderCtrlCl* header;
    int row_height = 0;  // 0: the standard height
    QColor text_colour = QColor(0, 0, 0);
    int font_height = 12;
    int font_width = 0;

    // Appends the title to the header's titles and '1' to its formats and
    // inserts a centred column of that width at the index.
    void add_column(const std::wstring& title, int column, int width);
    // Rows 25 pixels high from now on.
    void set_row_height();
    // A row's height as drawn.
    [[nodiscard]] int drawn_row_height() const;

private:
    int standard_row_height_;
};

}  // namespace zvbttool::benchrun
