#pragma once
// The flash programmer's windows use the library's picker seam.

#include "zvbttool/ui/pickers.h"

namespace burnix {

using zvbttool::folder_display_text;
using zvbttool::get_picker;
using zvbttool::picker_type;
using zvbttool::set_picker;

}  // namespace burnix
