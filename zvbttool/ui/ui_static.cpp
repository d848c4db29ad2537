#include "zvbttool/ui/ui_static.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "zvbttool/ui/font_faces.h"
#include "zvbttool/ui/post_call.h"

namespace zvbttool {

namespace {

constexpr std::size_t face_name_limit = 31;

// A text's lines: a line feed starts the next one.
QStringList text_lines(const std::wstring& text) { return QString::fromStdWString(text).split(QLatin1Char('\n')); }

// The extent of the lines: the widest one's width, a font height per line.
QSize lines_extent(const QStringList& lines, const QFontMetrics& metrics)
{
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return QSize(widest, metrics.height() * static_cast<int>(lines.size()));
}

}  // namespace

QFont ui_static_font(const std::wstring& face_name, int font_height, int font_weight)
{
    QFont font;
    font.setFamily(ui::installed_font_face(face_name.substr(0, face_name_limit)));
    if (font_height < 0) {
        font.setPixelSize(-font_height);
    } else if (font_height > 0) {
        // A positive height is the whole cell (ascent + descent): scale the
        // character height so the cell comes out at that height.
        font.setPixelSize(font_height);
        const int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != font_height)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(double(font_height) * font_height / cell))));
    }
    font.setWeight(font_weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::min(font_weight, 1000)));
    return font;
}

QPoint ui_static_text_origin(int alignment, const QSize& client, const QSize& text_extent)
{
    const int y = client.height() / 2 - text_extent.height() / 2;
    switch (alignment) {
    case ui_static_align_left:
        return QPoint(0, y);
    case ui_static_align_right:
        return QPoint(client.width() - text_extent.width(), y);
    default:
        return QPoint(client.width() / 2 - text_extent.width() / 2, y);
    }
}

ui_static::ui_static(QWidget* parent) : QWidget(parent)
{
    settings_.back_color = palette().color(QPalette::Button);
    // Filled with the button face from the start.
    setAttribute(Qt::WA_OpaquePaintEvent, settings_.back_color.alpha() == 255);
}

ui_static::settings ui_static::snapshot() const
{
    boost::mutex::scoped_lock lock(mutex_);
    return settings_;
}

template <typename Value>
void ui_static::store(Value settings::*member, const Value& value)
{
    {
        boost::mutex::scoped_lock lock(mutex_);
        // The same value shows the same: nothing to repaint.
        if (settings_.*member == value)
            return;
        settings_.*member = value;
    }
    invalidate();
}

// Repaint the whole control, erasing it first (the paint starts from what lies
// behind the control). Outside the window thread the request is posted there;
// it is dropped if the control is destroyed before it runs.
void ui_static::invalidate()
{
    if (QThread::currentThread() == thread()) {
        repaint_now();
        return;
    }
    ui::post_call(this, [this] { repaint_now(); });
}

void ui_static::repaint_now()
{
    bool opaque = false;
    {
        boost::mutex::scoped_lock lock(mutex_);
        opaque = settings_.fill_back && settings_.back_color.isValid() && settings_.back_color.alpha() == 255;
    }
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

void ui_static::SetText(const std::wstring& text) { store(&settings::text, text); }
void ui_static::SetFaceName(const std::wstring& face_name) { store(&settings::face_name, face_name); }
void ui_static::SetFontHeight(int font_height) { store(&settings::font_height, font_height); }
void ui_static::SetFontWeight(int font_weight) { store(&settings::font_weight, font_weight); }
void ui_static::SetTextColor(const QColor& text_color) { store(&settings::text_color, text_color); }
void ui_static::SetBackColor(const QColor& back_color) { store(&settings::back_color, back_color); }
void ui_static::SetFillBack(bool fill_back) { store(&settings::fill_back, fill_back); }
void ui_static::SetAlignment(int alignment) { store(&settings::alignment, alignment); }

// Each getter copies the one value it returns, not the whole settings.
template <typename Value>
Value ui_static::stored(Value settings::*member) const
{
    boost::mutex::scoped_lock lock(mutex_);
    return settings_.*member;
}

std::wstring ui_static::text() const { return stored(&settings::text); }
std::wstring ui_static::face_name() const { return stored(&settings::face_name); }
int ui_static::font_height() const { return stored(&settings::font_height); }
int ui_static::font_weight() const { return stored(&settings::font_weight); }
QColor ui_static::text_color() const { return stored(&settings::text_color); }
QColor ui_static::back_color() const { return stored(&settings::back_color); }
bool ui_static::fill_back() const { return stored(&settings::fill_back); }
int ui_static::alignment() const { return stored(&settings::alignment); }

void ui_static::ReserveWidth(int count, const std::wstring& alphabet)
{
    {
        boost::mutex::scoped_lock lock(mutex_);
        if (settings_.reserved_count == count && settings_.reserved_alphabet == alphabet)
            return;
        settings_.reserved_count = count;
        settings_.reserved_alphabet = alphabet;
    }
    if (QThread::currentThread() == thread())
        updateGeometry();
    else
        ui::post_call(this, [this] { updateGeometry(); });
    invalidate();
}

int ui_static::reserved_width(const settings& s, const QFontMetrics& metrics)
{
    int widest = 0;
    for (const wchar_t c : s.reserved_alphabet)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdWString(std::wstring(1, c))));
    return widest * s.reserved_count;
}

QSize ui_static::sizeHint() const
{
    const settings s = snapshot();
    const QFontMetrics metrics(ui_static_font(s.face_name, s.font_height, s.font_weight));
    const QSize extent = lines_extent(text_lines(s.text), metrics);
    return QSize(std::max(extent.width(), reserved_width(s, metrics)), extent.height());
}

QSize ui_static::minimumSizeHint() const
{
    const settings s = snapshot();
    const QFontMetrics metrics(ui_static_font(s.face_name, s.font_height, s.font_weight));
    const int reserved = reserved_width(s, metrics);
    if (reserved == 0)
        return QWidget::minimumSizeHint();
    return QSize(reserved, metrics.height());
}

const ui_static::painted_text& ui_static::painted_for(const settings& s)
{
    painted_text& p = painted_;
    if (!p.has_font || p.face_name != s.face_name || p.font_height != s.font_height
        || p.font_weight != s.font_weight) {
        p.font = ui_static_font(s.face_name, s.font_height, s.font_weight);
        const QFontMetrics metrics(p.font);
        p.ascent = metrics.ascent();
        p.height = metrics.height();
        p.face_name = s.face_name;
        p.font_height = s.font_height;
        p.font_weight = s.font_weight;
        p.has_font = true;
        p.has_layout = false;
        p.has_resolved = false;
    }
    if (p.has_layout && p.text == s.text && p.direction == layoutDirection() && p.widget_font == font())
        return p;

    // Each line never wrapped, in the direction a painter on this control
    // draws in, with the font as that painter resolves it: what the font
    // leaves unset taken from the control's own font, for the control.
    p.text = s.text;
    p.direction = layoutDirection();
    if (!p.has_resolved || p.widget_font != font()) {
        p.widget_font = font();
        p.resolved = QFont(p.font.resolve(QFont(p.widget_font, this)), this);
        p.has_resolved = true;
    }
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(p.direction);
    const QFont& resolved = p.resolved;
    p.lines.clear();
    p.width = 0;
    for (const QString& text : text_lines(s.text)) {
        auto l = std::make_unique<painted_text::line_layout>();
        l->layout.setText(text);
        l->layout.setFont(resolved);
        l->layout.setTextOption(option);
        l->layout.beginLayout();
        QTextLine line = l->layout.createLine();
        if (line.isValid())
            line.setLineWidth(0);
        l->layout.endLayout();
        // A font of a pixel size measures the same on every device: the
        // layout's advance is the line's width, without shaping it a second
        // time. A font of a point size is measured as the control always
        // measured it.
        if (p.font.pixelSize() > 0 && line.isValid())
            l->width = qRound(line.horizontalAdvance());
        else
            l->width = QFontMetrics(p.font).horizontalAdvance(text);
        p.width = std::max(p.width, l->width);
        p.lines.push_back(std::move(l));
    }
    p.has_layout = true;
    return p;
}

void ui_static::paintEvent(QPaintEvent*)
{
    const settings s = snapshot();
    // A background colour that cannot make a brush paints nothing at all.
    if (s.fill_back && !s.back_color.isValid())
        return;

    QPainter painter(this);
    const QRect client = rect();
    painter.setClipRect(client);
    if (s.fill_back)
        painter.fillRect(client, s.back_color);

    const painted_text& p = painted_for(s);
    if (p.text.empty())
        return;
    // The lines as one block, centred vertically; each line placed by the alignment.
    const int top =
        ui_static_text_origin(s.alignment, client.size(), QSize(p.width, p.height * int(p.lines.size()))).y();

    // Text over the background without filling its own cell; its base line
    // lies the font's ascent below the cell's top (the layout's line places
    // its own ascent above the base line).
    painter.setPen(s.text_color);
    painter.setBackgroundMode(Qt::TransparentMode);
    for (std::size_t index = 0; index < p.lines.size(); ++index) {
        const painted_text::line_layout& l = *p.lines[index];
        const QPoint origin = ui_static_text_origin(s.alignment, client.size(), QSize(l.width, p.height));
        const QTextLine line = l.layout.lineAt(0);
        const int base = top + int(index) * p.height + p.ascent;
        l.layout.draw(&painter, QPointF(origin.x(), base - line.ascent()));
    }
}

}  // namespace zvbttool

// The meta-object code of ui_static.h, compiled with the code it belongs to.
#include "moc_ui_static.cpp"
