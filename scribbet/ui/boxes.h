#pragma once
// The editor's message boxes through the library's prompt seam: the plain box
// captioned "Scribbet", the "ERROR" box with its icon, the information box,
// the Yes/No question.

#include <string>

#include "scribbet/editor_session.h"

class QWidget;

namespace scribbet_ui {

inline constexpr wchar_t program_caption[] = L"Scribbet";

// A Yes / No / Cancel question captioned "Scribbet".
zvbttool::scribbet::editor_answer ask_box(QWidget* parent, const std::wstring& text);

// True when a question was answered Yes.
bool show_box(QWidget* parent, const std::wstring& text,
              zvbttool::scribbet::editor_box kind = zvbttool::scribbet::editor_box::plain);

}  // namespace scribbet_ui
