#pragma once
// The windows name the faces they were drawn with ("Times New Roman",
// "GulimChe", "MS Shell Dlg"); none of them is installed here. One table maps
// each to the DejaVu face of the same kind that scripts/bootstrap installs
// (serif, fixed-pitch, sans), so text keeps its look and width class instead
// of falling to whatever fontconfig substitutes.

#include <QString>

#include <string>

namespace zvbttool::ui {

struct font_face_row {
    const wchar_t* windows_face;
    const char* installed_face;
};

inline constexpr font_face_row font_face_rows[] = {
    {L"Times New Roman", "DejaVu Serif"},
    {L"GulimChe", "DejaVu Sans Mono"},
    {L"MS Shell Dlg", "DejaVu Sans"},
};

// The installed face for a face name (compared without regard to case); any
// other name is kept as it is.
QString installed_font_face(const std::wstring& face_name);

}  // namespace zvbttool::ui
