// vline --folder DIR: an operator's line.ini or line.msf in the folder is kept
// unless --force.

#include <gtest/gtest.h>

#include "sim/line/sim_line.h"
#include "support/scratch_dir.h"

namespace {

TEST(sim_line, files_in_the_way_are_named)
{
    zv_test::scratch_dir dir;
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()), "");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.file("not yet made")), "");
    dir.write("line.msf", "x");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()),
              "line.msf is already in " + dir.path().string() + "; --force overwrites it");
    dir.write("line.ini", "x");
    EXPECT_EQ(zvsim::line_files_in_the_way(dir.path()),
              "line.ini and line.msf are already in " + dir.path().string() + "; --force overwrites them");
}

}  // namespace
