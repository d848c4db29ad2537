/*
 * Constructs the base of a test page, keeping its view, dialog number and caption as title.
 */
#include "benchrun/ui/test_views.h"

namespace zvbttool::benchrun {

test_view_page::test_view_page(test_view view, int dialog, const char* caption, QWidget* parent)
    : QWidget(parent), view_(view), dialog_(dialog), caption_(caption)
{
    setWindowTitle(QString::fromLatin1(caption));
}

}  // namespace zvbttool::benchrun
