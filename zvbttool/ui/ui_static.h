#pragma once
// A static text that paints itself: its text in a chosen font and colour,
// centred vertically and placed left, centred or right, over a filled
// background or over whatever lies behind it. The programs use it for status
// fields (PASS / FAIL, progress texts). A line feed in the text starts a
// second line: the lines are centred as one block, each placed by the
// alignment.
//
// Every setter that changes its value stores it and schedules a repaint of
// the whole control, so the next paint shows it; a setter that leaves the
// value as it was repaints nothing. The window thread keeps the font and the
// text's layout it painted with until the text or the font changes, so a
// repaint draws the text without building the font or shaping it again. A control that fills its whole background with
// an opaque colour is marked opaque (Qt::WA_OpaquePaintEvent): its repaint
// does not paint what lies behind it first. Setters may be called from any thread: the values
// are kept under a lock and a call from another thread posts the repaint to the
// window thread, which alone paints. The owner keeps the control alive while
// other threads may call it.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QSize>
#include <QTextLayout>
#include <QWidget>

#include <boost/thread/mutex.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zvbttool {

// Alignment values of ui_static; any other value is drawn centred.
inline constexpr int ui_static_align_center = 0;
inline constexpr int ui_static_align_left = 1;
inline constexpr int ui_static_align_right = 2;

// The font of a face name (at most 31 characters are used; a Windows face is
// replaced by its installed one, font_faces.h), a height in the
// Windows font convention (negative: character height in pixels; positive:
// cell height in pixels; 0: the default size) and a weight from 0 to 1000
// (0: normal).
QFont ui_static_font(const std::wstring& face_name, int font_height, int font_weight);

// Top-left corner of a text of the given extent in a client area of the given
// size: vertically centred, horizontally by alignment. Halves are taken
// separately with integer division, so odd sizes round the way the control has
// always drawn them.
QPoint ui_static_text_origin(int alignment, const QSize& client, const QSize& text_extent);

class ui_static : public QWidget {
    Q_OBJECT

public:
    explicit ui_static(QWidget* parent = nullptr);

    void SetText(const std::wstring& text);
    void SetFaceName(const std::wstring& face_name);
    void SetFontHeight(int font_height);
    void SetFontWeight(int font_weight);
    void SetTextColor(const QColor& text_color);
    void SetBackColor(const QColor& back_color);
    void SetFillBack(bool fill_back);
    void SetAlignment(int alignment);
    // Keeps room for count characters of the widest of alphabet in the
    // control's font (a four-digit checksum: 4 of "0123456789ABCDEF"), so a
    // wider text than the one shown at start is never clipped. 0 reserves none.
    void ReserveWidth(int count, const std::wstring& alphabet);

    std::wstring text() const;
    std::wstring face_name() const;
    [[nodiscard]] int font_height() const;
    [[nodiscard]] int font_weight() const;
    QColor text_color() const;
    QColor back_color() const;
    [[nodiscard]] bool fill_back() const;
    [[nodiscard]] int alignment() const;

    // The extent of the text in the control's font, at least the reserved width.
    QSize sizeHint() const override;
    // The reserved width (none: the text's extent) and the font's height.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct settings {
        std::wstring text;
        std::wstring face_name = L"system";
        int font_height = 0;
        int font_weight = 0;
        QColor text_color = QColor(0, 0, 0);
        QColor back_color;  // the button-face colour when constructed
        bool fill_back = true;
        int alignment = ui_static_align_center;
        int reserved_count = 0;
        std::wstring reserved_alphabet;
    };

    // What the window thread paints with: the font of the face, height and
    // weight it was built from, and the text laid out in it once (shaped for
    // the control's direction and own font). Rebuilt only when one of them
    // changed.
    struct painted_text {
        bool has_font = false;
        std::wstring face_name;
        int font_height = 0;
        int font_weight = 0;
        QFont font;
        int ascent = 0;   // of the font's metrics, the base line below the cell's top
        int height = 0;   // of the font's metrics, the cell's height
        bool has_layout = false;
        std::wstring text;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QFont widget_font;   // the control's own font, which fills in what the font leaves unset
        // The font the lines are laid out in: the font resolved against the
        // control's own, for the control. Kept with the font, so a new text
        // is shaped in the font engine the last one found.
        bool has_resolved = false;
        QFont resolved;
        // One layout a line of the text (a line feed starts the next), with
        // its advance in the font.
        struct line_layout {
            QTextLayout layout;
            int width = 0;
        };
        std::vector<std::unique_ptr<line_layout>> lines;
        int width = 0;    // the widest line's advance
    };

    settings snapshot() const;
    template <typename Value>
    Value stored(Value settings::*member) const;
    // The window thread's font and layout for the settings, rebuilt where they differ.
    const painted_text& painted_for(const settings& s);
    template <typename Value>
    void store(Value settings::*member, const Value& value);
    void invalidate();
    // The window thread's repaint: the opaque mark as the settings stand, then update().
    void repaint_now();
    [[nodiscard]] static int reserved_width(const settings& s, const QFontMetrics& metrics);

    mutable boost::mutex mutex_;
    settings settings_;
    painted_text painted_;   // window thread only
};

}  // namespace zvbttool
