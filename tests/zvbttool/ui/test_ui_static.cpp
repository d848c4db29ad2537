/*
 * Tests a label control and its two helper functions, one that places text and one that makes the
 * font, mostly by grabbing the painted widget into an image and measuring its pixels. The tests of
 * painted text go through set_up_text, then ink_box or count_pixels turn the image into a box or a
 * number that is compared with font metrics. Later tests paint a label, change it, and compare it
 * with a label that was never painted before the change. The last group shows a real window,
 * counts its paint events and reads the screen, so events must be processed between a setter and
 * the check.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "support/qt_application.h"
#include "zvbttool/ui/ui_static.h"

namespace test_ui_static {

using zvbttool::ui_static;
using zvbttool::ui_static_font;
using zvbttool::ui_static_text_origin;

TEST(ui_static_text_origin, places_the_text_by_alignment_and_centres_it_vertically)
{
    struct row {
        int alignment;
        QSize client, extent;
        QPoint origin;
    };
    // Alignment 0 centres, 1 puts the text at the left edge and 2 at the right. Text larger than
    // the control gets a negative origin and is not clamped to zero: 20 x 10 with a 50 x 16 text
    // gives 10 - 25 = -15 and 5 - 8 = -3 when centred, and 20 - 50 = -30 when right aligned.
    const row rows[] = {
        {0, {100, 40}, {30, 14}, {35, 13}},
        {0, {101, 41}, {31, 15}, {35, 13}},   // halves taken separately: 50 - 15, 20 - 7
        {1, {101, 41}, {31, 15}, {0, 13}},
        {2, {101, 41}, {31, 15}, {70, 13}},   // right edge on the client's right edge
        {0, {20, 10}, {50, 16}, {-15, -3}},   // wider and taller than the control
        {2, {20, 10}, {50, 16}, {-30, -3}},
        {7, {100, 40}, {30, 14}, {35, 13}},   // values other than 0, 1, 2 centre
    };
    for (const auto& r : rows)
        EXPECT_EQ(ui_static_text_origin(r.alignment, r.client, r.extent), r.origin)
            << "alignment " << r.alignment << " client " << r.client.width() << "x" << r.client.height();
}

TEST(ui_static_font, maps_face_height_and_weight)
{
    // A face name longer than 31 characters is cut to its first 31, so 40 letters come back as 31.
    const std::wstring long_face(40, L'F');
    EXPECT_EQ(ui_static_font(long_face, 0, 0).family(), QString(31, QLatin1Char('F')));
    EXPECT_EQ(ui_static_font(L"DejaVu Sans", 0, 0).family(), QStringLiteral("DejaVu Sans"));

    // Negative: character height in pixels; positive: cell height; 0: the default size.
    EXPECT_EQ(ui_static_font(L"DejaVu Sans", -20, 0).pixelSize(), 20);
    // The cell height is matched through a font size, and rounding may leave the resulting metrics
    // a pixel off.
    EXPECT_NEAR(QFontMetrics(ui_static_font(L"DejaVu Sans", 30, 0)).height(), 30, 1);
    // A QFont holds its size either in pixels or in points and returns -1 for the other, so both
    // are compared to catch a default of either kind.
    EXPECT_EQ(ui_static_font(L"DejaVu Sans", 0, 0).pixelSize(), QFont().pixelSize());
    EXPECT_EQ(ui_static_font(L"DejaVu Sans", 0, 0).pointSizeF(), QFont().pointSizeF());

    // Weight 0 means normal. Other weights pass through unchanged, as 250 does, up to a ceiling of
    // 1000, to which 5000 is cut.
    EXPECT_EQ(ui_static_font(L"system", 0, 0).weight(), QFont::Normal);
    EXPECT_EQ(ui_static_font(L"system", 0, 700).weight(), QFont::Bold);
    EXPECT_EQ(ui_static_font(L"system", 0, 250).weight(), 250);
    EXPECT_EQ(ui_static_font(L"system", 0, 5000).weight(), 1000);
}

TEST(ui_static, starts_with_its_defaults)
{
    ui_static control;
    EXPECT_EQ(control.text(), L"");
    EXPECT_EQ(control.face_name(), L"system");
    EXPECT_EQ(control.font_height(), 0);
    EXPECT_EQ(control.font_weight(), 0);
    EXPECT_EQ(control.text_color(), QColor(0, 0, 0));
    // The default background comes from the control's palette, so the expected value is read from
    // there and not written as a fixed colour.
    EXPECT_EQ(control.back_color(), control.palette().color(QPalette::Button));
    EXPECT_TRUE(control.fill_back());
    EXPECT_EQ(control.alignment(), 0);
}

TEST(ui_static, only_a_control_that_fills_its_whole_background_is_marked_opaque)
{
    // Marked opaque, the control's repaint leaves out what lies behind it:
    // only a fill that covers every pixel may be marked.
    const struct {
        const char* name;
        bool fill;
        QColor back;
        bool opaque;
    } cases[] = {
        {"filled, solid colour", true, QColor(10, 200, 30), true},
        {"not filled", false, QColor(10, 200, 30), false},
        {"filled, translucent colour", true, QColor(10, 200, 30, 128), false},
        {"filled, a colour that makes no brush", true, QColor(), false},
    };
    ui_static control;
    EXPECT_TRUE(control.testAttribute(Qt::WA_OpaquePaintEvent));   // the button face from the start
    // One control goes through all the rows. Each row sets both the fill and the colour, so
    // nothing from the row before decides its result. No events are processed before the check: on
    // the window's own thread the mark must be right as soon as the setters return.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.SetFillBack(c.fill);
        control.SetBackColor(c.back);
        EXPECT_EQ(control.testAttribute(Qt::WA_OpaquePaintEvent), c.opaque);
    }
    // From another thread the mark follows with the repaint it posts.
    control.SetBackColor(QColor(1, 2, 3));
    // Puts the control back into the opaque state, since the last row left it unmarked and the
    // check below would otherwise pass without any change.
    control.SetFillBack(true);
    std::thread([&control] { control.SetFillBack(false); }).join();
    // The worker has ended by now, but what it posted still waits in this thread's queue. Without
    // this call the mark would still be the old one.
    QCoreApplication::processEvents();
    EXPECT_FALSE(control.testAttribute(Qt::WA_OpaquePaintEvent));
}

// --- Painted images -------------------------------------------------------

bool near_color(const QColor& a, const QColor& b, int tolerance = 64)
{
    // The tolerance applies to each channel on its own. Against white with the default 64, a grey
    // of 200 is 55 away and counts as background, while a grey of 180 is 75 away and counts as
    // ink, so the faintest smoothed glyph edges are left out.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Bounding box of the pixels that are not (nearly) the background colour.
QRect ink_box(const QImage& image, const QColor& background)
{
    // Starts as a null rectangle, which a union ignores, so the first ink pixel alone sets the
    // box. An image without ink leaves it empty, and callers check isEmpty before they use its
    // edges.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!near_color(image.pixelColor(x, y), background))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int count_pixels(const QImage& image, const std::function<bool(const QColor&)>& match)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// A control with a large text, so glyph stems have solid pixels of the text colour.
void set_up_text(ui_static& control, const std::wstring& text, const QColor& text_color, const QColor& back_color)
{
    // Alignment and fill are not touched, so a new control stays centred and filled. The size is
    // set here too: a test that needs another one must resize after this call.
    control.resize(240, 60);
    control.SetFaceName(L"DejaVu Sans");
    control.SetFontHeight(-28);
    control.SetFontWeight(700);
    control.SetText(text);
    control.SetTextColor(text_color);
    control.SetBackColor(back_color);
}

TEST(ui_static, fills_the_whole_control_with_the_background_colour)
{
    ui_static control;
    control.resize(50, 20);
    control.SetBackColor(QColor(10, 200, 30));
    const QImage image = control.grab().toImage();
    // With no text every pixel must match exactly, 1000 in all. The count takes one image pixel
    // for each unit of widget size, that is a device pixel ratio of 1.
    EXPECT_EQ(count_pixels(image, [](const QColor& c) { return c == QColor(10, 200, 30); }), 50 * 20);
}

TEST(ui_static, alignment_places_the_text_left_centred_or_on_the_right_edge)
{
    const QColor white(255, 255, 255);
    for (const int alignment : {0, 1, 2}) {
        ui_static control;
        set_up_text(control, L"WW", QColor(0, 0, 0), white);
        control.SetAlignment(alignment);
        const QImage image = control.grab().toImage();
        const QRect ink = ink_box(image, white);
        ASSERT_FALSE(ink.isEmpty()) << "alignment " << alignment;

        // Must use the same face, height and weight as set_up_text, or the expected cell no longer
        // describes the text that was painted.
        const QFontMetrics metrics(ui_static_font(L"DejaVu Sans", -28, 700));
        const QSize extent(metrics.horizontalAdvance(QStringLiteral("WW")), metrics.height());
        const QPoint origin = ui_static_text_origin(alignment, control.size(), extent);
        // The ink lies inside the text's cell; side bearings leave at most a few pixels.
        EXPECT_GE(ink.left(), origin.x()) << "alignment " << alignment;
        // QRect::right() is the last column inside the box, not the one after it, hence the - 1.
        EXPECT_LE(ink.right(), origin.x() + extent.width() - 1) << "alignment " << alignment;
        // Capitals stand on the base line, the cell's ascent below its top.
        const int base_line = origin.y() + metrics.ascent();
        // The base line is the boundary below the capitals, so their last row of pixels is the one
        // just above it.
        EXPECT_NEAR(ink.bottom(), base_line - 1, 1) << "alignment " << alignment;
        EXPECT_NEAR(ink.top(), base_line - metrics.capHeight(), 1) << "alignment " << alignment;
        switch (alignment) {
        case 0:
            // The + 1 makes up for the inclusive right edge: ink over columns 0 to 239 has its
            // centre at 240 / 2.0 = 120, the middle of a control 240 wide.
            EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, control.width() / 2.0, 3);
            break;
        case 1:
            EXPECT_LE(ink.left(), 3);
            break;
        case 2:
            EXPECT_GE(ink.right(), control.width() - 1 - 3);
            break;
        }
    }
}

// A line feed starts a second line: both lines show whole, one under the
// other, centred as a block; the size asked for holds both.
TEST(ui_static, a_line_feed_shows_a_second_line_under_the_first)
{
    const QColor white(255, 255, 255);
    ui_static control;
    set_up_text(control, L"WW\nW", QColor(0, 0, 0), white);
    // Comes after set_up_text, which sets a height of 60. The expected positions below are worked
    // out from the height of 120.
    control.resize(240, 120);
    const QFontMetrics metrics(ui_static_font(L"DejaVu Sans", -28, 700));
    // The width is that of the widest line, not of both lines together.
    EXPECT_EQ(control.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("WW")), 2 * metrics.height()));
    const QImage image = control.grab().toImage();
    const QRect ink = ink_box(image, white);
    ASSERT_FALSE(ink.isEmpty());
    // The block is two lines high, so half of it is one line height. With a line height of 33 it
    // would start at 60 - 33 = 27 and end at 93.
    const int top = (control.height() / 2) - metrics.height();
    // The first line's capitals end on its base line, the second's one line lower.
    EXPECT_NEAR(ink.top(), top + metrics.ascent() - metrics.capHeight(), 1);
    EXPECT_NEAR(ink.bottom(), top + metrics.height() + metrics.ascent() - 1, 1);
    // Each line centred on its own: the wider first line sets the ink's width.
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, control.width() / 2.0, 3);
}

TEST(ui_static, text_and_background_show_in_their_colours)
{
    ui_static control;
    const QColor red(220, 0, 0), yellow(255, 255, 0);
    set_up_text(control, L"FAIL", red, yellow);
    const QImage image = control.grab().toImage();
    EXPECT_GT(count_pixels(image, [&](const QColor& c) { return near_color(c, red, 8); }), 50);
    EXPECT_GT(count_pixels(image, [&](const QColor& c) { return c == yellow; }), 240 * 60 / 2);
    // Red and yellow both have no blue, and neither has any blend of the two on a glyph's edge, so
    // a bluish pixel would have to come from some other colour.
    EXPECT_EQ(count_pixels(image, [&](const QColor& c) { return c.blue() > 64; }), 0);
}

// The control on a parent that paints itself magenta, as a status field sits on a dialog.
class ui_static_on_parent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent fills itself with its Window colour only when autoFillBackground is on, so
        // both settings are needed for the magenta to appear.
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, magenta);
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        parent.resize(260, 80);
        control->move(10, 10);
        set_up_text(*control, L"PASS", QColor(0, 0, 0), QColor(0, 160, 0));
    }

    // Grabbing the parent paints its children over it. The cut to the control's geometry makes (0,
    // 0) the control's own top left corner, although it sits at (10, 10) on the parent.
    QImage control_area() { return parent.grab().toImage().copy(control->geometry()); }

    const QColor magenta{255, 0, 255};
    QWidget parent;
    // The parent widget owns the control and deletes it. The parent must stay declared before this
    // member, whose initializer passes it on.
    ui_static* control = new ui_static(&parent);
};

TEST_F(ui_static_on_parent, fill_off_paints_only_the_text_over_what_is_behind)
{
    control->SetFillBack(false);
    const QImage image = control_area();
    EXPECT_EQ(image.pixelColor(0, 0), magenta);
    // Magenta and black have no green and their blends have none, while the fill colour has 160,
    // so one greenish pixel shows that some background was painted.
    EXPECT_EQ(count_pixels(image, [](const QColor& c) { return c.green() > 64; }), 0);  // no fill
    EXPECT_GT(count_pixels(image, [](const QColor& c) { return near_color(c, Qt::black, 8); }), 50);
}

TEST_F(ui_static_on_parent, fill_on_covers_what_is_behind)
{
    const QImage image = control_area();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 160, 0));
    EXPECT_EQ(count_pixels(image, [&](const QColor& c) { return c == magenta; }), 0);
}

TEST_F(ui_static_on_parent, background_that_makes_no_brush_paints_nothing)
{
    control->SetBackColor(QColor());
    const QImage image = control_area();
    // The whole area must be magenta, including where PASS would stand: with an invalid background
    // colour the text is left out as well as the fill.
    EXPECT_EQ(count_pixels(image, [&](const QColor& c) { return c == magenta; }), image.width() * image.height());
}

// --- Kept font and layout -------------------------------------------------

// What a label has always shown: the background filled, the text drawn by
// QPainter::drawText in the label's font with its cell placed by alignment.
class drawn_with_draw_text : public QWidget {
public:
    // Keeps only a reference, so the label must outlive this widget. The size is copied once,
    // because images of different sizes never compare equal.
    explicit drawn_with_draw_text(const ui_static& label) : label_(label) { resize(label.size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), label_.back_color());
        const QFont font = ui_static_font(label_.face_name(), label_.font_height(), label_.font_weight());
        const QFontMetrics metrics(font);
        const QString text = QString::fromStdWString(label_.text());
        const QSize extent(metrics.horizontalAdvance(text), metrics.height());
        const QPoint origin = ui_static_text_origin(label_.alignment(), size(), extent);
        painter.setFont(font);
        painter.setPen(label_.text_color());
        // drawText takes the left end of the base line, not the top of the cell, so the ascent is
        // added. It draws a single line, so this reference suits only texts without a line feed.
        painter.drawText(QPoint(origin.x(), origin.y() + metrics.ascent()), text);
    }

private:
    const ui_static& label_;
};

TEST(ui_static, a_label_painted_before_a_change_paints_as_a_fresh_one_and_as_draw_text_does)
{
    // Each change after a first paint, against a label that only ever had the
    // changed settings: nothing of the first text or font may stay behind.
    const std::pair<const char*, std::function<void(ui_static&)>> changes[] = {
        {"shorter text", [](ui_static& c) { c.SetText(L"OK"); }},
        {"longer text", [](ui_static& c) { c.SetText(L"FAIL 0x1F3C"); }},
        {"no text", [](ui_static& c) { c.SetText(L""); }},
        {"trailing blanks, right", [](ui_static& c) {
             // The advance width includes the blanks, so the cell and not the ink ends at the
             // right edge, and the letters stand two blanks further left.
             c.SetText(L"OK  ");
             c.SetAlignment(2);
         }},
        {"odd glyphs, centred", [](ui_static& c) { c.SetText(L"fi ffl .,;:|il1 \u00e9\u00df"); }},
        {"face", [](ui_static& c) { c.SetFaceName(L"DejaVu Serif"); }},
        {"cell height", [](ui_static& c) { c.SetFontHeight(30); }},
        {"default size", [](ui_static& c) { c.SetFontHeight(0); }},
        {"weight", [](ui_static& c) { c.SetFontWeight(400); }},
        {"text and font, right", [](ui_static& c) {
             c.SetText(L"Wait...");
             c.SetFontHeight(-17);
             c.SetAlignment(2);
         }},
        {"text colour", [](ui_static& c) { c.SetTextColor(QColor(0, 0, 220)); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ui_static used;
        set_up_text(used, L"PASS", QColor(0, 0, 0), QColor(255, 255, 255));
        // This grab is the first paint, after which a kept font or layout could be stale. The
        // check on ink makes sure that it really drew the text.
        ASSERT_FALSE(ink_box(used.grab().toImage(), QColor(255, 255, 255)).isEmpty());
        change(used);
        const QImage changed = used.grab().toImage();

        ui_static fresh;
        set_up_text(fresh, L"PASS", QColor(0, 0, 0), QColor(255, 255, 255));
        change(fresh);
        EXPECT_EQ(changed, fresh.grab().toImage());
        // The fresh label alone would not reveal a mistake that both labels share, so the image is
        // also compared with a plain drawText of the same settings.
        EXPECT_EQ(changed, drawn_with_draw_text(fresh).grab().toImage());
    }
}

TEST(ui_static, a_change_of_the_controls_own_font_after_a_paint_paints_as_a_fresh_label)
{
    // The label's font leaves the style to the control's own font: a new one
    // shows at the next paint, for the text shown and for a new text.
    const auto italic = [](ui_static& c) {
        // Starts from the control's current font, so that only the slant changes.
        QFont own = c.font();
        own.setItalic(true);
        c.setFont(own);
    };
    for (const bool new_text : {false, true}) {
        SCOPED_TRACE(new_text ? "with a new text" : "same text");
        ui_static used;
        set_up_text(used, L"PASS", QColor(0, 0, 0), QColor(255, 255, 255));
        const QImage upright = used.grab().toImage();
        italic(used);
        if (new_text)
            used.SetText(L"FAIL 7");
        const QImage changed = used.grab().toImage();

        ui_static fresh;
        set_up_text(fresh, new_text ? L"FAIL 7" : L"PASS", QColor(0, 0, 0), QColor(255, 255, 255));
        italic(fresh);
        EXPECT_EQ(changed, fresh.grab().toImage());
        if (!new_text) {
            // Without this the comparison above would also pass if the italic had no effect on
            // either label. With a new text the images differ anyway, so it would prove nothing
            // there.
            EXPECT_NE(changed, upright);
        }
    }
}

// --- Repaints -------------------------------------------------------------

class paint_counter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the control, which still paints itself.
        return false;
    }
    int paints = 0;
};

class ui_static_shown : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_text(control, L"", QColor(0, 0, 0), white);
        // Installed before show, so that the first paint is counted and the wait below can end.
        control.installEventFilter(&counter);
        control.show();
        ASSERT_TRUE(zv_test::process_events_until([&] { return counter.paints > 0; }));
        // Handles events still queued after the first paint, so that a late paint from showing the
        // window is not taken for the effect of a setter.
        QCoreApplication::processEvents();
        counter.paints = 0;
    }

    // What the window shows now, without painting it again.
    QImage on_screen() { return control.screen()->grabWindow(control.winId()).toImage(); }

    // Waits for a paint since the count was last set to zero. A test that waits more than once
    // must reset the count before the next change, or an earlier paint answers at once.
    bool repainted() { return zv_test::process_events_until([&] { return counter.paints > 0; }); }

    const QColor white{255, 255, 255};
    ui_static control;
    paint_counter counter;
};

TEST_F(ui_static_shown, every_setter_repaints_the_control)
{
    // The setters run in this order on one control, and each value differs from the one in force,
    // such as weight 400 after 700. The first row gives the control a text, so the later font and
    // colour changes have something to act on.
    const std::pair<const char*, std::function<void()>> setters[] = {
        {"SetText", [&] { control.SetText(L"OK"); }},
        {"SetFaceName", [&] { control.SetFaceName(L"DejaVu Serif"); }},
        {"SetFontHeight", [&] { control.SetFontHeight(-12); }},
        {"SetFontWeight", [&] { control.SetFontWeight(400); }},
        {"SetTextColor", [&] { control.SetTextColor(QColor(0, 0, 255)); }},
        {"SetBackColor", [&] { control.SetBackColor(QColor(200, 200, 200)); }},
        {"SetFillBack", [&] { control.SetFillBack(false); }},
        {"SetAlignment", [&] { control.SetAlignment(2); }},
    };
    for (const auto& [name, set] : setters) {
        counter.paints = 0;
        set();
        EXPECT_TRUE(repainted()) << name;
    }
}

TEST_F(ui_static_shown, new_text_colour_shows_without_any_other_call)
{
    const QColor red(220, 0, 0), blue(0, 0, 220);
    control.SetText(L"PASS");
    control.SetTextColor(red);
    ASSERT_TRUE(repainted());
    ASSERT_GT(count_pixels(on_screen(), [&](const QColor& c) { return near_color(c, red, 8); }), 50);

    counter.paints = 0;
    control.SetTextColor(blue);
    ASSERT_TRUE(repainted());
    const QImage shown = on_screen();
    EXPECT_GT(count_pixels(shown, [&](const QColor& c) { return near_color(c, blue, 8); }), 50);
    // Looks for remains of the red text. White, and blue smoothed into white, keep a blue channel
    // of at least 220, so they are not counted.
    EXPECT_EQ(count_pixels(shown, [&](const QColor& c) { return c.red() > 64 && c.blue() < 64; }), 0);
}

TEST_F(ui_static_shown, setter_from_another_thread_repaints_in_the_window_thread)
{
    std::thread worker([&] { control.SetText(L"BUSY"); });
    worker.join();
    // Read before any event is processed: the text itself changes within the setter's call, and
    // only the repaint waits for the window thread. The join above keeps this read from running
    // alongside the worker's write.
    EXPECT_EQ(control.text(), L"BUSY");
    ASSERT_TRUE(repainted());
    EXPECT_FALSE(ink_box(on_screen(), white).isEmpty());
}

}  // namespace
