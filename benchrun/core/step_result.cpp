/*
 * Turns a step's result into the code text shown and logged, and builds notifications in which
 * each field the maker doesn't fill keeps its default.
 */
#include "benchrun/core/step_result.h"

#include "zvbttool/base/strings.h"

namespace zvbttool::benchrun {

std::string errline_code_text(const errline_type& result)
{
    if (!result.failed)
        return {};
    // Item 0 stands for a failure outside the script's items: code 50 gives "0000-50", while item
    // 10 with code 1 gives "10-01".
    if (result.item == 0)
        return format_string("%04d-%02d", 0, result.code);
    return format_string("%d-%02d", static_cast<int>(result.item), result.code);
}

ui_info ui_info::make_kind(int kind)
{
    ui_info info;
    info.kind = kind;
    return info;
}

ui_info ui_info::make_value(int colour)
{
    ui_info info;
    info.kind = kind_colour;
    info.colour = colour;
    return info;
}

ui_info ui_info::make_result(const std::string& code_text, bool pass, std::uint32_t item, int code,
                             const std::string& message)
{
    ui_info info;
    info.kind = kind_result;
    info.text = code_text;
    info.pass_flag = pass ? 1 : 0;
    info.item = static_cast<int>(item);
    info.code = code;
    info.message = message;
    return info;
}

}  // namespace zvbttool::benchrun
