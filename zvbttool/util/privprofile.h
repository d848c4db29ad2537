#pragma once
// Reader of string values from one INI file, with the Windows private-profile
// rules (see zvbttool/platform/ini_file.h).

#include <string>

#include "zvbttool/base/refcount.h"

namespace zvbttool {

class privprofile : public refcount {
public:
    // No file access happens here; every read opens the file anew.
    static handle<privprofile> create(const std::wstring& file_path);

    // The value of key in section, or default_value (without its trailing
    // blanks) when the file, the section or the key is missing. Values longer
    // than 32767 UTF-16 units come back cut to that length.
    std::wstring read_string(const std::wstring& section, const std::wstring& key,
                             const std::wstring& default_value) const;

    const std::wstring& file_path() const noexcept { return path; }

private:
    explicit privprofile(const std::wstring& file_path) : path(file_path) {}

    std::wstring path;
};

}  // namespace zvbttool
