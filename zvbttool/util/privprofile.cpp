#include "zvbttool/util/privprofile.h"

#include "zvbttool/platform/ini_file.h"
#include "zvbttool/base/strings.h"

namespace zvbttool {

namespace {

// The reader's buffer holds 32768 UTF-16 units, one of them the terminator.
constexpr std::size_t read_buffer_units = 32768;

// Cuts text to fit units - 1 UTF-16 units; a character outside the basic
// plane takes two and is not split.
std::wstring cut_to_units(std::wstring text, std::size_t units)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        used += (static_cast<std::uint32_t>(text[i]) > 0xFFFF) ? 2 : 1;
        if (used > units - 1) {
            text.resize(i);
            break;
        }
    }
    return text;
}

}  // namespace

handle<privprofile> privprofile::create(const std::wstring& file_path)
{
    return handle<privprofile>(new privprofile(file_path));
}

std::wstring privprofile::read_string(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& default_value) const
{
    const std::string value = platform::ini_read_string(to_multibyte(path), to_multibyte(section),
                                                        to_multibyte(key), to_multibyte(default_value));
    return cut_to_units(to_wide(value), read_buffer_units);
}

}  // namespace zvbttool
