#pragma once
// Fixes the program version text and the local date that images and logs
// record, for the life of the object; the previous sources come back after.

#include <string>

#include "zvbttool/platform/clock.h"
#include "zvbttool/platform/module.h"

namespace zv_test {

class fixed_version_date {
public:
    fixed_version_date(std::string version, zvbttool::platform::local_date_type date);
    ~fixed_version_date();

    fixed_version_date(const fixed_version_date&) = delete;
    fixed_version_date& operator=(const fixed_version_date&) = delete;

    // Changes the fixed values while the object lives.
    void set_version(std::string version);
    void set_date(zvbttool::platform::local_date_type date);

private:
    zvbttool::platform::version_text_source previous_version;
    zvbttool::platform::date_source previous_date;
};

}  // namespace zv_test
