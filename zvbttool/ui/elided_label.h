#pragma once
// A label for an error line whose end matters ("... is in use by another
// program", "... (Permission denied)"): each line of the text that is wider
// than the label is cut in its middle with an ellipsis, so its beginning and
// its end stay readable at any width; the whole text is the tool tip. The
// label keeps room for `lines` lines, so a two-line text is never cut off below.

#include <QLabel>
#include <QString>

namespace zvbttool::ui {

// Each line of text elided in its middle to width pixels in the font's metrics.
QString elide_lines_in_middle(const QString& text, const QFontMetrics& metrics, int width);

class elided_label : public QLabel {
public:
    explicit elided_label(int lines, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const noexcept { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    QString full_;
};

}  // namespace zvbttool::ui
