#pragma once
// A label for an error line whose end matters ("... is in use by another
// program", "... (Permission denied)"): a line of the text wider than the
// label wraps after a word while the label has lines to spare, and what is
// still too wide is cut in its middle with an ellipsis, so its beginning and
// its end stay readable at any width; the whole text is the tool tip. The
// label keeps room for `lines` lines, so a two-line text is never cut off below.

#include <QLabel>
#include <QString>

namespace zvbttool::ui {

// The text fitted into at most `lines` lines of width pixels (when it has no
// more lines of its own): too wide lines wrap after a word into spare lines,
// the rest is elided in its middle.
QString elide_lines_in_middle(const QString& text, const QFontMetrics& metrics, int width, int lines);

class elided_label : public QLabel {
public:
    explicit elided_label(int lines, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const noexcept { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();

    int lines_;
    QString full_;
};

}  // namespace zvbttool::ui
