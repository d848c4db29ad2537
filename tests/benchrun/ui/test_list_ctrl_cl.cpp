/*
 * Checks a coloured list and its header, from the arithmetic up to painted pixels. The free
 * functions for gradient, alignment and header height are tested on plain values first. The list
 * is then built in code, shown and grabbed as an image, and its header pixels are compared with
 * the same gradient function, so the first test vouches for the expected values of the last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "benchrun/ui/list_ctrl_cl.h"
#include "support/qt_application.h"

namespace test_list_ctrl_cl {

using namespace zvbttool::benchrun;

TEST(colour_list, the_gradient_loses_its_step_per_row_down_to_zero)
{
    const rgb_colour base{110, 70, 150};
    struct row_case {
        int row;  // 0: the first pixel row
        rgb_colour colour;
    };
    // Each channel falls by 8 a row and stops at zero on its own: at row 9 red is 110 - 72 = 38
    // while green, 70 - 72, is held at 0.
    const row_case cases[] = {
        {0, {110, 70, 150}}, {8, {46, 6, 86}}, {9, {38, 0, 78}}, {13, {6, 0, 46}},
        {14, {0, 0, 38}},    {18, {0, 0, 6}},  {19, {0, 0, 0}},  {40, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gradient_colour(base, 8, c.row), c.colour) << c.row;
}

TEST(colour_list, formats_align_their_columns_and_the_header_scales)
{
    struct align_case {
        const wchar_t* formats;
        int column;
        column_align align;
    };
    // The digit at the column's place picks the alignment; a column past the end of the string, or
    // another character there, gives centre.
    const align_case cases[] = {
        {L"012", 0, column_align::left},   {L"012", 1, column_align::centre}, {L"012", 2, column_align::right},
        {L"012", 3, column_align::centre}, {L"0x2", 1, column_align::centre}, {L"", 0, column_align::centre},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column_alignment(c.formats, c.column), c.align);
    EXPECT_EQ(header_height(20, 1.5f), 30);
    // 21 * 1.5 is 31.5, and the fraction is dropped.
    EXPECT_EQ(header_height(21, 1.5f), 31);
    EXPECT_EQ(header_height(20, 1.0f), 20);
}

TEST(colour_list, columns_are_centred_and_rows_grow_to_25)
{
    CListCtrlCl list;
    list.add_column(L"NO", 0, 60);
    list.add_column(L"ITEM", 1, 200);
    EXPECT_EQ(list.header->column_formats, L"11");
    EXPECT_EQ(list.header->column_titles, (std::vector<std::wstring>{L"NO", L"ITEM"}));
    EXPECT_EQ(list.columnWidth(1), 200);
    list.setRowCount(2);
    const int standard = list.rowHeight(0);
    EXPECT_EQ(list.drawn_row_height(), standard);
    list.set_row_height();
    EXPECT_EQ(list.row_height, 25);
    EXPECT_EQ(list.rowHeight(0), 25);
    // A row added after the call must take the 25 as well, not just those present at the time.
    list.setRowCount(3);
    EXPECT_EQ(list.rowHeight(2), 25);
}

TEST(colour_list, paints_the_header_gradient_and_keeps_the_text_colour_on_a_selected_row)
{
    CListCtrlCl list;
    list.header->base_red = 110;
    list.header->base_green = 70;
    list.header->base_blue = 150;
    list.header->height_factor = 1.5f;
    list.text_colour = QColor(0, 0, 255);
    list.add_column(L"", 0, 80);
    list.resize(200, 120);
    list.setRowCount(1);
    list.setItem(0, 0, new QTableWidgetItem(QStringLiteral("XXXXXXXX")));
    list.set_row_height();
    list.selectRow(0);
    list.show();
    QApplication::processEvents();

    const QImage header = list.header->grab().toImage();
    // Row 19 is read below, so the header must be at least 20 pixels high.
    ASSERT_GE(header.height(), 20);
    for (const int row : {0, 5, 18, 19}) {
        const rgb_colour expected = gradient_colour({110, 70, 150}, 8, row);
        for (const int x : {40, 150}) {  // inside the item and right of the last one
            const QColor pixel = header.pixelColor(x, row);
            EXPECT_EQ(pixel.red(), expected.red) << row << "," << x;
            EXPECT_EQ(pixel.blue(), expected.blue) << row << "," << x;
        }
    }

    const QImage cells = list.viewport()->grab().toImage();
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    bool text_in_colour = false;
    bool highlight_seen = false;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QColor pixel = cells.pixelColor(x, y);
            highlight_seen = highlight_seen || pixel == highlight;
            // The limits leave room for smoothed glyph edges, which need not be exactly 0, 0, 255.
            text_in_colour = text_in_colour || (pixel.blue() > 200 && pixel.red() < 60 && pixel.green() < 60);
        }
    }
    EXPECT_TRUE(highlight_seen);
    EXPECT_TRUE(text_in_colour);
}

}  // namespace
