// Fuzz target of the script editor's value texts: the text tests and number
// reads, the text form of what they read, and CheckRange on a parameter box
// built from the input. The first byte picks the value type; the rest, split
// at '|', gives the value, MIN and MAX as UTF-8 text (a part left out is no
// limit). Consistency: a text that passes is_int_text either reads with
// any_to_int or is refused with "Value Not Int Type"; a double read from text
// prints and reads back to the same number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "scribbet/functions.h"
#include "scribbet/keywords.h"
#include "scribbet/value_text.h"
#include "zvbttool/base/strings.h"

namespace {

using namespace zvbttool::scribbet;

constexpr std::wstring_view types[] = {kw::Int, kw::UInt, kw::Double, kw::String, kw::Hex32, kw::Hex64, kw::Int64};

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void check_text(const std::wstring& text)
{
    const param_any value(text);
    std::int32_t i = 0;
    std::uint32_t u = 0;
    double d = 0;
    const bool reads_int = any_to_int(value, i);
    any_to_uint(value, u);
    const bool reads_double = any_to_double(value, d);
    is_uint_text(text);
    is_double_text(text);
    is_hex32_text(text);
    is_hex64_text(text);
    for (std::wstring_view type : types) {
        is_min_default(type, text);
        is_max_default(type, text);
    }

    if (is_int_text(text)) {
        std::wstring error;
        const param_any lowest(std::numeric_limits<std::int32_t>::min());
        const bool ok = CFunctions::check_int_min(value, lowest, error);
        require(ok == reads_int);
        require(ok || error == L"Value Not Int Type");
    }
    if (reads_double && std::isfinite(d)) {
        std::wstring printed;
        require(any_to_wstring(param_any(d), printed));
        double again = 0;
        require(any_to_double(param_any(printed), again));
        require(again == d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::wstring_view type = types[data[0] % std::size(types)];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (parts.size() < 3) {
        const std::size_t bar = rest.find('|', start);
        parts.push_back(zvbttool::to_wide(rest.substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    for (const std::wstring& part : parts)
        check_text(part);

    const param_handle box = CInfoParamBox::Create(L"FUZZ");
    box->AddItem(kw::VALUETYPE, std::wstring(type));
    if (parts.size() > 1)
        box->AddItem(kw::MIN, parts[1]);
    if (parts.size() > 2)
        box->AddItem(kw::MAX, parts[2]);
    std::wstring error;
    CFunctions::CheckRange(box, param_any(parts[0]), error);
    return 0;
}
