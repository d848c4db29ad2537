/*
 * Paints a table and its header by hand from the public members of the two classes. add_column
 * keeps the header's titles and format characters in step with the table's columns; paintSection
 * and the cell delegate then look up a column's alignment in the same format string, so a title
 * and its cells line up. Those members are read at each paint, so a change to a colour or font
 * shows only once something repaints the widget.
 */
#include "benchrun/ui/list_ctrl_cl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QStyledItemDelegate>

#include <algorithm>

#include "zvbttool/ui/ui_static.h"

namespace zvbttool::benchrun {

namespace {

constexpr int fixed_row_height = 25;
// Left and right titles keep this far from the item's edge.
constexpr int title_indent = 3;

Qt::Alignment qt_alignment(column_align align)
{
    switch (align) {
    case column_align::left:
        return Qt::AlignLeft;
    case column_align::right:
        return Qt::AlignRight;
    case column_align::centre:
        break;
    }
    return Qt::AlignHCenter;
}

// Draws a cell: the highlight or the list's background, then the text in the
// list's colour (also on a selected row) and font, aligned by the header's formats.
class cell_painter final : public QStyledItemDelegate {
public:
    explicit cell_painter(CListCtrlCl* list) : QStyledItemDelegate(list), list_(list) {}

    // The base class's paint is not called, so icons, check marks, the focus frame and an item's
    // own alignment or colours never appear; only the display text is drawn.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        QRect rect = option.rect;
        // Moves the first column's left edge two pixels out without moving the right one, so a
        // left-aligned text starts two pixels earlier and a centred one shifts by one.
        if (index.column() == 0)
            rect.setLeft(rect.left() - 2);
        painter->setFont(ui_static_font(L"Times New Roman", list_->font_height, 0));
        painter->setPen(list_->text_colour);
        const auto align = column_alignment(list_->header->column_formats, index.column());
        painter->drawText(rect, static_cast<int>(qt_alignment(align) | Qt::AlignVCenter),
                          index.data(Qt::DisplayRole).toString());
    }

private:
    CListCtrlCl* list_;
};

}  // namespace

rgb_colour gradient_colour(rgb_colour base, int step, int row)
{
    // Each component stops at 0 by itself: with base 171 and step 8, row 21 gives 171 - 168 = 3
    // and row 22 gives 0 instead of -5, which QColor would reject.
    const auto fade = [step, row](int component) { return std::max(0, component - step * row); };
    return {fade(base.red), fade(base.green), fade(base.blue)};
}

column_align column_alignment(const std::wstring& formats, int column)
{
    if (column < 0 || static_cast<std::size_t>(column) >= formats.size())
        return column_align::centre;
    switch (formats[static_cast<std::size_t>(column)]) {
    case L'0':
        return column_align::left;
    case L'2':
        return column_align::right;
    default:
        return column_align::centre;
    }
}

int header_height(int standard_height, float height_factor)
{
    // A standard height of 25 and a factor of 1.5 give 37.5, so 37 pixels.
    return static_cast<int>(static_cast<float>(standard_height) * height_factor);
}

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

QSize CHeaderCtrlCl::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(header_height(size.height(), height_factor));
    return size;
}

void CHeaderCtrlCl::paint_gradient(QPainter& painter, const QRect& rect) const
{
    const rgb_colour base{base_red, base_green, base_blue};
    // One strip a pixel high for each row, counted from the rectangle's top, so each section
    // starts with the full base colour.
    for (int row = 0; row < rect.height(); ++row) {
        const rgb_colour colour = gradient_colour(base, gradient_step, row);
        painter.fillRect(QRect(rect.left(), rect.top() + row, rect.width(), 1),
                         QColor(colour.red, colour.green, colour.blue));
    }
}

void CHeaderCtrlCl::paintSection(QPainter* painter, const QRect& rect, int logical_index) const
{
    // The header passes one painter to section after section, so the font and pen set here must
    // not leak into the next.
    painter->save();
    // The first pixel column stays out of the gradient and shows as a thin line between sections.
    paint_gradient(*painter, rect.adjusted(1, 0, 0, 0));
    painter->setFont(ui_static_font(L"Times New Roman", font_height, 0));
    painter->setPen(text_colour);
    const auto align = column_alignment(column_formats, logical_index);
    QRect text_rect = rect;
    if (align == column_align::left)
        text_rect.setLeft(rect.left() + title_indent);
    else if (align == column_align::right)
        text_rect.setRight(rect.right() - title_indent);
    // The title comes from column_titles, not from the model's header item; a section without an
    // entry is drawn with its gradient only.
    const QString title = static_cast<std::size_t>(logical_index) < column_titles.size()
                              ? QString::fromStdWString(column_titles[static_cast<std::size_t>(logical_index)])
                              : QString();
    painter->drawText(text_rect, static_cast<int>(qt_alignment(align) | Qt::AlignVCenter), title);
    painter->restore();
}

void CHeaderCtrlCl::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // The strip right of the last item gets the same gradient.
    const int end = length() - offset();
    if (end >= viewport()->width())
        return;
    QPainter painter(viewport());
    paint_gradient(painter, QRect(end, 0, viewport()->width() - end, viewport()->height()));
}

CListCtrlCl::CListCtrlCl(QWidget* parent) : QTableWidget(parent), header(new CHeaderCtrlCl(this))
{
    setHorizontalHeader(header);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setItemDelegate(new cell_painter(this));
    // Must be read before set_row_height changes the default, as drawn_row_height falls back on
    // it.
    standard_row_height_ = verticalHeader()->defaultSectionSize();
}

void CListCtrlCl::add_column(const std::wstring& title, int column, int width)
{
    // Title and format go to the end whatever the index, while painting looks them up by index, so
    // columns have to be added in the order 0, 1, 2.
    header->column_titles.push_back(title);
    header->column_formats += L'1';
    insertColumn(column);
    auto* item = new QTableWidgetItem(QString::fromStdWString(title));
    item->setTextAlignment(Qt::AlignCenter);
    setHorizontalHeaderItem(column, item);
    setColumnWidth(column, width);
}

void CListCtrlCl::set_row_height()
{
    row_height = fixed_row_height;
    // Lowered first, so that a larger minimum from the style cannot keep the rows above the fixed
    // height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(row_height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, row_height);
}

int CListCtrlCl::drawn_row_height() const
{
    return row_height > 0 ? row_height : standard_row_height_;
}

}  // namespace zvbttool::benchrun

// The meta-object code of list_ctrl_cl.h, compiled with the code it belongs to.
#include "moc_list_ctrl_cl.cpp"
