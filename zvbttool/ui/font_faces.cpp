/*
 * Scans the table for a whole-name match: "gulimche" gives "DejaVu Sans Mono", while "Times" comes
 * back unchanged.
 */
#include "zvbttool/ui/font_faces.h"

namespace zvbttool::ui {

QString installed_font_face(const std::wstring& face_name)
{
    for (const auto& row : font_face_rows) {
        if (QString::fromStdWString(face_name).compare(QString::fromWCharArray(row.windows_face), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.installed_face);
    }
    return QString::fromStdWString(face_name);
}

}  // namespace zvbttool::ui
