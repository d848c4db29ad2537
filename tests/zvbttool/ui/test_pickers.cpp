// Windows-form file filters as QFileDialog filters.

#include <gtest/gtest.h>

#include "zvbttool/ui/pickers.h"

namespace {

TEST(QtFileFilter, WindowsFiltersBecomeQtFilters)
{
    struct row {
        const char* windows;
        const char* qt;
    };
    const row rows[] = {
        {"ZVKM MP Script File (*.msf)|*.msf||", "ZVKM MP Script File (*.msf)"},
        {"Msf file (*.Msf)|*.Msf|Ini file (*.Ini)|*.Ini||", "Msf file (*.Msf);;Ini file (*.Ini)"},
        {"Bin File(*.bin)|*.bin|", "Bin File(*.bin)"},
        {"Hex files|*.hex|", "Hex files (*.hex)"},
        {"", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(zvbttool::ui::qt_file_filter(r.windows), r.qt) << r.windows;
}

}  // namespace
